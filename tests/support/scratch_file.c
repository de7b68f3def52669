#include "support/scratch_file.h"

#ifdef _WIN32
#include <windows.h>

/* The C runtime's tmpfile() picks a free name, lets it go and then opens it,
 * so two test processes started together can be handed the same file (seen
 * under wine as one test's bytes in another's file). GetTempFileNameA
 * creates the file it names, so the name is this process's alone; "D" asks
 * the runtime to delete it when it is closed. */
FILE* scratch_file(void) {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > sizeof folder) return NULL;
  if (GetTempFileNameA(folder, "cnd", 0, name) == 0) return NULL;
  FILE* file = fopen(name, "w+bD");
  if (file == NULL) DeleteFileA(name);
  return file;
}
#else
FILE* scratch_file(void) {
  return tmpfile();
}
#endif

/* A temporary file open for reading and writing, removed when it is closed:
 * what tmpfile() gives, made safe to use from parallel test processes on
 * Windows too. Usable from C and C++. */
#ifndef CONDENSE_TESTS_SUPPORT_SCRATCH_FILE_H
#define CONDENSE_TESTS_SUPPORT_SCRATCH_FILE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Null when no such file can be made. */
FILE* scratch_file(void);

#ifdef __cplusplus
}
#endif

#endif

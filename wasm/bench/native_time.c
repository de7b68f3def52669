/* Times the native library's whole-buffer calls for compare.mjs: reads the
 * file once, then for each line "S" or "U" on standard input condenses or
 * expands it in memory and prints the nanoseconds the call took. */
#include <condense/condense.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: native_time FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) return 1;
  fseek(file, 0, SEEK_END);
  const size_t size = (size_t)ftell(file);
  rewind(file);
  unsigned char* data = malloc(size);
  if (data == NULL || fread(data, 1, size, file) != size) return 1;
  fclose(file);
  const size_t bound = condense_compress_bound(size);
  unsigned char* condensed = malloc(bound);
  unsigned char* expanded = malloc(size + CONDENSE_EXPAND_MARGIN);
  size_t condensed_size = 0;
  if (condense_compress(data, size, condensed, bound, &condensed_size) != CONDENSE_OK) return 1;
  char command[8];
  while (fgets(command, sizeof command, stdin) != NULL) {
    size_t out_size = 0;
    const long long start = now_ns();
    condense_status status = command[0] == 'S'
                                 ? condense_compress(data, size, condensed, bound, &out_size)
                                 : condense_expand(condensed, condensed_size, expanded,
                                                   size + CONDENSE_EXPAND_MARGIN, &out_size);
    const long long elapsed = now_ns() - start;
    if (status != CONDENSE_OK) return 1;
    printf("%lld %zu\n", elapsed, out_size);
    fflush(stdout);
  }
  return 0;
}

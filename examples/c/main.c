/* Condenses a file (or a built-in text) in memory with the C interface,
 * expands it back and checks that the bytes are the same.
 * Usage: condense_example_c [FILE] */
#include <condense/condense.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Makes the round trip with buffers the caller allocates, asking the library for each size first:
   condense_compress_bound for the packed form, condense_expanded_size for the expansion. Failures
   end the program with 1, as does a mismatch. */
static const char sample[] =
    "It is a truth universally acknowledged, that a single file in possession\n"
    "of many repeated phrases, repeated phrases, repeated phrases, must be in\n"
    "want of a smaller form.\n";

int main(int argc, char** argv) {
  unsigned char* data = (unsigned char*)sample;
  /* Leaves out the terminating zero byte, which is not part of the text. */
  size_t size = sizeof sample - 1;
  if (argc > 1) {
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0) return 1;
    size = (size_t)ftell(file);
    rewind(file);
    /* The extra byte keeps an empty file from asking for malloc(0), which may return NULL and
       would look like a failure below. */
    data = malloc(size + 1);
    if (data == NULL || fread(data, 1, size, file) != size) return 1;
    fclose(file);
  }

  const size_t capacity = condense_compress_bound(size);
  unsigned char* packed = malloc(capacity);
  size_t packed_size = 0;
  condense_status status = condense_compress(data, size, packed, capacity, &packed_size);
  if (status != CONDENSE_OK) {
    fprintf(stderr, "condense_compress: %s\n", condense_status_name(status));
    return 1;
  }

  uint64_t announced = 0;
  status = condense_expanded_size(packed, packed_size, &announced);
  unsigned char* back = malloc(announced + 1);
  size_t back_size = 0;
  /* Expands only if the size was read; the check below then reports whichever call failed. */
  if (status == CONDENSE_OK) {
    status = condense_expand(packed, packed_size, back, (size_t)announced, &back_size);
  }
  if (status != CONDENSE_OK) {
    fprintf(stderr, "condense_expand: %s\n", condense_status_name(status));
    return 1;
  }
  /* The sizes are compared first, so memcmp runs only when both buffers hold `size` bytes. */
  const int same = back_size == size && memcmp(back, data, size) == 0;
  printf("%zu bytes condensed into %zu, expanded back %s\n", size, packed_size,
         same ? "identical" : "DIFFERENT");
  free(back);
  free(packed);
  if (data != (unsigned char*)sample) free(data);
  return same ? 0 : 1;
}

/* The C interface from a C11 program: one-shot and incremental round trips,
 * the bound, and the statuses a C caller meets first. Exits 1 on any fault. */
#include <condense/condense.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                          \
    }                                                                      \
  } while (0)

enum { SIZE = 20000 };

/* Text with repeats, so that the stream holds copies as well as literals. */
static void fill_sample(unsigned char* data) {
  for (size_t i = 0; i < SIZE; ++i)
    data[i] = (unsigned char)("condense, expand; "[i % 18] + (i / 977) % 3);
}

static void one_shot(const unsigned char* data, unsigned char* packed, size_t* packed_size) {
  const size_t bound = condense_compress_bound(SIZE);
  CHECK(condense_compress(data, SIZE, packed, bound, packed_size) == CONDENSE_OK);
  CHECK(*packed_size > 4 && *packed_size < SIZE);
  uint64_t announced = 0;
  CHECK(condense_expanded_size(packed, *packed_size, &announced) == CONDENSE_OK);
  CHECK(announced == SIZE);
  unsigned char* back = malloc(SIZE);
  size_t back_size = 0;
  CHECK(condense_expand(packed, *packed_size, back, SIZE, &back_size) == CONDENSE_OK);
  CHECK(back_size == SIZE && memcmp(back, data, SIZE) == 0);
  CHECK(condense_expand(packed, *packed_size, back, SIZE - 1, &back_size) ==
        CONDENSE_OUTPUT_TOO_SMALL);
  CHECK(condense_expand(packed, *packed_size - 1, back, SIZE, &back_size) ==
        CONDENSE_TRUNCATED_INPUT);
  free(back);
}

/* Feeds the input 7 bytes at a time into 5 bytes of output space. */
static void incremental(const unsigned char* data, const unsigned char* packed,
                        size_t packed_size) {
  condense_compressor* compressor = NULL;
  CHECK(condense_compressor_create(SIZE, &compressor) == CONDENSE_OK);
  unsigned char* out = malloc(packed_size);
  size_t written = 0;
  size_t fed = 0;
  int done = 0;
  while (!done) {
    unsigned char space[5];
    condense_io io = {data + fed, fed + 7 <= SIZE ? 7 : SIZE - fed, space, sizeof space};
    const size_t offered = io.avail_in;
    const condense_status status = fed < SIZE ? condense_compressor_update(compressor, &io, &done)
                                              : condense_compressor_finish(compressor, &io, &done);
    CHECK(status == CONDENSE_OK);
    if (status != CONDENSE_OK) break;
    fed += offered - io.avail_in;
    const size_t produced = sizeof space - io.avail_out;
    CHECK(written + produced <= packed_size);
    if (written + produced > packed_size) break;
    memcpy(out + written, space, produced);
    written += produced;
  }
  condense_compressor_destroy(compressor);
  CHECK(written == packed_size && memcmp(out, packed, packed_size) == 0);
  free(out);

  condense_expander* expander = NULL;
  CHECK(condense_expander_create(CONDENSE_NO_LIMIT, &expander) == CONDENSE_OK);
  unsigned char* back = malloc(SIZE);
  size_t taken = 0;
  written = 0;
  done = 0;
  while (!done) {
    condense_io io = {packed + taken, taken + 3 <= packed_size ? 3 : packed_size - taken,
                      back + written, SIZE - written < 11 ? SIZE - written : 11};
    const size_t offered = io.avail_in;
    const size_t room = io.avail_out;
    const condense_status status = taken < packed_size
                                       ? condense_expander_update(expander, &io, &done)
                                       : condense_expander_finish(expander, &io, &done);
    CHECK(status == CONDENSE_OK);
    if (status != CONDENSE_OK) break;
    taken += offered - io.avail_in;
    written += room - io.avail_out;
  }
  condense_expander_destroy(expander);
  CHECK(written == SIZE && memcmp(back, data, SIZE) == 0);
  free(back);
}

/* A stream one byte short through a handle: io counts exactly the prefix
 * that condense_expand gives, and a later call reports the truncation. */
static void truncated(const unsigned char* data, const unsigned char* packed, size_t packed_size) {
  unsigned char* back = malloc(SIZE);
  size_t expected = 0;
  CHECK(condense_expand(packed, packed_size - 1, back, SIZE, &expected) ==
        CONDENSE_TRUNCATED_INPUT);
  CHECK(expected > 0 && expected < SIZE && memcmp(back, data, expected) == 0);

  condense_expander* expander = NULL;
  CHECK(condense_expander_create(CONDENSE_NO_LIMIT, &expander) == CONDENSE_OK);
  condense_io io = {packed, packed_size - 1, back, 0};
  condense_status status = CONDENSE_OK;
  int done = 0;
  while (status == CONDENSE_OK && !done) {
    const size_t room = SIZE - (size_t)(io.next_out - back);
    io.avail_out = room < 11 ? room : 11;
    status = io.avail_in != 0 ? condense_expander_update(expander, &io, &done)
                              : condense_expander_finish(expander, &io, &done);
  }
  CHECK(status == CONDENSE_TRUNCATED_INPUT && !done);
  CHECK((size_t)(io.next_out - back) == expected && memcmp(back, data, expected) == 0);
  condense_expander_destroy(expander);
  free(back);
}

/* Input and output in one block: refused when they share a byte, however
 * little, with nothing written; side by side they work. */
static void overlapping(const unsigned char* data, const unsigned char* packed,
                        size_t packed_size) {
  const size_t bound = condense_compress_bound(SIZE);
  const size_t block_size = 2 * bound + SIZE;
  unsigned char* block = malloc(block_size);
  unsigned char* before = malloc(block_size);
  unsigned char* in = block + bound; /* room for an output before it */
  size_t out_size = 99;

  memset(block, 0xA5, block_size);
  memcpy(in, data, SIZE);
  memcpy(before, block, block_size);
  CHECK(condense_compress(in, SIZE, in, bound, &out_size) == CONDENSE_INVALID_ARGUMENT);
  CHECK(condense_compress(in, SIZE, in + SIZE - 1, bound, &out_size) == CONDENSE_INVALID_ARGUMENT);
  CHECK(condense_compress(in, SIZE, in + 1 - bound, bound, &out_size) == CONDENSE_INVALID_ARGUMENT);
  CHECK(out_size == 0 && memcmp(block, before, block_size) == 0);
  CHECK(condense_compress(in, SIZE, in + SIZE, bound, &out_size) == CONDENSE_OK);
  CHECK(out_size == packed_size && memcmp(in + SIZE, packed, packed_size) == 0);

  memset(block, 0xA5, block_size);
  memcpy(in, packed, packed_size);
  memcpy(before, block, block_size);
  CHECK(condense_expand(in, packed_size, in, SIZE, &out_size) == CONDENSE_INVALID_ARGUMENT);
  CHECK(condense_expand(in, packed_size, in + packed_size / 2, SIZE, &out_size) ==
        CONDENSE_INVALID_ARGUMENT);
  CHECK(condense_expand(in, packed_size, in + 1 - SIZE, SIZE, &out_size) ==
        CONDENSE_INVALID_ARGUMENT);
  CHECK(out_size == 0 && memcmp(block, before, block_size) == 0);
  CHECK(condense_expand(in, packed_size, in - SIZE, SIZE, &out_size) == CONDENSE_OK);
  CHECK(out_size == SIZE && memcmp(in - SIZE, data, SIZE) == 0);

  /* The handles: an update whose io spans overlap. */
  memcpy(before, block, block_size);
  condense_expander* expander = NULL;
  CHECK(condense_expander_create(CONDENSE_NO_LIMIT, &expander) == CONDENSE_OK);
  condense_io io = {in, packed_size, in + packed_size - 1, SIZE};
  int done = 1;
  CHECK(condense_expander_update(expander, &io, &done) == CONDENSE_INVALID_ARGUMENT && !done);
  CHECK(io.avail_in == packed_size && io.avail_out == SIZE);
  condense_expander_destroy(expander);
  condense_compressor* compressor = NULL;
  CHECK(condense_compressor_create(packed_size, &compressor) == CONDENSE_OK);
  io = (condense_io){in, packed_size, in, packed_size};
  CHECK(condense_compressor_update(compressor, &io, &done) == CONDENSE_INVALID_ARGUMENT);
  CHECK(io.avail_in == packed_size && io.avail_out == packed_size);
  condense_compressor_destroy(compressor);
  CHECK(memcmp(block, before, block_size) == 0);
  free(before);
  free(block);
}

/* 61 equal bytes condense to a literal and a copy of 60. With the count
 * lowered to 2 the copy begins one byte short of it and runs the most a
 * stream can past it: the stream expands to the count and
 * CONDENSE_EXPAND_MARGIN bytes. Each capacity is tried in a buffer of
 * exactly that size, so that a write past it is seen by the checkers. */
static void past_the_count(void) {
  enum { RUN = 61, COUNT = 2 };
  unsigned char run[RUN];
  memset(run, 'z', RUN);
  unsigned char file[64];
  size_t file_size = 0;
  CHECK(condense_compress(run, RUN, file, sizeof file, &file_size) == CONDENSE_OK);
  file[0] = COUNT;
  uint64_t announced = 0;
  CHECK(condense_expanded_size(file, file_size, &announced) == CONDENSE_OK && announced == COUNT);
  struct {
    size_t capacity;
    condense_status status;
    size_t written;
  } cases[] = {
      {COUNT + CONDENSE_EXPAND_MARGIN, CONDENSE_OK, RUN},
      {COUNT + CONDENSE_EXPAND_MARGIN - 1, CONDENSE_OUTPUT_TOO_SMALL, RUN - 1},
      {COUNT, CONDENSE_OUTPUT_TOO_SMALL, COUNT},
      {COUNT - 1, CONDENSE_OUTPUT_TOO_SMALL, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    unsigned char* out = malloc(cases[i].capacity);
    size_t written = 99;
    CHECK(condense_expand(file, file_size, out, cases[i].capacity, &written) == cases[i].status);
    CHECK(written == cases[i].written && memcmp(out, run, written) == 0);
    free(out);
  }
}

int main(void) {
  unsigned char* data = malloc(SIZE);
  unsigned char* packed = malloc(condense_compress_bound(SIZE));
  size_t packed_size = 0;
  fill_sample(data);
  one_shot(data, packed, &packed_size);
  incremental(data, packed, packed_size);
  truncated(data, packed, packed_size);
  overlapping(data, packed, packed_size);
  past_the_count();
  CHECK(strcmp(condense_status_name(CONDENSE_TRUNCATED_INPUT), "truncated input") == 0);
  CHECK(strcmp(condense_status_name((condense_status)99), "unknown error") == 0);
  CHECK(strcmp(condense_status_name((condense_status)-1), "unknown error") == 0);
  CHECK(condense_compress(NULL, 1, packed, 8, &packed_size) == CONDENSE_INVALID_ARGUMENT);
  /* A null pointer with a size of 0 is allowed. */
  CHECK(condense_compress(NULL, 0, NULL, 0, &packed_size) == CONDENSE_OUTPUT_TOO_SMALL);
  CHECK(condense_expand(NULL, 0, NULL, 0, &packed_size) == CONDENSE_TRUNCATED_INPUT);
  free(packed);
  free(data);
  if (failures != 0) printf("%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}

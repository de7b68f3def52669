/* The C interface from a C11 program: one-shot and incremental round trips,
 * the bound, the modes of condensing, and the statuses a C caller meets
 * first. Exits 1 on any fault. */
#include <condense/condense.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/scratch_file.h"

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
 * CONDENSE_EXPAND_MARGIN bytes, which is damage. Each capacity is tried in a buffer of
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
      {COUNT + CONDENSE_EXPAND_MARGIN, CONDENSE_DAMAGED_INPUT, RUN},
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

/* The modes other than exact cut their input into chunks of 256 KiB; this
 * is past two of them. */
enum { MODES_SIZE = 600000, MODES = 4 };

/* Words picked at random, with now and then a random byte: copies near and
 * far, and literals. */
static void fill_varied(unsigned char* data, size_t size) {
  static const char* const words[] = {"condense ", "expand ", "window ", "copy ", "literal ",
                                      "tree ",     "count ",  "stream ", "bits "};
  uint32_t state = 7;
  size_t at = 0;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    const char* word = words[(state >> 16) % (sizeof words / sizeof words[0])];
    if ((state >> 8) % 16 == 0) data[at++] = (unsigned char)(state >> 24);
    for (; *word != '\0' && at < size; ++word) data[at++] = (unsigned char)*word;
  }
}

/* The bytes of the whole-buffer call in `mode` with `threads`, in a buffer
 * of their own; null on an error. */
static unsigned char* compressed_with(const unsigned char* data, size_t size, int mode,
                                      unsigned threads, size_t* packed_size) {
  const condense_options options = {mode, threads};
  const size_t bound = condense_compress_bound(size);
  unsigned char* packed = malloc(bound);
  const condense_status status =
      condense_compress_with(data, size, packed, bound, packed_size, &options);
  CHECK(status == CONDENSE_OK);
  if (status != CONDENSE_OK) {
    free(packed);
    return NULL;
  }
  return packed;
}

/* What a handle made with `options` gives for data fed 7000 bytes at a
 * time into 3001 bytes of output space; null on an error. */
static unsigned char* compressed_in_pieces(const unsigned char* data, size_t size,
                                           const condense_options* options, size_t* packed_size) {
  condense_compressor* compressor = NULL;
  CHECK(condense_compressor_create_with(size, options, &compressor) == CONDENSE_OK);
  if (compressor == NULL) return NULL;
  const size_t bound = condense_compress_bound(size);
  unsigned char* out = malloc(bound);
  condense_io io = {data, 0, out, 0};
  condense_status status = CONDENSE_OK;
  int done = 0;
  while (status == CONDENSE_OK && !done) {
    const size_t fed = (size_t)(io.next_in - data);
    const size_t room = bound - (size_t)(io.next_out - out);
    io.avail_in = size - fed < 7000 ? size - fed : 7000;
    io.avail_out = room < 3001 ? room : 3001;
    status = fed < size ? condense_compressor_update(compressor, &io, &done)
                        : condense_compressor_finish(compressor, &io, &done);
  }
  CHECK(status == CONDENSE_OK && done);
  condense_compressor_destroy(compressor);
  *packed_size = (size_t)(io.next_out - out);
  return out;
}

/* The bytes condense_compress_file_with writes from one temporary file into
 * another; null on an error. */
static unsigned char* compressed_through_files(const unsigned char* data, size_t size,
                                               const condense_options* options,
                                               size_t* packed_size) {
  FILE* in = scratch_file();
  FILE* out = scratch_file();
  CHECK(in != NULL && out != NULL);
  unsigned char* packed = NULL;
  if (in != NULL && out != NULL) {
    CHECK(fwrite(data, 1, size, in) == size);
    rewind(in);
    CHECK(condense_compress_file_with(in, out, options) == CONDENSE_OK);
    const size_t bound = condense_compress_bound(size);
    packed = malloc(bound);
    rewind(out);
    *packed_size = fread(packed, 1, bound, out);
  }
  if (in != NULL) fclose(in);
  if (out != NULL) fclose(out);
  return packed;
}

/* Every mode: a stream that condense_expand reads back, the same bytes for
 * every thread count, in pieces through a handle and from file to file;
 * exact, and null options, give the bytes of condense_compress. */
static void modes(void) {
  static const char* const names[MODES] = {"exact", "fast", "balanced", "best"};
  unsigned char* data = malloc(MODES_SIZE);
  unsigned char* back = malloc(MODES_SIZE);
  fill_varied(data, MODES_SIZE);
  size_t sizes[MODES] = {0};
  for (int mode = CONDENSE_MODE_EXACT; mode <= CONDENSE_MODE_BEST; ++mode) {
    CHECK(condense_mode_name(mode) != NULL && strcmp(condense_mode_name(mode), names[mode]) == 0);
    size_t packed_size = 0;
    unsigned char* packed = compressed_with(data, MODES_SIZE, mode, 1, &packed_size);
    if (packed == NULL) continue;
    sizes[mode] = packed_size;
    size_t back_size = 0;
    CHECK(condense_expand(packed, packed_size, back, MODES_SIZE, &back_size) == CONDENSE_OK);
    CHECK(back_size == MODES_SIZE && memcmp(back, data, MODES_SIZE) == 0);

    /* 0 threads, one per processor, only where memory per thread is small. */
    const unsigned thread_counts[] = {2, 5, mode == CONDENSE_MODE_BEST ? 3 : 0};
    for (size_t i = 0; i < sizeof thread_counts / sizeof thread_counts[0]; ++i) {
      size_t other_size = 0;
      unsigned char* other = compressed_with(data, MODES_SIZE, mode, thread_counts[i], &other_size);
      CHECK(other != NULL && other_size == packed_size && memcmp(other, packed, packed_size) == 0);
      free(other);
    }

    const condense_options options = {mode, 3};
    size_t piece_size = 0;
    unsigned char* pieces = compressed_in_pieces(data, MODES_SIZE, &options, &piece_size);
    CHECK(pieces != NULL && piece_size == packed_size && memcmp(pieces, packed, packed_size) == 0);
    free(pieces);
    size_t file_size = 0;
    unsigned char* file = compressed_through_files(data, MODES_SIZE, &options, &file_size);
    CHECK(file != NULL && file_size == packed_size && memcmp(file, packed, packed_size) == 0);
    free(file);

    if (mode == CONDENSE_MODE_EXACT) {
      const condense_options exact = CONDENSE_OPTIONS_DEFAULT;
      const size_t bound = condense_compress_bound(MODES_SIZE);
      unsigned char* plain = malloc(bound);
      size_t plain_size = 0;
      CHECK(condense_compress(data, MODES_SIZE, plain, bound, &plain_size) == CONDENSE_OK);
      CHECK(plain_size == packed_size && memcmp(plain, packed, packed_size) == 0);
      CHECK(condense_compress_with(data, MODES_SIZE, plain, bound, &plain_size, NULL) ==
            CONDENSE_OK);
      CHECK(plain_size == packed_size && memcmp(plain, packed, packed_size) == 0);
      CHECK(condense_compress_with(data, MODES_SIZE, plain, bound, &plain_size, &exact) ==
            CONDENSE_OK);
      CHECK(plain_size == packed_size && memcmp(plain, packed, packed_size) == 0);
      free(plain);
    }
    free(packed);
  }
  /* Each mode is its own: the best is the smallest. */
  CHECK(sizes[CONDENSE_MODE_BEST] < sizes[CONDENSE_MODE_EXACT]);
  CHECK(sizes[CONDENSE_MODE_FAST] != sizes[CONDENSE_MODE_BALANCED]);
  CHECK(condense_mode_name(MODES) == NULL && condense_mode_name(-1) == NULL);
  free(back);
  free(data);
}

/* Options refused by every call that takes them, with nothing read or
 * written: a mode outside the enumeration, more than 64 threads (in the
 * exact mode too). */
static void options_refused(void) {
  static const condense_options refused[] = {
      {MODES, 1}, {-1, 1}, {CONDENSE_MODE_FAST, 65}, {CONDENSE_MODE_EXACT, 65}};
  const unsigned char data[] = "some input, some input";
  unsigned char out[64];
  unsigned char untouched[sizeof out];
  memset(untouched, 0xA5, sizeof untouched);
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    const condense_options* options = &refused[i];
    size_t out_size = 99;
    memcpy(out, untouched, sizeof out);
    CHECK(condense_compress_with(data, sizeof data, out, sizeof out, &out_size, options) ==
          CONDENSE_INVALID_ARGUMENT);
    CHECK(out_size == 0 && memcmp(out, untouched, sizeof out) == 0);

    /* Any pointer but null, which the call must overwrite. */
    condense_compressor* compressor = (condense_compressor*)out;
    CHECK(condense_compressor_create_with(sizeof data, options, &compressor) ==
          CONDENSE_INVALID_ARGUMENT);
    CHECK(compressor == NULL);

    FILE* in = scratch_file();
    FILE* file_out = scratch_file();
    CHECK(in != NULL && file_out != NULL);
    if (in != NULL && file_out != NULL) {
      CHECK(fwrite(data, 1, sizeof data, in) == sizeof data);
      CHECK(fseek(in, 5, SEEK_SET) == 0);
      CHECK(condense_compress_file_with(in, file_out, options) == CONDENSE_INVALID_ARGUMENT);
      CHECK(ftell(in) == 5);
      CHECK(fseek(file_out, 0, SEEK_END) == 0 && ftell(file_out) == 0);
    }
    if (in != NULL) fclose(in);
    if (file_out != NULL) fclose(file_out);
  }
}

/* An open-ended handle in pieces, the header put right at the end: the
 * bytes of condense_compress, in the exact mode and in another; before the
 * header is put right, the placeholder count promises more than the stream
 * holds, so the output is refused; a count told right needs no rewrite. */
static void open_ended(const unsigned char* data, const unsigned char* packed, size_t packed_size) {
  const condense_options fast = {CONDENSE_MODE_FAST, 2};
  const condense_options* const choices[] = {NULL, &fast};
  const uint32_t counts[] = {CONDENSE_PLACEHOLDER_COUNT, SIZE};
  for (size_t c = 0; c < sizeof(choices) / sizeof(choices[0]); ++c) {
    for (size_t k = 0; k < sizeof(counts) / sizeof(counts[0]); ++k) {
      condense_compressor* compressor = NULL;
      CHECK(condense_compressor_create_open_ended(counts[k], choices[c], &compressor) ==
            CONDENSE_OK);
      if (compressor == NULL) continue;
      const size_t bound = condense_compress_bound(SIZE);
      unsigned char* out = malloc(bound);
      condense_io io = {data, 0, out, 0};
      condense_status status = CONDENSE_OK;
      int done = 0;
      while (status == CONDENSE_OK && !done) {
        const size_t fed = (size_t)(io.next_in - data);
        io.avail_in = SIZE - fed < 3333 ? SIZE - fed : 3333;
        io.avail_out = bound - (size_t)(io.next_out - out);
        status = fed < SIZE ? condense_compressor_update(compressor, &io, &done)
                            : condense_compressor_finish(compressor, &io, &done);
      }
      CHECK(status == CONDENSE_OK && done);
      const size_t size = (size_t)(io.next_out - out);
      unsigned char header[4];
      int is_final = -1;
      CHECK(condense_compressor_final_header(compressor, header, &is_final) == CONDENSE_OK);
      CHECK(is_final == (counts[k] == SIZE));
      CHECK(header[0] == (SIZE & 0xFF) && header[1] == (SIZE >> 8) && header[2] == 0 &&
            header[3] == 0);
      unsigned char* back = malloc(SIZE + CONDENSE_EXPAND_MARGIN);
      size_t back_size = 0;
      if (!is_final) {
        /* Unfinished, the placeholder count announces 2^32 - 1 bytes. */
        CHECK(condense_expand(out, size, back, SIZE + CONDENSE_EXPAND_MARGIN, &back_size) ==
              CONDENSE_OUTPUT_TOO_SMALL);
        memcpy(out, header, 4);
      }
      CHECK(condense_expand(out, size, back, SIZE, &back_size) == CONDENSE_OK);
      CHECK(back_size == SIZE && memcmp(back, data, SIZE) == 0);
      if (choices[c] == NULL) CHECK(size == packed_size && memcmp(out, packed, size) == 0);
      free(back);
      free(out);
      condense_compressor_destroy(compressor);
    }
  }
  condense_compressor* compressor = NULL;
  CHECK(condense_compressor_final_header(NULL, (unsigned char[4]){0}, NULL) ==
        CONDENSE_INVALID_ARGUMENT);
  CHECK(condense_compressor_create_open_ended(0, NULL, NULL) == CONDENSE_INVALID_ARGUMENT);
  const condense_options refused = {CONDENSE_MODE_BEST, 65};
  CHECK(condense_compressor_create_open_ended(0, &refused, &compressor) ==
        CONDENSE_INVALID_ARGUMENT);
  CHECK(compressor == NULL);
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
  open_ended(data, packed, packed_size);
  modes();
  options_refused();
  CHECK(strcmp(condense_status_name(CONDENSE_TRUNCATED_INPUT), "truncated input") == 0);
  CHECK(strcmp(condense_status_name(CONDENSE_DAMAGED_INPUT), "damaged input") == 0);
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

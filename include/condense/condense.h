/* condense: the C interface of the library, usable from C11 and from any
 * language that can call C.
 *
 * Every function returns a condense_status (or a plain value); no C++
 * exception ever leaves these functions. There is no global state: handles
 * own all of their state, and different handles may be used from different
 * threads at once, one thread per handle.
 *
 * fork(): a compressor handle of the fast, balanced or best mode with more
 * than one thread keeps its threads in the process that made it. In a child
 * that fork() makes afterwards, its calls return CONDENSE_INVALID_ARGUMENT
 * and destroying it frees nothing (its memory ends with the child) rather
 * than wait for threads the child does not have; make such handles after
 * fork().
 *
 * A condensed buffer is a 4-byte count of the bytes it expands to (least
 * significant byte first) followed by the coded stream. */
#ifndef CONDENSE_CONDENSE_H
#define CONDENSE_CONDENSE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The library's version; condense_version() tells that of the library
 * actually linked. The same values stand in condense.hpp. */
#define CONDENSE_VERSION_MAJOR 1
#define CONDENSE_VERSION_MINOR 0
#define CONDENSE_VERSION_PATCH 0
#define CONDENSE_VERSION_STRING "1.0.0"
/* The version as one number that compares in order: 10000 * major +
 * 100 * minor + patch (10000 for 1.0.0); condense_version_number() gives
 * that of the library linked. */
#define CONDENSE_VERSION_NUMBER \
  (CONDENSE_VERSION_MAJOR * 10000 + CONDENSE_VERSION_MINOR * 100 + CONDENSE_VERSION_PATCH)

/* What the library exports. A program that links the static library defines
 * CONDENSE_STATIC (the CMake target condense::condense does so for it), so
 * that on Windows its calls are not taken for calls into a DLL. */
#if defined(CONDENSE_STATIC)
#define CONDENSE_C_API
#elif defined(_WIN32) && defined(CONDENSE_BUILDING_LIBRARY)
#define CONDENSE_C_API __declspec(dllexport)
#elif defined(_WIN32)
#define CONDENSE_C_API __declspec(dllimport)
#else
#define CONDENSE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every call. The values are fixed; the non-zero ones equal those
 * of condense::Error in the C++ interface. In C++ the type is based on int,
 * as condense::Error is, so that there, as in C, every int value is a valid
 * value of it (condense_status_name calls one outside the list "unknown
 * error"); its size is the same in both languages. */
#ifdef __cplusplus
#define CONDENSE_STATUS_BASE : int
#else
#define CONDENSE_STATUS_BASE
#endif
typedef enum condense_status CONDENSE_STATUS_BASE {
  CONDENSE_OK = 0,
  CONDENSE_TRUNCATED_INPUT = 1,       /* the condensed input ends before its stream does */
  CONDENSE_OUTPUT_TOO_SMALL = 2,      /* the output buffer cannot hold the result */
  CONDENSE_INPUT_TOO_LARGE = 3,       /* more than CONDENSE_MAX_INPUT_SIZE bytes to condense */
  CONDENSE_OUTPUT_LIMIT_EXCEEDED = 4, /* expanding would produce more than the limit */
  CONDENSE_IO_ERROR = 5,              /* a file could not be read or written */
  CONDENSE_INVALID_ARGUMENT = 6,      /* a null pointer, or a call the handle's state forbids */
  CONDENSE_SIZE_MISMATCH = 7,         /* a compressor got a byte count other than the one told */
  CONDENSE_OUT_OF_MEMORY = 8,         /* memory for a handle or a result could not be allocated */
  CONDENSE_DAMAGED_INPUT = 9          /* the stream expands past its header's count: damaged */
} condense_status;
#undef CONDENSE_STATUS_BASE
/* The statuses are the values 0 to CONDENSE_STATUS_COUNT - 1, with no gap:
 * a binding lists them by value, naming each with condense_status_name. */
#define CONDENSE_STATUS_COUNT 10

/* The largest input the 4-byte header can describe. */
#define CONDENSE_MAX_INPUT_SIZE UINT64_C(0xFFFFFFFF)
/* No limit on the expanded size. */
#define CONDENSE_NO_LIMIT UINT64_MAX
/* The most bytes a stream can expand to past the count in its header. The
 * count is compared between items only, so a damaged stream's last copy (up
 * to 60 bytes, begun one byte short of the count) is written whole; streams
 * the compressor writes never run past their count, so one that does ends in
 * CONDENSE_DAMAGED_INPUT once its bytes are written. */
#define CONDENSE_EXPAND_MARGIN 59

/* The room to set aside up front for the bytes that condensed_size condensed
 * bytes expand to: 8 per byte and 64 more, or SIZE_MAX when that does not fit
 * in a size_t. Most streams expand to less; a caller grows its buffer when
 * one expands further, and should also cap the room at the count the header
 * announces (and at its limit), so that a hostile header costs no memory its
 * input does not back. condense::expand() sets aside this much. */
CONDENSE_C_API size_t condense_expand_room(size_t condensed_size);

/* Worst-case condensed size of any input of input_size bytes, header
 * included; 0 when input_size exceeds CONDENSE_MAX_INPUT_SIZE or the bound
 * does not fit in a size_t.
 *
 * Why it holds: the stream is a sequence of items, each a literal (one input
 * byte) or a copy (3 to 60 bytes). An item costs the code of its symbol plus,
 * for a copy, a position code of at most 14 bits. A symbol's code is a path in
 * the adaptive tree, and a leaf at depth d needs a root weight of at least
 * Fib(d + 2) (1, 1, 2, 3, 5, ...). The root weighs 314 at the start, gains
 * one per item and never exceeds 65520, so the item that begins at input byte
 * j (counting from 0) is coded with a root weight of at most 314 + j and its
 * symbol code is at most D(j) = min(22, the largest d with
 * Fib(d + 2) <= 314 + j) bits: 11 bits at the start, 22 from byte 46054 on.
 * A copy of L >= 3 bytes costs at most D + 14 <= 3 D bits (D >= 11 always),
 * no more than L literals would. So the coded stream holds at most
 * sum of D(j) for j < input_size bits; the bound is 4 header bytes plus that
 * many bits rounded up to whole bytes: about 1.4 to 2.75 bytes per input
 * byte, though real data, even random bytes, stays far below. */
CONDENSE_C_API size_t condense_compress_bound(size_t input_size);

/* Condenses in[0 .. in_size) into out, which has room for out_capacity bytes,
 * and sets *out_size to the bytes written. A capacity of
 * condense_compress_bound(in_size) always suffices.
 * Errors: CONDENSE_INVALID_ARGUMENT (in or out null with a non-zero size,
 * out_size null, or in and out sharing a byte: the buffers must not overlap),
 * CONDENSE_INPUT_TOO_LARGE, CONDENSE_OUTPUT_TOO_SMALL. On any
 * error *out_size (when not null) is 0 and out holds nothing useful. */
CONDENSE_C_API condense_status condense_compress(const void* in, size_t in_size, void* out,
                                                 size_t out_capacity, size_t* out_size);

/* Expands the condensed buffer in[0 .. in_size) into out and sets *out_size
 * to the bytes written. Bytes after the end of the stream are ignored.
 * The capacity needed is condense_expanded_size() for every stream that
 * condense_compress writes, and at most that plus CONDENSE_EXPAND_MARGIN for
 * any stream: a damaged one may end with a copy that runs past the count,
 * and in a capacity of the count alone it fails with
 * CONDENSE_OUTPUT_TOO_SMALL, as below.
 * Errors: CONDENSE_INVALID_ARGUMENT (as for condense_compress, in and out
 * overlapping included); CONDENSE_TRUNCATED_INPUT, with the bytes before the
 * point of truncation written and counted in *out_size;
 * CONDENSE_DAMAGED_INPUT when the stream expands past its count and out
 * holds all of it: every byte it decodes to is written and counted in
 * *out_size; CONDENSE_OUTPUT_TOO_SMALL when the header announces more than
 * out_capacity (nothing is written then) or a stream runs past it, damaged
 * or not (out is filled and *out_size is out_capacity). */
CONDENSE_C_API condense_status condense_expand(const void* in, size_t in_size, void* out,
                                               size_t out_capacity, size_t* out_size);

/* The version of the library linked, such as "1.0.0". */
CONDENSE_C_API const char* condense_version(void);

/* The version of the library linked as CONDENSE_VERSION_NUMBER gives it, so
 * that a program can check at run time that the library is at least the
 * one it was built against. */
CONDENSE_C_API unsigned condense_version_number(void);

/* A short lower-case description, such as "truncated input"; "ok" for
 * CONDENSE_OK and "unknown error" for any value outside the enumeration. */
CONDENSE_C_API const char* condense_status_name(condense_status status);

/* Sets *size to the byte count the header of in[0 .. in_size) announces.
 * CONDENSE_TRUNCATED_INPUT when in_size < 4. */
CONDENSE_C_API condense_status condense_expanded_size(const void* in, size_t in_size,
                                                      uint64_t* size);

/* Condenses the rest of the file `in`, from its current position to its end,
 * into `out`, as the console tool does. The header first holds the length
 * `in` reports; `in` is read to its end whatever it said, and when it held
 * another number of bytes the header is rewritten at the end, which needs an
 * `out` that can seek. An `in` that cannot seek (a pipe) has no length to
 * report: into an `out` that can seek the header holds 0xFFFFFFFF until the
 * count is known, so that a file left unfinished reads as truncated.
 * Errors: CONDENSE_IO_ERROR when a read or write fails, or when neither `in`
 * nor `out` can seek (nothing is read or written then);
 * CONDENSE_INPUT_TOO_LARGE; CONDENSE_SIZE_MISMATCH when `in` yields another
 * number of bytes than it reported and `out` cannot seek. */
CONDENSE_C_API condense_status condense_compress_file(FILE* in, FILE* out);

/* Expands the condensed data read from `in` (a pipe will do) into `out`.
 * output_limit is a bound on the bytes written, or CONDENSE_NO_LIMIT. Errors
 * as for condense_expander_update/finish, and CONDENSE_IO_ERROR. On any
 * error, out has been given (and flushed) every byte the expander handed out
 * before: the whole correct prefix, the bytes up to the limit, every byte a
 * damaged stream decodes to (CONDENSE_DAMAGED_INPUT), or, after a failed
 * read, all that the input read before it expands to. */
CONDENSE_C_API condense_status condense_expand_file(FILE* in, FILE* out, uint64_t output_limit);

/* Incremental interface.
 *
 * The caller points next_in/avail_in at the input it has and
 * next_out/avail_out at free output space; each call takes input and writes
 * output, advancing the pointers and decreasing the counts by what it took
 * and wrote, and sets *done (when done is not null) to 1 once the whole
 * stream is complete and written out, else to 0. The bytes produced are the
 * same whatever the pieces. The input an update is given and its output
 * space must not overlap (CONDENSE_INVALID_ARGUMENT). After an error a
 * handle stays failed and every later call returns the same error; it must
 * still be destroyed. A call that returns an error has written nothing and
 * leaves io as it was: when a call meets an error after writing output, it
 * returns CONDENSE_OK (with *done 0) and io counting that output, and the
 * next call returns the error. So io counts every byte written. */
typedef struct condense_io {
  const unsigned char* next_in;
  size_t avail_in;
  unsigned char* next_out;
  size_t avail_out;
} condense_io;

typedef struct condense_compressor condense_compressor;
typedef struct condense_expander condense_expander;

/* A compressor for an input of exactly input_size bytes (they go into the
 * header). Errors: CONDENSE_INVALID_ARGUMENT (stream null),
 * CONDENSE_INPUT_TOO_LARGE, CONDENSE_OUT_OF_MEMORY. */
CONDENSE_C_API condense_status condense_compressor_create(uint64_t input_size,
                                                          condense_compressor** stream);
/* Takes input and writes condensed bytes; input stays untaken only when the
 * output space is full. CONDENSE_SIZE_MISMATCH once more bytes than
 * input_size were offered; CONDENSE_INVALID_ARGUMENT after finish. */
CONDENSE_C_API condense_status condense_compressor_update(condense_compressor* stream,
                                                          condense_io* io, int* done);
/* Declares the end of input (io's input fields are not used) and writes the
 * rest; call again with more space until *done. CONDENSE_SIZE_MISMATCH when
 * fewer than input_size bytes were given. */
CONDENSE_C_API condense_status condense_compressor_finish(condense_compressor* stream,
                                                          condense_io* io, int* done);
/* Frees the handle; null is allowed. */
CONDENSE_C_API void condense_compressor_destroy(condense_compressor* stream);

/* An expander that produces at most output_limit bytes (CONDENSE_NO_LIMIT for
 * none). Errors: CONDENSE_INVALID_ARGUMENT, CONDENSE_OUT_OF_MEMORY. */
CONDENSE_C_API condense_status condense_expander_create(uint64_t output_limit,
                                                        condense_expander** stream);
/* Takes condensed input and writes expanded bytes. It takes exactly the bytes
 * of the stream, the header and every byte that holds a bit of its last
 * item, whatever the pieces: once *done is 1, next_in points at the first
 * byte after the stream. Input may also stay untaken while the output space
 * is full (offer it again). CONDENSE_OUTPUT_LIMIT_EXCEEDED when the header
 * announces more than the limit (nothing is written), or when a damaged
 * stream runs past it (after the bytes up to the limit, as above).
 * CONDENSE_DAMAGED_INPUT for a stream that expands past its count, which
 * only a damaged one does: every byte it decodes to is written and counted
 * in io first, the last of them by a call that returns CONDENSE_OK with
 * *done 0; the call after that (update or finish) returns the error. */
CONDENSE_C_API condense_status condense_expander_update(condense_expander* stream, condense_io* io,
                                                        int* done);
/* Declares the end of input (io's input fields are not used) and writes the
 * rest; call again with more space until *done. When the input ended before
 * the stream did, every byte decoded before the point of truncation (a
 * correct prefix of the original data) is written and counted in io first,
 * the last of them by a call that returns CONDENSE_OK with *done 0; the call
 * after that returns CONDENSE_TRUNCATED_INPUT. */
CONDENSE_C_API condense_status condense_expander_finish(condense_expander* stream, condense_io* io,
                                                        int* done);
/* Frees the handle; null is allowed. */
CONDENSE_C_API void condense_expander_destroy(condense_expander* stream);
/* Makes the handle what condense_expander_create(output_limit) would make,
 * in the memory it has: after a stream ended, failed (the handle no longer
 * repeats the error) or was left half-way, the next stream expands as with a
 * new handle, and nothing is allocated. CONDENSE_INVALID_ARGUMENT for a null
 * handle. */
CONDENSE_C_API condense_status condense_expander_reset(condense_expander* stream,
                                                       uint64_t output_limit);

/* Modes of condensing. Every mode writes a stream of the same format, which
 * every expander reads; only CONDENSE_MODE_EXACT gives the very bytes of
 * earlier versions (and of condense_compress), the others trade time for
 * size. The values equal those of condense::Mode in the C++ interface. */
typedef enum condense_mode {
  CONDENSE_MODE_EXACT = 0, /* greedy, as the format's reference condenser: always these bytes */
  CONDENSE_MODE_FAST = 1,  /* greedy over a short search: the quickest; 96-101 % of exact's
                              size on the test corpus, far larger on some data (1.7 times) */
  CONDENSE_MODE_BALANCED =
      2, /* two steps of look-ahead: smaller, about exact's time with threads */
  /* The cheapest path through every match, the slowest: never larger than
     exact nor balanced on an input of up to 256 KiB; beyond, the smallest as
     measured, not promised. */
  CONDENSE_MODE_BEST = 3
} condense_mode;
/* The modes are the values 0 to CONDENSE_MODE_COUNT - 1, with no gap;
 * condense_mode_name gives null from CONDENSE_MODE_COUNT on. */
#define CONDENSE_MODE_COUNT 4

/* The most threads a condenser takes. */
#define CONDENSE_MAX_THREADS 64u
/* The modes other than exact cut their input into chunks of this many bytes
 * (256 KiB), counted from its start: an input of more spans chunks. */
#define CONDENSE_CHUNK_SIZE 262144u

/* How to condense. threads is the number of threads that search for matches
 * in the fast, balanced and best modes (1: the calling thread alone; 0: one
 * per processor this process may run on, as its affinity mask allows where
 * the system tells, at most CONDENSE_MAX_THREADS); the bytes written are the
 * same for every count. Every mode takes 0 to CONDENSE_MAX_THREADS,
 * CONDENSE_MODE_EXACT working serially
 * whatever the count. A larger count, or a mode outside the enumeration, is
 * refused with CONDENSE_INVALID_ARGUMENT. A null pointer to options asks for
 * CONDENSE_OPTIONS_DEFAULT. The modes other than exact allocate their memory
 * when a call or a handle starts: about 1.3 MiB per chunk in flight (one,
 * or threads + 2), and per thread 0.2 MiB, or 6 MiB in the best mode, less
 * for inputs shorter than a chunk (CONDENSE_CHUNK_SIZE).
 *
 * How options grow: callers allocate this structure, so its size and layout
 * are part of libcondense1 and never change: it keeps these two fields. An
 * option added later is set by name, an enumerator of a condense_option
 * type passed with its value to one setter on a compressor handle, made with
 * condense_compressor_create_with or _open_ended and not yet updated; a
 * whole-buffer or file call that wants it goes through such a handle, and
 * the functions below keep their parameters. Setters rather than a sized
 * structure: the 8 bytes that programs built today pass must go on being
 * read as 8 bytes, so a size field could only come with a second structure
 * and a second set of functions, where a setter is one function for every
 * option to come, and an unknown name is refused with
 * CONDENSE_INVALID_ARGUMENT rather than misread. */
typedef struct condense_options {
  int mode; /* a condense_mode */
  unsigned threads;
} condense_options;
#define CONDENSE_OPTIONS_DEFAULT \
  { CONDENSE_MODE_EXACT, 1 }

/* The name of a mode ("exact", "fast", "balanced", "best"), or null for a
 * value outside the enumeration. */
CONDENSE_C_API const char* condense_mode_name(int mode);

/* condense_compress, condense_compress_file and condense_compressor_create
 * in the mode `options` asks for; their errors, and CONDENSE_INVALID_ARGUMENT
 * for options refused (nothing is read or written then). */
CONDENSE_C_API condense_status condense_compress_with(const void* in, size_t in_size, void* out,
                                                      size_t out_capacity, size_t* out_size,
                                                      const condense_options* options);
CONDENSE_C_API condense_status condense_compress_file_with(FILE* in, FILE* out,
                                                           const condense_options* options);
CONDENSE_C_API condense_status condense_compressor_create_with(uint64_t input_size,
                                                               const condense_options* options,
                                                               condense_compressor** stream);

/* A compressor for an input whose length is not known in advance, or known
 * only provisionally: it takes any number of bytes up to
 * CONDENSE_MAX_INPUT_SIZE (CONDENSE_INPUT_TOO_LARGE past it) and finish
 * ends the input wherever it comes. The header is written with
 * header_count; once *done, condense_compressor_final_header tells whether
 * that count was right, and if not the caller must write the header it gives
 * over the first 4 bytes of the output, or the output is not a valid
 * condensed stream. A header_count that cannot be a finished stream, such as
 * CONDENSE_PLACEHOLDER_COUNT, makes an output left unfinished read as
 * truncated. options as for condense_compressor_create_with (null: exact).
 * Errors: CONDENSE_INVALID_ARGUMENT (stream null, options refused),
 * CONDENSE_OUT_OF_MEMORY. */
CONDENSE_C_API condense_status condense_compressor_create_open_ended(
    uint32_t header_count, const condense_options* options, condense_compressor** stream);
/* The count a stream's header is written with until the real one is known. */
#define CONDENSE_PLACEHOLDER_COUNT UINT32_C(0xFFFFFFFF)
/* Writes to header[0 .. 4) the header for the bytes taken so far: once the
 * stream is done, what the first 4 bytes of the output must hold; sets
 * *is_final (when not null) to 1 when the header written holds that count
 * already, else to 0. Errors: CONDENSE_INVALID_ARGUMENT (stream or header
 * null). */
CONDENSE_C_API condense_status condense_compressor_final_header(const condense_compressor* stream,
                                                                unsigned char header[4],
                                                                int* is_final);
#ifdef __cplusplus
}
#endif

#endif /* CONDENSE_CONDENSE_H */

// The C interface: thin wrappers that turn the C++ interface's exceptions
// into condense_status values.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "api/buffers_overlap.hpp"
#include "condense/condense.h"
#include "condense/condense.hpp"

namespace condense::api {
// The FILE* wrappers further down call these, and only from inside guarded(), so an exception from
// them ends as a status rather than reaching a C caller.
void compress_file(std::FILE* input, std::FILE* output);
void compress_file(std::FILE* input, std::FILE* output, const Options& options);
void expand_file(std::FILE* input, std::FILE* output, std::optional<uint64_t> output_limit);
}  // namespace condense::api

using condense::Error;
using condense::Exception;
using condense::Mode;
using condense::Progress;

// The C interface restates the C++ one's lists and constants in C; the
// compiler holds each copy to its original, so that a value added or moved
// on one side fails here rather than in a caller.
static_assert(CONDENSE_TRUNCATED_INPUT == static_cast<int>(Error::truncated_input));
static_assert(CONDENSE_OUTPUT_TOO_SMALL == static_cast<int>(Error::output_too_small));
static_assert(CONDENSE_INPUT_TOO_LARGE == static_cast<int>(Error::input_too_large));
static_assert(CONDENSE_OUTPUT_LIMIT_EXCEEDED == static_cast<int>(Error::output_limit_exceeded));
static_assert(CONDENSE_IO_ERROR == static_cast<int>(Error::io_error));
static_assert(CONDENSE_INVALID_ARGUMENT == static_cast<int>(Error::invalid_argument));
static_assert(CONDENSE_SIZE_MISMATCH == static_cast<int>(Error::size_mismatch));
static_assert(CONDENSE_OUT_OF_MEMORY == static_cast<int>(Error::out_of_memory));
static_assert(CONDENSE_DAMAGED_INPUT == static_cast<int>(Error::damaged_input));
static_assert(CONDENSE_STATUS_COUNT == static_cast<int>(Error::damaged_input) + 1,
              "CONDENSE_STATUS_COUNT is one past the last status");
static_assert(CONDENSE_MODE_EXACT == static_cast<int>(Mode::exact));
static_assert(CONDENSE_MODE_FAST == static_cast<int>(Mode::fast));
static_assert(CONDENSE_MODE_BALANCED == static_cast<int>(Mode::balanced));
static_assert(CONDENSE_MODE_BEST == static_cast<int>(Mode::best));
static_assert(CONDENSE_MODE_COUNT == static_cast<int>(Mode::best) + 1,
              "CONDENSE_MODE_COUNT is one past the last mode");
static_assert(CONDENSE_MAX_THREADS == condense::max_threads);
static_assert(CONDENSE_CHUNK_SIZE == condense::chunk_size);
static_assert(CONDENSE_MAX_INPUT_SIZE == condense::max_input_size);
static_assert(CONDENSE_EXPAND_MARGIN == condense::expand_margin);
// condense_options is laid out once for libcondense1: a new option is a
// setter by name, never a third field (see the rule above it in condense.h).
static_assert(sizeof(condense_options) == sizeof(int) + sizeof(unsigned),
              "condense_options never grows: add an option as a setter by name");

// The handle a C caller holds. It keeps the Compressor by value, so one new creates both and one
// delete frees both.
struct condense_compressor {
  explicit condense_compressor(uint64_t size) : impl(size) {}
  condense_compressor(uint64_t size, const condense::Options& options) : impl(size, options) {}
  // Takes over a ready-made Compressor, for condense_compressor_create_open_ended(), where a
  // factory function builds it instead of a constructor.
  explicit condense_compressor(condense::Compressor&& compressor) : impl(std::move(compressor)) {}
  condense::Compressor impl;
};

// The expanding counterpart. An empty limit means the caller set none.
struct condense_expander {
  explicit condense_expander(std::optional<uint64_t> limit) : impl(limit) {}
  condense::Expander impl;
};

namespace {

// Runs `body`, turning what it throws into a status.
template <class Body>
condense_status guarded(Body body) noexcept {
  // No exception may cross into C, and this function is noexcept, so one that got past the
  // handlers would end the process. What `body` wrote before throwing stays written, so callers
  // set their failure values before the call or after it.
  try {
    body();
    return CONDENSE_OK;
  } catch (const Exception& e) {
    // The cast carries the number over unchanged, so each Error value must equal the
    // condense_status that stands for it. Renumbering one enumeration means renumbering the other.
    return static_cast<condense_status>(e.error());
  } catch (...) {
    // Only allocation failures remain (std::bad_alloc, std::length_error).
    return CONDENSE_OUT_OF_MEMORY;
  }
}

// Only the one reserved value means unlimited. A limit of 0 is passed on as a real limit of zero
// bytes.
std::optional<uint64_t> limit_of(uint64_t output_limit) {
  if (output_limit == CONDENSE_NO_LIMIT) return std::nullopt;
  return output_limit;
}

// The pointers of the whole-buffer calls: one wherever its size is above 0,
// and somewhere to put the size.
bool pointers_are_valid(const void* in, size_t in_size, const void* out, size_t out_capacity,
                        const size_t* out_size) {
  // For example, a null `in` with in_size 0 passes, while a null `out` with out_capacity 10 fails.
  // out_size itself is never optional.
  return out_size != nullptr && (in != nullptr || in_size == 0) &&
         (out != nullptr || out_capacity == 0);
}

bool io_is_valid(const condense_io* io) {
  return io != nullptr && (io->next_in != nullptr || io->avail_in == 0) &&
         (io->next_out != nullptr || io->avail_out == 0);
}

// Calls `step` on the io's spans and advances them by what it did.
template <class Step>
condense_status step_io(condense_io* io, int* done, Step step) noexcept {
  // Cleared before the check, so a refused io or a step that throws leaves *done at 0. The callers
  // test their stream for null before coming here, and in that case *done is not touched.
  if (done != nullptr) *done = 0;
  if (!io_is_valid(io)) return CONDENSE_INVALID_ARGUMENT;
  return guarded([&] {
    // If the step throws, none of the lines below run and the io keeps its old pointers and
    // counts. Otherwise, with avail_in 100 and a step that consumes 40 and produces 10, next_in
    // moves on by 40, avail_in becomes 60, next_out moves on by 10 and avail_out drops by 10.
    const Progress progress = step(std::span<const uint8_t>(io->next_in, io->avail_in),
                                   std::span<uint8_t>(io->next_out, io->avail_out));
    io->next_in += progress.consumed;
    io->avail_in -= progress.consumed;
    io->next_out += progress.produced;
    io->avail_out -= progress.produced;
    if (done != nullptr) *done = progress.done ? 1 : 0;
  });
}

}  // namespace

extern "C" {

size_t condense_expand_room(size_t condensed_size) {
  return condense::expand_room(condensed_size);
}

size_t condense_compress_bound(size_t input_size) {
  return condense::compress_bound(input_size);
}

condense_status condense_compress(const void* in, size_t in_size, void* out, size_t out_capacity,
                                  size_t* out_size) {
  // Null options stand for the defaults, which options_of() fills in.
  return condense_compress_with(in, in_size, out, out_capacity, out_size, nullptr);
}

condense_status condense_expand(const void* in, size_t in_size, void* out, size_t out_capacity,
                                size_t* out_size) {
  // Set first, so that each early return below leaves a size of 0.
  if (out_size != nullptr) *out_size = 0;
  if (!pointers_are_valid(in, in_size, out, out_capacity, out_size) ||
      condense::api::buffers_overlap(in, in_size, out, out_capacity)) {
    return CONDENSE_INVALID_ARGUMENT;
  }
  uint64_t announced = 0;
  // Any status other than CONDENSE_OK counts as true here, which relies on CONDENSE_OK being 0.
  if (const condense_status status = condense_expanded_size(in, in_size, &announced)) {
    return status;
  }
  // Refuses a short buffer before anything is expanded: an announced size of 1000 with a capacity
  // of 999 returns here, with *out_size still 0.
  if (announced > out_capacity) return CONDENSE_OUTPUT_TOO_SMALL;
  condense::Expander expander;
  // The status is kept rather than returned at once, so that *out_size also receives the
  // expander's count when expansion fails part way.
  const condense_status status = guarded([&] {
    std::span<const uint8_t> input(static_cast<const uint8_t*>(in), in_size);
    std::span<uint8_t> output(static_cast<uint8_t*>(out), out_capacity);
    // A call that ends in an error after writing bytes returns them, and the
    // next call reports the error: call until done or until nothing moves.
    for (;;) {
      // Once the input is used up, finish() takes over from update() and drains what is left.
      const Progress progress =
          input.empty() ? expander.finish(output) : expander.update(input, output);
      if (progress.done) return;
      // Stuck with the room full: only a damaged stream produces more than
      // it announced.
      if (progress.consumed == 0 && progress.produced == 0)
        throw Exception(Error::output_too_small);
      // Both spans shrink by what was just moved. Since a round that moves nothing throws above,
      // each further round has less input or less room, and the loop must end.
      input = input.subspan(progress.consumed);
      output = output.subspan(progress.produced);
    }
  });
  *out_size = static_cast<size_t>(expander.bytes_out());
  return status;
}

condense_status condense_expanded_size(const void* in, size_t in_size, uint64_t* size) {
  if (size == nullptr || (in == nullptr && in_size != 0)) return CONDENSE_INVALID_ARGUMENT;
  // When the size cannot be read, the exception comes before the assignment and *size keeps its
  // old value.
  return guarded([&] {
    *size = condense::expanded_size(std::span(static_cast<const uint8_t*>(in), in_size));
  });
}

condense_status condense_compress_file(FILE* in, FILE* out) {
  if (in == nullptr || out == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return guarded([&] { condense::api::compress_file(in, out); });
}

condense_status condense_expand_file(FILE* in, FILE* out, uint64_t output_limit) {
  if (in == nullptr || out == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return guarded([&] { condense::api::expand_file(in, out, limit_of(output_limit)); });
}

condense_status condense_compressor_create(uint64_t input_size, condense_compressor** stream) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  *stream = nullptr;
  // If the constructor throws, the new expression releases its memory and *stream stays null. On
  // success the caller owns the handle and gives it back through condense_compressor_destroy().
  return guarded([&] { *stream = new condense_compressor(input_size); });
}

condense_status condense_compressor_update(condense_compressor* stream, condense_io* io,
                                           int* done) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return step_io(io, done,
                 [stream](auto input, auto output) { return stream->impl.update(input, output); });
}

condense_status condense_compressor_finish(condense_compressor* stream, condense_io* io,
                                           int* done) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  // The input span is ignored, yet step_io() still checks it: a null next_in needs avail_in 0 here
  // too.
  return step_io(io, done, [stream](auto, auto output) {
    Progress progress = stream->impl.finish(output);
    // Whatever count finish() reports as consumed, the caller's next_in and avail_in must not
    // move, because no input was taken from this io.
    progress.consumed = 0;
    return progress;
  });
}

void condense_compressor_destroy(condense_compressor* stream) {
  // Deleting null does nothing, so a handle left null by a failed create can be passed here.
  delete stream;
}

condense_status condense_expander_create(uint64_t output_limit, condense_expander** stream) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  *stream = nullptr;
  return guarded([&] { *stream = new condense_expander(limit_of(output_limit)); });
}

condense_status condense_expander_update(condense_expander* stream, condense_io* io, int* done) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return step_io(io, done,
                 [stream](auto input, auto output) { return stream->impl.update(input, output); });
}

condense_status condense_expander_finish(condense_expander* stream, condense_io* io, int* done) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return step_io(io, done, [stream](auto, auto output) { return stream->impl.finish(output); });
}

void condense_expander_destroy(condense_expander* stream) {
  delete stream;
}

condense_status condense_expander_reset(condense_expander* stream, uint64_t output_limit) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return guarded([&] { stream->impl.reset(limit_of(output_limit)); });
}

}  // extern "C"

// The modes other than exact.

namespace {

// The C options as the C++ ones; null asks for the defaults. A mode outside
// the enumeration stays outside it, for the library to refuse.
condense::Options options_of(const condense_options* options) {
  if (options == nullptr) return condense::Options{};
  return condense::Options{static_cast<condense::Mode>(options->mode), options->threads};
}

}  // namespace

// This definition and those after it stand outside the extern "C" block. A function defined
// without a linkage specification keeps the linkage of its earlier declaration, so the one in the
// header decides.
condense_status condense_compress_with(const void* in, size_t in_size, void* out,
                                       size_t out_capacity, size_t* out_size,
                                       const condense_options* options) {
  if (out_size != nullptr) *out_size = 0;
  if (!pointers_are_valid(in, in_size, out, out_capacity, out_size)) {
    return CONDENSE_INVALID_ARGUMENT;
  }
  // *out_size is assigned only in the last step. On any failure it stays 0, even if bytes were
  // already written to `out`, unlike in condense_expand().
  return guarded([&] {
    // The Compressor refuses a size above the limit before update() looks
    // for overlapping buffers: the range a size that large spans means nothing.
    condense::Compressor compressor(in_size, options_of(options));
    std::span<const uint8_t> input(static_cast<const uint8_t*>(in), in_size);
    std::span<uint8_t> output(static_cast<uint8_t*>(out), out_capacity);
    const Progress fed = compressor.update(input, output);
    // Input is left untaken only when the output is full.
    if (fed.consumed < in_size) throw Exception(Error::output_too_small);
    // finish() writes right behind what update() produced: after 300 bytes it gets the span from
    // offset 300, and the two counts add up to the final size. It is called once with all the
    // remaining room, so a result that is not done is reported as too little output space.
    const Progress rest = compressor.finish(output.subspan(fed.produced));
    if (!rest.done) throw Exception(Error::output_too_small);
    *out_size = fed.produced + rest.produced;
  });
}

condense_status condense_compress_file_with(FILE* in, FILE* out, const condense_options* options) {
  if (in == nullptr || out == nullptr) return CONDENSE_INVALID_ARGUMENT;
  return guarded([&] { condense::api::compress_file(in, out, options_of(options)); });
}

condense_status condense_compressor_create_with(uint64_t input_size,
                                                const condense_options* options,
                                                condense_compressor** stream) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  *stream = nullptr;
  return guarded([&] { *stream = new condense_compressor(input_size, options_of(options)); });
}

const char* condense_mode_name(int mode) {
  return condense::mode_name(static_cast<condense::Mode>(mode));
}

condense_status condense_compressor_create_open_ended(uint32_t header_count,
                                                      const condense_options* options,
                                                      condense_compressor** stream) {
  if (stream == nullptr) return CONDENSE_INVALID_ARGUMENT;
  *stream = nullptr;
  // No input size is given here, only header_count. The temporary that open_ended() returns is
  // moved into the new handle.
  return guarded([&] {
    *stream = new condense_compressor(
        condense::Compressor::open_ended(header_count, options_of(options)));
  });
}

// The 4 in the parameter is not enforced, since an array parameter is a plain pointer: the caller
// must supply room for four bytes. The header is copied whether or not it is final, so a caller
// that needs to know passes is_final, which may otherwise be null.
condense_status condense_compressor_final_header(const condense_compressor* stream,
                                                 unsigned char header[4], int* is_final) {
  if (stream == nullptr || header == nullptr) return CONDENSE_INVALID_ARGUMENT;
  const auto final_header = stream->impl.final_header();
  std::copy(final_header.begin(), final_header.end(), header);
  if (is_final != nullptr) *is_final = stream->impl.header_is_final() ? 1 : 0;
  return CONDENSE_OK;
}

// condense: the C++ interface of the library.
//
// A condensed buffer is a 4-byte count of the bytes it expands to (least
// significant byte first) followed by the coded stream; docs/FORMAT.md
// describes it in full. The library offers:
//   - whole-buffer `compress` and `expand`;
//   - incremental `Compressor` and `Expander` objects, fed input and given
//     output space in pieces of any size; whatever the pieces, the bytes are
//     exactly those of the whole-buffer calls;
//   - `compress_stream` and `expand_stream` over standard streams.
//
// Errors are reported by throwing `condense::Exception`, which carries an
// `Error` code; nothing else is thrown but std::bad_alloc. Ordinary progress
// (more input wanted, more output space wanted, done) is returned, never
// thrown. An object that has thrown stays failed: every later call throws the
// same error again. A call that throws has written nothing: when a call meets
// an error after it has written output, it returns that output (not done)
// and the next call throws, so every byte written is returned in a Progress
// and counted in bytes_out().
//
// There is no global state: every object owns all of its state, so any number
// of objects may be used at once from different threads, one thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// The library's version; version() tells that of the library actually
// linked. The same values stand in condense.h.
#define CONDENSE_VERSION_MAJOR 1
#define CONDENSE_VERSION_MINOR 0
#define CONDENSE_VERSION_PATCH 0
#define CONDENSE_VERSION_STRING "1.0.0"

// What the library exports. A program that links the static library defines
// CONDENSE_STATIC (the CMake target condense::condense does so for it), so
// that on Windows its calls are not taken for calls into a DLL.
#if defined(CONDENSE_STATIC)
#define CONDENSE_API
#elif defined(_WIN32) && defined(CONDENSE_BUILDING_LIBRARY)
#define CONDENSE_API __declspec(dllexport)
#elif defined(_WIN32)
#define CONDENSE_API __declspec(dllimport)
#else
#define CONDENSE_API __attribute__((visibility("default")))
#endif

namespace condense {

// The version of the library linked, such as "1.0.0".
CONDENSE_API const char* version() noexcept;

// Error codes. The values are fixed and equal to those of the C interface's
// `condense_status` (0 there means success and is not an Error).
enum class Error : int {
  truncated_input = 1,        // the compressed input ends before its stream does
  output_too_small = 2,       // the caller's output buffer cannot hold the result
  input_too_large = 3,        // more than max_input_size bytes to condense
  output_limit_exceeded = 4,  // expanding would produce more than the given limit
  io_error = 5,               // a stream or file could not be read or written
  invalid_argument = 6,       // a null pointer, or a call the object's state does not allow
  size_mismatch = 7,          // a Compressor received a byte count other than the one it was told
  out_of_memory = 8,          // an allocation failed (the C interface only; C++ throws bad_alloc)
};

// A short lower-case description of `error`, such as "truncated input";
// "unknown error" for a value outside the enumeration.
CONDENSE_API const char* error_name(Error error) noexcept;

// What the library throws.
class CONDENSE_API Exception : public std::runtime_error {
 public:
  explicit Exception(Error error);
  Error error() const noexcept { return error_; }

 private:
  Error error_;
};

// The largest input the 4-byte header can describe: 2^32 - 1 bytes.
inline constexpr std::uint64_t max_input_size = 0xFFFFFFFFu;
// Size of the header in front of every coded stream.
inline constexpr std::size_t header_size = 4;

// An upper bound on the size of the condensed form of any input of
// `input_size` bytes, header included; see condense.h for its derivation.
// Returns 0 when `input_size` exceeds max_input_size (such an input cannot be
// condensed) or the bound does not fit in a size_t.
CONDENSE_API std::size_t compress_bound(std::uint64_t input_size) noexcept;

// The byte count the header of a condensed buffer announces.
// Throws Error::truncated_input when `condensed` holds fewer than 4 bytes.
CONDENSE_API std::uint32_t expanded_size(std::span<const std::uint8_t> condensed);

// The condensed form of `input`, header included.
// Throws Error::input_too_large when input holds more than max_input_size bytes.
CONDENSE_API std::vector<std::uint8_t> compress(std::span<const std::uint8_t> input);

// The bytes that `condensed` expands to. Bytes after the end of the stream are
// ignored. With `output_limit` set, fails with Error::output_limit_exceeded
// before producing anything when the header announces more than the limit,
// and as soon as a damaged stream would produce more. Memory is reserved for
// at most min(announced count, limit, 8 x input size) bytes up front; the rest
// grows as output is produced, which a truncated stream stops early.
// Throws Error::truncated_input when the input ends within the header or
// before the announced count is produced.
CONDENSE_API std::vector<std::uint8_t> expand(std::span<const std::uint8_t> condensed,
                                              std::optional<std::uint64_t> output_limit = {});

// What one call of an incremental object did.
struct Progress {
  std::size_t consumed = 0;  // input bytes taken from the front of the input span
  std::size_t produced = 0;  // bytes written to the front of the output span
  bool done = false;         // the whole stream is complete and handed out
};

// Condenses a stream whose length is known in advance, in pieces.
//
// Call update() with successive pieces of the input and any amount of output
// space; it takes what it can and returns how much it took and gave. Once all
// `input_size` bytes have been given, call finish() with output space until
// it reports done. The 4-byte header comes first in the output.
class CONDENSE_API Compressor {
 public:
  // Throws Error::input_too_large when input_size > max_input_size.
  explicit Compressor(std::uint64_t input_size);
  ~Compressor();
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Takes input bytes and writes condensed bytes. Input is left untaken only
  // when the output span is full. Throws Error::size_mismatch when the input
  // given so far would exceed the size told (none of this call's input is
  // taken then), Error::invalid_argument after finish() was called.
  Progress update(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

  // Declares the end of input and writes what remains; call again with more
  // output space until done. Throws Error::size_mismatch when fewer bytes
  // were given than the size told.
  Progress finish(std::span<std::uint8_t> output);

  std::uint64_t input_size() const noexcept;  // the size told
  std::uint64_t bytes_in() const noexcept;    // input bytes taken so far
  std::uint64_t bytes_out() const noexcept;   // output bytes written so far, header included

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Expands a condensed stream in pieces.
//
// Call update() with successive pieces of the condensed input and any amount
// of output space; it reports done once the pieces given hold the whole
// stream and all of it is handed out. Because the stream has no end marker,
// one cut short looks like one still arriving, so after the last piece call
// finish() (with output space) until it reports done.
class CONDENSE_API Expander {
 public:
  // With `output_limit` set, the stream fails with
  // Error::output_limit_exceeded as in expand().
  explicit Expander(std::optional<std::uint64_t> output_limit = {});
  ~Expander();
  Expander(Expander&&) noexcept;
  Expander& operator=(Expander&&) noexcept;
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  // Takes condensed bytes and writes expanded bytes; done once the announced
  // count is reached and handed out. Takes exactly the bytes of the stream,
  // the header and every byte that holds a bit of its last item, whatever
  // the pieces: input after them is left untaken, and so may input be when
  // the output span is full (offer it again).
  // Throws Error::invalid_argument after finish() was called,
  // and Error::output_limit_exceeded: at once, with nothing written, when the
  // header announces more than the limit; when a damaged stream runs past
  // the limit, the call that writes the bytes up to it returns them and the
  // next call throws.
  Progress update(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

  // Declares the end of input; writes the bytes still to come, calling again
  // with more space until done. When the input ended before the stream did,
  // every byte decoded before the point of truncation (a correct prefix of
  // the original data) is still written and returned, the last of them by a
  // call that returns normally, not done; the call after that writes nothing
  // and throws Error::truncated_input.
  Progress finish(std::span<std::uint8_t> output);

  // The count the header announces, once its 4 bytes have been taken.
  std::optional<std::uint32_t> expected_size() const noexcept;
  std::uint64_t bytes_in() const noexcept;   // condensed bytes taken so far
  std::uint64_t bytes_out() const noexcept;  // expanded bytes written so far

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Condenses all of `input` into `output`. The input must be seekable: its
// length, from the current position to the end, goes into the header.
// Throws Error::io_error when a stream fails, Error::input_too_large, or
// Error::size_mismatch when the input yields a different number of bytes than
// its length promised. Returns the number of bytes written.
CONDENSE_API std::uint64_t compress_stream(std::istream& input, std::ostream& output);

// Expands the condensed stream read from `input` into `output`, with the
// errors of Expander and Error::io_error when a stream fails. Returns the
// number of bytes written. When it throws truncated_input or
// output_limit_exceeded, `output` has received every byte the Expander
// handed out before: the whole correct prefix, or the bytes up to the limit.
CONDENSE_API std::uint64_t expand_stream(std::istream& input, std::ostream& output,
                                         std::optional<std::uint64_t> output_limit = {});

}  // namespace condense

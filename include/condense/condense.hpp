// condense: the C++ interface of the library.
//
// A condensed buffer is a 4-byte count of the bytes it expands to (least
// significant byte first) followed by the coded stream; docs/FORMAT.md
// describes it in full. The library offers:
//   - whole-buffer `compress` and `expand`;
//   - incremental `Compressor` and `Expander` objects, fed input and given
//     output space in pieces of any size; whatever the pieces, the bytes are
//     exactly those of the whole-buffer calls;
//   - `compress_to` and `expand_to`, which move a whole stream between a
//     Source and a Sink the caller implements (files, descriptors, sockets),
//     with progress reports, and condense an input whose length is not known
//     in advance into a sink that can seek;
//   - `compress_stream` and `expand_stream` over standard streams, built on
//     them.
//
// Every object can run on storage the caller provides (EngineStorage,
// TransferStorage), for a program that allocates nothing while it works.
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
//
// fork(): a Compressor of the fast, balanced or best mode with more than one
// thread keeps its threads in the process that made it. In a child that
// fork() makes afterwards, every call of it throws Error::invalid_argument,
// and destroying it there frees nothing (its memory ends with the child)
// rather than wait for threads the child does not have. Every other object
// works in the child as in the parent; make threaded ones after fork().
#pragma once

// The interface takes std::span and C++20's other parts: an older compiler
// stops here with one line, rather than with pages about std::span, since
// the rest of the header is left out. Such a program can use the C
// interface, condense.h, instead.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "condense.hpp needs C++20 (-std=c++20); older C++ can include condense/condense.h"
#else

#include <array>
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
#define CONDENSE_VERSION_NUMBER \
  (CONDENSE_VERSION_MAJOR * 10000 + CONDENSE_VERSION_MINOR * 100 + CONDENSE_VERSION_PATCH)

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
  damaged_input = 9,          // the stream expands past the count in its header: it is damaged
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
// The most bytes a stream can expand to past the count in its header: the
// count is compared between items only, so a damaged stream's last copy (up
// to 60 bytes, begun one byte short of the count) is written whole. Streams
// the compressor writes never run past their count, so one that does is
// reported as Error::damaged_input once all its bytes are handed out. The
// same value stands in condense.h as CONDENSE_EXPAND_MARGIN.
inline constexpr std::size_t expand_margin = 59;

// An upper bound on the size of the condensed form of any input of
// `input_size` bytes, header included; see condense.h for its derivation.
// Returns 0 when `input_size` exceeds max_input_size (such an input cannot be
// condensed) or the bound does not fit in a size_t.
CONDENSE_API std::size_t compress_bound(std::uint64_t input_size) noexcept;

// The byte count the header of a condensed buffer announces: exactly what a
// stream that compress() wrote expands to, and at most expand_margin bytes
// less than what any stream expands to.
// Throws Error::truncated_input when `condensed` holds fewer than 4 bytes.
CONDENSE_API std::uint32_t expanded_size(std::span<const std::uint8_t> condensed);

// The condensed form of `input`, header included.
// Throws Error::input_too_large when input holds more than max_input_size bytes.
CONDENSE_API std::vector<std::uint8_t> compress(std::span<const std::uint8_t> input);

// The bytes that `condensed` expands to. Bytes after the end of the stream are
// ignored. With `output_limit` set, fails with Error::output_limit_exceeded
// before producing anything when the header announces more than the limit,
// and as soon as a damaged stream would produce more. Memory is reserved for
// at most min(announced count, limit, expand_room(input size)) bytes up front;
// the rest grows as output is produced, which a truncated stream stops early.
// Throws Error::truncated_input when the input ends within the header or
// before the announced count is produced, and Error::damaged_input when the
// stream expands past the announced count (by up to expand_margin bytes),
// which only a damaged stream does; the form below keeps the bytes decoded
// before the error.
CONDENSE_API std::vector<std::uint8_t> expand(std::span<const std::uint8_t> condensed,
                                              std::optional<std::uint64_t> output_limit = {});

// expand() appending to `output`, which keeps what it held before. When it
// throws, `output` holds every byte decoded before the error, as an
// Expander hands them out: the correct prefix of a truncated stream, the
// bytes up to the limit, every byte a damaged stream decodes to; nothing
// when the header is short or announces more than the limit. When growing
// `output` throws std::bad_alloc, it holds the bytes decoded before.
CONDENSE_API void expand(std::span<const std::uint8_t> condensed, std::vector<std::uint8_t>& output,
                         std::optional<std::uint64_t> output_limit = {});

// The room to set aside up front for the bytes that `condensed_size`
// condensed bytes expand to: 8 per byte and 64 more, saturated at SIZE_MAX.
// Most streams expand to less, and a buffer grows for one that expands
// further; capped at the count the header announces, the room makes a
// hostile header cost no memory its input does not back. The same function
// stands in condense.h as condense_expand_room.
CONDENSE_API std::size_t expand_room(std::size_t condensed_size) noexcept;

// How a condenser chooses the literals and copies it codes. Every mode writes
// a stream of the same format, which every expander reads; only `exact`
// gives the very bytes of earlier versions (and of the console tool's `S`
// with no option), the others trade time for size:
enum class Mode : int {
  exact = 0,     // greedy, as the format's reference condenser: always these bytes
  fast = 1,      // greedy over a short search: the quickest; 96-101 % of exact's size on the
                 // test corpus, though some data come out far larger (1.7 times measured)
  balanced = 2,  // two steps of look-ahead: smaller, in about exact's time with threads
  best = 3,      // the cheapest path through every match, the slowest: never larger
                 // than exact nor balanced on an input of up to 256 KiB; beyond,
                 // the smallest as measured, not promised
};

// The name of `mode` ("exact", "fast", "balanced", "best"), or null for a
// value outside the enumeration.
CONDENSE_API const char* mode_name(Mode mode) noexcept;

// The most threads a condenser takes (CONDENSE_MAX_THREADS in condense.h).
inline constexpr unsigned max_threads = 64;
// The modes other than exact cut their input into chunks of this many bytes
// (256 KiB), counted from its start (CONDENSE_CHUNK_SIZE in condense.h).
inline constexpr std::size_t chunk_size = std::size_t{1} << 18;

// How to condense. `threads` is the number of threads that search for
// matches in the fast, balanced and best modes (1: the calling thread alone;
// 0: one per processor this process may run on, as its affinity mask allows
// where the system tells, at most max_threads); the bytes written are the
// same for every count. Every mode takes 0 to max_threads, the exact mode
// working serially whatever the count. A larger count, and a Mode outside
// the enumeration, is refused with Error::invalid_argument. The chunked modes
// start no more threads than the input has chunks when its size is known:
// told to a Compressor, or given as the count of an open_ended() one.
struct Options {
  Mode mode = Mode::exact;
  unsigned threads = 1;
};

// The condensed form of `input` in the mode `options` asks for. Throws as
// compress() above, and Error::invalid_argument for options refused.
CONDENSE_API std::vector<std::uint8_t> compress(std::span<const std::uint8_t> input,
                                                const Options& options);

// What one call of an incremental object did.
struct Progress {
  std::size_t consumed = 0;  // input bytes taken from the front of the input span
  std::size_t produced = 0;  // bytes written to the front of the output span
  bool done = false;         // the whole stream is complete and handed out
};

// Room for the state of one Compressor or one Expander. An object built on
// caller storage keeps all of its state there and allocates nothing; the
// storage must outlive the object (and whatever object it is moved into),
// and serve one object at a time.
inline constexpr std::size_t engine_storage_size = 65536;
inline constexpr std::size_t engine_storage_alignment = 16;
struct alignas(engine_storage_alignment) EngineStorage {
  std::byte bytes[engine_storage_size];
};

// Condenses a stream in pieces.
//
// Call update() with successive pieces of the input and any amount of output
// space; it takes what it can and returns how much it took and gave. Once all
// the input has been given, call finish() with output space until it reports
// done. The 4-byte header comes first in the output, before any input is
// taken: an update() with no input and 4 bytes of room hands out just the
// header.
//
// A Compressor is told the input size up front, since it goes into the
// header, or is open_ended(): then it takes input of any length, and the
// header it writes holds a first count that final_header() replaces once the
// input has ended.
class CONDENSE_API Compressor {
 public:
  // For exactly `input_size` bytes. Throws Error::input_too_large when
  // input_size > max_input_size.
  explicit Compressor(std::uint64_t input_size);
  // The same, with its state in `storage`.
  Compressor(std::uint64_t input_size, EngineStorage& storage);
  // The same in the mode `options` asks for. The fast, balanced and best
  // modes allocate their memory when the object is made (about 1.3 MiB per
  // chunk in flight, and per thread 0.2 MiB for fast and balanced, 6 MiB for
  // best) and start their threads; they cannot run on caller storage. Throws
  // Error::invalid_argument for options refused.
  Compressor(std::uint64_t input_size, const Options& options);

  // For an input whose length is not known in advance, or known only
  // provisionally: it takes any number of bytes up to max_input_size (more
  // throws Error::input_too_large, none of that call's input taken) and
  // finish() ends the input wherever it comes. The header is written with
  // `header_count`; once done, header_is_final() tells whether that count
  // was right, and if not the caller must write final_header() over the first
  // 4 bytes of the output, or the output is not a valid condensed stream.
  // Writing a count that cannot be a finished stream, such as
  // max_input_size, makes an output left unfinished read as truncated.
  static Compressor open_ended(std::uint32_t header_count);
  static Compressor open_ended(std::uint32_t header_count, EngineStorage& storage);
  static Compressor open_ended(std::uint32_t header_count, const Options& options);

  ~Compressor();
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Takes input bytes and writes condensed bytes. Input is left untaken only
  // when the output span is full. Throws Error::size_mismatch when the input
  // given so far would exceed the size told (none of this call's input is
  // taken then), Error::invalid_argument after finish() was called or when
  // the input and output spans share a byte.
  Progress update(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

  // Declares the end of input and writes what remains; call again with more
  // output space until done. Throws Error::size_mismatch when fewer bytes
  // were given than the size told.
  Progress finish(std::span<std::uint8_t> output);

  std::uint64_t input_size() const noexcept;  // the size told; for open_ended(), bytes_in()
  std::uint64_t bytes_in() const noexcept;    // input bytes taken so far
  std::uint64_t bytes_out() const noexcept;   // output bytes written so far, header included

  // The header for the bytes taken so far: once done, what the first 4 bytes
  // of the output must hold.
  std::array<std::uint8_t, header_size> final_header() const noexcept;
  // False when the header written holds a count other than bytes_in(): an
  // open_ended() input that ended at another count than the one it was told.
  bool header_is_final() const noexcept;
  // Progress marks due so far: one after the first item is coded and one more
  // after each item that takes bytes_in() past a further multiple of 1024
  // (the dots the console tool prints).
  std::uint64_t progress_marks() const noexcept;

 private:
  struct State;
  Compressor(State* state, EngineStorage* owned_storage) noexcept;
  State* state_ = nullptr;
  EngineStorage* owned_storage_ = nullptr;  // null when the caller's storage holds the state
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
  // The same, with its state in `storage`.
  Expander(std::optional<std::uint64_t> output_limit, EngineStorage& storage);
  ~Expander();
  Expander(Expander&&) noexcept;
  Expander& operator=(Expander&&) noexcept;
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  // Makes this the expander that Expander(output_limit) would make, on the
  // storage it has: after a stream ended, failed or was left half-way, the
  // next one expands as on a new object, with no allocation. Throws
  // Error::invalid_argument on a moved-from object.
  void reset(std::optional<std::uint64_t> output_limit = {});

  // Takes condensed bytes and writes expanded bytes; done once the announced
  // count is reached and handed out. Takes exactly the bytes of the stream,
  // the header and every byte that holds a bit of its last item, whatever
  // the pieces: input after them is left untaken, and so may input be when
  // the output span is full (offer it again).
  // Throws Error::invalid_argument after finish() was called or when the
  // input and output spans share a byte, and Error::output_limit_exceeded:
  // at once, with nothing written, when the header announces more than the
  // limit; when a damaged stream runs past the limit, the call that writes
  // the bytes up to it returns them and the next call throws.
  // A stream that expands past its announced count (only a damaged one
  // does, by up to expand_margin bytes) has every byte it decodes to written
  // and returned, the last of them by a call that returns normally, not
  // done; the call after that (update() or finish()) writes nothing and
  // throws Error::damaged_input.
  Progress update(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

  // Declares the end of input; writes the bytes still to come, calling again
  // with more space until done. When the input ended before the stream did,
  // every byte decoded before the point of truncation (a correct prefix of
  // the original data) is still written and returned, the last of them by a
  // call that returns normally, not done; the call after that writes nothing
  // and throws Error::truncated_input. A damaged stream is reported as
  // update() reports it, with Error::damaged_input.
  Progress finish(std::span<std::uint8_t> output);

  // The count the header announces, once its 4 bytes have been taken.
  std::optional<std::uint32_t> expected_size() const noexcept;
  std::uint64_t bytes_in() const noexcept;   // condensed bytes taken so far
  std::uint64_t bytes_out() const noexcept;  // expanded bytes written so far
  // Progress marks due so far: one after the first item is decoded and one
  // more after each item that takes the bytes decoded past a further
  // multiple of 1024 (the dots the console tool prints).
  std::uint64_t progress_marks() const noexcept;

 private:
  struct State;
  State* state_ = nullptr;
  EngineStorage* owned_storage_ = nullptr;  // null when the caller's storage holds the state
};

// Where compress_to and expand_to read. The library calls it from the thread
// that called them, and lets what it throws pass.
class CONDENSE_API Source {
 public:
  struct Read {
    std::size_t count = 0;  // bytes placed at the front of the buffer
    bool failed = false;    // a read failure ended them; the bytes before it are good
  };
  virtual ~Source() = default;
  // The input's length as it reports it before it is read, or none when it
  // cannot tell (a pipe). Taken only as the first count: the input is read
  // to its end whatever it said. Asked once, before anything is read.
  virtual std::optional<std::uint64_t> reported_size() = 0;
  // Fills `buffer` as far as the input goes; fewer bytes than buffer.size()
  // mean the end of the input, or a read failure when `failed` is set. A
  // count above buffer.size() is a broken Source: the transfer throws
  // Error::invalid_argument at once, using no byte of that read.
  virtual Read read(std::span<std::uint8_t> buffer) = 0;
};

// Where compress_to and expand_to write.
class CONDENSE_API Sink {
 public:
  virtual ~Sink() = default;
  // Appends all of `bytes`; false on a failure.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Whether rewrite_start() can work: the output can seek.
  virtual bool can_seek() = 0;
  // Writes `bytes` over the first bytes the sink was given, leaving the
  // rest, and the place where writing goes on, as they are; false on a
  // failure.
  virtual bool rewrite_start(std::span<const std::uint8_t> bytes) = 0;
};

// What compress_to and expand_to report as they go; both functions do
// nothing unless overridden.
class CONDENSE_API TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // The checks made before the start have passed; nothing has been read or
  // written yet.
  virtual void started() {}
  // After each step: the bytes taken from the source and handed to the sink
  // so far (header included), and the progress marks due (see
  // Compressor::progress_marks and Expander::progress_marks).
  virtual void progressed(std::uint64_t /*bytes_in*/, std::uint64_t /*bytes_out*/,
                          std::uint64_t /*marks*/) {}
};

// How a transfer ended.
enum class TransferEnd : int {
  completed,
  // Condensing: the source reports no length and the sink cannot seek, so
  // the count could never be put in place. Found before anything is read.
  unknown_size_unseekable_sink,
  // The source failed after the start. Everything coded (condensing) or
  // decoded (expanding) from the bytes before the failure was handed to the
  // sink first; when expanding, exactly what the input cut there gives.
  read_failed,
  write_failed,     // the sink failed, also when the count was put in place
  input_too_large,  // condensing: more than max_input_size bytes, reported or delivered
  // Condensing: the input ended at another count than the one written and
  // the sink cannot seek to put it right.
  size_changed,
  short_header,           // expanding: the input ends within the 4-byte header
  truncated_input,        // expanding: the input ends before the count is reached
  output_limit_exceeded,  // expanding: as in Expander
  // Expanding: the stream expands past the count in its header, which only
  // a damaged one does. Every byte it decodes to, the bytes past the count
  // included, was handed to the sink first.
  damaged_input,
};

struct TransferResult {
  TransferEnd end = TransferEnd::completed;
  std::uint64_t bytes_in = 0;      // bytes taken from the source
  std::uint64_t bytes_out = 0;     // bytes handed to the sink, header included
  std::uint32_t header_count = 0;  // the count in the header: as put in place, or as read
};

// The blocks a transfer moves data in.
inline constexpr std::size_t transfer_block_size = std::size_t{1} << 16;

// Everything one transfer works with, for a caller that allocates nothing.
struct TransferStorage {
  EngineStorage engine;
  std::uint8_t input_block[transfer_block_size];
  std::uint8_t output_block[transfer_block_size];
};

// Condenses all of `source` into `sink`, reading it to its end whatever
// length it reports. The header goes out first, before anything is read,
// holding the reported length when that is above 0, or else, when the sink
// can seek, max_input_size as a placeholder, so that an output left
// unfinished reads as truncated; once the input has ended it is rewritten
// with the number of bytes read when that differs. A length of 0 into a sink
// that cannot seek gets the count 0, and size_changed if data then arrive.
// The sink is given blocks of at most transfer_block_size bytes. With
// `storage` null the storage is allocated (and std::bad_alloc may be thrown).
// Throws Error::invalid_argument for a broken source (see Source::read).
CONDENSE_API TransferResult compress_to(Source& source, Sink& sink,
                                        TransferObserver* observer = nullptr,
                                        TransferStorage* storage = nullptr);
// The same in the mode `options` asks for; for any mode but exact, the
// engine's memory is allocated whatever `storage` holds (see Compressor).
// Throws Exception(Error::invalid_argument) for options refused, before
// anything is read or written.
CONDENSE_API TransferResult compress_to(Source& source, Sink& sink, const Options& options,
                                        TransferObserver* observer = nullptr,
                                        TransferStorage* storage = nullptr);

// Expands the condensed stream read from `source` into `sink`; no block is
// read once the count is reached. After a read failure the input is taken to
// end where it came. Throws as compress_to does for a broken source.
CONDENSE_API TransferResult expand_to(Source& source, Sink& sink,
                                      std::optional<std::uint64_t> output_limit = {},
                                      TransferObserver* observer = nullptr,
                                      TransferStorage* storage = nullptr);

// The Error that compress_stream and expand_stream throw for a transfer that
// ended as `end`: io_error for a failed source or sink and for an unknown
// length into a stream that cannot seek, size_mismatch for size_changed,
// truncated_input for a short header, damaged_input for damaged_input; none
// for completed.
CONDENSE_API std::optional<Error> error_of(TransferEnd end) noexcept;

// Condenses all of `input`, from its current position to its end, into
// `output`, through compress_to: an input that cannot seek (its length
// unknown) needs an output that can. Throws Error::io_error when a stream
// fails or neither can seek, Error::input_too_large, or Error::size_mismatch
// when the input yields another number of bytes than its length promised
// and the output cannot seek. Returns the number of bytes written.
// A stream that has failed before the call (fail() is true) is refused with
// Error::io_error: neither stream is read, written or cleared, and their
// state bits stay as they were.
CONDENSE_API std::uint64_t compress_stream(std::istream& input, std::ostream& output);
// The same in the mode `options` asks for.
CONDENSE_API std::uint64_t compress_stream(std::istream& input, std::ostream& output,
                                           const Options& options);

// Expands the condensed stream read from `input` into `output`, with the
// errors of Expander and Error::io_error when a stream fails. Returns the
// number of bytes written. When it throws, `output` has received every byte
// the Expander handed out before: the whole correct prefix, the bytes up to
// the limit, every byte a damaged stream decodes to (Error::damaged_input),
// or those decoded from the input read before a failure. A stream
// that has failed before the call is refused as compress_stream refuses it.
CONDENSE_API std::uint64_t expand_stream(std::istream& input, std::ostream& output,
                                         std::optional<std::uint64_t> output_limit = {});

}  // namespace condense

#endif  // C++20

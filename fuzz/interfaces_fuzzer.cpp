// Fuzz harness: every interface of the library, C++ and C, on the same bytes.
//
// The first four bytes choose how the interfaces are driven: the sizes of the
// input and output pieces and the size told to a compressor, a limit on the
// expanded output, where the condensed form is cut, and a budget of output
// space for compressing. The rest is the payload, which is condensed through
// every compressing interface and expanded, as a condensed stream, through
// every expanding one; so is its condensed form, cut at the chosen point.
// Properties:
// - every compressing interface gives the bytes of compress(); with too
//   little room a piecewise one gives a prefix of them and the one-shot call
//   reports it; told a wrong size, C++ and C write the same start of a valid
//   stream and fail alike;
// - every expanding interface hands out the same bytes, counts exactly those
//   (a call that fails writes nothing) and reports the same error, whatever
//   the pieces; expand() reports the same error;
// - a stream that completes gives exactly its header count; one that runs
//   past it (by at most 59 bytes) is damaged: every byte is handed out and
//   the damage reported;
// - with a limit the bytes are those without, cut at the limit, and the
//   limit is reported only when the header or the stream exceeds it;
// - a stream that completes is taken exactly, by every piecewise interface
//   alike: its bytes alone expand the same, and without their last one it
//   is truncated; a condensed payload followed by other bytes is taken up
//   to its end and expands to the payload;
// - a status value outside the list is named "unknown error".
#include <condense/condense.h>

#include <algorithm>
#include <condense/condense.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "support/bytes.hpp"
#include "support/pieces.hpp"

namespace {

using condense::Error;
using condense::Exception;
using condense::Progress;
using condense::testing::Bytes;
using condense::testing::Pieces;

constexpr size_t BLOCK = 1 << 16;  // the output space of a piece "all at once"
// The most room condense_expand is given; a stream announcing more is
// refused before anything is written, as an Expander with that limit does.
constexpr uint64_t MOST_ROOM = 1 << 20;

// Piece sizes for one run of an interface, by the choice in the first
// bytes: fixed sizes, or sizes drawn from the payload. Every run with the
// same choice sees the same sequence.
Pieces pieces_for(unsigned choice, std::span<const uint8_t> seed) {
  static constexpr size_t FIXED[] = {0, 1, 2, 3, 7, 61, 4096};
  choice %= 8;
  return choice < std::size(FIXED) ? Pieces::fixed(FIXED[choice]) : Pieces::from_data(seed, 300);
}

struct Choices {
  unsigned input_pieces = 0;
  unsigned output_pieces = 0;
  unsigned told = 0;    // 0: the payload's size, 1: one byte fewer, 2: one more
  unsigned limit = 0;   // see limit_for()
  unsigned cut = 0;     // see cut_of()
  unsigned budget = 0;  // see budget_for()
};

// How a run ended: the bytes handed out and counted, and the status.
struct Outcome {
  Bytes bytes;
  condense_status status = CONDENSE_OK;
  bool operator==(const Outcome&) const = default;
};

condense_status status_of(const Exception& e) {
  return static_cast<condense_status>(e.error());
}

bool starts_with(const Bytes& whole, const Bytes& prefix) {
  return whole.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Room for one call's output, left uninitialised: only the bytes a call
// reports as written are read.
std::unique_ptr<uint8_t[]> output_space() {
  return std::unique_ptr<uint8_t[]>(new uint8_t[BLOCK]);
}

// An empty span is handed to the C interface as a null pointer, which it
// must accept.
template <class T>
T* or_null(T* pointer, size_t size) {
  return size == 0 ? nullptr : pointer;
}

bool same_io(const condense_io& a, const condense_io& b) {
  return a.next_in == b.next_in && a.avail_in == b.avail_in && a.next_out == b.next_out &&
         a.avail_out == b.avail_out;
}

// Drives a C handle (a condense_compressor or a condense_expander, with its
// update and finish calls) over `input`: each next_step() offers the next
// piece of what is not yet taken (nothing, and finish, once all of it is)
// and `room` bytes of output space, checks how the call moved io, and
// appends the bytes it wrote.
template <class Handle>
class CDriver {
 public:
  using Call = condense_status (*)(Handle*, condense_io*, int*);

  CDriver(Handle* stream, Call update, Call finish, const Bytes& input, Pieces pieces)
      : stream_(stream), update_(update), finish_(finish), input_(input), pieces_(pieces) {}

  // What one call did; `io` is as the call left it.
  struct Step {
    condense_status status = CONDENSE_OK;
    size_t took = 0;
    size_t gave = 0;
    bool done = false;
    condense_io io{};
  };

  // A failing call leaves io as it was and reports not done.
  Step next_step(size_t room, Bytes& written) {
    const bool finishing = taken_ == input_.size();
    const size_t offer = finishing ? 0 : pieces_.next(input_.size() - taken_);
    Step step;
    step.io = {or_null(input_.data() + taken_, offer), offer, or_null(space_.get(), room), room};
    const condense_io before = step.io;
    int done = 1;
    step.status = (finishing ? finish_ : update_)(stream_, &step.io, &done);
    if (step.status != CONDENSE_OK) {
      FUZZ_CHECK(same_io(step.io, before));
      FUZZ_CHECK(done == 0);
      return step;
    }
    step.took = before.avail_in - step.io.avail_in;
    step.gave = before.avail_out - step.io.avail_out;
    step.done = done != 0;
    FUZZ_CHECK(step.io.next_in == before.next_in + step.took &&
               step.io.next_out == before.next_out + step.gave);
    taken_ += step.took;
    written.insert(written.end(), space_.get(), space_.get() + step.gave);
    return step;
  }

  // The count of input bytes taken so far.
  size_t taken() const { return taken_; }

 private:
  Handle* stream_;
  Call update_;
  Call finish_;
  const Bytes& input_;
  Pieces pieces_;
  const std::unique_ptr<uint8_t[]> space_ = output_space();
  size_t taken_ = 0;
};

// --- Compressing ---------------------------------------------------------

// condense::Compressor told `told` bytes, given `data` in pieces and at most
// `budget` bytes of output space in all. Stops when done, when it throws, or
// when a call with no room left moves nothing.
Outcome compress_cxx(const Bytes& data, uint64_t told, Pieces input, Pieces output, size_t budget) {
  condense::Compressor compressor(told);
  Outcome outcome;
  const auto space = output_space();
  std::span<const uint8_t> rest(data);
  try {
    for (;;) {
      const size_t room = output.next(std::min(BLOCK, budget - outcome.bytes.size()));
      const std::span<uint8_t> out(space.get(), room);
      const Progress progress = rest.empty()
                                    ? compressor.finish(out)
                                    : compressor.update(rest.first(input.next(rest.size())), out);
      FUZZ_CHECK(progress.produced <= room);
      rest = rest.subspan(progress.consumed);
      outcome.bytes.insert(outcome.bytes.end(), space.get(), space.get() + progress.produced);
      // Done early (told too few), the bytes beyond are still to be offered.
      if (progress.done && rest.empty()) break;
      if (progress.consumed == 0 && progress.produced == 0 && !progress.done) {
        FUZZ_CHECK(room == 0);
        break;
      }
    }
  } catch (const Exception& e) {
    outcome.status = status_of(e);
  }
  FUZZ_CHECK(compressor.bytes_out() == outcome.bytes.size());
  FUZZ_CHECK(compressor.bytes_in() == data.size() - rest.size());
  return outcome;
}

// The same through the C handle, counting what io advanced by.
Outcome compress_c(const Bytes& data, uint64_t told, Pieces input, Pieces output, size_t budget) {
  condense_compressor* stream = nullptr;
  FUZZ_CHECK(condense_compressor_create(told, &stream) == CONDENSE_OK);
  CDriver driver(stream, condense_compressor_update, condense_compressor_finish, data, input);
  Outcome outcome;
  for (;;) {
    const size_t room = output.next(std::min(BLOCK, budget - outcome.bytes.size()));
    const auto step = driver.next_step(room, outcome.bytes);
    if (step.status != CONDENSE_OK) {
      outcome.status = step.status;
      break;
    }
    if (step.done && driver.taken() == data.size()) break;
    if (step.took == 0 && step.gave == 0 && !step.done) {
      FUZZ_CHECK(room == 0);
      break;
    }
  }
  condense_compressor_destroy(stream);
  return outcome;
}

// A file the C interface can read: the bytes themselves, through fmemopen.
std::FILE* file_reading(const Bytes& bytes) {
  static uint8_t nothing = 0;
  void* buffer = bytes.empty() ? &nothing : const_cast<uint8_t*>(bytes.data());
  std::FILE* file = fmemopen(buffer, bytes.size(), "rb");
  FUZZ_CHECK(file != nullptr);
  return file;
}

// A file the C interface can write, collected in memory.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&buffer_, &size_)) { FUZZ_CHECK(file_ != nullptr); }
  ~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() { return file_; }
  // Closes the file and returns what was written to it.
  Bytes contents() {
    std::fclose(file_);
    file_ = nullptr;
    return Bytes(buffer_, buffer_ + size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// A stream call (compress_stream or expand_stream, the rest of its
// arguments bound) from a std::stringstream holding `bytes` into another.
template <class Call>
Outcome stream_outcome(const Bytes& bytes, Call call) {
  std::stringstream in(std::string(bytes.begin(), bytes.end()));
  std::stringstream out;
  Outcome outcome;
  try {
    const uint64_t written = call(in, out);
    FUZZ_CHECK(written == out.str().size());
  } catch (const Exception& e) {
    outcome.status = status_of(e);
  }
  const std::string written = out.str();
  outcome.bytes.assign(written.begin(), written.end());
  return outcome;
}

// A file call (condense_compress_file or condense_expand_file, the rest of
// its arguments bound) from a file reading `bytes` into one in memory.
template <class Call>
Outcome file_outcome(const Bytes& bytes, Call call) {
  std::FILE* in = file_reading(bytes);
  MemoryFile out;
  Outcome outcome;
  outcome.status = call(in, out.get());
  std::fclose(in);
  outcome.bytes = out.contents();
  return outcome;
}

// A one-shot call (condense_compress or condense_expand) into exactly
// `capacity` bytes of room: all of its output, or an error with nothing
// counted.
template <class Call>
Outcome one_shot_outcome(const Bytes& bytes, size_t capacity, Call call) {
  const std::unique_ptr<uint8_t[]> room(new uint8_t[std::max<size_t>(capacity, 1)]);
  size_t out_size = 1;
  Outcome outcome;
  outcome.status = call(or_null(bytes.data(), bytes.size()), bytes.size(),
                        or_null(room.get(), capacity), capacity, &out_size);
  FUZZ_CHECK(out_size <= capacity);
  outcome.bytes.assign(room.get(), room.get() + out_size);
  return outcome;
}

Outcome compress_stream_outcome(const Bytes& data) {
  return stream_outcome(
      data, [](std::istream& in, std::ostream& out) { return condense::compress_stream(in, out); });
}

Outcome compress_file_outcome(const Bytes& data) {
  return file_outcome(data, condense_compress_file);
}

Outcome compress_one_shot(const Bytes& data, size_t capacity) {
  return one_shot_outcome(data, capacity, condense_compress);
}

size_t budget_for(unsigned choice, size_t full_size) {
  if (choice < 128) return SIZE_MAX;
  return full_size * (choice - 128) / 128;
}

// Returns the condensed payload.
Bytes check_compressing(const Bytes& payload, const Choices& choices,
                        std::span<const uint8_t> seed) {
  const Bytes full = condense::compress(payload);
  FUZZ_CHECK(full.size() <= condense_compress_bound(payload.size()));
  const auto in = [&] { return pieces_for(choices.input_pieces, seed); };
  const auto out = [&] { return pieces_for(choices.output_pieces, seed); };
  const Outcome complete{full, CONDENSE_OK};

  FUZZ_CHECK(compress_cxx(payload, payload.size(), in(), out(), SIZE_MAX) == complete);
  FUZZ_CHECK(compress_c(payload, payload.size(), in(), out(), SIZE_MAX) == complete);
  FUZZ_CHECK(compress_stream_outcome(payload) == complete);
  FUZZ_CHECK(compress_file_outcome(payload) == complete);
  FUZZ_CHECK(compress_one_shot(payload, condense_compress_bound(payload.size())) == complete);
  FUZZ_CHECK(compress_one_shot(payload, full.size()) == complete);

  // Too little room: a prefix in pieces, nothing counted in one shot.
  const size_t budget = budget_for(choices.budget, full.size());
  if (budget < full.size()) {
    const Outcome cut{Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(budget)),
                      CONDENSE_OK};
    FUZZ_CHECK(compress_cxx(payload, payload.size(), in(), out(), budget) == cut);
    FUZZ_CHECK(compress_c(payload, payload.size(), in(), out(), budget) == cut);
    const Outcome refused{{}, CONDENSE_OUTPUT_TOO_SMALL};
    FUZZ_CHECK(compress_one_shot(payload, budget) == refused);
  }

  // Told one byte fewer or more than it is given.
  if (choices.told == 0 || (choices.told == 1 && payload.empty())) return full;
  Bytes told_input = payload;
  if (choices.told == 1) {
    told_input.pop_back();
  } else {
    told_input.push_back(0);
  }
  const Outcome told_cxx = compress_cxx(payload, told_input.size(), in(), out(), SIZE_MAX);
  FUZZ_CHECK(told_cxx.status == CONDENSE_SIZE_MISMATCH);
  FUZZ_CHECK(compress_c(payload, told_input.size(), in(), out(), SIZE_MAX) == told_cxx);
  FUZZ_CHECK(starts_with(condense::compress(told_input), told_cxx.bytes));
  return full;
}

// --- Expanding -----------------------------------------------------------

// `taken`, when given, receives the count of input bytes taken.
Outcome expand_cxx(const Bytes& file, Pieces input, Pieces output, std::optional<uint64_t> limit,
                   size_t* taken = nullptr) {
  condense::Expander expander(limit);
  Outcome outcome;
  const auto space = output_space();
  std::span<const uint8_t> rest(file);
  try {
    for (;;) {
      const size_t room = output.next(BLOCK);
      const std::span<uint8_t> out(space.get(), room);
      const Progress progress = rest.empty()
                                    ? expander.finish(out)
                                    : expander.update(rest.first(input.next(rest.size())), out);
      FUZZ_CHECK(progress.produced <= room);
      rest = rest.subspan(progress.consumed);
      outcome.bytes.insert(outcome.bytes.end(), space.get(), space.get() + progress.produced);
      if (progress.done) break;
      FUZZ_CHECK(progress.consumed != 0 || progress.produced != 0);
    }
  } catch (const Exception& e) {
    outcome.status = status_of(e);
  }
  FUZZ_CHECK(expander.bytes_out() == outcome.bytes.size());
  // A call that throws returns no count of what it took.
  if (outcome.status == CONDENSE_OK) FUZZ_CHECK(expander.bytes_in() == file.size() - rest.size());
  if (taken != nullptr) *taken = file.size() - rest.size();
  return outcome;
}

Outcome expand_c(const Bytes& file, Pieces input, Pieces output, std::optional<uint64_t> limit,
                 size_t* taken_out = nullptr) {
  condense_expander* stream = nullptr;
  FUZZ_CHECK(condense_expander_create(limit.value_or(CONDENSE_NO_LIMIT), &stream) == CONDENSE_OK);
  CDriver driver(stream, condense_expander_update, condense_expander_finish, file, input);
  Outcome outcome;
  for (;;) {
    auto step = driver.next_step(output.next(BLOCK), outcome.bytes);
    if (step.status != CONDENSE_OK) {
      // The handle stays failed: finish reports the same status again.
      FUZZ_CHECK(condense_expander_finish(stream, &step.io, nullptr) == step.status);
      outcome.status = step.status;
      break;
    }
    if (step.done) break;
    FUZZ_CHECK(step.took != 0 || step.gave != 0);
  }
  condense_expander_destroy(stream);
  if (taken_out != nullptr) *taken_out = driver.taken();
  return outcome;
}

Outcome expand_stream_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  return stream_outcome(file, [limit](std::istream& in, std::ostream& out) {
    return condense::expand_stream(in, out, limit);
  });
}

Outcome expand_file_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  return file_outcome(file, [limit](std::FILE* in, std::FILE* out) {
    return condense_expand_file(in, out, limit.value_or(CONDENSE_NO_LIMIT));
  });
}

Outcome expand_one_shot(const Bytes& file, size_t capacity) {
  return one_shot_outcome(file, capacity, condense_expand);
}

uint64_t header_count(const Bytes& file) {
  uint64_t count = 0;
  if (condense_expanded_size(or_null(file.data(), file.size()), file.size(), &count) !=
      CONDENSE_OK) {
    FUZZ_CHECK(file.size() < condense::header_size);
    return 0;
  }
  return count;
}

// No limit, one near the header count (where a damaged stream that runs
// past its count meets it), or a small one.
std::optional<uint64_t> limit_for(unsigned choice, uint64_t count) {
  if (choice < 96) return std::nullopt;
  if (choice < 224) return count + (choice & 63) >= 4 ? count + (choice & 63) - 4 : 0;
  return uint64_t{choice - 224} * 5;
}

Bytes first_bytes(const Bytes& file, size_t count) {
  return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(count));
}

// `file` holds a stream that completes at byte `stream_size`, as taken by
// the Expander given all of it at once.
void check_stream_end(const Bytes& file, size_t stream_size, const Outcome& expanded, Pieces in,
                      Pieces out) {
  size_t taken_cxx = 0;
  size_t taken_c = 0;
  FUZZ_CHECK(expand_cxx(file, in, out, std::nullopt, &taken_cxx) == expanded);
  FUZZ_CHECK(expand_c(file, in, out, std::nullopt, &taken_c) == expanded);
  FUZZ_CHECK(taken_cxx == stream_size && taken_c == stream_size);
  const Pieces whole = Pieces::whole();
  FUZZ_CHECK(expand_cxx(first_bytes(file, stream_size), whole, whole, std::nullopt) == expanded);
  if (stream_size > condense::header_size) {
    const Outcome short_by_one =
        expand_cxx(first_bytes(file, stream_size - 1), whole, whole, std::nullopt);
    FUZZ_CHECK(short_by_one.status == CONDENSE_TRUNCATED_INPUT);
  }
}

// Returns the size of the stream when it completes, else 0.
size_t check_expanding(const Bytes& file, const Choices& choices, std::span<const uint8_t> seed) {
  const auto whole = [&] { return Pieces::whole(); };
  const auto in = [&] { return pieces_for(choices.input_pieces, seed); };
  const auto out = [&] { return pieces_for(choices.output_pieces, seed); };
  const uint64_t count = header_count(file);

  size_t stream_size = 0;
  const Outcome unlimited = expand_cxx(file, whole(), whole(), std::nullopt, &stream_size);
  FUZZ_CHECK(unlimited.status == CONDENSE_OK || unlimited.status == CONDENSE_TRUNCATED_INPUT ||
             unlimited.status == CONDENSE_DAMAGED_INPUT);
  FUZZ_CHECK(unlimited.bytes.size() <= count + 59);
  if (unlimited.status == CONDENSE_DAMAGED_INPUT) {
    FUZZ_CHECK(unlimited.bytes.size() > count);
    stream_size = 0;
  } else if (unlimited.status == CONDENSE_OK) {
    FUZZ_CHECK(unlimited.bytes.size() == count);
    check_stream_end(file, stream_size, unlimited, in(), out());
  } else {
    stream_size = 0;
  }

  const std::optional<uint64_t> limit = limit_for(choices.limit, count);
  const auto limited = [&](std::optional<uint64_t> bound) {
    if (!bound || file.size() < condense::header_size) return unlimited;
    if (count > *bound) return Outcome{{}, CONDENSE_OUTPUT_LIMIT_EXCEEDED};
    if (unlimited.bytes.size() <= *bound) return unlimited;
    return Outcome{
        Bytes(unlimited.bytes.begin(), unlimited.bytes.begin() + static_cast<ptrdiff_t>(*bound)),
        CONDENSE_OUTPUT_LIMIT_EXCEEDED};
  };
  const Outcome expected = limited(limit);
  FUZZ_CHECK(expand_cxx(file, whole(), whole(), limit) == expected);
  FUZZ_CHECK(expand_cxx(file, in(), out(), limit) == expected);
  FUZZ_CHECK(expand_c(file, in(), out(), limit) == expected);
  FUZZ_CHECK(expand_stream_outcome(file, limit) == expected);
  FUZZ_CHECK(expand_file_outcome(file, limit) == expected);
  try {
    const Bytes expanded = condense::expand(file, limit);
    FUZZ_CHECK(expected.status == CONDENSE_OK && expanded == expected.bytes);
  } catch (const Exception& e) {
    FUZZ_CHECK(status_of(e) == expected.status);
  }

  // condense_expand has room where the others have a limit, and running out
  // of it is CONDENSE_OUTPUT_TOO_SMALL.
  const uint64_t capacity = std::min(limit.value_or(count + 59), MOST_ROOM);
  Outcome in_room = limited(capacity);
  if (in_room.status == CONDENSE_OUTPUT_LIMIT_EXCEEDED) in_room.status = CONDENSE_OUTPUT_TOO_SMALL;
  FUZZ_CHECK(expand_one_shot(file, static_cast<size_t>(capacity)) == in_room);
  return stream_size;
}

// The condensed payload followed by 1 to 61 other bytes, taken from the seed.
void check_followed_stream(const Bytes& condensed, const Bytes& payload, const Choices& choices,
                           std::span<const uint8_t> seed) {
  Bytes file = condensed;
  const size_t after = 1 + choices.cut % 61;
  for (size_t i = 0; i < after; ++i) file.push_back(seed.empty() ? 0xA5 : seed[i % seed.size()]);
  FUZZ_CHECK(check_expanding(file, choices, seed) == condensed.size());
  FUZZ_CHECK(condense::expand(file) == payload);
}

// The condensed payload, cut short by a few bytes or to a share of its size.
Bytes cut_of(const Bytes& file, unsigned choice) {
  const size_t keep = choice < 128 ? file.size() - std::min<size_t>(choice % 8, file.size())
                                   : file.size() * (choice - 128) / 128;
  return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep));
}

void check_status_names(std::span<const uint8_t> payload) {
  if (payload.size() < 4) return;
  int32_t code = 0;
  std::memcpy(&code, payload.data(), sizeof(code));
  const std::string name = condense_status_name(static_cast<condense_status>(code));
  if (code == CONDENSE_OK) {
    FUZZ_CHECK(name == "ok");
  } else if (code >= CONDENSE_TRUNCATED_INPUT && code <= CONDENSE_DAMAGED_INPUT) {
    FUZZ_CHECK(name == condense::error_name(static_cast<Error>(code)));
  } else {
    FUZZ_CHECK(name == "unknown error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t choice[4] = {};
  std::copy(data, data + std::min<size_t>(size, 4), choice);
  const std::span<const uint8_t> payload =
      size > 4 ? std::span<const uint8_t>(data + 4, size - 4) : std::span<const uint8_t>();
  Choices choices;
  choices.input_pieces = choice[0] & 7;
  choices.output_pieces = (choice[0] >> 3) & 7;
  choices.told = choice[0] >> 6;
  choices.limit = choice[1];
  choices.cut = choice[2];
  choices.budget = choice[3];

  const Bytes bytes(payload.begin(), payload.end());
  check_status_names(payload);
  const Bytes condensed = check_compressing(bytes, choices, payload);
  check_expanding(bytes, choices, payload);
  check_expanding(cut_of(condensed, choices.cut), choices, payload);
  check_followed_stream(condensed, bytes, choices, payload);
  return 0;
}

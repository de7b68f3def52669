// Compressor: the compression pass fed in pieces, on its own storage or the
// caller's; the whole-buffer compress() and the size bound.
#include <algorithm>
#include <memory>
#include <optional>

#include "api/buffers_overlap.hpp"
#include "api/engine_holder.hpp"
#include "api/failure_latch.hpp"
#include "api/mode_setting.hpp"
#include "api/processor_count.hpp"
#include "compress/chunked_pass.hpp"
#include "compress/compress_pass.hpp"
#include "condense/condense.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"

// The chunk size the public headers state is the one the chunked pass cuts at.
static_assert(condense::chunk_size == condense::encoder::ChunkedPass::CHUNK_SIZE);

namespace condense {

struct Compressor::State {
  State(uint64_t size, bool open, uint32_t header_count,
        std::optional<api::ChunkedSetting> setting = std::nullopt)
      : input_size(size), open_ended(open) {
    if (!setting) {
      pass.emplace(header_count);
    } else {
      // Told the size, the pass is never given more. An open-ended input is
      // expected to be as long as its first count, unless that is the
      // placeholder: threads beyond its chunks could not help, though a
      // longer input is still condensed, by fewer threads.
      unsigned threads = setting->threads;
      if (open && header_count != max_input_size) {
        const uint64_t chunks = (uint64_t{header_count} + encoder::ChunkedPass::CHUNK_SIZE - 1) /
                                encoder::ChunkedPass::CHUNK_SIZE;
        threads = static_cast<unsigned>(std::clamp<uint64_t>(chunks, 1, threads));
      }
      chunked = std::make_unique<encoder::ChunkedPass>(
          setting->parse, threads, header_count,
          open ? std::nullopt : std::optional<uint64_t>(size));
    }
  }

  // In a child of fork(), a pass with threads is abandoned, not destroyed:
  // destroying it would wait for threads the child does not have.
  ~State() {
    if (chunked && chunked->in_forked_child()) (void)chunked.release();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The exact mode's pass, built only when that mode runs (in the state's
  // storage, so that on the caller's storage nothing is allocated); the
  // pass of the other modes, allocated when one of them is asked for. One
  // of the two is there, never both.
  std::optional<encoder::CompressPass> pass;
  std::unique_ptr<encoder::ChunkedPass> chunked;
  api::FailureLatch latch;
  uint64_t input_size;  // the size told; unused when open_ended
  bool open_ended;
  bool finishing = false;
  bool done = false;
  uint64_t bytes_in = 0;  // the pass counts its lookahead only once it starts coding
  uint64_t bytes_out = 0;

  // Runs the pass over `input`; the header comes out first. A pass told the
  // input size learns of the end of input as soon as the last byte has been
  // offered, so the stream may complete before finish().
  Progress step(std::span<const uint8_t> input, std::span<uint8_t> output) {
    const uint8_t* in = input.data();
    uint8_t* out = output.data();
    const bool end_of_input = finishing || (!open_ended && bytes_in + input.size() == input_size);
    const uint8_t* in_end = input.data() + input.size();
    uint8_t* out_end = output.data() + output.size();
    const auto status = chunked ? chunked->run(in, in_end, out, out_end, end_of_input)
                                : pass->run(in, in_end, out, out_end, end_of_input);
    Progress progress;
    progress.consumed = static_cast<size_t>(in - input.data());
    progress.produced = static_cast<size_t>(out - output.data());
    bytes_in += progress.consumed;
    bytes_out += progress.produced;
    done = status == encoder::CompressPass::Status::done;
    progress.done = done;
    return progress;
  }
};

namespace {

uint32_t told_count(uint64_t input_size) {
  if (input_size > max_input_size) throw Exception(Error::input_too_large);
  return static_cast<uint32_t>(input_size);
}

}  // namespace

Compressor::Compressor(State* state, EngineStorage* owned_storage) noexcept
    : state_(state), owned_storage_(owned_storage) {}

Compressor::Compressor(uint64_t input_size) : Compressor(nullptr, nullptr) {
  const uint32_t count = told_count(input_size);
  api::EngineHolder(state_, owned_storage_).place_in_own_storage(input_size, false, count);
}

Compressor::Compressor(uint64_t input_size, EngineStorage& storage) : Compressor(nullptr, nullptr) {
  const uint32_t count = told_count(input_size);
  api::EngineHolder(state_, owned_storage_).place_in(storage, input_size, false, count);
}

Compressor Compressor::open_ended(uint32_t header_count) {
  Compressor compressor(nullptr, nullptr);
  api::EngineHolder(compressor.state_, compressor.owned_storage_)
      .place_in_own_storage(0, true, header_count);
  return compressor;
}

Compressor Compressor::open_ended(uint32_t header_count, EngineStorage& storage) {
  Compressor compressor(nullptr, nullptr);
  api::EngineHolder(compressor.state_, compressor.owned_storage_)
      .place_in(storage, 0, true, header_count);
  return compressor;
}

Compressor::~Compressor() {
  api::EngineHolder(state_, owned_storage_).release();
}

Compressor::Compressor(Compressor&& other) noexcept : Compressor(nullptr, nullptr) {
  api::EngineHolder(state_, owned_storage_).take_from({other.state_, other.owned_storage_});
}

Compressor& Compressor::operator=(Compressor&& other) noexcept {
  api::EngineHolder(state_, owned_storage_).take_from({other.state_, other.owned_storage_});
  return *this;
}

Progress Compressor::update(std::span<const uint8_t> input, std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  // The threads of a pass made before fork() stayed in the parent.
  if (state.chunked && state.chunked->in_forked_child()) state.latch.fail(Error::invalid_argument);
  if (state.finishing) state.latch.fail(Error::invalid_argument);
  if (api::buffers_overlap(input.data(), input.size(), output.data(), output.size())) {
    state.latch.fail(Error::invalid_argument);
  }
  const uint64_t room = (state.open_ended ? max_input_size : state.input_size) - state.bytes_in;
  if (input.size() > room) {
    state.latch.fail(state.open_ended ? Error::input_too_large : Error::size_mismatch);
  }
  return state.step(input, output);
}

Compressor::Compressor(uint64_t input_size, const Options& options) : Compressor(nullptr, nullptr) {
  const uint32_t count = told_count(input_size);
  api::EngineHolder(state_, owned_storage_)
      .place_in_own_storage(input_size, false, count, api::chunked_setting(options));
}

Compressor Compressor::open_ended(uint32_t header_count, const Options& options) {
  Compressor compressor(nullptr, nullptr);
  api::EngineHolder(compressor.state_, compressor.owned_storage_)
      .place_in_own_storage(0, true, header_count, api::chunked_setting(options));
  return compressor;
}

Progress Compressor::finish(std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  // The threads of a pass made before fork() stayed in the parent.
  if (state.chunked && state.chunked->in_forked_child()) state.latch.fail(Error::invalid_argument);
  if (!state.open_ended && state.bytes_in != state.input_size) {
    state.latch.fail(Error::size_mismatch);
  }
  state.finishing = true;
  return state.step({}, output);
}

uint64_t Compressor::input_size() const noexcept {
  if (!state_) return 0;
  return state_->open_ended ? state_->bytes_in : state_->input_size;
}
uint64_t Compressor::bytes_in() const noexcept {
  return state_ ? state_->bytes_in : 0;
}
uint64_t Compressor::bytes_out() const noexcept {
  return state_ ? state_->bytes_out : 0;
}

std::array<uint8_t, header_size> Compressor::final_header() const noexcept {
  std::array<uint8_t, header_size> header{};
  format::store_header(static_cast<uint32_t>(bytes_in()), header.data());
  return header;
}

bool Compressor::header_is_final() const noexcept {
  return !state_ || state_->bytes_in == (state_->chunked ? state_->chunked->header_count()
                                                         : state_->pass->header_count());
}

uint64_t Compressor::progress_marks() const noexcept {
  if (!state_) return 0;
  return state_->chunked ? state_->chunked->dots() : state_->pass->dots();
}

namespace {

// Fibonacci numbers from Fib(13) = 233 on: a leaf d levels deep needs a root
// weight of at least Fib(d + 2), so FIB_FROM_13[i] is the least root weight that
// allows a code of 11 + i bits.
constexpr uint64_t FIB_FROM_13[] = {233,  377,   610,   987,   1597,  2584, 4181,
                                    6765, 10946, 17711, 28657, 46368, 75025};
constexpr unsigned START_WEIGHT = format::SYMBOL_COUNT;  // root weight before the first item
constexpr unsigned LONGEST_CODE = format::MAX_SYMBOL_CODE_BITS;

}  // namespace

size_t compress_bound(uint64_t input_size) noexcept {
  if (input_size > max_input_size) return 0;
  // The item starting at byte j is coded with a root weight of at most
  // START_WEIGHT + j, so its code has at most D(j) bits; sum D over the bytes.
  uint64_t bits = 0;
  uint64_t from = 0;  // first byte of the current stretch of equal D
  for (unsigned d = 11; from < input_size; ++d) {
    uint64_t to = input_size;  // the stretch ends where D grows
    if (d < LONGEST_CODE) {
      const uint64_t next_weight = FIB_FROM_13[d - 11 + 1];
      to = std::min(to, next_weight - START_WEIGHT);
    }
    bits += (to - from) * d;
    from = to;
  }
  const uint64_t bytes = format::HEADER_SIZE + (bits + 7) / 8;
  if (bytes > SIZE_MAX) return 0;
  return static_cast<size_t>(bytes);
}

namespace {

std::vector<uint8_t> compress_with(Compressor& compressor, std::span<const uint8_t> input);

}  // namespace

namespace api {

std::optional<ChunkedSetting> chunked_setting(const Options& options) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::min(api::usable_processors(), max_threads);
  if (threads > max_threads) throw Exception(Error::invalid_argument);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // WebAssembly without shared memory has no threads to start: the calling
  // thread parses every chunk, which gives the same bytes as any count.
  threads = 1;
#endif
  switch (options.mode) {
    case Mode::exact:
      return std::nullopt;
    case Mode::fast:
      return ChunkedSetting{encoder::ParseMode::fast, threads};
    case Mode::balanced:
      return ChunkedSetting{encoder::ParseMode::balanced, threads};
    case Mode::best:
      return ChunkedSetting{encoder::ParseMode::best, threads};
  }
  throw Exception(Error::invalid_argument);
}

}  // namespace api

std::vector<uint8_t> compress(std::span<const uint8_t> input) {
  Compressor compressor(input.size());
  return compress_with(compressor, input);
}

std::vector<uint8_t> compress(std::span<const uint8_t> input, const Options& options) {
  Compressor compressor(input.size(), options);
  return compress_with(compressor, input);
}

const char* mode_name(Mode mode) noexcept {
  switch (mode) {
    case Mode::exact:
      return "exact";
    case Mode::fast:
      return "fast";
    case Mode::balanced:
      return "balanced";
    case Mode::best:
      return "best";
  }
  return nullptr;
}

namespace {

std::vector<uint8_t> compress_with(Compressor& compressor, std::span<const uint8_t> input) {
  // Most data shrinks; grow the buffer in the rare case it does not.
  std::vector<uint8_t> out(std::min(compress_bound(input.size()), input.size() / 2 + 64));
  size_t written = 0;
  Progress progress;
  for (;;) {
    const std::span<uint8_t> space(out.data() + written, out.size() - written);
    progress = input.empty() ? compressor.finish(space) : compressor.update(input, space);
    written += progress.produced;
    input = input.subspan(progress.consumed);
    if (progress.done) break;
    if (written == out.size()) out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

}  // namespace

}  // namespace condense

// Compressor: the compression pass behind the header, fed in pieces; the
// whole-buffer compress() and the size bound.
#include <algorithm>
#include <cstring>

#include "api/pass_bridge.hpp"
#include "api/progress_state.hpp"
#include "condense/condense.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"

namespace condense {

struct Compressor::State {
  explicit State(uint64_t size) : input_size(size) {
    format::store_header(static_cast<uint32_t>(size), header);
  }

  api::CompressEngine pass;
  api::FailureLatch latch;
  uint64_t input_size;
  uint8_t header[format::HEADER_SIZE];
  unsigned header_written = 0;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  bool finishing = false;
  bool done = false;

  // Writes the header, then runs the pass over `input`. The pass learns of
  // the end of input as soon as the last told byte has been offered, so the
  // stream may complete before finish().
  Progress step(std::span<const uint8_t> input, std::span<uint8_t> output) {
    Progress progress;
    const size_t header_part =
        std::min<size_t>(format::HEADER_SIZE - header_written, output.size());
    // A caller with no room may pass a null output.
    if (header_part != 0) std::memcpy(output.data(), header + header_written, header_part);
    header_written += static_cast<unsigned>(header_part);
    progress.produced = header_part;
    bytes_out += header_part;
    if (header_written < format::HEADER_SIZE || done) {
      progress.done = done;
      return progress;
    }

    const uint8_t* in = input.data();
    uint8_t* out = output.data() + header_part;
    const bool end_of_input = finishing || bytes_in + input.size() == input_size;
    const auto status =
        pass.run(in, input.data() + input.size(), out, output.data() + output.size(), end_of_input);
    progress.consumed = static_cast<size_t>(in - input.data());
    progress.produced = static_cast<size_t>(out - output.data());
    bytes_in += progress.consumed;
    bytes_out += progress.produced - header_part;
    done = status == api::PassStatus::done;
    progress.done = done;
    return progress;
  }
};

Compressor::Compressor(uint64_t input_size) {
  if (input_size > max_input_size) throw Exception(Error::input_too_large);
  state_ = std::make_unique<State>(input_size);
}
Compressor::~Compressor() = default;
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;

Progress Compressor::update(std::span<const uint8_t> input, std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  if (state.finishing) state.latch.fail(Error::invalid_argument);
  if (input.size() > state.input_size - state.bytes_in) state.latch.fail(Error::size_mismatch);
  return state.step(input, output);
}

Progress Compressor::finish(std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  if (state.bytes_in != state.input_size) state.latch.fail(Error::size_mismatch);
  state.finishing = true;
  return state.step({}, output);
}

uint64_t Compressor::input_size() const noexcept {
  return state_ ? state_->input_size : 0;
}
uint64_t Compressor::bytes_in() const noexcept {
  return state_ ? state_->bytes_in : 0;
}
uint64_t Compressor::bytes_out() const noexcept {
  return state_ ? state_->bytes_out : 0;
}

namespace {

// Fibonacci numbers from Fib(13) = 233 on: a leaf d levels deep needs a root
// weight of at least Fib(d + 2), so kFib[i] is the least root weight that
// allows a code of 11 + i bits.
constexpr uint64_t kFibFrom13[] = {233,  377,   610,   987,   1597,  2584, 4181,
                                   6765, 10946, 17711, 28657, 46368, 75025};
constexpr unsigned kStartWeight = format::SYMBOL_COUNT;  // root weight before the first item
constexpr unsigned kLongestCode = format::MAX_SYMBOL_CODE_BITS;

}  // namespace

size_t compress_bound(uint64_t input_size) noexcept {
  if (input_size > max_input_size) return 0;
  // The item starting at byte j is coded with a root weight of at most
  // kStartWeight + j, so its code has at most D(j) bits; sum D over the bytes.
  uint64_t bits = 0;
  uint64_t from = 0;  // first byte of the current stretch of equal D
  for (unsigned d = 11; from < input_size; ++d) {
    uint64_t to = input_size;  // the stretch ends where D grows
    if (d < kLongestCode) {
      const uint64_t next_weight = kFibFrom13[d - 11 + 1];
      to = std::min(to, next_weight - kStartWeight);
    }
    bits += (to - from) * d;
    from = to;
  }
  const uint64_t bytes = format::HEADER_SIZE + (bits + 7) / 8;
  if (bytes > SIZE_MAX) return 0;
  return static_cast<size_t>(bytes);
}

std::vector<uint8_t> compress(std::span<const uint8_t> input) {
  Compressor compressor(input.size());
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

}  // namespace condense

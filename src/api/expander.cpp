// Expander: the expansion pass fed in pieces, with an optional bound on its
// output, on its own storage or the caller's; the whole-buffer expand().
#include <algorithm>
#include <limits>

#include "api/buffers_overlap.hpp"
#include "api/engine_holder.hpp"
#include "api/failure_latch.hpp"
#include "condense/condense.hpp"
#include "expand/expand_pass.hpp"
#include "format/header.hpp"

namespace condense {

struct Expander::State {
  explicit State(std::optional<uint64_t> limit) : output_limit(limit) {}

  decoder::ExpandPass pass;
  api::FailureLatch latch;
  std::optional<uint64_t> output_limit;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  bool finishing = false;
  bool done = false;

  // Runs the pass once over `input` and `output`, never letting it write
  // past the limit, and counts what it took and gave.
  decoder::ExpandPass::Status run(std::span<const uint8_t> input, std::span<uint8_t> output,
                                  bool end_of_input, Progress& progress) {
    size_t room = output.size();
    if (output_limit)
      room = static_cast<size_t>(std::min<uint64_t>(room, *output_limit - bytes_out));
    const uint8_t* in = input.data();
    uint8_t* out = output.data();
    const auto status = pass.run(in, in + input.size(), out, out + room, end_of_input);
    const size_t taken = static_cast<size_t>(in - input.data());
    const size_t given = static_cast<size_t>(out - output.data());
    progress.consumed += taken;
    progress.produced += given;
    bytes_in += taken;
    bytes_out += given;
    return status;
  }

  // The header is taken on its own first, so that a count above the limit is
  // refused before any byte is written.
  Progress step(std::span<const uint8_t> input, std::span<uint8_t> output) {
    using Status = decoder::ExpandPass::Status;
    Progress progress;
    if (done) {
      progress.done = true;
      return progress;
    }
    if (!pass.header_known()) {
      const size_t header_part =
          std::min<size_t>(input.size(), format::HEADER_SIZE - static_cast<size_t>(bytes_in));
      const bool header_ends_input = header_part == input.size();
      const Status status =
          run(input.first(header_part), {}, finishing && header_ends_input, progress);
      if (status == Status::short_header) latch.fail(Error::truncated_input);
      if (!pass.header_known()) return progress;
      if (output_limit && pass.header_count() > *output_limit) {
        latch.fail(Error::output_limit_exceeded);
      }
      input = input.subspan(header_part);
    }
    const Status status = run(input, output.subspan(progress.produced), finishing, progress);
    switch (status) {
      case Status::done:
        // The pass compares the count between items only, so a damaged
        // stream's last copy may end past it: every byte is handed out, and
        // the next call reports the damage.
        if (pass.produced() > pass.header_count()) {
          return fail_after(progress, Error::damaged_input);
        }
        done = true;
        break;
      case Status::need_output:
        // The pass has more to give than the limit leaves room for: only a
        // damaged stream runs past its announced count.
        if (output_limit && bytes_out == *output_limit) {
          return fail_after(progress, Error::output_limit_exceeded);
        }
        break;
      case Status::short_header:
      case Status::truncated:
        return fail_after(progress, Error::truncated_input);
      case Status::need_input:
        break;
    }
    progress.done = done;
    return progress;
  }

  // An error met after the pass ran: thrown at once when this call wrote
  // nothing; otherwise the bytes it wrote (the last of the correct prefix,
  // or of a damaged stream's output) are returned, counted, and the next
  // call throws.
  Progress fail_after(const Progress& progress, Error error) {
    if (progress.produced == 0) latch.fail(error);
    latch.hold(error);
    return progress;
  }
};

Expander::Expander(std::optional<uint64_t> output_limit) {
  api::EngineHolder(state_, owned_storage_).place_in_own_storage(output_limit);
}

Expander::Expander(std::optional<uint64_t> output_limit, EngineStorage& storage) {
  api::EngineHolder(state_, owned_storage_).place_in(storage, output_limit);
}

Expander::~Expander() {
  api::EngineHolder(state_, owned_storage_).release();
}

Expander::Expander(Expander&& other) noexcept {
  api::EngineHolder(state_, owned_storage_).take_from({other.state_, other.owned_storage_});
}

Expander& Expander::operator=(Expander&& other) noexcept {
  api::EngineHolder(state_, owned_storage_).take_from({other.state_, other.owned_storage_});
  return *this;
}

void Expander::reset(std::optional<uint64_t> output_limit) {
  if (!state_) throw Exception(Error::invalid_argument);
  api::EngineHolder(state_, owned_storage_).rebuild(output_limit);
}

Progress Expander::update(std::span<const uint8_t> input, std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  if (state.finishing) state.latch.fail(Error::invalid_argument);
  if (api::buffers_overlap(input.data(), input.size(), output.data(), output.size())) {
    state.latch.fail(Error::invalid_argument);
  }
  return state.step(input, output);
}

Progress Expander::finish(std::span<uint8_t> output) {
  if (!state_) throw Exception(Error::invalid_argument);
  State& state = *state_;
  state.latch.check();
  state.finishing = true;
  return state.step({}, output);
}

std::optional<uint32_t> Expander::expected_size() const noexcept {
  if (!state_ || !state_->pass.header_known()) return std::nullopt;
  return state_->pass.header_count();
}
uint64_t Expander::bytes_in() const noexcept {
  return state_ ? state_->bytes_in : 0;
}
uint64_t Expander::bytes_out() const noexcept {
  return state_ ? state_->bytes_out : 0;
}
uint64_t Expander::progress_marks() const noexcept {
  return state_ ? state_->pass.dots() : 0;
}

uint32_t expanded_size(std::span<const uint8_t> condensed) {
  if (condensed.size() < format::HEADER_SIZE) throw Exception(Error::truncated_input);
  return format::load_header(condensed.data());
}

size_t expand_room(size_t condensed_size) noexcept {
  constexpr size_t most = std::numeric_limits<size_t>::max();
  if (condensed_size > (most - 64) / 8) return most;
  return 8 * condensed_size + 64;
}

void expand(std::span<const uint8_t> condensed, std::vector<uint8_t>& output,
            std::optional<uint64_t> output_limit) {
  const uint64_t announced = expanded_size(condensed);
  if (output_limit && announced > *output_limit) throw Exception(Error::output_limit_exceeded);
  // Reserve what the header announces, but no more than expand_room() up
  // front: a hostile header then costs no more memory than its input backs,
  // and the rare stream that expands further grows the buffer. One byte more
  // lets a stream that runs past its count show it without a resize.
  uint64_t reserve = std::min<uint64_t>(announced, expand_room(condensed.size()));
  if (output_limit) reserve = std::min(reserve, *output_limit);
  const size_t start = output.size();
  output.resize(start + static_cast<size_t>(reserve) + 1);

  Expander expander(output_limit);
  size_t written = start;
  try {
    for (;;) {
      const std::span<uint8_t> space(output.data() + written, output.size() - written);
      const Progress progress =
          condensed.empty() ? expander.finish(space) : expander.update(condensed, space);
      written += progress.produced;
      condensed = condensed.subspan(progress.consumed);
      if (progress.done) break;
      // update() leaves input untaken only when it is done or the space is full.
      if (written == output.size()) output.resize(start + 2 * (output.size() - start));
    }
  } catch (...) {
    // The Expander hands out every byte before it throws: they stay.
    output.resize(written);
    throw;
  }
  output.resize(written);
}

std::vector<uint8_t> expand(std::span<const uint8_t> condensed,
                            std::optional<uint64_t> output_limit) {
  std::vector<uint8_t> out;
  expand(condensed, out, output_limit);
  return out;
}

}  // namespace condense

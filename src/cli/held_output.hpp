// HeldOutput: a condensed stream held back until its count is known, for an
// input of unknown length into an output that cannot take the count over
// its start (a pipe, a terminal, a file that only appends). The first
// MEMORY_BOUND bytes are held in memory and the rest in a scratch file that
// no name reaches, so that no way out of the tool leaves it behind; once the
// transfer has put the count in place, deliver() writes the whole stream to
// the output in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "cli/platform.hpp"
#include "condense/condense.hpp"

namespace condense::cli {

class HeldOutput : public Sink {
 public:
  // The most bytes held in memory; memory grows with the stream up to it.
  static constexpr size_t MEMORY_BOUND = size_t{16} << 20;

  HeldOutput() = default;
  ~HeldOutput() override;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Holds `bytes`; false when neither memory nor the scratch file can take
  // them (scratch_failed() then tells which: errno says why).
  bool write(std::span<const uint8_t> bytes) override;
  bool can_seek() override { return true; }
  // Writes over the stream's first bytes, which are always in memory.
  bool rewrite_start(std::span<const uint8_t> bytes) override;

  // Writes everything held to `output`, using `block` to read the scratch
  // file back; false with errno set on a failure.
  bool deliver(platform::File output, std::span<uint8_t> block);
  bool scratch_failed() const { return scratch_failed_; }

 private:
  std::unique_ptr<uint8_t[]> memory_;
  size_t capacity_ = 0;
  size_t held_ = 0;
  platform::File scratch_ = platform::NO_FILE;
  bool scratch_failed_ = false;
};

}  // namespace condense::cli

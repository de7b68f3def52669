// HeldOutput: memory first, doubled as the stream grows up to the bound,
// then the scratch file.
#include "cli/held_output.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace condense::cli {

HeldOutput::~HeldOutput() {
  if (scratch_ != platform::NO_FILE) (void)platform::close(scratch_);
}

bool HeldOutput::write(std::span<const uint8_t> bytes) {
  // held_ never passes MEMORY_BOUND, so the subtraction cannot wrap. With 10 bytes of room left, a
  // 30-byte write puts 10 in memory and 20 in the scratch file; after that everything goes to the
  // scratch file, which keeps the stream in order.
  const size_t to_memory = std::min(bytes.size(), MEMORY_BOUND - held_);
  if (held_ + to_memory > capacity_) {
    // With 90 of 100 bytes held, 20 more grow the block to 200, not 110, so small writes seldom
    // copy.
    const size_t grown = std::min(MEMORY_BOUND, std::max(held_ + to_memory, 2 * capacity_));
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
    if (larger == nullptr) return false;
    if (held_ != 0) std::memcpy(larger.get(), memory_.get(), held_);
    memory_ = std::move(larger);
    capacity_ = grown;
  }
  if (to_memory != 0) std::memcpy(memory_.get() + held_, bytes.data(), to_memory);
  held_ += to_memory;
  const std::span<const uint8_t> rest = bytes.subspan(to_memory);
  if (rest.empty()) return true;
  if (scratch_ == platform::NO_FILE) {
    scratch_ = platform::open_scratch();
    if (scratch_ == platform::NO_FILE) {
      scratch_failed_ = true;
      return false;
    }
  }
  return platform::write_block(scratch_, rest.data(), rest.size());
}

bool HeldOutput::rewrite_start(std::span<const uint8_t> bytes) {
  // Only bytes already held can be replaced; held_ stays as it is.
  if (bytes.size() > held_) return false;
  std::memcpy(memory_.get(), bytes.data(), bytes.size());
  return true;
}

bool HeldOutput::deliver(platform::File output, std::span<uint8_t> block) {
  if (held_ != 0 && !platform::write_block(output, memory_.get(), held_)) return false;
  if (scratch_ == platform::NO_FILE) return true;
  // Writing left the scratch file's position at its end.
  if (!platform::rewind(scratch_)) return false;
  for (;;) {
    const platform::BlockRead got = platform::read_block(scratch_, block.data(), block.size());
    if (got.count != 0 && !platform::write_block(output, block.data(), got.count)) return false;
    if (got.failed) return false;
    // A short read ends the file; a length that is an exact multiple of the block takes one more,
    // empty read. `block` must therefore not be empty.
    if (got.count < block.size()) return true;
  }
}

}  // namespace condense::cli

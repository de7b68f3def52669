// BitWriter: packs codes of 1 to 16 bits into bytes, most significant bit first.
//
// The pending bits live left-aligned in a 64-bit register and leave it four
// bytes at a time, so a code costs a shift and an OR in the common case. The
// bytes produced are exactly those of a writer that puts each byte as soon as
// its eighth bit arrives; only the moment they reach memory differs.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace condense::engine {

class BitWriter {
 public:
  // Room a single put_bits call may need in the output: one 4-byte store.
  static constexpr unsigned MAX_BYTES_PER_PUT = 4;
  // Room flush() may need.
  static constexpr unsigned MAX_BYTES_PER_FLUSH = 4;

  // Starts empty, writing to `out`. The caller keeps enough room behind the
  // write position for every call it makes.
  void reset(uint8_t* out) {
    next_ = out;
    register_ = 0;
    count_ = 0;
    bytes_stored_ = 0;
  }

  // Moves the write position, e.g. after the caller has taken the bytes
  // written so far out of its buffer. Pending bits are kept.
  void set_output(uint8_t* out) { next_ = out; }
  uint8_t* output() const { return next_; }

  // REQUIRES: 1 <= width <= 16; `pattern` holds the code in its top `width`
  // bits and 0 in all others.
  void put_bits(unsigned width, uint16_t pattern) {
    assert(width >= 1 && width <= 16);
    assert((pattern & (0xFFFFu >> width)) == 0);
    register_ |= static_cast<uint64_t>(pattern) << (48 - count_);
    count_ += width;
    if (count_ >= 32) {
      store_top_bytes(4);
      register_ <<= 32;
      count_ -= 32;
    }
  }

  // Puts the last partial byte, completed with zero bits. Called once, after
  // the last code.
  void flush() {
    assert(count_ < 32);
    // Below 32 pending bits this is at most MAX_BYTES_PER_FLUSH bytes. The
    // bound is spelt out for the optimiser: a Release build checks no
    // REQUIRES, so it cannot see that every width was at most 16, assumes a
    // larger count, and (gcc for s390x) warns of a store past a buffer sized
    // for the real bound.
    store_top_bytes(std::min((count_ + 7) / 8, MAX_BYTES_PER_FLUSH));
    register_ = 0;
    count_ = 0;
  }

  // Bytes completed so far, whether stored yet or still in the register.
  uint64_t bytes_out() const { return bytes_stored_ + count_ / 8; }
  // The bits of the last, incomplete byte: how many, and left-aligned in 16 bits.
  unsigned pending_bits() const { return count_ % 8; }
  uint16_t accumulator() const {
    return static_cast<uint16_t>((register_ << (count_ & ~7u)) >> 48) & 0xFF00;
  }

 private:
  void store_top_bytes(unsigned count) {
    for (unsigned i = 0; i < count; ++i) next_[i] = static_cast<uint8_t>(register_ >> (56 - 8 * i));
    next_ += count;
    bytes_stored_ += count;
  }

  uint8_t* next_ = nullptr;
  uint64_t register_ = 0;  // pending bits, the oldest in bit 63
  unsigned count_ = 0;     // how many bits of register_ are pending; below 32 between calls
  uint64_t bytes_stored_ = 0;
};

}  // namespace condense::engine

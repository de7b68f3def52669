// BitReader: takes back the bits a BitWriter packed, most significant bit first.
//
// Bits are fetched into a 64-bit register eight bytes at a time while the
// input lasts. Past the end of the input the reader supplies zero bits and
// counts the bytes it made up, so a caller can tell whether any bit it used
// lay beyond the real input (a truncated stream) or only the read-ahead did.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace condense::engine {

class BitReader {
 public:
  // Reads the bytes [next, end). Everything past `end` reads as zero bits.
  void reset(const uint8_t* next, const uint8_t* end) {
    next_ = next;
    end_ = end;
    register_ = 0;
    count_ = 0;
    made_up_bytes_ = 0;
  }

  // Points the reader at a new copy of its unread bytes, keeping the
  // register. Used when the owner moves unread input within its buffer.
  void rebase(const uint8_t* next, const uint8_t* end) {
    next_ = next;
    end_ = end;
  }
  const uint8_t* next() const { return next_; }
  // Input bytes not yet fetched into the register.
  size_t unfetched_bytes() const { return static_cast<size_t>(end_ - next_); }
  // Bits in the register, ready to be returned without a fetch.
  unsigned held_bits() const { return count_; }

  unsigned get_bit() {
    if (count_ == 0) refill();
    const unsigned bit = static_cast<unsigned>(register_ >> 63);
    register_ <<= 1;
    --count_;
    return bit;
  }

  unsigned get_byte() {
    if (count_ < 8) refill();
    const unsigned byte = static_cast<unsigned>(register_ >> 56);
    register_ <<= 8;
    count_ -= 8;
    return byte;
  }

  // Makes at least `bits` (at most 56) bits available to peek() and consume().
  void ensure(unsigned bits) {
    if (count_ < bits) refill();
  }
  // The next bits of the stream, the next one in bit 63; only the first
  // held_bits() of them are meaningful.
  uint64_t peek() const { return register_; }
  // Drops the next `bits` bits, as that many get_bit() calls would.
  // REQUIRES: bits <= held_bits().
  void consume(unsigned bits) {
    assert(bits <= held_bits());
    register_ <<= bits;
    count_ -= bits;
  }

  // Fills the register to at least 56 bits, from the input while it lasts and
  // with zero bits after it.
  void refill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, 8);
      word = to_big_endian(word);
      // Bits below the counted whole bytes are the stream's next bits, so
      // OR-ing them in now and again at the next refill is harmless.
      register_ |= word >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (next_ != end_) {
        byte = *next_++;
      } else {
        ++made_up_bytes_;
      }
      register_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  // Whole input bytes fetched into the register none of whose bits has been
  // returned (made-up ones not counted): they lie just before next().
  size_t returnable_bytes() const {
    const uint64_t whole = count_ / 8;
    return static_cast<size_t>(whole - std::min(made_up_bytes_, whole));
  }
  // Input bytes none of whose bits has been returned, fetched or not.
  size_t unread_bytes() const { return returnable_bytes() + unfetched_bytes(); }

  // Hands the returnable bytes back to the input and forgets the made-up
  // ones not yet returned, so that the register holds only the rest of a
  // byte partly returned; the owner may then drop unfetched bytes by a
  // rebase(). REQUIRES: the returnable bytes still lie just before next(),
  // as every rebase() since they were fetched kept them.
  void unfetch() {
    const unsigned whole = count_ / 8;
    next_ -= returnable_bytes();
    made_up_bytes_ -= std::min<uint64_t>(made_up_bytes_, whole);
    count_ -= 8 * whole;
    // A refill ORs bytes in below the held bits, which must therefore be
    // clear: the bytes that follow may differ from those handed back.
    register_ = count_ == 0 ? 0 : register_ & (~uint64_t{0} << (64 - count_));
  }

  // True once the reader has made up any zero bits, used or not.
  bool past_end() const { return made_up_bytes_ != 0; }
  // True when some bit already returned lay past the end of the input.
  bool overrun() const { return made_up_bytes_ * 8 > count_; }

 private:
  static uint64_t to_big_endian(uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      return __builtin_bswap64(word);
    } else {
      return word;
    }
  }

  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t register_ = 0;  // fetched bits, the next one in bit 63
  unsigned count_ = 0;     // how many bits of register_ are fetched and not yet returned
  uint64_t made_up_bytes_ = 0;
};

}  // namespace condense::engine

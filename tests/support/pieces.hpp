// Sizes of the successive pieces of input, or of output room, that a test or
// a fuzz harness offers to a pass or an interface. A copy carries its own
// state: each copy gives the same sizes from where it was copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

namespace condense::testing {

class Pieces {
 public:
  // Everything left, as one piece.
  static Pieces whole();
  // Pieces of `size` bytes; 0 is the same as whole().
  static Pieces fixed(size_t size);
  // Pieces of 1 to `largest` bytes, from a seeded engine.
  static Pieces random(size_t largest, uint32_t seed);
  // Pieces of 1 to `largest` bytes drawn from `data` (a fuzz input), which
  // must outlive the object; an empty `data` still gives sizes.
  static Pieces from_data(std::span<const uint8_t> data, size_t largest);

  // The size of the next piece when `left` bytes remain: at most `left`,
  // and 0 only when `left` is.
  size_t next(size_t left);

 private:
  enum class Kind { fixed, random, from_data };
  Pieces(Kind kind, size_t size) : kind_(kind), size_(size) {}

  Kind kind_;
  size_t size_;  // the fixed size, or the largest drawn
  std::mt19937 engine_;
  std::span<const uint8_t> data_;
  size_t turn_ = 0;
};

}  // namespace condense::testing

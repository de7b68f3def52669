// Piece sizes: fixed, seeded random, or drawn from fuzz data.
#include "support/pieces.hpp"

#include <algorithm>

namespace condense::testing {

Pieces Pieces::whole() {
  return fixed(0);
}

Pieces Pieces::fixed(size_t size) {
  return Pieces(Kind::fixed, size);
}

Pieces Pieces::random(size_t largest, uint32_t seed) {
  Pieces pieces(Kind::random, largest);
  pieces.engine_.seed(seed);
  return pieces;
}

Pieces Pieces::from_data(std::span<const uint8_t> data, size_t largest) {
  Pieces pieces(Kind::from_data, largest);
  pieces.data_ = data;
  return pieces;
}

size_t Pieces::next(size_t left) {
  size_t size = size_;
  if (kind_ == Kind::random) {
    size = std::uniform_int_distribution<size_t>(1, size_)(engine_);
  } else if (kind_ == Kind::from_data) {
    // Any byte of the input may steer any piece; the turn keeps a run of
    // equal bytes from giving equal sizes.
    const unsigned byte = data_.empty() ? 0 : data_[(turn_ * 7 + 3) % data_.size()];
    size = 1 + (byte * 31u + turn_) % size_;
  }
  ++turn_;
  return size == 0 ? left : std::min(size, left);
}

}  // namespace condense::testing

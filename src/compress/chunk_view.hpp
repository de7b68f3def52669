// ChunkView: a piece of the input that a parser codes on its own, with the
// bytes before it that its copies may reach.
//
// The chunk's bytes are [begin, end); the `history` bytes before begin are
// there to be read, so that a copy may reach back into them. For the first
// chunk of a stream the history is the 60 spaces that precede every stream's
// first byte; for later ones, the last bytes of the chunk before. The
// `lookahead` bytes after end are the next chunk's first ones: an item
// starts before end, but may cover them. A parser reads nothing before
// begin - history, nothing at or after end + lookahead + 8 (the padding that
// word-at-a-time comparison may touch, whose bytes never decide a result),
// and writes no copy that reaches past end + lookahead or farther back than
// MAX_DISTANCE.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/constants.hpp"

namespace condense::encoder {

// The farthest a copy reaches back: position value 4035, the start of the
// 60 spaces directly before a stream's first byte.
inline constexpr unsigned MAX_DISTANCE = format::START_POS;  // 4036
// Bytes after a chunk's end that may be read (and never matter).
inline constexpr unsigned CHUNK_PADDING = 8;

struct ChunkView {
  const uint8_t* begin;
  const uint8_t* end;
  size_t history;
  size_t lookahead = 0;

  size_t size() const { return static_cast<size_t>(end - begin); }
};

// Length of the common prefix of a and b, from `known` (already equal) up
// to `limit`. Reads up to 7 bytes past `limit` of either; the caller's
// padding allows it.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned known, unsigned limit) {
  unsigned length = known;
  while (length + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    const uint64_t diff = x ^ y;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return length + static_cast<unsigned>(std::countr_zero(diff)) / 8;
      } else {
        return length + static_cast<unsigned>(std::countl_zero(diff)) / 8;
      }
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// The first three bytes at p, hashed to `bits` bits.
template <unsigned bits>
inline uint32_t hash3(const uint8_t* p) {
  const uint32_t key = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16;
  return (key * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace condense::encoder

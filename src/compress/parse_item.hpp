// ParseItem: one decision of a parse, a literal byte or a copy, as the coder
// receives it from the chunk parsers.
#pragma once

#include <cstdint>

namespace condense::encoder {

struct ParseItem {
  uint16_t length;  // 1 for a literal, 3..60 for a copy
  uint16_t value;   // the literal byte, or the copy's position value (distance - 1)

  static constexpr ParseItem literal(uint8_t byte) { return {1, byte}; }
  static constexpr ParseItem copy(unsigned length, unsigned distance) {
    return {static_cast<uint16_t>(length), static_cast<uint16_t>(distance - 1)};
  }
  bool is_copy() const { return length > 1; }
};

}  // namespace condense::encoder

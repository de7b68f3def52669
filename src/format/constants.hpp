// Shared constants of the compressed format: window, match lengths, symbol numbering.
#pragma once

#include <cstdint>

namespace condense::format {

// History ring: positions are 12 bits wide and advance modulo WINDOW_SIZE.
inline constexpr unsigned WINDOW_SIZE = 4096;
inline constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;

// Copies are MIN_MATCH to MAX_MATCH bytes long.
inline constexpr unsigned MIN_MATCH = 3;
inline constexpr unsigned MAX_MATCH = 60;

// The first byte of a stream goes to ring position START_POS; every ring
// position before it starts out holding a space.
inline constexpr unsigned START_POS = WINDOW_SIZE - MAX_MATCH;  // 4036
inline constexpr uint8_t START_FILL = 0x20;

// Symbols 0..255 are literal bytes, 256..313 copies of 3..60 bytes.
inline constexpr unsigned LITERAL_COUNT = 256;
inline constexpr unsigned SYMBOL_COUNT = LITERAL_COUNT + MAX_MATCH - MIN_MATCH + 1;  // 314
inline constexpr unsigned COPY_SYMBOL_BIAS = LITERAL_COUNT - MIN_MATCH;              // 253

constexpr unsigned copy_symbol(unsigned length) {
  return COPY_SYMBOL_BIAS + length;
}
constexpr unsigned copy_length(unsigned symbol) {
  return symbol - COPY_SYMBOL_BIAS;
}
constexpr bool is_copy_symbol(unsigned symbol) {
  return symbol >= LITERAL_COUNT;
}

// The longest item: a 22-bit symbol code followed by a 14-bit position code.
inline constexpr unsigned MAX_SYMBOL_CODE_BITS = 22;
inline constexpr unsigned MAX_POSITION_CODE_BITS = 14;
inline constexpr unsigned MAX_ITEM_BITS = MAX_SYMBOL_CODE_BITS + MAX_POSITION_CODE_BITS;

}  // namespace condense::format

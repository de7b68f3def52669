// Position code: a fixed prefix code for the upper 6 bits of a copy's
// position value, followed by its lower 6 bits as they are.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "format/constants.hpp"

namespace condense::engine {

struct PositionCodeTables {
  std::array<uint8_t, 64> code_length;     // POSITION_CODE_LENGTH: 3..8
  std::array<uint8_t, 64> code;            // POSITION_CODE: left-aligned in 8 bits
  std::array<uint8_t, 256> decode_high;    // POSITION_DECODE_HIGH
  std::array<uint8_t, 256> decode_length;  // POSITION_DECODE_LENGTH
};

// The canonical code: lengths grow with the value, each code is the previous
// one plus one, shifted left by the growth in length.
constexpr PositionCodeTables make_position_code_tables() {
  PositionCodeTables t{};
  constexpr unsigned first_of_length[] = {0, 1, 4, 12, 24, 48, 64};  // lengths 3..8
  unsigned code = 0;
  unsigned previous_length = 3;
  for (unsigned v = 0; v < 64; ++v) {
    unsigned length = 3;
    while (v >= first_of_length[length - 2]) ++length;
    if (v > 0) code = (code + 1) << (length - previous_length);
    previous_length = length;
    t.code_length[v] = static_cast<uint8_t>(length);
    t.code[v] = static_cast<uint8_t>(code << (8 - length));
    for (unsigned i = 0; i < (1u << (8 - length)); ++i) {
      t.decode_high[t.code[v] + i] = static_cast<uint8_t>(v);
      t.decode_length[t.code[v] + i] = static_cast<uint8_t>(length);
    }
  }
  return t;
}

inline constexpr PositionCodeTables POSITION_TABLES = make_position_code_tables();

// REQUIRES: position < 4096. Emits 9 to 14 bits.
inline void encode_position(BitWriter& writer, unsigned position) {
  assert(position < format::WINDOW_SIZE);
  const unsigned v = position >> 6;
  writer.put_bits(POSITION_TABLES.code_length[v],
                  static_cast<uint16_t>(POSITION_TABLES.code[v] << 8));
  writer.put_bits(6, static_cast<uint16_t>(position << 10));
}

// Reads one position value, 0..4095: the prefix code of its upper 6 bits
// (3 to 8 bits), then its lower 6 bits, taken from the register in one go.
// REQUIRES: the reader holds MAX_POSITION_CODE_BITS bits.
inline unsigned read_position(BitReader& reader) {
  assert(reader.held_bits() >= format::MAX_POSITION_CODE_BITS);
  const uint64_t bits = reader.peek();
  const unsigned top = static_cast<unsigned>(bits >> 56);
  const unsigned length = POSITION_TABLES.decode_length[top] + 6u;
  const unsigned low = static_cast<unsigned>(bits >> (64 - length)) & 0x3F;
  reader.consume(length);
  return (static_cast<unsigned>(POSITION_TABLES.decode_high[top]) << 6) | low;
}

// The same, fetching the bits it needs first.
inline unsigned decode_position(BitReader& reader) {
  reader.ensure(format::MAX_POSITION_CODE_BITS);
  return read_position(reader);
}

}  // namespace condense::engine

// Position code: the fixed prefix code for a copy's position value, its
// tables, and the round trip of every value at every bit offset.
#include "engine/position_code.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

using engine::BitReader;
using engine::BitWriter;
using engine::POSITION_TABLES;

std::string bits_of(const Bytes& bytes, size_t count) {
  std::string bits;
  for (size_t i = 0; i < count; ++i) bits.push_back((bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0');
  return bits;
}

std::string binary(unsigned value, unsigned width) {
  std::string bits;
  for (unsigned i = width; i-- > 0;) bits.push_back((value >> i) & 1 ? '1' : '0');
  return bits;
}

// The rows of the code for the high 6 bits: first value, length, first code.
struct Row {
  unsigned first_v;
  unsigned last_v;
  unsigned length;
  unsigned first_code;
};
const std::vector<Row> ROWS = {
    {0, 0, 3, 0b000},      {1, 3, 4, 0b0010},      {4, 11, 5, 0b01010},
    {12, 23, 6, 0b100100}, {24, 47, 7, 0b1100000}, {48, 63, 8, 0b11110000},
};

// The bits a position value must code to, from the rows above.
std::string expected_code(unsigned position) {
  const unsigned v = position >> 6;
  for (const Row& row : ROWS) {
    if (v >= row.first_v && v <= row.last_v) {
      return binary(row.first_code + (v - row.first_v), row.length) + binary(position & 63, 6);
    }
  }
  return "?";
}

std::string encoded(unsigned position) {
  Bytes buffer(16);
  BitWriter writer;
  writer.reset(buffer.data());
  engine::encode_position(writer, position);
  const size_t count = writer.bytes_out() * 8 + writer.pending_bits();
  writer.flush();
  return bits_of(buffer, count);
}

TEST(PositionCode, ListedCodes) {
  const std::vector<std::pair<unsigned, std::string>> listed = {
      {0,
       "000"
       "000000"},
      {63,
       "000"
       "111111"},
      {64,
       "0010"
       "000000"},
      {1000,
       "100111"
       "101000"},
      {4035,
       "11111111"
       "000011"},
      {4095,
       "11111111"
       "111111"},
      {256,
       "01010"
       "000000"},
      {767,
       "10001"
       "111111"},
      {768,
       "100100"
       "000000"},
      {1536,
       "1100000"
       "000000"},
      {3071,
       "1110111"
       "111111"},
      {3072,
       "11110000"
       "000000"},
  };
  for (const auto& [position, code] : listed) EXPECT_EQ(encoded(position), code) << position;
}

TEST(PositionCode, TablesFollowTheCanonicalCode) {
  for (const Row& row : ROWS) {
    for (unsigned v = row.first_v; v <= row.last_v; ++v) {
      EXPECT_EQ(POSITION_TABLES.code_length[v], row.length) << v;
      EXPECT_EQ(POSITION_TABLES.code[v], (row.first_code + v - row.first_v) << (8 - row.length))
          << v;
    }
  }
  // Each 8-bit value begins with exactly one code, the one the decode tables name.
  for (unsigned b = 0; b < 256; ++b) {
    unsigned matches = 0;
    for (unsigned v = 0; v < 64; ++v) {
      const unsigned length = POSITION_TABLES.code_length[v];
      if ((b >> (8 - length)) == (static_cast<unsigned>(POSITION_TABLES.code[v]) >> (8 - length))) {
        ++matches;
        EXPECT_EQ(POSITION_TABLES.decode_high[b], v) << b;
        EXPECT_EQ(POSITION_TABLES.decode_length[b], length) << b;
      }
    }
    EXPECT_EQ(matches, 1u) << b;
  }
  EXPECT_EQ(POSITION_TABLES.decode_high[0x1F], 0);
  EXPECT_EQ(POSITION_TABLES.decode_high[0x20], 1);
  EXPECT_EQ(POSITION_TABLES.decode_high[0x57], 4);
  EXPECT_EQ(POSITION_TABLES.decode_high[0x93], 12);
  EXPECT_EQ(POSITION_TABLES.decode_high[0xC1], 24);
  EXPECT_EQ(POSITION_TABLES.decode_length[0xC1], 7);
  EXPECT_EQ(POSITION_TABLES.decode_high[0xFF], 63);
}

// Every value, behind 0 to 7 pending bits, codes to its expected bits and
// decodes from exactly those bits, leaving the bits after it unread.
TEST(PositionCode, EveryValueRoundTripsAtEveryBitOffset) {
  for (unsigned offset = 0; offset < 8; ++offset) {
    for (unsigned position = 0; position < 4096; ++position) {
      Bytes buffer(16);
      BitWriter writer;
      writer.reset(buffer.data());
      // Alternating bits ahead, and a marker behind, so that a misplaced bit shows.
      if (offset != 0)
        writer.put_bits(offset, static_cast<uint16_t>(0xAA00 & (0xFF00 << (8 - offset))));
      engine::encode_position(writer, position);
      writer.put_bits(5, 0xB800);
      const size_t count = writer.bytes_out() * 8 + writer.pending_bits();
      writer.flush();
      const std::string code = expected_code(position);
      ASSERT_EQ(bits_of(buffer, count), std::string("10101010").substr(0, offset) + code + "10111")
          << "position " << position << " offset " << offset;

      BitReader reader;
      reader.reset(buffer.data(), buffer.data() + writer.bytes_out());
      for (unsigned i = 0; i < offset; ++i) ASSERT_EQ(reader.get_bit(), i % 2 == 0 ? 1u : 0u);
      ASSERT_EQ(engine::decode_position(reader), position) << "offset " << offset;
      unsigned marker = 0;
      for (int i = 0; i < 5; ++i) marker = marker << 1 | reader.get_bit();
      ASSERT_EQ(marker, 0b10111u) << "position " << position << " offset " << offset;
      ASSERT_FALSE(reader.overrun());
    }
  }
}

}  // namespace
}  // namespace condense::testing

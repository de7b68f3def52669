// BitWriter and BitReader: the packing of codes into bytes, most significant
// bit first, the final partial byte, and zero bits past the end of the input.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

using engine::BitReader;
using engine::BitWriter;

struct Put {
  unsigned width;
  uint16_t pattern;
};

struct WriterCase {
  const char* name;
  std::vector<Put> puts;
  // After the puts: the writer's accessors.
  uint64_t bytes_out;
  unsigned pending_bits;
  uint16_t accumulator;
  // After flush(): every byte written, and the count.
  Bytes flushed;
};

// Guard bytes around the output show any store outside the bytes reported.
constexpr uint8_t GUARD = 0xA5;

TEST(BitWriter, PutsAndFlushesExactlyTheBytesOfTheCodes) {
  const std::vector<WriterCase> cases = {
      {"one full 16-bit code", {{16, 0xFFFF}}, 2, 0, 0x0000, {0xFF, 0xFF}},
      {"three bits, completed by flush", {{3, 0xA000}}, 0, 3, 0xA000, {0xA0}},
      {"7 + 9 bits end on a byte boundary", {{7, 0xFE00}, {9, 0x0080}}, 2, 0, 0x0000, {0xFE, 0x01}},
      {"5 + 14 bits leave 3 pending",
       {{5, 0xF800}, {14, 0xFFFC}},
       2,
       3,
       0xE000,
       {0xFF, 0xFF, 0xE0}},
      {"a 16-bit code straddling two bytes",
       {{4, 0x5000}, {16, 0xC3A5}},
       2,
       4,
       0x5000,
       {0x5C, 0x3A, 0x50}},
      {"codes totalling 32 bits",
       {{3, 0x2000}, {5, 0x0800}, {16, 0x1234}, {8, 0xAB00}},
       4,
       0,
       0x0000,
       {0x21, 0x12, 0x34, 0xAB}},
      {"codes totalling 33 bits",
       {{16, 0xFFFF}, {16, 0x0000}, {1, 0x8000}},
       4,
       1,
       0x8000,
       {0xFF, 0xFF, 0x00, 0x00, 0x80}},
      {"single bits",
       {{1, 0x8000},
        {1, 0x0000},
        {1, 0x8000},
        {1, 0x8000},
        {1, 0x0000},
        {1, 0x8000},
        {1, 0x0000},
        {1, 0x8000},
        {1, 0x8000}},
       1,
       1,
       0x8000,
       {0xB5, 0x80}},
      {"nine 7-bit codes",
       {{7, 0xFE00},
        {7, 0x0200},
        {7, 0xFE00},
        {7, 0x0200},
        {7, 0xFE00},
        {7, 0x0200},
        {7, 0xFE00},
        {7, 0x0200},
        {7, 0xFE00}},
       7,
       7,
       0xFE00,
       {0xFE, 0x07, 0xF8, 0x1F, 0xE0, 0x7F, 0x81, 0xFE}},
      {"a 22-bit code sent as 16 + 6 bits",
       {{16, 0xC5A3}, {6, 0x7400}},
       2,
       6,
       0x7400,
       {0xC5, 0xA3, 0x74}},
      {"nothing put", {}, 0, 0, 0x0000, {}},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(64, GUARD);
    BitWriter writer;
    writer.reset(buffer.data() + 8);
    for (const Put& put : c.puts) writer.put_bits(put.width, put.pattern);
    EXPECT_EQ(writer.bytes_out(), c.bytes_out);
    EXPECT_EQ(writer.pending_bits(), c.pending_bits);
    EXPECT_EQ(writer.accumulator(), c.accumulator);
    writer.flush();
    EXPECT_EQ(writer.bytes_out(), c.flushed.size());
    EXPECT_EQ(writer.output(), buffer.data() + 8 + c.flushed.size());
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.begin() + 8 + static_cast<long>(c.flushed.size())),
              c.flushed);
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (i < 8 || i >= 8 + c.flushed.size()) {
        ASSERT_EQ(buffer[i], GUARD) << "stray store at " << i;
      }
    }
  }
}

// Moving the output between calls keeps the pending bits.
TEST(BitWriter, PendingBitsSurviveAMoveOfTheOutput) {
  Bytes first(16, GUARD);
  Bytes second(16, GUARD);
  BitWriter writer;
  writer.reset(first.data());
  writer.put_bits(5, 0xA800);
  writer.set_output(second.data());
  writer.put_bits(3, 0x6000);
  writer.flush();
  EXPECT_EQ(second[0], 0xAB);
  EXPECT_EQ(writer.output(), second.data() + 1);
  EXPECT_EQ(first[0], GUARD);
}

enum class Op { bit, byte };
struct Read {
  Op op;
  unsigned value;
  bool overrun_after;  // whether some bit returned so far lay past the input
};

struct ReaderCase {
  const char* name;
  Bytes input;
  std::vector<Read> reads;
};

TEST(BitReader, ReturnsTheBitsInOrderAndZerosPastTheEnd) {
  const Read bit0_past{Op::bit, 0, true};
  const std::vector<ReaderCase> cases = {
      {"empty input, bits", {}, {bit0_past, bit0_past, bit0_past, bit0_past}},
      {"empty input, a byte", {}, {{Op::byte, 0, true}}},
      {"one byte 0xB5, bit by bit",
       {0xB5},
       {{Op::bit, 1, false},
        {Op::bit, 0, false},
        {Op::bit, 1, false},
        {Op::bit, 1, false},
        {Op::bit, 0, false},
        {Op::bit, 1, false},
        {Op::bit, 0, false},
        {Op::bit, 1, false},
        bit0_past,
        bit0_past,
        bit0_past}},
      {"one byte 0xB5, as bytes", {0xB5}, {{Op::byte, 0xB5, false}, {Op::byte, 0, true}}},
      // Stream bits: 0 00100100 0 11010001 010110, then zeros.
      {"bits and bytes interleaved",
       {0x12, 0x34, 0x56},
       {{Op::bit, 0, false},
        {Op::byte, 0x24, false},
        {Op::bit, 0, false},
        {Op::byte, 0xD1, false},
        {Op::byte, 0x58, true}}},
      {"a byte read across the last input byte",
       {0x12, 0x34, 0x56},
       {{Op::bit, 0, false},
        {Op::byte, 0x24, false},
        {Op::bit, 0, false},
        {Op::byte, 0xD1, false},
        {Op::bit, 0, false},
        {Op::bit, 1, false},
        {Op::bit, 0, false},
        {Op::bit, 1, false},
        {Op::bit, 1, false},
        {Op::bit, 0, false},
        bit0_past}},
      {"a long input read bytewise",
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA},
       {{Op::byte, 0x01, false},
        {Op::byte, 0x23, false},
        {Op::byte, 0x45, false},
        {Op::byte, 0x67, false},
        {Op::byte, 0x89, false},
        {Op::byte, 0xAB, false},
        {Op::byte, 0xCD, false},
        {Op::byte, 0xEF, false},
        {Op::byte, 0xFE, false},
        {Op::byte, 0xDC, false},
        {Op::byte, 0xBA, false},
        {Op::byte, 0x00, true}}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so a read outside it faults under the sanitizers.
    const auto input = std::make_unique<uint8_t[]>(c.input.size() + 1);
    std::copy(c.input.begin(), c.input.end(), input.get());
    BitReader reader;
    reader.reset(input.get(), input.get() + c.input.size());
    for (size_t i = 0; i < c.reads.size(); ++i) {
      const Read& read = c.reads[i];
      const unsigned got = read.op == Op::bit ? reader.get_bit() : reader.get_byte();
      EXPECT_EQ(got, read.value) << "read " << i;
      EXPECT_EQ(reader.overrun(), read.overrun_after) << "read " << i;
    }
  }
}

// For every input length, reading exactly its bits leaves overrun() false,
// although the reader has fetched ahead; one bit more sets it.
TEST(BitReader, OverrunOnlyOnceAReturnedBitLayPastTheEnd) {
  std::mt19937 random(7);
  for (size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    Bytes input(size);
    for (auto& byte : input) byte = static_cast<uint8_t>(random());
    BitReader reader;
    reader.reset(input.data(), input.data() + input.size());
    size_t bits_left = size * 8;
    for (size_t i = 0; i < size; ++i) {
      // Alternate the two calls so both refill paths meet the end.
      if (i % 2 == 0) {
        ASSERT_EQ(reader.get_byte(), input[i]);
      } else {
        for (int b = 7; b >= 0; --b) ASSERT_EQ(reader.get_bit(), (input[i] >> b) & 1u);
      }
      bits_left -= 8;
      ASSERT_FALSE(reader.overrun());
    }
    ASSERT_EQ(bits_left, 0u);
    EXPECT_EQ(reader.get_bit(), 0u);
    EXPECT_TRUE(reader.overrun());
    EXPECT_EQ(reader.get_byte(), 0u);
    EXPECT_TRUE(reader.overrun());
  }
}

// Random codes of 1 to 16 bits: the writer's bytes are the codes' bits laid
// end to end, and reading them back in the same widths gives the codes back.
TEST(BitWriterAndReader, RandomCodesRoundTrip) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 50; ++round) {
    const size_t count = 1 + random() % 2000;
    std::vector<Put> codes;
    std::string bits;  // the reference: one character per bit
    for (size_t i = 0; i < count; ++i) {
      const unsigned width = 1 + random() % 16;
      const uint16_t pattern = static_cast<uint16_t>((random() & 0xFFFF) & (0xFFFF0000u >> width));
      codes.push_back({width, pattern});
      for (unsigned b = 0; b < width; ++b) bits.push_back((pattern >> (15 - b)) & 1 ? '1' : '0');
    }
    while (bits.size() % 8 != 0) bits.push_back('0');

    Bytes stream(count * 2 + 16, GUARD);
    BitWriter writer;
    writer.reset(stream.data());
    for (const Put& code : codes) writer.put_bits(code.width, code.pattern);
    writer.flush();
    ASSERT_EQ(writer.bytes_out(), bits.size() / 8);
    stream.resize(bits.size() / 8);
    for (size_t i = 0; i < stream.size(); ++i) {
      ASSERT_EQ(stream[i], static_cast<uint8_t>(std::stoi(bits.substr(8 * i, 8), nullptr, 2)))
          << "round " << round << " byte " << i;
    }

    BitReader reader;
    reader.reset(stream.data(), stream.data() + stream.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      unsigned value = 0;
      unsigned width = codes[i].width;
      // Take a byte first when the code is long enough and the dice say so.
      if (width >= 8 && random() % 2 == 0) {
        value = reader.get_byte();
        width -= 8;
      }
      while (width-- > 0) value = value << 1 | reader.get_bit();
      ASSERT_EQ(value, static_cast<unsigned>(codes[i].pattern >> (16 - codes[i].width)))
          << "round " << round << " code " << i;
    }
    EXPECT_FALSE(reader.overrun());
  }
}

}  // namespace
}  // namespace condense::testing

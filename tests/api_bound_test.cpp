// condense_compress_bound against the worst inputs that can be built: every
// byte a literal, each chosen to have the longest code the model offers.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <condense/condense.hpp>
#include <random>
#include <set>

#include "engine/bit_writer.hpp"
#include "engine/symbol_model.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

struct Worst {
  Bytes data;
  uint64_t code_bits = 0;  // total of the literal codes, as the model gave them
};

// Builds `size` bytes that the condenser can code only as literals, each the
// byte whose code is longest at that moment. No 3-byte sequence occurs twice
// and none holds a space or a zero, so no copy can match: not within the
// data, nor against the window's starting spaces and zeros.
Worst worst_input(size_t size) {
  engine::SymbolModel model;
  engine::BitWriter writer;
  uint8_t scratch[64];
  model.reset_model();
  writer.reset(scratch);
  std::set<uint32_t> seen;
  Worst worst;
  uint32_t last_two = 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned best = 0;
    unsigned best_length = 0;
    for (unsigned b = 1; b < 256; ++b) {
      if (b == ' ') continue;
      const uint32_t triple = ((last_two << 8) | b) & 0xFFFFFF;
      if (i >= 2 && seen.count(triple)) continue;
      const unsigned length = model.code_of(b).length;
      if (length > best_length) {
        best = b;
        best_length = length;
      }
    }
    EXPECT_NE(best_length, 0u) << "no byte left that avoids a repeat";
    if (i >= 2) seen.insert(((last_two << 8) | best) & 0xFFFFFF);
    last_two = ((last_two << 8) | best) & 0xFFFF;
    worst.data.push_back(static_cast<uint8_t>(best));
    worst.code_bits += best_length;
    model.encode_symbol(writer, best);
    writer.set_output(scratch);
  }
  return worst;
}

TEST(CompressBound, HoldsOnTheWorstInputsBuilt) {
  // Past 65,207 symbols the model rebuilds, which the largest case covers.
  for (const size_t size : {1u, 2u, 3u, 10u, 63u, 64u, 100u, 1000u, 10000u, 70000u}) {
    SCOPED_TRACE(size);
    const Worst worst = worst_input(size);
    const Bytes file = compress(worst.data);
    // Every byte went out as a literal with the code chosen for it.
    EXPECT_EQ(file.size(), 4 + (worst.code_bits + 7) / 8);
    EXPECT_LE(file.size(), condense_compress_bound(size));
    EXPECT_TRUE(expand(file) == worst.data);
    // The one-shot call succeeds in exactly the bound's room.
    Bytes out(condense_compress_bound(size));
    size_t out_size = 0;
    EXPECT_EQ(condense_compress(worst.data.data(), size, out.data(), out.size(), &out_size),
              CONDENSE_OK);
    EXPECT_EQ(out_size, file.size());
  }
}

TEST(CompressBound, HoldsOnRandomAndUniformBytes) {
  std::mt19937 engine(42);
  Bytes random(300000);
  for (uint8_t& byte : random) byte = static_cast<uint8_t>(engine());
  EXPECT_LE(compress(random).size(), condense_compress_bound(random.size()));
  Bytes all_values;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b)
      all_values.push_back(static_cast<uint8_t>((b * 7 + round) & 0xFF));
  }
  EXPECT_LE(compress(all_values).size(), condense_compress_bound(all_values.size()));
}

TEST(CompressBound, FollowsTheLongestCodePerByte) {
  EXPECT_EQ(condense_compress_bound(0), 4u);
  // 11-bit codes while the root weight is below 377 (the first 63 bytes).
  EXPECT_EQ(condense_compress_bound(1), 4u + 2u);
  EXPECT_EQ(condense_compress_bound(63), 4u + (63u * 11 + 7) / 8);
  EXPECT_EQ(condense_compress_bound(64), 4u + (63u * 11 + 12 + 7) / 8);
  // Never more than 22 bits a byte, and that from byte 46,054 on.
  const size_t big = 10'000'000;
  EXPECT_LE(condense_compress_bound(big), 4 + (big * 22 + 7) / 8);
  EXPECT_EQ(condense_compress_bound(big + 8) - condense_compress_bound(big), 22u);
}

}  // namespace
}  // namespace condense::testing

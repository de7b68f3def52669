// SymbolModel: the start-state codes, adaptation, the rebuild at
// REBUILD_WEIGHT and against the plain insertions, codes longer than 16
// bits, and the tree's invariants.
#include "engine/symbol_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "support/plain_rebuild.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

using engine::BitReader;
using engine::BitWriter;
using engine::SymbolModel;

constexpr unsigned NODE_COUNT = SymbolModel::NODE_COUNT;
constexpr unsigned ROOT = SymbolModel::ROOT_NODE;

std::string bits_of(const Bytes& bytes) {
  std::string bits;
  for (uint8_t byte : bytes) {
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1 ? '1' : '0');
  }
  return bits;
}

std::string code_string(const SymbolModel::Code& code) {
  std::string bits;
  for (unsigned i = code.length; i-- > 0;) bits.push_back((code.bits >> i) & 1 ? '1' : '0');
  return bits;
}

// Codes `symbols` in turn through `model` and returns the bits each one emitted.
std::vector<std::string> encode_all(SymbolModel& model, const std::vector<unsigned>& symbols,
                                    Bytes* stream = nullptr) {
  Bytes buffer(symbols.size() * 3 + 16);
  BitWriter writer;
  writer.reset(buffer.data());
  std::vector<uint64_t> ends;
  for (unsigned s : symbols) {
    model.encode_symbol(writer, s);
    ends.push_back(writer.bytes_out() * 8 + writer.pending_bits());
  }
  writer.flush();
  buffer.resize(writer.bytes_out());
  const std::string bits = bits_of(buffer);
  std::vector<std::string> codes;
  uint64_t start = 0;
  for (uint64_t end : ends) {
    codes.push_back(bits.substr(start, end - start));
    start = end;
  }
  if (stream != nullptr) *stream = buffer;
  return codes;
}

SymbolModel fresh_model() {
  SymbolModel model;
  model.reset_model();
  return model;
}

unsigned depth_of(const SymbolModel& model, unsigned symbol) {
  unsigned depth = 0;
  for (unsigned n = model.leaf_slot(symbol); n != ROOT; n = model.parent(n)) ++depth;
  return depth;
}

// Invariants 1 to 5 of the tree, and the weights and leaves they rest on.
::testing::AssertionResult tree_is_sound(const SymbolModel& m) {
  if (m.weight(NODE_COUNT) != 0xFFFF) return ::testing::AssertionFailure() << "sentinel changed";
  uint32_t leaf_total = 0;
  std::vector<int> seen(314, 0);
  for (unsigned n = 0; n < NODE_COUNT; ++n) {
    if (n + 1 < NODE_COUNT && m.weight(n) > m.weight(n + 1)) {
      return ::testing::AssertionFailure() << "weights out of order at slot " << n;
    }
    const unsigned c = m.child(n);
    if (c >= NODE_COUNT) {
      const unsigned symbol = c - NODE_COUNT;
      if (symbol >= 314) return ::testing::AssertionFailure() << "bad leaf in slot " << n;
      ++seen[symbol];
      if (m.leaf_slot(symbol) != n) {
        return ::testing::AssertionFailure() << "leaf slot of " << symbol << " disagrees";
      }
      if (m.weight(n) == 0) return ::testing::AssertionFailure() << "leaf weight 0 at " << n;
      leaf_total += m.weight(n);
    } else {
      if (c % 2 != 0 || c + 1 >= n) {
        return ::testing::AssertionFailure() << "slot " << n << " has child slot " << c;
      }
      if (m.parent(c) != n || m.parent(c + 1) != n) {
        return ::testing::AssertionFailure() << "children of slot " << n << " name another parent";
      }
      if (m.weight(n) != m.weight(c) + m.weight(c + 1)) {
        return ::testing::AssertionFailure() << "weight of slot " << n << " is not its sum";
      }
    }
  }
  for (unsigned s = 0; s < 314; ++s) {
    if (seen[s] != 1)
      return ::testing::AssertionFailure() << "symbol " << s << " leaves: " << seen[s];
  }
  if (m.weight(ROOT) != leaf_total || leaf_total > SymbolModel::REBUILD_WEIGHT) {
    return ::testing::AssertionFailure()
           << "root weight " << m.weight(ROOT) << ", leaves " << leaf_total;
  }
  if (m.parent(ROOT) != 0) return ::testing::AssertionFailure() << "root has a parent";
  if (m.child(0) < NODE_COUNT) return ::testing::AssertionFailure() << "slot 0 is internal";
  return ::testing::AssertionSuccess();
}

TEST(SymbolModel, StartStateCodes) {
  const SymbolModel model = fresh_model();
  EXPECT_TRUE(tree_is_sound(model));
  EXPECT_EQ(model.weight(ROOT), 314);
  const std::map<unsigned, std::string> listed = {
      {116, "00000000"}, {115, "111111111"}, {0, "110001100"}, {313, "11000101"}};
  for (const auto& [symbol, code] : listed) {
    EXPECT_EQ(code_string(model.code_of(symbol)), code) << symbol;
    SymbolModel coder = model;
    EXPECT_EQ(encode_all(coder, {symbol})[0], code) << symbol;
  }
  for (unsigned s = 0; s < 314; ++s) EXPECT_EQ(model.code_of(s).length, s < 116 ? 9u : 8u) << s;
}

TEST(SymbolModel, RepeatedSymbolsShortenTheirCodes) {
  struct Case {
    std::vector<unsigned> symbols;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {{65, 65, 65}, {"111001101", "11000101", "1100001"}},
      {{0, 0, 0, 0}, {"110001100", "11000101", "1100001", "1100010"}},
  };
  for (const Case& c : cases) {
    SymbolModel model = fresh_model();
    EXPECT_EQ(encode_all(model, c.symbols), c.codes);
    EXPECT_TRUE(tree_is_sound(model));
  }
}

TEST(SymbolModel, RebuildsWhenTheRootReachesRebuildWeight) {
  SymbolModel model = fresh_model();
  const std::vector<unsigned> zeros(65207, 0);
  Bytes stream;
  // The coder's state just before the last coding, to look at the root then.
  SymbolModel before_last = fresh_model();
  encode_all(before_last, std::vector<unsigned>(65206, 0));
  EXPECT_EQ(before_last.weight(ROOT), SymbolModel::REBUILD_WEIGHT);
  // Its start weight of 1 and 65,206 codings: halved to 32604, then one more.
  EXPECT_EQ(before_last.weight(before_last.leaf_slot(0)), 65207);

  const std::vector<std::string> codes = encode_all(model, zeros, &stream);
  EXPECT_EQ(codes.back(), "1");
  EXPECT_TRUE(tree_is_sound(model));
  EXPECT_EQ(model.weight(model.leaf_slot(0)), 32605);
  for (unsigned s = 1; s < 314; ++s) ASSERT_EQ(model.weight(model.leaf_slot(s)), 1) << s;
  EXPECT_EQ(model.weight(ROOT), 32918);
  EXPECT_EQ(code_string(model.code_of(0)), "1");
  EXPECT_EQ(code_string(model.code_of(1)), "0110001111");

  // The decoder follows through the rebuild and ends in the same state.
  SymbolModel decoder = fresh_model();
  BitReader reader;
  reader.reset(stream.data(), stream.data() + stream.size());
  for (size_t i = 0; i < zeros.size(); ++i) ASSERT_EQ(decoder.decode_symbol(reader), 0u) << i;
  for (unsigned n = 0; n <= NODE_COUNT; ++n) ASSERT_EQ(decoder.weight(n), model.weight(n)) << n;
  for (unsigned n = 0; n < NODE_COUNT; ++n) ASSERT_EQ(decoder.child(n), model.child(n)) << n;
}

// Symbols 256..265 in turns, each leaving the turns once coded its share.
std::vector<unsigned> long_code_sequence() {
  const unsigned shares[10] = {304, 304, 609, 914, 1524, 2439, 3964, 6404, 10369, 16774};
  unsigned coded[10] = {};
  std::vector<unsigned> sequence;
  for (bool any = true; any;) {
    any = false;
    for (unsigned i = 0; i < 10; ++i) {
      if (coded[i] == shares[i]) continue;
      sequence.push_back(256 + i);
      ++coded[i];
      any = true;
    }
  }
  return sequence;
}

TEST(SymbolModel, CodesLongerThanSixteenBits) {
  SymbolModel model = fresh_model();
  Bytes stream;
  const std::vector<unsigned> sequence = long_code_sequence();
  encode_all(model, sequence, &stream);
  ASSERT_TRUE(tree_is_sound(model));
  EXPECT_EQ(model.weight(ROOT), 43919);

  std::map<unsigned, unsigned> leaves_at_depth;
  std::vector<unsigned> deep;
  for (unsigned s = 0; s < 314; ++s) {
    const unsigned depth = depth_of(model, s);
    ++leaves_at_depth[depth];
    if (depth > 16) deep.push_back(s);
  }
  EXPECT_EQ(leaves_at_depth[18], 208u);
  EXPECT_EQ(leaves_at_depth[19], 96u);
  EXPECT_EQ(deep.size(), 304u);

  // The coded run decodes back through the same growth of the tree.
  {
    SymbolModel decoder = fresh_model();
    BitReader reader;
    reader.reset(stream.data(), stream.data() + stream.size());
    for (size_t i = 0; i < sequence.size(); ++i) {
      ASSERT_EQ(decoder.decode_symbol(reader), sequence[i]) << i;
    }
  }

  // Each deep symbol, coded from this state, emits its whole path and
  // decodes back to itself.
  for (unsigned s : deep) {
    SymbolModel coder = model;
    Bytes one;
    const std::string emitted = encode_all(coder, {s}, &one)[0];
    EXPECT_EQ(emitted.size(), depth_of(model, s)) << s;
    EXPECT_EQ(emitted, code_string(model.code_of(s))) << s;
    SymbolModel decoder = model;
    BitReader reader;
    reader.reset(one.data(), one.data() + one.size());
    EXPECT_EQ(decoder.decode_symbol(reader), s);
    EXPECT_FALSE(reader.overrun()) << s;
  }
}

// A geometric-like choice among a drifting handful of favourites, with rare
// symbols from the whole range to make the tree deep and lopsided: 140,000
// symbols, which take the model through 3 rebuilds.
std::vector<unsigned> skewed_symbols() {
  std::mt19937 random(314);
  std::vector<unsigned> symbols;
  for (int i = 0; i < 140000; ++i) {
    const unsigned phase = static_cast<unsigned>(i / 20000);
    unsigned s;
    const unsigned roll = random() % 100;
    if (roll < 60) {
      s = (phase * 37 + __builtin_ctz(random() | 0x100)) % 314;
    } else if (roll < 90) {
      s = 256 + random() % 58;
    } else {
      s = random() % 314;
    }
    symbols.push_back(s);
  }
  return symbols;
}

// A long run with a skewed, shifting mix of symbols, through several
// rebuilds: after every adaptation the tree is sound, and the decoder reads
// back every symbol.
TEST(SymbolModel, InvariantsHoldAfterEveryAdaptation) {
  const std::vector<unsigned> symbols = skewed_symbols();
  SymbolModel model = fresh_model();
  Bytes buffer(symbols.size() * 3 + 16);
  BitWriter writer;
  writer.reset(buffer.data());
  unsigned rebuilds = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const uint16_t root_before = model.weight(ROOT);
    model.encode_symbol(writer, symbols[i]);
    if (model.weight(ROOT) < root_before) ++rebuilds;
    ASSERT_TRUE(tree_is_sound(model)) << "after symbol " << i;
  }
  writer.flush();
  EXPECT_EQ(rebuilds, 3u);

  SymbolModel decoder = fresh_model();
  BitReader reader;
  reader.reset(buffer.data(), buffer.data() + writer.bytes_out());
  for (size_t i = 0; i < symbols.size(); ++i) {
    ASSERT_EQ(decoder.decode_symbol(reader), symbols[i]) << i;
  }
  EXPECT_FALSE(reader.overrun());
}

// The rebuild against the plain insertions, on the trees that two runs pass
// through: the skewed mix, whose many equal weights test the order of a new
// node among its equals, and the turns of long codes, which make the tree
// deep. A rebuild may be taken at any point, not only at REBUILD_WEIGHT.
TEST(SymbolModel, RebuildMatchesThePlainInsertions) {
  for (const std::vector<unsigned>& symbols : {skewed_symbols(), long_code_sequence()}) {
    SymbolModel model = fresh_model();
    Bytes buffer(symbols.size() * 3 + 16);
    BitWriter writer;
    writer.reset(buffer.data());
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (i % 499 == 0 || model.rebuild_due()) {
        SymbolModel rebuilt = model;
        rebuilt.rebuild_model();
        ASSERT_EQ(tree_mismatch(rebuilt, plain_rebuild(model)), "") << "before symbol " << i;
        ASSERT_TRUE(tree_is_sound(rebuilt)) << "before symbol " << i;
      }
      model.encode_symbol(writer, symbols[i]);
    }
  }
}

}  // namespace
}  // namespace condense::testing

// SymbolModel decoding: it climbs back along the slots its walk passed until
// a node changes slots, and by the parent links from there, where coding
// always climbs by the parent links. After every symbol the decoder's tree
// must equal, slot for slot, the tree of a coder given the same symbols.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "engine/position_code.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"
#include "support/item_stream.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

using engine::BitReader;
using engine::BitWriter;
using engine::SymbolModel;

// Decodes symbols from `stream` while a coder is given each symbol decoded,
// and fails at the first symbol after which the trees differ. A stream of
// symbols alone ends after `count` symbols; a stream of items (a copy symbol
// followed by its position, read and dropped) once they cover `count` bytes.
::testing::AssertionResult decoder_tracks_coder(const Bytes& stream, uint64_t count, bool items,
                                                size_t* rebuilds) {
  SymbolModel decoder;
  SymbolModel coder;
  decoder.reset_model();
  coder.reset_model();
  Bytes padded = stream;
  padded.resize(stream.size() + 64, 0);
  BitReader reader;
  reader.reset(padded.data(), padded.data() + padded.size());
  uint8_t scratch[16];
  BitWriter writer;
  *rebuilds = 0;
  uint64_t covered = 0;
  for (size_t i = 0; covered < count; ++i) {
    const uint16_t root_before = decoder.weight(SymbolModel::ROOT_NODE);
    const unsigned s = decoder.decode_symbol(reader);
    writer.reset(scratch);
    coder.encode_symbol(writer, s);
    if (!(decoder == coder)) {
      return ::testing::AssertionFailure() << "trees differ after symbol " << i << " (" << s << ")";
    }
    if (decoder.weight(SymbolModel::ROOT_NODE) < root_before) ++*rebuilds;
    if (!items) {
      ++covered;
    } else if (format::is_copy_symbol(s)) {
      engine::decode_position(reader);
      covered += format::copy_length(s);
    } else {
      ++covered;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(SymbolModelDecode, TreeMatchesTheCodersAfterEverySymbol) {
  struct Case {
    std::string name;
    std::vector<unsigned> symbols;
    size_t min_rebuilds = 0;
  };
  std::vector<Case> cases;
  // The leaf in slot 0 coded first, then again while it climbs.
  cases.push_back({"slot 0 first", {0, 0, 0, 0, 1, 2, 0, 313, 116, 0}, 0});
  // One symbol until two rebuilds: long runs of equal weights to scan past.
  cases.push_back({"one symbol", std::vector<unsigned>(100000, 65), 2});
  {
    // A skewed, drifting mix with rare symbols: deep, lopsided trees, many
    // trades of slots at every depth, and three rebuilds.
    std::mt19937 random(271828);
    std::vector<unsigned> mix;
    for (int i = 0; i < 140000; ++i) {
      const unsigned roll = random() % 100;
      if (roll < 60) {
        const unsigned favourite = static_cast<unsigned>(i / 20000) * 41;
        mix.push_back((favourite + __builtin_ctz(random() | 0x200)) % 314);
      } else if (roll < 90) {
        mix.push_back(256 + random() % 58);
      } else {
        mix.push_back(random() % 314);
      }
    }
    cases.push_back({"skewed mix", mix, 2});
  }
  for (const Case& c : cases) {
    size_t rebuilds = 0;
    EXPECT_TRUE(decoder_tracks_coder(symbol_stream(c.symbols), c.symbols.size(), false, &rebuilds))
        << c.name;
    EXPECT_GE(rebuilds, c.min_rebuilds) << c.name;
  }
}

// The Canterbury corpus as one stream, positions included.
TEST(SymbolModelDecode, TreeMatchesTheCodersOverTheCanterburyCorpus) {
  CONDENSE_REQUIRE_SHARED(shared);
  const Bytes file = read_file(shared / "golden" / "canterbury.cat.cnd");
  ASSERT_GT(file.size(), format::HEADER_SIZE);
  const Bytes stream(file.begin() + format::HEADER_SIZE, file.end());
  size_t rebuilds = 0;
  EXPECT_TRUE(decoder_tracks_coder(stream, format::load_header(file.data()), true, &rebuilds));
  // 570,025 items: a rebuild after the 65,207th symbol, then one every
  // 32,603 to 32,760 symbols.
  EXPECT_EQ(rebuilds, 16u);
}

}  // namespace
}  // namespace condense::testing

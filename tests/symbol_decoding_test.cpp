// Decoding symbols, by two decoders over one table of symbol streams.
//
// SymbolModel's plain walk climbs back along the slots its walk passed until
// a node changes slots, and by the parent links from there, where coding
// always climbs by the parent links: after every symbol the decoder's tree
// must equal, slot for slot, the tree of a coder given the same symbols.
//
// SymbolDecoder: after every symbol it has decoded the same symbol from the
// same bits as the plain walk, its tree equals the plain decoder's, and its
// lookup agrees with a bit-by-bit walk of that tree for every pattern.
//
// The streams cross rebuilds, trade slots at every depth and reach codes far
// longer than the lookup.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "engine/position_code.hpp"
#include "engine/symbol_decoder.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"
#include "support/item_stream.hpp"
#include "support/lookup_check.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

using engine::BitReader;
using engine::BitWriter;
using engine::SymbolDecoder;
using engine::SymbolModel;

uint64_t bits_used(const BitReader& reader, const Bytes& stream) {
  return static_cast<uint64_t>(reader.next() - stream.data()) * 8 - reader.held_bits();
}

// Decodes symbols from `stream` with the plain SymbolModel while a coder is
// given each symbol decoded, and fails at the first symbol after which the
// trees differ. A stream of symbols alone ends after `count` symbols; a
// stream of items (a copy symbol followed by its position, read and dropped)
// once they cover `count` bytes.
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

struct Tracking {
  size_t rebuilds = 0;
  size_t longer_than_lookup = 0;  // codes that took the walk on past the lookup
};

// Decodes `stream` with a SymbolDecoder and with the plain SymbolModel side
// by side, and fails at the first symbol after which they differ in the
// symbol, the bits taken or the tree, or the lookup disagrees with the tree.
// A stream of symbols alone ends after `count` symbols; a stream of items (a
// copy symbol followed by its position, read and dropped) once they cover
// `count` bytes. The lookup is checked after every `lookup_interval`-th
// symbol (each check walks the tree once for every pattern).
::testing::AssertionResult decoder_tracks_the_walk(Bytes stream, uint64_t count, bool items,
                                                   size_t lookup_interval, Tracking* tracking) {
  stream.resize(stream.size() + 64, 0);
  SymbolDecoder decoder;
  SymbolModel plain;
  decoder.reset_model();
  plain.reset_model();
  if (const std::string mismatch = lookup_mismatch(decoder); !mismatch.empty()) {
    return ::testing::AssertionFailure() << "at the start: " << mismatch;
  }
  BitReader fast_reader;
  BitReader plain_reader;
  fast_reader.reset(stream.data(), stream.data() + stream.size());
  plain_reader.reset(stream.data(), stream.data() + stream.size());
  uint64_t covered = 0;
  for (size_t i = 0; covered < count; ++i) {
    const uint16_t root_before = plain.weight(SymbolModel::ROOT_NODE);
    const uint64_t start = bits_used(plain_reader, stream);
    const unsigned expected = plain.decode_symbol(plain_reader);
    const unsigned symbol = decoder.decode_symbol(fast_reader);
    const uint64_t length = bits_used(plain_reader, stream) - start;
    if (symbol != expected || bits_used(fast_reader, stream) != bits_used(plain_reader, stream)) {
      return ::testing::AssertionFailure()
             << "symbol " << i << ": " << symbol << " in place of " << expected;
    }
    if (!(decoder.model() == plain)) {
      return ::testing::AssertionFailure() << "trees differ after symbol " << i;
    }
    if (i % lookup_interval == 0) {
      if (const std::string mismatch = lookup_mismatch(decoder); !mismatch.empty()) {
        return ::testing::AssertionFailure()
               << "after symbol " << i << " (" << symbol << "): " << mismatch;
      }
    }
    if (plain.weight(SymbolModel::ROOT_NODE) < root_before) ++tracking->rebuilds;
    if (length > SymbolDecoder::LOOKUP_BITS) ++tracking->longer_than_lookup;
    if (items && format::is_copy_symbol(symbol)) {
      engine::decode_position(fast_reader);
      engine::decode_position(plain_reader);
      covered += format::copy_length(symbol);
    } else {
      ++covered;
    }
  }
  return ::testing::AssertionSuccess();
}

// Symbols 256 to 265 in turns, each dropping out once coded its share, then
// every symbol once: leaves 18 and 19 levels deep, coded in full at the end.
std::vector<unsigned> turns_to_deep_codes() {
  std::vector<unsigned> shares = {304, 304, 609, 914, 1524, 2439, 3964, 6404, 10369, 16774};
  std::vector<unsigned> symbols;
  for (bool any = true; any;) {
    any = false;
    for (unsigned k = 0; k < shares.size(); ++k) {
      if (shares[k] == 0) continue;
      symbols.push_back(256 + k);
      --shares[k];
      any = true;
    }
  }
  for (unsigned s = 0; s < format::SYMBOL_COUNT; ++s) symbols.push_back(s);
  return symbols;
}

// The symbol streams both decoders are run over, with what each must reach:
// at least `min_rebuilds` rebuilds of the tree, and (checked where the
// lookup is) at least `min_longer_than_lookup` codes longer than it.
struct SymbolCase {
  std::string name;
  std::vector<unsigned> symbols;
  size_t min_rebuilds;
  size_t min_longer_than_lookup;
};

// The skewed mix: a drifting favourite, every `drift` symbols another, with
// rare symbols; trades at every depth, between subtrees of different depths
// too, and rebuilds.
std::vector<unsigned> skewed_mix(int size, int drift) {
  std::mt19937 random(271828);
  std::vector<unsigned> mix;
  for (int i = 0; i < size; ++i) {
    const unsigned roll = random() % 100;
    if (roll < 60) {
      const unsigned favourite = static_cast<unsigned>(i / drift) * 41;
      mix.push_back((favourite + __builtin_ctz(random() | 0x200)) % 314);
    } else if (roll < 90) {
      mix.push_back(256 + random() % 58);
    } else {
      mix.push_back(random() % 314);
    }
  }
  return mix;
}

const std::vector<SymbolCase>& symbol_cases() {
  static const std::vector<SymbolCase> cases = [] {
    std::vector<SymbolCase> built;
    // The leaf in slot 0 coded first, then again while it climbs.
    built.push_back({"slot 0 first", {0, 0, 0, 0, 1, 2, 0, 313, 116, 0}, 0, 0});
    // One symbol past a rebuild: its leaf climbs to the top past long runs
    // of equal weights, moving ever larger subtrees down; and on until two
    // rebuilds.
    built.push_back({"one symbol, one rebuild", std::vector<unsigned>(70000, 65), 1, 0});
    built.push_back({"one symbol, two rebuilds", std::vector<unsigned>(100000, 65), 2, 0});
    built.push_back({"turns to deep codes", turns_to_deep_codes(), 0, 300});
    built.push_back({"skewed mix", skewed_mix(70000, 10000), 1, 100});
    // Slower to drift, twice as long: deep, lopsided trees and two rebuilds.
    built.push_back({"skewed mix, slower", skewed_mix(140000, 20000), 2, 0});
    {
      // Near-uniform symbols: many leaves of equal weight at one depth, and
      // trades among them all the time.
      std::mt19937 random(64);
      std::vector<unsigned> flat;
      for (int i = 0; i < 20000; ++i) flat.push_back(32 + random() % 64);
      built.push_back({"flat 64 symbols", flat, 0, 0});
    }
    return built;
  }();
  return cases;
}

TEST(SymbolModelDecode, TreeMatchesTheCodersAfterEverySymbol) {
  for (const SymbolCase& c : symbol_cases()) {
    SCOPED_TRACE(c.name);
    size_t rebuilds = 0;
    EXPECT_TRUE(decoder_tracks_coder(symbol_stream(c.symbols), c.symbols.size(), false, &rebuilds));
    EXPECT_GE(rebuilds, c.min_rebuilds);
  }
}

TEST(SymbolDecoder, LookupFollowsTheTreeAfterEverySymbol) {
  for (const SymbolCase& c : symbol_cases()) {
    SCOPED_TRACE(c.name);
    Tracking tracking;
    EXPECT_TRUE(
        decoder_tracks_the_walk(symbol_stream(c.symbols), c.symbols.size(), false, 1, &tracking));
    EXPECT_GE(tracking.rebuilds, c.min_rebuilds);
    EXPECT_GE(tracking.longer_than_lookup, c.min_longer_than_lookup);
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

// The Canterbury corpus as one stream, positions included: real data, 16
// rebuilds, 570,025 items; the lookup checked after every 4th.
TEST(SymbolDecoder, LookupFollowsTheTreeOverTheCanterburyCorpus) {
  CONDENSE_REQUIRE_SHARED(shared);
  const Bytes file = read_file(shared / "golden" / "canterbury.cat.cnd");
  ASSERT_GT(file.size(), format::HEADER_SIZE);
  const Bytes stream(file.begin() + format::HEADER_SIZE, file.end());
  Tracking tracking;
  EXPECT_TRUE(
      decoder_tracks_the_walk(stream, format::load_header(file.data()), true, 4, &tracking));
  EXPECT_EQ(tracking.rebuilds, 16u);
  EXPECT_GT(tracking.longer_than_lookup, 0u);
}

}  // namespace
}  // namespace condense::testing

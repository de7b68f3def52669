// The modes of the chunked pass, one row each: which finder a mode searches
// with, how far, which parse turns the matches into items, and what the
// coder weighs beside that parse's items. The rows are the whole of what
// tells the fast, balanced and best modes apart; ChunkParser and ChunkedPass
// read them and branch on no mode. (The exact mode has no row: it runs
// CompressPass, whose greedy parse over ExactMatchFinder is fixed by the bytes it
// must reproduce.)
//
// A new mode is a value of ParseMode and a row here, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "compress/chunk_view.hpp"
#include "compress/parse_item.hpp"

namespace condense::encoder {

enum class ParseMode { fast, balanced, best };

// The finder a mode's parse searches with.
enum class Finder {
  hash_chains,  // ChunkChainFinder: a bounded walk of hash chains
  tree,         // ChunkTreeFinder: binary trees, every match length of one walk
};

// The finders and tables one parser works in (chunk_parser.cpp).
struct ParseWork;

// Where a parse writes: its items, room for chunk.size() of them; and, when
// the mode weighs a second list, that list too (room for chunk.size()) and
// its count. A parse of a mode that weighs none leaves `second` alone.
struct ParseOutput {
  ParseItem* items;
  ParseItem* second;
  size_t* second_count;
};

// A parse of one chunk, specialised by the row of `kMode`; returns the count
// of items written (chunk_parser.cpp).
template <ParseMode kMode>
size_t parse_greedy(ParseWork& work, const ChunkView& chunk, ParseOutput out);
template <ParseMode kMode>
size_t parse_lazy(ParseWork& work, const ChunkView& chunk, ParseOutput out);
template <ParseMode kMode>
size_t parse_priced(ParseWork& work, const ChunkView& chunk, ParseOutput out);

struct ModeRow {
  ParseMode mode;
  Finder finder;
  // The search: at most this many chain links or tree nodes walked, and a
  // match this long taken without looking further (0: the walk never stops
  // early).
  unsigned depth;
  unsigned good_enough;
  // The priced path: the longest matches kept at each position (a shorter
  // length takes the nearest longer match's distance), and how many rounds
  // of pricing by the chunk's own symbol counts. 0 and 0 without pricing.
  unsigned kept_matches;
  unsigned pricing_rounds;
  // greedy: each position takes the longest match found; lazy: two steps
  // of look-ahead, a literal or two going first when the match one or two
  // bytes on is longer; priced: the cheapest path through the kept matches,
  // starting from the lazy parse.
  size_t (*parse)(ParseWork& work, const ChunkView& chunk, ParseOutput out);
  // The coder weighs, chunk by chunk, the parse's second list (the lazy
  // parse it started from) against its items, and keeps the list that codes
  // in fewer bits.
  bool weighs_second;
  // On an input of a single chunk, the coder also runs the exact pass and
  // writes its stream when that is shorter.
  bool weighs_exact;
};

inline constexpr ModeRow MODE_ROWS[] = {
    // mode, finder, depth, good enough, kept, rounds, parse, weighs second, weighs exact
    {ParseMode::fast, Finder::hash_chains, 16, 40, 0, 0, parse_greedy<ParseMode::fast>, false,
     false},
    {ParseMode::balanced, Finder::tree, 48, 0, 0, 0, parse_lazy<ParseMode::balanced>, false, false},
    {ParseMode::best, Finder::tree, 48, 0, 4, 4, parse_priced<ParseMode::best>, true, true},
};

constexpr const ModeRow& mode_row(ParseMode mode) {
  return MODE_ROWS[static_cast<size_t>(mode)];
}

static_assert(
    [] {
      for (size_t i = 0; i < std::size(MODE_ROWS); ++i) {
        if (static_cast<size_t>(MODE_ROWS[i].mode) != i) return false;
      }
      return true;
    }(),
    "MODE_ROWS holds one row per ParseMode, in the order of its values");
// The best mode's second list is the very items of the balanced mode, so
// that it never writes more than the balanced mode on an input of one chunk:
// the same finder walked alike.
static_assert(mode_row(ParseMode::best).finder == mode_row(ParseMode::balanced).finder &&
                  mode_row(ParseMode::best).depth == mode_row(ParseMode::balanced).depth,
              "the best parse starts from the balanced parse");

}  // namespace condense::encoder

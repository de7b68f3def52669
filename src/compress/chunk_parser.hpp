// ChunkParser: turns one chunk of the input into the items that code it,
// by one of the three parses that trade time for size. Which parse, and its
// finder's limits, a mode's row in mode_table.hpp says.
//
// - fast: greedy, each position taking the longest match a short walk of
//   hash chains finds;
// - balanced: greedy with two steps of look-ahead over the longest matches
//   of the tree finder: a literal, or two, goes first when the match one or
//   two bytes on is longer;
// - best: the cheapest path through every match the tree finder reports,
//   priced by the code lengths the chunk's own symbol counts promise, in
//   four rounds: first from the balanced parse's counts, then three times
//   more, each from the counts of the path the round before found. The
//   balanced parse it starts from is the very parse of the balanced mode (the
//   tree finder walks alike whether it records matches or not), and can be
//   kept beside the best one, so that the coder may take the smaller.
//
// A parser depends on nothing but the chunk and its history, so chunks can be
// parsed on any thread, in any order, and give the same items. It owns all
// the memory it works in, allocated when it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "compress/chunk_view.hpp"
#include "compress/mode_table.hpp"
#include "compress/parse_item.hpp"

namespace condense::encoder {

class ChunkParser {
 public:
  // For chunks of at most `max_chunk` bytes.
  ChunkParser(ParseMode mode, size_t max_chunk);
  ~ChunkParser();
  ChunkParser(const ChunkParser&) = delete;
  ChunkParser& operator=(const ChunkParser&) = delete;

  // Writes the items of `chunk` to `items`, which has room for chunk.size()
  // of them, and returns how many there are. Each starts before chunk.end,
  // and their lengths add up to chunk.size() or up to chunk.lookahead more:
  // the last may cover the lookahead. No copy reaches more than MAX_DISTANCE
  // bytes back, nor before the chunk's history. REQUIRES: chunk.lookahead <=
  // LOOKAHEAD. A parser of a mode whose row weighs a second list, given
  // `second`, writes there too the lazy parse's items it started from (room
  // for chunk.size() of them), and their count to `second_count`, which is
  // 0 otherwise; the other parses ignore `second`.
  size_t parse(const ChunkView& chunk, ParseItem* items, ParseItem* second = nullptr,
               size_t* second_count = nullptr);

 private:
  const ModeRow& row_;
  std::unique_ptr<ParseWork> work_;
};

}  // namespace condense::encoder

// ChunkChainFinder: a chunked mode's hash-chain match finder; the fast
// mode's row in mode_table.hpp names it.
//
// Every position of the chunk and its history is put at the head of a chain
// of the earlier positions whose first three bytes hash alike, newest first.
// A search walks a bounded number of links and keeps the first of the
// longest matches it meets, so of equally long ones the nearest. Positions
// are offsets from the start of the chunk's history; the chain links live
// in a ring of 4096 entries, which a position 4036 or fewer bytes back has
// not yet been overwritten in.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/chunk_view.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

class ChunkChainFinder {
 public:
  static constexpr unsigned HASH_BITS = 14;
  static constexpr uint32_t NONE = UINT32_MAX;

  struct Match {
    unsigned length;  // 0 when no match of 3 or more bytes was found
    unsigned distance;
  };

  // Forgets every position; `base` is the first byte positions count from.
  void reset(const uint8_t* base) {
    base_ = base;
    std::memset(head_, 0xFF, sizeof(head_));
  }

  // REQUIRES: the three bytes at pos are readable.
  void insert(uint32_t pos) {
    const uint32_t h = hash3<HASH_BITS>(base_ + pos);
    chain_[pos & format::WINDOW_MASK] = head_[h];
    head_[h] = pos;
  }

  // The longest match for pos among at most `max_candidates` chain entries,
  // no longer than `limit`, reaching back at most `reach` bytes; then
  // inserts pos. A match of `good_enough` bytes ends the search.
  Match find_and_insert(uint32_t pos, unsigned limit, unsigned reach, unsigned max_candidates,
                        unsigned good_enough) {
    const uint8_t* here = base_ + pos;
    const uint32_t h = hash3<HASH_BITS>(here);
    uint32_t candidate = head_[h];
    chain_[pos & format::WINDOW_MASK] = candidate;
    head_[h] = pos;
    Match best{0, 0};
    if (limit < format::MIN_MATCH) return best;
    unsigned best_length = format::MIN_MATCH - 1;
    for (unsigned left = max_candidates; left != 0; --left) {
      if (candidate == NONE || pos - candidate > reach) break;
      const uint8_t* there = base_ + candidate;
      // A candidate can beat the best only where the best ends.
      if (there[best_length] == here[best_length]) {
        const unsigned length = common_length(there, here, 0, limit);
        if (length > best_length) {
          best_length = length;
          best = {length, pos - candidate};
          if (length >= good_enough || length >= limit) break;
        }
      }
      candidate = chain_[candidate & format::WINDOW_MASK];
    }
    return best;
  }

 private:
  const uint8_t* base_ = nullptr;
  uint32_t head_[1u << HASH_BITS];
  uint32_t chain_[format::WINDOW_SIZE];
};

}  // namespace condense::encoder

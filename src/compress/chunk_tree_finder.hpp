// ChunkTreeFinder: a chunked mode's binary-tree match finder; the rows of
// the balanced and best modes in mode_table.hpp name it. (The exact mode's
// trees, which must keep the shape their bytes depend on, are
// ExactMatchFinder's.)
//
// The positions whose first three bytes hash alike form one binary search
// tree, ordered by the bytes from each position on, with the newest position
// at the root: every insertion walks down from the root and splits the tree
// around the new key, which becomes the root. So each node is newer than the
// nodes below it, and the walk meets the candidates nearest first. Of the
// positions sharing at least L bytes with the new key, which lie side by side
// in key order, the newest is the top of their range and lies on the walk:
// the first match of each length the walk reports is the nearest one of
// that length (as long as the walk is not cut short by `max_depth`).
//
// Nodes are never removed: a node 4037 or more bytes back ends the walk, and
// so does everything below it, which is older still. Positions are offsets
// from the start of the chunk's history; the two links of each node live in
// a ring of 4096 entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "compress/chunk_view.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

class ChunkTreeFinder {
 public:
  static constexpr unsigned HASH_BITS = 15;
  static constexpr uint32_t NONE = UINT32_MAX;

  struct Match {
    uint16_t length;
    uint16_t distance;
  };

  void reset(const uint8_t* base) {
    base_ = base;
    std::memset(head_, 0xFF, sizeof(head_));
  }

  // Inserts pos, comparing at most `limit` bytes (what remains of the
  // chunk, at most 60) and reaching back at most `reach` bytes. With
  // `matches` given, writes there the matches met, longer each than the one
  // before, and returns how many; a match of `limit` bytes ends the walk.
  // REQUIRES: limit >= 3; `matches` has room for limit - 2 entries.
  template <bool record>
  unsigned insert(uint32_t pos, unsigned limit, unsigned reach, unsigned max_depth,
                  Match* matches) {
    const uint8_t* here = base_ + pos;
    const uint32_t h = hash3<HASH_BITS>(here);
    uint32_t node = head_[h];
    head_[h] = pos;
    uint32_t* pending_smaller = &links_[2 * (pos & format::WINDOW_MASK)];
    uint32_t* pending_greater = pending_smaller + 1;
    unsigned smaller_length = 0;  // shared with the last key found smaller
    unsigned greater_length = 0;  // shared with the last key found greater
    unsigned best_length = format::MIN_MATCH - 1;
    unsigned count = 0;
    unsigned length = 0;
    for (unsigned depth = max_depth;; --depth) {
      if (node == NONE || pos - node > reach || depth == 0) {
        *pending_smaller = NONE;
        *pending_greater = NONE;
        return count;
      }
      const uint8_t* there = base_ + node;
      uint32_t* node_links = &links_[2 * (node & format::WINDOW_MASK)];
      if (there[length] == here[length]) {
        length = common_length(there, here, length + 1, limit);
        if (record && length > best_length) {
          best_length = length;
          matches[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(pos - node)};
        }
        if (length >= limit) {
          // The same key as far as it is read: the new node takes its place.
          *pending_smaller = node_links[0];
          *pending_greater = node_links[1];
          return count;
        }
      }
      if (there[length] < here[length]) {
        *pending_smaller = node;
        pending_smaller = &node_links[1];
        node = node_links[1];
        smaller_length = length;
      } else {
        *pending_greater = node;
        pending_greater = &node_links[0];
        node = node_links[0];
        greater_length = length;
      }
      length = smaller_length < greater_length ? smaller_length : greater_length;
    }
  }

 private:
  const uint8_t* base_ = nullptr;
  uint32_t head_[1u << HASH_BITS];
  uint32_t links_[2 * format::WINDOW_SIZE];  // smaller, greater
};

}  // namespace condense::encoder

// MatchFinder: insertion, replacement and removal over the 256 search trees.
#include "compress/match_finder.hpp"

namespace condense::compress {

using format::MIN_MATCH;
using format::WINDOW_MASK;

void MatchFinder::reset_trees() {
  for (unsigned r = 0; r < ROOT_COUNT; ++r) right_link_[FIRST_ROOT + r] = NO_NODE;
  for (unsigned p = 0; p < NO_NODE; ++p) parent_link_[p] = NO_NODE;
}

void MatchFinder::insert_position(unsigned pos) {
  const uint8_t* const key = window_ + pos;
  int c = 1;
  unsigned n = FIRST_ROOT + key[0];
  left_link_[pos] = right_link_[pos] = NO_NODE;
  best_length_ = 0;
  for (;;) {
    uint16_t& link = c >= 0 ? right_link_[n] : left_link_[n];
    if (link == NO_NODE) {
      link = static_cast<uint16_t>(pos);
      parent_link_[pos] = static_cast<uint16_t>(n);
      return;
    }
    n = link;
    // Byte 0 is shared by every key of the tree.
    const uint8_t* const other = window_ + n;
    unsigned m = 1;
    c = 0;
    for (; m < KEY_LENGTH; ++m) {
      c = static_cast<int>(key[m]) - static_cast<int>(other[m]);
      if (c != 0) break;
    }
    if (m >= MIN_MATCH) {
      const unsigned value = ((pos - n) & WINDOW_MASK) - 1;
      if (static_cast<int>(m) > best_length_) {
        best_position_ = value;
        best_length_ = static_cast<int>(m);
        if (m == KEY_LENGTH) {
          replace_node(n, pos);
          return;
        }
      }
      if (static_cast<int>(m) == best_length_ && value < best_position_) best_position_ = value;
    }
  }
}

// pos has the same key as old_node: it takes old_node's place in the tree.
void MatchFinder::replace_node(unsigned old_node, unsigned pos) {
  parent_link_[pos] = parent_link_[old_node];
  left_link_[pos] = left_link_[old_node];
  right_link_[pos] = right_link_[old_node];
  parent_link_[left_link_[old_node]] = static_cast<uint16_t>(pos);
  parent_link_[right_link_[old_node]] = static_cast<uint16_t>(pos);
  const unsigned up = parent_link_[old_node];
  if (right_link_[up] == old_node) {
    right_link_[up] = static_cast<uint16_t>(pos);
  } else {
    left_link_[up] = static_cast<uint16_t>(pos);
  }
  parent_link_[old_node] = NO_NODE;
}

void MatchFinder::remove_position(unsigned pos) {
  if (parent_link_[pos] == NO_NODE) return;
  unsigned q;
  if (right_link_[pos] == NO_NODE) {
    q = left_link_[pos];
  } else if (left_link_[pos] == NO_NODE) {
    q = right_link_[pos];
  } else {
    q = left_link_[pos];
    if (right_link_[q] != NO_NODE) {
      // The greatest key below pos's takes its place.
      do {
        q = right_link_[q];
      } while (right_link_[q] != NO_NODE);
      right_link_[parent_link_[q]] = left_link_[q];
      parent_link_[left_link_[q]] = parent_link_[q];
      left_link_[q] = left_link_[pos];
      parent_link_[left_link_[pos]] = static_cast<uint16_t>(q);
    }
    right_link_[q] = right_link_[pos];
    parent_link_[right_link_[pos]] = static_cast<uint16_t>(q);
  }
  parent_link_[q] = parent_link_[pos];
  const unsigned up = parent_link_[pos];
  if (right_link_[up] == pos) {
    right_link_[up] = static_cast<uint16_t>(q);
  } else {
    left_link_[up] = static_cast<uint16_t>(q);
  }
  parent_link_[pos] = NO_NODE;
}

}  // namespace condense::compress

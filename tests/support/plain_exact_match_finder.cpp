// PlainExactMatchFinder: the byte-by-byte walk, replacement and removal.
#include "support/plain_exact_match_finder.hpp"

#include "format/constants.hpp"

namespace condense::testing {

using encoder::Side;
using format::MIN_MATCH;
using format::WINDOW_MASK;

void PlainExactMatchFinder::reset_trees() {
  for (unsigned r = 0; r < ROOT_COUNT; ++r) links_[FIRST_ROOT + r][Side::right] = NO_NODE;
  for (unsigned p = 0; p < NO_NODE; ++p) parent_link_[p] = NO_NODE;
}

// Down from the root, taking every node met as a candidate: the longest
// shared prefix of 3 bytes or more wins, the nearest of equally long ones.
// The new key ends as a leaf, or takes the place of the node with its key.
void PlainExactMatchFinder::insert_position(unsigned pos) {
  const uint8_t* const key = window_ + pos;
  unsigned n = FIRST_ROOT + key[0];
  Side side = Side::right;  // a root's one link
  links_[pos][Side::left] = links_[pos][Side::right] = NO_NODE;
  best_length_ = 0;
  for (;;) {
    uint16_t& link = links_[n][side];
    if (link == NO_NODE) {
      link = static_cast<uint16_t>(pos);
      parent_link_[pos] = static_cast<uint16_t>(n);
      return;
    }
    n = link;
    // Byte 0 is shared by every key of the tree.
    const uint8_t* const other = window_ + n;
    unsigned m = 1;
    while (m < KEY_LENGTH && key[m] == other[m]) ++m;
    if (m >= MIN_MATCH) {
      const unsigned value = ((pos - n) & WINDOW_MASK) - 1;
      if (static_cast<int>(m) > best_length_) {
        best_position_ = value;
        best_length_ = static_cast<int>(m);
      } else if (static_cast<int>(m) == best_length_ && value < best_position_) {
        best_position_ = value;
      }
    }
    if (m == KEY_LENGTH) {
      replace_node(n, pos);
      return;
    }
    side = encoder::side_of(key[m] > other[m]);
  }
}

// pos has the same key as old_node: it takes old_node's place in the tree.
void PlainExactMatchFinder::replace_node(unsigned old_node, unsigned pos) {
  const unsigned left = links_[old_node][Side::left];
  const unsigned right = links_[old_node][Side::right];
  const unsigned up = parent_link_[old_node];
  parent_link_[pos] = static_cast<uint16_t>(up);
  links_[pos][Side::left] = static_cast<uint16_t>(left);
  links_[pos][Side::right] = static_cast<uint16_t>(right);
  parent_link_[left] = static_cast<uint16_t>(pos);
  parent_link_[right] = static_cast<uint16_t>(pos);
  links_[up][child_side(up, old_node)] = static_cast<uint16_t>(pos);
  parent_link_[old_node] = NO_NODE;
}

// A position with one child or none gives its place to that child; one with
// two children to the greatest key below its own.
void PlainExactMatchFinder::remove_position(unsigned pos) {
  if (parent_link_[pos] == NO_NODE) return;
  unsigned q;
  if (links_[pos][Side::right] == NO_NODE) {
    q = links_[pos][Side::left];
  } else if (links_[pos][Side::left] == NO_NODE) {
    q = links_[pos][Side::right];
  } else {
    q = links_[pos][Side::left];
    if (links_[q][Side::right] != NO_NODE) {
      do {
        q = links_[q][Side::right];
      } while (links_[q][Side::right] != NO_NODE);
      links_[parent_link_[q]][Side::right] = links_[q][Side::left];
      parent_link_[links_[q][Side::left]] = parent_link_[q];
      links_[q][Side::left] = links_[pos][Side::left];
      parent_link_[links_[pos][Side::left]] = static_cast<uint16_t>(q);
    }
    links_[q][Side::right] = links_[pos][Side::right];
    parent_link_[links_[pos][Side::right]] = static_cast<uint16_t>(q);
  }
  parent_link_[q] = parent_link_[pos];
  const unsigned up = parent_link_[pos];
  links_[up][child_side(up, pos)] = static_cast<uint16_t>(q);
  parent_link_[pos] = NO_NODE;
}

}  // namespace condense::testing

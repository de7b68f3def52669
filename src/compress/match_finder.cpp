// MatchFinder: insertion, replacement and removal over the 256 search trees.
#include "compress/match_finder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace condense::compress {

using format::MIN_MATCH;
using format::WINDOW_MASK;

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::reset_trees() {
  for (unsigned r = 0; r < ROOT_COUNT; ++r) links_[FIRST_ROOT + r][RIGHT] = NO_NODE;
  for (unsigned p = 0; p < NO_NODE; ++p) parent_link_[p] = NO_NODE;
}

// The plain walk: every key compared byte by byte from its second byte, the
// results updated exactly as the steps say.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_plain(unsigned pos) {
  const uint8_t* const key = window_ + pos;
  int c = 1;
  unsigned n = FIRST_ROOT + key[0];
  links_[pos][LEFT] = links_[pos][RIGHT] = NO_NODE;
  best_length_ = 0;
  for (;;) {
    uint16_t& link = links_[n][c >= 0 ? RIGHT : LEFT];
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

namespace {

uint64_t load_word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

// Index of the first differing byte of two words loaded from memory.
unsigned first_difference(uint64_t diff) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(diff)) >> 3;
  } else {
    return static_cast<unsigned>(std::countl_zero(diff)) >> 3;
  }
}

}  // namespace

// The same walk, visiting the same nodes in the same order with the same
// shared lengths, done faster:
// - Keys are compared 8 bytes at a time, from the first byte not already
//   known to be shared: every key below a node lies between the nearest
//   smaller and the nearest greater key passed so far, so it shares at least
//   the smaller of their shared lengths with the new key.
// - The match is kept as one score, length * 4096 + (4096 - distance), whose
//   maximum is the longest match and, among equals, the nearest: the same
//   choice as the plain rules, made without branches.
// - A shared length of 60 needs every word equal, so only the slower path
//   that compares further words can meet it.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_fast(unsigned pos) {
  constexpr unsigned LAST_WORD = KEY_LENGTH - 8;  // the last word ends at the key's last byte
  const uint8_t* const key = window_ + pos;
  unsigned n = FIRST_ROOT + key[0];
  links_[pos][LEFT] = links_[pos][RIGHT] = NO_NODE;
  unsigned best_score = 0;
  unsigned lower_shared = 1;  // byte 0 is shared by every key of the tree
  unsigned upper_shared = 1;
  unsigned side = RIGHT;  // the first step from a root always goes right
  for (;;) {
    const unsigned next = links_[n][side];
    if (next == NO_NODE) break;
    n = next;
    const uint8_t* const other = window_ + n;
    unsigned i = std::min(std::min(lower_shared, upper_shared), LAST_WORD);
    uint64_t diff = load_word(key + i) ^ load_word(other + i);
    while (diff == 0) {
      // The rereading of bytes before i by the last word is harmless: they are equal.
      if (i == LAST_WORD) {
        // All 60 bytes equal: pos takes n's place.
        best_score = (KEY_LENGTH << 12) | ((n - pos) & WINDOW_MASK);
        replace_node(n, pos);
        best_length_ = static_cast<int>(KEY_LENGTH);
        best_position_ = WINDOW_MASK - (best_score & WINDOW_MASK);
        return;
      }
      i = std::min(i + 8, LAST_WORD);
      diff = load_word(key + i) ^ load_word(other + i);
    }
    const unsigned m = i + first_difference(diff);
    const unsigned score = m >= MIN_MATCH ? (m << 12) | ((n - pos) & WINDOW_MASK) : 0;
    best_score = std::max(best_score, score);
    // A branch, not a select: the next link can then be fetched before the
    // comparison is done whenever the direction is predictable.
    if (key[m] > other[m]) {
      lower_shared = m;
      side = RIGHT;
    } else {
      upper_shared = m;
      side = LEFT;
    }
  }
  links_[n][side] = static_cast<uint16_t>(pos);
  parent_link_[pos] = static_cast<uint16_t>(n);
  best_length_ = static_cast<int>(best_score >> 12);
  if (best_score != 0) best_position_ = WINDOW_MASK - (best_score & WINDOW_MASK);
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_position(unsigned pos) {
  if constexpr (kCompare == KeyCompare::byte_by_byte) {
    insert_plain(pos);
  } else {
    insert_fast(pos);
  }
}

// pos has the same key as old_node: it takes old_node's place in the tree.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::replace_node(unsigned old_node, unsigned pos) {
  const unsigned left = links_[old_node][LEFT];
  const unsigned right = links_[old_node][RIGHT];
  parent_link_[pos] = parent_link_[old_node];
  links_[pos][LEFT] = static_cast<uint16_t>(left);
  links_[pos][RIGHT] = static_cast<uint16_t>(right);
  parent_link_[left] = static_cast<uint16_t>(pos);
  parent_link_[right] = static_cast<uint16_t>(pos);
  const unsigned up = parent_link_[old_node];
  links_[up][links_[up][RIGHT] == old_node ? RIGHT : LEFT] = static_cast<uint16_t>(pos);
  parent_link_[old_node] = NO_NODE;
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_position(unsigned pos) {
  if (parent_link_[pos] == NO_NODE) return;
  unsigned q;
  if (links_[pos][RIGHT] == NO_NODE) {
    q = links_[pos][LEFT];
  } else if (links_[pos][LEFT] == NO_NODE) {
    q = links_[pos][RIGHT];
  } else {
    q = links_[pos][LEFT];
    if (links_[q][RIGHT] != NO_NODE) {
      // The greatest key below pos's takes its place.
      do {
        q = links_[q][RIGHT];
      } while (links_[q][RIGHT] != NO_NODE);
      links_[parent_link_[q]][RIGHT] = links_[q][LEFT];
      parent_link_[links_[q][LEFT]] = parent_link_[q];
      links_[q][LEFT] = links_[pos][LEFT];
      parent_link_[links_[pos][LEFT]] = static_cast<uint16_t>(q);
    }
    links_[q][RIGHT] = links_[pos][RIGHT];
    parent_link_[links_[pos][RIGHT]] = static_cast<uint16_t>(q);
  }
  parent_link_[q] = parent_link_[pos];
  const unsigned up = parent_link_[pos];
  links_[up][links_[up][RIGHT] == pos ? RIGHT : LEFT] = static_cast<uint16_t>(q);
  parent_link_[pos] = NO_NODE;
}

template class BasicMatchFinder<KeyCompare::byte_by_byte>;
template class BasicMatchFinder<KeyCompare::word_skip>;

}  // namespace condense::compress

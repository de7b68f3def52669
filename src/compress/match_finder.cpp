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

template <KeyCompare kCompare>
unsigned BasicMatchFinder<kCompare>::shared_length(const uint8_t* key, const uint8_t* other,
                                                   unsigned known) {
  if constexpr (kCompare == KeyCompare::byte_by_byte) {
    (void)known;
    unsigned m = 1;
    while (m < KEY_LENGTH && key[m] == other[m]) ++m;
    return m;
  } else {
    // Eight bytes at a time; the last word is moved back to end at the key's
    // last byte rather than read past it (the bytes it re-reads are equal).
    constexpr unsigned LAST_WORD = KEY_LENGTH - 8;
    unsigned i = known;
    for (;;) {
      i = std::min(i, LAST_WORD);
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, key + i, sizeof(a));
      std::memcpy(&b, other + i, sizeof(b));
      const uint64_t diff = a ^ b;
      if (diff != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          return i + (static_cast<unsigned>(std::countr_zero(diff)) >> 3);
        } else {
          return i + (static_cast<unsigned>(std::countl_zero(diff)) >> 3);
        }
      }
      i += 8;
      if (i >= KEY_LENGTH) return KEY_LENGTH;
    }
  }
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_position(unsigned pos) {
  const uint8_t* const key = window_ + pos;
  unsigned n = FIRST_ROOT + key[0];
  links_[pos][LEFT] = links_[pos][RIGHT] = NO_NODE;
  best_length_ = 0;
  // The shared lengths with the nearest smaller and the nearest greater key
  // passed so far. Every key below lies between those two, so it shares at
  // least the smaller length with ours and those bytes need no comparing.
  // Byte 0 is shared by every key of the tree.
  unsigned lower_shared = 1;
  unsigned upper_shared = 1;
  unsigned side = RIGHT;  // the first step from a root always goes right
  for (;;) {
    uint16_t& link = links_[n][side];
    if (link == NO_NODE) {
      link = static_cast<uint16_t>(pos);
      parent_link_[pos] = static_cast<uint16_t>(n);
      return;
    }
    n = link;
    const uint8_t* const other = window_ + n;
    const unsigned m = shared_length(key, other, std::min(lower_shared, upper_shared));
    if (m >= MIN_MATCH) {
      const unsigned value = ((pos - n) & WINDOW_MASK) - 1;
      if (static_cast<int>(m) > best_length_) {
        best_position_ = value;
        best_length_ = static_cast<int>(m);
        if (m == KEY_LENGTH) {
          replace_node(n, pos);
          return;
        }
      } else if (static_cast<int>(m) == best_length_ && value < best_position_) {
        best_position_ = value;
      }
    }
    // m < 60 here, so the keys differ at byte m.
    if (key[m] > other[m]) {
      side = RIGHT;
      lower_shared = m;
    } else {
      side = LEFT;
      upper_shared = m;
    }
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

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

// Length of the prefix two keys of one tree share (1..60), given that their
// first `known` bytes (at least 1) are equal. 8 bytes at a time; the last word
// ends at the key's last byte, and rereading bytes before `known` is harmless.
unsigned shared_length(const uint8_t* a, const uint8_t* b, unsigned known) {
  constexpr unsigned LAST_WORD = format::MAX_MATCH - 8;
  unsigned i = std::min(known, LAST_WORD);
  for (;;) {
    const uint64_t diff = load_word(a + i) ^ load_word(b + i);
    if (diff != 0) return i + first_difference(diff);
    if (i == LAST_WORD) return format::MAX_MATCH;
    i = std::min(i + 8, LAST_WORD);
  }
}

}  // namespace

// The same walk, visiting the same nodes in the same order with the same
// shared lengths, done faster. At node n the walk knows m, the length shared
// by the new key K and n's key, and the side of n that K lies on. n's child r
// on that side shares s = parent_shared_[r] bytes with n, and:
// - s > m: r agrees with n at byte m, where K differs from n, so K shares m
//   bytes with r too and lies on the same side of r as of n;
// - s < m: r differs from n at byte s, where K agrees with n, so K shares s
//   bytes with r and lies on r's other side (the side n is on);
// - s == m: only the bytes from m on need comparing, and byte m alone
//   settles it when it differs.
// The match is kept as one score, length * 4096 + (4096 - distance), whose
// maximum is the longest match and, among equals, the nearest: the same
// choice as the plain rules, made without branches.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_fast(unsigned pos) {
  const uint8_t* const key = window_ + pos;
  unsigned n = FIRST_ROOT + key[0];
  links_[pos][LEFT] = links_[pos][RIGHT] = NO_NODE;
  unsigned side = RIGHT;  // the first step from a root always goes right
  unsigned m = 0;         // below a root nothing is known yet
  unsigned best_score = 0;
  unsigned next = links_[n][RIGHT];
  if (next != NO_NODE) {
    n = next;
    m = shared_length(key, window_ + n, 1);  // byte 0 is shared by every key of the tree
    unsigned key_byte = 0;                   // key[m] while m < 60
    unsigned length_part = 0;                // m << 12, the length's part of a score
    for (;;) {
      if (m == KEY_LENGTH) {
        // All 60 bytes equal: pos takes n's place.
        replace_node(n, pos);
        best_length_ = static_cast<int>(KEY_LENGTH);
        best_position_ = ((pos - n) & WINDOW_MASK) - 1;
        return;
      }
      key_byte = key[m];
      length_part = m << 12;
      side = key_byte > window_[n + m] ? RIGHT : LEFT;
      // Down the path for as long as the shared lengths with the parents, or
      // the one byte at m, tell where K goes.
      for (;;) {
        // A shared length below 3 gives a score below 3 * 4096, which the
        // end tells apart from a match.
        best_score = std::max(best_score, length_part | ((n - pos) & WINDOW_MASK));
        next = links_[n][side];
        if (next == NO_NODE) break;
        n = next;
        const unsigned s = parent_shared_[n];
        if (s != m) {
          if (s < m) {
            m = s;
            key_byte = key[m];
            length_part = m << 12;
            side ^= 1;
          }
          continue;
        }
        const unsigned other_byte = window_[n + m];
        if (other_byte == key_byte) break;
        // A branch, not a select: along a run of one direction it is
        // predicted, and the next link is fetched before the byte arrives.
        if ((key_byte > other_byte) != (side == RIGHT)) [[unlikely]]
          side ^= 1;
      }
      if (next == NO_NODE) break;
      m = shared_length(key, window_ + n, m + 1);
    }
  }
  links_[n][side] = static_cast<uint16_t>(pos);
  parent_link_[pos] = static_cast<uint16_t>(n);
  parent_shared_[pos] = static_cast<uint8_t>(m);
  if (best_score >= (MIN_MATCH << 12)) {
    best_length_ = static_cast<int>(best_score >> 12);
    best_position_ = WINDOW_MASK - (best_score & WINDOW_MASK);
  } else {
    best_length_ = 0;
  }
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
  // Same key, so the same shared lengths: pos's with its new parent, and its
  // children's with pos.
  if constexpr (kCompare == KeyCompare::word_skip) parent_shared_[pos] = parent_shared_[old_node];
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::update_parent_shared(unsigned node) {
  if (node == NO_NODE) return;
  const unsigned parent = parent_link_[node];
  if (parent >= FIRST_ROOT) return;  // unused right below a root
  parent_shared_[node] = static_cast<uint8_t>(shared_length(window_ + node, window_ + parent, 1));
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_position(unsigned pos) {
  if (parent_link_[pos] == NO_NODE) return;
  unsigned q;
  // Nodes that get a new parent in the deeper case: the replacement's old left
  // child and pos's left child.
  unsigned moved_below = NO_NODE;
  unsigned adopted_left = NO_NODE;
  unsigned adopted_right = NO_NODE;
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
      moved_below = links_[q][LEFT];
      links_[q][LEFT] = links_[pos][LEFT];
      parent_link_[links_[pos][LEFT]] = static_cast<uint16_t>(q);
      adopted_left = links_[pos][LEFT];
    }
    links_[q][RIGHT] = links_[pos][RIGHT];
    parent_link_[links_[pos][RIGHT]] = static_cast<uint16_t>(q);
    adopted_right = links_[pos][RIGHT];
  }
  parent_link_[q] = parent_link_[pos];
  const unsigned up = parent_link_[pos];
  links_[up][links_[up][RIGHT] == pos ? RIGHT : LEFT] = static_cast<uint16_t>(q);
  parent_link_[pos] = NO_NODE;
  if constexpr (kCompare == KeyCompare::word_skip) {
    update_parent_shared(q);
    update_parent_shared(moved_below);
    update_parent_shared(adopted_left);
    update_parent_shared(adopted_right);
  }
}

template class BasicMatchFinder<KeyCompare::byte_by_byte>;
template class BasicMatchFinder<KeyCompare::word_skip>;

}  // namespace condense::compress

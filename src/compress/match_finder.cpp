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
  last_inserted_ = NO_NODE;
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

// The descent from n, a position on pos's path whose key shares m (< 60)
// bytes with pos's, taking n's link on `side`, down to where pos belongs:
// fills `near` with the leaf's parent and neighbours, or the equal key. It
// passes the same nodes as a byte-by-byte walk would. At node n the walk
// knows m and the side of n that pos's key K lies on; n's child r on that
// side shares s = parent_shared_[r] bytes with n, and:
// - s > m: r agrees with n at byte m, where K differs from n, so K shares m
//   bytes with r too and lies on the same side of r as of n;
// - s < m: r differs from n at byte s, where K agrees with n, so K shares s
//   bytes with r and lies on r's other side (the side n is on);
// - s == m: only the bytes from m on need comparing, and byte m alone
//   settles it when it differs.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::descend_from(unsigned pos, unsigned n, unsigned m, unsigned side,
                                              Neighbours& near) const {
  const uint8_t* const key = window_ + pos;
  for (;;) {
    unsigned key_byte = key[m];
    unsigned next;
    for (;;) {
      next = links_[n][side];
      if (next == NO_NODE) break;
      n = next;
      const unsigned s = parent_shared_[n];
      if (s != m) {
        if (s < m) {
          m = s;
          key_byte = key[m];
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
    if (m == KEY_LENGTH) {
      near.equal = n;
      return;
    }
    side = key[m] > window_[n + m] ? RIGHT : LEFT;
  }
  // A new leaf sits in key order right next to its parent, on its side; its
  // other neighbour, beyond the parent's next key, shares with pos's key what
  // the parent's key shares with it, unless that is m or more.
  near.parent = n;
  near.side = side;
  const unsigned other = order_[n][side];
  unsigned other_shared = 0;
  if (other != NO_NODE) {
    const unsigned s = next_shared_[side == RIGHT ? n : other];
    other_shared = s != m ? s : shared_length(key, window_ + other, m);
  }
  near.set(side, n, m, other, other_shared);
}

// The whole descent, from the top of pos's tree.
template <KeyCompare kCompare>
typename BasicMatchFinder<kCompare>::Neighbours BasicMatchFinder<kCompare>::descend(
    unsigned pos) const {
  Neighbours near;
  const uint8_t* const key = window_ + pos;
  const unsigned root = FIRST_ROOT + key[0];
  const unsigned top = links_[root][RIGHT];
  if (top == NO_NODE) {
    near.parent = root;
    near.side = RIGHT;
    return near;
  }
  const unsigned m = shared_length(key, window_ + top, 1);  // byte 0 is shared by the whole tree
  if (m == KEY_LENGTH) {
    near.equal = top;
    return near;
  }
  descend_from(pos, top, m, key[m] > window_[top + m] ? RIGHT : LEFT, near);
  return near;
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::link_in_order(unsigned pos, const Neighbours& near) {
  const unsigned smaller = near.smaller;
  const unsigned greater = near.greater;
  order_[pos][LEFT] = static_cast<uint16_t>(smaller);
  order_[pos][RIGHT] = static_cast<uint16_t>(greater);
  order_[smaller][RIGHT] = static_cast<uint16_t>(pos);  // scratch when missing
  order_[greater][LEFT] = static_cast<uint16_t>(pos);
  next_shared_[smaller] = static_cast<uint8_t>(near.smaller_shared);
  next_shared_[pos] = static_cast<uint8_t>(near.greater_shared);
  remember(pos, near);
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remember(unsigned pos, const Neighbours& near) {
  last_inserted_ = pos;
  fingers_[LEFT] = near.smaller;
  fingers_[RIGHT] = near.greater;
  finger_shared_[LEFT] = near.smaller_shared;
  finger_shared_[RIGHT] = near.greater_shared;
}

// Moves a cursor one key along the key order towards pos's key. True when
// the step has found the two positions around pos's key, or one with an
// equal key, and filled `near`. What consecutive keys share (next_shared_)
// settles most steps without reading a key byte, as parent_shared_ does in a
// descent.
template <KeyCompare kCompare>
bool BasicMatchFinder<kCompare>::step_toward(const uint8_t* key, Cursor& cursor,
                                             Neighbours& near) const {
  const unsigned way = cursor.way;
  const unsigned ahead = order_[cursor.behind][way];
  unsigned s = 0;  // what ahead's key shares with pos's, once known
  if (ahead != NO_NODE) {
    // What behind's and ahead's keys share.
    s = next_shared_[way == RIGHT ? cursor.behind : ahead];
    if (s > cursor.m) {
      // ahead agrees with behind where pos's key leaves it, so pos's key lies
      // beyond ahead as well and shares the same bytes with it.
      cursor.behind = ahead;
      return false;
    }
    if (s == cursor.m) {
      s = shared_length(key, window_ + ahead, s);
      if (s == KEY_LENGTH) {
        near.equal = ahead;
        return true;
      }
      if ((key[s] > window_[ahead + s]) == (way == RIGHT)) {
        cursor.behind = ahead;
        cursor.m = s;
        return false;
      }
    }
    // Otherwise ahead leaves behind's key before pos's key does (s < m), or
    // the bytes say so: pos's key lies between behind and ahead.
  }
  near.set(way, cursor.behind, cursor.m, ahead, s);
  return true;
}

// Finds pos's place starting next to where the last insertion's neighbours
// lead. When the last insertion was pos - 1, a neighbour d that shared
// k >= 2 bytes with it gives d + 1, whose key shares exactly k - 1 bytes with
// pos's and lies on the same side of it: both keys are the earlier ones with
// their first byte dropped. A +1 that wraps from 4095 to 0 is left out: key 0
// starts at storage index 0, not at the mirror. From the closer of the two
// (the one sharing more) the walk takes a few steps along the key order,
// which ends most searches. A longer gap is left to a descent from the top,
// which costs less than climbing to where the gap's ends meet: there the
// descent would start high in the tree anyway.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::find_place(unsigned pos, Neighbours& near) const {
  constexpr unsigned LIST_STEPS = 6;
  if (pos == last_inserted_ + 1) {
    const unsigned first = finger_shared_[RIGHT] > finger_shared_[LEFT] ? RIGHT : LEFT;
    for (const unsigned side : {first, first ^ 1}) {
      const unsigned neighbour = fingers_[side];
      if (neighbour >= WINDOW_MASK || finger_shared_[side] < 2) continue;
      const unsigned finger = neighbour + 1;
      if (parent_link_[finger] == NO_NODE) continue;
      Cursor cursor{finger, finger_shared_[side] - 1, side ^ 1};
      const uint8_t* const key = window_ + pos;
      for (unsigned step = 0; step < LIST_STEPS; ++step) {
        if (step_toward(key, cursor, near)) return;
      }
      break;
    }
  }
  near = descend(pos);
}

// Hangs pos below its parent. When only its neighbours are known: of a new
// key's two neighbours in key order one is an ancestor of the other, the
// lower one has the free child link on the new key's side, and that is the
// parent.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::attach_leaf(unsigned pos, const Neighbours& near) {
  unsigned parent = near.parent;
  unsigned side = near.side;
  if (parent == NO_NODE) {
    const unsigned smaller = near.smaller;
    if (smaller != NO_NODE && links_[smaller][RIGHT] == NO_NODE) {
      parent = smaller;
      side = RIGHT;
    } else {
      parent = near.greater;
      side = LEFT;
    }
  }
  links_[pos][LEFT] = links_[pos][RIGHT] = NO_NODE;
  links_[parent][side] = static_cast<uint16_t>(pos);
  parent_link_[pos] = static_cast<uint16_t>(parent);
  parent_shared_[pos] = static_cast<uint8_t>(near.shared_on(side ^ 1));
  link_in_order(pos, near);
}

// The results a descent to the new leaf pos would gather. Every key of the
// tree shares at most as much with pos's as one of its two neighbours does,
// and both neighbours lie on the path, so the longest match is the longer of
// the two. Of the path's nodes sharing that much the nearest wins; they are
// found walking up from the leaf. On each side of pos the ancestors' keys
// lie farther from pos's the higher they are, so what they share only
// shrinks: a side is done at its first ancestor sharing less, or at once
// when its neighbour shares less.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::score_ancestors(unsigned pos, unsigned smaller_shared,
                                                 unsigned greater_shared) {
  const unsigned longest = std::max(smaller_shared, greater_shared);
  if (longest < MIN_MATCH) {
    best_length_ = 0;
    return;
  }
  const uint8_t* const key = window_ + pos;
  bool open[2] = {smaller_shared == longest, greater_shared == longest};
  unsigned nearest = WINDOW_MASK;
  unsigned child = pos;
  unsigned node = parent_link_[pos];
  unsigned m = parent_shared_[pos];  // what pos's key shares with node's
  for (;;) {
    // node lies on pos's smaller side when pos is in its right subtree.
    const unsigned side = links_[node][RIGHT] == child ? LEFT : RIGHT;
    if (m == longest) {
      nearest = std::min(nearest, ((pos - node) & WINDOW_MASK) - 1);
    } else {
      open[side] = false;
      if (!open[side ^ 1]) break;
    }
    const unsigned up = parent_link_[node];
    if (up >= FIRST_ROOT) break;
    // pos shares m bytes with node, node s with up: pos shares the smaller
    // with up when they differ, and at least m when they are equal.
    const unsigned s = parent_shared_[node];
    m = s != m ? std::min(s, m) : shared_length(key, window_ + up, m);
    child = node;
    node = up;
  }
  best_length_ = static_cast<int>(longest);
  best_position_ = nearest;
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_fast(unsigned pos, bool scored) {
  Neighbours near;
  find_place(pos, near);
  if (near.equal != NO_NODE) {
    replace_node(near.equal, pos);
    best_length_ = static_cast<int>(KEY_LENGTH);
    best_position_ = ((pos - near.equal) & WINDOW_MASK) - 1;
    return;
  }
  attach_leaf(pos, near);
  if (scored) score_ancestors(pos, near.smaller_shared, near.greater_shared);
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::insert_position(unsigned pos) {
  if constexpr (kCompare == KeyCompare::byte_by_byte) {
    insert_plain(pos);
  } else {
    insert_fast(pos, true);
  }
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::place_position(unsigned pos) {
  if constexpr (kCompare == KeyCompare::byte_by_byte) {
    insert_plain(pos);
  } else {
    insert_fast(pos, false);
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
  // children's with pos; and the same place in key order.
  if constexpr (kCompare == KeyCompare::word_skip) {
    parent_shared_[pos] = parent_shared_[old_node];
    const unsigned smaller = order_[old_node][LEFT];
    const unsigned greater = order_[old_node][RIGHT];
    order_[pos][LEFT] = static_cast<uint16_t>(smaller);
    order_[pos][RIGHT] = static_cast<uint16_t>(greater);
    order_[smaller][RIGHT] = static_cast<uint16_t>(pos);
    order_[greater][LEFT] = static_cast<uint16_t>(pos);
    next_shared_[pos] = next_shared_[old_node];
    Neighbours near;
    near.smaller = smaller;
    near.greater = greater;
    near.smaller_shared = next_shared_[smaller];
    near.greater_shared = next_shared_[pos];
    remember(pos, near);
  }
}

// What the keys of a and c share, given that a's shares ab bytes with b's and
// b's bc bytes with c's: the smaller when the two differ, or when b's key
// lies between the other two; otherwise at least that, and compared from it.
template <KeyCompare kCompare>
unsigned BasicMatchFinder<kCompare>::shared_through(unsigned a, unsigned c, unsigned ab,
                                                    unsigned bc, bool b_between) const {
  if (b_between || ab != bc) return std::min(ab, bc);
  return shared_length(window_ + a, window_ + c, ab);
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_position(unsigned pos) {
  if constexpr (kCompare == KeyCompare::byte_by_byte) {
    remove_plain(pos);
  } else {
    remove_fast(pos);
  }
}

template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_plain(unsigned pos) {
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

// The same change to the links. The greatest key below pos's is pos's
// predecessor in key order, so no walk finds it; and every node that gets a
// new parent gets its shared length from lengths already known, reading key
// bytes only where those leave it open.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_fast(unsigned pos) {
  const unsigned up = parent_link_[pos];
  if (up == NO_NODE) return;
  const unsigned left = links_[pos][LEFT];
  const unsigned right = links_[pos][RIGHT];
  if (left != NO_NODE && right != NO_NODE) {
    remove_inner(pos, up, left, right);
  } else {
    // The one child, if any, moves up into pos's place.
    const bool q_smaller = right == NO_NODE;
    const unsigned q = q_smaller ? left : right;
    parent_link_[q] = static_cast<uint16_t>(up);  // scratch when missing
    const bool pos_is_right = links_[up][RIGHT] == pos;
    links_[up][pos_is_right ? RIGHT : LEFT] = static_cast<uint16_t>(q);
    if (q != NO_NODE && up < NO_NODE) {
      // pos lies between q and up when q is on one side of it and up on the other.
      parent_shared_[q] = static_cast<uint8_t>(
          shared_through(q, up, parent_shared_[q], parent_shared_[pos], q_smaller != pos_is_right));
    }
  }
  parent_link_[pos] = NO_NODE;
  const unsigned smaller = order_[pos][LEFT];
  const unsigned greater = order_[pos][RIGHT];
  order_[smaller][RIGHT] = static_cast<uint16_t>(greater);
  order_[greater][LEFT] = static_cast<uint16_t>(smaller);
  // Keys in order share the least of what the neighbours between share.
  next_shared_[smaller] = std::min(next_shared_[smaller], next_shared_[pos]);
}

// remove_fast for a pos with two children, below `up`: its predecessor q
// takes its place.
template <KeyCompare kCompare>
void BasicMatchFinder<kCompare>::remove_inner(unsigned pos, unsigned up, unsigned left,
                                              unsigned right) {
  const unsigned q = order_[pos][LEFT];
  const unsigned q_shared = next_shared_[q];  // what q's key shares with pos's
  if (q != left) {
    // q is deeper, the end of the right links from pos's left child: its
    // own left child takes its place, and it takes pos's left subtree.
    const unsigned q_parent = parent_link_[q];
    const unsigned q_left = links_[q][LEFT];
    links_[q_parent][RIGHT] = static_cast<uint16_t>(q_left);
    parent_link_[q_left] = static_cast<uint16_t>(q_parent);
    if (q_left != NO_NODE) {
      parent_shared_[q_left] = static_cast<uint8_t>(
          shared_through(q_left, q_parent, parent_shared_[q_left], parent_shared_[q], false));
    }
    links_[q][LEFT] = static_cast<uint16_t>(left);
    parent_link_[left] = static_cast<uint16_t>(q);
    parent_shared_[left] =
        static_cast<uint8_t>(shared_through(left, q, parent_shared_[left], q_shared, false));
  }
  links_[q][RIGHT] = static_cast<uint16_t>(right);
  parent_link_[right] = static_cast<uint16_t>(q);
  parent_shared_[right] = static_cast<uint8_t>(std::min<unsigned>(parent_shared_[right], q_shared));
  parent_link_[q] = static_cast<uint16_t>(up);
  const bool pos_is_right = links_[up][RIGHT] == pos;
  links_[up][pos_is_right ? RIGHT : LEFT] = static_cast<uint16_t>(q);
  // q's key is smaller than pos's: pos lies between q and up when up's is greater.
  if (up < NO_NODE) {
    parent_shared_[q] =
        static_cast<uint8_t>(shared_through(q, up, q_shared, parent_shared_[pos], !pos_is_right));
  }
}

template class BasicMatchFinder<KeyCompare::byte_by_byte>;
template class BasicMatchFinder<KeyCompare::word_skip>;

}  // namespace condense::compress

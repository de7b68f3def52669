// ExactMatchFinder: insertion, replacement and removal over the 256 search trees.
//
// The steps of an insertion and a removal, the descent from the top
// included, are marked always_inline, so that each call the pass makes is
// one function: left to itself, the compiler keeps several of them as calls
// of their own on the path every byte takes, and those calls (with the
// registers they save) cost about 5% of a run.
#include "compress/exact_match_finder.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace condense::encoder {

using format::MIN_MATCH;
using format::WINDOW_MASK;

void ExactMatchFinder::reset_trees() {
  for (unsigned r = 0; r < ROOT_COUNT; ++r) links_[FIRST_ROOT + r][Side::right] = NO_NODE;
  for (unsigned p = 0; p < NO_NODE; ++p) parent_link_[p] = NO_NODE;
  last_inserted_ = NO_NODE;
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

// A run of a descent in one direction: down from n through its links on
// side kSide for as long as pos's key stays on that side of the nodes met
// (m, the length it shares with n, and key_byte, its byte m, kept up to
// date), as descend_from below explains. Stops at a missing link, at a
// node whose byte m settles nothing, or where pos's key turns to the other
// side. The direction is a template argument, so that every link a run
// follows has a fixed place.
template <Side kSide>
[[gnu::always_inline]] inline ExactMatchFinder::DescentStop ExactMatchFinder::descend_toward(
    const uint8_t* key, unsigned& n, unsigned& m, unsigned& key_byte) const {
  for (;;) {
    const unsigned next = links_[n][kSide];
    if (next == NO_NODE) return DescentStop::leaf;
    n = next;
    const unsigned s = parent_shared_[n];
    if (s != m) {
      if (s > m) continue;
      m = s;
      key_byte = key[m];
      return DescentStop::turn;
    }
    const unsigned other_byte = window_[n + m];
    if (other_byte == key_byte) return DescentStop::compare;
    // A branch, not a select: along a run of one direction it is
    // predicted, and the next link is fetched before the byte arrives.
    if (side_of(key_byte > other_byte) != kSide) [[unlikely]]
      return DescentStop::turn;
  }
}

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
[[gnu::always_inline]] inline void ExactMatchFinder::descend_from(unsigned pos, unsigned n,
                                                                  unsigned m, Side side,
                                                                  Neighbours& near) const {
  const uint8_t* const key = window_ + pos;
  unsigned key_byte = key[m];
  for (;;) {
    DescentStop stop;
    if (side == Side::left) {
      stop = descend_toward<Side::left>(key, n, m, key_byte);
      if (stop == DescentStop::leaf) {
        leaf_below<Side::left>(key, n, m, near);
        return;
      }
    } else {
      stop = descend_toward<Side::right>(key, n, m, key_byte);
      if (stop == DescentStop::leaf) {
        leaf_below<Side::right>(key, n, m, near);
        return;
      }
    }
    if (stop == DescentStop::turn) {
      side = opposite(side);
      continue;
    }
    m = shared_length(key, window_ + n, m + 1);
    if (m == KEY_LENGTH) {
      near.equal = n;
      return;
    }
    key_byte = key[m];
    side = side_of(key_byte > window_[n + m]);
  }
}

// The end of a descent: the new key, sharing m bytes with n's, belongs below
// n on side kSide. A new leaf sits in key order right next to its parent, on
// its side; its other neighbour, beyond the parent's next key, shares with
// the new key what the parent's key shares with it, unless that is m or more.
template <Side kSide>
[[gnu::always_inline]] inline void ExactMatchFinder::leaf_below(const uint8_t* key, unsigned n,
                                                                unsigned m,
                                                                Neighbours& near) const {
  near.parent = n;
  near.side = kSide;
  const unsigned other = order_[n][kSide];
  unsigned other_shared = 0;
  if (other != NO_NODE) {
    const unsigned s = shared_in_order(n, kSide, other);
    other_shared = s != m ? s : shared_length(key, window_ + other, m);
  }
  near.set(kSide, n, m, other, other_shared);
}

// The whole descent, from the top of pos's tree, into a `near` that holds
// no place yet (as constructed).
[[gnu::always_inline]] inline void ExactMatchFinder::descend(unsigned pos, Neighbours& near) const {
  const uint8_t* const key = window_ + pos;
  const unsigned root = FIRST_ROOT + key[0];
  const unsigned top = links_[root][Side::right];
  if (top == NO_NODE) {
    near.parent = root;
    near.side = Side::right;
    return;
  }
  const unsigned m = shared_length(key, window_ + top, 1);  // byte 0 is shared by the whole tree
  if (m == KEY_LENGTH) {
    near.equal = top;
    return;
  }
  descend_from(pos, top, m, side_of(key[m] > window_[top + m]), near);
}

[[gnu::always_inline]] inline void ExactMatchFinder::link_in_order(unsigned pos,
                                                                   const Neighbours& near) {
  const unsigned smaller = near.smaller;
  const unsigned greater = near.greater;
  order_[pos][Side::left] = static_cast<uint16_t>(smaller);
  order_[pos][Side::right] = static_cast<uint16_t>(greater);
  order_[smaller][Side::right] = static_cast<uint16_t>(pos);  // scratch when missing
  order_[greater][Side::left] = static_cast<uint16_t>(pos);
  next_shared_[smaller] = static_cast<uint8_t>(near.smaller_shared);
  next_shared_[pos] = static_cast<uint8_t>(near.greater_shared);
  remember(pos, near);
}

[[gnu::always_inline]] inline void ExactMatchFinder::remember(unsigned pos,
                                                              const Neighbours& near) {
  last_inserted_ = pos;
  fingers_[Side::left] = near.smaller;
  fingers_[Side::right] = near.greater;
  finger_shared_[Side::left] = near.smaller_shared;
  finger_shared_[Side::right] = near.greater_shared;
}

// Moves a cursor one key along the key order towards pos's key, which lies
// on side kToward of it. True when the step has found the two positions
// around pos's key, or one with an equal key, and filled `near`. What
// consecutive keys share (next_shared_) settles most steps without reading a
// key byte, as parent_shared_ does in a descent. The direction is a template
// argument, so that every link and length a step reads has a fixed place.
template <Side kToward>
[[gnu::always_inline]] inline bool ExactMatchFinder::step_toward(const uint8_t* key, Cursor& cursor,
                                                                 Neighbours& near) const {
  constexpr Side toward = kToward;
  const unsigned ahead = order_[cursor.behind][toward];
  unsigned s = 0;  // what ahead's key shares with pos's, once known
  if (ahead != NO_NODE) {
    // What behind's and ahead's keys share.
    s = shared_in_order(cursor.behind, toward, ahead);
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
      if (side_of(key[s] > window_[ahead + s]) == toward) {
        cursor.behind = ahead;
        cursor.m = s;
        return false;
      }
    }
    // Otherwise ahead leaves behind's key before pos's key does (s < m), or
    // the bytes say so: pos's key lies between behind and ahead.
  }
  near.set(toward, cursor.behind, cursor.m, ahead, s);
  return true;
}

// A few steps toward pos's key; true when they found its place.
template <Side kToward>
[[gnu::always_inline]] inline bool ExactMatchFinder::walk_toward(const uint8_t* key, Cursor& cursor,
                                                                 Neighbours& near) const {
  // On the Canterbury files 8 to 10 steps cost the fewest instructions in
  // all: fewer leave more insertions to a descent, more spend more steps on
  // walks that end in one anyway.
  constexpr unsigned LIST_STEPS = 9;
  for (unsigned step = 0; step < LIST_STEPS; ++step) {
    if (step_toward<kToward>(key, cursor, near)) return true;
  }
  return false;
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
[[gnu::always_inline]] inline void ExactMatchFinder::find_place(unsigned pos,
                                                                Neighbours& near) const {
  if (pos == last_inserted_ + 1) {
    const Side first =
        finger_shared_[Side::right] > finger_shared_[Side::left] ? Side::right : Side::left;
    for (const Side side : {first, opposite(first)}) {
      const unsigned neighbour = fingers_[side];
      if (neighbour >= WINDOW_MASK || finger_shared_[side] < 2) continue;
      const unsigned finger = neighbour + 1;
      if (parent_link_[finger] == NO_NODE) continue;
      Cursor cursor{finger, finger_shared_[side] - 1};
      const uint8_t* const key = window_ + pos;
      // pos's key lies on the side of the finger opposite to `side`.
      const bool found = side == Side::left ? walk_toward<Side::right>(key, cursor, near)
                                            : walk_toward<Side::left>(key, cursor, near);
      if (found) return;
      break;
    }
  }
  descend(pos, near);
}

// Hangs pos below its parent. When only its neighbours are known: of a new
// key's two neighbours in key order one is an ancestor of the other, the
// lower one has the free child link on the new key's side, and that is the
// parent.
[[gnu::always_inline]] inline void ExactMatchFinder::attach_leaf(unsigned pos,
                                                                 const Neighbours& near) {
  unsigned parent = near.parent;
  Side side = near.side;
  if (parent == NO_NODE) {
    const unsigned smaller = near.smaller;
    if (smaller != NO_NODE && links_[smaller][Side::right] == NO_NODE) {
      parent = smaller;
      side = Side::right;
    } else {
      parent = near.greater;
      side = Side::left;
    }
  }
  links_[pos][Side::left] = links_[pos][Side::right] = NO_NODE;
  links_[parent][side] = static_cast<uint16_t>(pos);
  parent_link_[pos] = static_cast<uint16_t>(parent);
  parent_shared_[pos] = static_cast<uint8_t>(near.shared_on(opposite(side)));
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
[[gnu::always_inline]] inline void ExactMatchFinder::score_ancestors(unsigned pos,
                                                                     unsigned smaller_shared,
                                                                     unsigned greater_shared) {
  const unsigned longest = std::max(smaller_shared, greater_shared);
  if (longest < MIN_MATCH) {
    best_length_ = 0;
    return;
  }
  const uint8_t* const key = window_ + pos;
  bool smaller_open = smaller_shared == longest;
  bool greater_open = greater_shared == longest;
  unsigned nearest = WINDOW_MASK;
  unsigned child = pos;
  unsigned node = parent_link_[pos];
  unsigned m = parent_shared_[pos];  // what pos's key shares with node's
  for (;;) {
    if (m == longest) {
      nearest = std::min(nearest, ((pos - node) & WINDOW_MASK) - 1);
    } else if (links_[node][Side::right] == child) {
      // node's key is smaller than pos's: pos is in its right subtree.
      smaller_open = false;
      if (!greater_open) break;
    } else {
      greater_open = false;
      if (!smaller_open) break;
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

// Debug check of the place find_place found for pos's key: between its
// neighbours in key order and sharing with each what `near` says, or equal
// to the key it names. A key byte changed under a position in a tree since its
// insertion shows up here, as keys out of order or a wrong shared length,
// once an insertion lands next to that position.
bool ExactMatchFinder::place_is_right(unsigned pos, const Neighbours& near) const {
  const uint8_t* const key = window_ + pos;
  const auto shared = [&](unsigned n) {
    unsigned m = 0;
    while (m < KEY_LENGTH && key[m] == window_[n + m]) ++m;
    return m;
  };
  if (near.equal != NO_NODE) return shared(near.equal) == KEY_LENGTH;
  // pos's key lies on the side of each neighbour opposite to the side the
  // neighbour lies on of it.
  const auto neighbour_is_right = [&](unsigned n, unsigned n_shared, Side side) {
    if (n == NO_NODE) return n_shared == 0;
    const unsigned m = shared(n);
    return m == n_shared && m < KEY_LENGTH && side_of(key[m] > window_[n + m]) == opposite(side);
  };
  return neighbour_is_right(near.smaller, near.smaller_shared, Side::left) &&
         neighbour_is_right(near.greater, near.greater_shared, Side::right);
}

[[gnu::always_inline]] inline void ExactMatchFinder::insert(unsigned pos, bool scored) {
  assert(pos < format::WINDOW_SIZE);
  assert(parent_link_[pos] == NO_NODE);
  Neighbours near;
  find_place(pos, near);
  assert(place_is_right(pos, near));
  if (near.equal != NO_NODE) {
    replace_node(near.equal, pos);
    best_length_ = static_cast<int>(KEY_LENGTH);
    best_position_ = ((pos - near.equal) & WINDOW_MASK) - 1;
    return;
  }
  attach_leaf(pos, near);
  if (scored) score_ancestors(pos, near.smaller_shared, near.greater_shared);
}

void ExactMatchFinder::insert_position(unsigned pos) {
  insert(pos, true);
}

void ExactMatchFinder::place_position(unsigned pos) {
  insert(pos, false);
}

// pos has the same key as old_node: it takes old_node's place in the tree.
void ExactMatchFinder::replace_node(unsigned old_node, unsigned pos) {
  const unsigned left = links_[old_node][Side::left];
  const unsigned right = links_[old_node][Side::right];
  parent_link_[pos] = parent_link_[old_node];
  links_[pos][Side::left] = static_cast<uint16_t>(left);
  links_[pos][Side::right] = static_cast<uint16_t>(right);
  parent_link_[left] = static_cast<uint16_t>(pos);
  parent_link_[right] = static_cast<uint16_t>(pos);
  const unsigned up = parent_link_[old_node];
  links_[up][child_side(up, old_node)] = static_cast<uint16_t>(pos);
  parent_link_[old_node] = NO_NODE;
  // Same key, so the same shared lengths: pos's with its new parent, and its
  // children's with pos; and the same place in key order.
  parent_shared_[pos] = parent_shared_[old_node];
  const unsigned smaller = order_[old_node][Side::left];
  const unsigned greater = order_[old_node][Side::right];
  order_[pos][Side::left] = static_cast<uint16_t>(smaller);
  order_[pos][Side::right] = static_cast<uint16_t>(greater);
  order_[smaller][Side::right] = static_cast<uint16_t>(pos);
  order_[greater][Side::left] = static_cast<uint16_t>(pos);
  next_shared_[pos] = next_shared_[old_node];
  Neighbours near;
  near.smaller = smaller;
  near.greater = greater;
  near.smaller_shared = next_shared_[smaller];
  near.greater_shared = next_shared_[pos];
  remember(pos, near);
}

// What the keys of a and c share, given that a's shares ab bytes with b's and
// b's bc bytes with c's: the smaller when the two differ, or when b's key
// lies between the other two; otherwise at least that, and compared from it.
unsigned ExactMatchFinder::shared_through(unsigned a, unsigned c, unsigned ab, unsigned bc,
                                          bool b_between) const {
  if (b_between || ab != bc) return std::min(ab, bc);
  return shared_length(window_ + a, window_ + c, ab);
}

// Takes pos out as a plain binary search tree removal does: a position with
// one child or none gives its place to that child, one with two children to
// the greatest key below its own. That key is pos's predecessor in key order,
// so no walk finds it; and every node that gets a new parent gets its shared
// length from lengths already known, reading key bytes only where those
// leave it open.
[[gnu::always_inline]] inline void ExactMatchFinder::remove(unsigned pos) {
  const unsigned up = parent_link_[pos];
  if (up == NO_NODE) return;
  const unsigned left = links_[pos][Side::left];
  const unsigned right = links_[pos][Side::right];
  const Side pos_side = child_side(up, pos);
  if (right == NO_NODE) {
    lift_child<Side::left>(pos, up, pos_side, left);
  } else if (left == NO_NODE) {
    lift_child<Side::right>(pos, up, pos_side, right);
  } else {
    remove_inner(pos, up, pos_side, left, right);
  }
  parent_link_[pos] = NO_NODE;
  const unsigned smaller = order_[pos][Side::left];
  const unsigned greater = order_[pos][Side::right];
  order_[smaller][Side::right] = static_cast<uint16_t>(greater);
  order_[greater][Side::left] = static_cast<uint16_t>(smaller);
  // Keys in order share the least of what the neighbours between share.
  next_shared_[smaller] = std::min(next_shared_[smaller], next_shared_[pos]);
}

void ExactMatchFinder::remove_position(unsigned pos) {
  remove(pos);
}

[[gnu::always_inline]] inline void ExactMatchFinder::slide_step(unsigned leaving, unsigned entering,
                                                                uint8_t byte, bool scored) {
  remove(leaving);
  window_[leaving] = byte;
  if (leaving < KEY_LENGTH - 1) window_[format::WINDOW_SIZE + leaving] = byte;
  insert(entering, scored);
}

void ExactMatchFinder::slide(unsigned leaving, unsigned entering, const uint8_t* bytes,
                             unsigned count, bool score_last) {
  const uint8_t* const places_end = bytes + (score_last ? count - 1 : count);
  for (; bytes != places_end; ++bytes) {
    slide_step(leaving, entering, *bytes, false);
    leaving = (leaving + 1) & WINDOW_MASK;
    entering = (entering + 1) & WINDOW_MASK;
  }
  if (score_last) slide_step(leaving, entering, *bytes, true);
}

// remove_position for a pos with one child q on side kSide, or none (q is
// NO_NODE, kSide left), on side pos_side of `up`: q moves up into pos's place.
// The side is a template argument, so that each case is spelled out.
template <Side kSide>
[[gnu::always_inline]] inline void ExactMatchFinder::lift_child(unsigned pos, unsigned up,
                                                                Side pos_side, unsigned q) {
  parent_link_[q] = static_cast<uint16_t>(up);  // scratch when missing
  links_[up][pos_side] = static_cast<uint16_t>(q);
  if ((kSide == Side::right || q != NO_NODE) && up < NO_NODE) {
    // pos lies between q and up when q hangs on the same side of pos as pos
    // of up.
    parent_shared_[q] = static_cast<uint8_t>(
        shared_through(q, up, parent_shared_[q], parent_shared_[pos], pos_side == kSide));
  }
}

// remove_position for a pos with two children, on side pos_side of `up`: its
// predecessor q takes its place.
[[gnu::always_inline]] inline void ExactMatchFinder::remove_inner(unsigned pos, unsigned up,
                                                                  Side pos_side, unsigned left,
                                                                  unsigned right) {
  const unsigned q = order_[pos][Side::left];
  const unsigned q_shared = next_shared_[q];  // what q's key shares with pos's
  if (q != left) {
    // q is deeper, the end of the right links from pos's left child: its
    // own left child takes its place, and it takes pos's left subtree.
    const unsigned q_parent = parent_link_[q];
    const unsigned q_left = links_[q][Side::left];
    links_[q_parent][Side::right] = static_cast<uint16_t>(q_left);
    parent_link_[q_left] = static_cast<uint16_t>(q_parent);
    if (q_left != NO_NODE) {
      parent_shared_[q_left] = static_cast<uint8_t>(
          shared_through(q_left, q_parent, parent_shared_[q_left], parent_shared_[q], false));
    }
    links_[q][Side::left] = static_cast<uint16_t>(left);
    parent_link_[left] = static_cast<uint16_t>(q);
    parent_shared_[left] =
        static_cast<uint8_t>(shared_through(left, q, parent_shared_[left], q_shared, false));
  }
  links_[q][Side::right] = static_cast<uint16_t>(right);
  parent_link_[right] = static_cast<uint16_t>(q);
  parent_shared_[right] = static_cast<uint8_t>(std::min<unsigned>(parent_shared_[right], q_shared));
  parent_link_[q] = static_cast<uint16_t>(up);
  links_[up][pos_side] = static_cast<uint16_t>(q);
  // q's key is smaller than pos's: pos lies between q and up when up's is
  // greater, that is when pos is up's left child.
  if (up < NO_NODE) {
    parent_shared_[q] = static_cast<uint8_t>(
        shared_through(q, up, q_shared, parent_shared_[pos], pos_side == Side::left));
  }
}

}  // namespace condense::encoder

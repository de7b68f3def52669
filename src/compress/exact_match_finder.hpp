// ExactMatchFinder: the exact mode's match finder, which CompressPass (the
// pass of `S` and of the exact mode) alone uses: the longest, nearest earlier
// match for a window position. The chunked modes search with the finders of
// their rows (ChunkChainFinder, ChunkTreeFinder) instead.
//
// The trees must keep their shape. The length an insertion reports is the
// longest any key of its tree shares with the new one (both of the new key's
// neighbours in key order lie on its way down), but the position is that of
// the nearest of the keys sharing that much *on the way down*: a key elsewhere
// in the tree may share as much and be nearer. So the coded bytes depend on
// which nodes lie on each path, and every tree must keep exactly the shape
// that plain binary search tree insertions and removals, in the pass's order,
// give it. That is why no other index (balanced trees, hash chains, sorted
// lists alone) can take the place of the trees, and why every shortcut below
// arrives at the same nodes and links as the plain walk.
//
// Every position of the history sits in one of 256 binary search trees, one
// per first byte, ordered by its 60-byte key (the bytes from the position on,
// read straight from the window storage including its 59 mirror bytes).
// Inserting a position walks its tree once: the match is gathered from the
// nodes on the way down, and the position ends as a new leaf or takes the
// place of an earlier position with an identical key.
//
// The walk keeps for every position the length of the prefix its key shares
// with its parent's key, which tells at most nodes of a descent the shared
// length and the direction without reading a key byte, and compares the rest
// 8 bytes at a time. It also keeps each tree's positions in key order as a
// list, so that most insertions find their place next to where the previous
// insertion's neighbours lead, with a few comparisons instead of a descent
// (see find_place). The tests check it against a plain walk that compares
// every key byte by byte (tests/support/plain_exact_match_finder.hpp).
#pragma once

#include <cstdint>

#include "compress/side.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

class ExactMatchFinder {
 public:
  static constexpr uint16_t NO_NODE = format::WINDOW_SIZE;  // 4096
  static constexpr uint16_t FIRST_ROOT = NO_NODE + 1;       // 4097
  static constexpr unsigned ROOT_COUNT = 256;
  static constexpr unsigned KEY_LENGTH = format::MAX_MATCH;  // 60
  // Window storage the keys are read from: the ring plus its mirror bytes.
  static constexpr unsigned STORAGE_SIZE = format::WINDOW_SIZE + KEY_LENGTH - 1;  // 4155

  // `window` must hold STORAGE_SIZE bytes and outlive the finder. Nothing
  // past the last key byte (index 4154) is ever read; only slide() writes.
  explicit ExactMatchFinder(uint8_t* window) : window_(window) {}

  // Empties all trees.
  void reset_trees();

  // REQUIRES: pos < 4096 is in no tree and its key bytes are in place; no
  // key byte of a position in a tree, or of the last position inserted, has
  // changed since its insertion (a window sliding one byte at a time keeps
  // to this). A Debug build checks the first part, and that the place found
  // lies between its neighbours in key order, sharing with each what the
  // finder has recorded: a key byte changed under a neighbour upsets that.
  // Puts pos into the tree of its first byte and sets best_length() and
  // best_position() for it.
  void insert_position(unsigned pos);

  // The same change to the trees as insert_position(pos), for an insertion
  // whose results nobody reads (one inside a copy): best_length() and
  // best_position() are unspecified afterwards.
  void place_position(unsigned pos);

  // Takes pos out of its tree; does nothing when it is in none.
  void remove_position(unsigned pos);

  // Moves the window on by `count` bytes (0..60) as a compression pass does,
  // one byte at a time: `leaving` leaves its tree, the next of `bytes` takes
  // its place in the ring (and in the mirror after the ring when `leaving` is
  // one of the first 59 positions), and `entering`, whose key ends with that
  // byte, goes in as place_position puts it, or as insert_position does for
  // the last byte when `score_last`. Both positions move on by one, modulo
  // 4096, after each byte. The pass hands over an item's bytes in one call,
  // since a call per byte cost nearly as much as the work of many steps.
  // REQUIRES: as for the insertions and removals it makes; `score_last` only
  // with a count of 1 or more.
  void slide(unsigned leaving, unsigned entering, const uint8_t* bytes, unsigned count,
             bool score_last);

  // 0, or the longest shared prefix (3..60) with a position met on the way down.
  int best_length() const { return best_length_; }
  // Position value of that match (distance - 1); unchanged when best_length() is 0.
  unsigned best_position() const { return best_position_; }

  // Read access to the links for checks and tests.
  uint16_t left_link(unsigned node) const { return links_[node][Side::left]; }
  uint16_t right_link(unsigned node) const { return links_[node][Side::right]; }
  uint16_t parent_link(unsigned node) const { return parent_link_[node]; }
  // For a position whose parent is a position, the length of the prefix
  // (1..59) its key shares with the parent's key. Meaningless for a position
  // in no tree or right below a root.
  uint8_t parent_shared(unsigned node) const { return parent_shared_[node]; }
  // For a position in a tree, the position of the same tree with the next
  // smaller (left) or greater (right) key, or NO_NODE.
  uint16_t order_link(unsigned node, Side side) const { return order_[node][side]; }

 private:
  // Where a new key belongs: its neighbours in key order and what it shares
  // with each (0 for a missing one), with its parent and side when a descent
  // found them; or the position whose key equals it.
  // Named fields rather than arrays indexed by side, so that the compiler can
  // keep them in registers through an insertion.
  struct Neighbours {
    unsigned smaller = NO_NODE;  // the next smaller key
    unsigned greater = NO_NODE;  // the next greater key
    unsigned smaller_shared = 0;
    unsigned greater_shared = 0;
    unsigned parent = NO_NODE;
    Side side = Side::right;
    unsigned equal = NO_NODE;

    // `behind` lies on side opposite(toward) of the new key, `ahead` on side
    // `toward`.
    void set(Side toward, unsigned behind, unsigned behind_shared, unsigned ahead,
             unsigned ahead_shared) {
      const bool right = toward == Side::right;
      smaller = right ? behind : ahead;
      smaller_shared = right ? behind_shared : ahead_shared;
      greater = right ? ahead : behind;
      greater_shared = right ? ahead_shared : behind_shared;
    }
    // What the new key shares with its neighbour on `side` of it.
    unsigned shared_on(Side side) const {
      return side == Side::right ? greater_shared : smaller_shared;
    }
  };

  // A place in a walk along the key order toward the new key: a position
  // whose key lies on the side of the new key the walk comes from and
  // shares m bytes with it.
  struct Cursor {
    unsigned behind;
    unsigned m;
  };

  void insert(unsigned pos, bool scored);
  void remove(unsigned pos);
  void slide_step(unsigned leaving, unsigned entering, uint8_t byte, bool scored);
  // What ends a run of a descent in one direction.
  enum class DescentStop {
    leaf,     // the link to follow is missing: the new key hangs there
    turn,     // the new key lies on the other side of the node reached
    compare,  // the node's byte settles nothing: key bytes must be compared
  };
  template <Side kSide>
  DescentStop descend_toward(const uint8_t* key, unsigned& n, unsigned& m,
                             unsigned& key_byte) const;
  void descend_from(unsigned pos, unsigned n, unsigned m, Side side, Neighbours& near) const;
  template <Side kSide>
  void leaf_below(const uint8_t* key, unsigned n, unsigned m, Neighbours& near) const;
  void descend(unsigned pos, Neighbours& near) const;
  void find_place(unsigned pos, Neighbours& near) const;
  template <Side kToward>
  bool step_toward(const uint8_t* key, Cursor& cursor, Neighbours& near) const;
  template <Side kToward>
  bool walk_toward(const uint8_t* key, Cursor& cursor, Neighbours& near) const;
  bool place_is_right(unsigned pos, const Neighbours& near) const;
  void attach_leaf(unsigned pos, const Neighbours& near);
  void score_ancestors(unsigned pos, unsigned smaller_shared, unsigned greater_shared);
  void link_in_order(unsigned pos, const Neighbours& near);
  void remember(unsigned pos, const Neighbours& near);
  void replace_node(unsigned old_node, unsigned pos);
  template <Side kSide>
  void lift_child(unsigned pos, unsigned up, Side pos_side, unsigned q);
  void remove_inner(unsigned pos, unsigned up, Side pos_side, unsigned left, unsigned right);
  unsigned shared_through(unsigned a, unsigned c, unsigned ab, unsigned bc, bool b_between) const;
  // The side of `up` on which its child `child` hangs.
  Side child_side(unsigned up, unsigned child) const {
    return links_[up][Side::right] == child ? Side::right : Side::left;
  }
  // What node's key shares with `neighbour`'s, the next key on `side` of it.
  unsigned shared_in_order(unsigned node, Side side, unsigned neighbour) const {
    return next_shared_[side == Side::right ? node : neighbour];
  }

  uint8_t* window_;
  // Both children of a node side by side, since the descent reads one of the
  // two. Entries FIRST_ROOT.. are the roots, which use their right link only.
  SidePair<uint16_t> links_[FIRST_ROOT + ROOT_COUNT];
  // Entry NO_NODE is a scratch slot: links to a missing child are written
  // there without a test, and never read.
  uint16_t parent_link_[NO_NODE + 1];
  // Entry NO_NODE is scratch too, for the same reason.
  uint8_t parent_shared_[NO_NODE + 1];
  // The neighbours in key order within the node's tree. Entry NO_NODE is
  // scratch.
  SidePair<uint16_t> order_[NO_NODE + 1];
  // For a position with a next key in its tree, the length of the prefix
  // the two keys share. Entry NO_NODE is scratch.
  uint8_t next_shared_[NO_NODE + 1];
  // The last insertion, its neighbours in key order and what it shares with
  // each, from which the next insertion starts looking. A copy of what the
  // lists held then: reading the lists instead costs more, and a removal in
  // between changes nothing that the start relies on.
  unsigned last_inserted_ = NO_NODE;
  SidePair<unsigned> fingers_ = {{NO_NODE, NO_NODE}};
  SidePair<unsigned> finger_shared_ = {{0, 0}};
  int best_length_ = 0;
  unsigned best_position_ = 0;
};

}  // namespace condense::encoder

// Side: one direction from a node of a match finder's search tree.
//
// A key's left side holds the smaller keys and its right side the greater
// ones, both for a node's children and for its neighbours in key order. The
// values index the finder's two-entry link arrays.
#pragma once

namespace condense::encoder {

enum class Side : unsigned { left = 0, right = 1 };

constexpr unsigned index_of(Side side) {
  return static_cast<unsigned>(side);
}

constexpr Side opposite(Side side) {
  return static_cast<Side>(index_of(side) ^ 1u);
}

// The side of a node that a key lies on, from whether it is the greater one.
constexpr Side side_of(bool key_is_greater) {
  return key_is_greater ? Side::right : Side::left;
}

// Two values of one kind, one for each side, indexed by Side: a node's child
// links, its neighbours in key order.
template <class T>
struct SidePair {
  T at[2];
  constexpr T& operator[](Side side) { return at[index_of(side)]; }
  constexpr const T& operator[](Side side) const { return at[index_of(side)]; }
};

}  // namespace condense::encoder

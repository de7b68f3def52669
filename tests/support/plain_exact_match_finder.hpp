// PlainExactMatchFinder: the match finder's trees kept the plain way, for tests.
//
// Every key is compared byte by byte from its second byte on, the results
// are updated at each node met on the way down, and a removal is a textbook
// binary search tree removal. The links are numbered as ExactMatchFinder numbers
// them, so tests can hold the fast finder's trees and results against these.
// Not part of the library.
#pragma once

#include <cstdint>

#include "compress/exact_match_finder.hpp"
#include "compress/side.hpp"

namespace condense::testing {

class PlainExactMatchFinder {
 public:
  static constexpr uint16_t NO_NODE = encoder::ExactMatchFinder::NO_NODE;
  static constexpr uint16_t FIRST_ROOT = encoder::ExactMatchFinder::FIRST_ROOT;
  static constexpr unsigned ROOT_COUNT = encoder::ExactMatchFinder::ROOT_COUNT;
  static constexpr unsigned KEY_LENGTH = encoder::ExactMatchFinder::KEY_LENGTH;
  static constexpr unsigned STORAGE_SIZE = encoder::ExactMatchFinder::STORAGE_SIZE;

  // `window` must hold STORAGE_SIZE bytes and outlive the finder.
  explicit PlainExactMatchFinder(const uint8_t* window) : window_(window) {}

  void reset_trees();
  // As ExactMatchFinder::insert_position, whose contract applies.
  void insert_position(unsigned pos);
  // The plain walk has one kind of insertion, which always sets the results.
  void place_position(unsigned pos) { insert_position(pos); }
  // Takes pos out of its tree; does nothing when it is in none.
  void remove_position(unsigned pos);

  int best_length() const { return best_length_; }
  unsigned best_position() const { return best_position_; }
  uint16_t left_link(unsigned node) const { return links_[node][encoder::Side::left]; }
  uint16_t right_link(unsigned node) const { return links_[node][encoder::Side::right]; }
  uint16_t parent_link(unsigned node) const { return parent_link_[node]; }

 private:
  void replace_node(unsigned old_node, unsigned pos);
  encoder::Side child_side(unsigned up, unsigned child) const {
    return links_[up][encoder::Side::right] == child ? encoder::Side::right : encoder::Side::left;
  }

  const uint8_t* window_;
  // As in ExactMatchFinder: entries FIRST_ROOT.. are the roots, which use their
  // right link only, and entry NO_NODE of the parent links is scratch.
  encoder::SidePair<uint16_t> links_[FIRST_ROOT + ROOT_COUNT];
  uint16_t parent_link_[NO_NODE + 1];
  int best_length_ = 0;
  unsigned best_position_ = 0;
};

}  // namespace condense::testing

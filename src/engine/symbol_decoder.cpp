// SymbolDecoder: filling the lookup, and following the trades that move it.
#include "engine/symbol_decoder.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace condense::engine {

void SymbolDecoder::reset_model() {
  model_.reset_model();
  fill_all();
}

void SymbolDecoder::fill_all() {
  // Every slot below the lookup's levels is DEEPER; filling from the root
  // sets those within them.
  std::memset(depth_, DEEPER, sizeof(depth_));
  depth_[SymbolModel::ROOT_NODE] = 0;
  fill_below(SymbolModel::ROOT_NODE, 0, 0);
}

void SymbolDecoder::rebuild_model() {
  constexpr unsigned NODE_COUNT = SymbolModel::NODE_COUNT;
  constexpr unsigned SYMBOL_COUNT = format::SYMBOL_COUNT;
  uint16_t* const weight = model_.weight_;
  uint16_t* const child = model_.child_;
  // The leaves in slot order, so in weight order, halved (rounding up).
  uint16_t leaf_weight[SYMBOL_COUNT];
  uint16_t leaf_child[SYMBOL_COUNT];
  unsigned leaves = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (child[i] >= NODE_COUNT) {
      leaf_weight[leaves] = static_cast<uint16_t>((weight[i] + 1u) >> 1);
      leaf_child[leaves] = child[i];
      ++leaves;
    }
  }
  // The rebuild joins slots 2t and 2t + 1 into the t-th internal node and
  // puts it after every node of its weight or less; the slots it takes are
  // never moved afterwards, and the internal nodes come in weight order. So
  // each slot, from 0 up, takes the next leaf or the next internal node,
  // whichever weighs less, the leaf on a tie, and the internal node only
  // once both its children have their slots.
  unsigned next_leaf = 0;
  unsigned next_pair = 0;
  for (unsigned slot = 0; slot < NODE_COUNT; ++slot) {
    const bool pair_ready = 2 * next_pair + 1 < slot;
    const unsigned pair_weight = pair_ready ? weight[2 * next_pair] + weight[2 * next_pair + 1] : 0;
    if (next_leaf < SYMBOL_COUNT && (!pair_ready || leaf_weight[next_leaf] <= pair_weight)) {
      weight[slot] = leaf_weight[next_leaf];
      child[slot] = leaf_child[next_leaf];
      ++next_leaf;
    } else {
      weight[slot] = static_cast<uint16_t>(pair_weight);
      child[slot] = static_cast<uint16_t>(2 * next_pair);
      ++next_pair;
    }
  }
  for (unsigned k = 0; k < NODE_COUNT; ++k) {
    const unsigned c = child[k];
    model_.parent_[c] = static_cast<uint16_t>(k);
    if (c < NODE_COUNT) model_.parent_[c + 1] = static_cast<uint16_t>(k);
  }
}

void SymbolDecoder::fill_below(size_t slot, unsigned depth, unsigned prefix) {
  code_[slot] = static_cast<uint16_t>(prefix);
  slot_at_[1u << depth | prefix] = static_cast<uint16_t>(slot);
  const unsigned c = model_.child_[slot];
  const bool leaf = c >= SymbolModel::NODE_COUNT;
  if (leaf || depth == LOOKUP_BITS) {
    const unsigned spread = LOOKUP_BITS - depth;
    std::fill_n(&lookup_[prefix << spread], size_t{1} << spread, pack(slot, depth, !leaf));
    if (!leaf) {
      // The children lie past the lookup's levels now; theirs did already
      // (see retrack).
      depth_[c] = depth_[c + 1] = DEEPER;
      assert(children_deeper(c) && children_deeper(c + 1));
    }
    return;
  }
  depth_[c] = depth_[c + 1] = static_cast<uint8_t>(depth + 1);
  fill_below(c, depth + 1, prefix << 1);
  fill_below(c + 1, depth + 1, prefix << 1 | 1);
}

bool SymbolDecoder::children_deeper(size_t slot) const {
  const unsigned c = model_.child_[slot];
  return c >= SymbolModel::NODE_COUNT || (depth_[c] == DEEPER && depth_[c + 1] == DEEPER);
}

void SymbolDecoder::recode_below(size_t slot, unsigned depth) {
  const unsigned c = model_.child_[slot];
  if (c >= SymbolModel::NODE_COUNT || depth == LOOKUP_BITS) return;
  code_[c] = static_cast<uint16_t>(code_[slot] << 1);
  code_[c + 1] = static_cast<uint16_t>(code_[slot] << 1 | 1);
  recode_below(c, depth + 1);
  recode_below(c + 1, depth + 1);
}

void SymbolDecoder::retrack(size_t slot) {
  const unsigned depth = depth_[slot];
  // A trade moves no node down by more than one level. The climbing node in
  // slot n weighed, before it grew, what the node in l weighs. At that
  // moment the slots are in weight order with siblings side by side, in the
  // tree that ends at the climbing node too (taken as a leaf, since its
  // children have grown already), and a tree in that order is an optimal
  // code for its leaves: no node in it is deeper than a lighter one. The
  // climbing node's parent outweighs the node in l (every weight is 1 or
  // more), so it is no deeper, and the climbing node at most one level
  // deeper, than the node in l, which takes the climbing node's slot. So a
  // node that moves down past the lookup's levels comes from their last
  // level, and the slots below it lay past them already: nothing below a
  // DEEPER slot needs a new depth.
  if (depth == DEEPER) {
    assert(children_deeper(slot));
  } else {
    fill_below(slot, depth, code_[slot]);
  }
}

void SymbolDecoder::retrack_after_trade(size_t n, size_t l) {
  const unsigned depth = depth_[n];
  if (depth != depth_[l]) {
    // Neither slot lies below the other, so the two subtrees are apart.
    retrack(n);
    retrack(l);
    return;
  }
  // The two subtrees have traded places at the same depth: their entries
  // trade places, the depths stay, and the bits of the slots below the two
  // nodes follow them. Those slots keep their numbers; only entries naming
  // one of the two slots themselves (a leaf's, or an internal node's at the
  // lookup's last level) change.
  const unsigned spread = LOOKUP_BITS - depth;
  uint16_t* const at_n = &lookup_[code_[n] << spread];
  uint16_t* const at_l = &lookup_[code_[l] << spread];
  std::swap_ranges(at_n, at_n + (size_t{1} << spread), at_l);
  for (const auto& [slot, entries] : {std::pair{n, at_n}, std::pair{l, at_l}}) {
    const unsigned c = model_.child_[slot];
    const bool leaf = c >= SymbolModel::NODE_COUNT;
    if (leaf || depth == LOOKUP_BITS)
      std::fill_n(entries, size_t{1} << spread, pack(slot, depth, !leaf));
  }
  // The slots below the two nodes, kept by the bits that lead to them, trade
  // places level by level.
  for (unsigned below = 1; depth + below <= LOOKUP_BITS; ++below) {
    const unsigned level = 1u << (depth + below);
    uint16_t* const below_n = &slot_at_[level | code_[n] << below];
    std::swap_ranges(below_n, below_n + (size_t{1} << below), &slot_at_[level | code_[l] << below]);
  }
  recode_below(n, depth);
  recode_below(l, depth);
}

}  // namespace condense::engine

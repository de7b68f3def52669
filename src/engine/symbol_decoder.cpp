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

void SymbolDecoder::fill_below(size_t slot, unsigned depth, unsigned prefix) {
  code_[slot] = static_cast<uint16_t>(prefix);
  slot_at_[1u << depth | prefix] = static_cast<uint16_t>(slot);
  const unsigned c = model_.child(slot);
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
  const unsigned c = model_.child(slot);
  return c >= SymbolModel::NODE_COUNT || (depth_[c] == DEEPER && depth_[c + 1] == DEEPER);
}

void SymbolDecoder::recode_below(size_t slot, unsigned depth) {
  const unsigned c = model_.child(slot);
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
    const unsigned c = model_.child(slot);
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

// The judge of SymbolModel's rebuild: the tree built again the plain way,
// one internal node at a time, each inserted by moving the heavier nodes up.
// Not part of the library.
#pragma once

#include <cstdint>
#include <string>

#include "engine/symbol_model.hpp"
#include "format/constants.hpp"

namespace condense::testing {

// A model's tree, slot for slot, as SymbolModel keeps it.
struct PlainTree {
  uint16_t weight[engine::SymbolModel::NODE_COUNT + 1];
  uint16_t child[engine::SymbolModel::NODE_COUNT];
  uint16_t parent[engine::SymbolModel::NODE_COUNT + format::SYMBOL_COUNT];
};

// The tree `model` should have after rebuild_model(): its leaves gathered
// into slots 0..313 in slot order, their weights halved (rounding up), then
// slots 2t and 2t + 1 joined into the t-th internal node, from the bottom
// up, each new node inserted after every node of its weight or less.
PlainTree plain_rebuild(const engine::SymbolModel& model);

// Empty when `model` holds `tree`; otherwise the first difference, in words.
std::string tree_mismatch(const engine::SymbolModel& model, const PlainTree& tree);

}  // namespace condense::testing

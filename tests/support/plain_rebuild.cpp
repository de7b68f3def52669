// The rebuild by insertions, and the tree held against a model.
#include "support/plain_rebuild.hpp"

#include <cstring>

namespace condense::testing {

using engine::SymbolModel;
using format::SYMBOL_COUNT;
// Rebuilds a model's tree the slow, plain way and compares the result with a model entry by entry.
// plain_rebuild reads the tree as it stands, so it must run before the model does its own rebuild;
// tree_mismatch is then given the model afterwards.
constexpr unsigned NODE_COUNT = SymbolModel::NODE_COUNT;

PlainTree plain_rebuild(const SymbolModel& model) {
  PlainTree tree;
  unsigned next_leaf = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (model.child(i) >= NODE_COUNT) {
      // Halves rounding up, so 5 becomes 3 and 1 stays 1 instead of dropping to 0.
      tree.weight[next_leaf] = static_cast<uint16_t>((model.weight(i) + 1u) >> 1);
      tree.child[next_leaf] = model.child(i);
      ++next_leaf;
    }
  }
  tree.weight[NODE_COUNT] = model.weight(NODE_COUNT);
  for (unsigned i = 0, j = SYMBOL_COUNT; j < NODE_COUNT; i += 2, ++j) {
    const uint16_t f = static_cast<uint16_t>(tree.weight[i] + tree.weight[i + 1]);
    // The parent goes behind nodes of equal weight: a sum of 5 among 3, 5, 6 lands between 5 and
    // 6. The search cannot pass the pair itself, as neither weighs more than their sum.
    unsigned k = j;
    while (tree.weight[k - 1] > f) --k;
    std::memmove(&tree.weight[k + 1], &tree.weight[k], (j - k) * sizeof(tree.weight[0]));
    std::memmove(&tree.child[k + 1], &tree.child[k], (j - k) * sizeof(tree.child[0]));
    tree.weight[k] = f;
    tree.child[k] = static_cast<uint16_t>(i);
  }
  // No child entry names the root, so the loop below would leave this unset.
  tree.parent[NODE_COUNT - 1] = 0;
  for (unsigned k = 0; k < NODE_COUNT; ++k) {
    const unsigned c = tree.child[k];
    tree.parent[c] = static_cast<uint16_t>(k);
    // An internal entry names the first of two adjacent slots; a leaf's entry stands for one
    // symbol.
    if (c < NODE_COUNT) tree.parent[c + 1] = static_cast<uint16_t>(k);
  }
  return tree;
}

std::string tree_mismatch(const SymbolModel& model, const PlainTree& tree) {
  // Includes the weight entry past the last slot, which has no child entry.
  for (unsigned slot = 0; slot <= NODE_COUNT; ++slot) {
    if (model.weight(slot) != tree.weight[slot]) {
      return "slot " + std::to_string(slot) + " weighs " + std::to_string(model.weight(slot)) +
             ", not " + std::to_string(tree.weight[slot]);
    }
  }
  for (unsigned slot = 0; slot < NODE_COUNT; ++slot) {
    if (model.child(slot) != tree.child[slot]) {
      return "slot " + std::to_string(slot) + " has child entry " +
             std::to_string(model.child(slot)) + ", not " + std::to_string(tree.child[slot]);
    }
  }
  for (unsigned index = 0; index < NODE_COUNT + SYMBOL_COUNT; ++index) {
    if (model.parent(index) != tree.parent[index]) {
      return "parent entry " + std::to_string(index) + " is " +
             std::to_string(model.parent(index)) + ", not " + std::to_string(tree.parent[index]);
    }
  }
  return {};
}

}  // namespace condense::testing

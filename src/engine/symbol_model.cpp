// SymbolModel: start state, trades of slots, rebuild and coding.
#include "engine/symbol_model.hpp"

namespace condense::engine {

using format::SYMBOL_COUNT;

void SymbolModel::reset_model() {
  for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
    weight_[s] = 1;
    child_[s] = static_cast<uint16_t>(NODE_COUNT + s);
    parent_[NODE_COUNT + s] = static_cast<uint16_t>(s);
  }
  for (unsigned i = 0, j = SYMBOL_COUNT; j < NODE_COUNT; i += 2, ++j) {
    weight_[j] = static_cast<uint16_t>(weight_[i] + weight_[i + 1]);
    child_[j] = static_cast<uint16_t>(i);
    parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
  }
  weight_[NODE_COUNT] = SENTINEL_WEIGHT;
  parent_[ROOT_NODE] = 0;
}

SymbolModel::Code SymbolModel::code_of(unsigned symbol) const {
  Code code{0, 0};
  unsigned n = parent_[NODE_COUNT + symbol];
  do {
    code.bits |= static_cast<uint32_t>(n & 1) << code.length;
    ++code.length;
    n = parent_[n];
  } while (n != ROOT_NODE);
  return code;
}

void SymbolModel::encode_symbol(BitWriter& writer, unsigned symbol) {
  const Code code = code_of(symbol);
  if (code.length <= 16) {
    writer.put_bits(code.length, static_cast<uint16_t>(code.bits << (16 - code.length)));
  } else {
    // Longer codes go out root side first: 16 bits, then the rest left-aligned.
    const unsigned rest = code.length - 16;
    writer.put_bits(16, static_cast<uint16_t>(code.bits >> rest));
    writer.put_bits(rest, static_cast<uint16_t>(code.bits << (16 - rest)));
  }
  adapt_model(symbol);
}

size_t SymbolModel::move_past_equals(size_t n, uint16_t k) {
  // Every slot from n + 1 to l weighs k - 1; the root outweighs them, and
  // the sentinel bounds the scan in any case.
  size_t l = n + 1;
  while (weight_[l + 1] < k) ++l;
  weight_[n] = weight_[l];
  weight_[l] = k;
  // The two nodes trade slots and take their subtrees along; the slots keep
  // their own parents.
  const unsigned i = child_[n];
  parent_[i] = static_cast<uint16_t>(l);
  if (i < NODE_COUNT) parent_[i + 1] = static_cast<uint16_t>(l);
  const unsigned j = child_[l];
  parent_[j] = static_cast<uint16_t>(n);
  if (j < NODE_COUNT) parent_[j + 1] = static_cast<uint16_t>(n);
  child_[l] = static_cast<uint16_t>(i);
  child_[n] = static_cast<uint16_t>(j);
  return l;
}

void SymbolModel::rebuild_model() {
  // The leaves in slot order, so in weight order, halved (rounding up).
  uint16_t leaf_weight[SYMBOL_COUNT];
  uint16_t leaf_child[SYMBOL_COUNT];
  unsigned leaves = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (child_[i] >= NODE_COUNT) {
      leaf_weight[leaves] = static_cast<uint16_t>((weight_[i] + 1u) >> 1);
      leaf_child[leaves] = child_[i];
      ++leaves;
    }
  }
  // The tree is built again by joining slots 2t and 2t + 1 into the t-th
  // internal node, from the bottom up, each new node placed after every node
  // of its weight or less. The slots a node takes are never moved
  // afterwards, and the internal nodes come in weight order. So each slot,
  // from 0 up, takes the next leaf or the next internal node, whichever
  // weighs less, the leaf on a tie, and the internal node only once both its
  // children have their slots.
  unsigned next_leaf = 0;
  unsigned next_pair = 0;
  for (unsigned slot = 0; slot < NODE_COUNT; ++slot) {
    const bool pair_ready = 2 * next_pair + 1 < slot;
    const unsigned pair_weight =
        pair_ready ? weight_[2 * next_pair] + weight_[2 * next_pair + 1] : 0;
    if (next_leaf < SYMBOL_COUNT && (!pair_ready || leaf_weight[next_leaf] <= pair_weight)) {
      weight_[slot] = leaf_weight[next_leaf];
      child_[slot] = leaf_child[next_leaf];
      ++next_leaf;
    } else {
      weight_[slot] = static_cast<uint16_t>(pair_weight);
      child_[slot] = static_cast<uint16_t>(2 * next_pair);
      ++next_pair;
    }
  }
  for (unsigned k = 0; k < NODE_COUNT; ++k) {
    const unsigned c = child_[k];
    parent_[c] = static_cast<uint16_t>(k);
    if (c < NODE_COUNT) parent_[c + 1] = static_cast<uint16_t>(k);
  }
}

}  // namespace condense::engine

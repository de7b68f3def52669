// SymbolModel: start state, adaptation, rebuild, coding and decoding.
#include "engine/symbol_model.hpp"

#include <cstring>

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
  // Gather the leaves into slots 0..313, halving their weights (rounding up).
  unsigned next_leaf = 0;
  for (unsigned i = 0; i < NODE_COUNT; ++i) {
    if (child_[i] >= NODE_COUNT) {
      weight_[next_leaf] = static_cast<uint16_t>((weight_[i] + 1u) >> 1);
      child_[next_leaf] = child_[i];
      ++next_leaf;
    }
  }
  // Join pairs from the bottom up; each new node goes after all nodes of
  // equal or smaller weight.
  for (unsigned i = 0, j = SYMBOL_COUNT; j < NODE_COUNT; i += 2, ++j) {
    const uint16_t f = static_cast<uint16_t>(weight_[i] + weight_[i + 1]);
    unsigned k = j - 1;
    while (weight_[k] > f) --k;
    ++k;
    std::memmove(&weight_[k + 1], &weight_[k], (j - k) * sizeof(weight_[0]));
    std::memmove(&child_[k + 1], &child_[k], (j - k) * sizeof(child_[0]));
    weight_[k] = f;
    child_[k] = static_cast<uint16_t>(i);
  }
  for (unsigned k = 0; k < NODE_COUNT; ++k) {
    const unsigned c = child_[k];
    parent_[c] = static_cast<uint16_t>(k);
    if (c < NODE_COUNT) parent_[c + 1] = static_cast<uint16_t>(k);
  }
}

}  // namespace condense::engine

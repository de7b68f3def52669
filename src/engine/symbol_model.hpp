// SymbolModel: the adaptive prefix code shared by both directions.
//
// A tree of 314 leaves kept in weight order ("slots"). After every symbol the
// weights on its path grow by one and nodes trade slots to keep the order, so
// coder and decoder, changing the model identically, always agree on the code.
// When the root weight reaches REBUILD_WEIGHT all leaf weights are halved and
// the tree is built again.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "format/constants.hpp"

namespace condense::engine {

class SymbolDecoder;

class SymbolModel {
 public:
  static constexpr unsigned NODE_COUNT = 2 * format::SYMBOL_COUNT - 1;  // 627
  static constexpr unsigned ROOT_NODE = NODE_COUNT - 1;                 // 626
  static constexpr uint16_t REBUILD_WEIGHT = 0xFFF0;
  static constexpr uint16_t SENTINEL_WEIGHT = 0xFFFF;

  // A symbol's current code, right-aligned: `length` bits, root side first.
  struct Code {
    uint32_t bits;
    unsigned length;
  };

  // Puts the model into its fixed start state.
  void reset_model();

  // Emits the current code of `symbol` (0..313), then adapts the model.
  void encode_symbol(BitWriter& writer, unsigned symbol);

  // Reads one code bit by bit from the root down, adapts, returns the symbol.
  unsigned decode_symbol(BitReader& reader);

  // The code `symbol` has now, without coding it.
  Code code_of(unsigned symbol) const;

  // Read access to the tree for checks and tests.
  uint16_t weight(unsigned slot) const { return weight_[slot]; }
  uint16_t child(unsigned slot) const { return child_[slot]; }
  uint16_t parent(unsigned index) const { return parent_[index]; }
  unsigned leaf_slot(unsigned symbol) const { return parent_[NODE_COUNT + symbol]; }
  // Same tree slot for slot: the weights, the children and the parent links.
  friend bool operator==(const SymbolModel&, const SymbolModel&) = default;

 private:
  // SymbolDecoder keeps a lookup of the tree's top levels beside the model,
  // and adapts the model itself so as to hear of every trade of slots.
  friend class SymbolDecoder;

  // What the climb tells of the slots it trades: nothing, for coding.
  struct IgnoreTrades {
    void traded(size_t, size_t) {}
  };

  void adapt_model(unsigned symbol);
  // Adds one to the weights from slot n up to the root, restoring the order
  // on the way, and calls trades.traded(n, l) after the nodes in slots n and
  // l have traded places. Slot 0 is a leaf like any other here; the climb
  // ends after the root, whose parent entry is 0.
  template <class Trades = IgnoreTrades>
  void climb_from(size_t n, Trades&& trades = Trades{});
  // The node in slot n has just grown to weight k, above its right
  // neighbour's: moves it past the run of slots that weigh k - 1, trading
  // places with the last of them, and returns its new slot.
  size_t move_past_equals(size_t n, uint16_t k);
  void rebuild_model();

  // weight_[NODE_COUNT] is a sentinel heavier than any node.
  uint16_t weight_[NODE_COUNT + 1];
  // Internal node: slot of its first child (even; the second is next to it).
  // Leaf: NODE_COUNT + its symbol.
  uint16_t child_[NODE_COUNT];
  // Indexed by slot: the parent slot (0 for the root). Indexed by
  // NODE_COUNT + symbol: the slot of that symbol's leaf.
  uint16_t parent_[NODE_COUNT + format::SYMBOL_COUNT];
};

// Both run once per symbol on either side: inline, so that a pass loop has
// no call in its way.

inline unsigned SymbolModel::decode_symbol(BitReader& reader) {
  // The longest code fits in the register: walk down on a copy of it and
  // drop the bits used afterwards. The slots passed are kept, leaf last:
  // until a node changes slots they are the path the adaptation climbs,
  // and reading them from here spares it a chain of dependent loads.
  reader.ensure(format::MAX_SYMBOL_CODE_BITS);
  uint64_t bits = reader.peek();
  uint16_t path[format::MAX_SYMBOL_CODE_BITS];
  size_t depth = 0;
  size_t c = child_[ROOT_NODE];  // the root is internal
  do {
    const size_t slot = c + static_cast<size_t>(bits >> 63);
    path[depth++] = static_cast<uint16_t>(slot);
    c = child_[slot];
    bits <<= 1;
  } while (c < NODE_COUNT);
  reader.consume(static_cast<unsigned>(depth));
  const unsigned symbol = static_cast<unsigned>(c - NODE_COUNT);
  if (weight_[ROOT_NODE] == REBUILD_WEIGHT) {
    adapt_model(symbol);  // the rebuild moves every node
    return symbol;
  }
  do {
    const size_t n = path[--depth];
    const uint16_t k = ++weight_[n];
    if (k > weight_[n + 1]) {
      // From the node's new slot up, the path differs from the one walked.
      climb_from(parent_[move_past_equals(n, k)]);
      return symbol;
    }
  } while (depth != 0);
  // The root never outweighs the sentinel, so it keeps its slot.
  ++weight_[ROOT_NODE];
  return symbol;
}

template <class Trades>
inline void SymbolModel::climb_from(size_t n, Trades&& trades) {
  // Slots are size_t so that n + 1 folds into the address.
  do {
    const uint16_t k = ++weight_[n];
    if (k > weight_[n + 1]) {
      const size_t l = move_past_equals(n, k);
      trades.traded(n, l);
      n = l;
    }
    n = parent_[n];
  } while (n != 0);
}

inline void SymbolModel::adapt_model(unsigned symbol) {
  if (weight_[ROOT_NODE] == REBUILD_WEIGHT) rebuild_model();
  climb_from(parent_[NODE_COUNT + symbol]);
}

}  // namespace condense::engine

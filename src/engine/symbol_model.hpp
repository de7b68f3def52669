// SymbolModel: the adaptive prefix code shared by both directions.
//
// A tree of 314 leaves kept in weight order ("slots"). After every symbol the
// weights on its path grow by one and nodes trade slots to keep the order, so
// coder and decoder, changing the model identically, always agree on the code.
// When the root weight reaches REBUILD_WEIGHT all leaf weights are halved and
// the tree is built again.
//
// The adaptation climbs from the symbol's leaf to the root. Which slot comes
// next on the way is the business of a route: the parent links, or what a
// decoder knows of the path from walking it down. The climb itself, the
// weights and the trades, is the model's alone; a decoder that keeps a view
// of the tree beside it (SymbolDecoder's lookup) hears of every trade
// through its route.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "format/constants.hpp"

namespace condense::engine {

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
  uint16_t weight(size_t slot) const { return weight_[slot]; }
  uint16_t child(size_t slot) const { return child_[slot]; }
  uint16_t parent(size_t index) const { return parent_[index]; }
  unsigned leaf_slot(unsigned symbol) const { return parent_[NODE_COUNT + symbol]; }
  // Same tree slot for slot: the weights, the children and the parent links.
  friend bool operator==(const SymbolModel&, const SymbolModel&) = default;

  // For a decoder that finds the symbol its own way and adapts the model
  // itself (SymbolDecoder): each symbol takes rebuild_model() first when
  // rebuild_due(), then one climb from its leaf.
  bool rebuild_due() const { return weight_[ROOT_NODE] == REBUILD_WEIGHT; }
  void rebuild_model();

  // Adds one to the weights from the slot a route starts at up to the root,
  // restoring the weight order on the way. A route says where the climb is
  // and which slot comes next:
  //   size_t slot()        the slot the climb is at;
  //   moved(n, l)          the node climbing has just traded slot n for l;
  //                        a route that can lose its way there returns
  //                        false, and the climb goes on from l's parent by
  //                        the parent links;
  //   bool up(model)       steps to the next slot; false when there is none;
  //   trades()             what such a parent-link climb tells of its trades;
  //   FOLLOWS_EVERY_TRADE  true for a route whose moved() returns nothing,
  //                        as it never loses its way;
  //   PASSES_ROOT          whether the root is the route's last slot; if
  //                        not, the climb adds to the root's weight after
  //                        the route ends (the root never outweighs the
  //                        sentinel, so it keeps its slot).
  // REQUIRES: the route starts at the leaf of the symbol just coded and
  // goes up along the parents.
  template <class Route>
  void climb(Route route);

  // What a climb tells of the slots it trades: nothing. A listener of the
  // decoder's has traded(n, l) called after the nodes in slots n and l have
  // traded places.
  struct IgnoreTrades {
    void traded(size_t, size_t) {}
  };
  // The route of the parent links, telling `listener` of every trade. Slot 0
  // is a leaf like any other here; the root's parent entry, 0, ends it.
  template <class Trades = IgnoreTrades>
  struct ParentLinks {
    static constexpr bool FOLLOWS_EVERY_TRADE = true;
    static constexpr bool PASSES_ROOT = true;
    // size_t so that at + 1 folds into the address.
    size_t at;
    Trades listener;
    size_t slot() const { return at; }
    void moved(size_t n, size_t l) {
      listener.traded(n, l);
      at = l;
    }
    bool up(const SymbolModel& model) {
      at = model.parent_[at];
      return at != 0;
    }
    Trades trades() const { return listener; }
  };
  // The climb by the parent links from `slot`.
  template <class Trades = IgnoreTrades>
  void climb_from(size_t slot, Trades trades = Trades{}) {
    climb(ParentLinks<Trades>{slot, trades});
  }

 private:
  // The slots decode_symbol passed on its walk down, leaf last: until the
  // node climbing changes slots they are the slots the climb passes, and
  // reading them from here spares it a chain of dependent loads.
  struct WalkedPath {
    static constexpr bool FOLLOWS_EVERY_TRADE = false;
    static constexpr bool PASSES_ROOT = false;
    const uint16_t* path;
    size_t depth;
    size_t slot() const { return path[depth - 1]; }
    // From the node's new slot up, the path differs from the one walked.
    static bool moved(size_t, size_t) { return false; }
    bool up(const SymbolModel&) { return --depth != 0; }
    static IgnoreTrades trades() { return {}; }
  };

  void adapt_model(unsigned symbol);
  // The node in slot n has just grown to weight k, above its right
  // neighbour's: moves it past the run of slots that weigh k - 1, trading
  // places with the last of them, and returns its new slot.
  size_t move_past_equals(size_t n, uint16_t k);

  // weight_[NODE_COUNT] is a sentinel heavier than any node.
  uint16_t weight_[NODE_COUNT + 1];
  // Internal node: slot of its first child (even; the second is next to it).
  // Leaf: NODE_COUNT + its symbol.
  uint16_t child_[NODE_COUNT];
  // Indexed by slot: the parent slot (0 for the root). Indexed by
  // NODE_COUNT + symbol: the slot of that symbol's leaf.
  uint16_t parent_[NODE_COUNT + format::SYMBOL_COUNT];
};

// All run once per symbol on either side: inline, so that a pass loop has
// no call in its way. The climb is forced inline, so that each caller gets
// the loop of its own route as if written out there.

template <class Route>
[[gnu::always_inline]] inline void SymbolModel::climb(Route route) {
  do {
    const size_t n = route.slot();
    const uint16_t k = ++weight_[n];
    // Few levels trade (about one in seventy on the Canterbury files): the
    // loop is laid out for the climb going straight on.
    if (k > weight_[n + 1]) [[unlikely]] {
      const size_t l = move_past_equals(n, k);
      if constexpr (Route::FOLLOWS_EVERY_TRADE) {
        route.moved(n, l);
      } else if (!route.moved(n, l)) {
        climb_from(parent_[l], route.trades());
        return;
      }
    }
  } while (route.up(*this));
  if constexpr (!Route::PASSES_ROOT) ++weight_[ROOT_NODE];
}

inline unsigned SymbolModel::decode_symbol(BitReader& reader) {
  // The longest code fits in the register: walk down on a copy of it and
  // drop the bits used afterwards.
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
  if (rebuild_due()) {
    adapt_model(symbol);  // the rebuild moves every node
  } else {
    climb(WalkedPath{path, depth});
  }
  return symbol;
}

inline void SymbolModel::adapt_model(unsigned symbol) {
  if (rebuild_due()) rebuild_model();
  climb_from(parent_[NODE_COUNT + symbol]);
}

}  // namespace condense::engine

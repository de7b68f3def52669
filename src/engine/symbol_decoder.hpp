// SymbolDecoder: the expander's SymbolModel, with a lookup of the first
// LOOKUP_BITS bits of every code.
//
// Decoding by the tree alone walks down from the root, one dependent load per
// code bit. The lookup holds, for each pattern of LOOKUP_BITS bits, the slot
// that walk reaches: the leaf, for a code that short or shorter, else the
// node LOOKUP_BITS levels down, from which the walk goes on bit by bit.
//
// The lookup stores slots, not symbols, and a slot keeps its place in the
// tree while nodes trade slots. So a trade changes the lookup only when it
// moves a subtree with nodes in the lookup's levels: when one of the two
// nodes is internal and one of the two slots lies LOOKUP_BITS levels deep or
// less; then the entries below those slots are filled again. Two leaves that
// trade, the most common case, change nothing. Each slot's depth, counted up
// to LOOKUP_BITS + 1 ("deeper"), tells which trades matter, and the bits that
// lead to each slot within the lookup's levels tell where its entries lie.
//
// The adaptation is the model's climb from the leaf to the root, which tells
// the lookup of every trade. For a code of up to LOOKUP_BITS bits the slots
// on the way are also kept by the bits that lead to them, so the climb's
// route finds each one from the code itself rather than from the one below
// it: until a trade, no load waits for another.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/bit_reader.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"

namespace condense::engine {

class SymbolDecoder {
 public:
  static constexpr unsigned LOOKUP_BITS = 8;
  // The depth recorded for every slot more than LOOKUP_BITS levels down.
  static constexpr unsigned DEEPER = LOOKUP_BITS + 1;

  // What the lookup holds for a pattern: the slot its walk reaches, the bits
  // that walk takes, and whether the node there is internal (only possible
  // LOOKUP_BITS levels down), so that the walk goes on from it.
  struct Entry {
    unsigned slot;
    unsigned length;
    bool goes_on;
  };

  // Puts the model into its start state and fills the lookup for it.
  void reset_model();

  // Reads one code, adapts the model as SymbolModel::decode_symbol does, and
  // returns the symbol.
  unsigned decode_symbol(BitReader& reader) {
    reader.ensure(format::MAX_SYMBOL_CODE_BITS);
    return read_symbol(reader);
  }
  // The same without a fetch. REQUIRES: the reader holds
  // MAX_SYMBOL_CODE_BITS bits.
  unsigned read_symbol(BitReader& reader);

  const SymbolModel& model() const { return model_; }

  // For checks and tests. `pattern`: LOOKUP_BITS bits, the first one highest.
  Entry lookup(unsigned pattern) const { return unpack(lookup_[pattern]); }
  // The depth of the node in `slot` (the root's is 0), DEEPER for any depth
  // past LOOKUP_BITS.
  unsigned depth(unsigned slot) const { return depth_[slot]; }
  // The bits that lead from the root to `slot`, the first one highest, for a
  // slot LOOKUP_BITS levels down or less.
  unsigned code_of_slot(unsigned slot) const { return code_[slot]; }
  // The slot `depth` bits (at most LOOKUP_BITS) lead to, for bits that pass
  // no leaf on the way.
  unsigned slot_at(unsigned depth, unsigned bits) const { return slot_at_[1u << depth | bits]; }

 private:
  static constexpr unsigned SLOT_BITS = 10;
  static constexpr uint16_t SLOT_MASK = (1u << SLOT_BITS) - 1;
  static constexpr uint16_t GOES_ON = 0x8000;
  static_assert(SymbolModel::NODE_COUNT <= SLOT_MASK + 1);
  static_assert(LOOKUP_BITS < (GOES_ON >> SLOT_BITS));

  static uint16_t pack(size_t slot, unsigned length, bool goes_on) {
    return static_cast<uint16_t>(slot | length << SLOT_BITS | (goes_on ? GOES_ON : 0));
  }
  static Entry unpack(unsigned entry) {
    return {entry & SLOT_MASK, (entry & ~unsigned{GOES_ON}) >> SLOT_BITS, (entry & GOES_ON) != 0};
  }

  // Told by the model's climb of every trade, to keep the lookup in step.
  struct TradeWatch {
    SymbolDecoder& decoder;
    void traded(size_t n, size_t l) { decoder.traded(n, l); }
  };
  // The climb's route after a code of up to LOOKUP_BITS bits (see
  // SymbolModel::climb): each slot on the way found by the bits that lead to
  // it, `at`, an index of slot_at_. A node that changes slots goes on from
  // its new slot, by that slot's bits when it lies within the lookup's
  // levels (they are kept by slot, so a trade leaves them as they are), else
  // by the parent links. Every trade is told to the lookup first.
  struct CodeRoute {
    static constexpr bool FOLLOWS_EVERY_TRADE = false;
    static constexpr bool PASSES_ROOT = false;
    SymbolDecoder& decoder;
    size_t at;
    size_t slot() const { return decoder.slot_at_[at]; }
    bool moved(size_t n, size_t l) {
      decoder.traded(n, l);
      if (decoder.depth_[l] == DEEPER) return false;
      at = size_t{1} << decoder.depth_[l] | decoder.code_[l];
      return true;
    }
    bool up(const SymbolModel&) {
      at >>= 1;
      return at != 1;  // the root's
    }
    TradeWatch trades() const { return {decoder}; }
  };
  void traded(size_t n, size_t l);
  // The nodes in slots n and l have traded places, one of them internal and
  // one of the slots within the lookup's levels: the subtrees below both are
  // tracked again.
  void retrack_after_trade(size_t n, size_t l);
  void retrack(size_t slot);
  // Fills the lookup, the depths and the bits below `slot`, which lies
  // `depth` levels down (at most LOOKUP_BITS) and is reached by the `depth`
  // bits of `prefix`.
  void fill_below(size_t slot, unsigned depth, unsigned prefix);
  // The node in `slot`, `depth` levels down, has a new place at that depth:
  // the bits of the slots below it within the lookup's levels follow it.
  void recode_below(size_t slot, unsigned depth);
  // True when the slots just below `slot`, if any, are recorded DEEPER.
  bool children_deeper(size_t slot) const;
  void fill_all();

  SymbolModel model_;
  uint16_t lookup_[1u << LOOKUP_BITS];
  uint8_t depth_[SymbolModel::NODE_COUNT];
  // For a slot within the lookup's levels, the bits that lead there from the
  // root, the first one highest; meaningless for the others.
  uint16_t code_[SymbolModel::NODE_COUNT];
  // The slot that each path of up to LOOKUP_BITS bits leads to, indexed by
  // its bits with a 1 bit in front: the root at 1, a node's parent at half
  // its index. Entries for paths that pass a leaf mean nothing.
  uint16_t slot_at_[2u << LOOKUP_BITS];
};

inline void SymbolDecoder::traded(size_t n, size_t l) {
  constexpr unsigned NODE_COUNT = SymbolModel::NODE_COUNT;
  if (model_.child(n) >= NODE_COUNT && model_.child(l) >= NODE_COUNT) return;
  if (depth_[n] > LOOKUP_BITS && depth_[l] > LOOKUP_BITS) return;
  if (depth_[n] == LOOKUP_BITS && depth_[l] == LOOKUP_BITS) {
    // Both slots on the lookup's last level, one entry each, which only
    // says whether the walk goes on from there; nothing below them is kept.
    lookup_[code_[n]] = pack(n, LOOKUP_BITS, model_.child(n) < NODE_COUNT);
    lookup_[code_[l]] = pack(l, LOOKUP_BITS, model_.child(l) < NODE_COUNT);
    return;
  }
  retrack_after_trade(n, l);
}

inline unsigned SymbolDecoder::read_symbol(BitReader& reader) {
  constexpr size_t NODE_COUNT = SymbolModel::NODE_COUNT;
  assert(reader.held_bits() >= format::MAX_SYMBOL_CODE_BITS);
  const uint64_t bits_read = reader.peek();
  uint64_t bits = bits_read;
  const unsigned entry = lookup_[bits >> (64 - LOOKUP_BITS)];
  size_t slot = entry & SLOT_MASK;
  unsigned length = (entry & ~unsigned{GOES_ON}) >> SLOT_BITS;
  if (entry & GOES_ON) {
    bits <<= LOOKUP_BITS;
    size_t c = model_.child(slot);
    do {
      slot = c + static_cast<size_t>(bits >> 63);
      c = model_.child(slot);
      bits <<= 1;
      ++length;
    } while (c < NODE_COUNT);
  }
  reader.consume(length);
  const unsigned symbol = static_cast<unsigned>(model_.child(slot) - NODE_COUNT);
  if (model_.rebuild_due()) {
    // The rebuild moves every node.
    model_.rebuild_model();
    fill_all();
    model_.climb_from(model_.leaf_slot(symbol), TradeWatch{*this});
  } else if (length > LOOKUP_BITS) {
    model_.climb_from(slot, TradeWatch{*this});
  } else {
    model_.climb(
        CodeRoute{*this, size_t{1} << length | static_cast<size_t>(bits_read >> (64 - length))});
  }
  return symbol;
}

}  // namespace condense::engine

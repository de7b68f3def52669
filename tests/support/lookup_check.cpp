// The lookup held against walks of the tree.
#include "support/lookup_check.hpp"

#include <algorithm>

namespace condense::testing {

using engine::SymbolDecoder;
using engine::SymbolModel;

// Checks the decoder's tables in two passes and returns the first difference as text. The first
// pass walks the tree for each pattern and compares the slot, length and goes_on flag of its
// entry. The second works out every slot's depth and bits from its parent, then compares them with
// the recorded ones.
std::string lookup_mismatch(const SymbolDecoder& decoder) {
  constexpr unsigned BITS = SymbolDecoder::LOOKUP_BITS;
  const SymbolModel& model = decoder.model();
  for (unsigned pattern = 0; pattern < (1u << BITS); ++pattern) {
    unsigned slot = SymbolModel::ROOT_NODE;
    unsigned length = 0;
    while (length < BITS && model.child(slot) < SymbolModel::NODE_COUNT) {
      // Bits are taken from the top of the pattern down; a 1 selects the second slot of the child
      // pair.
      slot = model.child(slot) + ((pattern >> (BITS - 1 - length)) & 1);
      ++length;
    }
    // True only when the walk ran out of bits before it met a leaf.
    const bool goes_on = model.child(slot) < SymbolModel::NODE_COUNT;
    const SymbolDecoder::Entry entry = decoder.lookup(pattern);
    if (entry.slot != slot || entry.length != length || entry.goes_on != goes_on) {
      return "pattern " + std::to_string(pattern) + ": the walk reaches slot " +
             std::to_string(slot) + " in " + std::to_string(length) + " bits" +
             (goes_on ? ", internal" : "") + ", the lookup holds slot " +
             std::to_string(entry.slot) + " in " + std::to_string(entry.length) + " bits" +
             (entry.goes_on ? ", internal" : "");
    }
  }
  // A parent's slot is above its children's: from the root down, each
  // depth follows from the parent's.
  unsigned depth[SymbolModel::NODE_COUNT];
  unsigned code[SymbolModel::NODE_COUNT];
  depth[SymbolModel::ROOT_NODE] = 0;
  code[SymbolModel::ROOT_NODE] = 0;
  // The test decrements before the body runs, so the loop covers ROOT_NODE - 1 down to 0 and skips
  // the root set above.
  for (unsigned slot = SymbolModel::ROOT_NODE; slot-- != 0;) {
    depth[slot] = depth[model.parent(slot)] + 1;
    // The odd slot of a pair is the 1 branch: parent bits 10 and an odd slot give 101.
    code[slot] = code[model.parent(slot)] << 1 | (slot & 1);
    const unsigned expected = std::min(depth[slot], SymbolDecoder::DEEPER);
    if (decoder.depth(slot) != expected) {
      return "slot " + std::to_string(slot) + " lies " + std::to_string(depth[slot]) +
             " levels down, recorded as " + std::to_string(decoder.depth(slot));
    }
    if (depth[slot] > BITS) continue;
    if (decoder.code_of_slot(slot) != code[slot]) {
      return "slot " + std::to_string(slot) + " is reached by the bits " +
             std::to_string(code[slot]) + ", recorded as " +
             std::to_string(decoder.code_of_slot(slot));
    }
    // The depth is needed beside the bits, since 0 and 00 are the same number but lead to
    // different slots.
    if (decoder.slot_at(depth[slot], code[slot]) != slot) {
      return "the bits " + std::to_string(code[slot]) + " of slot " + std::to_string(slot) +
             " are recorded as leading to slot " +
             std::to_string(decoder.slot_at(depth[slot], code[slot]));
    }
  }
  return {};
}

}  // namespace condense::testing

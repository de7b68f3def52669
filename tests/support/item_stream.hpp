// Test-only views of a coded stream as a list of items: a decoder that turns
// a stream into its items, and a writer that builds a stream item by item.
//
// Both run the engine's own model and position code, so they see exactly the
// bits the passes see, but none of the passes' window or match logic: a test
// can state what the compressor must choose, or hand the expander a stream
// the compressor would never write.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/bit_writer.hpp"
#include "engine/symbol_model.hpp"
#include "support/bytes.hpp"

namespace condense::testing {

// One literal (symbol 0..255) or one copy (symbol 256..313 and its position value).
struct Item {
  unsigned symbol = 0;
  unsigned position = 0;  // meaningful for copies only
  uint64_t end_bit = 0;   // set by the decoder: stream bits used up to the item's end

  bool is_copy() const { return symbol >= 256; }
  unsigned length() const { return is_copy() ? symbol - 253 : 1; }
  bool operator==(const Item& other) const {
    return symbol == other.symbol && (!is_copy() || position == other.position);
  }
};
Item literal(uint8_t byte);
Item copy(unsigned length, unsigned position);
void PrintTo(const Item& item, std::ostream* os);

// Decodes items from `stream` (the bytes after the header) until they cover
// at least `count` bytes. Bits past the end of `stream` read as zero; an item
// whose end_bit exceeds 8 * stream.size() needed them.
std::vector<Item> decode_items(const Bytes& stream, uint64_t count);
// The same for a whole file: the header gives the count.
std::vector<Item> items_of_file(const Bytes& file);
// The leading items that end within the first `bit_count` bits of the
// stream: what an expansion that stops before the first item needing more
// bits decodes.
std::vector<Item> items_within(const std::vector<Item>& items, uint64_t bit_count);

// What the items mean, applied to a ring in its starting state; an
// independent reading of the format for checking the passes.
Bytes apply_items(const std::vector<Item>& items);

// The reference expansion of a whole file: the items that end within its
// stream, applied, as the expansion pass must give them. REQUIRES: the file
// holds at least the header.
struct ItemExpansion {
  std::vector<Item> items;  // every item decoded, past the end of the stream too
  Bytes data;
  bool truncated = false;  // the items within the stream cover less than the count
};
ItemExpansion expand_items(const Bytes& file);

// Builds a coded stream: each call codes one symbol, position or raw bits
// through a fresh model, exactly as the compressor would.
class ItemWriter {
 public:
  ItemWriter();
  ItemWriter& literal(uint8_t byte);
  ItemWriter& copy(unsigned length, unsigned position);
  ItemWriter& symbol(unsigned symbol);
  ItemWriter& position(unsigned position);
  // Raw bits, left-aligned in `pattern`, for streams no model would write.
  ItemWriter& bits(unsigned width, uint16_t pattern);
  // Flushes and returns the coded stream; the writer is finished afterwards.
  Bytes stream();
  // Flushes and returns the header holding `count`, then the stream.
  Bytes file(uint32_t count);

 private:
  void make_room();

  engine::SymbolModel model_;
  engine::BitWriter writer_;
  Bytes buffer_;
};

// The coded stream of `symbols` alone, one after another.
Bytes symbol_stream(const std::vector<unsigned>& symbols);

}  // namespace condense::testing

// Test-only item decoder and item writer over the engine's model and position code.
#include "support/item_stream.hpp"

#include <array>

#include "engine/bit_reader.hpp"
#include "engine/position_code.hpp"
#include "format/header.hpp"

namespace condense::testing {

// Turns coded streams into items and items into coded streams, and works out the bytes that items
// stand for. expand_items ties the reading side together: the header's count bounds decode_items,
// items_within drops what the stream cannot hold, and apply_items replays the rest on a ring.
// ItemWriter goes the other way, coding each call through one model whose state carries over, so
// call order matters and stream() or file() comes last.
Item literal(uint8_t byte) {
  return Item{byte, 0, 0};
}

Item copy(unsigned length, unsigned position) {
  // Length 3 gives symbol 256 and length 60 gives 313; Item::length() subtracts the same 253. A
  // length below 3 would fall among the literals.
  return Item{253 + length, position, 0};
}

void PrintTo(const Item& item, std::ostream* os) {
  if (item.is_copy()) {
    *os << "copy(" << item.length() << ", " << item.position << ")";
  } else {
    *os << "literal(" << item.symbol << ")";
  }
}

std::vector<Item> decode_items(const Bytes& stream, uint64_t count) {
  // Zero padding behind the stream keeps the reader from making bits up, so
  // the bits used so far are simply those fetched minus those still held.
  Bytes padded = stream;
  padded.resize(stream.size() + 1024, 0);
  engine::BitReader reader;
  reader.reset(padded.data(), padded.data() + padded.size());
  engine::SymbolModel model;
  model.reset_model();
  std::vector<Item> items;
  uint64_t covered = 0;
  while (covered < count) {
    // Deep in the padding: the count asks for more than the stream holds.
    if (reader.unfetched_bytes() < 64) break;
    Item item;
    item.symbol = model.decode_symbol(reader);
    if (item.is_copy()) item.position = engine::decode_position(reader);
    // With 4 bytes fetched and 11 bits still held, the item ends at bit 32 - 11 = 21.
    item.end_bit = static_cast<uint64_t>(reader.next() - padded.data()) * 8 - reader.held_bits();
    // The last copy may overshoot: a count of 5 met by two copies of length 3 covers 6.
    covered += item.length();
    items.push_back(item);
  }
  return items;
}

std::vector<Item> items_of_file(const Bytes& file) {
  const uint32_t count = format::load_header(file.data());
  return decode_items(Bytes(file.begin() + format::HEADER_SIZE, file.end()), count);
}

std::vector<Item> items_within(const std::vector<Item>& items, uint64_t bit_count) {
  std::vector<Item> within;
  for (const Item& item : items) {
    if (item.end_bit > bit_count) break;
    within.push_back(item);
  }
  return within;
}

Bytes apply_items(const std::vector<Item>& items) {
  std::array<uint8_t, 4096> ring{};
  for (unsigned i = 0; i < 4036; ++i) ring[i] = ' ';
  // Writing starts behind the spaces, so the 60 bytes from here on begin as zeros.
  unsigned write_pos = 4036;
  Bytes out;
  for (const Item& item : items) {
    if (!item.is_copy()) {
      out.push_back(static_cast<uint8_t>(item.symbol));
      ring[write_pos] = static_cast<uint8_t>(item.symbol);
      write_pos = (write_pos + 1) % 4096;
      continue;
    }
    // Position 0 means the byte written last: from write_pos 4036 it gives 4035. Adding 4096 keeps
    // the difference from going below zero for positions up to 4095.
    unsigned source = (write_pos + 4096 - item.position - 1) % 4096;
    for (unsigned k = 0; k < item.length(); ++k) {
      const uint8_t byte = ring[source];
      source = (source + 1) % 4096;
      out.push_back(byte);
      // Stored before the next read, so a copy may overlap its own output: after "a", position 0
      // and length 3 give "aaa".
      ring[write_pos] = byte;
      write_pos = (write_pos + 1) % 4096;
    }
  }
  return out;
}

ItemExpansion expand_items(const Bytes& file) {
  ItemExpansion expansion;
  expansion.items = items_of_file(file);
  const uint64_t stream_bits = 8 * static_cast<uint64_t>(file.size() - format::HEADER_SIZE);
  expansion.data = apply_items(items_within(expansion.items, stream_bits));
  expansion.truncated = expansion.data.size() < format::load_header(file.data());
  return expansion;
}

ItemWriter::ItemWriter() : buffer_(4096) {
  model_.reset_model();
  writer_.reset(buffer_.data());
}

// Runs before every write to keep at least 64 bytes free. Resizing can move the buffer, so the
// offset is taken first and the writer then pointed at the same offset in the new storage.
void ItemWriter::make_room() {
  const size_t used = static_cast<size_t>(writer_.output() - buffer_.data());
  if (buffer_.size() - used >= 64) return;
  buffer_.resize(buffer_.size() * 2);
  writer_.set_output(buffer_.data() + used);
}

ItemWriter& ItemWriter::literal(uint8_t byte) {
  return symbol(byte);
}

ItemWriter& ItemWriter::copy(unsigned length, unsigned position) {
  symbol(253 + length);
  // The parameter hides the method of the same name, hence this->.
  return this->position(position);
}

ItemWriter& ItemWriter::symbol(unsigned symbol) {
  make_room();
  model_.encode_symbol(writer_, symbol);
  return *this;
}

ItemWriter& ItemWriter::position(unsigned position) {
  make_room();
  engine::encode_position(writer_, position);
  return *this;
}

ItemWriter& ItemWriter::bits(unsigned width, uint16_t pattern) {
  make_room();
  writer_.put_bits(width, pattern);
  return *this;
}

Bytes ItemWriter::stream() {
  make_room();
  writer_.flush();
  return Bytes(buffer_.data(), writer_.output());
}

Bytes ItemWriter::file(uint32_t count) {
  Bytes result(format::HEADER_SIZE);
  // The count is stored as given, not held against the items, so a test can make the two disagree.
  format::store_header(count, result.data());
  const Bytes coded = stream();
  result.insert(result.end(), coded.begin(), coded.end());
  return result;
}

Bytes symbol_stream(const std::vector<unsigned>& symbols) {
  ItemWriter writer;
  for (const unsigned symbol : symbols) writer.symbol(symbol);
  return writer.stream();
}

}  // namespace condense::testing

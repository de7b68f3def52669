// ExpandPass: header, items, and handing the ring's bytes out.
#include "expand/expand_pass.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/position_code.hpp"

namespace condense::decoder {

using format::START_POS;
using format::WINDOW_MASK;
using format::WINDOW_SIZE;

void ExpandPass::reset() {
  header_bytes_ = 0;
  header_count_ = 0;
  items_started_ = false;
  truncated_ = false;
  write_pos_ = START_POS;
  produced_ = 0;
  handed_out_ = 0;
  next_dot_at_ = 0;
  dots_ = 0;
  stream_ends_in_buffer_ = false;
  reader_.reset(input_, input_);
}

void ExpandPass::take_header(const uint8_t*& in, const uint8_t* in_end) {
  while (header_bytes_ < format::HEADER_SIZE && in != in_end) header_[header_bytes_++] = *in++;
  if (header_known()) header_count_ = format::load_header(header_);
}

void ExpandPass::start_items() {
  decoder_.reset_model();
  std::memset(ring_, format::START_FILL, START_POS);
  std::memset(ring_ + START_POS, 0, WINDOW_SIZE - START_POS);
  write_pos_ = START_POS;
  items_started_ = true;
}

// Moves the unread bytes to the front of the buffer and tops it up; returns
// the bytes taken from `in`. The register's returnable bytes move too, so
// that give_back() can still drop them.
size_t ExpandPass::gather_input(const uint8_t*& in, const uint8_t* in_end) {
  const size_t fetched = reader_.returnable_bytes();
  const size_t unread = fetched + reader_.unfetched_bytes();
  std::memmove(input_, reader_.next() - fetched, unread);
  const size_t count = std::min(static_cast<size_t>(in_end - in), INPUT_BUFFER_SIZE - unread);
  // A caller with nothing to give may pass null pointers.
  if (count != 0) {
    std::memcpy(input_ + unread, in, count);
    in += count;
  }
  reader_.rebase(input_ + fetched, input_ + unread + count);
  return count;
}

void ExpandPass::give_back(const uint8_t*& in, size_t count) {
  assert(count <= reader_.unread_bytes());
  if (count == 0) return;
  if (count > reader_.unfetched_bytes()) reader_.unfetch();
  reader_.rebase(reader_.next(), reader_.next() + (reader_.unfetched_bytes() - count));
  in -= count;
  stream_ends_in_buffer_ = false;
}

bool ExpandPass::count_reached_in_buffer() const {
  assert(!reader_.past_end());
  // A copy of up to 60 bytes takes at least 10 bits, a literal at least one:
  // no item gives more than 6 bytes a bit. Short of that the count is out of
  // reach, and the model need not be copied. The copy decodes by the tree
  // alone: the lookup is not worth copying for the few items at the end.
  constexpr uint64_t most_bytes_per_bit = format::MAX_MATCH / 10;
  const uint64_t bits = reader_.held_bits() + 8 * uint64_t{reader_.unfetched_bytes()};
  if (header_count_ - produced_ > most_bytes_per_bit * bits) return false;
  engine::SymbolModel model = decoder_.model();
  engine::BitReader reader = reader_;
  uint64_t produced = produced_;
  while (produced < header_count_) {
    const unsigned symbol = model.decode_symbol(reader);
    if (format::is_copy_symbol(symbol)) {
      engine::decode_position(reader);
      produced += format::copy_length(symbol);
    } else {
      ++produced;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

namespace {

template <class Word>
Word load(const uint8_t* p) {
  Word word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}
template <class Word>
void store(uint8_t* p, Word word) {
  std::memcpy(p, &word, sizeof(word));
}

// REQUIRES: 3 <= length <= 60, and [from, from + length) and [to, to + length)
// do not overlap.
void copy_block(uint8_t* to, const uint8_t* from, unsigned length) {
  assert(length >= format::MIN_MATCH && length <= format::MAX_MATCH);
  assert(to + length <= from || from + length <= to);
  if (length >= 8) {
    for (unsigned k = 0; k + 8 < length; k += 8) store(to + k, load<uint64_t>(from + k));
    store(to + length - 8, load<uint64_t>(from + length - 8));
  } else if (length >= 4) {
    const uint32_t head = load<uint32_t>(from);
    const uint32_t tail = load<uint32_t>(from + length - 4);
    store(to, head);
    store(to + length - 4, tail);
  } else {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

// Stores a copy of `length` bytes from `position` + 1 bytes back in the ring
// and advances `write_pos` past it.
inline void copy_in_ring(uint8_t* ring, unsigned& write_pos, unsigned position, unsigned length) {
  const unsigned source = (write_pos - position - 1) & WINDOW_MASK;
  if ((source + length <= write_pos || write_pos + length <= source) &&
      source + length <= WINDOW_SIZE && write_pos + length <= WINDOW_SIZE) {
    // Neither range wraps and they do not meet (a source close behind
    // would repeat bytes just written; one close ahead, from a position
    // value near 4095, would lose bytes to the words stored first): a block
    // copy does, in words that may overlap each other but stay inside the copy.
    copy_block(ring + write_pos, ring + source, length);
    write_pos = (write_pos + length) & WINDOW_MASK;
  } else {
    // Byte by byte: a near source repeats the bytes this copy has just written.
    for (unsigned k = 0; k < length; ++k) {
      ring[write_pos] = ring[(source + k) & WINDOW_MASK];
      write_pos = (write_pos + 1) & WINDOW_MASK;
    }
  }
}

}  // namespace

void ExpandPass::count_dot() {
  if (produced_ > next_dot_at_) {
    ++dots_;
    next_dot_at_ += 1024;
  }
}

// One body for both ways of decoding. The unchecked run keeps its state in
// working copies the compiler can hold in registers: stores to the ring
// could otherwise alias the members and force them back to memory.
template <bool kChecked>
[[gnu::always_inline]] inline bool ExpandPass::decode_run(uint64_t limit) {
  if constexpr (!kChecked) {
    assert(produced_ < limit);
    assert(reader_.unfetched_bytes() >= ITEM_INPUT && !reader_.past_end());
  }
  engine::BitReader reader = reader_;
  unsigned write_pos = write_pos_;
  uint64_t produced = produced_;
  do {
    unsigned symbol;
    if constexpr (kChecked) {
      symbol = decoder_.decode_symbol(reader);
    } else {
      // One check per item: a refill (from the ITEM_INPUT bytes waiting)
      // holds the bits of the longest item, so that neither the symbol nor
      // the position needs a check of its own.
      static_assert(format::MAX_ITEM_BITS <= 56);
      reader.ensure(format::MAX_ITEM_BITS);
      symbol = decoder_.read_symbol(reader);
    }
    if (!format::is_copy_symbol(symbol)) {
      if (kChecked && reader.overrun()) break;
      ring_[write_pos] = static_cast<uint8_t>(symbol);
      write_pos = (write_pos + 1) & WINDOW_MASK;
      ++produced;
    } else {
      const unsigned position =
          kChecked ? engine::decode_position(reader) : engine::read_position(reader);
      if (kChecked && reader.overrun()) break;
      const unsigned length = format::copy_length(symbol);
      copy_in_ring(ring_, write_pos, position, length);
      produced += length;
    }
  } while (!kChecked && produced < limit && reader.unfetched_bytes() >= ITEM_INPUT);
  reader_ = reader;
  if constexpr (kChecked) {
    // Every item produces at least one byte: none were, so it was cut short.
    if (produced == produced_) return false;
  }
  write_pos_ = write_pos;
  produced_ = produced;
  count_dot();
  return true;
}

bool ExpandPass::decode_item() {
  return decode_run<true>(0);
}

void ExpandPass::decode_items(uint64_t limit) {
  decode_run<false>(limit);
}

void ExpandPass::hand_out(uint8_t*& out, uint8_t* out_end) {
  size_t count = std::min(waiting_bytes(), static_cast<size_t>(out_end - out));
  while (count != 0) {
    const unsigned from = static_cast<unsigned>(handed_out_) & WINDOW_MASK;
    // The ring slot of output byte k is (START_POS + k) mod 4096.
    const unsigned slot = (from + START_POS) & WINDOW_MASK;
    const size_t piece = std::min(count, static_cast<size_t>(WINDOW_SIZE - slot));
    std::memcpy(out, ring_ + slot, piece);
    out += piece;
    handed_out_ += piece;
    count -= piece;
  }
}

ExpandPass::Status ExpandPass::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                                   uint8_t* out_end, bool end_of_input) {
  if (!header_known()) {
    take_header(in, in_end);
    if (!header_known()) return end_of_input ? Status::short_header : Status::need_input;
    if (header_count_ == 0) return Status::done;
    start_items();
  }
  // Every byte left unread in the buffer when this call returns belongs to
  // the stream; so those past its end, left unread at its end, are among
  // the ones copied during this call, the last ones in the buffer.
  size_t copied = 0;
  for (;;) {
    hand_out(out, out_end);
    if (truncated_ || produced_ >= header_count_) {
      give_back(in, std::min(reader_.unread_bytes(), copied));
      assert(reader_.unread_bytes() == 0);
      if (waiting_bytes() != 0) return Status::need_output;
      return truncated_ ? Status::truncated : Status::done;
    }
    if (waiting_bytes() > WINDOW_SIZE - format::MAX_MATCH) {
      // The stream may end among the bytes copied: they are offered again.
      give_back(in, std::min(reader_.unread_bytes(), copied));
      return Status::need_output;
    }
    if (reader_.unfetched_bytes() < ITEM_INPUT) {
      copied += gather_input(in, in_end);
      if (reader_.unfetched_bytes() < ITEM_INPUT && !end_of_input) {
        // All the input given is in the buffer, and more may follow. Unless
        // the items it holds reach the count, the next item needs every byte
        // held and more: they all belong to the stream, and the last items
        // wait for more input or for the end of it.
        if (!stream_ends_in_buffer_) stream_ends_in_buffer_ = count_reached_in_buffer();
        if (!stream_ends_in_buffer_) return Status::need_input;
        [[maybe_unused]] const bool decoded = decode_item();
        assert(decoded);
        // Forget the zero bits the item's decoding made up past the end, none
        // of which it used: before the end of input none may stay.
        reader_.unfetch();
        continue;
      }
    }
    if (reader_.unfetched_bytes() < ITEM_INPUT || reader_.past_end()) {
      // The last bytes of the input: one item at a time, each checked for
      // bits it needed past the end.
      if (!decode_item()) truncated_ = true;
      continue;
    }
    // Every item from here on has real bits to read, so only the item that
    // reaches the header count, fills the ring or earns a dot needs a look
    // afterwards: decode until one of them does or the input runs low.
    const uint64_t room_limit = handed_out_ + (WINDOW_SIZE - format::MAX_MATCH) + 1;
    decode_items(std::min({uint64_t{header_count_}, room_limit, next_dot_at_ + 1}));
  }
}

}  // namespace condense::decoder

// ExpandPass: header, items, and handing the ring's bytes out.
#include "expand/expand_pass.hpp"

#include <algorithm>
#include <cstring>

#include "engine/position_code.hpp"

namespace condense::expand {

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
  reader_.reset(input_, input_);
}

void ExpandPass::take_header(const uint8_t*& in, const uint8_t* in_end) {
  while (header_bytes_ < format::HEADER_SIZE && in != in_end) header_[header_bytes_++] = *in++;
  if (header_known()) header_count_ = format::load_header(header_);
}

void ExpandPass::start_items() {
  model_.reset_model();
  std::memset(ring_, format::START_FILL, START_POS);
  std::memset(ring_ + START_POS, 0, WINDOW_SIZE - START_POS);
  write_pos_ = START_POS;
  items_started_ = true;
}

// Moves the unread bytes to the front of the buffer and tops it up.
void ExpandPass::gather_input(const uint8_t*& in, const uint8_t* in_end) {
  const size_t unread = reader_.unfetched_bytes();
  std::memmove(input_, reader_.next(), unread);
  const size_t count = std::min(static_cast<size_t>(in_end - in), INPUT_BUFFER_SIZE - unread);
  // A caller with nothing to give may pass null pointers.
  if (count != 0) {
    std::memcpy(input_ + unread, in, count);
    in += count;
  }
  reader_.rebase(input_, input_ + unread + count);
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

}  // namespace

bool ExpandPass::decode_item() {
  const unsigned symbol = model_.decode_symbol(reader_);
  unsigned length = 1;
  if (!format::is_copy_symbol(symbol)) {
    if (reader_.overrun()) return false;
    ring_[write_pos_] = static_cast<uint8_t>(symbol);
    write_pos_ = (write_pos_ + 1) & WINDOW_MASK;
  } else {
    const unsigned position = engine::decode_position(reader_);
    if (reader_.overrun()) return false;
    length = format::copy_length(symbol);
    const unsigned source = (write_pos_ - position - 1) & WINDOW_MASK;
    if ((source + length <= write_pos_ || write_pos_ + length <= source) &&
        source + length <= WINDOW_SIZE && write_pos_ + length <= WINDOW_SIZE) {
      // Neither range wraps and they do not meet (a source close behind
      // would repeat bytes just written; one close ahead, from a position
      // value near 4095, would lose bytes to the words stored first): a block
      // copy does, in words that may overlap each other but stay inside the copy.
      copy_block(ring_ + write_pos_, ring_ + source, length);
      write_pos_ = (write_pos_ + length) & WINDOW_MASK;
    } else {
      // Byte by byte: a near source repeats the bytes this copy has just written.
      for (unsigned k = 0; k < length; ++k) {
        ring_[write_pos_] = ring_[(source + k) & WINDOW_MASK];
        write_pos_ = (write_pos_ + 1) & WINDOW_MASK;
      }
    }
  }
  produced_ += length;
  if (produced_ > next_dot_at_) {
    ++dots_;
    next_dot_at_ += 1024;
  }
  return true;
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
  for (;;) {
    hand_out(out, out_end);
    if (truncated_ || produced_ >= header_count_) {
      if (waiting_bytes() != 0) return Status::need_output;
      return truncated_ ? Status::truncated : Status::done;
    }
    if (waiting_bytes() > WINDOW_SIZE - format::MAX_MATCH) return Status::need_output;
    if (reader_.unfetched_bytes() < ITEM_INPUT) {
      gather_input(in, in_end);
      if (reader_.unfetched_bytes() < ITEM_INPUT && !end_of_input) return Status::need_input;
    }
    // Decode items until the ring, the input or the stream says stop; the
    // bytes go out in one piece afterwards.
    do {
      if (!decode_item()) {
        truncated_ = true;
        break;
      }
    } while (produced_ < header_count_ && waiting_bytes() <= WINDOW_SIZE - format::MAX_MATCH &&
             reader_.unfetched_bytes() >= ITEM_INPUT);
  }
}

}  // namespace condense::expand

// ExpandPass: decodes a compressed stream, header included, in chunks.
//
// Items are decoded into the 4096-byte history ring and handed out from there,
// so the ring doubles as the output queue: a new item is decoded only while
// the bytes still waiting leave room for it. Input is gathered in a small
// buffer so that an item never has to stop in the middle of its bits; at the
// end of input the reader supplies zero bits, and an item that needed any of
// them is reported as truncation and not produced. The pass takes exactly
// the stream's bytes: bytes it gathered past the last item are given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/bit_reader.hpp"
#include "engine/symbol_decoder.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"

namespace condense::decoder {

class ExpandPass {
 public:
  enum class Status {
    need_input,    // every input byte given was taken; call again with more
    need_output,   // the output space is full; call again with more
    done,          // the header count is reached and every byte was handed out
    short_header,  // the input ended within the 4-byte header
    truncated,     // the input ended before the header count was reached
  };

  ExpandPass() { reset(); }
  ExpandPass(const ExpandPass&) = delete;
  ExpandPass& operator=(const ExpandPass&) = delete;

  void reset();

  // Takes input from [in, in_end) and puts expanded bytes to [out, out_end),
  // advancing both pointers. `end_of_input` says no byte follows those given.
  // Takes the header and then bytes of the stream only, up to the one that
  // holds the last bit of its last item; bytes after it are left untaken,
  // whatever the pieces. Bytes of the stream left untaken (with need_output)
  // are to be offered again.
  Status run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out, uint8_t* out_end,
             bool end_of_input);

  bool header_known() const { return header_bytes_ == format::HEADER_SIZE; }
  // The count the header announces; 0 until header_known().
  uint32_t header_count() const { return header_count_; }
  // Bytes decoded so far (those handed out plus those still waiting).
  uint64_t produced() const { return produced_; }
  // Progress dots due so far: one after the first item and one more after
  // each item that takes produced() past a further multiple of 1024.
  uint64_t dots() const { return dots_; }

 private:
  static constexpr unsigned INPUT_BUFFER_SIZE = 4096;
  // Bytes that must wait unread for an item to be decoded before the end of
  // input is known: enough for one refill that covers the longest item.
  static constexpr unsigned ITEM_INPUT = 8;

  void take_header(const uint8_t*& in, const uint8_t* in_end);
  void start_items();
  size_t gather_input(const uint8_t*& in, const uint8_t* in_end);
  // Drops the last `count` unread bytes of the buffer, which this call
  // copied, and moves `in` back over them.
  void give_back(const uint8_t*& in, size_t count);
  // True if the items whose bits the buffer holds reach the header count.
  // Decodes on copies of the model and the reader, changing nothing.
  // REQUIRES: no bit made up yet.
  bool count_reached_in_buffer() const;
  // Decodes one item into the ring; false, producing nothing, if it needed
  // bits past the end of the input.
  bool decode_item();
  // Decodes items until produced() reaches `limit` or fewer than ITEM_INPUT
  // input bytes remain unread, without checking them for the end of input.
  // REQUIRES: produced() < limit, ITEM_INPUT unread bytes, no bit made up yet
  // (checked in a Debug build).
  void decode_items(uint64_t limit);
  // Both of them in one body: with kChecked one item, checked as
  // decode_item() says (`limit` unused), otherwise the run decode_items()
  // makes.
  template <bool kChecked>
  bool decode_run(uint64_t limit);
  // Counts a dot if the item just decoded took produced() past the next mark.
  void count_dot();
  void hand_out(uint8_t*& out, uint8_t* out_end);
  size_t waiting_bytes() const { return static_cast<size_t>(produced_ - handed_out_); }

  engine::SymbolDecoder decoder_;
  engine::BitReader reader_;
  uint8_t ring_[format::WINDOW_SIZE];
  uint8_t input_[INPUT_BUFFER_SIZE];
  uint8_t header_[format::HEADER_SIZE];
  unsigned header_bytes_ = 0;
  uint32_t header_count_ = 0;
  bool items_started_ = false;
  bool truncated_ = false;
  // count_reached_in_buffer() found true, and no byte dropped since.
  bool stream_ends_in_buffer_ = false;
  unsigned write_pos_ = format::START_POS;
  uint64_t produced_ = 0;
  uint64_t handed_out_ = 0;
  uint64_t next_dot_at_ = 0;
  uint64_t dots_ = 0;
};

}  // namespace condense::decoder

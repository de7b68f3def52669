// CompressPass: start-up, the greedy loop, the drain after the end of input.
#include "compress/compress_pass.hpp"

#include <algorithm>
#include <cstring>

namespace condense::encoder {

using format::MAX_MATCH;
using format::START_POS;
using format::WINDOW_MASK;

void CompressPass::reset(uint32_t header_count) {
  coder_.reset(header_count);
  restart();
}

void CompressPass::restart() {
  std::memset(window_, 0, sizeof(window_));
  std::memset(window_, format::START_FILL, START_POS);
  phase_ = Phase::header;
  current_pos_ = START_POS;
  oldest_pos_ = 0;
  lookahead_size_ = 0;
  item_length_ = 0;
  slid_ = 0;
  input_ended_ = false;
  bytes_in_ = 0;
}

// The lookahead is in place: insert the 60 positions before it, nearest
// first, so that of equal keys the farthest stays in the tree, then the first
// lookahead position, whose match the first item uses. Only the match of an
// item's first position is ever read, so the finder is asked for it only
// there. The coder's model is fresh: nothing was coded since reset().
void CompressPass::start_coding() {
  finder_.reset_trees();
  bytes_in_ = static_cast<uint64_t>(lookahead_size_);
  for (unsigned i = 1; i <= MAX_MATCH; ++i) finder_.place_position(current_pos_ - i);
  finder_.insert_position(current_pos_);
}

[[gnu::always_inline]] inline void CompressPass::code_item() {
  // At the end of input the key runs past the real bytes: cut the match.
  const int length = std::min(finder_.best_length(), lookahead_size_);
  if (length > 2) {
    item_length_ = length;
    coder_.code_copy(static_cast<unsigned>(length), finder_.best_position());
  } else {
    item_length_ = 1;
    coder_.code_literal(window_[current_pos_]);
  }
  slid_ = 0;
}

// Slides the window over `count` new bytes of the current item. Only the
// insertion after the item's last byte starts the next item. The finder
// stores the bytes itself, each between the removal before it and the
// insertion after it, so that a whole piece of an item costs one call.
void CompressPass::slide_over(const uint8_t* bytes, int count) {
  const bool reaches_end = slid_ + count == item_length_;
  finder_.slide(oldest_pos_, (current_pos_ + 1) & WINDOW_MASK, bytes, static_cast<unsigned>(count),
                reaches_end);
  oldest_pos_ = (oldest_pos_ + static_cast<unsigned>(count)) & WINDOW_MASK;
  current_pos_ = (current_pos_ + static_cast<unsigned>(count)) & WINDOW_MASK;
  slid_ += count;
}

// Takes the rest of the current item's bytes, as far as the input goes, then
// finishes the item. False when it needs more input first.
[[gnu::always_inline]] inline bool CompressPass::slide_item(const uint8_t*& in,
                                                            const uint8_t* in_end,
                                                            bool end_of_input) {
  if (!input_ended_ && slid_ < item_length_) {
    const int count = static_cast<int>(std::min<ptrdiff_t>(in_end - in, item_length_ - slid_));
    slide_over(in, count);
    in += count;
    if (slid_ < item_length_) {
      if (!end_of_input) return false;
      input_ended_ = true;
    }
  }
  finish_item();
  return true;
}

// After the end of input: slides over the rest of the current item. No byte
// comes in, so the lookahead shrinks, and once it is empty no position is
// left to insert.
void CompressPass::slide_past_end() {
  while (slid_ < item_length_) {
    ++slid_;
    --lookahead_size_;
    finder_.remove_position(oldest_pos_);
    oldest_pos_ = (oldest_pos_ + 1) & WINDOW_MASK;
    current_pos_ = (current_pos_ + 1) & WINDOW_MASK;
    if (lookahead_size_ == 0) continue;
    if (slid_ == item_length_) {
      finder_.insert_position(current_pos_);
    } else {
      finder_.place_position(current_pos_);
    }
  }
}

// Counts the bytes read for the item, counts its dot if one is due, and after
// the end of input slides over the rest of the item without reading.
void CompressPass::finish_item() {
  bytes_in_ += static_cast<uint64_t>(slid_);
  coder_.mark_progress(bytes_in_);
  if (input_ended_) slide_past_end();
  phase_ = lookahead_size_ != 0 ? Phase::code_item : Phase::flush;
}

CompressPass::Status CompressPass::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                                       uint8_t* out_end, bool end_of_input) {
  for (;;) {
    switch (phase_) {
      case Phase::header:
        if (!coder_.send_header(out, out_end)) return Status::need_output;
        phase_ = Phase::fill_lookahead;
        break;

      case Phase::fill_lookahead:
        while (lookahead_size_ < static_cast<int>(MAX_MATCH) && in != in_end) {
          window_[START_POS + lookahead_size_++] = *in++;
        }
        if (lookahead_size_ < static_cast<int>(MAX_MATCH) && !end_of_input) {
          return Status::need_input;
        }
        if (lookahead_size_ == 0) {
          // Nothing to code: the stream is empty.
          phase_ = Phase::done;
          break;
        }
        input_ended_ = lookahead_size_ < static_cast<int>(MAX_MATCH);
        start_coding();
        phase_ = Phase::code_item;
        break;

      case Phase::code_item:
        // Item after item, without a round through the switch for each.
        do {
          if (!coder_.has_room() && !coder_.drain_stage(out, out_end)) return Status::need_output;
          code_item();
          phase_ = Phase::slide;
          if (!slide_item(in, in_end, end_of_input)) return Status::need_input;
        } while (phase_ == Phase::code_item);
        break;

      case Phase::slide:
        if (!slide_item(in, in_end, end_of_input)) return Status::need_input;
        break;

      case Phase::flush:
        if (!coder_.has_room() && !coder_.drain_stage(out, out_end)) return Status::need_output;
        coder_.flush();
        phase_ = Phase::drain;
        break;

      case Phase::drain:
        if (!coder_.drain_stage(out, out_end)) return Status::need_output;
        phase_ = Phase::done;
        break;

      case Phase::done:
        return Status::done;
    }
  }
}

}  // namespace condense::encoder

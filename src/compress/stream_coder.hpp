// StreamCoder: the back end that every compression pass writes through.
//
// It holds what a stream is made of once the items are chosen: the 4-byte
// header, the adaptive symbol model, the bit writer and the stage the writer
// fills, and the progress marks. A pass decides which items to code; the
// coder turns each into bits (code()), hands the header and then the staged
// bytes to the caller's output in pieces of any size (send_header(),
// drain_stage()), and counts a progress mark as the bytes covered pass each
// further multiple of 1024 (mark_progress()). The exact pass and the chunked
// pass of the other modes share it, so that both write the format's stream
// by the one body.
//
// The stage lives inside the coder, kStageSize bytes, so that the exact
// pass keeps its whole state in one fixed object.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compress/parse_item.hpp"
#include "engine/bit_writer.hpp"
#include "engine/position_code.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"

namespace condense::encoder {

// Codes one item with `model` into `writer`: a literal as its byte's symbol,
// a copy as its length's symbol and then its position value. The trial
// coders that weigh two ways to code a stretch use it with models of their
// own.
[[gnu::always_inline]] inline void code_item(engine::SymbolModel& model, engine::BitWriter& writer,
                                             ParseItem item) {
  if (item.is_copy()) {
    model.encode_symbol(writer, format::copy_symbol(item.length));
    engine::encode_position(writer, item.value);
  } else {
    model.encode_symbol(writer, item.value);
  }
}

template <unsigned kStageSize>
class StreamCoder {
 public:
  static constexpr unsigned STAGE_SIZE = kStageSize;
  // Room one item, or the final flush, may need in the stage.
  static constexpr unsigned ITEM_ROOM = 16;
  static_assert(STAGE_SIZE >= ITEM_ROOM);

  explicit StreamCoder(uint32_t header_count) { reset(header_count); }
  StreamCoder(const StreamCoder&) = delete;
  StreamCoder& operator=(const StreamCoder&) = delete;

  // Starts a new stream whose header holds `header_count`: the header not
  // yet sent, a fresh model, an empty stage, no marks.
  void reset(uint32_t header_count) {
    header_count_ = header_count;
    format::store_header(header_count, header_);
    header_sent_ = 0;
    model_.reset_model();
    writer_.reset(stage_);
    stage_next_ = stage_;
    next_mark_at_ = 0;
    marks_ = 0;
  }

  // Moves what is left of the header to [out, out_end), advancing out; true
  // once all of it has gone out.
  bool send_header(uint8_t*& out, uint8_t* out_end) {
    while (header_sent_ < format::HEADER_SIZE && out != out_end) {
      *out++ = header_[header_sent_++];
    }
    return header_sent_ == format::HEADER_SIZE;
  }

  // Bytes free in the stage.
  size_t room() const { return static_cast<size_t>(stage_ + STAGE_SIZE - writer_.output()); }
  // True when the stage has room for one more item or the flush.
  bool has_room() const { return room() >= ITEM_ROOM; }

  // Code into the stage. REQUIRES: has_room().
  [[gnu::always_inline]] void code(ParseItem item) { code_item(model_, writer_, item); }
  [[gnu::always_inline]] void code_literal(uint8_t byte) { model_.encode_symbol(writer_, byte); }
  [[gnu::always_inline]] void code_copy(unsigned length, unsigned position_value) {
    model_.encode_symbol(writer_, format::copy_symbol(length));
    engine::encode_position(writer_, position_value);
  }
  // Pads the last byte of the stream out. REQUIRES: has_room().
  void flush() { writer_.flush(); }

  // Moves staged bytes to [out, out_end), advancing out; true when the stage
  // is empty, and then the writer starts again at its front.
  bool drain_stage(uint8_t*& out, uint8_t* out_end) {
    const size_t staged = static_cast<size_t>(writer_.output() - stage_next_);
    const size_t count = std::min(staged, static_cast<size_t>(out_end - out));
    // A caller with no room may pass null pointers.
    if (count != 0) {
      std::memcpy(out, stage_next_, count);
      out += count;
    }
    stage_next_ += count;
    if (stage_next_ != writer_.output()) return false;
    stage_next_ = stage_;
    writer_.set_output(stage_);
    return true;
  }

  // Counts a progress mark when `covered`, the input bytes the items coded
  // so far cover, has passed the next multiple of 1024 due: so one after the
  // first item and one more for each item that passes a further multiple.
  [[gnu::always_inline]] void mark_progress(uint64_t covered) {
    if (covered > next_mark_at_) {
      ++marks_;
      next_mark_at_ += 1024;
    }
  }
  // Progress marks counted so far.
  uint64_t marks() const { return marks_; }
  // Takes the marks of a stream written in this one's place.
  void take_marks(uint64_t marks) { marks_ = marks; }

  uint32_t header_count() const { return header_count_; }
  // Coded bytes completed so far (the header not counted).
  uint64_t bytes_out() const { return writer_.bytes_out(); }
  // The model's present state, which a trial coder copies.
  const engine::SymbolModel& model() const { return model_; }

 private:
  engine::SymbolModel model_;
  engine::BitWriter writer_;
  uint8_t stage_[STAGE_SIZE];
  const uint8_t* stage_next_ = stage_;  // first staged byte not yet handed out

  uint8_t header_[format::HEADER_SIZE] = {};
  uint32_t header_count_ = 0;
  unsigned header_sent_ = 0;
  uint64_t next_mark_at_ = 0;
  uint64_t marks_ = 0;
};

}  // namespace condense::encoder

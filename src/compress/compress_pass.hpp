// CompressPass: the greedy compression pass, driven in chunks.
//
// The pass codes its input as literals and copies, choosing at every position
// the longest, nearest match the MatchFinder reports. It is a resumable state
// machine: the caller hands it input and output space in pieces of any size
// and calls run() until it reports Done; the bytes are the same however the
// data is cut. The pass writes the 4-byte header first, with the count it is
// told at the start. An input whose length is not certain in advance is read
// to its end all the same; bytes_in() then holds the count the header must be
// rewritten with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/match_finder.hpp"
#include "engine/bit_writer.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"

namespace condense::encoder {

class CompressPass {
 public:
  enum class Status {
    need_input,   // every input byte given was taken; call again with more
    need_output,  // the output space is full; call again with more
    done,         // the stream is complete and every byte of it was handed out
  };

  explicit CompressPass(uint32_t header_count) : finder_(window_) { reset(header_count); }
  CompressPass(const CompressPass&) = delete;
  CompressPass& operator=(const CompressPass&) = delete;

  // Starts a new stream whose header holds `header_count`.
  void reset(uint32_t header_count);

  // Takes input from [in, in_end) and puts the header, then coded bytes, to
  // [out, out_end), advancing both pointers. `end_of_input` says no byte
  // follows those given. The header goes out before any input is taken: a
  // first call with no input hands out just the header.
  Status run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out, uint8_t* out_end,
             bool end_of_input);

  // The count the header was written with.
  uint32_t header_count() const { return header_count_; }
  // Input bytes taken so far: the count the header must hold once done. When
  // it differs from header_count(), the header must be rewritten (see
  // format::store_header) or the stream is not valid.
  uint64_t bytes_in() const { return bytes_in_; }
  // Coded bytes completed so far (the header not counted).
  uint64_t bytes_out() const { return writer_.bytes_out(); }
  // Progress dots due so far: one after the first item and one more after
  // each item that takes bytes_in() past a further multiple of 1024.
  uint64_t dots() const { return dots_; }

 private:
  enum class Phase { header, fill_lookahead, code_item, slide, flush, drain, done };

  static constexpr unsigned STAGE_SIZE = 4096;
  // Room one item, or the final flush, may need in the stage.
  static constexpr unsigned ITEM_ROOM = 16;

  void start_coding();
  void code_item();
  void slide_over(const uint8_t* bytes, int count);
  bool slide_item(const uint8_t*& in, const uint8_t* in_end, bool end_of_input);
  void slide_past_end();
  void finish_item();
  // Moves staged bytes to the output; true when the stage is empty.
  bool drain_stage(uint8_t*& out, uint8_t* out_end);
  bool stage_has_room() const {
    return static_cast<size_t>(stage_ + STAGE_SIZE - writer_.output()) >= ITEM_ROOM;
  }

  // The ring, then 59 mirror bytes of ring positions 0..58, then padding so
  // that keys may be read a word at a time. The pass fills the lookahead at
  // the start; after that the finder stores each byte as the window slides.
  alignas(8) uint8_t window_[MatchFinder::STORAGE_SIZE + 8] = {};
  MatchFinder finder_;
  engine::SymbolModel model_;
  engine::BitWriter writer_;
  uint8_t stage_[STAGE_SIZE];
  const uint8_t* stage_next_ = stage_;  // first staged byte not yet handed out

  uint8_t header_[format::HEADER_SIZE] = {};
  uint32_t header_count_ = 0;
  unsigned header_sent_ = 0;
  Phase phase_ = Phase::header;
  unsigned current_pos_ = format::START_POS;  // first byte not yet coded
  unsigned oldest_pos_ = 0;                   // where the next input byte goes
  int lookahead_size_ = 0;
  int item_length_ = 0;
  int slid_ = 0;  // bytes of the current item slid over so far
  bool input_ended_ = false;
  uint64_t bytes_in_ = 0;
  uint64_t next_dot_at_ = 0;
  uint64_t dots_ = 0;
};

}  // namespace condense::encoder

// CompressPass: the greedy compression pass, driven in chunks.
//
// The pass codes its input as literals and copies, choosing at every position
// the longest, nearest match the ExactMatchFinder reports. It is a resumable state
// machine: the caller hands it input and output space in pieces of any size
// and calls run() until it reports Done; the bytes are the same however the
// data is cut. The pass writes the 4-byte header first, with the count it is
// told at the start. An input whose length is not certain in advance is read
// to its end all the same; bytes_in() then holds the count the header must be
// rewritten with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/exact_match_finder.hpp"
#include "compress/stream_coder.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

class CompressPass {
 public:
  enum class Status {
    need_input,   // every input byte given was taken; call again with more
    need_output,  // the output space is full; call again with more
    done,         // the stream is complete and every byte of it was handed out
  };

  explicit CompressPass(uint32_t header_count) : finder_(window_), coder_(header_count) {
    restart();
  }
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
  uint32_t header_count() const { return coder_.header_count(); }
  // Input bytes taken so far: the count the header must hold once done. When
  // it differs from header_count(), the header must be rewritten (see
  // format::store_header) or the stream is not valid.
  uint64_t bytes_in() const { return bytes_in_; }
  // Coded bytes completed so far (the header not counted).
  uint64_t bytes_out() const { return coder_.bytes_out(); }
  // Progress dots due so far: one after the first item and one more after
  // each item that takes bytes_in() past a further multiple of 1024.
  uint64_t dots() const { return coder_.marks(); }

 private:
  enum class Phase { header, fill_lookahead, code_item, slide, flush, drain, done };

  using Coder = StreamCoder<4096>;

  // Puts the window and the phase back to the start of a stream.
  void restart();
  void start_coding();
  void code_item();
  void slide_over(const uint8_t* bytes, int count);
  bool slide_item(const uint8_t*& in, const uint8_t* in_end, bool end_of_input);
  void slide_past_end();
  void finish_item();

  // The ring, then 59 mirror bytes of ring positions 0..58, then padding so
  // that keys may be read a word at a time. The pass fills the lookahead at
  // the start; after that the finder stores each byte as the window slides.
  alignas(8) uint8_t window_[ExactMatchFinder::STORAGE_SIZE + 8] = {};
  ExactMatchFinder finder_;
  Coder coder_;

  Phase phase_ = Phase::header;
  unsigned current_pos_ = format::START_POS;  // first byte not yet coded
  unsigned oldest_pos_ = 0;                   // where the next input byte goes
  int lookahead_size_ = 0;
  int item_length_ = 0;
  int slid_ = 0;  // bytes of the current item slid over so far
  bool input_ended_ = false;
  uint64_t bytes_in_ = 0;
};

}  // namespace condense::encoder

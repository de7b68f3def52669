// ChunkedPass: the pass of the fast, balanced and best modes.
//
// The input is cut into chunks of CHUNK_SIZE bytes, counted from its start,
// so the cuts never depend on how the input arrives or on the number of
// threads. Each chunk is parsed on its own (ChunkParser), together with the
// 4096 bytes before it, which its copies may reach; one adaptive coder then
// codes the items of every chunk in order. So the bytes written are the same
// for every thread count, and memory stays bounded by the chunks in flight,
// whatever the length of the input.
//
// A chunk is parsed once the next chunk's first bytes are in, which its last
// item may cover, and the next chunk's items are coded from the end of that
// item on (chunk_seam.hpp): so a copy is not cut short at a cut. The copy
// across a cut is coded only once the next chunk is parsed, as long as its
// bytes repeat, and the next chunk's items from its end on. In the best
// mode (its row in mode_table.hpp weighs a second list and the exact pass)
// the coder also keeps, of the best and the balanced items of each
// chunk, those that code in fewer bits from its state; and for an input of
// a single chunk, which it knows once that chunk is parsed, it runs the exact
// pass beside them and writes that pass's stream when it is shorter. So on
// an input of up to CHUNK_SIZE bytes the best mode writes no more than the
// exact and the balanced modes. Nothing of a chunk goes out before it is
// parsed, so nothing goes out before that choice.
//
// With one thread the caller's thread parses each chunk as it fills. With
// more, that many worker threads (a WorkerPool whose slots are the chunks
// of the ring) parse while the caller's thread fills chunks and codes those
// parsed; run() waits for a worker only when it can neither take input nor
// code anything. Only the pool is shared between threads: every field of
// the pass is the caller's thread's, but for a queued chunk's bytes and
// items, which belong to the worker parsing it from submit() until the
// pool reports that chunk parsed (see Chunk).
//
// run() has the contract of CompressPass::run(): the header first, then the
// coded stream, in and out in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compress/chunk_parser.hpp"
#include "compress/chunk_seam.hpp"
#include "compress/compress_pass.hpp"
#include "compress/stream_coder.hpp"
#include "compress/worker_pool.hpp"
#include "engine/symbol_model.hpp"

namespace condense::encoder {

class ChunkedPass {
 public:
  using Status = CompressPass::Status;
  static constexpr size_t CHUNK_SIZE = size_t{1} << 18;
  static constexpr unsigned MAX_THREADS = 64;

  // REQUIRES: 1 <= threads <= MAX_THREADS. Allocates all it works with and
  // starts its threads (throws std::bad_alloc or std::system_error). With
  // `most_input` given, the pass is never handed more bytes than that, and
  // sizes its chunks and its thread count to fit.
  ChunkedPass(ParseMode mode, unsigned threads, uint32_t header_count,
              std::optional<uint64_t> most_input = std::nullopt);
  ~ChunkedPass();
  ChunkedPass(const ChunkedPass&) = delete;
  ChunkedPass& operator=(const ChunkedPass&) = delete;

  Status run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out, uint8_t* out_end,
             bool end_of_input);

  // True in a child process that fork() made after this pass started its
  // threads: the child has none of them, and their lock may have been held
  // when the process was copied, so the pass must not be run or destroyed
  // there (its owner abandons it instead: its memory goes with the child).
  bool in_forked_child() const;

  uint32_t header_count() const { return coder_.header_count(); }
  uint64_t bytes_in() const { return bytes_in_; }
  uint64_t bytes_out() const { return coder_.bytes_out() + exact_bytes_; }
  // Progress dots due so far: one after the first item coded and one more
  // after each item that takes the bytes coded past a further multiple of 1024.
  uint64_t dots() const { return coder_.marks(); }

 private:
  using Coder = StreamCoder<1u << 16>;

  // A chunk's state is set and read by the caller's thread alone.
  enum class ChunkState { free, filling, queued, parsed };
  // While a chunk is queued, a worker reads its bytes and history and
  // writes its items, second list and their counts; the caller's thread
  // only reads its bytes (the next chunk's history is copied from them) and
  // touches nothing else of it until poll() or wait() of the pool has seen
  // the chunk parsed: the pool's mutex orders the two.
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;  // history room, the chunk, padding
    std::unique_ptr<ParseItem[]> items;
    std::unique_ptr<ParseItem[]> second;  // the items weighed against them, if the mode has any
    size_t history = 0;
    size_t length = 0;
    size_t lookahead = 0;  // bytes of the next chunk after it
    size_t item_count = 0;
    size_t second_count = 0;
    ChunkState state = ChunkState::free;
    uint8_t* data() const { return bytes.get() + HISTORY_ROOM; }
  };
  static constexpr size_t HISTORY_ROOM = 4096;

  Chunk& chunk_at(size_t age) { return chunks_[(front_ + age) % chunks_.size()]; }
  void start_chunk();
  void submit(Chunk& chunk);
  void parse(ChunkParser& parser, Chunk& chunk);
  void prepare_choices(std::optional<uint64_t> most_input);
  void plan_front(bool last);
  uint64_t trial_bits(const ParseItem* lead, size_t lead_count, const ParseItem* items, size_t from,
                      size_t to);
  bool take_exact_stream(const Chunk& chunk, uint64_t items_bits);
  void code_front(bool last);
  bool code_items(const ParseItem* items, size_t& next, size_t end);
  bool drain_exact(uint8_t*& out, uint8_t* out_end);
  bool front_parsed();
  void wait_for_front();

  size_t chunk_capacity_;  // CHUNK_SIZE, or less when the input is known to be smaller
  const ModeRow& row_;
  std::vector<Chunk> chunks_;  // a ring, oldest first from front_
  size_t front_ = 0;
  size_t in_use_ = 0;       // chunks from front_ on that are not free
  size_t coded_items_ = 0;  // of the front chunk
  bool first_chunk_ = true;

  size_t carried_ = 0;  // the lookahead of the newest chunk, not yet in a chunk of its own

  // How the front chunk is coded, once planned: lead_ first (the copy held
  // back from the chunk before, then the seam's items), then its items from
  // coded_items_ to coded_end_. overhang_ is how far the items coded run
  // past the chunks coded; held_ is the chunk's copy across its cut, held
  // back for the next chunk's lead, which starts held_before_ bytes before
  // that cut (with a copy held, overhang_ is 0).
  bool front_planned_ = false;
  bool any_planned_ = false;
  ParseItem lead_[format::MIN_MATCH] = {};
  size_t lead_count_ = 0;
  size_t lead_next_ = 0;
  size_t coded_end_ = 0;
  size_t overhang_ = 0;
  std::optional<ParseItem> held_;
  size_t held_before_ = 0;
  engine::SymbolModel trial_model_;
  std::unique_ptr<uint8_t[]> trial_out_;
  // The best mode on an input that may be one chunk: the exact pass and the
  // room for its stream, which when shorter goes out from exact_next_.
  std::unique_ptr<CompressPass> exact_;
  std::unique_ptr<uint8_t[]> exact_out_;
  size_t exact_room_ = 0;
  const uint8_t* exact_next_ = nullptr;
  const uint8_t* exact_end_ = nullptr;
  bool exact_taken_ = false;
  uint64_t exact_bytes_ = 0;

  // One parser a thread: worker i parses with parsers_[i] alone (with no
  // workers, the caller's thread with the first).
  std::vector<std::unique_ptr<ChunkParser>> parsers_;
  // The workers, with more than one thread; null with one. Declared after
  // everything its jobs touch, so that it is joined before they go.
  std::unique_ptr<WorkerPool> pool_;

  Coder coder_;
  bool flushed_ = false;
  uint64_t bytes_in_ = 0;
  uint64_t bytes_coded_ = 0;
};

}  // namespace condense::encoder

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
// With one thread the caller's thread parses each chunk as it fills. With
// more, that many worker threads parse while the caller's thread fills
// chunks and codes those parsed; run() waits for a worker only when it can
// neither take input nor code anything.
//
// run() has the contract of CompressPass::run(): the header first, then the
// coded stream, in and out in pieces of any size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "compress/chunk_parser.hpp"
#include "compress/compress_pass.hpp"
#include "engine/bit_writer.hpp"
#include "engine/symbol_model.hpp"
#include "format/header.hpp"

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

  uint32_t header_count() const { return header_count_; }
  uint64_t bytes_in() const { return bytes_in_; }
  uint64_t bytes_out() const { return writer_.bytes_out(); }
  // Progress dots due so far: one after the first item coded and one more
  // after each item that takes the bytes coded past a further multiple of 1024.
  uint64_t dots() const { return dots_; }

 private:
  enum class ChunkState { free, filling, queued, parsed };
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;  // history room, the chunk, padding
    std::unique_ptr<ParseItem[]> items;
    size_t history = 0;
    size_t length = 0;
    size_t item_count = 0;
    ChunkState state = ChunkState::free;
    uint8_t* data() const { return bytes.get() + HISTORY_ROOM; }
  };
  static constexpr size_t HISTORY_ROOM = 4096;
  static constexpr unsigned STAGE_SIZE = 1u << 16;
  static constexpr unsigned ITEM_ROOM = 16;

  Chunk& chunk_at(size_t age) { return chunks_[(front_ + age) % chunks_.size()]; }
  void start_chunk();
  void submit(Chunk& chunk);
  void parse(ChunkParser& parser, Chunk& chunk);
  void code_front();
  bool front_parsed();
  void wait_for_front();
  void work(ChunkParser& parser);
  void stop_workers();
  bool drain_stage(uint8_t*& out, uint8_t* out_end);

  size_t chunk_capacity_;      // CHUNK_SIZE, or less when the input is known to be smaller
  std::vector<Chunk> chunks_;  // a ring, oldest first from front_
  size_t front_ = 0;
  size_t in_use_ = 0;       // chunks from front_ on that are not free
  size_t coded_items_ = 0;  // of the front chunk
  bool first_chunk_ = true;

  std::vector<std::unique_ptr<ChunkParser>> parsers_;
  std::vector<std::thread> workers_;
  long owner_process_ = 0;     // the process that started the workers
  std::vector<size_t> queue_;  // chunks waiting for a worker, a ring
  size_t queue_front_ = 0;
  size_t queued_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable work_waiting_;
  std::condition_variable chunk_parsed_;

  engine::SymbolModel model_;
  engine::BitWriter writer_;
  std::unique_ptr<uint8_t[]> stage_;
  const uint8_t* stage_next_ = nullptr;

  uint8_t header_[format::HEADER_SIZE] = {};
  uint32_t header_count_;
  unsigned header_sent_ = 0;
  bool flushed_ = false;
  uint64_t bytes_in_ = 0;
  uint64_t bytes_coded_ = 0;
  uint64_t next_dot_at_ = 0;
  uint64_t dots_ = 0;
};

}  // namespace condense::encoder

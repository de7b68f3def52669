// ChunkedPass: chunks filled in order, parsed on any thread, coded in order.
#include "compress/chunked_pass.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstring>

#include "compress/uninitialized_array.hpp"
#include "engine/position_code.hpp"
#include "format/constants.hpp"

namespace condense::encoder {
namespace {

// The running process, to tell a child that fork() made from its parent.
// Windows has no fork: one process throughout.
long current_process() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<long>(::getpid());
#endif
}

}  // namespace

ChunkedPass::ChunkedPass(ParseMode mode, unsigned threads, uint32_t header_count,
                         std::optional<uint64_t> most_input)
    : chunk_capacity_(CHUNK_SIZE), header_count_(header_count) {
  format::store_header(header_count, header_);
  if (most_input) {
    // A short input needs less room, and no more threads than it has chunks.
    chunk_capacity_ = static_cast<size_t>(std::min<uint64_t>(CHUNK_SIZE, *most_input));
    const uint64_t chunk_total = (*most_input + CHUNK_SIZE - 1) / CHUNK_SIZE;
    threads = static_cast<unsigned>(std::clamp<uint64_t>(chunk_total, 1, threads));
  }
  // One thread parses each chunk as it fills; more keep two chunks beyond
  // their count in hand, one filling and one coding.
  const size_t chunk_count = threads == 1 ? 1 : threads + 2;
  chunks_.resize(chunk_count);
  for (Chunk& chunk : chunks_) {
    // Nothing is read before it is written (the padding is cleared as each
    // chunk is handed to a parser), so the room is not cleared first.
    chunk.bytes = uninitialized_array<uint8_t>(HISTORY_ROOM + chunk_capacity_ + CHUNK_PADDING);
    chunk.items = uninitialized_array<ParseItem>(chunk_capacity_);
  }
  queue_.resize(chunk_count);
  stage_ = uninitialized_array<uint8_t>(STAGE_SIZE);
  writer_.reset(stage_.get());
  stage_next_ = stage_.get();
  model_.reset_model();
  for (unsigned i = 0; i < threads; ++i) {
    parsers_.push_back(std::make_unique<ChunkParser>(mode, chunk_capacity_));
  }
  if (threads == 1) return;
  owner_process_ = current_process();
  try {
    for (auto& parser : parsers_) workers_.emplace_back([this, &parser] { work(*parser); });
  } catch (...) {
    stop_workers();
    throw;
  }
}

ChunkedPass::~ChunkedPass() {
  stop_workers();
}

bool ChunkedPass::in_forked_child() const {
  return !workers_.empty() && current_process() != owner_process_;
}

void ChunkedPass::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ChunkedPass::work(ChunkParser& parser) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [this] { return stopping_ || queued_ != 0; });
    if (stopping_) return;
    Chunk& chunk = chunks_[queue_[queue_front_]];
    queue_front_ = (queue_front_ + 1) % queue_.size();
    --queued_;
    lock.unlock();
    chunk.item_count =
        parser.parse({chunk.data(), chunk.data() + chunk.length, chunk.history}, chunk.items.get());
    lock.lock();
    chunk.state = ChunkState::parsed;
    chunk_parsed_.notify_all();
  }
}

// Takes a free chunk for the input to come and puts in front of it the bytes
// its copies may reach: the 60 spaces before a stream's first byte, or the
// last bytes of the chunk before.
void ChunkedPass::start_chunk() {
  const size_t index = (front_ + in_use_) % chunks_.size();
  Chunk& chunk = chunks_[index];
  if (first_chunk_) {
    chunk.history = format::MAX_MATCH;
    std::memset(chunk.data() - chunk.history, format::START_FILL, chunk.history);
    first_chunk_ = false;
  } else {
    const Chunk& before = chunks_[(index + chunks_.size() - 1) % chunks_.size()];
    chunk.history = HISTORY_ROOM;
    // With a single chunk in the ring, `before` is this very chunk.
    std::memmove(chunk.data() - HISTORY_ROOM, before.data() + before.length - HISTORY_ROOM,
                 HISTORY_ROOM);
  }
  chunk.length = 0;
  chunk.state = ChunkState::filling;
  ++in_use_;
}

void ChunkedPass::submit(Chunk& chunk) {
  // The padding is read by the finders' hashes of the last positions: it
  // must not hold what an earlier use of the chunk left there.
  std::memset(chunk.data() + chunk.length, 0, CHUNK_PADDING);
  if (workers_.empty()) {
    parse(*parsers_.front(), chunk);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk.state = ChunkState::queued;
    queue_[(queue_front_ + queued_) % queue_.size()] = static_cast<size_t>(&chunk - chunks_.data());
    ++queued_;
  }
  work_waiting_.notify_one();
}

void ChunkedPass::parse(ChunkParser& parser, Chunk& chunk) {
  chunk.item_count =
      parser.parse({chunk.data(), chunk.data() + chunk.length, chunk.history}, chunk.items.get());
  chunk.state = ChunkState::parsed;
}

bool ChunkedPass::front_parsed() {
  if (in_use_ == 0) return false;
  if (workers_.empty()) return chunk_at(0).state == ChunkState::parsed;
  std::lock_guard<std::mutex> lock(mutex_);
  return chunk_at(0).state == ChunkState::parsed;
}

void ChunkedPass::wait_for_front() {
  std::unique_lock<std::mutex> lock(mutex_);
  chunk_parsed_.wait(lock, [this] { return chunk_at(0).state == ChunkState::parsed; });
}

// Codes the front chunk's items as far as the stage has room; frees the
// chunk once every item is coded.
void ChunkedPass::code_front() {
  Chunk& chunk = chunk_at(0);
  while (coded_items_ < chunk.item_count) {
    const size_t room = static_cast<size_t>(stage_.get() + STAGE_SIZE - writer_.output());
    if (room < ITEM_ROOM) return;
    const size_t end = std::min(chunk.item_count, coded_items_ + room / ITEM_ROOM);
    for (; coded_items_ < end; ++coded_items_) {
      const ParseItem item = chunk.items[coded_items_];
      if (item.is_copy()) {
        model_.encode_symbol(writer_, format::copy_symbol(item.length));
        engine::encode_position(writer_, item.value);
      } else {
        model_.encode_symbol(writer_, item.value);
      }
      bytes_coded_ += item.length;
      if (bytes_coded_ > next_dot_at_) {
        ++dots_;
        next_dot_at_ += 1024;
      }
    }
  }
  coded_items_ = 0;
  if (!workers_.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk.state = ChunkState::free;
  } else {
    chunk.state = ChunkState::free;
  }
  front_ = (front_ + 1) % chunks_.size();
  --in_use_;
}

bool ChunkedPass::drain_stage(uint8_t*& out, uint8_t* out_end) {
  const size_t staged = static_cast<size_t>(writer_.output() - stage_next_);
  const size_t count = std::min(staged, static_cast<size_t>(out_end - out));
  if (count != 0) {
    std::memcpy(out, stage_next_, count);
    out += count;
  }
  stage_next_ += count;
  if (stage_next_ != writer_.output()) return false;
  stage_next_ = stage_.get();
  writer_.set_output(stage_.get());
  return true;
}

ChunkedPass::Status ChunkedPass::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                                     uint8_t* out_end, bool end_of_input) {
  while (header_sent_ < format::HEADER_SIZE) {
    if (out == out_end) return Status::need_output;
    *out++ = header_[header_sent_++];
  }
  for (;;) {
    if (!drain_stage(out, out_end)) return Status::need_output;
    if (flushed_) return Status::done;
    if (front_parsed()) {
      code_front();
      continue;
    }
    // The newest chunk in use takes input while it is filling.
    Chunk* filling = in_use_ != 0 && chunk_at(in_use_ - 1).state == ChunkState::filling
                         ? &chunk_at(in_use_ - 1)
                         : nullptr;
    if (filling == nullptr && in_use_ < chunks_.size() && in != in_end) {
      start_chunk();
      filling = &chunk_at(in_use_ - 1);
    }
    if (filling != nullptr) {
      const size_t count = std::min(static_cast<size_t>(in_end - in), CHUNK_SIZE - filling->length);
      assert(filling->length + count <= chunk_capacity_);
      if (count != 0) {
        std::memcpy(filling->data() + filling->length, in, count);
        in += count;
        filling->length += count;
        bytes_in_ += count;
      }
      if (filling->length == CHUNK_SIZE || (end_of_input && in == in_end)) {
        submit(*filling);
        continue;
      }
      if (in == in_end) return Status::need_input;
    }
    if (in_use_ == 0) {
      if (!end_of_input) return Status::need_input;
      writer_.flush();
      flushed_ = true;
      continue;
    }
    // Every chunk in use is waiting for a worker: more input can go
    // nowhere, or there is none yet.
    if (in == in_end && !end_of_input) return Status::need_input;
    wait_for_front();
  }
}

}  // namespace condense::encoder

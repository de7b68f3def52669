// ChunkedPass: chunks filled in order, parsed on any thread, coded in order.
#include "compress/chunked_pass.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "compress/uninitialized_array.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

ChunkedPass::ChunkedPass(ParseMode mode, unsigned threads, uint32_t header_count,
                         std::optional<uint64_t> most_input)
    : chunk_capacity_(CHUNK_SIZE), row_(mode_row(mode)), coder_(header_count) {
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
    chunk.bytes =
        uninitialized_array<uint8_t>(HISTORY_ROOM + chunk_capacity_ + LOOKAHEAD + CHUNK_PADDING);
    chunk.items = uninitialized_array<ParseItem>(chunk_capacity_);
  }
  prepare_choices(most_input);
  for (unsigned i = 0; i < threads; ++i) {
    parsers_.push_back(std::make_unique<ChunkParser>(mode, chunk_capacity_));
  }
  if (threads == 1) return;
  pool_ = std::make_unique<WorkerPool>(
      threads, chunks_.size(),
      [this](unsigned worker, size_t slot) { parse(*parsers_[worker], chunks_[slot]); });
}

ChunkedPass::~ChunkedPass() {
  // The workers go first: their jobs work on the chunks and the parsers.
  pool_.reset();
}

bool ChunkedPass::in_forked_child() const {
  return pool_ != nullptr && pool_->in_forked_child();
}

// Takes a free chunk for the input to come and puts in front of it the bytes
// its copies may reach: the 60 spaces before a stream's first byte, or the
// last bytes of the chunk before, followed there by this chunk's first
// bytes, the lookahead of the chunk before.
void ChunkedPass::start_chunk() {
  const size_t index = (front_ + in_use_) % chunks_.size();
  Chunk& chunk = chunks_[index];
  if (first_chunk_) {
    chunk.history = format::MAX_MATCH;
    std::memset(chunk.data() - chunk.history, format::START_FILL, chunk.history);
    first_chunk_ = false;
  } else {
    const Chunk& before = chunks_[(index + chunks_.size() - 1) % chunks_.size()];
    // With a single chunk in the ring, `before` is this very chunk.
    const uint8_t* from = before.data() + before.length - HISTORY_ROOM;
    std::memmove(chunk.data() - HISTORY_ROOM, from, HISTORY_ROOM + carried_);
    chunk.history = HISTORY_ROOM;
  }
  chunk.length = carried_;
  chunk.lookahead = 0;
  carried_ = 0;
  chunk.state = ChunkState::filling;
  ++in_use_;
}

void ChunkedPass::submit(Chunk& chunk) {
  // The padding is read by the finders' hashes of the last positions: it
  // must not hold what an earlier use of the chunk left there.
  std::memset(chunk.data() + chunk.length + chunk.lookahead, 0, CHUNK_PADDING);
  carried_ = chunk.lookahead;
  if (pool_ == nullptr) {
    parse(*parsers_.front(), chunk);
    chunk.state = ChunkState::parsed;
    return;
  }
  chunk.state = ChunkState::queued;
  pool_->submit(static_cast<size_t>(&chunk - chunks_.data()));
}

// Parses the chunk, on whichever thread runs it; its state is the caller's
// thread's to set.
void ChunkedPass::parse(ChunkParser& parser, Chunk& chunk) {
  chunk.item_count =
      parser.parse({chunk.data(), chunk.data() + chunk.length, chunk.history, chunk.lookahead},
                   chunk.items.get(), chunk.second.get(), &chunk.second_count);
}

bool ChunkedPass::front_parsed() {
  if (in_use_ == 0) return false;
  Chunk& front = chunk_at(0);
  if (front.state == ChunkState::queued && pool_->poll(front_)) front.state = ChunkState::parsed;
  return front.state == ChunkState::parsed;
}

// REQUIRES: the front chunk is queued (every chunk in use waits for a
// worker).
void ChunkedPass::wait_for_front() {
  Chunk& front = chunk_at(0);
  assert(front.state == ChunkState::queued);
  pool_->wait(front_);
  front.state = ChunkState::parsed;
}

namespace {

// The trial coder's output, whose bytes are dropped: only their count matters.
constexpr size_t TRIAL_ROOM = 256;

// The most bytes the exact pass writes for `size` input bytes: the header,
// every byte a literal of the longest code (a copy codes at most
// MAX_ITEM_BITS for 3 bytes or more, which is less per byte), the flush.
size_t exact_bound(size_t size) {
  return format::HEADER_SIZE + (size * format::MAX_SYMBOL_CODE_BITS + 7) / 8 +
         engine::BitWriter::MAX_BYTES_PER_FLUSH;
}

}  // namespace

// What the chunks are coded with besides their items: the trial coder's
// room (which weighs the ways to code a junction), and as the mode's row
// asks, the second list of items of every chunk and, for an input that may
// be a single chunk, the exact pass and its output room.
void ChunkedPass::prepare_choices(std::optional<uint64_t> most_input) {
  trial_out_ = uninitialized_array<uint8_t>(TRIAL_ROOM);
  if (row_.weighs_second) {
    for (Chunk& chunk : chunks_) chunk.second = uninitialized_array<ParseItem>(chunk_capacity_);
  }
  if (!row_.weighs_exact || (most_input && *most_input > CHUNK_SIZE)) return;
  exact_ = std::make_unique<CompressPass>(coder_.header_count());
  exact_room_ = exact_bound(chunk_capacity_);
  exact_out_ = uninitialized_array<uint8_t>(exact_room_);
}

// The bits that `lead`, then items[from, to), code in from the coder's
// present state; the state is left as it is.
uint64_t ChunkedPass::trial_bits(const ParseItem* lead, size_t lead_count, const ParseItem* items,
                                 size_t from, size_t to) {
  trial_model_ = coder_.model();
  engine::BitWriter writer;
  uint8_t* const room = trial_out_.get();
  writer.reset(room);
  auto code = [&](ParseItem item) {
    code_item(trial_model_, writer, item);
    if (writer.output() - room > static_cast<ptrdiff_t>(TRIAL_ROOM - Coder::ITEM_ROOM)) {
      writer.set_output(room);
    }
  };
  for (size_t i = 0; i < lead_count; ++i) code(lead[i]);
  for (size_t i = from; i < to; ++i) code(items[i]);
  return writer.bytes_out() * 8 + writer.pending_bits();
}

// For an input of a single chunk: runs the exact pass over it and takes its
// stream (the same header, then its coded bytes) when that is shorter than
// the `items_bits` of the items chosen.
bool ChunkedPass::take_exact_stream(const Chunk& chunk, uint64_t items_bits) {
  exact_->reset(coder_.header_count());
  const uint8_t* in = chunk.data();
  uint8_t* out = exact_out_.get();
  const auto status =
      exact_->run(in, chunk.data() + chunk.length, out, exact_out_.get() + exact_room_, true);
  const size_t coded = static_cast<size_t>(out - exact_out_.get()) - format::HEADER_SIZE;
  if (status != Status::done || coded >= (items_bits + 7) / 8) return false;
  exact_next_ = exact_out_.get() + format::HEADER_SIZE;
  exact_end_ = out;
  exact_bytes_ = coded;
  exact_taken_ = true;
  coder_.take_marks(exact_->dots());
  bytes_coded_ = chunk.length;
  return true;
}

// Decides how the front chunk is coded: the copy held back from the chunk
// before run on as far as its bytes repeat, then the chunk's items from its
// end on, and in a mode that weighs a second list (the best mode) its items
// or that list (the balanced items), whichever code in fewer bits (the
// items on a tie), or, in a mode that weighs the exact pass too, for an
// input of this chunk
// alone (`last` and nothing coded before), the exact pass's stream if that
// is shorter still. The chunk's own copy across its cut is held back in
// turn.
void ChunkedPass::plan_front(bool last) {
  using format::MAX_MATCH;
  using format::MIN_MATCH;
  Chunk& chunk = chunk_at(0);
  // How a list of the chunk's items is coded: the lead, then
  // items[skip, count), covering the chunk's bytes up to `covered`.
  struct Plan {
    ParseItem lead[MIN_MATCH] = {};
    size_t lead_count = 0;
    size_t skip = 0;
    size_t covered = 0;
  };
  auto plan = [&](ParseItem* items, size_t count) {
    Plan p;
    size_t overhang = overhang_;
    if (held_) {
      ParseItem held = *held_;
      const size_t most =
          std::min<size_t>(MAX_MATCH, held_before_ + chunk.length + chunk.lookahead);
      held.length = static_cast<uint16_t>(std::max<size_t>(
          held.length, run_length(chunk.data() - held_before_, size_t{held.value} + 1, most)));
      overhang = held.length - held_before_;
      p.lead[p.lead_count++] = held;
    }
    const Seam seam = seam_after(items, count, chunk.data(), overhang);
    std::copy(seam.items, seam.items + seam.count, p.lead + p.lead_count);
    p.lead_count += seam.count;
    p.skip = seam.skip;
    // One or two bytes of a copy left to literals after the held copy: the
    // held copy may give up the bytes a copy of three needs to take them,
    // as the end of the copy cut (its distance reaches them), when that
    // codes in fewer bits.
    if (held_ && seam.count != 0) {
      const size_t give = MIN_MATCH - seam.count;
      const ParseItem& held = p.lead[0];
      if (held.length >= MIN_MATCH + give && held.length - give >= held_before_) {
        const ParseItem other[2] = {ParseItem::copy(held.length - give, held.value + 1u),
                                    ParseItem::copy(MIN_MATCH, items[seam.skip - 1].value + 1u)};
        if (trial_bits(other, 2, items, 0, 0) < trial_bits(p.lead, p.lead_count, items, 0, 0)) {
          std::copy(other, other + 2, p.lead);
          p.lead_count = 2;
          overhang -= give;
        }
      }
    }
    p.covered = overhang;
    for (size_t i = held_ ? 1 : 0; i < p.lead_count; ++i) p.covered += p.lead[i].length;
    for (size_t i = p.skip; i < count; ++i) p.covered += items[i].length;
    if (p.skip < count) {
      ParseItem& final_item = items[count - 1];
      p.covered -= final_item.length;
      run_on(final_item, p.covered, chunk.data(), chunk.length + chunk.lookahead);
      p.covered += final_item.length;
    }
    return p;
  };
  Plan chosen = plan(chunk.items.get(), chunk.item_count);
  uint64_t bits = 0;
  if (row_.weighs_second) {
    bits = trial_bits(chosen.lead, chosen.lead_count, chunk.items.get(), chosen.skip,
                      chunk.item_count);
    const Plan other = plan(chunk.second.get(), chunk.second_count);
    const uint64_t other_bits = trial_bits(other.lead, other.lead_count, chunk.second.get(),
                                           other.skip, chunk.second_count);
    if (other_bits < bits) {
      std::swap(chunk.items, chunk.second);
      std::swap(chunk.item_count, chunk.second_count);
      chosen = other;
      bits = other_bits;
    }
  }
  std::copy(chosen.lead, chosen.lead + chosen.lead_count, lead_);
  lead_count_ = chosen.lead_count;
  lead_next_ = 0;
  coded_items_ = chosen.skip;
  coded_end_ = chunk.item_count;
  held_.reset();
  // Items that start past the cut (the last of a run the seam cut again)
  // are left to the next chunk, which covers those bytes itself; the copy
  // across the cut waits for it.
  const ParseItem* items = chunk.items.get();
  size_t covered = chosen.covered;
  while (coded_end_ > coded_items_ && covered - items[coded_end_ - 1].length >= chunk.length) {
    covered -= items[--coded_end_].length;
  }
  if (coded_end_ > coded_items_ && covered > chunk.length && items[coded_end_ - 1].is_copy()) {
    held_ = items[--coded_end_];
    covered -= held_->length;
    held_before_ = chunk.length - covered;
    covered = chunk.length;
  }
  overhang_ = covered - chunk.length;
  const bool single = !any_planned_ && last;
  front_planned_ = true;
  any_planned_ = true;
  if (single && exact_ != nullptr && take_exact_stream(chunk, bits)) {
    lead_count_ = 0;
    coded_items_ = coded_end_;
  }
}

// Codes items[next, end) as far as the stage has room; true when all are.
bool ChunkedPass::code_items(const ParseItem* items, size_t& next, size_t end) {
  while (next < end) {
    if (!coder_.has_room()) return false;
    const size_t stop = std::min(end, next + coder_.room() / Coder::ITEM_ROOM);
    for (; next < stop; ++next) {
      const ParseItem item = items[next];
      coder_.code(item);
      bytes_coded_ += item.length;
      coder_.mark_progress(bytes_coded_);
    }
  }
  return true;
}

// Codes the front chunk as far as the stage has room, planning it first,
// and frees it once it is coded.
void ChunkedPass::code_front(bool last) {
  Chunk& chunk = chunk_at(0);
  if (!front_planned_) plan_front(last);
  if (!code_items(lead_, lead_next_, lead_count_)) return;
  if (!code_items(chunk.items.get(), coded_items_, coded_end_)) return;
  coded_items_ = 0;
  front_planned_ = false;
  chunk.state = ChunkState::free;
  front_ = (front_ + 1) % chunks_.size();
  --in_use_;
}

bool ChunkedPass::drain_exact(uint8_t*& out, uint8_t* out_end) {
  const size_t count =
      std::min(static_cast<size_t>(exact_end_ - exact_next_), static_cast<size_t>(out_end - out));
  if (count != 0) {
    std::memcpy(out, exact_next_, count);
    out += count;
    exact_next_ += count;
  }
  return exact_next_ == exact_end_;
}

ChunkedPass::Status ChunkedPass::run(const uint8_t*& in, const uint8_t* in_end, uint8_t*& out,
                                     uint8_t* out_end, bool end_of_input) {
  if (!coder_.send_header(out, out_end)) return Status::need_output;
  for (;;) {
    if (!coder_.drain_stage(out, out_end) || !drain_exact(out, out_end)) return Status::need_output;
    if (flushed_) return Status::done;
    if (front_parsed()) {
      // No byte follows the front chunk: no other in use, none to come.
      const bool last = end_of_input && in == in_end && in_use_ == 1 && chunk_at(0).lookahead == 0;
      code_front(last);
      continue;
    }
    // The newest chunk in use takes input while it is filling.
    Chunk* filling = in_use_ != 0 && chunk_at(in_use_ - 1).state == ChunkState::filling
                         ? &chunk_at(in_use_ - 1)
                         : nullptr;
    if (filling == nullptr && in_use_ < chunks_.size() && (in != in_end || carried_ != 0)) {
      start_chunk();
      filling = &chunk_at(in_use_ - 1);
    }
    if (filling != nullptr) {
      // The chunk's bytes, then the next chunk's first ones after them.
      const size_t count = std::min(static_cast<size_t>(in_end - in), CHUNK_SIZE - filling->length);
      assert(filling->length + count <= chunk_capacity_);
      if (count != 0) {
        std::memcpy(filling->data() + filling->length, in, count);
        in += count;
        filling->length += count;
        bytes_in_ += count;
      }
      if (filling->length == CHUNK_SIZE) {
        const size_t more =
            std::min(static_cast<size_t>(in_end - in), LOOKAHEAD - filling->lookahead);
        if (more != 0) {
          std::memcpy(filling->data() + filling->length + filling->lookahead, in, more);
          in += more;
          filling->lookahead += more;
          bytes_in_ += more;
        }
      }
      if (filling->lookahead == LOOKAHEAD || (end_of_input && in == in_end)) {
        submit(*filling);
        continue;
      }
      if (in == in_end) return Status::need_input;
    }
    if (in_use_ == 0) {
      if (!end_of_input) return Status::need_input;
      // The stage, just drained, has room for the flush.
      assert(!held_);
      if (!exact_taken_) coder_.flush();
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

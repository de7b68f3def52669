// compress_to and expand_to over Sources and Sinks of every kind the console
// tool meets: lengths told right, wrong, as 0 or not at all; sinks that can
// seek or not; reads and writes that fail; and the objects on caller storage.
#include <condense/condense.h>

#include <condense/condense.hpp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

Bytes sample(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "row " + std::to_string(i % 53) + " of text\n";
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

// Runs `call` and returns the code of the condense::Exception it throws.
template <class Call>
std::optional<Error> thrown_by(Call call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.error();
  }
  return std::nullopt;
}

// Hands out `data` in reads of at most `piece` bytes (0: as much as asked),
// reporting `told` as its length, and fails after `fail_at` bytes if set.
class MemorySource : public Source {
 public:
  MemorySource(Bytes data, std::optional<uint64_t> told) : data_(std::move(data)), told_(told) {}
  std::optional<uint64_t> fail_at;

  std::optional<uint64_t> reported_size() override { return told_; }
  Read read(std::span<uint8_t> buffer) override {
    const uint64_t end = fail_at ? std::min<uint64_t>(*fail_at, data_.size()) : data_.size();
    const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset_));
    std::memcpy(buffer.data(), data_.data() + offset_, count);
    offset_ += count;
    return {count, fail_at && count < buffer.size()};
  }

 private:
  Bytes data_;
  std::optional<uint64_t> told_;
  size_t offset_ = 0;
};

// Collects what it is given; can refuse to seek, and fail after `room` bytes.
class MemorySink : public Sink {
 public:
  explicit MemorySink(bool seekable) : seekable_(seekable) {}
  Bytes bytes;
  std::optional<size_t> room;
  bool fail_rewrite = false;

  bool write(std::span<const uint8_t> data) override {
    if (room && bytes.size() + data.size() > *room) return false;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
  }
  bool can_seek() override { return seekable_; }
  bool rewrite_start(std::span<const uint8_t> data) override {
    if (!seekable_ || fail_rewrite || data.size() > bytes.size()) return false;
    std::copy(data.begin(), data.end(), bytes.begin());
    return true;
  }

 private:
  bool seekable_;
};

// Records what the observer is told, and checks that the counts only grow.
class Recorder : public TransferObserver {
 public:
  bool started_first = true;
  bool counts_grew = true;
  int starts = 0;
  uint64_t marks = 0;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;

  void started() override {
    if (bytes_out != 0) started_first = false;
    ++starts;
  }
  void progressed(uint64_t in, uint64_t out, uint64_t shown) override {
    if (starts == 0) started_first = false;
    if (in < bytes_in || out < bytes_out || shown < marks) counts_grew = false;
    bytes_in = in;
    bytes_out = out;
    marks = shown;
  }
};

// One compress_to run with an observer: `data` from a source that reports
// `told` as its length, into a sink that can seek or not.
struct CondenseRun {
  CondenseRun(const Bytes& data, std::optional<uint64_t> told, bool seekable)
      : source(data, told), sink(seekable), result(compress_to(source, sink, &recorder)) {}

  MemorySource source;
  MemorySink sink;
  Recorder recorder;
  TransferResult result;  // declared last: the run uses the members above
};

// One dot after the first item and one per further started 1024 bytes.
uint64_t marks_for(uint64_t size) {
  return size == 0 ? 0 : (size + 1023) / 1024;
}

TEST(ApiTransfer, CondensesWhateverLengthTheInputReports) {
  const Bytes data = sample(150000);
  const Bytes file = compress(data);
  Bytes placeholder = file;
  std::fill(placeholder.begin(), placeholder.begin() + 4, 0xFF);
  const Bytes zero_count = [&] {
    Bytes copy = file;
    std::fill(copy.begin(), copy.begin() + 4, 0);
    return copy;
  }();
  struct Case {
    const char* name;
    std::optional<uint64_t> told;
    bool seekable;
    TransferEnd end;
    const Bytes* output;  // what the sink holds at the end
  };
  const Case cases[] = {
      {"told right, seekable", data.size(), true, TransferEnd::completed, &file},
      {"told right, not seekable", data.size(), false, TransferEnd::completed, &file},
      {"told too few, seekable", 1000, true, TransferEnd::completed, &file},
      {"told too many, seekable", 999999, true, TransferEnd::completed, &file},
      {"told 0, seekable", 0, true, TransferEnd::completed, &file},
      {"not told, seekable", std::nullopt, true, TransferEnd::completed, &file},
      {"told 0, not seekable", 0, false, TransferEnd::size_changed, &zero_count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CondenseRun run(data, c.told, c.seekable);
    EXPECT_EQ(run.result.end, c.end);
    EXPECT_EQ(run.sink.bytes, *c.output);
    EXPECT_EQ(run.result.bytes_in, data.size());
    EXPECT_EQ(run.result.bytes_out, file.size());
    EXPECT_EQ(run.recorder.starts, 1);
    EXPECT_TRUE(run.recorder.started_first);
    EXPECT_TRUE(run.recorder.counts_grew);
    EXPECT_EQ(run.recorder.marks, marks_for(data.size()));
    if (c.end == TransferEnd::completed) {
      EXPECT_EQ(run.result.header_count, data.size());
    }
  }
  // A wrongly told length into a sink that cannot seek cannot be put right.
  MemorySource wrong(data, 1000);
  MemorySink fixed(false);
  EXPECT_EQ(compress_to(wrong, fixed).end, TransferEnd::size_changed);
}

TEST(ApiTransfer, RefusalsComeBeforeAnythingIsReadOrWritten) {
  const Bytes data = sample(3000);
  struct Case {
    const char* name;
    std::optional<uint64_t> told;
    bool seekable;
    TransferEnd end;
  };
  for (const Case& c :
       {Case{"not told, not seekable", std::nullopt, false,
             TransferEnd::unknown_size_unseekable_sink},
        Case{"told above the largest", max_input_size + 1, true, TransferEnd::input_too_large}}) {
    SCOPED_TRACE(c.name);
    const CondenseRun run(data, c.told, c.seekable);
    EXPECT_EQ(run.result.end, c.end);
    EXPECT_EQ(run.recorder.starts, 0);
    EXPECT_TRUE(run.sink.bytes.empty());
    EXPECT_EQ(run.result.bytes_in, 0u);
  }
}

// The header goes out alone and first: a sink that takes nothing fails
// before any input is coded. A failed read after the start keeps what was
// coded before it; a failed count rewrite is a failed write.
TEST(ApiTransfer, FailuresWhileCondensing) {
  const Bytes data = sample(200000);
  {
    MemorySource source(data, data.size());
    MemorySink sink(true);
    sink.room = 0;
    Recorder recorder;
    EXPECT_EQ(compress_to(source, sink, &recorder).end, TransferEnd::write_failed);
    EXPECT_EQ(recorder.marks, 0u);
  }
  {
    MemorySource source(data, data.size());
    source.fail_at = 100000;
    MemorySink sink(true);
    const TransferResult result = compress_to(source, sink);
    EXPECT_EQ(result.end, TransferEnd::read_failed);
    EXPECT_EQ(result.bytes_in, 100000u);
  }
  {
    MemorySource source(data, std::nullopt);
    MemorySink sink(true);
    sink.fail_rewrite = true;
    EXPECT_EQ(compress_to(source, sink).end, TransferEnd::write_failed);
    const Bytes file = compress(data);
    EXPECT_TRUE(std::equal(sink.bytes.begin() + 4, sink.bytes.end(), file.begin() + 4, file.end()));
    EXPECT_EQ(Bytes(sink.bytes.begin(), sink.bytes.begin() + 4), Bytes(4, 0xFF));
  }
}

// A source whose first read claims `claimed` bytes whatever the buffer it was
// given holds; later reads are honest.
class OverclaimingSource : public Source {
 public:
  OverclaimingSource(Bytes data, size_t claimed) : data_(std::move(data)), claimed_(claimed) {}

  std::optional<uint64_t> reported_size() override { return data_.size(); }
  Read read(std::span<uint8_t> buffer) override {
    const size_t count = std::min(buffer.size(), data_.size() - offset_);
    std::memcpy(buffer.data(), data_.data() + offset_, count);
    offset_ += count;
    if (reads_++ == 0) return {claimed_, false};
    return {count, false};
  }

 private:
  Bytes data_;
  size_t claimed_;
  size_t offset_ = 0;
  int reads_ = 0;
};

// A read that claims more bytes than its buffer is a broken source: refused
// at once, with no byte of that read coded or decoded, however far past the
// buffer the claim reaches.
TEST(ApiTransfer, AReadClaimingMoreThanItsBufferIsRefused) {
  const Bytes data = sample(200000);
  const Bytes file = compress(data);
  for (const size_t claimed :
       {transfer_block_size + 1, 4 * transfer_block_size, std::numeric_limits<size_t>::max()}) {
    SCOPED_TRACE(claimed);
    OverclaimingSource plain(data, claimed);
    MemorySink condensed(true);
    EXPECT_EQ(thrown_by([&] { compress_to(plain, condensed); }), Error::invalid_argument);
    EXPECT_TRUE(condensed.bytes == Bytes(file.begin(), file.begin() + 4)) << "the header alone";
    OverclaimingSource packed(file, claimed);
    MemorySink expanded(false);
    EXPECT_EQ(thrown_by([&] { expand_to(packed, expanded); }), Error::invalid_argument);
    EXPECT_TRUE(expanded.bytes.empty());
  }
}

TEST(ApiTransfer, ExpandingEndsAsTheInputDoes) {
  const Bytes data = sample(150000);
  const Bytes file = compress(data);
  {
    MemorySource source(file, std::nullopt);
    MemorySink sink(false);
    Recorder recorder;
    const TransferResult result = expand_to(source, sink, std::nullopt, &recorder);
    EXPECT_EQ(result.end, TransferEnd::completed);
    EXPECT_EQ(sink.bytes, data);
    EXPECT_EQ(result.header_count, data.size());
    EXPECT_EQ(recorder.marks, marks_for(data.size()));
    EXPECT_TRUE(recorder.counts_grew);
  }
  // A read failure decodes exactly what the file cut there gives, then says
  // the read failed; a cut file says it is truncated, a cut header that it
  // is short.
  for (const uint64_t cut :
       {uint64_t{2}, uint64_t{4}, uint64_t{file.size() / 2}, file.size() - 1}) {
    SCOPED_TRACE(cut);
    const Expanded expected = expand_bytes(Bytes(file.begin(), file.begin() + cut));
    MemorySource failing(file, std::nullopt);
    failing.fail_at = cut;
    MemorySink failed_sink(false);
    EXPECT_EQ(expand_to(failing, failed_sink).end, TransferEnd::read_failed);
    EXPECT_EQ(failed_sink.bytes, expected.data);
    MemorySource cut_source(Bytes(file.begin(), file.begin() + cut), std::nullopt);
    MemorySink cut_sink(false);
    EXPECT_EQ(expand_to(cut_source, cut_sink).end,
              cut < 4 ? TransferEnd::short_header : TransferEnd::truncated_input);
    EXPECT_EQ(cut_sink.bytes, expected.data);
  }
  MemorySource limited(file, std::nullopt);
  MemorySink sink(false);
  EXPECT_EQ(expand_to(limited, sink, data.size() - 1).end, TransferEnd::output_limit_exceeded);
  EXPECT_TRUE(sink.bytes.empty());
}

// Objects on caller storage behave as those that allocate, also moved; the
// open-ended Compressor writes the count it is told and gives the final one.
TEST(ApiTransfer, CallerStorageAndOpenEndedCounts) {
  const Bytes data = sample(70000);
  const Bytes file = compress(data);
  auto storage = std::make_unique<EngineStorage>();
  Compressor told(data.size(), *storage);
  Compressor moved = std::move(told);
  Bytes out(compress_bound(data.size()));
  const Progress fed = moved.update(data, out);
  const Progress rest = moved.finish(std::span(out).subspan(fed.produced));
  ASSERT_TRUE(rest.done);
  out.resize(fed.produced + rest.produced);
  EXPECT_EQ(out, file);
  EXPECT_TRUE(moved.header_is_final());
  EXPECT_EQ(moved.progress_marks(), marks_for(data.size()));

  Compressor open = Compressor::open_ended(0xFFFFFFFFu, *storage);
  Bytes open_out(compress_bound(data.size()));
  const Progress open_fed = open.update(data, open_out);
  const Progress open_rest = open.finish(std::span(open_out).subspan(open_fed.produced));
  ASSERT_TRUE(open_rest.done);
  open_out.resize(open_fed.produced + open_rest.produced);
  EXPECT_EQ(Bytes(open_out.begin(), open_out.begin() + 4), Bytes(4, 0xFF));
  EXPECT_FALSE(open.header_is_final());
  const auto header = open.final_header();
  std::copy(header.begin(), header.end(), open_out.begin());
  EXPECT_EQ(open_out, file);

  Expander expander(std::nullopt, *storage);
  Bytes back(data.size());
  expander.update(file, back);
  EXPECT_TRUE(
      expander.finish(std::span(back).subspan(static_cast<size_t>(expander.bytes_out()))).done);
  EXPECT_EQ(back, data);
  EXPECT_EQ(expander.progress_marks(), marks_for(data.size()));
}

}  // namespace
}  // namespace condense::testing

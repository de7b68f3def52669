// The modes other than exact, driven for the tests.
#include "support/modes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/stream_limits.hpp"

namespace condense::testing {

// Drives the chunked modes through the Compressor and compress_to and returns the condensed file,
// while this check holds a file against its data with stream_fault and a full expansion. The
// drivers also compare the reported byte counts with what really went in and came out. They use
// EXPECT, so a failed check is recorded and the run goes on.
void expect_valid_stream_of(const Bytes& file, const Bytes& data) {
  EXPECT_EQ(stream_fault(file, data), std::nullopt);
  EXPECT_EQ(expand(file), data);
}

Bytes compress_in_pieces(const Bytes& data, const Options& options, Pieces input, Pieces output,
                         bool open_ended) {
  Compressor compressor =
      open_ended ? Compressor::open_ended(0xFFFFFFFFu, options) : Compressor(data.size(), options);
  Bytes file;
  std::vector<uint8_t> room(1 << 16);
  size_t taken = 0;
  for (;;) {
    // Once the input is used up this gives 0, but the piece sequence still advances.
    const size_t in_size = input.next(data.size() - taken);
    const size_t out_size = output.next(room.size());
    const std::span<uint8_t> space(room.data(), out_size);
    // Empty data goes straight to finish, which is called again with fresh room until it reports
    // done.
    const Progress progress =
        taken < data.size() ? compressor.update(std::span(data).subspan(taken, in_size), space)
                            : compressor.finish(space);
    // Only consumed bytes count as taken; the rest of the piece is offered again, perhaps cut to
    // another size.
    taken += progress.consumed;
    file.insert(file.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(progress.produced));
    if (progress.done) break;
  }
  EXPECT_EQ(compressor.bytes_in(), data.size());
  EXPECT_EQ(compressor.bytes_out(), file.size());
  // The final header overwrites the first bytes in place, so the file keeps the size checked
  // above.
  if (!compressor.header_is_final()) {
    const auto header = compressor.final_header();
    std::copy(header.begin(), header.end(), file.begin());
  }
  return file;
}

namespace {

// Keeps a reference, so the data must outlive the source.
class BytesSource : public Source {
 public:
  BytesSource(const Bytes& data, bool report_size) : data_(data), report_size_(report_size) {}
  std::optional<uint64_t> reported_size() override {
    return report_size_ ? std::optional<uint64_t>(data_.size()) : std::nullopt;
  }
  Read read(std::span<uint8_t> buffer) override {
    // At the end of the data the count is 0.
    const size_t count = std::min(buffer.size(), data_.size() - taken_);
    std::memcpy(buffer.data(), data_.data() + taken_, count);
    taken_ += count;
    return {count, false};
  }

 private:
  const Bytes& data_;
  bool report_size_;
  size_t taken_ = 0;
};

class BytesSink : public Sink {
 public:
  bool write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool can_seek() override { return true; }
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    // A rewrite may only replace bytes already written, never lengthen the output.
    if (bytes.size() > bytes_.size()) return false;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    return true;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace

Bytes compress_through_source(const Bytes& data, const Options& options, bool report_size) {
  BytesSource source(data, report_size);
  BytesSink sink;
  const TransferResult result = compress_to(source, sink, options);
  EXPECT_EQ(result.end, TransferEnd::completed);
  EXPECT_EQ(result.bytes_in, data.size());
  // A rewritten start adds nothing to the sink's size, so bytes_out must not count it twice.
  EXPECT_EQ(result.bytes_out, sink.bytes().size());
  return sink.bytes();
}

}  // namespace condense::testing

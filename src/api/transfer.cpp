// compress_to and expand_to: a whole stream moved between a Source and a
// Sink in blocks, through a Compressor or an Expander. Every other interface
// that reads or writes files or streams, the console tool included, runs on
// these two.
#include <algorithm>
#include <memory>

#include "api/mode_setting.hpp"
#include "condense/condense.hpp"

namespace condense {
namespace {

// The storage a transfer works in: the caller's, or one allocated for it.
class StorageFor {
 public:
  explicit StorageFor(TransferStorage* given) : storage_(given) {
    if (storage_ == nullptr) {
      owned_ = std::make_unique<TransferStorage>();
      storage_ = owned_.get();
    }
  }
  TransferStorage& operator*() const { return *storage_; }

 private:
  std::unique_ptr<TransferStorage> owned_;
  TransferStorage* storage_;
};

// Gathers output in the output block and hands it to the sink once the
// block is full or the stream ends, and reports progress after every step.
class OutputBlock {
 public:
  OutputBlock(Sink& sink, TransferObserver* observer, std::span<uint8_t> block)
      : sink_(sink), observer_(observer), block_(block) {}

  std::span<uint8_t> room() const { return block_.subspan(used_); }
  // Counts `produced` bytes placed in room(), reports the progress, and
  // writes the block when it is full. False when the write fails.
  bool advance(size_t produced, uint64_t bytes_in, uint64_t marks) {
    used_ += produced;
    if (observer_ != nullptr) observer_->progressed(bytes_in, written_ + used_, marks);
    return used_ < block_.size() || flush();
  }
  // Writes what the block holds; false when the write fails.
  bool flush() {
    const bool written = used_ == 0 || sink_.write(block_.first(used_));
    written_ += used_;
    used_ = 0;
    return written;
  }
  uint64_t written() const { return written_; }

 private:
  Sink& sink_;
  TransferObserver* observer_;
  std::span<uint8_t> block_;
  size_t used_ = 0;
  uint64_t written_ = 0;
};

// One read from `source` into `block`. A count beyond the block is a broken
// Source: the bytes it claims are not in the block, and taking the count as
// given would code the bytes that lie after it in memory.
Source::Read read_block(Source& source, std::span<uint8_t> block) {
  const Source::Read got = source.read(block);
  if (got.count > block.size()) throw Exception(Error::invalid_argument);
  return got;
}

TransferResult ended(TransferEnd end, uint64_t bytes_in, uint64_t bytes_out, uint32_t count) {
  TransferResult result;
  result.end = end;
  result.bytes_in = bytes_in;
  result.bytes_out = bytes_out;
  result.header_count = count;
  return result;
}

}  // namespace

TransferResult compress_to(Source& source, Sink& sink, TransferObserver* observer,
                           TransferStorage* given_storage) {
  return compress_to(source, sink, Options{}, observer, given_storage);
}

TransferResult compress_to(Source& source, Sink& sink, const Options& options,
                           TransferObserver* observer, TransferStorage* given_storage) {
  // Options refused are refused before anything is read or written.
  api::chunked_setting(options);
  const std::optional<uint64_t> reported = source.reported_size();
  if (reported && *reported > max_input_size) {
    return ended(TransferEnd::input_too_large, 0, 0, 0);
  }
  const bool seekable = sink.can_seek();
  if (!reported && !seekable) return ended(TransferEnd::unknown_size_unseekable_sink, 0, 0, 0);
  // A length of 0 may be false (files under /proc report it and hold data),
  // so only a length above 0 is taken as the count. Until the count is
  // certain, a seekable sink gets the largest count instead, so that an
  // output left unfinished by a failure or a kill reads as truncated.
  const bool count_told = reported.value_or(0) != 0;
  const uint32_t first_count = count_told || !seekable ? static_cast<uint32_t>(reported.value_or(0))
                                                       : static_cast<uint32_t>(max_input_size);
  StorageFor storage(given_storage);
  if (observer != nullptr) observer->started();
  Compressor compressor = options.mode == Mode::exact
                              ? Compressor::open_ended(first_count, (*storage).engine)
                              : Compressor::open_ended(first_count, options);
  OutputBlock output(sink, observer, (*storage).output_block);
  const auto result = [&](TransferEnd end) {
    return ended(end, compressor.bytes_in(), output.written(), first_count);
  };

  // The header goes out on its own, before anything is read, so that a sink
  // that takes nothing is reported before any progress.
  const Progress header = compressor.update({}, output.room().first(header_size));
  if (!output.advance(header.produced, 0, 0) || !output.flush()) {
    return result(TransferEnd::write_failed);
  }
  const std::span<uint8_t> input_block((*storage).input_block);
  for (;;) {
    const Source::Read got = read_block(source, input_block);
    std::span<const uint8_t> input = input_block.first(got.count);
    while (!input.empty()) {
      const uint64_t room = max_input_size - compressor.bytes_in();
      if (room == 0) return result(TransferEnd::input_too_large);
      const Progress progress =
          compressor.update(input.first(std::min<uint64_t>(input.size(), room)), output.room());
      input = input.subspan(progress.consumed);
      if (!output.advance(progress.produced, compressor.bytes_in(), compressor.progress_marks())) {
        return result(TransferEnd::write_failed);
      }
    }
    if (got.failed) return result(TransferEnd::read_failed);
    if (got.count < input_block.size()) break;
  }
  for (;;) {
    const Progress progress = compressor.finish(output.room());
    if (!output.advance(progress.produced, compressor.bytes_in(), compressor.progress_marks())) {
      return result(TransferEnd::write_failed);
    }
    if (progress.done) break;
  }
  if (!output.flush()) return result(TransferEnd::write_failed);

  // The header must hold the number of bytes actually coded.
  const uint32_t final_count = static_cast<uint32_t>(compressor.bytes_in());
  if (!compressor.header_is_final()) {
    if (!seekable) return result(TransferEnd::size_changed);
    if (!sink.rewrite_start(compressor.final_header())) return result(TransferEnd::write_failed);
  }
  return ended(TransferEnd::completed, compressor.bytes_in(), output.written(), final_count);
}

namespace {

// One call of the Expander, with the error it throws caught.
template <class Call>
std::optional<Error> expander_step(Call call, Progress& progress) {
  try {
    progress = call();
    return std::nullopt;
  } catch (const Exception& e) {
    progress = Progress{};
    return e.error();
  }
}

TransferEnd end_of_expanding(Error error, const Expander& expander) {
  switch (error) {
    case Error::truncated_input:
      return expander.expected_size() ? TransferEnd::truncated_input : TransferEnd::short_header;
    case Error::output_limit_exceeded:
      return TransferEnd::output_limit_exceeded;
    case Error::damaged_input:
      return TransferEnd::damaged_input;
    default:
      break;
  }
  return TransferEnd::truncated_input;
}

// True once the Expander has handed out more bytes than the header
// announces: only a damaged stream does, and its next call throws
// Error::damaged_input, which is called for at once rather than after
// another read.
bool ran_past_count(const Expander& expander) {
  const std::optional<uint32_t> count = expander.expected_size();
  return count && expander.bytes_out() > *count;
}

}  // namespace

TransferResult expand_to(Source& source, Sink& sink, std::optional<uint64_t> output_limit,
                         TransferObserver* observer, TransferStorage* given_storage) {
  StorageFor storage(given_storage);
  if (observer != nullptr) observer->started();
  Expander expander(output_limit, (*storage).engine);
  OutputBlock output(sink, observer, (*storage).output_block);
  const auto result = [&](TransferEnd end) {
    return ended(end, expander.bytes_in(), output.written(), expander.expected_size().value_or(0));
  };
  // Writes what was decoded before `error`, then reports it; a read failure
  // comes first, since the input was only taken to end where it failed.
  bool read_failed = false;
  const auto failed = [&](Error error) {
    if (!output.flush()) return result(TransferEnd::write_failed);
    if (read_failed) return result(TransferEnd::read_failed);
    return result(end_of_expanding(error, expander));
  };

  const std::span<uint8_t> input_block((*storage).input_block);
  Progress progress;
  for (;;) {
    const Source::Read got = read_block(source, input_block);
    std::span<const uint8_t> input = input_block.first(got.count);
    do {
      if (const auto error =
              expander_step([&] { return expander.update(input, output.room()); }, progress)) {
        return failed(*error);
      }
      input = input.subspan(progress.consumed);
      if (!output.advance(progress.produced, expander.bytes_in(), expander.progress_marks())) {
        return result(TransferEnd::write_failed);
      }
    } while (!progress.done && (!input.empty() || ran_past_count(expander)));
    if (progress.done) break;
    // After a failed read the input is taken to end there: every item the
    // bytes read so far hold is decoded, exactly as from an input cut at
    // that point, and written before the failure is reported.
    read_failed = got.failed;
    if (got.failed || got.count < input_block.size()) {
      while (!progress.done) {
        if (const auto error =
                expander_step([&] { return expander.finish(output.room()); }, progress)) {
          return failed(*error);
        }
        if (!output.advance(progress.produced, expander.bytes_in(), expander.progress_marks())) {
          return result(TransferEnd::write_failed);
        }
      }
      break;
    }
  }
  if (!output.flush()) return result(TransferEnd::write_failed);
  if (read_failed) return result(TransferEnd::read_failed);
  return result(TransferEnd::completed);
}

std::optional<Error> error_of(TransferEnd end) noexcept {
  switch (end) {
    case TransferEnd::completed:
      return std::nullopt;
    case TransferEnd::unknown_size_unseekable_sink:
    case TransferEnd::read_failed:
    case TransferEnd::write_failed:
      return Error::io_error;
    case TransferEnd::input_too_large:
      return Error::input_too_large;
    case TransferEnd::size_changed:
      return Error::size_mismatch;
    case TransferEnd::short_header:
    case TransferEnd::truncated_input:
      return Error::truncated_input;
    case TransferEnd::output_limit_exceeded:
      return Error::output_limit_exceeded;
    case TransferEnd::damaged_input:
      return Error::damaged_input;
  }
  return Error::io_error;
}

}  // namespace condense

// compress_stream and expand_stream over standard streams, and their C
// counterparts over FILE handles: Sources and Sinks for compress_to and
// expand_to.
#include <cstdio>
#include <istream>
#include <ostream>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "condense/condense.hpp"

namespace condense {
namespace {

class InputStreamSource : public Source {
 public:
  explicit InputStreamSource(std::istream& input) : input_(input) {}

  // The length from the current position to the end; none when the stream
  // cannot seek.
  std::optional<uint64_t> reported_size() override {
    const std::streampos start = input_.tellg();
    if (start < 0 || !input_.seekg(0, std::ios::end)) {
      input_.clear();
      return std::nullopt;
    }
    const std::streampos end = input_.tellg();
    if (end < 0 || !input_.seekg(start)) throw Exception(Error::io_error);
    return static_cast<uint64_t>(end - start);
  }

  Read read(std::span<uint8_t> buffer) override {
    input_.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
    return {static_cast<size_t>(input_.gcount()), input_.bad()};
  }

 private:
  std::istream& input_;
};

class OutputStreamSink : public Sink {
 public:
  explicit OutputStreamSink(std::ostream& output) : output_(output), start_(output.tellp()) {
    if (start_ < 0) output_.clear();
  }

  bool write(std::span<const uint8_t> bytes) override {
    output_.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(output_);
  }
  bool can_seek() override { return start_ >= 0; }
  // A stream opened with std::ios::app writes at its end wherever it was
  // put: the count then lands after the stream instead of over its start,
  // which the position after the write shows, and is reported as a failure.
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    const std::streampos end = output_.tellp();
    return end >= 0 && output_.seekp(start_) && write(bytes) && output_.flush() &&
           output_.tellp() == start_ + static_cast<std::streamoff>(bytes.size()) &&
           output_.seekp(end);
  }

 private:
  std::ostream& output_;
  std::streampos start_;
};

class FileSource : public Source {
 public:
  explicit FileSource(std::FILE* input) : input_(input) {}

  std::optional<uint64_t> reported_size() override {
    const long start = std::ftell(input_);
    if (start < 0 || std::fseek(input_, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(input_);
    if (end < 0 || std::fseek(input_, start, SEEK_SET) != 0) throw Exception(Error::io_error);
    return static_cast<uint64_t>(end - start);
  }

  Read read(std::span<uint8_t> buffer) override {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), input_);
    return {got, got < buffer.size() && std::ferror(input_) != 0};
  }

 private:
  std::FILE* input_;
};

// True when every write to `file` goes to its end (opened "a" or "ab", or
// over a descriptor opened to append), so that its start cannot be written.
bool appends(std::FILE* file) {
#if defined(_WIN32)
  (void)file;
  return false;
#else
  const int flags = ::fcntl(fileno(file), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
#endif
}

class FileSink : public Sink {
 public:
  explicit FileSink(std::FILE* output) : output_(output), start_(std::ftell(output)) {}

  bool write(std::span<const uint8_t> bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), output_) == bytes.size();
  }
  // An appending file is known as one before anything is read where the
  // system tells; elsewhere the position after the rewrite shows it, as for
  // a standard stream.
  bool can_seek() override { return start_ >= 0 && !appends(output_); }
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    const long end = std::ftell(output_);
    return end >= 0 && std::fseek(output_, start_, SEEK_SET) == 0 && write(bytes) &&
           std::fflush(output_) == 0 &&
           std::ftell(output_) == start_ + static_cast<long>(bytes.size()) &&
           std::fseek(output_, end, SEEK_SET) == 0;
  }

 private:
  std::FILE* output_;
  long start_;
};

// A stream that has already failed is refused before it is touched: its
// state is the caller's to see, and clearing it to read or write would
// report success over a failure the caller has not handled.
void refuse_failed_streams(const std::ios& input, const std::ios& output) {
  if (input.fail() || output.fail()) throw Exception(Error::io_error);
}

void throw_unless_completed(const TransferResult& result) {
  if (const std::optional<Error> error = error_of(result.end)) throw Exception(*error);
}

// Flushes `output` whatever the transfer's end, so that the bytes handed out
// before an error are in the file, not only in its buffer.
void flush_after(std::FILE* output, const TransferResult& result) {
  const bool flushed = std::fflush(output) == 0;
  throw_unless_completed(result);
  if (!flushed) throw Exception(Error::io_error);
}

}  // namespace

uint64_t compress_stream(std::istream& input, std::ostream& output) {
  return compress_stream(input, output, Options{});
}

uint64_t compress_stream(std::istream& input, std::ostream& output, const Options& options) {
  refuse_failed_streams(input, output);
  InputStreamSource source(input);
  OutputStreamSink sink(output);
  const TransferResult result = compress_to(source, sink, options);
  throw_unless_completed(result);
  if (!output.flush()) throw Exception(Error::io_error);
  return result.bytes_out;
}

uint64_t expand_stream(std::istream& input, std::ostream& output,
                       std::optional<uint64_t> output_limit) {
  refuse_failed_streams(input, output);
  InputStreamSource source(input);
  OutputStreamSink sink(output);
  const TransferResult result = expand_to(source, sink, output_limit);
  throw_unless_completed(result);
  if (!output.flush()) throw Exception(Error::io_error);
  return result.bytes_out;
}

namespace api {

void compress_file(std::FILE* input, std::FILE* output, const Options& options) {
  FileSource source(input);
  FileSink sink(output);
  flush_after(output, compress_to(source, sink, options));
}

void compress_file(std::FILE* input, std::FILE* output) {
  compress_file(input, output, Options{});
}

void expand_file(std::FILE* input, std::FILE* output, std::optional<uint64_t> output_limit) {
  FileSource source(input);
  FileSink sink(output);
  flush_after(output, expand_to(source, sink, output_limit));
}

}  // namespace api
}  // namespace condense

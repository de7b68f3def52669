// The library's Source and Sink over the tool's two open files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cli/platform.hpp"
#include "condense/condense.hpp"

namespace condense::cli {

// The input, read in whole blocks. `told_size` is its length found before
// reading (which leaves it positioned at its end), or empty for a pipe; the
// first read then starts again from its beginning.
class FileSource : public Source {
 public:
  FileSource(platform::File file, std::optional<uint64_t> told_size)
      : file_(file), told_size_(told_size) {}
  std::optional<uint64_t> reported_size() override { return told_size_; }
  Read read(std::span<uint8_t> buffer) override;

 private:
  platform::File file_;
  std::optional<uint64_t> told_size_;
  bool rewound_ = false;
};

// The output. Its start is where it stood when the sink was made: offset 0
// of a file the tool opened, or wherever standard output was left by what
// wrote there before the tool ("{ echo title; condense ...; } > f"), and the
// count is put in place there. An output that only appends cannot have its
// count put in place, so it is one that cannot seek. With `truncate_first`
// the file was opened without being truncated, and the first write cuts it.
class FileSink : public Sink {
 public:
  FileSink(platform::File file, bool truncate_first = false)
      : file_(file), start_(platform::position(file)), truncate_first_(truncate_first) {}
  bool write(std::span<const uint8_t> bytes) override {
    if (truncate_first_) {
      truncate_first_ = false;
      if (!platform::truncate(file_)) return false;
    }
    return platform::write_block(file_, bytes.data(), bytes.size());
  }
  bool can_seek() override { return start_.has_value() && !platform::appends(file_); }
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    return start_.has_value() &&
           platform::write_block_at(file_, bytes.data(), bytes.size(), *start_);
  }

 private:
  platform::File file_;
  std::optional<uint64_t> start_;  // none when the output cannot seek
  bool truncate_first_;
};

}  // namespace condense::cli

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

// The output, opened created or truncated: its start is at offset 0.
class FileSink : public Sink {
 public:
  explicit FileSink(platform::File file) : file_(file) {}
  bool write(std::span<const uint8_t> bytes) override {
    return platform::write_block(file_, bytes.data(), bytes.size());
  }
  bool can_seek() override { return platform::is_seekable(file_); }
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    return platform::write_block_at(file_, bytes.data(), bytes.size(), 0);
  }

 private:
  platform::File file_;
};

}  // namespace condense::cli

// The tool's files: whole-block reads and writes on file descriptors, retried
// on interruption, and the library's Source and Sink over them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "condense/condense.hpp"

namespace condense::cli {

struct BlockRead {
  size_t count = 0;     // bytes placed in the buffer
  bool failed = false;  // a read error ended the block; the bytes before it are good
};

// Reads up to `capacity` bytes, fewer only at the end of the input or when a
// read error comes first.
BlockRead read_block(int fd, uint8_t* buffer, size_t capacity);

// Writes all `size` bytes; false on any failure.
bool write_block(int fd, const uint8_t* data, size_t size);

// Writes all `size` bytes at file offset `offset`; false on any failure.
bool write_block_at(int fd, const uint8_t* data, size_t size, off_t offset);

// True when the descriptor can be repositioned (a regular file or a block
// device, not a pipe, socket or terminal).
bool is_seekable(int fd);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, in that
// order, so that no file opened later takes the place of standard input,
// output or error. False when one cannot be opened.
bool open_standard_descriptors();

// True when `a` and `b` describe the same file (the same device and inode).
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when descriptor `fd` is open on the file that `info` describes.
bool descriptor_is(int fd, const struct stat& info);

// The input, read in whole blocks. `told_size` is its length found before
// reading (which leaves it positioned at its end), or empty for a pipe; the
// first read then starts again from its beginning.
class DescriptorSource : public Source {
 public:
  DescriptorSource(int fd, std::optional<uint64_t> told_size) : fd_(fd), told_size_(told_size) {}
  std::optional<uint64_t> reported_size() override { return told_size_; }
  Read read(std::span<uint8_t> buffer) override;

 private:
  int fd_;
  std::optional<uint64_t> told_size_;
  bool rewound_ = false;
};

// The output, opened created or truncated: its start is at offset 0.
class DescriptorSink : public Sink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(std::span<const uint8_t> bytes) override {
    return write_block(fd_, bytes.data(), bytes.size());
  }
  bool can_seek() override { return is_seekable(fd_); }
  bool rewrite_start(std::span<const uint8_t> bytes) override {
    return write_block_at(fd_, bytes.data(), bytes.size(), 0);
  }

 private:
  int fd_;
};

}  // namespace condense::cli

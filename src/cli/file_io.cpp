// Whole-block reads and writes on file descriptors, and the Source over them.
#include "cli/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace condense::cli {

BlockRead read_block(int fd, uint8_t* buffer, size_t capacity) {
  BlockRead result;
  // Fill the whole block where the input allows, so that pipes delivering
  // small pieces still give the pass large blocks.
  while (result.count < capacity) {
    const ssize_t got = ::read(fd, buffer + result.count, capacity - result.count);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.count += static_cast<size_t>(got);
  }
  return result;
}

Source::Read DescriptorSource::read(std::span<uint8_t> buffer) {
  if (told_size_ && !rewound_) {
    rewound_ = true;
    if (::lseek(fd_, 0, SEEK_SET) < 0) return {0, true};
  }
  const BlockRead got = read_block(fd_, buffer.data(), buffer.size());
  return {got.count, got.failed};
}

bool write_block(int fd, const uint8_t* data, size_t size) {
  while (size != 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool write_block_at(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size != 0) {
    const ssize_t put = ::pwrite(fd, data, size, offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

bool is_seekable(int fd) {
  return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) return false;
  }
  return true;
}

bool descriptor_is(int fd, const struct stat& info) {
  struct stat open_file;
  return ::fstat(fd, &open_file) == 0 && same_file(open_file, info);
}

}  // namespace condense::cli

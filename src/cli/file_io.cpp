// Whole-block reads and writes on file descriptors.
#include "cli/file_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace condense::cli {

ssize_t read_block(int fd, uint8_t* buffer, size_t capacity) {
  size_t filled = 0;
  // Fill the whole block where the input allows, so that pipes delivering
  // small pieces still give the pass large blocks.
  while (filled < capacity) {
    const ssize_t got = ::read(fd, buffer + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(filled);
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

}  // namespace condense::cli

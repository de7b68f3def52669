// The platform interface on POSIX systems: file descriptors, stat's device
// and inode, and signal handlers for the interrupt cleanup.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "cli/interrupt_cleanup.hpp"
#include "cli/platform.hpp"

namespace condense::cli::platform {
namespace {

// File is wide enough for a Windows handle, but here it only carries an int, so narrowing loses
// nothing and NO_FILE stays -1.
int descriptor(File file) {
  return static_cast<int>(file);
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISCHR(mode)) return FileKind::device;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::pipe;
  return FileKind::other;
}

constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;

int64_t nanoseconds_of(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * NANOSECONDS_PER_SECOND + time.tv_nsec;
}

// The inverse of nanoseconds_of. Division rounds toward zero, but tv_nsec must lie in
// 0..999999999, so a negative rest borrows a second: -1 gives seconds 0 and rest -1, then -1 and
// 999999999.
struct timespec timespec_of(int64_t nanoseconds) {
  struct timespec time = {};
  int64_t seconds = nanoseconds / NANOSECONDS_PER_SECOND;
  int64_t rest = nanoseconds % NANOSECONDS_PER_SECOND;
  if (rest < 0) {  // a time before 1970
    rest += NANOSECONDS_PER_SECOND;
    seconds -= 1;
  }
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(rest);
  return time;
}

FileInfo info_of(const struct stat& status) {
  FileInfo info;
  info.kind = kind_of(status.st_mode);
  // An inode number is unique only within its device, so same_file needs both.
  info.volume = static_cast<uint64_t>(status.st_dev);
  info.index = static_cast<uint64_t>(status.st_ino);
  // The set-user-ID, set-group-ID and sticky bits are not passed on; a pipe's
  // bits say nothing about its data.
  info.new_output_permissions = S_ISREG(status.st_mode) ? (status.st_mode & 0777) : 0666;
  info.accessed = nanoseconds_of(status.st_atim);
  info.modified = nanoseconds_of(status.st_mtim);
  info.owner = static_cast<uint32_t>(status.st_uid);
  info.group = static_cast<uint32_t>(status.st_gid);
  return info;
}

}  // namespace

File standard_stream(int number) {
  return number;
}

bool prepare_standard_streams() {
  // Going upwards matters: open() returns the lowest free descriptor, which is `fd` only once all
  // below it are open. If 0 and 2 are closed, 0 is filled first, then 2.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR);
    // Also catches a failed open, which returns -1.
    if (opened != fd) return false;
  }
  // A reader of the console text that goes away must not end the work: the
  // writes fail with EPIPE instead, and a data output that is a closed pipe
  // is reported as a failed write.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

NameQuoting name_quoting() {
  return NameQuoting::posix;
}

const char* null_device_name() {
  return "/dev/null";
}

File open_input(const char* path) {
  // A directory opens as well with O_RDONLY; it is describe() that tells it apart. A failure
  // returns -1, which is NO_FILE, with errno from open().
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

bool describe(File file, FileInfo& info) {
  struct stat status;
  if (::fstat(descriptor(file), &status) != 0) return false;
  info = info_of(status);
  return true;
}

bool describe_path(const char* path, FileInfo& info) {
  struct stat status;
  // stat() follows links, so a link whose target is gone counts as nothing found.
  if (::stat(path, &status) != 0) return false;
  info = info_of(status);
  return true;
}

bool standard_stream_is(int number, const FileInfo& info) {
  FileInfo open_file;
  return describe(standard_stream(number), open_file) && same_file(open_file, info);
}

bool standard_output_is_standard_error() {
  struct stat output;
  struct stat error;
  // Pipes and terminals have a device and inode too, so this one comparison covers them along with
  // regular files.
  return ::fstat(1, &output) == 0 && ::fstat(2, &error) == 0 && output.st_dev == error.st_dev &&
         output.st_ino == error.st_ino;
}

bool is_terminal(File file) {
  return ::isatty(descriptor(file)) == 1;
}

std::optional<uint64_t> seek_to_end(File file) {
  // This moves the file position, so the file must be rewound before its data can be read from the
  // start.
  const off_t end = ::lseek(descriptor(file), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

bool rewind(File file) {
  return ::lseek(descriptor(file), 0, SEEK_SET) >= 0;
}

std::optional<uint64_t> position(File file) {
  // A move by 0 from the current place reports the position without changing it, and fails on a
  // pipe.
  const off_t here = ::lseek(descriptor(file), 0, SEEK_CUR);
  if (here < 0) return std::nullopt;
  return static_cast<uint64_t>(here);
}

// On Linux, pwrite() on an O_APPEND descriptor adds at the end whatever offset it is given, so
// write_block_at() cannot patch such a file.
bool appends(File file) {
  const int flags = ::fcntl(descriptor(file), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

BlockRead read_block(File file, uint8_t* buffer, size_t capacity) {
  BlockRead result;
  // Fill the whole block where the input allows, so that pipes delivering
  // small pieces still give the pass large blocks.
  while (result.count < capacity) {
    // One read may return less than asked: with a capacity of 65536 and a pipe giving 4096 at a
    // time, the loop runs 16 times.
    const ssize_t got = ::read(descriptor(file), buffer + result.count, capacity - result.count);
    if (got < 0) {
      // A signal that arrived before any byte was read is no error; the same read is tried again.
      if (errno == EINTR) continue;
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.count += static_cast<size_t>(got);
  }
  return result;
}

bool write_block(File file, const uint8_t* data, size_t size) {
  while (size != 0) {
    // A write may take only part of the data; the loop goes on with the rest.
    const ssize_t put = ::write(descriptor(file), data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool write_block_at(File file, const uint8_t* data, size_t size, uint64_t offset) {
  while (size != 0) {
    // pwrite() leaves the file position alone, so later write_block() calls continue where they
    // stood.
    const ssize_t put = ::pwrite(descriptor(file), data, size, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

File open_output(const char* path, const FileInfo& input, bool truncate) {
  return interrupt_cleanup::open_output(path, static_cast<mode_t>(input.new_output_permissions),
                                        truncate);
}

bool truncate(File file) {
  for (;;) {
    if (::ftruncate(descriptor(file), 0) == 0) break;
    if (errno != EINTR) return false;
  }
  // Armed only after the cut has succeeded: until then the file still holds its earlier content,
  // which an interruption must not remove.
  interrupt_cleanup::arm();
  return true;
}

void keep_output() {
  interrupt_cleanup::disarm();
}

File open_scratch() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the name would start at the root folder.
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  std::string name = std::string(folder) + "/condense-XXXXXX";
  // mkstemp() replaces the six X's in place, so `name` must be writable, and afterwards it holds
  // the real path that unlink() needs.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return NO_FILE;
  // Nameless from the start: nothing to remove on any way out.
  if (::unlink(name.c_str()) != 0) {
    // close() may overwrite errno, and the caller should see why unlink() failed.
    const int unlink_errno = errno;
    ::close(fd);
    errno = unlink_errno;
    return NO_FILE;
  }
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

bool close(File file) {
  return ::close(descriptor(file)) == 0;
}

bool copy_times(const char* path, const FileInfo& from) {
  // utimensat() takes the access time first, then the modification time.
  const struct timespec times[2] = {timespec_of(from.accessed), timespec_of(from.modified)};
  return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool copy_owner_and_permissions(const char* path, const FileInfo& from) {
  // The owner first: a change of owner may clear permission bits.
  if (::geteuid() == 0 &&
      ::chown(path, static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) != 0) {
    return false;
  }
  // Unlike the mode given when a file is created, chmod() is not reduced by the umask, so the bits
  // arrive exactly as recorded.
  return ::chmod(path, static_cast<mode_t>(from.new_output_permissions)) == 0;
}

bool remove_file(const char* path) {
  // unlink() removes a symbolic link itself, not the file it points to.
  return ::unlink(path) == 0;
}

bool is_link(const char* path) {
  struct stat status;
  // lstat() looks at the link itself where describe_path() would follow it; a path that does not
  // exist gives false.
  return ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool list_folder(const char* path, std::vector<std::string>& names) {
  DIR* const folder = ::opendir(path);
  if (folder == nullptr) return false;
  // Cleared only once the folder is open, so a failed opendir() leaves the caller's list as it
  // was.
  names.clear();
  // readdir() returns null both at the end and on an error, and only errno tells them apart. It is
  // zeroed before each call, since the work on an entry may set it.
  errno = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Saved before closedir(), which may change errno.
  const int read_errno = errno;
  ::closedir(folder);
  if (read_errno != 0) {
    errno = read_errno;
    return false;
  }
  // std::string compares bytes as unsigned values whatever the locale: "B" sorts before "a", and
  // non-ASCII UTF-8 names come after ASCII ones.
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace condense::cli::platform

/* I/O fault shim: preloaded into the console tool by the process tests to make
 * its reads, writes and closes fail at a chosen byte, deterministically.
 *
 * The tool's input and output are recognised by the path they were opened
 * with (CONDENSE_FAULT_INPUT, CONDENSE_FAULT_OUTPUT). Faults, each enabled by
 * its own variable:
 *   CONDENSE_FAULT_READ_FAIL_AT=N    the input yields N bytes, then every read
 *                                    fails with EIO
 *   CONDENSE_FAULT_RESIZE_INPUT=M    the input file is cut or extended to M
 *                                    bytes just before its first read, that
 *                                    is, after the tool has learnt its size
 *   CONDENSE_FAULT_WRITE_FAIL_AT=N   the output takes N bytes, then every
 *                                    write fails with ENOSPC
 *   CONDENSE_FAULT_PWRITE_FAIL=1     every positioned write to the output
 *                                    fails with EIO
 *   CONDENSE_FAULT_CLOSE_FAIL=1      closing the output closes it, then
 *                                    reports EIO
 *   CONDENSE_FAULT_RAISE_AT=N        once the input has delivered N bytes,
 *   CONDENSE_FAULT_RAISE_SIGNAL=S    the read that got there raises signal
 *                                    S in the tool, once, before returning
 * It is kept free of sanitizer instrumentation so that it can be preloaded
 * into an instrumented tool. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int input_fd = -1;
static int output_fd = -1;
static long long input_bytes = 0;
static long long output_bytes = 0;
static int input_resized = 0;
static int signal_raised = 0;

/* The value of a numeric setting, or -1 when it is not set. */
static long long setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? atoll(value) : -1;
}

/* The next definition of `name`, normally the C library's. Copied rather than
 * cast, since ISO C has no conversion from object to function pointers. */
#define NEXT_FUNCTION(variable, name)             \
  do {                                            \
    void* symbol = dlsym(RTLD_NEXT, name);        \
    memcpy(&(variable), &symbol, sizeof(symbol)); \
  } while (0)

static int track(const char* path, int fd) {
  if (fd < 0) return fd;
  const char* input = getenv("CONDENSE_FAULT_INPUT");
  const char* output = getenv("CONDENSE_FAULT_OUTPUT");
  if (input != NULL && strcmp(path, input) == 0) {
    input_fd = fd;
  } else if (output != NULL && strcmp(path, output) == 0) {
    output_fd = fd;
  }
  return fd;
}

typedef int (*open_function)(const char*, int, ...);

/* Opens through the C library's `name` and tracks the result. The mode is
 * in `args` only when the flags may create a file, so it is read only then. */
static int open_through(const char* name, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(args, mode_t);
  open_function real;
  NEXT_FUNCTION(real, name);
  return track(path, real(path, flags, mode));
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open64", path, flags, args);
  va_end(args);
  return fd;
}

/* Applies the byte limit named by `name` to a transfer of *count bytes after
 * `done` bytes: shortens it so it stops at the limit, or returns 0 with errno
 * set to `error` once the limit is reached. No limit set: returns 1. */
static int limit_transfer(const char* name, long long done, size_t* count, int error) {
  const long long fail_at = setting(name);
  if (fail_at < 0) return 1;
  if (done >= fail_at) {
    errno = error;
    return 0;
  }
  if ((long long)*count > fail_at - done) *count = (size_t)(fail_at - done);
  return 1;
}

ssize_t read(int fd, void* buffer, size_t count) {
  ssize_t (*real)(int, void*, size_t);
  NEXT_FUNCTION(real, "read");
  if (fd < 0 || fd != input_fd) return real(fd, buffer, count);
  if (!input_resized) {
    input_resized = 1;
    const long long size = setting("CONDENSE_FAULT_RESIZE_INPUT");
    if (size >= 0 && truncate(getenv("CONDENSE_FAULT_INPUT"), (off_t)size) != 0) return -1;
  }
  if (!limit_transfer("CONDENSE_FAULT_READ_FAIL_AT", input_bytes, &count, EIO)) return -1;
  const ssize_t got = real(fd, buffer, count);
  if (got > 0) input_bytes += got;
  const long long raise_at = setting("CONDENSE_FAULT_RAISE_AT");
  if (raise_at >= 0 && input_bytes >= raise_at && !signal_raised) {
    signal_raised = 1;
    const int saved_errno = errno;
    raise((int)setting("CONDENSE_FAULT_RAISE_SIGNAL"));
    errno = saved_errno;
  }
  return got;
}

ssize_t write(int fd, const void* data, size_t count) {
  ssize_t (*real)(int, const void*, size_t);
  NEXT_FUNCTION(real, "write");
  if (fd < 0 || fd != output_fd) return real(fd, data, count);
  if (!limit_transfer("CONDENSE_FAULT_WRITE_FAIL_AT", output_bytes, &count, ENOSPC)) return -1;
  const ssize_t put = real(fd, data, count);
  if (put > 0) output_bytes += put;
  return put;
}

static ssize_t pwrite_through(const char* name, int fd, const void* data, size_t count,
                              off_t offset) {
  ssize_t (*real)(int, const void*, size_t, off_t);
  NEXT_FUNCTION(real, name);
  if (fd >= 0 && fd == output_fd && setting("CONDENSE_FAULT_PWRITE_FAIL") == 1) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, count, offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  return pwrite_through("pwrite", fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  return pwrite_through("pwrite64", fd, data, count, offset);
}

int close(int fd) {
  int (*real)(int);
  NEXT_FUNCTION(real, "close");
  const int result = real(fd);
  if (fd >= 0 && fd == input_fd) input_fd = -1;
  if (fd >= 0 && fd == output_fd) {
    output_fd = -1;
    if (result == 0 && setting("CONDENSE_FAULT_CLOSE_FAIL") == 1) {
      errno = EIO;
      return -1;
    }
  }
  return result;
}

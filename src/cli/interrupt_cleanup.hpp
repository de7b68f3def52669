// Interrupt cleanup: when SIGINT, SIGTERM or SIGHUP ends a run, the output
// file that the run created or truncated is removed, so that a partial result
// is never left looking finished; the tool then ends by that signal as usual.
//
// Only a regular file is removed, and only while its path still names the
// very file that was opened (the same device and inode, seen without
// following a symbolic link): a device, a FIFO, a terminal, /dev/stdout, a
// symbolic link or a path replaced meanwhile are left alone.
//
// The handler is async-signal-safe: it reads only a state flag and data set
// before the flag, and calls lstat, unlink, signal and raise. The tool calls
// these functions from one thread, so a signal fence orders the data before
// the flag.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace condense::cli {
namespace interrupt_cleanup {

inline constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

enum State : std::sig_atomic_t {
  idle,     // a signal ends the tool at once, removing nothing
  opening,  // the output is being opened: a signal is held back until it is
  armed,    // a signal removes the output, then ends the tool
};

inline volatile std::sig_atomic_t state = idle;
inline volatile std::sig_atomic_t held_signal = 0;
// Set while the state is not `armed`, read only while it is.
inline const char* output_path = nullptr;
inline dev_t output_device = 0;
inline ino_t output_inode = 0;

inline void end_by_signal(int signal_number) {
  if (state == armed) {
    state = idle;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    struct stat now;
    if (::lstat(output_path, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == output_device &&
        now.st_ino == output_inode) {
      ::unlink(output_path);
    }
  }
  // Inside the handler the signal stays blocked until the handler returns,
  // and is then delivered with its default action.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

inline void on_signal(int signal_number) {
  if (state == opening) {
    held_signal = signal_number;
    return;
  }
  const int saved_errno = errno;
  end_by_signal(signal_number);
  errno = saved_errno;
}

// Installs the handler for every signal not ignored when the tool started
// (a run under nohup keeps ignoring SIGHUP). Without SA_RESTART, so that a
// signal ends an open that waits, such as that of a FIFO without a reader.
inline void install() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : SIGNALS) {
    struct sigaction before;
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

// Opens the output for writing, created or (with `truncate`) truncated, and
// from then on removes it when one of the signals arrives. Without
// `truncate`, an output that existed is kept by a signal until arm() is
// called, once it is cut: a run that wrote nothing has lost nothing. A signal
// that arrives while the output is being opened waits until the open has
// returned, so that a file the open created is removed as well. A file the
// open creates gets the permission bits `new_file_mode`, less the umask.
// Returns the descriptor, or -1 with errno set by the open.
inline int open_output(const char* path, mode_t new_file_mode, bool truncate) {
  install();
  state = opening;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int fd = -1;
  bool emptied = truncate;  // the file holds nothing of what it held
  if (truncate) {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, new_file_mode);
  } else {
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    emptied = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path, O_WRONLY | O_CLOEXEC);
    // A link to a file still to be made: created through it, as above.
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, new_file_mode);
      emptied = fd >= 0;
    }
  }
  const int open_errno = errno;
  struct stat opened;
  if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    output_path = path;
    output_device = opened.st_dev;
    output_inode = opened.st_ino;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state = emptied ? armed : idle;
  } else {
    output_path = nullptr;
    state = idle;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (const int signal_number = held_signal) end_by_signal(signal_number);
  errno = open_errno;
  return fd;
}

// The output opened without truncation has just been cut: from now on a
// signal removes it.
inline void arm() {
  if (output_path != nullptr) state = armed;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The output is complete or closed for good: from now on a signal removes
// nothing.
inline void disarm() {
  state = idle;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace interrupt_cleanup
}  // namespace condense::cli

// The console tool run as a POSIX process: fork and exec, with faults, fed
// input and a pipe output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "support/test_support.hpp"
#include "support/tool_process.hpp"

// Starts the tool in a child process with chosen descriptors, signals, environment and limits, and
// gathers its output until it ends. run_tool_process makes the pipes and builds the arguments and
// environment, then forks; set_up_child arranges the child, which then becomes the tool, while the
// parent feeds standard input and drains the outputs in one poll loop before it waits. Sharing one
// loop avoids a deadlock in which each side waits on a full pipe. The FIFO writer is a separate
// child, which the caller ends with finish_writer.
extern char** environ;

namespace condense::testing {
namespace {

// The environment the command starts with: the test's own, the process's
// extra entries, the command's own (the shim's preload, natively), then the
// shim's settings.
std::vector<std::string> environment_for(const ToolProcess& process, const TargetCommand& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  entries.insert(entries.end(), process.extra_environment.begin(), process.extra_environment.end());
  entries.insert(entries.end(), command.environment.begin(), command.environment.end());
  if (!process.faults) return entries;
  const Faults& faults = *process.faults;
  const auto number = [&](const char* name, const std::optional<uint64_t>& value) {
    if (value) entries.push_back(std::string(name) + "=" + std::to_string(*value));
  };
  // A sanitized tool wants its runtime first in the list; the shim is
  // deliberately ahead of it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  entries.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0");
  entries.push_back("CONDENSE_FAULT_INPUT=" + faults.input_path);
  entries.push_back("CONDENSE_FAULT_OUTPUT=" + faults.output_path);
  number("CONDENSE_FAULT_READ_FAIL_AT", faults.read_fail_at);
  number("CONDENSE_FAULT_RESIZE_INPUT", faults.resize_input_to);
  number("CONDENSE_FAULT_WRITE_FAIL_AT", faults.write_fail_at);
  if (faults.fail_positioned_write) entries.emplace_back("CONDENSE_FAULT_PWRITE_FAIL=1");
  if (faults.fail_close) entries.emplace_back("CONDENSE_FAULT_CLOSE_FAIL=1");
  number("CONDENSE_FAULT_RAISE_AT", faults.raise_at);
  if (faults.raise_at) {
    entries.push_back("CONDENSE_FAULT_RAISE_SIGNAL=" + std::to_string(faults.raise_signal));
  }
  return entries;
}

void make_pipe(int fds[2]) {
  // Close-on-exec keeps these pipe ends out of the tool, where a stray write end would hold back
  // end of file. The copies that dup2 makes in the child do not carry the flag, so they survive.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// In the child: puts `path`, opened for writing, on descriptor `fd`.
void redirect_to_file(const std::string& path, int fd) {
  const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit skips the exit handlers and unflushed buffers copied from the test process. The caller
  // sees status 126 here, and 127 when the tool itself could not be started.
  if (opened < 0) ::_exit(126);
  ::dup2(opened, fd);
  if (opened != fd) ::close(opened);
}

// In the child, between fork and exec: the descriptors and signal
// dispositions the tool starts with.
void set_up_child(const ToolProcess& process, int stdin_read, int console_write, int stderr_write,
                  int fd3_write) {
  ::signal(SIGPIPE, SIG_DFL);
  // Ignored signals and the signal mask pass through exec, so the tool would otherwise inherit the
  // test's. The ignored_signals loop comes second because it has to override these defaults.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  for (const int signal_number : process.ignored_signals) ::signal(signal_number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int in = process.stdin_fd;
  if (process.stdin_data) in = stdin_read;
  if (in < 0) in = ::open("/dev/null", O_RDONLY);
  ::dup2(in, STDIN_FILENO);
  if (process.stdout_path) {
    redirect_to_file(*process.stdout_path, STDOUT_FILENO);
  } else if (process.stdout_fd >= 0) {
    ::dup2(process.stdout_fd, STDOUT_FILENO);
  } else {
    ::dup2(console_write, STDOUT_FILENO);
  }
  // Standard output is already in place, so the copy shares its target, whether file, descriptor
  // or pipe. Done earlier, it would copy the test's own output.
  if (process.stderr_to_stdout) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
  } else if (process.stderr_path) {
    redirect_to_file(*process.stderr_path, STDERR_FILENO);
  } else if (process.collect_stderr) {
    ::dup2(stderr_write, STDERR_FILENO);
  }
  if (process.collect_fd3) {
    // dup2 onto itself would keep the close-on-exec flag.
    if (fd3_write == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(fd3_write, 3);
    }
  } else {
    ::close(3);
  }
  // This follows the redirections because a dup2 after it would fill the closed number again, and
  // an open could be handed it.
  for (const int fd : process.closed_descriptors) ::close(fd);
  if (process.address_space_limit) {
    const rlimit limit = {static_cast<rlim_t>(*process.address_space_limit),
                          static_cast<rlim_t>(*process.address_space_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
}

}  // namespace

ToolOutcome run_tool_process(const ToolProcess& process) {
  // A tool that exits before taking all of its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int console_pipe[2];
  int stderr_pipe[2] = {-1, -1};
  int fd3_pipe[2] = {-1, -1};
  int stdin_pipe[2] = {-1, -1};
  make_pipe(console_pipe);
  if (process.collect_stderr) make_pipe(stderr_pipe);
  if (process.collect_fd3) make_pipe(fd3_pipe);
  if (process.stdin_data) make_pipe(stdin_pipe);

  std::vector<std::string> preload;
  if (process.faults) preload.push_back("LD_PRELOAD=" + fault_shim_path());
  const TargetCommand command = target_command(tool_path(), process.args, preload);
  std::vector<char*> argv;
  // These pointers, like those in envp, lead into strings that must stay alive and unchanged until
  // exec. Building them before the fork spares the child any memory allocation.
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_for(process, command);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    set_up_child(process, stdin_pipe[0], console_pipe[1], stderr_pipe[1], fd3_pipe[1]);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(console_pipe[1]);
  if (process.console_reader_gone) {
    ::close(console_pipe[0]);
    console_pipe[0] = -1;
  }
  // The parent's write ends must go, or the read ends would never reach end of file and the loop
  // below would not finish.
  if (process.collect_stderr) ::close(stderr_pipe[1]);
  if (process.collect_fd3) ::close(fd3_pipe[1]);
  if (process.stdin_data) {
    ::close(stdin_pipe[0]);
    ::fcntl(stdin_pipe[1], F_SETFL, O_NONBLOCK);
  }
  // Nothing is drained until this returns, so a callback that waits for the tool to finish can
  // wait for ever once a pipe is full.
  if (process.on_start) process.on_start(child);

  ToolOutcome outcome;
  // The pipes read until the tool closes them, and where their bytes go.
  struct Collector {
    int fd;
    std::string* text;
  };
  std::vector<Collector> collectors;
  // When standard output goes elsewhere this pipe is still watched. Its last write end closes at
  // the child's exec, so it ends with nothing read and console stays empty.
  if (console_pipe[0] >= 0) collectors.push_back({console_pipe[0], &outcome.console});
  if (process.collect_stderr) collectors.push_back({stderr_pipe[0], &outcome.errors});
  if (process.collect_fd3) collectors.push_back({fd3_pipe[0], &outcome.fd3});
  size_t stdin_sent = 0;
  while (!collectors.empty()) {
    pollfd fds[4];
    nfds_t count = 0;
    for (const Collector& collector : collectors) fds[count++] = {collector.fd, POLLIN, 0};
    if (stdin_pipe[1] >= 0) fds[count++] = {stdin_pipe[1], POLLOUT, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == stdin_pipe[1]) {
        const std::string& data = *process.stdin_data;
        const ssize_t put =
            stdin_sent < data.size()
                ? ::write(stdin_pipe[1], data.data() + stdin_sent, data.size() - stdin_sent)
                : 0;
        if (put > 0) stdin_sent += static_cast<size_t>(put);
        // Empty data closes the pipe on the first turn, giving the tool its end of file. EAGAIN
        // only means the pipe is full, so the rest waits for a later turn; an error such as EPIPE,
        // from a tool that stopped reading, drops the rest.
        if (stdin_sent == data.size() || (put < 0 && errno != EAGAIN)) {
          ::close(stdin_pipe[1]);
          stdin_pipe[1] = -1;
        }
        continue;
      }
      const auto collector = std::find_if(collectors.begin(), collectors.end(),
                                          [&](const Collector& c) { return c.fd == fds[i].fd; });
      uint8_t buffer[1 << 16];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        const size_t size = static_cast<size_t>(got);
        if (collector->text == &outcome.fd3 && process.fd3_sink) {
          process.fd3_sink(buffer, size);
        } else {
          collector->text->append(reinterpret_cast<const char*>(buffer), size);
        }
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ::close(collector->fd);
      // Erasing does not disturb the walk over fds, which is a separate array, and each ready
      // descriptor's collector is looked up afresh. A read error ends a collector just as end of
      // file does.
      collectors.erase(collector);
    }
  }
  // The loop ends with the outputs, even if input is left. Closing now lets a tool that is still
  // reading see end of file, so that the wait below can return.
  if (stdin_pipe[1] >= 0) ::close(stdin_pipe[1]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  // A tool ended by SIGKILL gives status -1 and signal 9; one that exits with 2 gives status 2 and
  // signal 0.
  outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return outcome;
}

ToolRun run_tool(const std::vector<std::string>& args,
                 const std::optional<std::string>& stdin_path) {
  ToolProcess process;
  process.args = args;
  if (stdin_path) {
    process.stdin_fd = ::open(stdin_path->c_str(), O_RDONLY | O_CLOEXEC);
    if (process.stdin_fd < 0) throw std::runtime_error("cannot open " + *stdin_path);
  }
  // Closes the descriptor even when run_tool_process throws. Without a path it is -1 and left
  // alone.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } const closer{process.stdin_fd};
  ToolOutcome outcome = run_tool_process(process);
  return {outcome.status, std::move(outcome.console)};
}

pid_t start_fifo_writer(const std::string& path, const std::string& data) {
  const pid_t writer = ::fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    // Opening a FIFO for writing blocks until a reader opens it, which is why a child does it and
    // not the test.
    const int fd = ::open(path.c_str(), O_WRONLY);
    size_t sent = 0;
    while (fd >= 0 && sent < data.size()) {
      const ssize_t put = ::write(fd, data.data() + sent, data.size() - sent);
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    ::_exit(0);
  }
  return writer;
}

// Killing a writer that has already exited does nothing, as its process id stays taken until
// waitpid collects it. One still writing loses the rest of its data.
void finish_writer(pid_t writer) {
  // A writer whose reader never opened the FIFO would wait for ever.
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

}  // namespace condense::testing

// The console tool run as a process, with faults, fed input and a pipe output.
#include "support/tool_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/test_support.hpp"

extern char** environ;

namespace condense::testing {
namespace {

std::vector<std::string> environment_for(const ToolProcess& process) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  if (!process.faults) return entries;
  const Faults& faults = *process.faults;
  const auto number = [&](const char* name, const std::optional<uint64_t>& value) {
    if (value) entries.push_back(std::string(name) + "=" + std::to_string(*value));
  };
  entries.push_back("LD_PRELOAD=" + fault_shim_path());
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
  return entries;
}

void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

std::string fault_shim_path() {
  return CONDENSE_FAULT_SHIM_PATH;
}

ToolOutcome run_tool_process(const ToolProcess& process) {
  // A tool that exits before taking all of its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int console_pipe[2];
  int fd3_pipe[2] = {-1, -1};
  int stdin_pipe[2] = {-1, -1};
  make_pipe(console_pipe);
  if (process.collect_fd3) make_pipe(fd3_pipe);
  if (process.stdin_data) make_pipe(stdin_pipe);

  const std::string program = tool_path();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : process.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_for(process);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    int in = process.stdin_fd;
    if (process.stdin_data) in = stdin_pipe[0];
    if (in < 0) in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(console_pipe[1], STDOUT_FILENO);
    if (process.collect_fd3) {
      // dup2 onto itself would keep the close-on-exec flag.
      if (fd3_pipe[1] == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(fd3_pipe[1], 3);
      }
    } else {
      ::close(3);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(console_pipe[1]);
  if (process.collect_fd3) ::close(fd3_pipe[1]);
  if (process.stdin_data) {
    ::close(stdin_pipe[0]);
    ::fcntl(stdin_pipe[1], F_SETFL, O_NONBLOCK);
  }

  ToolOutcome outcome;
  size_t stdin_sent = 0;
  int readers = process.collect_fd3 ? 2 : 1;
  while (readers > 0) {
    pollfd fds[3];
    nfds_t count = 0;
    if (console_pipe[0] >= 0) fds[count++] = {console_pipe[0], POLLIN, 0};
    if (fd3_pipe[0] >= 0) fds[count++] = {fd3_pipe[0], POLLIN, 0};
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
        if (stdin_sent == data.size() || (put < 0 && errno != EAGAIN)) {
          ::close(stdin_pipe[1]);
          stdin_pipe[1] = -1;
        }
        continue;
      }
      uint8_t buffer[1 << 16];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        if (fds[i].fd == console_pipe[0]) {
          outcome.console.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
        } else if (process.fd3_sink) {
          process.fd3_sink(buffer, static_cast<size_t>(got));
        } else {
          outcome.fd3.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
        }
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      int& fd = fds[i].fd == console_pipe[0] ? console_pipe[0] : fd3_pipe[0];
      ::close(fd);
      fd = -1;
      --readers;
    }
  }
  if (stdin_pipe[1] >= 0) ::close(stdin_pipe[1]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return outcome;
}

ToolOutcome run_tool_with_faults(const std::vector<std::string>& args, const Faults& faults) {
  ToolProcess process;
  process.args = args;
  process.faults = faults;
  return run_tool_process(process);
}

pid_t start_fifo_writer(const std::string& path, const std::string& data) {
  const pid_t writer = ::fork();
  if (writer < 0) throw std::runtime_error("fork failed");
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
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

void finish_writer(pid_t writer) {
  // A writer whose reader never opened the FIFO would wait for ever.
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

}  // namespace condense::testing

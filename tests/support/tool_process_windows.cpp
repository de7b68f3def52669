// The console tool run as a Windows process: CreateProcessW with the
// arguments quoted as the C runtime splits them again, and pipes read and fed
// by threads of their own. What only POSIX systems have (the preloaded fault
// shim, descriptor 3, signals) is refused, so that a test that needs it fails
// loudly instead of passing without it.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument as the command line must hold it so that the tool's C runtime
// gives it back unchanged: in quotes when it is empty or holds a space, tab,
// line end or quote; a quote, and backslashes before a quote or the closing
// quote, escaped.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    if (character == L'"') backslashes = backslashes * 2 + 1;
    text.append(backslashes, L'\\');
    backslashes = 0;
    text.push_back(character);
  }
  text.append(backslashes * 2, L'\\');
  text.push_back(L'"');
  return text;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe of which the tool inherits the read end (`child_reads`) or the write end.
Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inheritable, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

HANDLE inheritable_file(const std::string& path) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  return file;
}

HANDLE inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void close(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// Reads `pipe` until the tool closes it.
std::thread collect(HANDLE pipe, std::string& text) {
  return std::thread([pipe, &text] {
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got != 0) {
      text.append(buffer, got);
    }
  });
}

}  // namespace

ToolOutcome run_tool_process(const ToolProcess& process) {
  if (process.faults || process.collect_fd3 || !process.ignored_signals.empty() ||
      !process.extra_environment.empty() || process.stdin_fd >= 0) {
    throw std::runtime_error(
        "the fault shim, descriptor 3, signals, extra environment and inherited descriptors "
        "are not available on Windows");
  }
  std::wstring command_line = quoted(widen(tool_path()));
  for (const std::string& argument : process.args) command_line += L" " + quoted(widen(argument));

  // The tool's three standard handles, and the ends this process keeps.
  HANDLE child[3] = {nullptr, nullptr, nullptr};
  Pipe input, console, errors;
  if (process.stdin_data) {
    input = make_pipe(true);
    child[0] = input.read;
  } else {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    child[0] = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  }
  if (process.stdout_path) {
    child[1] = inheritable_file(*process.stdout_path);
  } else {
    console = make_pipe(false);
    child[1] = console.write;
  }
  if (process.stderr_to_stdout) {
    child[2] = child[1];
  } else if (process.stderr_path) {
    child[2] = inheritable_file(*process.stderr_path);
  } else if (process.collect_stderr) {
    errors = make_pipe(false);
    child[2] = errors.write;
  } else {
    child[2] = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
  }
  HANDLE given[3] = {child[0], child[1], child[2]};
  for (const int closed : process.closed_descriptors) given[closed] = nullptr;

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = given[0];
  startup.hStdOutput = given[1];
  startup.hStdError = given[2];
  PROCESS_INFORMATION started = {};
  // Under wine on a loaded machine a start now and then fails for a moment
  // (once in a CI run of several thousand); a few tries, a little apart, keep
  // that from failing a test that is about the tool, and a start that keeps
  // failing still fails it, with the system's error code.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started)) {
      break;
    }
    const DWORD error = GetLastError();
    if (attempt == 3) {
      throw std::runtime_error("CreateProcessW failed for " + tool_path() + " (error " +
                               std::to_string(error) + ")");
    }
    Sleep(100 * attempt);
  }
  CloseHandle(started.hThread);
  // The tool holds its own copies now.
  if (child[2] != child[1]) close(child[2]);
  close(child[0]);
  close(child[1]);
  if (process.console_reader_gone) close(console.read);
  if (process.on_start) process.on_start(static_cast<pid_t>(started.dwProcessId));

  ToolOutcome outcome;
  std::vector<std::thread> threads;
  if (console.read != nullptr) threads.push_back(collect(console.read, outcome.console));
  if (errors.read != nullptr) threads.push_back(collect(errors.read, outcome.errors));
  if (process.stdin_data) {
    threads.emplace_back([&] {
      const std::string& data = *process.stdin_data;
      size_t sent = 0;
      DWORD put = 0;
      while (sent < data.size() &&
             WriteFile(input.write, data.data() + sent, static_cast<DWORD>(data.size() - sent),
                       &put, nullptr)) {
        sent += put;
      }
      close(input.write);
    });
  }
  for (std::thread& thread : threads) thread.join();
  close(console.read);
  close(errors.read);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hProcess);
  outcome.status = static_cast<int>(status);
  return outcome;
}

ToolRun run_tool(const std::vector<std::string>& args,
                 const std::optional<std::string>& stdin_path) {
  if (stdin_path) throw std::runtime_error("standard input from a file is not set up on Windows");
  ToolProcess process;
  process.args = args;
  ToolOutcome outcome = run_tool_process(process);
  return {outcome.status, std::move(outcome.console)};
}

}  // namespace condense::testing

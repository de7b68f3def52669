// The console tool run as a process: in its plain form with arguments and
// standard input from a file, or with more control: extra
// environment (the I/O fault shim), standard input fed from memory or from a
// descriptor, a pipe on descriptor 3 whose bytes are collected, so that
// "/dev/fd/3" names an output that cannot seek, standard output and error
// collected, sent to files or closed, and signals ignored or sent.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace condense::testing {

// Faults the shim injects into the tool (see io_fault_shim.c); unset values
// inject nothing.
struct Faults {
  std::string input_path;   // the input, as named on the command line
  std::string output_path;  // the output, as named on the command line
  std::optional<uint64_t> read_fail_at;
  std::optional<uint64_t> resize_input_to;
  std::optional<uint64_t> write_fail_at;
  bool fail_positioned_write = false;
  bool fail_close = false;
  // Once the input has delivered this many bytes, the read raises
  // `raise_signal` in the tool.
  std::optional<uint64_t> raise_at;
  int raise_signal = 0;
};

struct ToolProcess {
  std::vector<std::string> args;  // not including the program path
  std::optional<Faults> faults;   // preloads the shim when set
  // Added after the test's own environment (and before the shim's entries).
  std::vector<std::string> extra_environment;
  std::optional<std::string> stdin_data;  // fed through a pipe
  int stdin_fd = -1;                      // else this descriptor, else /dev/null
  bool collect_fd3 = false;               // descriptor 3 is a pipe, collected
  // When set, descriptor 3's bytes go here as they arrive instead of into
  // ToolOutcome::fd3 (for outputs too large to hold).
  std::function<void(const uint8_t*, size_t)> fd3_sink;

  // Standard output is this file, created or truncated, instead of the pipe
  // collected into ToolOutcome::console.
  std::optional<std::string> stdout_path;
  // Else, when not -1, standard output is this descriptor as the test opened
  // it (to append, or left at an offset). POSIX only.
  int stdout_fd = -1;
  // The tool's address space is held to this many bytes (RLIMIT_AS), so
  // that large allocations fail. POSIX only.
  std::optional<uint64_t> address_space_limit;
  // The pipe of standard output has no reader from the start.
  bool console_reader_gone = false;
  // Standard error: collected into ToolOutcome::errors, a file, or the same
  // as standard output (as "2>&1" makes it); else the test's own.
  bool collect_stderr = false;
  std::optional<std::string> stderr_path;
  bool stderr_to_stdout = false;
  // Of descriptors 0, 1 and 2, those closed when the tool starts.
  std::vector<int> closed_descriptors;
  // Signals the tool starts with ignored; SIGINT, SIGTERM and SIGHUP start
  // with their default action otherwise.
  std::vector<int> ignored_signals;
  // Called with the tool's process id once it has been started, before its
  // output is collected (for a test that acts on the running tool).
  std::function<void(pid_t)> on_start;
};

struct ToolOutcome {
  int status = -1;      // exit status, or -1 when the tool did not exit normally
  int signal = 0;       // the signal that ended the tool, or 0
  std::string console;  // everything written to standard output
  std::string errors;   // everything written to standard error, when collected
  std::string fd3;      // everything written to descriptor 3
};

ToolOutcome run_tool_process(const ToolProcess& process);

// The plain form: exit status and standard output only.
struct ToolRun {
  int status = -1;     // exit status, or -1 when the tool did not exit normally
  std::string output;  // everything written to standard output
};
// Runs the tool with `args`, with standard input from `stdin_path` when
// given, else from /dev/null; standard error is the test's own.
ToolRun run_tool(const std::vector<std::string>& args,
                 const std::optional<std::string>& stdin_path = std::nullopt);
// The common case: the tool with `args`, the shim injecting `faults`.
ToolOutcome run_tool_with_faults(const std::vector<std::string>& args, const Faults& faults);

// Starts a process that opens the FIFO at `path` for writing, writes `data`
// and exits; the caller waits for it with finish_writer once the reader is done.
pid_t start_fifo_writer(const std::string& path, const std::string& data);
void finish_writer(pid_t writer);

// The built I/O fault shim library.
std::string fault_shim_path();

// How to start a program of the build (the tool): natively the program
// itself; in a cross build, under the emulator that CMake runs the target's
// programs with (CMAKE_CROSSCOMPILING_EMULATOR), with the program as its
// argument.
struct TargetCommand {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no '/'
  // Entries to add to the environment the command starts with.
  std::vector<std::string> environment;
};
// `program` with `args`, and `program_environment` (such as LD_PRELOAD) set
// for the program alone: natively in its environment, under the emulator
// through the emulator's options, so that the emulator, a host program,
// neither sees them nor loads a library built for the target.
TargetCommand target_command(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& program_environment = {});
// Whether the build's programs run under an emulator.
bool target_is_emulated();

// A file under /proc that reports a size of 0 and holds the command line
// that started the process reading it (its arguments, each ended by a zero
// byte): target_command's argv. Not /proc/self/cmdline, which qemu-user
// replaces with a regular file of the emulated program's arguments, whose
// size is true.
inline constexpr const char* COMMAND_LINE_FILE = "/proc/thread-self/cmdline";

}  // namespace condense::testing

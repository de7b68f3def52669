// The options for both letters, before S or U: -q (no console text, the
// same data and status, failures still named on standard error) and -f
// (condensed data to a terminal, refused without it), and --stdio ("-" for
// standard input or output, and only with it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

struct QuietCase {
  std::vector<std::string> options;  // the options under test
  std::vector<std::string> kept;     // options given to both runs
  const char* mode;
  const char* input;   // in the case's folder
  const char* output;  // in the case's folder, or a path
  int status;
  std::string errors;
};

// Each case runs without its options as well: the data written and the
// status are the same, and standard output stays empty.
TEST(ToolOptions, QuietShowsNothingButFailures) {
  TempDir dir;
  const Bytes data = sample_text(40000, 9);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  write_file(dir / "file.cnd", file);
  write_file(dir / "cut.cnd", Bytes(file.begin(), file.begin() + file.size() / 2));
  const std::vector<QuietCase> cases = {
      {{"-q"}, {}, "S", "plain", "out", 0, ""},
      {{"--quiet"}, {}, "U", "file.cnd", "out", 0, ""},
      {{"-q"}, {"--best", "--threads=2"}, "S", "plain", "out", 0, ""},
      {{"-q", "-f"}, {}, "U", "file.cnd", "out", 0, ""},
      {{"-q"}, {}, "S", ".", "out", 1, "condense: Input is a directory\n"},
      {{"--quiet"}, {}, "U", "cut.cnd", "out", 1, "condense: Compressed data is truncated\n"},
      // The data on standard output: no text on standard error either.
      {{"-q"}, {}, "U", "file.cnd", "/dev/stdout", 0, ""},
  };
  for (const QuietCase& c : cases) {
    std::string what;
    for (const std::string& option : c.options) what += option + " ";
    for (const std::string& option : c.kept) what += option + " ";
    SCOPED_TRACE(what + c.mode + " " + c.input + " " + c.output);
    const bool to_stdout = std::string(c.output) == "/dev/stdout";
    std::string written[2];
    for (const bool with_options : {false, true}) {
      const fs::path output = dir / c.output;
      if (!to_stdout) fs::remove(output);
      ToolProcess process;
      if (with_options) process.args = c.options;
      process.args.insert(process.args.end(), c.kept.begin(), c.kept.end());
      process.args.insert(process.args.end(), {c.mode, (dir / c.input).string(),
                                               to_stdout ? c.output : output.string()});
      process.collect_stderr = true;
      if (to_stdout) process.stdout_path = (dir / "stdout").string();
      const ToolOutcome run = run_tool_process(process);
      EXPECT_EQ(run.status, c.status);
      const fs::path data_file = to_stdout ? dir / "stdout" : output;
      written[with_options] = fs::exists(data_file) ? text_of(read_file(data_file)) : "";
      if (with_options) {
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.errors, c.errors);
      }
    }
    EXPECT_TRUE(written[0] == written[1]);
  }
}

// How many bytes the terminal at `master` has been sent so far.
size_t drain_terminal(int master) {
  size_t seen = 0;
  char buffer[4096];
  pollfd ready = {master, POLLIN, 0};
  while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = ::read(master, buffer, sizeof(buffer));
    if (got <= 0) break;
    seen += static_cast<size_t>(got);
  }
  return seen;
}

struct TerminalCase {
  std::vector<std::string> args;  // {out} for the terminal
  bool to_stdout;                 // the terminal is standard output, not the named output
  int status;
  bool data_shown;
  bool refused;
};

TEST(ToolOptions, CondensedDataGoesToATerminalOnlyWhenForced) {
  TempDir dir;
  const Bytes data = sample_text(3000, 4);
  write_file(dir / "plain", data);
  write_file(dir / "file.cnd", condense_bytes(data));
  const std::string plain = (dir / "plain").string();
  const std::string file = (dir / "file.cnd").string();
  const std::string refusal =
      "condense: refusing to write condensed data to a terminal (use -f to force)\n";
  const std::vector<TerminalCase> cases = {
      {{"S", plain, "{out}"}, false, 1, false, true},
      {{"--best", "S", plain, "{out}"}, false, 1, false, true},
      {{"-q", "S", plain, "{out}"}, false, 1, false, true},
      {{"S", plain, "/dev/stdout"}, true, 1, false, true},
      {{"-f", "S", plain, "{out}"}, false, 0, true, false},
      {{"--force", "S", plain, "/dev/stdout"}, true, 0, true, false},
      // Expanded data are the user's own.
      {{"U", file, "{out}"}, false, 0, true, false},
  };
  for (const TerminalCase& c : cases) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    ToolProcess process;
    for (const std::string& arg : c.args) process.args.push_back(arg == "{out}" ? terminal : arg);
    SCOPED_TRACE(process.args[process.args.size() - 3] + " " + process.args.back());
    process.collect_stderr = true;
    if (c.to_stdout) process.stdout_path = terminal;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(drain_terminal(master) != 0, c.data_shown);
    if (c.refused) {
      // Refused before anything is read, written or shown.
      EXPECT_EQ(run.errors, refusal);
      EXPECT_EQ(run.console, "");
    } else {
      EXPECT_EQ(run.errors.find("refusing"), std::string::npos) << run.errors;
    }
    ::close(master);
  }
}

struct StdioCase {
  const char* what;
  std::vector<std::string> args;  // {plain}, {file}, {out}: files of the case's folder
  bool stdin_is_file;             // standard input is the case's input file, else a pipe
  std::string input;              // "plain" or "file"
  std::string expected;           // "plain" or "file": what the data must be
  bool data_on_stdout;
};

TEST(ToolOptions, StdioMakesADashStandardInputOrOutput) {
  TempDir dir;
  const Bytes data = sample_text(30000, 6);
  write_file(dir / "plain", data);
  write_file(dir / "file", condense_bytes(data));
  const std::vector<StdioCase> cases = {
      {"S from standard input, a file",
       {"--stdio", "S", "-", "{out}"},
       true,
       "plain",
       "file",
       false},
      {"U from standard input, a pipe",
       {"--stdio", "U", "-", "{out}"},
       false,
       "file",
       "plain",
       false},
      {"S to standard output", {"--stdio", "S", "{plain}", "-"}, true, "plain", "file", true},
      {"U through both", {"--stdio", "-q", "U", "-", "-"}, false, "file", "plain", true},
      {"S through both, a file in", {"--stdio", "--best", "S", "-", "-"}, true, "plain", "", true},
  };
  const fs::path out = dir / "out";
  const fs::path stdout_file = dir / "stdout";
  for (const StdioCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out);
    ToolProcess process;
    for (const std::string& arg : c.args) {
      process.args.push_back(arg == "{out}"     ? out.string()
                             : arg == "{plain}" ? (dir / "plain").string()
                                                : arg);
    }
    const fs::path input = dir / c.input;
    if (c.stdin_is_file) {
      process.stdin_fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(process.stdin_fd, 0);
    } else {
      process.stdin_data = text_of(read_file(input));
    }
    process.stdout_path = stdout_file.string();
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    if (process.stdin_fd >= 0) ::close(process.stdin_fd);
    EXPECT_EQ(run.status, 0) << run.errors;
    const Bytes written = read_file(c.data_on_stdout ? stdout_file : out);
    if (c.expected.empty()) {
      const Expanded expanded = expand_bytes(written);
      EXPECT_FALSE(expanded.truncated);
      EXPECT_TRUE(expanded.data == data);
    } else {
      EXPECT_TRUE(written == read_file(dir / c.expected));
    }
  }
}

// Without --stdio, "-" is a file of that name, read or written as ever.
TEST(ToolOptions, DashWithoutStdioIsAFile) {
  TempDir dir;
  const Bytes data = sample_text(5000, 2);
  write_file(dir / "-", data);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const ToolRun condensed = run_tool({"S", "-", "out"});
  const ToolRun expanded = run_tool({"U", "out", "-"});
  fs::current_path(before);
  EXPECT_EQ(condensed.status, 0);
  EXPECT_EQ(expanded.status, 0);
  EXPECT_TRUE(read_file(dir / "out") == condense_bytes(data));
  EXPECT_TRUE(read_file(dir / "-") == data);
}

}  // namespace
}  // namespace condense::testing

// Failures named on standard error: a failure the console reports on standard
// output is also named there as "condense: <reason>" unless the user sees it
// already (standard output a terminal) or would read it twice (standard error
// the same file as standard output), so that "condense S . x > /dev/null"
// does not fail without a word.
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

// Everything the terminal at `master` has been sent so far.
std::string drain_terminal(int master) {
  std::string seen;
  char buffer[4096];
  pollfd ready = {master, POLLIN, 0};
  while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = ::read(master, buffer, sizeof(buffer));
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return seen;
}

enum class Stdout { file, null_device, pipe, same_as_stderr, terminal };

struct NamingCase {
  const char* what;
  const char* mode;
  const char* input;  // in the case's folder, or a path
  Stdout stdout_is;
  int status;
  std::string console;  // standard output (the terminal's, with its line ends)
  std::string errors;   // standard error, when it is not standard output
};

TEST(ToolFailureNames, FailuresAreNamedOnStandardErrorOnce) {
  TempDir dir;
  const Bytes data = sample_text(20000, 5);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  write_file(dir / "cut.cnd", Bytes(file.begin(), file.begin() + file.size() / 2));
  const std::string directory = "\nInput is a directory\n";
  const std::string truncated = "\nCompressed data is truncated\n";
  const std::vector<NamingCase> cases = {
      {"a directory, standard output a file", "S", ".", Stdout::file, 1, directory,
       "condense: Input is a directory\n"},
      {"a directory, standard output /dev/null", "S", ".", Stdout::null_device, 1, "",
       "condense: Input is a directory\n"},
      {"a cut file, standard output a pipe", "U", "cut.cnd", Stdout::pipe, 1,
       "Expanding\n.........." + truncated, "condense: Compressed data is truncated\n"},
      {"2>&1: the report once", "S", ".", Stdout::same_as_stderr, 1, directory, ""},
      {"2>&1, a cut file: the report once", "U", "cut.cnd", Stdout::same_as_stderr, 1,
       "Expanding\n.........." + truncated, ""},
      {"standard output a terminal: the report there only", "S", ".", Stdout::terminal, 1,
       "\r\nInput is a directory\r\n", ""},
      {"a run that completes names nothing", "S", "plain", Stdout::pipe, 0, "", ""},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path output = dir / "out";
    fs::remove(output);
    int master = -1;
    ToolProcess process;
    process.args = {c.mode, (dir / c.input).string(), output.string()};
    process.collect_stderr = c.stdout_is != Stdout::same_as_stderr;
    process.stderr_to_stdout = c.stdout_is == Stdout::same_as_stderr;
    if (c.stdout_is == Stdout::file || c.stdout_is == Stdout::same_as_stderr) {
      process.stdout_path = (dir / "stdout").string();
    } else if (c.stdout_is == Stdout::null_device) {
      process.stdout_path = "/dev/null";
    } else if (c.stdout_is == Stdout::terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(::grantpt(master), 0);
      ASSERT_EQ(::unlockpt(master), 0);
      process.stdout_path = ::ptsname(master);
    }
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, c.status);
    std::string console = run.console;
    if (process.stdout_path && c.stdout_is != Stdout::null_device) {
      console = c.stdout_is == Stdout::terminal ? drain_terminal(master)
                                                : text_of(read_file(*process.stdout_path));
    }
    if (c.status == 0) {
      EXPECT_NE(console.find("INPUT :"), std::string::npos) << console;
    } else {
      EXPECT_EQ(console, c.console);
    }
    if (process.collect_stderr) {
      EXPECT_EQ(run.errors, c.errors);
    }
    if (master >= 0) ::close(master);
  }
}

}  // namespace
}  // namespace condense::testing

// What the console tool reads and leaves when its input is not what it
// seems: inputs that report 0 bytes but hold data, condensing that stops
// before the count is known, inputs that expanding cannot use, and read
// errors in the middle of a condensed file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_runs.hpp"
#include "support/same_bytes.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"
#include "support/tool_refusals.hpp"

extern char** environ;

namespace condense::testing {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Files under /proc report a size of 0 and still hold bytes. The tool reads
// its own command line and environment (made large here), whose bytes the
// test knows: into a file they condense exactly as the same bytes from a
// regular file; into a pipe, where the count cannot be corrected, the run
// fails as for any input that changed size. A truly empty file gives the
// bare header either way.
TEST(ToolData, InputsThatReportNoSizeAreReadToTheEnd) {
  TempDir dir;
  // An environment entry ends at its first zero byte: the sample has none.
  std::string filler = "CONDENSE_TEST_FILLER=" + text_of(sample_text(100000, 31));
  std::replace(filler.begin(), filler.end(), '\0', '0');
  struct Case {
    std::string input;
    std::string output;  // a file of the folder, or /dev/fd/3
    Bytes content;       // the bytes the input holds
  };
  const auto command_line = [](const std::string& input, const std::string& output) {
    std::string text;
    for (const std::string& arg : target_command(tool_path(), {"S", input, output}).argv) {
      text += arg + '\0';
    }
    return bytes_of(text);
  };
  std::string environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment += std::string(*entry) + '\0';
  environment += filler + '\0';
  write_file(dir / "empty", {});
  const std::string out = (dir / "out").string();
  const std::vector<Case> cases = {
      {COMMAND_LINE_FILE, out, command_line(COMMAND_LINE_FILE, out)},
      {"/proc/self/environ", out, bytes_of(environment)},
      {COMMAND_LINE_FILE, "/dev/fd/3", command_line(COMMAND_LINE_FILE, "/dev/fd/3")},
      {"/proc/self/environ", "/dev/fd/3", bytes_of(environment)},
      {(dir / "empty").string(), out, {}},
      {(dir / "empty").string(), "/dev/fd/3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " into " + c.output);
    write_file(dir / "same", c.content);
    const ToolRun from_file = run_tool({"S", (dir / "same").string(), (dir / "same.cnd").string()});
    EXPECT_EQ(from_file.status, 0);
    const Bytes expected = condense_bytes(c.content);

    ToolProcess process;
    process.args = {"S", c.input, c.output};
    process.extra_environment = {filler};
    process.collect_fd3 = true;
    const ToolOutcome run = run_tool_process(process);
    if (c.output == out) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.console, from_file.output);
      EXPECT_TRUE(same_bytes(read_file(out), expected));
    } else if (c.content.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.console, "Condensing\n");
      EXPECT_EQ(run.fd3, text_of(Bytes(4, 0)));
    } else {
      // The stream is all there behind the count of 0 that the input told.
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(ends_with(run.console, "\nInput changed size while it was read\n"))
          << run.console;
      Bytes told_count = expected;
      std::fill(told_count.begin(), told_count.begin() + 4, 0);
      EXPECT_TRUE(same_bytes(run.fd3, text_of(told_count)));
    }
  }
}

// Condensing whose count is not known until the end (a pipe, an input that
// reports 0 bytes) and that fails part way leaves a file that expanding
// reports as truncated, never one that expands to nothing with success.
TEST(ToolData, UnfinishedCondensingReadsAsTruncated) {
  TempDir dir;
  const Bytes data = sample_text(300000, 37);
  struct Case {
    const char* what;
    std::string input;
    std::optional<uint64_t> write_fail_at;
    std::optional<uint64_t> read_fail_at;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a pipe, only the count written", "/dev/stdin", 4, std::nullopt, "Unable to write"},
      {"a pipe, the output full part way", "/dev/stdin", 30000, std::nullopt, "Unable to write"},
      {"a pipe, a read error part way", "/dev/stdin", std::nullopt, 200000, "Unable to read"},
      {"an input that reports 0 bytes, only the count written", COMMAND_LINE_FILE, 4, std::nullopt,
       "Unable to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolProcess process;
    process.args = {"S", c.input, (dir / "out").string()};
    process.stdin_data = text_of(data);
    Faults faults;
    faults.input_path = c.input;
    faults.output_path = (dir / "out").string();
    faults.write_fail_at = c.write_fail_at;
    faults.read_fail_at = c.read_fail_at;
    process.faults = faults;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.console, std::string("\n") + c.message + "\n")) << run.console;

    const ToolRun expanded = run_tool({"U", (dir / "out").string(), (dir / "back").string()});
    EXPECT_EQ(expanded.status, 1);
    EXPECT_TRUE(ends_with(expanded.output, "\nCompressed data is truncated\n")) << expanded.output;
  }
}

// Directories, devices and terminals hold no condensed file: expanding them
// is refused before the output is opened, with the messages of condensing.
TEST(ToolData, ExpandingRefusesDirectoriesAndDevicesBeforeOpeningTheOutput) {
  expect_non_file_inputs_refused("U");
}

// A read error at byte K of a condensed file: the output is exactly what the
// file cut at byte K expands to, every decoded byte written, and the failure
// is reported as a read error. The points fall inside the count, just after
// it, in the first block, at block edges and one byte short of the end.
TEST(ToolData, ReadErrorStillWritesEveryDecodedByte) {
  TempDir dir;
  const Bytes data = sample_text(450000, 41);
  const Bytes file = condense_bytes(data);
  ASSERT_GT(file.size(), 100001u);
  write_file(dir / "file.cnd", file);
  for (const uint64_t fail_at :
       {uint64_t{2}, uint64_t{4}, uint64_t{5}, uint64_t{30000}, uint64_t{65535}, uint64_t{65536},
        uint64_t{65537}, uint64_t{100000}, uint64_t{file.size() - 1}}) {
    SCOPED_TRACE(fail_at);
    const Expanded cut =
        expand_bytes(Bytes(file.begin(), file.begin() + static_cast<long>(fail_at)));
    Faults faults;
    faults.read_fail_at = fail_at;
    const ToolOutcome run =
        run_with_faults_between("U", (dir / "file.cnd").string(), (dir / "out").string(), faults);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "Expanding\n" + std::string(cut.dots, '.') + "\nUnable to read\n");
    EXPECT_TRUE(same_bytes(read_file(dir / "out"), cut.data));
  }
}

}  // namespace
}  // namespace condense::testing

// The faults the format itself cannot see, as the console tool reports them:
// one process test per kind, each checking the status, the console text and
// the files afterwards; those of terminals, devices and pipes are in
// cli_pipes_test. Counts near 2^32 (a final copy past 2^32 - 1, dots at the
// top of the range) need 4 GiB of data and live in tests/long/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_runs.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"
#include "support/tool_refusals.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// The console text of a run that failed with `message` after its banner and
// any number of progress dots, and possibly the totals of a finished pass.
::testing::AssertionResult failed_with(const std::string& console, const std::string& banner,
                                       const std::string& message) {
  const std::string tail = "\n" + message + "\n";
  if (console.rfind(banner, 0) != 0 || console.size() < banner.size() + tail.size() ||
      console.compare(console.size() - tail.size(), tail.size(), tail) != 0) {
    return ::testing::AssertionFailure() << "console text: [" << console << "]";
  }
  const std::string middle =
      console.substr(banner.size(), console.size() - banner.size() - tail.size());
  const size_t dots_end = middle.find_first_not_of('.');
  const std::string after_dots = dots_end == std::string::npos ? "" : middle.substr(dots_end);
  // The closing ".\n" of an expansion shows as one more dot and a line end.
  if (!after_dots.empty() && after_dots.rfind("\nINPUT : ", 0) != 0 && after_dots != "\n") {
    return ::testing::AssertionFailure()
           << "unexpected text before the message: [" << middle << "]";
  }
  return ::testing::AssertionSuccess();
}

bool is_prefix(const Bytes& prefix, const Bytes& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Refuses, in both directions, `input` condensed or expanded into each of
// `outputs`, all names of the same file that holds `data`.
void expect_same_file_refused(const fs::path& input, const std::vector<fs::path>& outputs,
                              const Bytes& data) {
  for (const char* mode : {"S", "U"}) {
    for (const fs::path& output : outputs) {
      SCOPED_TRACE(std::string(mode) + " " + input.string() + " " + output.string());
      const ToolRun run = run_tool({mode, input.string(), output.string()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, "\nInput and output are the same file\n");
      EXPECT_EQ(read_file(input), data);
    }
  }
}

// The same file under another name is refused before the output is
// opened, in both directions, so the input is never truncated.
TEST(ToolChecks, SameFileUnderAnyNameIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  const Bytes data = condense_bytes(sample_text(2000));
  write_file(dir / "file", data);
  fs::create_hard_link(dir / "file", dir / "hard_link");
  expect_same_file_refused(dir / "file",
                           {dir / "file", dir / "sub" / ".." / "file", dir / "hard_link"}, data);
}

// A symbolic link to the file, or through a linked folder, is the same file
// too, whichever of the two is the input.
TEST(ToolChecks, SymbolicLinksToTheInputAreRefused) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  const Bytes data = condense_bytes(sample_text(2000));
  write_file(dir / "file", data);
  if (!make_symbolic_link(dir / "file", dir / "symbolic_link") ||
      !make_symbolic_link(dir.path(), dir / "sub" / "up")) {
    GTEST_SKIP() << "this system cannot make symbolic links";
  }
  expect_same_file_refused(dir / "file", {dir / "symbolic_link", dir / "sub" / "up" / "file"},
                           data);
  expect_same_file_refused(dir / "symbolic_link", {dir / "file"}, data);
}

// An input of 2^32 bytes or more cannot be described by the header:
// refused before the output is opened. A sparse file costs no disk space.
TEST(ToolChecks, InputOf4GiBOrMoreIsRefused) {
  for (const uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) + 12345}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir / "big", {});
    fs::resize_file(dir / "big", size);
    expect_refused_before_opening_output(dir, "S", (dir / "big").string(),
                                         "\nInput is too large\n");
  }
}

// A write that fails anywhere ends with "Unable to write" and status
// 1; what reached the output stays there, and it is exactly the start of the
// right result.
TEST(ToolChecks, FailedWritesAreReported) {
  TempDir dir;
  const Bytes data = sample_text(300000, 11);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  write_file(dir / "file.cnd", file);
  struct Case {
    const char* what;
    const char* mode;
    const char* input;
    Bytes expected;  // the complete output of a run that does not fail
    std::optional<uint64_t> write_fail_at;
    bool fail_close;
  };
  const std::vector<Case> cases = {
      {"condensing, the output fills up", "S", "plain", file, 20000, false},
      {"expanding, the output fills up", "U", "file.cnd", data, 100000, false},
      {"condensing, the close fails", "S", "plain", file, std::nullopt, true},
      {"expanding, the close fails", "U", "file.cnd", data, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faults faults;
    faults.write_fail_at = c.write_fail_at;
    faults.fail_close = c.fail_close;
    const ToolOutcome run =
        run_with_faults_between(c.mode, (dir / c.input).string(), (dir / "out").string(), faults);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(failed_with(run.console, c.mode[0] == 'S' ? "Condensing\n" : "Expanding\n",
                            "Unable to write"));
    const Bytes left = read_file(dir / "out");
    EXPECT_EQ(left.size(), c.write_fail_at.value_or(c.expected.size()));
    EXPECT_TRUE(is_prefix(left, c.expected));
  }

  // A device that takes nothing.
  for (const char* mode : {"S", "U"}) {
    const ToolRun full =
        run_tool({mode, (dir / (mode[0] == 'S' ? "plain" : "file.cnd")).string(), "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(failed_with(full.output, mode[0] == 'S' ? "Condensing\n" : "Expanding\n",
                            "Unable to write"));
  }
}

// The header completed at the end: a pipe input whose header cannot
// be put in place.
TEST(ToolChecks, FailedHeaderCompletionIsReported) {
  TempDir dir;
  const Bytes data = sample_text(5000, 5);
  ToolProcess process;
  process.args = {"S", "/dev/stdin", (dir / "out").string()};
  process.stdin_data = text_of(data);
  Faults faults;
  faults.output_path = (dir / "out").string();
  faults.fail_positioned_write = true;
  process.faults = faults;
  const ToolOutcome run = run_tool_process(process);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, "Condensing\n.....\nUnable to write\n");
  // The coded stream is all there; the header still holds the placeholder
  // count, so the file reads as truncated.
  const Bytes file = condense_bytes(data);
  Bytes expected = file;
  std::fill(expected.begin(), expected.begin() + 4, 0xFF);
  EXPECT_EQ(read_file(dir / "out"), expected);
}

// A read that fails after the start is not the end of the input:
// "Unable to read", status 1. What an expansion decoded before it stays.
TEST(ToolChecks, FailedReadsAfterTheStartAreReported) {
  TempDir dir;
  const Bytes data = sample_text(300000, 13);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  write_file(dir / "file.cnd", file);
  for (const uint64_t fail_at : {uint64_t{1}, uint64_t{100000}, uint64_t{299999}}) {
    SCOPED_TRACE(fail_at);
    Faults faults;
    faults.read_fail_at = fail_at;
    const ToolOutcome run =
        run_with_faults_between("S", (dir / "plain").string(), (dir / "out").string(), faults);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(failed_with(run.console, "Condensing\n", "Unable to read"));
  }
  for (const uint64_t fail_at : {uint64_t{4}, uint64_t{70000}, file.size() - 1}) {
    SCOPED_TRACE(fail_at);
    Faults faults;
    faults.read_fail_at = fail_at;
    const ToolOutcome run =
        run_with_faults_between("U", (dir / "file.cnd").string(), (dir / "out").string(), faults);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(failed_with(run.console, "Expanding\n", "Unable to read"));
    const Bytes left = read_file(dir / "out");
    EXPECT_LT(left.size(), data.size());
    EXPECT_TRUE(is_prefix(left, data));
    // Everything decoded from the bytes before the failure was kept, but for
    // the last few items, whose end could not be known.
    if (fail_at > 16) {
      const Bytes before(file.begin(), file.begin() + static_cast<long>(fail_at - 16));
      EXPECT_GE(left.size(), expand_bytes(before).data.size());
    }
  }
}

// The input is cut or extended after its length was taken. Into a
// seekable output the header is corrected to the bytes coded, giving a valid
// file of what was read (of nothing, when nothing was left); into a pipe the
// run fails.
TEST(ToolChecks, InputThatChangesSizeWhileRead) {
  const Bytes original = sample_text(5000, 17);
  for (const uint64_t new_size : {uint64_t{0}, uint64_t{1}, uint64_t{3000}, uint64_t{9000}}) {
    SCOPED_TRACE(new_size);
    TempDir dir;
    Bytes read_back = original;
    read_back.resize(new_size, 0);  // an extended file reads as zero bytes

    write_file(dir / "in", original);
    Faults faults;
    faults.input_path = (dir / "in").string();
    faults.output_path = (dir / "out").string();
    faults.resize_input_to = new_size;
    const ToolOutcome run =
        run_tool_with_faults({"S", faults.input_path, faults.output_path}, faults);
    EXPECT_EQ(run.status, 0);
    const Bytes file = read_file(dir / "out");
    EXPECT_EQ(file, condense_bytes(read_back));
    if (new_size == 0) {
      EXPECT_EQ(run.console, "Condensing\n");
    } else {
      EXPECT_NE(
          run.console.find("\nINPUT : " + std::string(7 - std::to_string(new_size).size(), ' ') +
                           std::to_string(new_size) + " bytes\n"),
          std::string::npos)
          << run.console;
    }

    write_file(dir / "in", original);
    ToolProcess piped;
    piped.args = {"S", faults.input_path, "/dev/fd/3"};
    piped.collect_fd3 = true;
    faults.output_path = "/dev/fd/3";
    piped.faults = faults;
    const ToolOutcome into_pipe = run_tool_process(piped);
    EXPECT_EQ(into_pipe.status, 1);
    EXPECT_TRUE(
        failed_with(into_pipe.console, "Condensing\n", "Input changed size while it was read"));
  }
}

// A compressed file cut short: status 1, "Compressed data is
// truncated", and the output is a correct prefix of the data. Bytes appended
// after a whole file change nothing, and a hostile header cannot make the
// tool write much more than the stream holds.
TEST(ToolChecks, TruncatedFilesAreReportedWithACorrectPrefix) {
  TempDir dir;
  const Bytes data = sample_text(20000, 19);
  const Bytes file = condense_bytes(data);
  for (const size_t kept : {size_t{4}, size_t{5}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(kept);
    write_file(dir / "cut.cnd", Bytes(file.begin(), file.begin() + static_cast<long>(kept)));
    const ToolRun run = run_tool({"U", (dir / "cut.cnd").string(), (dir / "out").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(failed_with(run.output, "Expanding\n", "Compressed data is truncated"));
    const Bytes left = read_file(dir / "out");
    EXPECT_LT(left.size(), data.size());
    EXPECT_TRUE(is_prefix(left, data));
    if (kept == file.size() / 2) {
      EXPECT_GT(left.size(), data.size() / 4);
    }
  }

  Bytes appended = file;
  for (int i = 0; i < 100; ++i) appended.push_back(static_cast<uint8_t>(i * 37));
  write_file(dir / "appended.cnd", appended);
  const ToolRun whole = run_tool({"U", (dir / "appended.cnd").string(), (dir / "out").string()});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(read_file(dir / "out"), data);

  // A count of 2^32 - 1 over 8 bytes of stream.
  write_file(dir / "hostile.cnd",
             Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xC5, 0x1D, 0x82, 0x00, 0x12, 0x34, 0x56, 0x78});
  const ToolRun hostile = run_tool({"U", (dir / "hostile.cnd").string(), (dir / "out").string()});
  EXPECT_EQ(hostile.status, 1);
  EXPECT_TRUE(failed_with(hostile.output, "Expanding\n", "Compressed data is truncated"));
  EXPECT_LE(fs::file_size(dir / "out"), 8u * 8u * 60u);  // at most a copy per bit
}

}  // namespace
}  // namespace condense::testing

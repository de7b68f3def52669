// The console tool on Windows: what the system names differently from POSIX.
// Devices such as NUL are refused as input; names in any script reach the
// files through the UTF-16 command line and file calls; data keep every byte,
// line ends and Ctrl-Z included; an output that is the file standard output
// goes to moves the console text to standard error; the read-only
// attribute takes the place of the permission bits, and a new output takes
// the input's times; --stdio reaches the standard handles, which have no
// /dev/stdin or /dev/stdout names here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// The path as the tool's command line carries it: UTF-8, with the system's
// backslashes between the names.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string totals(size_t bytes_in, size_t bytes_out) {
  char text[96];
  std::snprintf(text, sizeof(text), "\nINPUT : %7zu bytes\nOUTPUT: %7zu bytes\n", bytes_in,
                bytes_out);
  return text;
}

bool is_read_only(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

TEST(ToolOnWindows, DevicesAreRefusedBeforeTheOutputIsOpened) {
  for (const char* mode : {"S", "U"}) {
    for (const char* device : {"NUL", "nul"}) {
      SCOPED_TRACE(std::string(mode) + " " + device);
      TempDir dir;
      const ToolRun absent = run_tool({mode, device, utf8(dir / "new")});
      EXPECT_EQ(absent.status, 1);
      EXPECT_EQ(absent.output, "\nInput is a terminal or device, not a file\n");
      EXPECT_FALSE(fs::exists(dir / "new"));

      write_file(dir / "out", KEEP);
      const ToolRun kept = run_tool({mode, device, utf8(dir / "out")});
      EXPECT_EQ(kept.status, 1);
      EXPECT_EQ(kept.output, "\nInput is a terminal or device, not a file\n");
      EXPECT_EQ(read_file(dir / "out"), KEEP);
    }
  }
}

// Names outside ASCII, and data whose line ends and Ctrl-Z a text mode would
// change, both ways; a name that cannot be opened is shown as it is.
TEST(ToolOnWindows, NamesInAnyScriptAndEveryByteOfTheData) {
  TempDir dir;
  Bytes data = bytes_of("one\r\ntwo\nthree\rfour\x1a five\r\n\x1a");
  const Bytes text = sample_text(5000, 43);
  data.insert(data.end(), text.begin(), text.end());
  const fs::path input = dir.path() / fs::path(u8"données-é €.txt");
  const fs::path condensed = dir.path() / fs::path(u8"résultat-😀.cnd");
  const fs::path expanded = dir.path() / fs::path(u8"zurück-ü ∑.txt");
  write_file(input, data);

  const ToolRun condense = run_tool({"S", utf8(input), utf8(condensed)});
  EXPECT_EQ(condense.status, 0);
  EXPECT_EQ(read_file(condensed), condense_bytes(data));
  const ToolRun expand = run_tool({"U", utf8(condensed), utf8(expanded)});
  EXPECT_EQ(expand.status, 0);
  EXPECT_EQ(read_file(expanded), data);

  ToolProcess missing;
  missing.args = {"S", utf8(dir.path() / fs::path(u8"fehlt-ä")), utf8(dir / "out")};
  missing.collect_stderr = true;
  const ToolOutcome run = run_tool_process(missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "condense: cannot open \"" + utf8(dir.path() / fs::path(u8"fehlt-ä")) +
                            "\": No such file or directory\n");
}

// A name in an error line reads as it was typed: between double quotes, its
// backslashes, single quotes and spaces as they are. What no Windows name can
// hold (a double quote, a '<', a control) shows as <HH>, so that the line
// stays one line and names no other file.
TEST(ToolOnWindows, NamesInErrorLinesReadAsTyped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"missing.txt", "missing.txt"},
      {"new folder\\", "new folder\\"},
      {"new folder\\tab\\x41.txt", "new folder\\tab\\x41.txt"},
      {"O'Brien's notes\\..\\report", "O'Brien's notes\\..\\report"},
      {"say \"hi\"", "say <22>hi<22>"},
      {"a<b>", "a<3c>b>"},
      {"new\nline\ttab", "new<0a>line<09>tab"},
  };
  TempDir dir;
  write_file(dir / "in", condense_bytes(sample_text(100)));
  const std::string folder = utf8(dir.path()) + "\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ToolProcess missing;
    missing.args = {"U", folder + c.name, folder + "out"};
    missing.collect_stderr = true;
    const ToolOutcome input = run_tool_process(missing);
    EXPECT_EQ(input.status, 1);
    const std::string line = "condense: cannot open \"" + folder + c.shown + "\": ";
    EXPECT_EQ(input.errors.substr(0, line.size()), line) << input.errors;
    EXPECT_EQ(std::count(input.errors.begin(), input.errors.end(), '\n'), 1) << input.errors;
    EXPECT_TRUE(input.errors.ends_with('\n'));

    ToolProcess mode;
    mode.args = {c.name, folder + "in", folder + "out"};
    mode.collect_stderr = true;
    const ToolOutcome refused = run_tool_process(mode);
    EXPECT_EQ(refused.errors.substr(0, refused.errors.find('\n')),
              "condense: unknown mode \"" + c.shown + "\" (use S or U)");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Standard output redirected to the very file named as the output: the data
// go there alone, and the console text to standard error, or nowhere when
// standard error is that file too.
TEST(ToolOnWindows, OutputThatIsStandardOutputKeepsTheTextOut) {
  TempDir dir;
  const Bytes data = sample_text(3000, 47);
  const Bytes file = condense_bytes(data);
  write_file(dir / "in", data);
  for (const bool errors_there_too : {false, true}) {
    SCOPED_TRACE(errors_there_too ? "standard error the same file" : "standard error collected");
    ToolProcess process;
    process.args = {"S", utf8(dir / "in"), utf8(dir / "out")};
    process.stdout_path = (dir / "out").string();
    process.stderr_to_stdout = errors_there_too;
    process.collect_stderr = !errors_there_too;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out"), file);
    EXPECT_EQ(run.errors,
              errors_there_too ? "" : "Condensing\n..." + totals(3000, file.size() - 4));
  }
}

// A new output of a read-only input is read-only too; an output that exists
// keeps its own attribute.
TEST(ToolOnWindows, ReadOnlyInputsGiveReadOnlyOutputs) {
  TempDir dir;
  const Bytes data = sample_text(2000, 53);
  write_file(dir / "in", data);
  fs::permissions(dir / "in", fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(is_read_only(dir / "in"));

  EXPECT_EQ(run_tool({"S", utf8(dir / "in"), utf8(dir / "new.cnd")}).status, 0);
  EXPECT_TRUE(is_read_only(dir / "new.cnd"));
  EXPECT_EQ(read_file(dir / "new.cnd"), condense_bytes(data));

  write_file(dir / "existing.cnd", KEEP);
  EXPECT_EQ(run_tool({"S", utf8(dir / "in"), utf8(dir / "existing.cnd")}).status, 0);
  EXPECT_FALSE(is_read_only(dir / "existing.cnd"));
  EXPECT_EQ(read_file(dir / "existing.cnd"), condense_bytes(data));
  for (const char* name : {"in", "new.cnd"}) {
    fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
  }
}

// A read-only output is not written: named on standard error, left as it was.
TEST(ToolOnWindows, ReadOnlyOutputsAreNotWritten) {
  TempDir dir;
  write_file(dir / "in.cnd", condense_bytes(sample_text(2000, 59)));
  write_file(dir / "out", KEEP);
  fs::permissions(dir / "out", fs::perms::owner_write, fs::perm_options::remove);
  // Wine run by root writes read-only files as root writes any file.
  if (std::ofstream(dir / "out", std::ios::app)) {
    fs::permissions(dir / "out", fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "this process may write read-only files";
  }
  ToolProcess process;
  process.args = {"U", utf8(dir / "in.cnd"), utf8(dir / "out")};
  process.collect_stderr = true;
  const ToolOutcome run = run_tool_process(process);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            "condense: cannot open \"" + utf8(dir / "out") + "\" for writing: Permission denied\n");
  EXPECT_EQ(read_file(dir / "out"), KEEP);
  fs::permissions(dir / "out", fs::perms::owner_write, fs::perm_options::add);
}

// "-" with --stdio: standard input in, standard output out, every byte kept
// (line ends and Ctrl-Z included: the handles are never in text mode).
TEST(ToolOnWindows, StdioMovesEveryByteThroughTheStandardHandles) {
  TempDir dir;
  Bytes data = sample_text(4000, 61);
  for (size_t i = 0; i < data.size(); i += 97) data[i] = i % 2 == 0 ? '\r' : 0x1a;
  const Bytes file = condense_bytes(data);
  ToolProcess process;
  process.args = {"--stdio", "U", "-", "-"};
  process.stdin_data = text_of(file);
  process.stdout_path = (dir / "out").string();
  process.collect_stderr = true;
  const ToolOutcome run = run_tool_process(process);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(read_file(dir / "out"), data);

  write_file(dir / "in", data);
  ToolProcess condensing;
  condensing.args = {"--stdio", "S", utf8(dir / "in"), "-"};
  condensing.stdout_path = (dir / "in.cnd").string();
  condensing.collect_stderr = true;
  EXPECT_EQ(run_tool_process(condensing).status, 0);
  EXPECT_EQ(read_file(dir / "in.cnd"), file);
}

// A new output gets the input's modification time; one that existed keeps
// its own.
TEST(ToolOnWindows, NewOutputsGetTheInputsTime) {
  TempDir dir;
  write_file(dir / "in", sample_text(2000, 67));
  const fs::file_time_type past = fs::last_write_time(dir / "in") - std::chrono::hours(24 * 400);
  fs::last_write_time(dir / "in", past);
  EXPECT_EQ(run_tool({"S", utf8(dir / "in"), utf8(dir / "new.cnd")}).status, 0);
  EXPECT_EQ(fs::last_write_time(dir / "new.cnd"), past);
  write_file(dir / "existing.cnd", KEEP);
  EXPECT_EQ(run_tool({"S", utf8(dir / "in"), utf8(dir / "existing.cnd")}).status, 0);
  EXPECT_NE(fs::last_write_time(dir / "existing.cnd"), past);
}

}  // namespace
}  // namespace condense::testing

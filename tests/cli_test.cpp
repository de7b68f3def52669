// The console tool as a process: its command-line checks in order, the exact
// console text and exit status of normal runs and of every failure it reports,
// and which files exist afterwards with what content.
#include <gtest/gtest.h>

#include <cstdio>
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

std::string dots(uint64_t bytes) {
  return std::string((bytes + 1023) / 1024, '.');
}

// "\nINPUT : %7lu bytes\nOUTPUT: %7lu bytes\n", spelt out.
std::string totals(uint64_t bytes_in, uint64_t bytes_out) {
  char text[96];
  std::snprintf(text, sizeof(text), "\nINPUT : %7llu bytes\nOUTPUT: %7llu bytes\n",
                static_cast<unsigned long long>(bytes_in),
                static_cast<unsigned long long>(bytes_out));
  return text;
}

// Every refused command line: nothing on standard output (the words on
// standard error are checked in cli_words_test), status 1, and no file created,
// truncated or otherwise touched. "{in}" and "{out}" stand for an existing
// input and an output path, which is tried both absent and holding data.
TEST(ToolCommandLine, RefusedCommandLinesTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"S"},
      {"S", "{in}"},
      {"U", "{in}"},
      {"S", "{in}", "{out}", "extra"},
      {"U", "{in}", "{out}", "{out}"},
      {"", "{in}", "{out}"},
      {"s", "{in}", "{out}"},
      {"u", "{in}", "{out}"},
      {"SU", "{in}", "{out}"},
      {"SS", "{in}", "{out}"},
      {"S ", "{in}", "{out}"},
      {"X", "{in}", "{out}"},
      {"-", "{in}", "{out}"},
  };
  for (const bool output_exists : {false, true}) {
    for (const auto& pattern : cases) expect_refused_command_line(pattern, output_exists);
  }
}

// An input that cannot be opened is found before the output is touched.
TEST(ToolCommandLine, MissingInputLeavesTheOutputAlone) {
  for (const char* mode : {"S", "U"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    expect_refused_before_opening_output(dir, mode, (dir / "missing").string(), "");
  }
}

// An output that cannot be opened for writing (in a folder that does not
// exist, or a folder itself): status 1 and nothing on standard output, no
// folder created or written into, and the input untouched.
TEST(ToolCommandLine, OutputThatCannotBeOpenedFailsAndTouchesNothing) {
  for (const char* mode : {"S", "U"}) {
    TempDir dir;
    const Bytes input = condense_bytes(sample_text(500));
    write_file(dir / "in", input);
    fs::create_directory(dir / "a_directory");
    for (const fs::path& output : {dir / "missing_dir" / "out", dir / "a_directory"}) {
      SCOPED_TRACE(std::string(mode) + " " + output.string());
      const ToolRun run = run_tool({mode, (dir / "in").string(), output.string()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, "");
      EXPECT_FALSE(fs::exists(dir / "missing_dir"));
      EXPECT_TRUE(fs::is_empty(dir / "a_directory"));
      EXPECT_EQ(read_file(dir / "in"), input);
    }
  }
}

// The console text of whole runs in both directions, at the sizes where the
// dot count changes, and the files they leave: what "S" writes is what the
// passes produce, and "U" gives back the input.
TEST(ToolRuns, ConsoleTextAndFilesAtDotBoundaries) {
  for (const size_t size : {1u, 59u, 60u, 61u, 1024u, 1025u, 2048u, 2049u, 3000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const Bytes data = sample_text(size, static_cast<uint32_t>(size));
    write_file(dir / "in", data);
    const ToolRun condensed = run_tool({"S", (dir / "in").string(), (dir / "in.cnd").string()});
    const Bytes file = read_file(dir / "in.cnd");
    EXPECT_EQ(condensed.status, 0);
    EXPECT_EQ(file, condense_bytes(data));
    EXPECT_EQ(condensed.output, "Condensing\n" + dots(size) + totals(size, file.size() - 4));

    const ToolRun expanded = run_tool({"U", (dir / "in.cnd").string(), (dir / "out").string()});
    EXPECT_EQ(expanded.status, 0);
    EXPECT_EQ(expanded.output, "Expanding\n" + dots(size) + ".\n");
    EXPECT_EQ(read_file(dir / "out"), data);
  }
}

// The typical run spelt out in full, and a worked example of the format.
TEST(ToolRuns, LiteralConsoleTextAndBytes) {
  TempDir dir;
  write_file(dir / "in", sample_text(3000));
  const ToolRun run = run_tool({"S", (dir / "in").string(), (dir / "in.cnd").string()});
  const std::string output_count = std::to_string(read_file(dir / "in.cnd").size() - 4);
  EXPECT_EQ(run.output, "Condensing\n...\nINPUT :    3000 bytes\nOUTPUT: " +
                            std::string(7 - output_count.size(), ' ') + output_count + " bytes\n");

  write_file(dir / "abc", bytes_of("abc"));
  const ToolRun abc = run_tool({"S", (dir / "abc").string(), (dir / "abc.cnd").string()});
  EXPECT_EQ(abc.status, 0);
  EXPECT_EQ(abc.output, "Condensing\n.\nINPUT :       3 bytes\nOUTPUT:       4 bytes\n");
  EXPECT_EQ(read_file(dir / "abc.cnd"), (Bytes{0x03, 0x00, 0x00, 0x00, 0xF6, 0xFB, 0xBD, 0xE0}));
}

// Counts wider than seven columns take the room they need.
TEST(ToolRuns, WideTotalsTakeMoreColumns) {
  TempDir dir;
  write_file(dir / "in", Bytes(12'345'678, 'z'));
  const ToolRun run = run_tool({"S", (dir / "in").string(), (dir / "in.cnd").string()});
  EXPECT_EQ(run.status, 0);
  const std::string tail = "\nINPUT : 12345678 bytes\nOUTPUT: ";
  ASSERT_NE(run.output.find(tail), std::string::npos) << run.output.substr(run.output.size() - 60);
}

// An empty input condenses to the bare header; a zero header, with or without
// bytes after it, expands to nothing. Neither prints more than its banner, and
// an existing output is truncated.
TEST(ToolRuns, EmptyInputAndZeroHeader) {
  TempDir dir;
  write_file(dir / "empty", {});
  write_file(dir / "out", KEEP);
  const ToolRun condensed = run_tool({"S", (dir / "empty").string(), (dir / "out").string()});
  EXPECT_EQ(condensed.status, 0);
  EXPECT_EQ(condensed.output, "Condensing\n");
  EXPECT_EQ(read_file(dir / "out"), Bytes(4, 0));

  for (const Bytes& file : {Bytes(4, 0), Bytes{0, 0, 0, 0, 0xF6, 0xFB, 0x12}}) {
    write_file(dir / "zero.cnd", file);
    write_file(dir / "out", KEEP);
    const ToolRun expanded = run_tool({"U", (dir / "zero.cnd").string(), (dir / "out").string()});
    EXPECT_EQ(expanded.status, 0);
    EXPECT_EQ(expanded.output, "Expanding\n");
    EXPECT_EQ(read_file(dir / "out"), Bytes{});
  }
}

// The header that cannot be read: files of 0 to 3 bytes. The output is
// created (or truncated) and stays empty. A directory is refused before the
// output is opened.
TEST(ToolFailures, HeaderThatCannotBeRead) {
  TempDir dir;
  fs::create_directory(dir / "a_directory");
  std::vector<std::string> inputs;
  for (const size_t size : {0u, 1u, 2u, 3u}) {
    const std::string name = "short" + std::to_string(size);
    write_file(dir / name, Bytes(size, 0x05));
    inputs.push_back((dir / name).string());
  }
  inputs.push_back((dir / "a_directory").string());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    write_file(dir / "out", KEEP);
    const ToolRun run = run_tool({"U", input, (dir / "out").string()});
    const bool refused = input == (dir / "a_directory").string();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, refused ? "\nInput is a directory\n" : "Expanding\n\nUnable to read\n");
    EXPECT_EQ(read_file(dir / "out"), refused ? KEEP : Bytes{});
  }
}

// A read that fails at once, before the header: as for a file too short to
// hold one.
TEST(ToolFailures, HeaderWhoseReadFails) {
  TempDir dir;
  write_file(dir / "valid.cnd", condense_bytes(sample_text(100)));
  write_file(dir / "out", KEEP);
  Faults failing_read;
  failing_read.input_path = (dir / "valid.cnd").string();
  failing_read.read_fail_at = 0;
  const ToolOutcome run =
      run_tool_with_faults({"U", failing_read.input_path, (dir / "out").string()}, failing_read);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, "Expanding\n\nUnable to read\n");
  EXPECT_EQ(read_file(dir / "out"), Bytes{});
}

// The header that cannot be written: an output that takes nothing, and one
// that takes 2 of the 4 bytes, which stay. Reported before any progress. An
// input that reports 0 bytes gets the placeholder count of a file whose
// count is not yet known.
TEST(ToolFailures, HeaderThatCannotBeWritten) {
  for (const size_t size : {0u, 3000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir / "in", sample_text(size));
    const ToolRun full = run_tool({"S", (dir / "in").string(), "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.output, "Condensing\n\nUnable to write\n");

    Faults faults;
    faults.write_fail_at = 2;
    const ToolOutcome partial =
        run_with_faults_between("S", (dir / "in").string(), (dir / "out").string(), faults);
    EXPECT_EQ(partial.status, 1);
    EXPECT_EQ(partial.console, "Condensing\n\nUnable to write\n");
    const Bytes header = size == 0 ? Bytes(4, 0xFF) : condense_bytes(sample_text(size));
    EXPECT_EQ(read_file(dir / "out"), Bytes(header.begin(), header.begin() + 2));
  }
}

}  // namespace
}  // namespace condense::testing

namespace condense::testing {
namespace {

// U expands the first stream of its input, as ever; bytes after it in a
// file are named on standard error as a note, while the console text, the
// output and the status are those of the stream alone. -q leaves the note
// out, and a pipe is not read on to count what follows.
TEST(ToolExpand, BytesAfterTheStreamAreNamedNotExpanded) {
  const Bytes data = sample_text(5000, 11);
  const Bytes stream = condense_bytes(data);
  struct Case {
    const char* what;
    std::string after;
    std::vector<std::string> options;
    bool piped;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"nothing after", "", {}, false, false},
      {"14 bytes after", "trailing bytes", {}, false, true},
      {"a second stream after", text_of(stream), {}, false, true},
      {"-q", "trailing bytes", {"-q"}, false, false},
      {"from a pipe", "trailing bytes", {"--stdio"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes input = stream;
    input.insert(input.end(), c.after.begin(), c.after.end());
    write_file(dir / "in.cnd", input);
    ToolProcess process;
    process.args = c.options;
    const std::string in = (dir / "in.cnd").string();
    process.args.insert(process.args.end(), {"U", c.piped ? "-" : in, (dir / "out").string()});
    if (c.piped) process.stdin_data = text_of(input);
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out"), data);
    if (c.options.empty()) {
      EXPECT_EQ(run.console, "Expanding\n" + dots(data.size()) + ".\n");
    }
    const std::string note = "condense: " + in_name_quotes(in) + ": " +
                             std::to_string(c.after.size()) +
                             " bytes after the condensed stream were left unread\n";
    EXPECT_EQ(run.errors, c.noted ? note : "");
  }
}

}  // namespace
}  // namespace condense::testing

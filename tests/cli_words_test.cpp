// The console tool's words on standard error for the failures that print no
// console text: a refused command line (with the usage after it), an input
// that cannot be opened and an output that cannot be created, each with its
// path quoted so that no byte of it can start a line of its own; and the
// help and the version on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"
#include "support/tool_refusals.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

const std::string USAGE_LINES =
    "Usage: condense S INPUT OUTPUT    condense INPUT into OUTPUT\n"
    "       condense U INPUT OUTPUT    expand INPUT, a condensed file, into OUTPUT\n";
const std::string SHORT_USAGE = USAGE_LINES + "Try 'condense --help' for more.\n";

// A line feed in a name as this system's error lines show it.
#ifdef _WIN32
const std::string LINE_FEED_SHOWN = "<0a>";
#else
const std::string LINE_FEED_SHOWN = "\\n";
#endif

// "unknown mode <mode quoted> (use S or U)".
std::string bad_thread_count(const std::string& option) {
  return "invalid thread count in " + in_name_quotes(option) + " (use 0 to 64)";
}

std::string unknown_mode(const std::string& shown) {
  return "unknown mode " + in_name_quotes(shown) + " (use S or U)";
}

ToolOutcome run_collecting_stderr(const std::vector<std::string>& args) {
  ToolProcess process;
  process.args = args;
  process.collect_stderr = true;
  return run_tool_process(process);
}

// Every refused command line: what is wrong, then the usage, on standard
// error; nothing on standard output, status 1, and no file touched. "{in}"
// and "{out}" stand for an existing input and an output path, which is tried
// both absent and holding data.
TEST(ToolWords, RefusedCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  const std::vector<Case> cases = {
      {{}, "expected 3 arguments, got 0"},
      {{"S"}, "expected 3 arguments, got 1"},
      {{"-x"}, "expected 3 arguments, got 1"},
      {{"--helps"}, "expected 3 arguments, got 1"},
      {{"S", "{in}"}, "expected 3 arguments, got 2"},
      {{"--help", "{in}"}, "expected 3 arguments, got 2"},
      {{"-V", "-h"}, "expected 3 arguments, got 2"},
      {{"S", "{in}", "{out}", "extra"}, "expected 3 arguments, got 4"},
      {{"U", "{in}", "{out}", "{out}"}, "expected 3 arguments, got 4"},
      {{"s", "{in}", "{out}"}, unknown_mode("s")},
      {{"u", "{in}", "{out}"}, unknown_mode("u")},
      {{"SU", "{in}", "{out}"}, unknown_mode("SU")},
      {{"S ", "{in}", "{out}"}, unknown_mode("S ")},
      {{"", "{in}", "{out}"}, unknown_mode("")},
      {{"--help", "{in}", "{out}"}, unknown_mode("--help")},
      {{"S\n", "{in}", "{out}"}, unknown_mode("S" + LINE_FEED_SHOWN)},
      // Options stand before the mode letter, and only before S.
      // The output forgotten after options: the letter is named, not the
      // first option taken for it.
      {{"--best", "S", "{in}"}, in_name_quotes("S") + " needs an INPUT and an OUTPUT after it"},
      {{"-q", "--fast", "S", "{in}"},
       in_name_quotes("S") + " needs an INPUT and an OUTPUT after it"},
      {{"-q", "U", "{in}"}, in_name_quotes("U") + " needs an INPUT and an OUTPUT after it"},
      {{"--best", "S"}, in_name_quotes("S") + " needs an INPUT and an OUTPUT after it"},
      {{"--quick", "S", "{in}", "{out}"}, "unknown option " + in_name_quotes("--quick")},
      {{"-b", "S", "{in}", "{out}"}, "unknown option " + in_name_quotes("-b")},
      {{"--best", "--threads=2", "X", "{in}", "{out}"}, unknown_mode("X")},
      {{"--threads=65", "S", "{in}", "{out}"}, bad_thread_count("--threads=65")},
      {{"--threads=", "S", "{in}", "{out}"}, bad_thread_count("--threads=")},
      {{"--threads=-1", "S", "{in}", "{out}"}, bad_thread_count("--threads=-1")},
      {{"--threads=2x", "S", "{in}", "{out}"}, bad_thread_count("--threads=2x")},
      {{"--threads", "S", "{in}", "{out}"}, "unknown option " + in_name_quotes("--threads")},
      {{"--best", "U", "{in}", "{out}"}, "options are for S only; U reads what every mode writes"},
      {{"-q", "--threads=2", "U", "{in}", "{out}"},
       "options are for S only; U reads what every mode writes"},
      {{"--quiet", "-x", "S", "{in}", "{out}"}, "unknown option " + in_name_quotes("-x")},
      {{"--list"}, in_name_quotes("--list") + " needs at least one file"},
      {{"--test"}, in_name_quotes("--test") + " needs at least one file"},
      // With options, the operands after them are counted first.
      {{"--fast", "S", "{in}", "{out}", "extra"}, "expected 3 arguments after the options, got 4"},
      {{"-q", "U", "{in}", "{out}", "{out}"}, "expected 3 arguments after the options, got 4"},
      {{"-q", "-f", "S", "{in}", "{out}", "x", "y"},
       "expected 3 arguments after the options, got 5"},
      {{"-q", "--list"}, in_name_quotes("--list") + " needs at least one file"},
  };
  for (const bool output_exists : {false, true}) {
    for (const Case& c : cases) {
      expect_refused_command_line(c.args, output_exists, [&](const ToolOutcome& run) {
        EXPECT_EQ(run.errors, "condense: " + c.complaint + "\n" + SHORT_USAGE);
      });
    }
  }
}

// A file that cannot be opened is named on standard error with the reason;
// standard output stays silent, the status is 1, and nothing is created,
// truncated or otherwise touched.
TEST(ToolWords, FilesThatCannotBeOpenedAreNamed) {
  struct Case {
    const char* what;
    std::string input;   // a name in the folder
    std::string output;  // a name in the folder
    std::string named;   // the file the line names
    std::string line;    // with {} for the path of `named`, quoted
  };
  std::vector<Case> cases = {
      {"a missing input", "missing", "out", "missing", "cannot open {}: No such file or directory"},
      {"an output in a missing folder", "in", "missing_dir/out", "missing_dir/out",
       "cannot create {}: No such file or directory"},
      {"an output under a file", "in", "in/out", "in/out", "cannot create {}: Not a directory"},
      {"an output that is a folder", "in", "a_directory", "a_directory",
       "cannot open {} for writing: Is a directory"},
  };
  // Root may write anywhere; Windows has no permission bits to refuse with.
  if (permission_bits_are_enforced()) {
    cases.push_back({"an output in a read-only folder", "in", "read_only/out", "read_only/out",
                     "cannot create {}: Permission denied"});
    cases.push_back({"an input that may not be read", "unreadable", "out", "unreadable",
                     "cannot open {}: Permission denied"});
  }
  for (const char* mode : {"S", "U"}) {
    for (const Case& c : cases) {
      for (const bool output_exists : {false, true}) {
        SCOPED_TRACE(std::string(mode) + ", " + c.what + (output_exists ? ", out exists" : ""));
        TempDir dir;
        const Bytes input = condense_bytes(sample_text(500));
        write_file(dir / "in", input);
        write_file(dir / "unreadable", input);
        fs::permissions(dir / "unreadable", fs::perms::none);
        fs::create_directory(dir / "a_directory");
        fs::create_directory(dir / "read_only");
        fs::permissions(dir / "read_only", fs::perms::owner_read | fs::perms::owner_exec);
        if (output_exists) write_file(dir / "out", KEEP);
        const std::set<std::string> before = names_in(dir.path());

        // The paths as the system writes them: on Windows with backslashes,
        // which its quoting shows as they are.
        const ToolOutcome run =
            run_collecting_stderr({mode, (dir / c.input).string(), (dir / c.output).string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "");
        std::string line = "condense: " + c.line + "\n";
        line.replace(line.find("{}"), 2, in_name_quotes((dir / c.named).string()));
        EXPECT_EQ(run.errors, line);
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_TRUE(fs::is_empty(dir / "a_directory"));
        EXPECT_TRUE(fs::is_empty(dir / "read_only"));
        EXPECT_EQ(read_file(dir / "in"), input);
        if (output_exists) {
          EXPECT_EQ(read_file(dir / "out"), KEEP);
        }
        fs::permissions(dir / "read_only", fs::perms::owner_all);
      }
    }
  }
}

// A path is shown between single quotes, a quote or backslash in it escaped,
// and every byte that is not printable (controls, delete, bytes that are not
// well-formed UTF-8, C1 controls, line separators and direction overrides)
// as \xHH or a C escape: a name can neither break the line nor restyle the
// terminal. Printable UTF-8 stays as it is.
TEST(ToolWords, PathsAreQuotedOnOneLine) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // Longer than any buffer a line is built in, with escapes throughout.
  std::string long_name;
  std::string long_shown;
  for (int i = 0; i < 200; ++i) {
    long_name += "folder\x1b" + std::to_string(i) + "\n/";
    long_shown += "folder\\x1b" + std::to_string(i) + "\\n/";
  }
  long_name += "end";
  long_shown += "end";
  const std::vector<Case> cases = {
      {long_name, long_shown},
      {"new\nline", "new\\nline"},
      {"\nline start", "\\nline start"},
      {"carriage\rreturn", "carriage\\rreturn"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[31mred", "esc\\x1b[31mred"},
      {"bell\a", "bell\\x07"},
      {"delete\x7f", "delete\\x7f"},
      {"quote'd", "quote\\'d"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1 csi \xc2\x9b", "c1 csi \\xc2\\x9b"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"invalid \xff\xfe", "invalid \\xff\\xfe"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
      {"cut short \xe2\x82", "cut short \\xe2\\x82"},
      {"lone continuation \x80", "lone continuation \\x80"},
      {"line separator \xe2\x80\xa8", "line separator \\xe2\\x80\\xa8"},
      {"override \xe2\x80\xae", "override \\xe2\\x80\\xae"},
      {"isolate \xe2\x81\xa6", "isolate \\xe2\\x81\\xa6"},
  };
  TempDir dir;
  write_file(dir / "in", condense_bytes(sample_text(100)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 80));
    const std::string missing = (dir / c.name).string();
    const ToolOutcome input = run_collecting_stderr({"S", missing, (dir / "out").string()});
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.errors, "condense: cannot open '" + dir.path().string() + "/" + c.shown +
                                "': No such file or directory\n");
    const std::string uncreatable = (dir / c.name / "out").string();
    const ToolOutcome output = run_collecting_stderr({"U", (dir / "in").string(), uncreatable});
    EXPECT_EQ(output.errors, "condense: cannot create '" + dir.path().string() + "/" + c.shown +
                                 "/out': No such file or directory\n");
    for (const std::string& errors : {input.errors, output.errors}) {
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      EXPECT_TRUE(std::none_of(errors.begin(), errors.end() - 1, [](char byte) {
        return byte >= 0 && byte < 0x20;
      })) << errors;
    }
    // A mode gets the same treatment.
    const ToolOutcome mode = run_collecting_stderr({c.name, "a", "b"});
    EXPECT_EQ(mode.errors, "condense: unknown mode '" + c.shown + "' (use S or U)\n" + SHORT_USAGE);
  }
}

// -h, --help, -V and --version, each as the sole argument: on standard
// output, status 0, nothing on standard error, no file touched.
TEST(ToolWords, HelpAndVersion) {
  const std::string version_line = std::string("condense ") + condense::version() + "\n";
  EXPECT_EQ(version_line, std::string("condense ") + CONDENSE_VERSION_STRING + "\n");
  for (const char* option : {"-h", "--help", "-V", "--version"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    ToolProcess process;
    process.args = {option};
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    if (option[1] == 'V' || option[2] == 'v') {
      EXPECT_EQ(run.console, version_line);
      continue;
    }
    EXPECT_EQ(run.console.substr(0, USAGE_LINES.size()), USAGE_LINES);
    for (const char* part :
         {"condense -h | --help", "condense -V | --version", "--fast", "--balanced", "--best",
          "--threads=N", "Exit status: 0 when the pass completed, 1 for any failure.",
          "Manual: man condense\n"}) {
      EXPECT_NE(run.console.find(part), std::string::npos) << part;
    }
  }
}

// Help or version text that cannot be written is a failure: status 1 and the
// reason on standard error.
TEST(ToolWords, HelpThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ToolProcess process;
    process.args = {option};
    process.stdout_path = "/dev/full";
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "condense: cannot write to standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace condense::testing

// --list and --test: what they print for good, cut, damaged, empty and
// short files, each failure named on standard error while the other files
// are still looked at, and the status 1 when any failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// Writes the sample files once per test into its own temporary folder and hands out their full
// paths. No file called "missing" is ever written, and the cases for an input that cannot be
// opened rely on that.
class ReportFiles {
 public:
  ReportFiles() {
    const Bytes data = sample_text(50000, 8);
    good_ = condense_bytes(data);
    write_file(dir_ / "good.cnd", good_);
    // Keeps the 4-byte count of 50000 but only part of the stream, so --list can still describe
    // the file while --test finds it truncated. The sample must condense to more than 1000 bytes
    // for this range to be valid.
    write_file(dir_ / "cut.cnd", Bytes(good_.begin(), good_.begin() + 1000));
    // Condensing nothing leaves just the 4-byte header with a count of 0, the "4" and "0" in the
    // expected rows.
    write_file(dir_ / "empty.cnd", condense_bytes({}));
    // Two bytes, too few to hold the 4-byte count.
    write_file(dir_ / "short", bytes_of("ab"));
    // 100 bytes "a" under a count of 99: the last copy runs a byte past it.
    Bytes damaged = condense_bytes(Bytes(100, 'a'));
    // The count is stored low byte first, so changing byte 0 from 100 to 99 lowers it by one and
    // leaves the stream itself untouched.
    damaged[0] = 99;
    write_file(dir_ / "damaged.cnd", damaged);
  }
  // Returns a string, not a path, so that expected rows can be built as text + files / "name"; the
  // slash binds before the plus.
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
  size_t good_size() const { return good_.size(); }

 private:
  TempDir dir_;
  Bytes good_;
};

struct ReportCase {
  const char* what;
  // The name "." is also passed as given, so messages about the folder show a bare dot.
  std::vector<std::string> files;  // in ReportFiles, or as given when starting with '/'
  int status;
  // Only the --list test reads this; cases for --test leave it empty because that form must print
  // nothing.
  std::vector<std::string> lines;  // standard output after --list's header line
  std::string errors;              // with {NAME} for the path of file NAME
};

// Runs the tool once with all files of the case, in order, after the form. The expected messages
// come back through errors, since the temporary folder's path is known only at run time.
ToolOutcome run_report(const char* form, const ReportFiles& files, const ReportCase& c,
                       std::string& errors) {
  ToolProcess process;
  process.args = {form};
  errors = c.errors;
  for (const std::string& name : c.files) {
    const std::string path = name[0] == '/' || name == "." ? name : files / name;
    process.args.push_back(path);
    const std::string placeholder = "{" + name + "}";
    const size_t at = errors.find(placeholder);
    // Names without a placeholder, such as good files or a second mention of the same file, leave
    // the text as it is.
    if (at != std::string::npos) errors.replace(at, placeholder.size(), path);
  }
  // Kept apart from standard output, so rows and failure messages can each be compared in full.
  process.collect_stderr = true;
  return run_tool_process(process);
}

TEST(ToolFileReport, ListShowsSizesAndNamesFilesWithoutAHeader) {
  const ReportFiles files;
  const std::string header = "  compressed  uncompressed  ratio  name\n";
  char good[128];
  // The ratio is the share saved: the cut file's 1000 bytes against a count of 50000 give 100 *
  // 49000 / 50000 = 98.0%. The row stops before the name, which each case appends.
  std::snprintf(good, sizeof(good), "%12zu  %12u  %5.1f%%  ", files.good_size(), 50000u,
                100.0 * (50000.0 - static_cast<double>(files.good_size())) / 50000.0);
  const std::vector<ReportCase> cases = {
      {"a good file", {"good.cnd"}, 0, {good + files / "good.cnd"}, ""},
      {"a cut file: its header still tells",
       {"cut.cnd"},
       0,
       {"        1000         50000   98.0%  " + files / "cut.cnd"},
       ""},
      {"an empty stream",
       {"empty.cnd"},
       0,
       {"           4             0    0.0%  " + files / "empty.cnd"},
       ""},
      {"a file without a header among good ones",
       {"good.cnd", "short", "empty.cnd"},
       1,
       {good + files / "good.cnd", "           4             0    0.0%  " + files / "empty.cnd"},
       "condense: '{short}': not a condensed file: shorter than its 4-byte header\n"},
      {"a missing file and a folder",
       {"missing", "."},
       1,
       {},
       "condense: cannot open '{missing}': No such file or directory\n"
       "condense: cannot read '.': Is a directory\n"},
      {"a device",
       {"/dev/null", "good.cnd"},
       1,
       {good + files / "good.cnd"},
       "condense: '/dev/null': a terminal or device, not a file\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string errors;
    const ToolOutcome run = run_report("--list", files, c, errors);
    EXPECT_EQ(run.status, c.status);
    // The header line is expected even when no file yields a row, as with the missing file and the
    // folder.
    std::string expected = header;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(run.console, expected);
    EXPECT_EQ(run.errors, errors);
  }
}

TEST(ToolFileReport, TestNamesTruncatedDamagedAndUnreadableFiles) {
  const ReportFiles files;
  // Good files stand after the bad ones as well, so a run that stopped early or complained about a
  // good file would differ in its messages or status.
  const std::vector<ReportCase> cases = {
      {"good files: silence", {"good.cnd", "empty.cnd"}, 0, {}, ""},
      {"a cut file among good ones",
       {"good.cnd", "cut.cnd", "good.cnd"},
       1,
       {},
       "condense: '{cut.cnd}': Compressed data is truncated\n"},
      {"a damaged file among good ones",
       {"good.cnd", "damaged.cnd", "empty.cnd"},
       1,
       {},
       "condense: '{damaged.cnd}': Compressed data is damaged: it runs past the length in its "
       "header\n"},
      {"no header, missing, a folder",
       {"short", "missing", "."},
       1,
       {},
       "condense: '{short}': not a condensed file: shorter than its 4-byte header\n"
       "condense: cannot open '{missing}': No such file or directory\n"
       "condense: cannot read '.': Is a directory\n"},
      {"a device",
       {"/dev/null"},
       1,
       {},
       "condense: '/dev/null': a terminal or device, not a file\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string errors;
    const ToolOutcome run = run_report("--test", files, c, errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, errors);
  }
}

// -q and --stdio stand before --list and --test as before S and U: -q
// leaves only the failures, and with --stdio "-" is standard input.
TEST(ToolFileReport, QuietAndStdioBeforeTheFileForms) {
  const ReportFiles files;
  struct Case {
    std::vector<std::string> args;  // files named as in ReportFiles
    bool piped_good;                // standard input holds good.cnd
    int status;
    // Empty means standard output must hold nothing at all, not that any start will do.
    std::string console_start;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {{"-q", "--list", "good.cnd"}, false, 0, "", ""},
      {{"-q", "--test", "good.cnd", "cut.cnd"},
       false,
       1,
       "",
       "condense: '{cut.cnd}': Compressed data is truncated\n"},
      {{"--stdio", "--test", "-"}, true, 0, "", ""},
      {{"--quiet", "--stdio", "--list", "-"}, true, 0, "", ""},
      {{"--stdio", "--list", "-"}, true, 0, "  compressed  uncompressed  ratio  name\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    ToolProcess process;
    std::string errors = c.errors;
    for (const std::string& arg : c.args) {
      // Only names containing ".cnd" become paths in the folder; options and "-" must reach the
      // tool unchanged.
      const bool named = arg.find(".cnd") != std::string::npos;
      process.args.push_back(named ? files / arg : arg);
      const std::string placeholder = "{" + arg + "}";
      const size_t at = errors.find(placeholder);
      if (named && at != std::string::npos) errors.replace(at, placeholder.size(), files / arg);
    }
    if (c.piped_good) process.stdin_data = text_of(read_file(files / "good.cnd"));
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, c.status);
    if (c.console_start.empty()) {
      EXPECT_EQ(run.console, "");
    } else {
      // Only the header and the end of the output are compared; the sizes in the row are left to
      // the --list test above.
      EXPECT_EQ(run.console.substr(0, c.console_start.size()), c.console_start);
      // The one line, for standard input, named "-".
      EXPECT_EQ(run.console.substr(run.console.size() - 5), "%  -\n");
    }
    EXPECT_EQ(run.errors, errors);
  }
}

}  // namespace
}  // namespace condense::testing

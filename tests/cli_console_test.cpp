// The console tool's text and its standard descriptors: console text never
// lands in the data (an output that is standard output, descriptors closed at
// start), and a console that cannot be written (its reader gone, a full
// device) costs the text, reported once, but never the work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/same_bytes.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

std::string cannot_write_report(int error) {
  return std::string("condense: cannot write to standard output: ") + std::strerror(error) + "\n";
}

// Inputs for every case: text to condense, its condensed file, and that file
// cut in half (expanding it fails after some output).
class ConsoleFiles {
 public:
  ConsoleFiles() {
    const Bytes data = sample_text(300000, 23);
    const Bytes file = condense_bytes(data);
    write_file(dir_ / "plain", data);
    write_file(dir_ / "file.cnd", file);
    write_file(dir_ / "cut.cnd", Bytes(file.begin(), file.begin() + file.size() / 2));
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

// What a run into a plain file prints and writes: the reference every case is
// held to.
struct Reference {
  int status = -1;
  std::string text;
  std::string data;
};

Reference reference_run(const ConsoleFiles& files, const std::string& mode,
                        const std::string& input) {
  const fs::path output = files / "reference.out";
  fs::remove(output);
  const ToolRun run = run_tool({mode, (files / input).string(), output.string()});
  return {run.status, run.output, fs::exists(output) ? text_of(read_file(output)) : ""};
}

enum class Stdout { pipe, file, full, reader_gone };
enum class Stderr { collected, full, same_as_stdout };
enum class Text { on_stderr, nowhere };

struct ConsoleCase {
  const char* what;
  const char* mode;
  const char* input;  // a file of ConsoleFiles
  bool output_is_stdout;
  Stdout stdout_is;
  Stderr stderr_is;
  const char* closed;  // the descriptors closed at start, as digits
  Text text;           // where the reference console text must appear
  std::string report;  // what standard error holds besides that text
};

// Every case: the status and the data are those of a run into a plain file,
// wherever the data go, and the console text appears exactly where the case
// says, or nowhere.
TEST(ToolConsole, TextNeverReachesTheDataAndNeverStopsTheWork) {
  const std::string broken_pipe = cannot_write_report(EPIPE);
  const std::string full = cannot_write_report(ENOSPC);
  constexpr bool TO_STDOUT = true;
  constexpr bool TO_FILE = false;
  const std::vector<ConsoleCase> cases = {
      {"U into /dev/stdout, a file", "U", "file.cnd", TO_STDOUT, Stdout::file, Stderr::collected,
       "", Text::on_stderr, ""},
      {"S into /dev/stdout, a file", "S", "plain", TO_STDOUT, Stdout::file, Stderr::collected, "",
       Text::on_stderr, ""},
      {"S into /dev/stdout, a pipe", "S", "plain", TO_STDOUT, Stdout::pipe, Stderr::collected, "",
       Text::on_stderr, ""},
      {"U into /dev/stdout, a pipe", "U", "file.cnd", TO_STDOUT, Stdout::pipe, Stderr::collected,
       "", Text::on_stderr, ""},
      {"U of a cut file into /dev/stdout: the failure message as well", "U", "cut.cnd", TO_STDOUT,
       Stdout::pipe, Stderr::collected, "", Text::on_stderr, ""},
      {"S of a directory into /dev/stdout: a refusal as well", "S", ".", TO_STDOUT, Stdout::file,
       Stderr::collected, "", Text::on_stderr, ""},
      {"U into /dev/stdout, standard error the same file: no text at all", "U", "file.cnd",
       TO_STDOUT, Stdout::file, Stderr::same_as_stdout, "", Text::nowhere, ""},
      {"U into /dev/stdout, standard error full: the text is lost, unreported", "U", "file.cnd",
       TO_STDOUT, Stdout::pipe, Stderr::full, "", Text::nowhere, ""},
      {"U with descriptors 0 and 1 closed", "U", "file.cnd", TO_FILE, Stdout::pipe,
       Stderr::collected, "01", Text::nowhere, ""},
      {"S with descriptors 0, 1 and 2 closed", "S", "plain", TO_FILE, Stdout::pipe,
       Stderr::collected, "012", Text::nowhere, ""},
      {"U with descriptors 1 and 2 closed", "U", "file.cnd", TO_FILE, Stdout::pipe,
       Stderr::collected, "12", Text::nowhere, ""},
      {"S with descriptor 1 closed", "S", "plain", TO_FILE, Stdout::pipe, Stderr::collected, "1",
       Text::nowhere, ""},
      {"S, the reader of the console gone", "S", "plain", TO_FILE, Stdout::reader_gone,
       Stderr::collected, "", Text::nowhere, broken_pipe},
      {"U, the reader of the console gone", "U", "file.cnd", TO_FILE, Stdout::reader_gone,
       Stderr::collected, "", Text::nowhere, broken_pipe},
      {"S, standard output full", "S", "plain", TO_FILE, Stdout::full, Stderr::collected, "",
       Text::nowhere, full},
      {"U of a cut file, standard output full: the failure named on standard error", "U", "cut.cnd",
       TO_FILE, Stdout::full, Stderr::collected, "", Text::nowhere,
       full + "condense: Compressed data is truncated\n"},
  };
  const ConsoleFiles files;
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Reference reference = reference_run(files, c.mode, c.input);
    const fs::path output = files / "out";
    const fs::path stdout_file = files / "stdout";
    fs::remove(output);

    ToolProcess process;
    process.args = {c.mode, (files / c.input).string(),
                    c.output_is_stdout ? "/dev/stdout" : output.string()};
    if (c.stdout_is == Stdout::file) process.stdout_path = stdout_file.string();
    if (c.stdout_is == Stdout::full) process.stdout_path = "/dev/full";
    process.console_reader_gone = c.stdout_is == Stdout::reader_gone;
    process.collect_stderr = c.stderr_is == Stderr::collected;
    if (c.stderr_is == Stderr::full) process.stderr_path = "/dev/full";
    process.stderr_to_stdout = c.stderr_is == Stderr::same_as_stdout;
    for (const char* digit = c.closed; *digit != '\0'; ++digit) {
      process.closed_descriptors.push_back(*digit - '0');
    }
    const ToolOutcome run = run_tool_process(process);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, reference.status);
    std::string data;
    if (!c.output_is_stdout) {
      data = fs::exists(output) ? text_of(read_file(output)) : "";
    } else if (c.stdout_is == Stdout::file) {
      data = text_of(read_file(stdout_file));
    } else {
      data = run.console;
    }
    EXPECT_TRUE(same_bytes(data, reference.data));
    // A collected standard output that holds no data holds nothing.
    if (c.stdout_is == Stdout::pipe && !c.output_is_stdout) {
      EXPECT_EQ(run.console, "");
    }
    if (process.collect_stderr) {
      EXPECT_EQ(run.errors, (c.text == Text::on_stderr ? reference.text : "") + c.report);
    }
  }
}

// A data output that is a pipe without a reader is a failed write, reported
// as such (here on standard error, since the output is standard output), and
// does not kill the tool.
TEST(ToolConsole, DataOutputWithoutAReaderIsAFailedWrite) {
  const ConsoleFiles files;
  for (const char* mode : {"S", "U"}) {
    SCOPED_TRACE(mode);
    ToolProcess process;
    process.args = {mode, (files / (mode[0] == 'S' ? "plain" : "file.cnd")).string(),
                    "/dev/stdout"};
    process.console_reader_gone = true;
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    // The banner, any number of dots, then the message.
    const std::string banner = mode[0] == 'S' ? "Condensing\n" : "Expanding\n";
    const std::string tail = "\nUnable to write\n";
    const bool framed = run.errors.size() >= banner.size() + tail.size() &&
                        run.errors.rfind(banner, 0) == 0 &&
                        run.errors.compare(run.errors.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_TRUE(framed &&
                run.errors.find_first_not_of('.', banner.size()) == run.errors.size() - tail.size())
        << run.errors;
  }
}

}  // namespace
}  // namespace condense::testing

// The console tool ended by a signal in the middle of a run: SIGINT, SIGTERM
// and SIGHUP remove the output the run created or truncated, and nothing
// else, and the tool still ends by that signal; a kill that cannot be caught
// leaves a file that reads as truncated rather than as complete. The signals
// are raised by the fault shim once the input has delivered a chosen number
// of bytes, so every case stops at the same point each time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/same_bytes.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// A text of 300,000 bytes and its condensed file, in a folder of their own.
class SignalFiles {
 public:
  SignalFiles() : data_(sample_text(300000, 29)), file_(condense_bytes(data_)) {
    write_file(dir_ / "plain", data_);
    write_file(dir_ / "file.cnd", file_);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& path() const { return dir_.path(); }
  const Bytes& data() const { return data_; }
  const Bytes& file() const { return file_; }

 private:
  TempDir dir_;
  Bytes data_;
  Bytes file_;
};

// Runs `mode` on `input` ("/dev/stdin" takes the text through a pipe) into
// `output`, raising `signal_number` once `raise_at` input bytes have arrived.
ToolOutcome run_interrupted(const SignalFiles& files, const std::string& mode,
                            const std::string& input, const std::string& output, int signal_number,
                            uint64_t raise_at) {
  ToolProcess process;
  process.args = {mode, input, output};
  if (input == "/dev/stdin") process.stdin_data = text_of(files.data());
  Faults faults;
  faults.input_path = input;
  faults.output_path = output;
  faults.raise_at = raise_at;
  faults.raise_signal = signal_number;
  process.faults = faults;
  return run_tool_process(process);
}

// Each signal, in both modes, from a file and (condensing) from a pipe, into a
// new output and over an existing one: the tool dies by the signal, the
// output is gone, the input is untouched, and nothing else appeared.
TEST(ToolSignals, InterruptingSignalsRemoveTheOutput) {
  struct Case {
    const char* mode;
    const char* input;  // a file of SignalFiles, or /dev/stdin
  };
  const std::vector<Case> runs = {{"S", "plain"}, {"U", "file.cnd"}, {"S", "/dev/stdin"}};
  const SignalFiles files;
  for (const Case& c : runs) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      for (const bool output_existed : {false, true}) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.input + ", signal " +
                     std::to_string(signal_number) +
                     (output_existed ? ", over an existing output" : ", a new output"));
        const fs::path output = files / "out";
        if (output_existed) write_file(output, KEEP);
        const std::string input =
            std::string(c.input) == "/dev/stdin" ? c.input : (files / c.input).string();
        // Part way through: a few blocks of the input, some output written.
        const uint64_t raise_at = (c.mode[0] == 'S' ? files.data() : files.file()).size() / 2;
        const ToolOutcome run =
            run_interrupted(files, c.mode, input, output.string(), signal_number, raise_at);
        EXPECT_EQ(run.signal, signal_number);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(names_in(files.path()), (std::set<std::string>{"plain", "file.cnd"}));
        EXPECT_TRUE(same_bytes(read_file(files / "plain"), files.data()));
        EXPECT_TRUE(same_bytes(read_file(files / "file.cnd"), files.file()));
        fs::remove(output);
      }
    }
  }
}

// Only the regular file that the run opened is removed: a symbolic link to a
// file (the link and its target both stay) and a FIFO are left in place.
TEST(ToolSignals, OnlyTheRunsOwnRegularFileIsRemoved) {
  const SignalFiles files;
  TempDir dir;
  write_file(dir / "target", KEEP);
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A reader, so that the tool's open of the FIFO does not wait.
  const int fifo_reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo_reader, 0);
  for (const char* mode : {"S", "U"}) {
    for (const char* output : {"link", "fifo"}) {
      SCOPED_TRACE(std::string(mode) + " into " + output);
      const std::string input = (files / (mode[0] == 'S' ? "plain" : "file.cnd")).string();
      // At the first read: nothing but a header has reached the output yet.
      const ToolOutcome run =
          run_interrupted(files, mode, input, (dir / output).string(), SIGTERM, 1);
      EXPECT_EQ(run.signal, SIGTERM);
      EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"target", "link", "fifo"}));
      EXPECT_TRUE(fs::is_symlink(dir / "link"));
      EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    }
  }
  ::close(fifo_reader);
}

// A signal that the tool started with ignored (as under nohup) stays ignored:
// the run completes as if nothing had happened.
TEST(ToolSignals, SignalIgnoredAtStartChangesNothing) {
  const SignalFiles files;
  for (const char* mode : {"S", "U"}) {
    SCOPED_TRACE(mode);
    const bool condensing = mode[0] == 'S';
    ToolProcess process;
    process.args = {mode, (files / (condensing ? "plain" : "file.cnd")).string(),
                    (files / "out").string()};
    process.ignored_signals = {SIGHUP};
    Faults faults;
    faults.input_path = process.args[1];
    faults.output_path = process.args[2];
    faults.raise_at = (condensing ? files.data().size() : files.file().size()) / 2;
    faults.raise_signal = SIGHUP;
    process.faults = faults;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    const Bytes left = fs::exists(files / "out") ? read_file(files / "out") : Bytes{};
    EXPECT_TRUE(same_bytes(left, condensing ? files.file() : files.data()));
  }
}

// A kill that cannot be caught leaves the output as it was. Condensing a
// pipe, or an input that reports 0 bytes, the count is not known until the
// end, and the file left reads as truncated: expanding it fails.
TEST(ToolSignals, UncatchableKillLeavesAFileThatReadsAsTruncated) {
  struct Case {
    const char* input;
    uint64_t kill_at;
  };
  const SignalFiles files;
  // The pipe is killed once some of the stream is out; the command line
  // holds too little for more than one read.
  for (const Case& c : {Case{"/dev/stdin", 200000}, Case{COMMAND_LINE_FILE, 1}}) {
    SCOPED_TRACE(c.input);
    const fs::path output = files / "out";
    const ToolOutcome run =
        run_interrupted(files, "S", c.input, output.string(), SIGKILL, c.kill_at);
    EXPECT_EQ(run.signal, SIGKILL);
    const Bytes left = read_file(output);
    EXPECT_EQ(Bytes(left.begin(), left.begin() + std::min<size_t>(left.size(), 4)), Bytes(4, 0xFF));
    const ToolRun expanded = run_tool({"U", output.string(), (files / "back").string()});
    EXPECT_EQ(expanded.status, 1);
    const std::string tail = "\nCompressed data is truncated\n";
    EXPECT_TRUE(expanded.output.size() >= tail.size() &&
                expanded.output.compare(expanded.output.size() - tail.size(), tail.size(), tail) ==
                    0)
        << expanded.output;
    fs::remove(output);
    fs::remove(files / "back");
  }
}

// A real SIGTERM from outside, sent once the tool has created its output and
// waits on a pipe that has delivered only part of its input.
TEST(ToolSignals, ExternalTerminationRemovesTheOutput) {
  const SignalFiles files;
  for (const char* mode : {"S", "U"}) {
    SCOPED_TRACE(mode);
    int input_pipe[2];
    ASSERT_EQ(::pipe2(input_pipe, O_CLOEXEC), 0);
    // Less than a pipe holds, so the write cannot wait; the write end stays
    // open, so the tool waits for more.
    const Bytes& source = mode[0] == 'S' ? files.data() : files.file();
    const size_t part = 40000;
    ASSERT_EQ(::write(input_pipe[1], source.data(), part), static_cast<ssize_t>(part));
    const fs::path output = files / "out";
    ToolProcess process;
    process.args = {mode, "/dev/stdin", output.string()};
    process.stdin_fd = input_pipe[0];
    bool output_seen = false;
    process.on_start = [&](pid_t tool) {
      // A signal from the moment the output is created on must remove it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(output_seen = fs::exists(output)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::kill(tool, SIGTERM);
    };
    const ToolOutcome run = run_tool_process(process);
    ::close(input_pipe[0]);
    ::close(input_pipe[1]);
    EXPECT_TRUE(output_seen);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_FALSE(fs::exists(output));
    fs::remove(output);
  }
}

}  // namespace
}  // namespace condense::testing

// The faults the format cannot see that come from what the input and output
// are: directories, devices and terminals refused, pipes and FIFOs read to
// their end into an output that can seek, refused into one that cannot, and
// files condensed into pipes. Each reached through a POSIX name (/dev/stdin,
// /dev/fd/3, a FIFO, a pseudo-terminal).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"
#include "support/tool_refusals.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

Bytes bytes_of_text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Directories, devices and terminals have no length to
// condense: refused before the output is opened.
TEST(ToolChecks, DirectoriesDevicesAndTerminalsAreNotCondensed) {
  expect_non_file_inputs_refused("S");
}

// A FIFO or pipe has no length in advance: condensed
// into a seekable output, the header is completed once the count is known,
// and the file and console text are those of the same bytes read from a file.
TEST(ToolChecks, PipeInputCondensesIntoASeekableOutput) {
  for (const size_t size : {0u, 1u, 5000u, 200000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const Bytes data = sample_text(size, 7);
    write_file(dir / "plain", data);
    const ToolRun from_file =
        run_tool({"S", (dir / "plain").string(), (dir / "plain.cnd").string()});
    ASSERT_EQ(from_file.status, 0);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const pid_t writer = start_fifo_writer((dir / "fifo").string(), text_of(data));
    const ToolRun from_fifo = run_tool({"S", (dir / "fifo").string(), (dir / "fifo.cnd").string()});
    finish_writer(writer);
    EXPECT_EQ(from_fifo.status, 0);
    EXPECT_EQ(from_fifo.output, from_file.output);
    EXPECT_EQ(read_file(dir / "fifo.cnd"), read_file(dir / "plain.cnd"));

    ToolProcess piped;
    piped.args = {"S", "/dev/stdin", (dir / "pipe.cnd").string()};
    piped.stdin_data = text_of(data);
    const ToolOutcome from_pipe = run_tool_process(piped);
    EXPECT_EQ(from_pipe.status, 0);
    EXPECT_EQ(from_pipe.console, from_file.output);
    EXPECT_EQ(read_file(dir / "pipe.cnd"), read_file(dir / "plain.cnd"));
  }
}

// A pipe into an output that cannot seek (a pipe, here
// standard output itself or descriptor 3) is refused before any byte is read:
// everything the pipe held is still in it afterwards. When the output is
// standard output, the message goes to standard error.
TEST(ToolChecks, PipeIntoPipeIsRefusedBeforeReading) {
  const std::string message =
      "\nInput size is unknown and output cannot seek: condense a pipe only into a file\n";
  for (const char* output : {"/dev/stdout", "/dev/fd/3"}) {
    SCOPED_TRACE(output);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string data = "a few bytes waiting in the pipe";
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
    ToolProcess process;
    process.args = {"S", "/dev/stdin", output};
    process.stdin_fd = fds[0];
    process.collect_fd3 = true;
    process.collect_stderr = true;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::string(output) == "/dev/stdout" ? run.errors : run.console, message);
    EXPECT_EQ(run.fd3, "");
    char left[64];
    EXPECT_EQ(::read(fds[0], left, sizeof(left)), static_cast<ssize_t>(data.size()));
    ::close(fds[0]);
  }
}

// A file condenses into a pipe (its length is known), and
// expanding reads and writes pipes.
TEST(ToolChecks, FilesIntoPipesAndExpandingThroughPipes) {
  TempDir dir;
  const Bytes data = sample_text(70000, 3);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  ToolProcess condense;
  condense.args = {"S", (dir / "plain").string(), "/dev/fd/3"};
  condense.collect_fd3 = true;
  const ToolOutcome condensed = run_tool_process(condense);
  EXPECT_EQ(condensed.status, 0);
  EXPECT_EQ(bytes_of_text(condensed.fd3), file);

  ToolProcess expand;
  expand.args = {"U", "/dev/stdin", "/dev/fd/3"};
  expand.stdin_data = text_of(file);
  expand.collect_fd3 = true;
  const ToolOutcome expanded = run_tool_process(expand);
  EXPECT_EQ(expanded.status, 0);
  EXPECT_EQ(expanded.console, "Expanding\n" + std::string(69, '.') + ".\n");
  EXPECT_EQ(bytes_of_text(expanded.fd3), data);
}

}  // namespace
}  // namespace condense::testing

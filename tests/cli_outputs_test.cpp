// Outputs that are not a fresh file the tool opened: standard output left at
// an offset by what wrote before the tool, or opened to append (">>"), and
// an existing output when the memory of a threaded mode cannot be had. The
// count always lands at the stream's own start, or the run is refused before
// anything is written; an output is never lost to a run that wrote nothing.
// POSIX only (descriptors opened to append, RLIMIT_AS).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

const std::string PREFIX = "HEADER-LINE\n";

// Opens `path` holding PREFIX, as a shell leaves a file for what it runs
// next: "> f" after a first command has written, or ">> f".
int open_after_prefix(const std::string& path, bool append) {
  write_file(path, bytes_of(PREFIX));
  const int fd = ::open(path.c_str(), append ? O_WRONLY | O_APPEND : O_WRONLY);
  if (fd >= 0 && !append) ::lseek(fd, static_cast<off_t>(PREFIX.size()), SEEK_SET);
  return fd;
}

// The tool with standard output on `fd`, the input named or piped in.
ToolOutcome run_into(int fd, const std::vector<std::string>& args,
                     const std::optional<Bytes>& piped) {
  ToolProcess process;
  process.args = args;
  process.stdout_fd = fd;
  process.collect_stderr = true;
  if (piped) process.stdin_data = text_of(*piped);
  return run_tool_process(process);
}

// Whatever the input, the stream behind PREFIX is that of a file of the same
// bytes, its count included, or nothing was written at all.
TEST(ToolOutputs, TheCountLandsAtTheStreamsOwnStartOrTheRunIsRefused) {
  const Bytes data = sample_text(9000, 3);
  const Bytes expected = condense_bytes(data);
  struct Case {
    const char* what;
    bool append;
    bool piped;   // the input's size unknown in advance
    bool stream;  // a stream follows PREFIX; else the run is refused
  };
  const std::vector<Case> cases = {
      {"a pipe into standard output left at an offset", false, true, true},
      {"a file into standard output left at an offset", false, false, true},
      {"a file into an appending output: its count is known first", true, false, true},
      {"a pipe into an appending output: the count could not be put in place", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "in", data);
    const std::string out = (dir / "out").string();
    const int fd = open_after_prefix(out, c.append);
    ASSERT_GE(fd, 0);
    const std::string input = c.piped ? "-" : (dir / "in").string();
    const ToolOutcome run = run_into(fd, {"-q", "--stdio", "S", input, "-"},
                                     c.piped ? std::optional<Bytes>(data) : std::nullopt);
    ::close(fd);
    const Bytes written = read_file(out);
    ASSERT_GE(written.size(), PREFIX.size());
    EXPECT_EQ(text_of(Bytes(written.begin(), written.begin() + PREFIX.size())), PREFIX);
    const Bytes after(written.begin() + PREFIX.size(), written.end());
    if (c.stream) {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors,
                "condense: Input size is unknown and output only appends: condense a pipe only "
                "into a file opened for writing\n");
      EXPECT_TRUE(after.empty()) << after.size() << " bytes written";
    }
  }
}

// Expanding appends as any program's output does: nothing is rewritten.
TEST(ToolOutputs, ExpandingAppendsToAnAppendingOutput) {
  const Bytes data = sample_text(5000, 4);
  TempDir dir;
  write_file(dir / "in.cnd", condense_bytes(data));
  const int fd = open_after_prefix((dir / "out").string(), true);
  ASSERT_GE(fd, 0);
  const ToolOutcome run =
      run_into(fd, {"-q", "--stdio", "U", (dir / "in.cnd").string(), "-"}, std::nullopt);
  ::close(fd);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(text_of(read_file(dir / "out")), PREFIX + text_of(data));
}

bool address_space_can_be_limited() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;  // their shadow memory alone is larger than any limit here
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return false;
#else
  return !target_is_emulated();
#endif
#else
  return !target_is_emulated();  // the limit would bind the emulator itself
#endif
}

// A threaded mode whose memory or threads cannot be had ends with status 1
// and one line naming it, and an existing output keeps every byte: the
// memory is taken before the output is truncated. The exact mode runs in the
// same limit, so it is the threaded mode's memory that it holds back.
TEST(ToolOutputs, NoMemoryForAThreadedModeLeavesTheOutputAlone) {
  if (!address_space_can_be_limited()) GTEST_SKIP() << "the address space cannot be limited here";
  constexpr uint64_t LIMIT = uint64_t{100} << 20;
  TempDir dir;
  // 64 chunks, so that every thread asked for is started.
  write_file(dir / "in", sample_text(size_t{16} << 20, 5));
  for (const char* mode : {"--best", "--fast"}) {
    SCOPED_TRACE(mode);
    write_file(dir / "out", KEEP);
    ToolProcess process;
    process.args = {mode, "--threads=64", "S", (dir / "in").string(), (dir / "out").string()};
    process.collect_stderr = true;
    process.address_space_limit = LIMIT;
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.errors,
              "condense: Not enough memory or threads for this mode: try fewer threads\n");
    EXPECT_EQ(read_file(dir / "out"), KEEP);
  }
  ToolProcess exact;
  exact.args = {"-q", "S", (dir / "in").string(), (dir / "out").string()};
  exact.address_space_limit = LIMIT;
  EXPECT_EQ(run_tool_process(exact).status, 0);
}

}  // namespace
}  // namespace condense::testing

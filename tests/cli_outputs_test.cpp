// Outputs that are not a fresh file the tool opened: standard output left at
// an offset by what wrote before the tool, or opened to append (">>"), and
// an existing output when the memory of a threaded mode cannot be had. The
// count always lands at the stream's own start, or the run is refused before
// anything is written; an output is never lost to a run that wrote nothing.
// POSIX only (descriptors opened to append, RLIMIT_AS).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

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
// bytes, its count included: put at the stream's own start, or, for an
// output that only appends, held until it is known.
TEST(ToolOutputs, TheCountLandsAtTheStreamsOwnStart) {
  const Bytes data = sample_text(9000, 3);
  const Bytes expected = condense_bytes(data);
  struct Case {
    const char* what;
    bool append;
    bool piped;  // the input's size unknown in advance
  };
  const std::vector<Case> cases = {
      {"a pipe into standard output left at an offset", false, true},
      {"a file into standard output left at an offset", false, false},
      {"a file into an appending output: its count is known first", true, false},
      {"a pipe into an appending output: held until its count is known", true, true},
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
    EXPECT_EQ(run.status, 0) << run.errors;
    const Bytes written = read_file(out);
    ASSERT_GE(written.size(), PREFIX.size());
    EXPECT_EQ(text_of(Bytes(written.begin(), written.begin() + PREFIX.size())), PREFIX);
    EXPECT_EQ(Bytes(written.begin() + PREFIX.size(), written.end()), expected);
  }
}

// An input of unknown length into an output that cannot seek, with an
// option given: the stream is held, in memory up to a bound and then in a
// nameless temporary file, and written once its count is known, the same
// bytes as from a file. Where no temporary file can be made, a stream past
// the bound is refused with a line and nothing written.
TEST(ToolOutputs, APipeIntoAPipeIsHeldUntilItsCountIsKnown) {
  TempDir dir;
  const Bytes text = sample_text(300000, 8);
  // Incompressible, so that its stream passes the memory bound (16 MiB).
  Bytes noise(size_t{17} << 20);
  uint32_t state = 12345;
  for (uint8_t& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  ASSERT_TRUE(fs::create_directory(dir / "tmp"));
  struct Case {
    const char* what;
    const Bytes* data;
    std::vector<std::string> options;
    std::string tmpdir;  // below the test's folder
    bool ok;
  };
  const std::vector<Case> cases = {
      {"a text, held in memory", &text, {"-q", "--stdio"}, "tmp", true},
      {"a text, best mode", &text, {"-q", "--best", "--threads=2", "--stdio"}, "tmp", true},
      {"a text, no temporary folder needed", &text, {"-q", "--stdio"}, "missing", true},
      {"past the bound, through the temporary file",
       &noise,
       {"-q", "--fast", "--stdio"},
       "tmp",
       true},
      {"past the bound, no temporary file to be had",
       &noise,
       {"-q", "--fast", "--stdio"},
       "missing",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolProcess process;
    process.args = c.options;
    process.args.insert(process.args.end(), {"S", "-", "-"});
    process.stdin_data = text_of(*c.data);
    process.collect_stderr = true;
    process.extra_environment = {"TMPDIR=" + (dir / c.tmpdir).string()};
    const ToolOutcome run = run_tool_process(process);
    if (c.ok) {
      EXPECT_EQ(run.status, 0) << run.errors;
      const Bytes held(run.console.begin(), run.console.end());
      EXPECT_EQ(expand(held), *c.data);
      // The exact mode's stream is that of the same bytes from a file.
      if (c.options.back() == "--stdio" && c.options.size() == 2) {
        EXPECT_EQ(held, condense_bytes(*c.data));
      }
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors,
                "condense: Unable to write the temporary file that holds the stream until its "
                "count is known\n");
      EXPECT_EQ(run.console, "");
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a temporary file was left behind";
  }
}

// The temporary file that holds a stream past the memory bound has no name
// from the start: a run killed while it holds one leaves nothing behind.
// The input is a pipe the test keeps open, so the run waits, holding, while
// the test finds the file among its descriptors and kills it.
TEST(ToolOutputs, AKilledRunLeavesNoTemporaryFile) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc here";
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir / "tmp"));
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ToolProcess process;
  process.args = {"-q", "--fast", "--stdio", "S", "-", "-"};
  process.stdin_fd = input[0];
  process.extra_environment = {"TMPDIR=" + (dir / "tmp").string()};
  bool held_in_a_file = false;
  process.on_start = [&](pid_t tool) {
    ::close(input[0]);
    // Incompressible, past the 16 MiB held in memory.
    std::vector<uint8_t> noise(size_t{1} << 20);
    uint32_t state = 99;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int mib = 0; mib < 20 && std::chrono::steady_clock::now() < deadline; ++mib) {
      for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
      }
      if (::write(input[1], noise.data(), noise.size()) != static_cast<ssize_t>(noise.size())) {
        break;
      }
    }
    const std::string folder = (dir / "tmp").string();
    while (!held_in_a_file && std::chrono::steady_clock::now() < deadline) {
      const std::string fds = "/proc/" + std::to_string(tool) + "/fd";
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fds, error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind(folder + "/condense-", 0) == 0) held_in_a_file = true;
      }
      if (!held_in_a_file) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(tool, SIGKILL);
    ::close(input[1]);
  };
  const ToolOutcome run = run_tool_process(process);
  EXPECT_TRUE(held_in_a_file) << "the run never held its stream in a temporary file";
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a temporary file was left behind";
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

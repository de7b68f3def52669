// The times of the tool's output: a new output made from a regular file gets
// that file's access and modification times, to the nanosecond where the file
// system keeps them; an output that existed, an output made from a pipe, and
// an output left by a failure keep the times they have.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// Two moments long past, far apart, with nanoseconds that a rounding to
// seconds or microseconds would lose.
constexpr struct timespec ACCESSED = {1000000000, 123456789};  // 2001
constexpr struct timespec MODIFIED = {800000000, 987654321};   // 1995

struct Times {
  struct timespec accessed = {};
  struct timespec modified = {};
};

Times times_of(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_atim, info.st_mtim};
}

bool same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct TimesCase {
  const char* what;
  const char* mode;
  const char* input;  // in the case's folder
  bool output_exists;
  bool from_pipe;  // the input given on standard input, through /dev/stdin
  int status;
  bool times_copied;
};

TEST(ToolTimes, NewOutputsGetTheInputsTimes) {
  TempDir dir;
  const Bytes data = sample_text(20000, 3);
  const Bytes file = condense_bytes(data);
  write_file(dir / "plain", data);
  write_file(dir / "file.cnd", file);
  write_file(dir / "cut.cnd", Bytes(file.begin(), file.begin() + file.size() / 2));
  const std::vector<TimesCase> cases = {
      {"S into a new file", "S", "plain", false, false, 0, true},
      {"U into a new file", "U", "file.cnd", false, false, 0, true},
      {"S into a file that existed", "S", "plain", true, false, 0, false},
      {"U from a pipe", "U", "file.cnd", false, true, 0, false},
      {"U of a cut file", "U", "cut.cnd", false, false, 1, false},
  };
  for (const TimesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path input = dir / c.input;
    const struct timespec past[2] = {ACCESSED, MODIFIED};
    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), past, 0), 0);
    const fs::path output = dir / "out";
    fs::remove(output);
    if (c.output_exists) write_file(output, KEEP);
    ToolProcess process;
    process.args = {c.mode, c.from_pipe ? "/dev/stdin" : input.string(), output.string()};
    if (c.from_pipe) process.stdin_data = text_of(read_file(input));
    const ToolOutcome run = run_tool_process(process);
    EXPECT_EQ(run.status, c.status);
    const Times got = times_of(output);
    EXPECT_EQ(same(got.accessed, ACCESSED), c.times_copied);
    EXPECT_EQ(same(got.modified, MODIFIED), c.times_copied);
  }
}

}  // namespace
}  // namespace condense::testing

// The permission bits of the tool's output: a new output gets those of the
// input, less the umask, so that a private file's result is private too; an
// input that is not a regular file gives 0666 less the umask; an output that
// already exists keeps its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// The test's umask for as long as the object lives; the tool started
// meanwhile inherits it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

std::string octal(mode_t bits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0%o", static_cast<unsigned>(bits));
  return text;
}

mode_t mode_of(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 07777 + 1;  // no file: matches no mode
  return info.st_mode & 07777;
}

// The input of `mode`: text to condense, or a condensed file to expand.
Bytes input_for(const std::string& mode) {
  const Bytes text = sample_text(3000, 29);
  return mode == "S" ? text : condense_bytes(text);
}

ToolOutcome run_under_umask(mode_t mask, const std::vector<std::string>& args,
                            const std::optional<std::string>& stdin_data = std::nullopt) {
  ToolProcess process;
  process.args = args;
  process.stdin_data = stdin_data;
  const ScopedUmask scoped(mask);
  return run_tool_process(process);
}

TEST(ToolPermissions, NewOutputsTakeTheInputsPermissionBits) {
  struct Case {
    mode_t input;
    mode_t output_before_umask;  // the special bits are not passed on
  };
  const std::vector<Case> cases = {
      {0600, 0600}, {0640, 0640}, {0755, 0755},  {0644, 0644},
      {0400, 0400}, {0707, 0707}, {04755, 0755}, {03770, 0770},
  };
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const char* mode : {"S", "U"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mode) + " umask " + octal(mask) + " input " + octal(c.input));
        TempDir dir;
        write_file(dir / "in", input_for(mode));
        ASSERT_EQ(::chmod((dir / "in").c_str(), c.input), 0);
        const ToolOutcome run =
            run_under_umask(mask, {mode, (dir / "in").string(), (dir / "out").string()});
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(octal(mode_of(dir / "out")), octal(c.output_before_umask & ~mask));
        EXPECT_EQ(octal(mode_of(dir / "in")), octal(c.input));
      }
    }
  }
}

// A pipe or a FIFO has no permission bits worth passing on: the output gets
// 0666 less the umask, whatever the FIFO's own.
TEST(ToolPermissions, InputsThatAreNotFilesGiveTheUsualBits) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const char* mode : {"S", "U"}) {
      SCOPED_TRACE(std::string(mode) + " umask " + octal(mask));
      TempDir dir;
      const Bytes input = input_for(mode);
      const ToolOutcome piped = run_under_umask(mask, {mode, "/dev/stdin", (dir / "out").string()},
                                                std::string(input.begin(), input.end()));
      EXPECT_EQ(piped.status, 0) << piped.console;
      EXPECT_EQ(octal(mode_of(dir / "out")), octal(0666 & ~mask));

      ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
      const pid_t writer =
          start_fifo_writer((dir / "fifo").string(), std::string(input.begin(), input.end()));
      const ToolOutcome from_fifo =
          run_under_umask(mask, {mode, (dir / "fifo").string(), (dir / "from_fifo").string()});
      finish_writer(writer);
      EXPECT_EQ(from_fifo.status, 0) << from_fifo.console;
      EXPECT_EQ(octal(mode_of(dir / "from_fifo")), octal(0666 & ~mask));
    }
  }
}

// An output that exists is truncated and keeps its bits, more open or more
// private than the input's.
TEST(ToolPermissions, ExistingOutputsKeepTheirBits) {
  struct Case {
    mode_t input;
    mode_t output;
  };
  const std::vector<Case> cases = {{0644, 0600}, {0600, 0666}, {0755, 0640}};
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const char* mode : {"S", "U"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mode) + " umask " + octal(mask) + " input " + octal(c.input) +
                     " output " + octal(c.output));
        TempDir dir;
        write_file(dir / "in", input_for(mode));
        write_file(dir / "out", bytes_of("older and longer contents, to be truncated"));
        ASSERT_EQ(::chmod((dir / "in").c_str(), c.input), 0);
        ASSERT_EQ(::chmod((dir / "out").c_str(), c.output), 0);
        const ToolOutcome run =
            run_under_umask(mask, {mode, (dir / "in").string(), (dir / "out").string()});
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(octal(mode_of(dir / "out")), octal(c.output));
        const Bytes expected = mode[0] == 'S' ? condense_bytes(input_for("S")) : input_for("S");
        EXPECT_EQ(read_file(dir / "out"), expected);
      }
    }
  }
}

}  // namespace
}  // namespace condense::testing

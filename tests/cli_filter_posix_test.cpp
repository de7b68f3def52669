// The peers' form where POSIX systems use it: as GNU tar's -I program both
// ways and between two pipes, and the permission bits, times and (for the
// superuser) owner and group that each output takes from its input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// `script` run by bash with pipefail, in `dir`; its exit status.
int run_script(const fs::path& dir, const std::string& script) {
  const std::string command =
      "cd '" + dir.string() + "' && bash -c 'set -o pipefail; " + script + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "tar -I 'condense -z'" creates, lists and extracts an archive (tar adds -d
// to expand), with --best as well, and a tree goes through two pipes.
TEST(FilterFormPosix, TarBothWaysAndPipeToPipe) {
  if (target_is_emulated()) GTEST_SKIP() << "tar starts the tool itself, without the emulator";
  if (std::system("tar --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tar here";
  TempDir dir;
  fs::create_directories(dir / "tree/sub/deeper");
  write_file(dir / "tree/a", sample_text(3000, 1));
  write_file(dir / "tree/sub/b", sample_text(300000, 2));
  write_file(dir / "tree/sub/empty", {});
  write_file(dir / "tree/sub/deeper/c", sample_text(70000, 3));
  const std::map<std::string, Bytes> tree = files_under(dir / "tree");
  const std::string tool = tool_path();
  for (const std::string& program : {tool + " -z", tool + " -z --best", tool + " -z9 -q"}) {
    SCOPED_TRACE(program);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const std::string with = "tar -I \"" + program + "\" ";
    ASSERT_EQ(run_script(dir.path(), with + "-cf x.tar.cnd tree"), 0);
    const Bytes archive = read_file(dir / "x.tar.cnd");
    EXPECT_FALSE(expand_bytes(archive).truncated);
    ASSERT_EQ(run_script(dir.path(), with + "-tf x.tar.cnd > listed"), 0);
    EXPECT_NE(text_of(read_file(dir / "listed")).find("tree/sub/deeper/c"), std::string::npos);
    ASSERT_EQ(run_script(dir.path(), with + "-xf x.tar.cnd -C out"), 0);
    EXPECT_EQ(files_under(dir / "out/tree"), tree);
  }
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  ASSERT_EQ(
      run_script(dir.path(), "tar cf - tree | " + tool + " -z | " + tool + " -d | tar xf - -C out"),
      0);
  EXPECT_EQ(files_under(dir / "out/tree"), tree);

  // A stream past the 16 MiB held in memory goes through the temporary
  // file, which is gone afterwards.
  Bytes noise(size_t{17} << 20);
  uint32_t state = 7;
  for (uint8_t& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  fs::create_directories(dir / "big");
  write_file(dir / "big/noise", noise);
  fs::create_directories(dir / "tmp");
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  ASSERT_EQ(run_script(dir.path(), "export TMPDIR=\"$PWD/tmp\"; tar cf - big | " + tool +
                                       " -z1 | " + tool + " -d | tar xf - -C out"),
            0);
  EXPECT_EQ(read_file(dir / "out/big/noise"), noise);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

struct stat status_of(const fs::path& path) {
  struct stat status = {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

// Each output takes its input's permission bits and times, also over an
// output that existed (with -f), and as the superuser its owner and group;
// --rm takes the input away once the output is complete.
TEST(FilterFormPosix, OutputsTakeTheInputsBitsTimesAndOwner) {
  TempDir dir;
  const Bytes data = sample_text(5000, 4);
  write_file(dir / "a", data);
  write_file(dir / "a.cnd", KEEP);
  ASSERT_EQ(::chmod((dir / "a.cnd").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "a").c_str(), 0640), 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown((dir / "a").c_str(), 4321, 4322), 0);
  }
  const struct timespec times[2] = {{1000000000, 250}, {978307200, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a").c_str(), times, 0), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-zf", "--rm", (dir / "a").string()},
        std::vector<std::string>{"-d", "--rm", (dir / "a.cnd").string()}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0);
    const fs::path made = args[0] == "-d" ? dir / "a" : dir / "a.cnd";
    const fs::path gone = args[0] == "-d" ? dir / "a.cnd" : dir / "a";
    EXPECT_FALSE(fs::exists(gone));
    const struct stat status = status_of(made);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(status.st_atim.tv_sec, times[0].tv_sec);
    if (as_root) {
      EXPECT_EQ(status.st_uid, 4321u);
      EXPECT_EQ(status.st_gid, 4322u);
    }
  }
  EXPECT_EQ(read_file(dir / "a"), data);
}

// -r does not follow links in the tree it walks: a link to a folder above
// would make the walk endless. Each link is named and left; the files are
// condensed once each, and the link's target is untouched.
TEST(FilterFormPosix, AWalkLeavesLinksAlone) {
  TempDir dir;
  fs::create_directories(dir / "tree" / "sub");
  write_file(dir / "tree" / "sub" / "a.txt", sample_text(3000, 21));
  write_file(dir / "outside.txt", sample_text(2000, 22));
  fs::create_directory_symlink("..", dir / "tree" / "sub" / "loop");
  fs::create_symlink(dir / "outside.txt", dir / "tree" / "link.txt");
  ToolProcess process;
  process.args = {"-zr", (dir / "tree").string()};
  process.collect_stderr = true;
  const ToolOutcome run = run_tool_process(process);
  EXPECT_EQ(run.status, 0);
  const std::string tree = (dir / "tree").string();
  EXPECT_EQ(run.errors,
            "condense: '" + tree + "/link.txt': is a symbolic link: left out of the walk\n" +
                "condense: '" + tree + "/sub/loop': is a symbolic link: left out of the walk\n");
  EXPECT_TRUE(fs::exists(dir / "tree" / "sub" / "a.txt.cnd"));
  EXPECT_FALSE(fs::exists(dir / "outside.txt.cnd"));
  EXPECT_FALSE(fs::exists(dir / "tree" / "link.txt.cnd"));
}

}  // namespace
}  // namespace condense::testing

// Helpers shared by the tests: memory round trips through the passes,
// temporary folders, the shared corpus, and where the tool is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/bytes.hpp"

namespace condense::testing {

Bytes bytes_of(const std::string& text);
std::string text_of(const Bytes& bytes);
// `text` with every character but ASCII letters and digits made '_': a name
// GoogleTest accepts for a parameterised case.
std::string test_name_of(std::string text);
Bytes read_file(const std::filesystem::path& path);
// Every regular file under `dir`, by its path relative to it ('/'
// between names), with its bytes.
std::map<std::string, Bytes> files_under(const std::filesystem::path& dir);
void write_file(const std::filesystem::path& path, const Bytes& data);

// The whole compressed file (header and coded stream) for `data`.
Bytes condense_bytes(const Bytes& data);

struct Expanded {
  Bytes data;
  bool truncated = false;
  bool short_header = false;
  uint64_t dots = 0;
};
// Expands a whole compressed file held in memory.
Expanded expand_bytes(const Bytes& file);

// The folder of shared corpora and reference files, or empty when it is
// absent. Tests that need it call require_shared() and return if it yields
// nothing: outside CI they are skipped, under CI (CI=true) they fail.
std::optional<std::filesystem::path> shared_dir();
#define CONDENSE_REQUIRE_SHARED(var)                                            \
  const auto var##_opt = ::condense::testing::shared_dir();                     \
  if (!var##_opt) {                                                             \
    if (::condense::testing::running_under_ci()) {                              \
      FAIL() << "the shared corpus folder is missing, and CI needs it";         \
    }                                                                           \
    GTEST_SKIP() << "the shared corpus folder (../shared) is absent; skipping"; \
  }                                                                             \
  const std::filesystem::path var = *var##_opt
bool running_under_ci();

// The names of the entries in `dir` (a process test's view of what a run
// left behind).
std::set<std::string> names_in(const std::filesystem::path& dir);

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `link` a symbolic link to `target`, a file or a folder. False when
// the system cannot make one (as under wine, which pretends to).
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether the system refuses files by their permission bits to this process:
// not to root, and not on Windows, which has none.
bool permission_bits_are_enforced();

// `shown` between the quotes that error lines put around a name on this
// system: single quotes, or double quotes on Windows.
std::string in_name_quotes(const std::string& shown);

// The built console tool (see tool_process.hpp for running it).
std::string tool_path();

}  // namespace condense::testing

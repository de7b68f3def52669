// Reference files: every stored compressed file expands to its corpus file,
// and condensing the corpus file gives exactly the stored bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/test_support.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// Every stored NAME.cnd beside its corpus file, by path relative to golden/.
std::vector<std::string> stored_files(const fs::path& shared) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(shared / "golden")) {
    if (entry.path().extension() == ".cnd" && entry.path().parent_path() != shared / "golden") {
      names.push_back(fs::relative(entry.path(), shared / "golden").string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

fs::path corpus_file_for(const fs::path& shared, const std::string& stored) {
  return shared / "corpus" / stored.substr(0, stored.size() - 4);
}

TEST(Golden, EveryStoredFileExpandsToItsCorpusFile) {
  CONDENSE_REQUIRE_SHARED(shared);
  const auto names = stored_files(shared);
  ASSERT_GE(names.size(), 30u);
  for (const auto& name : names) {
    const Expanded expanded = expand_bytes(read_file(shared / "golden" / name));
    EXPECT_FALSE(expanded.truncated) << name;
    EXPECT_TRUE(expanded.data == read_file(corpus_file_for(shared, name))) << name;
  }
}

TEST(Golden, EveryCorpusFileCondensesToTheStoredBytes) {
  CONDENSE_REQUIRE_SHARED(shared);
  for (const auto& name : stored_files(shared)) {
    EXPECT_TRUE(condense_bytes(read_file(corpus_file_for(shared, name))) ==
                read_file(shared / "golden" / name))
        << name;
  }
}

}  // namespace
}  // namespace condense::testing

// Every corpus file in the fast, balanced and best modes: read back by the
// plain reference reading and by the expander, whole and in pieces; and the
// best mode never larger than the exact condenser's stored file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "condense/condense.hpp"
#include "support/api_pieces.hpp"
#include "support/modes.hpp"
#include "support/stream_limits.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;

// The corpus files, by path relative to corpus/, in sorted order.
std::vector<std::string> corpus_files() {
  const auto shared = shared_dir();
  std::vector<std::string> names;
  if (!shared) return names;
  for (const auto& entry : fs::recursive_directory_iterator(*shared / "corpus")) {
    if (!entry.is_regular_file() || entry.path().parent_path() == *shared / "corpus") continue;
    names.push_back(fs::relative(entry.path(), *shared / "corpus").generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The exact condenser's size for a corpus file: the stored file's, or for
// the Silesia files, which are not stored, the size listed for them.
std::optional<uint64_t> exact_size(const fs::path& shared, const std::string& name) {
  const fs::path stored = shared / "golden" / (name + ".cnd");
  if (fs::exists(stored)) return fs::file_size(stored);
  // The listing's lines read "DIGEST  SIZE  silesia/NAME".
  const Bytes listing = read_file(shared / "golden" / "README.md");
  std::istringstream lines(std::string(listing.begin(), listing.end()));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string digest;
    std::string size;
    std::string listed;
    if (words >> digest >> size >> listed && listed == name) return std::stoull(size);
  }
  return std::nullopt;
}

class ModesOverTheCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(ModesOverTheCorpus, ReadBackAndNeverLargerInBestMode) {
  CONDENSE_REQUIRE_SHARED(shared);
  const Bytes data = read_file(shared / "corpus" / GetParam());
  for (const Mode mode : CHUNKED_MODES) {
    SCOPED_TRACE(mode_name(mode));
    const Bytes file = compress(data, Options{mode, 2});
    EXPECT_EQ(stream_fault(file, data), std::nullopt);
    EXPECT_EQ(expand(file), data);
    EXPECT_EQ(api::expand_pieces(file, Pieces::random(5000, 3), Pieces::random(7000, 4)), data);
    if (mode == Mode::best) {
      const auto exact = exact_size(shared, GetParam());
      ASSERT_TRUE(exact.has_value()) << "no exact size listed";
      EXPECT_LE(file.size(), *exact);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ModesOverTheCorpus, ::testing::ValuesIn(corpus_files()),
                         [](const auto& info) { return test_name_of(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModesOverTheCorpus);

}  // namespace
}  // namespace condense::testing

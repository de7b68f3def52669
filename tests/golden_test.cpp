// Reference files: every stored compressed file expands to its corpus file,
// and condensing the corpus file gives exactly the stored bytes. The large
// Silesia files are checked against the digest and size of their compressed
// form, and the concatenated Canterbury set against its stored file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "support/chunked_passes.hpp"
#include "support/sha256.hpp"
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

// The eleven Canterbury files in byte order of their names, one after another.
TEST(Golden, ConcatenatedCanterburyBothWays) {
  CONDENSE_REQUIRE_SHARED(shared);
  std::vector<fs::path> parts;
  for (const auto& entry : fs::directory_iterator(shared / "corpus" / "canterbury")) {
    parts.push_back(entry.path());
  }
  std::sort(parts.begin(), parts.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  ASSERT_EQ(parts.size(), 11u);
  Bytes concatenated;
  for (const auto& part : parts) {
    const Bytes data = read_file(part);
    concatenated.insert(concatenated.end(), data.begin(), data.end());
  }
  ASSERT_EQ(concatenated.size(), 2810784u);
  const Bytes stored = read_file(shared / "golden" / "canterbury.cat.cnd");
  EXPECT_TRUE(condense_bytes(concatenated) == stored);
  const Expanded expanded = expand_bytes(stored);
  EXPECT_FALSE(expanded.truncated);
  EXPECT_TRUE(expanded.data == concatenated);
}

struct SilesiaRow {
  std::string digest;  // SHA-256 of the compressed form
  uint64_t size = 0;   // size of the compressed form
  std::string name;    // path under corpus/
};
void PrintTo(const SilesiaRow& row, std::ostream* os) {
  *os << row.name;
}

// The rows "DIGEST  SIZE  silesia/NAME" of golden/README.md.
std::vector<SilesiaRow> silesia_rows() {
  std::vector<SilesiaRow> rows;
  if (const auto shared = shared_dir()) {
    std::ifstream readme(*shared / "golden" / "README.md");
    std::string line;
    while (std::getline(readme, line)) {
      std::istringstream fields(line);
      SilesiaRow row;
      std::string size, rest;
      if (!(fields >> row.digest >> size >> row.name) || fields >> rest) continue;
      const bool hex = row.digest.size() == 64 &&
                       row.digest.find_first_not_of("0123456789abcdef") == std::string::npos;
      const bool digits = size.find_first_not_of("0123456789") == std::string::npos;
      if (!hex || !digits || row.name.rfind("silesia/", 0) != 0) continue;
      row.size = std::stoull(size);
      rows.push_back(row);
    }
  }
  if (rows.empty()) rows.push_back({"", 0, "absent"});
  return rows;
}

class SilesiaGolden : public ::testing::TestWithParam<SilesiaRow> {};

// One pass each way per file: the condensed form has the listed digest and
// size, the pass's totals match, and it expands back to the file.
TEST_P(SilesiaGolden, CondensesToTheListedDigestAndBack) {
  CONDENSE_REQUIRE_SHARED(shared);
  const SilesiaRow& row = GetParam();
  ASSERT_NE(row.name, "absent") << "golden/README.md lists no Silesia rows";
  const Bytes data = read_file(shared / "corpus" / row.name);
  const Condensed condensed = condense_in_pieces(data, Pieces::whole(), Pieces::whole());
  ASSERT_TRUE(condensed.done);
  EXPECT_EQ(condensed.bytes_in, data.size());
  EXPECT_EQ(condensed.bytes_out + 4, condensed.file.size());
  EXPECT_EQ(condensed.file.size(), row.size);
  EXPECT_EQ(sha256_hex(condensed.file.data(), condensed.file.size()), row.digest);
  const Expanded expanded = expand_bytes(condensed.file);
  EXPECT_FALSE(expanded.truncated);
  EXPECT_TRUE(expanded.data == data);
}

INSTANTIATE_TEST_SUITE_P(Silesia, SilesiaGolden, ::testing::ValuesIn(silesia_rows()),
                         [](const ::testing::TestParamInfo<SilesiaRow>& info) {
                           return test_name_of(info.param.name);
                         });

// The digest routine itself, on the standard short messages and a message
// just over one block.
TEST(Sha256, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(message.data()), message.size()), digest)
        << message;
  }
}

}  // namespace
}  // namespace condense::testing

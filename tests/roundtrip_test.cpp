// Round trips: condensing then expanding gives the input back, the pass's
// totals match the sizes, and cutting input and output into pieces of any
// size changes no byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/chunked_passes.hpp"
#include "support/item_stream.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;
using Status = decoder::ExpandPass::Status;

// Each byte is the low 8 bits of one draw. The standard fixes the sequence of mt19937, so a size
// and seed name the same bytes on every platform.
Bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Compressible input: whole words picked from the ten below are appended until `size` is reached.
Bytes text(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const words[] = {"window ", "copy ", "of ", "the ",    "literal ",
                                      "bits ",   "tree ", "\n",  "symbol ", "a "};
  Bytes out;
  while (out.size() < size) {
    for (const char* w = words[random() % 10]; *w != 0; ++w)
      out.push_back(static_cast<uint8_t>(*w));
  }
  // The loop ends at or past `size`, so this only shortens, and may cut the last word in the
  // middle.
  out.resize(size);
  return out;
}

// Gives rounds * 256 bytes, so 40 rounds make 10,240. Each value recurs exactly 256 bytes after
// its last use.
Bytes all_byte_values(size_t rounds) {
  Bytes out;
  for (size_t r = 0; r < rounds; ++r) {
    for (unsigned b = 0; b < 256; ++b) out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

// Condenses `data`, checks the totals, expands the result back.
void expect_round_trip(const Bytes& data) {
  const Condensed condensed = condense_in_pieces(data, Pieces::whole(), Pieces::whole());
  // A failed ASSERT returns from this helper only, so a test that loops over inputs still goes on
  // to the next one.
  ASSERT_TRUE(condensed.done);
  EXPECT_EQ(condensed.bytes_in, data.size());
  // The pass leaves the 4-byte header out of its count, while `file` holds header and stream
  // together.
  EXPECT_EQ(condensed.bytes_out, condensed.file.size() - 4);
  // One dot for each started 1024 bytes: 0 bytes give 0, 1 to 1024 give 1, and 4097 give (4097 +
  // 1023) / 1024 = 5.
  EXPECT_EQ(condensed.dots, (data.size() + 1023) / 1024);
  const Expansion expanded = expand_in_pieces(condensed.file, Pieces::whole(), Pieces::whole());
  EXPECT_EQ(expanded.status, Status::done);
  EXPECT_EQ(expanded.data.size(), data.size());
  // Comparing to a bool keeps the contents of the two buffers out of the failure message.
  EXPECT_TRUE(expanded.data == data);
}

// An input with the name that failures show. `make` builds the bytes when called, so only one
// large input needs to exist at a time.
struct Synthetic {
  const char* name;
  std::function<Bytes()> make;
};

TEST(RoundTrip, SyntheticFiles) {
  const std::vector<Synthetic> files = {
      {"empty", [] { return Bytes{}; }},
      {"1 byte", [] { return Bytes{0x7F}; }},
      {"59 bytes", [] { return text(59, 1); }},
      {"60 bytes", [] { return text(60, 2); }},
      {"61 bytes", [] { return text(61, 3); }},
      {"4095 bytes", [] { return text(4095, 4); }},
      {"4096 bytes", [] { return text(4096, 5); }},
      {"4097 bytes", [] { return text(4097, 6); }},
      {"4097 random bytes", [] { return random_bytes(4097, 6); }},
      {"a long run of a", [] { return Bytes(100000, 'a'); }},
      {"a long run of zeros", [] { return Bytes(70001, 0); }},
      {"a long run of spaces", [] { return Bytes(9000, ' '); }},
      {"a long run of 0xFF", [] { return Bytes(5000, 0xFF); }},
      {"all 256 byte values", [] { return all_byte_values(1); }},
      {"all 256 byte values, 40 times", [] { return all_byte_values(40); }},
      {"random bytes", [] { return random_bytes(200000, 7); }},
      {"text", [] { return text(300000, 8); }},
      {"runs of random lengths",
       [] {
         // Runs of 1 to 200 equal bytes with values 0 to 2. Neighbouring runs can draw the same
         // value and merge into a longer one. The last run is not trimmed, so the size ends
         // between 50,000 and 50,199.
         std::mt19937 random(9);
         Bytes out;
         while (out.size() < 50000)
           out.insert(out.end(), 1 + random() % 200, static_cast<uint8_t>(random() % 3));
         return out;
       }},
  };
  for (const Synthetic& file : files) {
    // The assertions sit in the shared helper, so without this trace a failure would not tell
    // which input caused it.
    SCOPED_TRACE(file.name);
    expect_round_trip(file.make());
  }
}

// Random bytes code as one literal each: well over the 65,207 symbols after
// which the model rebuilds, so the pass runs on through a rebuild.
TEST(RoundTrip, AFileLongEnoughForTheModelToRebuild) {
  // The length is 90000; 65207 serves only as the seed here.
  const Bytes data = random_bytes(90000, 65207);
  const Bytes file = condense_bytes(data);
  // Checks the premise of the test: with fewer items the pass might end before the rebuild, and
  // the round trip would pass without having reached it.
  EXPECT_GT(items_of_file(file).size(), 70000u);
  expect_round_trip(data);
}

// A mixed input, and small ones at the edges of the lookahead and window.
std::vector<Bytes> chunking_inputs() {
  // Grows to 40,000 + 20,000 + 5,000 + 20,000 = 85,000 bytes. That is more than one 64 KB output
  // block, so expanding it takes several calls even with whole pieces.
  Bytes mixed = text(40000, 11);
  const Bytes noise = random_bytes(20000, 12);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 5000, ' ');
  const Bytes more = text(20000, 13);
  mixed.insert(mixed.end(), more.begin(), more.end());
  return {mixed, Bytes{}, Bytes{'x'}, text(61, 14), text(4097, 15), Bytes(300, 0)};
}

struct Chunking {
  const char* name;
  Pieces input;  // copied for each use, so each starts afresh
  Pieces output;
};

// Built once and shared by both tests below. The drivers take Pieces by value, so no run advances
// the entries kept here.
const std::vector<Chunking>& chunkings() {
  static const std::vector<Chunking> list = {
      {"1-byte input and output", Pieces::fixed(1), Pieces::fixed(1)},
      {"1-byte input", Pieces::fixed(1), Pieces::whole()},
      {"1-byte output", Pieces::whole(), Pieces::fixed(1)},
      {"random pieces up to 7", Pieces::random(7, 1), Pieces::random(7, 2)},
      {"random pieces up to 5000", Pieces::random(5000, 3), Pieces::random(5000, 4)},
  };
  return list;
}

// The run with whole pieces is the reference; each other way of cutting must match it in bytes,
// totals and dots.
TEST(RoundTrip, CondensingInPiecesGivesTheSameBytes) {
  for (const Bytes& data : chunking_inputs()) {
    SCOPED_TRACE(data.size());
    const Condensed reference = condense_in_pieces(data, Pieces::whole(), Pieces::whole());
    for (const Chunking& chunking : chunkings()) {
      SCOPED_TRACE(chunking.name);
      const Condensed pieces = condense_in_pieces(data, chunking.input, chunking.output);
      EXPECT_TRUE(pieces.done);
      EXPECT_TRUE(pieces.file == reference.file);
      EXPECT_EQ(pieces.bytes_in, reference.bytes_in);
      EXPECT_EQ(pieces.bytes_out, reference.bytes_out);
      EXPECT_EQ(pieces.dots, reference.dots);
      EXPECT_TRUE(pieces.dots_kept_pace);
    }
  }
}

TEST(RoundTrip, ExpandingInPiecesGivesTheSameBytes) {
  for (const Bytes& data : chunking_inputs()) {
    SCOPED_TRACE(data.size());
    const Bytes file = condense_bytes(data);
    // A cut file too: the truncation is found wherever the pieces end.
    const Bytes cut(file.begin(), file.end() - (file.size() > 8 ? 3 : 0));
    // Only files over 8 bytes lose their last 3, so a 9-byte file becomes 6 and a shorter one is
    // expanded uncut. The cut runs are held to this result, including the bytes handed out before
    // the end was noticed.
    const Expansion cut_reference = expand_in_pieces(cut, Pieces::whole(), Pieces::whole());
    for (const Chunking& chunking : chunkings()) {
      SCOPED_TRACE(chunking.name);
      const Expansion pieces = expand_in_pieces(file, chunking.input, chunking.output);
      EXPECT_EQ(pieces.status, Status::done);
      EXPECT_TRUE(pieces.data == data);
      EXPECT_EQ(pieces.dots, (data.size() + 1023) / 1024);
      EXPECT_TRUE(pieces.dots_kept_pace);
      const Expansion cut_pieces = expand_in_pieces(cut, chunking.input, chunking.output);
      EXPECT_EQ(cut_pieces.status, cut_reference.status);
      EXPECT_TRUE(cut_pieces.data == cut_reference.data);
    }
  }
}

// Every file of the shared corpus but the large Silesia set, which has its
// own test beside its reference digests.
std::vector<std::string> corpus_files() {
  // gtest calls this while it registers the tests, before any of them runs, so a missing folder
  // has to show up as a parameter value.
  std::vector<std::string> names;
  if (const auto shared = shared_dir()) {
    for (const auto& entry : fs::recursive_directory_iterator(*shared / "corpus")) {
      const fs::path relative = fs::relative(entry.path(), *shared / "corpus");
      // Keeps regular files inside a set's folder; directories and files lying directly in the
      // corpus folder are passed over.
      if (!entry.is_regular_file() || relative.parent_path().empty()) continue;
      if (relative.begin()->string() == "silesia") continue;
      names.push_back(relative.string());
    }
    // Directory iteration has no specified order; sorting keeps the order of the tests the same
    // from run to run.
    std::sort(names.begin(), names.end());
  }
  // An empty list would leave no test to report the lack of files, so one placeholder stands in
  // for it.
  if (names.empty()) names.push_back("absent");
  return names;
}

// gtest accepts only letters, digits and underscores in a parameter name, so a path with a slash
// or dot cannot be used as it is.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  return test_name_of(info.param);
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRoundTrip, CondensesAndExpandsBack) {
  CONDENSE_REQUIRE_SHARED(shared);
  // Reached with the placeholder when the shared folder exists but gave no names.
  ASSERT_NE(GetParam(), "absent") << "the corpus folder holds no files";
  expect_round_trip(read_file(shared / "corpus" / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(corpus_files()), test_name);

}  // namespace
}  // namespace condense::testing

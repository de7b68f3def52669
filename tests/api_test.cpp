// The library interface against the stored reference files: whole-buffer
// and incremental (C++ and C) calls give exactly their bytes, whatever the
// pieces. Stream calls, and calls from several threads at once, give exactly
// the bytes of the compression pass itself, on generated inputs.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <condense/condense.hpp>
#include <cstdio>
#include <sstream>
#include <thread>

#include "support/api_pieces.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing::api {
namespace {

namespace fs = std::filesystem;

struct Pair {
  Bytes data;  // the corpus file
  Bytes file;  // its stored condensed form
};

Pair load_pair(const fs::path& shared, const std::string& stored) {
  return {read_file(shared / "corpus" / stored.substr(0, stored.size() - 4)),
          read_file(shared / "golden" / stored)};
}

std::vector<std::string> corpus_params() {
  std::vector<std::string> names = stored_names();
  if (names.empty()) names.push_back("absent");
  return names;
}

class ApiCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(ApiCorpus, WholeBufferCallsGiveTheStoredBytes) {
  CONDENSE_REQUIRE_SHARED(shared);
  ASSERT_NE(GetParam(), "absent") << "no stored files under golden/";
  const Pair pair = load_pair(shared, GetParam());
  EXPECT_TRUE(compress(pair.data) == pair.file);
  EXPECT_TRUE(expand(pair.file) == pair.data);
  EXPECT_TRUE(expand(pair.file, pair.data.size()) == pair.data);

  Bytes out(condense_compress_bound(pair.data.size()));
  size_t out_size = 0;
  ASSERT_EQ(
      condense_compress(pair.data.data(), pair.data.size(), out.data(), out.size(), &out_size),
      CONDENSE_OK);
  out.resize(out_size);
  EXPECT_TRUE(out == pair.file);
  Bytes back(pair.data.size());
  ASSERT_EQ(
      condense_expand(pair.file.data(), pair.file.size(), back.data(), back.size(), &out_size),
      CONDENSE_OK);
  EXPECT_EQ(out_size, pair.data.size());
  EXPECT_TRUE(back == pair.data);
}

struct Cutting {
  const char* name;
  Pieces input;
  Pieces output;
};

std::vector<Cutting> cuttings() {
  return {{"all at once", Pieces::whole(), Pieces::whole()},
          {"one byte", Pieces::fixed(1), Pieces::fixed(1)},
          {"random sizes", Pieces::random(5000, 7), Pieces::random(3000, 11)},
          {"one byte in, random out", Pieces::fixed(1), Pieces::random(700, 3)},
          {"random in, one byte out", Pieces::random(700, 5), Pieces::fixed(1)}};
}

TEST_P(ApiCorpus, IncrementalCallsGiveTheStoredBytesWhateverThePieces) {
  CONDENSE_REQUIRE_SHARED(shared);
  ASSERT_NE(GetParam(), "absent") << "no stored files under golden/";
  const Pair pair = load_pair(shared, GetParam());
  for (const Cutting& cutting : cuttings()) {
    SCOPED_TRACE(cutting.name);
    EXPECT_TRUE(compress_pieces(pair.data, cutting.input, cutting.output) == pair.file);
    EXPECT_TRUE(expand_pieces(pair.file, cutting.input, cutting.output) == pair.data);
  }
}

TEST_P(ApiCorpus, CHandlesGiveTheStoredBytesWhateverThePieces) {
  CONDENSE_REQUIRE_SHARED(shared);
  ASSERT_NE(GetParam(), "absent") << "no stored files under golden/";
  const Pair pair = load_pair(shared, GetParam());
  for (const Cutting& cutting : {cuttings()[1], cuttings()[2]}) {
    SCOPED_TRACE(cutting.name);
    EXPECT_TRUE(compress_pieces_c(pair.data, cutting.input, cutting.output) == pair.file);
    EXPECT_TRUE(expand_pieces_c(pair.file, cutting.input, cutting.output) == pair.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Stored, ApiCorpus, ::testing::ValuesIn(corpus_params()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_name_of(info.param);
                         });

// What the compression pass gives when driven directly, the reference for
// the calls below (the pass's bytes are the stored ones: see golden_test).
Pair generated_pair(Bytes data) {
  Bytes file = condense_bytes(data);
  return {std::move(data), std::move(file)};
}

// Text over several of the streams' 64 KB blocks.
TEST(ApiStreams, StandardStreamsAndCFilesGiveThePassBytes) {
  const Pair pair = generated_pair(sample_text(150000, 9));
  std::stringstream plain(std::string(pair.data.begin(), pair.data.end()));
  std::stringstream condensed;
  EXPECT_EQ(compress_stream(plain, condensed), pair.file.size());
  EXPECT_EQ(condensed.str(), std::string(pair.file.begin(), pair.file.end()));
  std::stringstream expanded;
  EXPECT_EQ(expand_stream(condensed, expanded), pair.data.size());
  EXPECT_EQ(expanded.str(), std::string(pair.data.begin(), pair.data.end()));

  TempDir dir;
  write_file(dir / "plain", pair.data);
  std::FILE* in = std::fopen((dir / "plain").string().c_str(), "rb");
  std::FILE* out = std::fopen((dir / "plain.cnd").string().c_str(), "wb");
  ASSERT_TRUE(in && out);
  EXPECT_EQ(condense_compress_file(in, out), CONDENSE_OK);
  std::fclose(in);
  std::fclose(out);
  EXPECT_TRUE(read_file(dir / "plain.cnd") == pair.file);
  in = std::fopen((dir / "plain.cnd").string().c_str(), "rb");
  out = std::fopen((dir / "back").string().c_str(), "wb");
  ASSERT_TRUE(in && out);
  EXPECT_EQ(condense_expand_file(in, out, CONDENSE_NO_LIMIT), CONDENSE_OK);
  std::fclose(in);
  std::fclose(out);
  EXPECT_TRUE(read_file(dir / "back") == pair.data);
}

// Two dozen inputs, of the sizes that matter to a stream (empty, around the
// window, past one 64 KB block, many blocks): text, and runs of one byte.
std::vector<Pair> thread_pairs() {
  std::vector<Pair> pairs;
  for (const size_t size : {0, 1, 61, 4095, 4097, 65537, 150000, 400000}) {
    for (const uint32_t seed : {1u, 2u}) pairs.push_back(generated_pair(sample_text(size, seed)));
    pairs.push_back(generated_pair(Bytes(size, static_cast<uint8_t>(size))));
  }
  return pairs;
}

// Each thread condenses and expands its own share of the inputs, through its
// own objects; every result must equal the bytes the pass gives on one thread.
TEST(ApiThreads, SeveralThreadsAtOnceGiveTheBytesOfOne) {
  const std::vector<Pair> pairs = thread_pairs();
  constexpr unsigned THREADS = 4;
  std::vector<std::vector<bool>> matched(THREADS);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = t; i < pairs.size(); i += THREADS) {
        const Pair& pair = pairs[i];
        const Pieces cut = Pieces::random(4000, 100 + static_cast<uint32_t>(i));
        const Bytes whole = compress(pair.data);
        const Bytes pieces = compress_pieces_c(pair.data, cut, cut);
        const Bytes back = expand(whole);
        Bytes back_c(pair.data.size());
        size_t back_size = 0;
        const bool c_ok = condense_expand(pieces.data(), pieces.size(), back_c.data(),
                                          back_c.size(), &back_size) == CONDENSE_OK;
        matched[t].push_back(whole == pair.file && pieces == pair.file && back == pair.data &&
                             c_ok && back_c == pair.data);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  size_t checked = 0;
  for (const auto& results : matched) {
    for (const bool ok : results) {
      EXPECT_TRUE(ok);
      ++checked;
    }
  }
  EXPECT_EQ(checked, pairs.size());
}

}  // namespace
}  // namespace condense::testing::api

// What the best mode promises of its size: on an input of up to one chunk,
// never larger than the exact mode nor the balanced mode, whichever
// interface writes it; beyond, no copy lost at a chunk cut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compress/chunked_pass.hpp"
#include "condense/condense.hpp"
#include "support/modes.hpp"
#include "support/pieces.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

constexpr size_t CHUNK = encoder::ChunkedPass::CHUNK_SIZE;

struct Input {
  std::string name;
  Bytes data;
};

// Records of one byte 0..3 then 63 zeros: the best parse's prices, counted
// over the chunk, miss what the adaptive code gains on them.
Bytes records(size_t count, uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(engine() % 4));
    bytes.insert(bytes.end(), 63, 0);
  }
  return bytes;
}

Bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(engine());
  return bytes;
}

// The inputs on which the best mode was found larger: every short input of
// a few families, long runs, the records, and bytes that do not shrink.
std::vector<Input> reported_inputs() {
  std::vector<Input> inputs;
  for (size_t n = 1; n <= 10; ++n) {
    const std::string size = std::to_string(n);
    inputs.push_back({size + " spaces", Bytes(n, ' ')});
    inputs.push_back({size + " a", Bytes(n, 'a')});
    inputs.push_back({size + " zeros", Bytes(n, 0)});
    Bytes cycle;
    Bytes counting;
    Bytes then_x(n - 1, ' ');
    then_x.push_back('x');
    for (size_t i = 0; i < n; ++i) {
      cycle.push_back(static_cast<uint8_t>("ab"[i % 2]));
      counting.push_back(static_cast<uint8_t>(i));
    }
    inputs.push_back({size + " of ab", cycle});
    inputs.push_back({size + " counting", counting});
    inputs.push_back({size + " spaces then x", then_x});
  }
  inputs.push_back({"421 spaces", Bytes(421, ' ')});
  inputs.push_back({"422 spaces", Bytes(422, ' ')});
  inputs.push_back({"one chunk of spaces", Bytes(CHUNK, ' ')});
  inputs.push_back({"262,145 spaces", Bytes(CHUNK + 1, ' ')});
  inputs.push_back({"3,125 records", records(3125, 1)});
  inputs.push_back({"random 240 KB", random_bytes(240000, 2)});
  return inputs;
}

// The best mode against the exact and the balanced modes, on every input
// reported, with one thread and with three.
TEST(ModeSizes, BestNeverLargerThanExactNorBalanced) {
  for (const Input& input : reported_inputs()) {
    SCOPED_TRACE(input.name);
    const size_t exact = compress(input.data).size();
    const size_t balanced = compress(input.data, Options{Mode::balanced, 1}).size();
    for (const unsigned threads : {1u, 3u}) {
      const Bytes best = compress(input.data, Options{Mode::best, threads});
      EXPECT_LE(best.size(), exact) << threads << " threads";
      EXPECT_LE(best.size(), balanced) << threads << " threads";
      EXPECT_EQ(expand(best), input.data);
    }
  }
}

// A run of one byte value across one to four cuts is coded in no more bytes
// than the exact mode codes it, in every mode: the copy that reaches a cut
// runs on past it, and no byte next to a cut is left to a literal that a
// copy could take. The lengths sit around each multiple of the chunk size,
// from 130 bytes short of it to 130 past, where the cut falls at every
// phase of the run's copies of 60 (the chunk size is 4 past a multiple
// of 60).
TEST(ModeSizes, RunAcrossACutLosesNoCopy) {
  std::vector<size_t> sizes = {CHUNK + 1, CHUNK + 5, CHUNK + 60, 2 * CHUNK + 59, 3 * CHUNK + 60};
  const std::vector<long> offsets = {-130, -119, -62, -61, -60, -59, -58, -57, -4, -3, -2, -1,
                                     2,    3,    4,   56,  57,  58,  59,  60,  61, 62, 63, 121};
  for (size_t cuts = 1; cuts <= 4; ++cuts) {
    // Every fourth offset for each count of cuts, a different quarter each,
    // and the lengths just past the cut for all of them.
    for (size_t i = cuts % 4; i < offsets.size(); i += 4) {
      sizes.push_back(static_cast<size_t>(static_cast<long>(cuts * CHUNK) + offsets[i]));
    }
    sizes.push_back(cuts * CHUNK + 1);
    sizes.push_back(cuts * CHUNK + 60);
  }
  for (const uint8_t byte : {uint8_t{' '}, uint8_t{0}}) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (byte == 0 ? " zeros" : " spaces"));
      const Bytes data(size, byte);
      const size_t exact = compress(data).size();
      for (const Mode mode : CHUNKED_MODES) {
        const Bytes file = compress(data, Options{mode, 2});
        EXPECT_LE(file.size(), exact) << mode_name(mode);
        EXPECT_EQ(expand(file), data) << mode_name(mode);
      }
    }
  }
}

// Where the exact stream is the shorter one, and for an input that ends on
// the cut or one byte past it, every interface writes the bytes of the
// whole-buffer call: told the size or not, in pieces of any size, through
// a Source, for every thread count.
TEST(ModeSizes, OneChunkChoiceSameThroughEveryInterface) {
  const std::vector<Input> inputs = {
      {"421 spaces", Bytes(421, ' ')},
      {"3,125 records", records(3125, 1)},
      {"a chunk of records", records(CHUNK / 64, 3)},
      {"a chunk and a byte of records",
       [] {
         Bytes data = records(CHUNK / 64, 3);
         data.push_back(1);
         return data;
       }()},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const Bytes whole = compress(input.data, Options{Mode::best, 1});
    EXPECT_EQ(expand(whole), input.data);
    for (const unsigned threads : {2u, 4u}) {
      const Options options{Mode::best, threads};
      EXPECT_EQ(compress(input.data, options), whole) << threads << " threads";
      for (const bool open_ended : {false, true}) {
        EXPECT_EQ(compress_in_pieces(input.data, options, Pieces::random(70000, 5),
                                     Pieces::random(300, 6), open_ended),
                  whole);
        EXPECT_EQ(
            compress_in_pieces(input.data, options, Pieces::fixed(1), Pieces::whole(), open_ended),
            whole);
        EXPECT_EQ(compress_through_source(input.data, options, open_ended), whole);
      }
    }
  }
}

}  // namespace
}  // namespace condense::testing

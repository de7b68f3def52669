// The fast, balanced and best modes: streams that every expander reads back,
// made only of the items the exact condenser itself could write, with the
// same bytes for every thread count and however the input and output are cut.
#include "support/modes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compress/chunked_pass.hpp"
#include "condense/condense.h"
#include "condense/condense.hpp"
#include "format/constants.hpp"
#include "support/item_stream.hpp"
#include "support/pieces.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

constexpr size_t CHUNK = encoder::ChunkedPass::CHUNK_SIZE;

Bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(engine());
  return bytes;
}

Bytes repeated(const std::string& text, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// A mix that every parse codes with literals and copies near and far: text,
// random bytes, a long run, and text again, which repeats the first.
Bytes mixed(size_t size) {
  Bytes bytes = sample_text(size / 3, 5);
  const Bytes noise = random_bytes(size / 6, 9);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  bytes.insert(bytes.end(), size / 6, 'z');
  const Bytes more = sample_text(size - bytes.size(), 5);
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

Bytes compress_with(const Bytes& data, Mode mode, unsigned threads) {
  return compress(data, Options{mode, threads});
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> small_samples() {
  return {
      {"empty", {}},
      {"one byte", bytes_of("A")},
      {"abc", bytes_of("abc")},
      {"three spaces", bytes_of("   ")},
      {"60 spaces and x", bytes_of(std::string(60, ' ') + "x")},
      {"100 spaces", bytes_of(std::string(100, ' '))},
      {"100 a", bytes_of(std::string(100, 'a'))},
      {"five zeros", Bytes(5, 0)},
      {"abcdabcdXabcd", bytes_of("abcdabcdXabcd")},
      {"a period of 3", repeated("abc", 700)},
      {"text", sample_text(20000, 3)},
      {"random", random_bytes(5000, 4)},
      {"text past the window", sample_text(9000, 7)},
  };
}

// Every mode on the small inputs, with one thread and with four: the items
// keep to the limits, the reference reading and the expander give back the
// input, and the marks are one per started 1024 bytes.
TEST(Modes, SmallInputsComeBackWithinTheLimits) {
  for (const Sample& sample : small_samples()) {
    for (const Mode mode : CHUNKED_MODES) {
      const Bytes file = compress_with(sample.data, mode, 1);
      SCOPED_TRACE(std::string(sample.name) + ", " + mode_name(mode));
      expect_valid_stream_of(file, sample.data);
      EXPECT_EQ(compress_with(sample.data, mode, 4), file);

      Compressor compressor(sample.data.size(), Options{mode, 2});
      std::vector<uint8_t> out(compress_bound(sample.data.size()));
      Progress progress = compressor.update(sample.data, out);
      if (!progress.done) progress = compressor.finish(std::span(out).subspan(progress.produced));
      EXPECT_TRUE(progress.done);
      EXPECT_EQ(compressor.progress_marks(), (sample.data.size() + 1023) / 1024);
    }
  }
}

// Chunks are cut by size from the start of the input, never by the thread
// count: inputs that end on, just before and just after a cut, and one of
// several chunks, give the same bytes with 1, 2, 3, 4 and 8 threads.
TEST(Modes, SameBytesForEveryThreadCount) {
  const std::vector<Bytes> inputs = {mixed(CHUNK - 1), mixed(CHUNK), mixed(CHUNK + 1),
                                     mixed(3 * CHUNK + 4321)};
  for (const Bytes& data : inputs) {
    for (const Mode mode : CHUNKED_MODES) {
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, " + mode_name(mode));
      const Bytes file = compress_with(data, mode, 1);
      expect_valid_stream_of(file, data);
      for (const unsigned threads : {2u, 3u, 4u, 8u}) {
        EXPECT_EQ(compress_with(data, mode, threads), file) << threads << " threads";
      }
    }
  }
}

// Input and output in pieces of any size, through a Compressor told the
// size and through an open-ended one, give the bytes of the whole-buffer
// call (the open-ended one once its header is put right).
TEST(Modes, PiecesOfAnySizeGiveTheSameBytes) {
  const Bytes data = mixed(CHUNK + 5000);
  struct Cut {
    Pieces input;
    Pieces output;
  };
  for (const Mode mode : CHUNKED_MODES) {
    const Bytes whole = compress_with(data, mode, 3);
    for (Cut cut : {Cut{Pieces::fixed(1), Pieces::fixed(7)},
                    Cut{Pieces::random(70000, 11), Pieces::random(3000, 12)},
                    Cut{Pieces::whole(), Pieces::fixed(1)}}) {
      SCOPED_TRACE(mode_name(mode));
      EXPECT_EQ(compress_in_pieces(data, Options{mode, 3}, cut.input, cut.output, false), whole);
      EXPECT_EQ(compress_in_pieces(data, Options{mode, 3}, cut.input, cut.output, true), whole);
    }
  }
}

// compress_to and compress_stream write what compress() writes, for an input
// whose length is known and, into a stream that can seek, for one whose
// length is not.
TEST(Modes, TransfersWriteTheSameBytes) {
  const Bytes data = mixed(2 * CHUNK + 17);
  for (const Mode mode : CHUNKED_MODES) {
    SCOPED_TRACE(mode_name(mode));
    const Options options{mode, 2};
    const Bytes whole = compress(data, options);
    std::istringstream input(std::string(data.begin(), data.end()));
    std::ostringstream output;
    EXPECT_EQ(compress_stream(input, output, options), whole.size());
    EXPECT_EQ(bytes_of(output.str()), whole);
    EXPECT_EQ(compress_through_source(data, options, false), whole);
    EXPECT_EQ(compress_through_source(data, options, true), whole);
  }
}

// The exact mode is serial whatever the thread count: the same bytes as the
// calls without options.
TEST(Modes, ExactModeTakesAnyThreadCount) {
  const Bytes data = mixed(50000);
  const Bytes exact = compress(data);
  for (const unsigned threads : {0u, 1u, 8u, max_threads}) {
    EXPECT_EQ(compress(data, Options{Mode::exact, threads}), exact);
  }
}

// Options refused are refused by every call that takes them, before anything
// is read or written.
TEST(Modes, OptionsRefusedBeforeAnythingMoves) {
  const Bytes data = bytes_of("some input");
  const std::vector<Options> refused = {{Mode::fast, max_threads + 1},
                                        {Mode::best, 1000},
                                        {static_cast<Mode>(4), 1},
                                        {static_cast<Mode>(-1), 1}};
  for (const Options& options : refused) {
    auto expect_invalid = [](auto call) {
      try {
        call();
        ADD_FAILURE() << "not refused";
      } catch (const Exception& e) {
        EXPECT_EQ(e.error(), Error::invalid_argument);
      }
    };
    expect_invalid([&] { compress(data, options); });
    expect_invalid([&] { Compressor(data.size(), options); });
    expect_invalid([&] { Compressor::open_ended(0, options); });
    std::istringstream input("some input");
    std::ostringstream output;
    expect_invalid([&] { compress_stream(input, output, options); });
    EXPECT_EQ(input.tellg(), 0);
    EXPECT_TRUE(output.str().empty());
  }
  EXPECT_EQ(mode_name(static_cast<Mode>(CONDENSE_MODE_COUNT)), nullptr);
}

// The modes are listed by value up to the count, each with a name of its own
// in both interfaces, and none past it: what the bindings build their lists
// from.
TEST(Modes, ListedByValueUpToTheCount) {
  std::set<std::string> names;
  for (int value = 0; value < CONDENSE_MODE_COUNT; ++value) {
    SCOPED_TRACE(value);
    ASSERT_NE(condense_mode_name(value), nullptr);
    ASSERT_NE(mode_name(static_cast<Mode>(value)), nullptr);
    EXPECT_STREQ(condense_mode_name(value), mode_name(static_cast<Mode>(value)));
    names.insert(condense_mode_name(value));
  }
  EXPECT_EQ(names.size(), size_t{CONDENSE_MODE_COUNT});
  for (const int value : {-1, CONDENSE_MODE_COUNT, CONDENSE_MODE_COUNT + 1}) {
    EXPECT_EQ(condense_mode_name(value), nullptr) << value;
  }
}

// Zero threads means one per usable processor: the same bytes again.
TEST(Modes, ZeroThreadsMeansOnePerProcessor) {
  const Bytes data = mixed(CHUNK + 99);
  EXPECT_EQ(compress_with(data, Mode::balanced, 0), compress_with(data, Mode::balanced, 1));
}

}  // namespace
}  // namespace condense::testing

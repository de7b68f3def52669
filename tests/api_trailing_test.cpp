// A condensed stream stored with other bytes after it: the Expander and the
// C handle take exactly the stream, whatever the pieces, and leave every
// byte after it with the caller.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <condense/condense.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

struct StreamCase {
  const char* name;
  Bytes data;
};

std::vector<StreamCase> stream_cases() {
  std::string lines;
  for (int i = 0; lines.size() < 1500; ++i)
    lines += "line " + std::to_string(i % 37) + " of many\n";
  lines.resize(1500);
  return {
      {"an empty count", {}},
      {"one literal", bytes_of("Q")},
      {"1500 bytes", bytes_of(lines)},
      {"a corpus-size text", sample_text(150000, 21)},
  };
}

// Bytes of any value, as another record of the enclosing file would hold.
Bytes other_bytes(size_t count) {
  std::mt19937 random(static_cast<uint32_t>(count));
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

struct Expansion {
  Bytes out;
  size_t taken = 0;
  bool done = false;
};

// The offer of the next call: `piece` bytes (0: all) from `taken` on.
size_t offer_at(const Bytes& file, size_t taken, size_t piece) {
  const size_t left = file.size() - taken;
  return piece == 0 ? left : std::min(piece, left);
}

// Offers the file through update() only, each call with `room` bytes of
// output space, until done, until the file is used up or until a call moves
// nothing.
Expansion through_expander(const Bytes& file, size_t piece, size_t room) {
  Expander expander;
  Expansion run;
  Bytes space(room);
  while (!run.done && run.taken < file.size()) {
    const size_t offer = offer_at(file, run.taken, piece);
    const Progress progress = expander.update(std::span(file).subspan(run.taken, offer), space);
    EXPECT_LE(progress.consumed, offer);
    run.taken += progress.consumed;
    run.out.insert(run.out.end(), space.begin(), space.begin() + progress.produced);
    run.done = progress.done;
    if (progress.consumed == 0 && progress.produced == 0 && !progress.done) break;
  }
  EXPECT_EQ(expander.bytes_in(), run.taken);
  return run;
}

// The same through the C handle; io must be left pointing at the first byte
// not taken.
Expansion through_handle(const Bytes& file, size_t piece, size_t room) {
  condense_expander* stream = nullptr;
  EXPECT_EQ(condense_expander_create(CONDENSE_NO_LIMIT, &stream), CONDENSE_OK);
  Expansion run;
  Bytes space(room);
  while (!run.done && run.taken < file.size()) {
    const size_t offer = offer_at(file, run.taken, piece);
    condense_io io{file.data() + run.taken, offer, space.data(), space.size()};
    int done = 0;
    EXPECT_EQ(condense_expander_update(stream, &io, &done), CONDENSE_OK);
    const size_t consumed = offer - io.avail_in;
    const size_t produced = space.size() - io.avail_out;
    EXPECT_EQ(io.next_in, file.data() + run.taken + consumed);
    run.taken += consumed;
    run.out.insert(run.out.end(), space.begin(), space.begin() + produced);
    run.done = done != 0;
    if (consumed == 0 && produced == 0 && !run.done) break;
  }
  condense_expander_destroy(stream);
  return run;
}

TEST(ApiTrailingBytes, ExpandersTakeExactlyTheStream) {
  for (const StreamCase& stream_case : stream_cases()) {
    const Bytes stream = compress(stream_case.data);
    for (const size_t trailing : {1u, 7u, 16u, 5000u}) {
      Bytes file = stream;
      const Bytes after = other_bytes(trailing);
      file.insert(file.end(), after.begin(), after.end());
      for (const size_t piece : {1u, 7u, 4096u, 0u}) {
        // Ample room, and room for 100 bytes a call: a call then often stops
        // with bytes gathered that it has not decoded yet.
        for (const size_t room : {stream_case.data.size() + 100, size_t{100}}) {
          SCOPED_TRACE(std::string(stream_case.name) + ", " + std::to_string(trailing) +
                       " bytes after it, pieces of " + std::to_string(piece) + ", room " +
                       std::to_string(room));
          const Expansion runs[] = {through_expander(file, piece, room),
                                    through_handle(file, piece, room)};
          for (const char* const interface : {"Expander", "C handle"}) {
            const Expansion& run = runs[interface[0] == 'C' ? 1 : 0];
            EXPECT_TRUE(run.done) << interface;
            EXPECT_EQ(run.taken, stream.size()) << interface;
            EXPECT_TRUE(run.out == stream_case.data) << interface;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace condense::testing

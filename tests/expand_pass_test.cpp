// ExpandPass: the worked examples, hand-made streams at the edges of the
// format, and what a stream that ends too early gives back.
#include "expand/expand_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/chunked_passes.hpp"
#include "support/item_stream.hpp"
#include "support/test_support.hpp"
#include "support/worked_examples.hpp"

namespace condense::testing {
namespace {

using Status = decoder::ExpandPass::Status;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Expansion expand(const Bytes& file) {
  return expand_in_pieces(file, Pieces::whole(), Pieces::whole());
}

TEST(ExpandPass, WorkedExamplesExpandToTheirInput) {
  for (const WorkedExample& c : worked_examples()) {
    SCOPED_TRACE(c.name);
    const Expansion result = expand(c.file);
    EXPECT_EQ(result.status, Status::done);
    EXPECT_EQ(result.data, c.input);
    EXPECT_EQ(result.dots, c.input.empty() ? 0u : 1u);
  }
}

TEST(ExpandPass, HeaderEdges) {
  struct Case {
    const char* name;
    Bytes file;
    Status status;
  };
  const std::vector<Case> cases = {
      {"no byte", {}, Status::short_header},
      {"one byte", {0x01}, Status::short_header},
      {"two bytes", {0x01, 0x00}, Status::short_header},
      {"three bytes", {0x00, 0x00, 0x00}, Status::short_header},
      {"a header of 0", {0x00, 0x00, 0x00, 0x00}, Status::done},
      {"a header of 0 and more bytes", {0x00, 0x00, 0x00, 0x00, 0xF6, 0xFB, 0xFF}, Status::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& input : {Pieces::whole(), Pieces::fixed(1)}) {
      const Expansion result = expand_in_pieces(c.file, input, Pieces::whole());
      EXPECT_EQ(result.status, c.status);
      EXPECT_TRUE(result.data.empty());
      EXPECT_EQ(result.dots, 0u);
    }
  }
}

// Position value of the byte `back` bytes before the write position.
unsigned back(unsigned distance) {
  return distance - 1;
}

Bytes counting_bytes(unsigned count) {
  Bytes bytes;
  for (unsigned i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

TEST(ExpandPass, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes expanded;
  };
  ItemWriter one_literal;
  ItemWriter first_copy;
  ItemWriter overlap;
  ItemWriter period;
  ItemWriter across_the_end;
  ItemWriter first_across_the_end;
  ItemWriter from_write_pos;
  ItemWriter past_the_count;
  for (uint8_t b : counting_bytes(100)) across_the_end.literal(b);
  const std::vector<Case> cases = {
      {"one literal", one_literal.literal('Q').file(1), bytes_of("Q")},
      // The first item copies out of the starting spaces.
      {"a first copy of spaces", first_copy.copy(3, 0).file(3), bytes_of("   ")},
      // The copy reads the bytes it writes: 61 equal bytes.
      {"an overlapping copy", overlap.literal('q').copy(60, 0).file(61), Bytes(61, 'q')},
      {"a copy repeating the last three bytes",
       period.literal('a').literal('b').literal('c').copy(10, back(3)).file(13),
       bytes_of("abcabcabcabca")},
      // 100 bytes end at ring position 39; a copy from 4090 reads output
      // bytes 54..59 at ring 4090..4095, then 60..63 from ring 0 on.
      {"a copy whose source crosses index 4095",
       across_the_end.copy(10, (40 + 4096 - 4090) - 1).file(110),
       concat(counting_bytes(100), Bytes{54, 55, 56, 57, 58, 59, 60, 61, 62, 63})},
      // Before anything is written, ring 4090..4095 hold zeros and 0.. spaces.
      {"a first copy from 4090, past the spaces",
       first_across_the_end.copy(10, 4036 + 4096 - 4090 - 1).file(10),
       concat(Bytes(6, 0), bytes_of("    "))},
      // Value 4095 starts at the write position itself, still holding 0.
      {"position value 4095", from_write_pos.copy(3, 4095).file(3), Bytes(3, 0)},
      // The count is checked between items only: the copy is written whole.
      {"a last copy reaching past the count", past_the_count.literal('z').copy(60, 0).file(5),
       Bytes(61, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion result = expand(c.file);
    EXPECT_EQ(result.status, Status::done);
    EXPECT_EQ(result.data, c.expanded);
    EXPECT_EQ(result.dots, 1u);
  }
}

// After 4096 bytes, value 4095 repeats the byte written 4096 bytes before.
TEST(ExpandPass, PositionValue4095ReachesAWholeWindowBack) {
  ItemWriter writer;
  Bytes expected;
  std::mt19937 random(4095);
  for (int i = 0; i < 4096; ++i) {
    const auto byte = static_cast<uint8_t>(random());
    writer.literal(byte);
    expected.push_back(byte);
  }
  writer.copy(5, 4095);
  for (int i = 0; i < 5; ++i) expected.push_back(expected[static_cast<size_t>(i)]);
  const Expansion result = expand(writer.file(4101));
  EXPECT_EQ(result.status, Status::done);
  EXPECT_TRUE(result.data == expected);
}

// Values 4036 to 4095, which only a damaged stream holds, put the source a
// few bytes ahead of the write position in the ring: a copy then takes bytes
// written a whole window ago, before it overwrites them. Checked against the
// items' meaning, after a full window of literals and at the very start.
TEST(ExpandPass, CopiesFromJustAheadOfTheWritePosition) {
  std::mt19937 random(4036);
  for (const size_t history : {size_t{0}, size_t{4500}}) {
    for (unsigned position = 4036; position < 4096; ++position) {
      for (const unsigned length : {3u, 8u, 59u, 60u}) {
        std::vector<Item> items;
        for (size_t i = 0; i < history; ++i)
          items.push_back(literal(static_cast<uint8_t>(random())));
        items.push_back(copy(length, position));
        items.push_back(copy(60, position));
        ItemWriter writer;
        for (const Item& item : items) {
          if (item.is_copy()) {
            writer.copy(item.length(), item.position);
          } else {
            writer.literal(static_cast<uint8_t>(item.symbol));
          }
        }
        const Bytes expected = apply_items(items);
        const Expansion result = expand(writer.file(static_cast<uint32_t>(expected.size())));
        ASSERT_EQ(result.status, Status::done);
        ASSERT_TRUE(result.data == expected)
            << "history " << history << " position " << position << " length " << length;
      }
    }
  }
}

TEST(ExpandPass, DotsPerStartedKilobyte) {
  for (const unsigned size : {1u, 1023u, 1024u, 1025u, 2048u, 2049u, 5000u}) {
    SCOPED_TRACE(size);
    ItemWriter writer;
    writer.literal('d');
    for (unsigned left = size - 1; left != 0;) {
      const unsigned length = left >= 60 ? 60 : left;
      if (length >= 3) {
        writer.copy(length, 0);
      } else {
        writer.literal('d');
      }
      left -= length >= 3 ? length : 1;
    }
    // A byte at a time through a one-byte output: dots never run ahead.
    const Expansion result =
        expand_in_pieces(writer.file(size), Pieces::fixed(1), Pieces::fixed(1));
    EXPECT_EQ(result.status, Status::done);
    EXPECT_EQ(result.data, Bytes(size, 'd'));
    EXPECT_EQ(result.dots, (size + 1023) / 1024);
    EXPECT_TRUE(result.dots_kept_pace);
  }
}

TEST(ExpandPass, BytesAfterAValidStreamChangeNothing) {
  std::mt19937 random(99);
  Bytes text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<uint8_t>("abcd efg\n"[random() % 9]));
  const Bytes file = condense_bytes(text);
  for (const Bytes& extra : {Bytes{0x00}, Bytes{0xFF}, Bytes(100, 0xFF), Bytes(3, 0x5A)}) {
    const Expansion result = expand(concat(file, extra));
    EXPECT_EQ(result.status, Status::done);
    EXPECT_TRUE(result.data == text);
  }
}

// The pass stops at the byte that holds the last bit of the last item,
// whatever the pieces and whether or not the end of input comes with the
// bytes after it: `in` is left at the first of them.
TEST(ExpandPass, TakesExactlyTheStreamAndLeavesTheBytesAfterIt) {
  std::mt19937 random(5);
  Bytes text;
  for (int i = 0; i < 9000; ++i) text.push_back(static_cast<uint8_t>("abcd efg\n"[random() % 9]));
  for (const Bytes& data : {Bytes{}, bytes_of("Q"), Bytes(100, 'a'), text}) {
    const Bytes stream = condense_bytes(data);
    for (const size_t trailing : {1u, 7u, 5000u}) {
      Bytes file = stream;
      for (size_t i = 0; i < trailing; ++i) file.push_back(static_cast<uint8_t>(random()));
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, file.size()}) {
        for (const size_t room : {size_t{1}, size_t{100}, size_t{1} << 16}) {
          for (const bool end_declared : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << data.size() << " bytes, " << trailing << " after, pieces of " << piece
                         << ", room " << room << (end_declared ? ", end declared" : ""));
            decoder::ExpandPass pass;
            Bytes out_space(room);
            Bytes expanded;
            const uint8_t* in = file.data();
            const uint8_t* in_end = in;
            Status status = Status::need_input;
            for (int calls = 0; calls < 1000000; ++calls) {
              if (status == Status::need_input) {
                ASSERT_EQ(in, in_end) << "need_input with bytes left untaken";
                if (in_end == file.data() + file.size()) break;
              }
              // Bytes given back are offered again, with the next piece.
              in_end = in + std::min(piece, static_cast<size_t>(file.data() + file.size() - in));
              uint8_t* out = out_space.data();
              status = pass.run(in, in_end, out, out + room,
                                end_declared && in_end == file.data() + file.size());
              expanded.insert(expanded.end(), out_space.data(), out);
              if (status != Status::need_input && status != Status::need_output) break;
            }
            EXPECT_EQ(status, Status::done);
            EXPECT_EQ(in, file.data() + stream.size());
            EXPECT_TRUE(expanded == data);
          }
        }
      }
    }
  }
}

// A stream that ends before the count: the items decoded in full before the
// end are given back, nothing of the item that needed missing bits.
TEST(ExpandPass, AShortStreamIsTruncatedAfterItsLastWholeItem) {
  ItemWriter writer;
  // Three literals, 27 bits: the fourth item would need bits past the end.
  const Bytes file = writer.literal('a').literal('b').literal('c').file(10);
  const Expansion result = expand(file);
  EXPECT_EQ(result.status, Status::truncated);
  EXPECT_EQ(result.data, bytes_of("abc"));
  EXPECT_EQ(result.dots, 1u);

  ItemWriter nothing;
  const Expansion empty_stream = expand(nothing.file(7));
  EXPECT_EQ(empty_stream.status, Status::truncated);
  EXPECT_TRUE(empty_stream.data.empty());
}

// Cutting a file the compressor wrote, anywhere in its stream, gives exactly
// the items whose bits all lie before the cut, and reports truncation.
TEST(ExpandPass, EveryCutOfAStreamGivesACorrectPrefix) {
  std::mt19937 random(7);
  std::vector<Bytes> inputs;
  Bytes text;
  for (int i = 0; i < 3000; ++i)
    text.push_back(static_cast<uint8_t>("the cat sat\n"[random() % 12]));
  inputs.push_back(text);
  inputs.push_back(Bytes(500, 'r'));
  for (const Bytes& input : inputs) {
    const Bytes file = condense_bytes(input);
    const std::vector<Item> items = items_of_file(file);
    const size_t stream_size = file.size() - 4;
    for (size_t cut = 1; cut <= stream_size; ++cut) {
      const size_t expected_size = apply_items(items_within(items, (stream_size - cut) * 8)).size();
      const Bytes cut_file(file.begin(), file.end() - static_cast<long>(cut));
      const Expansion result = expand(cut_file);
      ASSERT_EQ(result.status, Status::truncated) << "cut " << cut;
      ASSERT_EQ(result.data.size(), expected_size) << "cut " << cut;
      ASSERT_TRUE(std::equal(result.data.begin(), result.data.end(), input.begin())) << cut;
    }
  }
}

}  // namespace
}  // namespace condense::testing

// CompressPass: the items it chooses at the edges of the format, the worked
// examples byte for byte, its totals and its progress dots.
#include "compress/compress_pass.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/chunked_passes.hpp"
#include "support/item_stream.hpp"
#include "support/test_support.hpp"
#include "support/worked_examples.hpp"

namespace condense::testing {
namespace {

Bytes repeat(uint8_t byte, size_t count) {
  return Bytes(count, byte);
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `count` consecutive byte values from `first` on.
Bytes counting(uint8_t first, size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

std::vector<Item> literals(const Bytes& bytes) {
  std::vector<Item> items;
  for (uint8_t byte : bytes) items.push_back(literal(byte));
  return items;
}

std::vector<Item> concat(std::vector<Item> a, const std::vector<Item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CompressPass, ItemsChosenAtTheEdges) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"one byte", bytes_of("A"), {literal(65)}},
      {"abc", bytes_of("abc"), {literal(97), literal(98), literal(99)}},
      {"abcabc", bytes_of("abcabc"), {literal(97), literal(98), literal(99), copy(3, 2)}},
      // The last copy takes the nearer of two equal candidates.
      {"abcdabcdXabcd",
       bytes_of("abcdabcdXabcd"),
       {literal(97), literal(98), literal(99), literal(100), copy(4, 3), literal(88), copy(4, 4)}},
      // Position 4036's key ends in the zeros of the unwritten lookahead, so
      // the nearest space, 4035, shares exactly three bytes.
      {"three spaces", bytes_of("   "), {copy(3, 0)}},
      // The nearest-first start-up leaves the farthest of the equal keys.
      {"60 spaces and x", concat(repeat(' ', 60), bytes_of("x")), {copy(60, 59), literal(120)}},
      // The mirror bytes still hold zeros, which decides the second copy.
      {"100 spaces", repeat(' ', 100), {copy(60, 59), copy(40, 19)}},
      {"100 a", repeat('a', 100), {literal(97), copy(60, 0), copy(39, 0)}},
      // Zeros behind the input make matches the shortening cuts to nothing.
      {"three zero bytes", repeat(0, 3), {literal(0), literal(0), literal(0)}},
      {"five zero bytes", repeat(0, 5), {literal(0), copy(4, 0)}},
      // 59 literals put a 60-byte stretch at ring 4095 and 0..58; its
      // repeat matches position 4095 only through the mirror of ring 58.
      {"a repeat of the stretch that wraps the ring",
       concat(concat(counting(1, 59), counting(100, 60)), counting(100, 60)),
       concat(literals(concat(counting(1, 59), counting(100, 60))), {copy(60, 59)})},
      {"a run of 200 z",
       repeat('z', 200),
       {literal('z'), copy(60, 0), copy(60, 0), copy(60, 0), copy(19, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = condense_bytes(c.input);
    const std::vector<Item> items = items_of_file(file);
    EXPECT_EQ(items, c.items);
    // The stream holds those items and nothing more: its last byte holds
    // the last code bit.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ((items.back().end_bit + 7) / 8, file.size() - 4);
  }
}

TEST(CompressPass, WorkedExamplesByteForByte) {
  for (const WorkedExample& c : worked_examples()) {
    SCOPED_TRACE(c.name);
    const Condensed result = condense_in_pieces(c.input, Pieces::whole(), Pieces::whole());
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.file, c.file);
    EXPECT_EQ(result.bytes_in, c.input.size());
    EXPECT_EQ(result.bytes_out, c.file.size() - 4);
  }
}

// An empty input: the pass is done at once, with the header alone, no coded
// byte and no dot.
TEST(CompressPass, EmptyInputCodesNothing) {
  auto pass = std::make_unique<encoder::CompressPass>(0);
  const uint8_t* in = nullptr;
  uint8_t space[16];
  uint8_t* out = space;
  EXPECT_EQ(pass->run(in, in, out, space + sizeof(space), true),
            encoder::CompressPass::Status::done);
  EXPECT_EQ(out, space + 4);
  EXPECT_EQ(Bytes(space, out), Bytes(4, 0));
  EXPECT_EQ(pass->bytes_in(), 0u);
  EXPECT_EQ(pass->bytes_out(), 0u);
  EXPECT_EQ(pass->dots(), 0u);
  EXPECT_EQ(condense_bytes({}), Bytes(4, 0));
}

Bytes random_text(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string words[] = {"the ", "format ", "window ", "of ", "copy ", "a ", "\n", "bits "};
  Bytes text;
  while (text.size() < size) {
    for (char ch : words[random() % 8]) text.push_back(static_cast<uint8_t>(ch));
  }
  text.resize(size);
  return text;
}

// One dot after the first item and one more per further started 1024 bytes,
// and at every return of the pass, fed a byte at a time, never a dot early
// or late.
TEST(CompressPass, DotsFollowTheBytesRead) {
  struct Case {
    size_t size;
    uint64_t dots;
  };
  for (const Case& c : {Case{1, 1}, Case{60, 1}, Case{61, 1}, Case{1024, 1}, Case{1025, 2},
                        Case{2048, 2}, Case{2049, 3}, Case{3000, 3}}) {
    SCOPED_TRACE(c.size);
    const Bytes input = random_text(c.size, static_cast<uint32_t>(c.size));
    const Condensed result = condense_in_pieces(input, Pieces::fixed(1), Pieces::whole());
    EXPECT_EQ(result.dots, c.dots);
    EXPECT_TRUE(result.dots_kept_pace);
    EXPECT_EQ(result.bytes_in, c.size);
    EXPECT_EQ(result.bytes_out, result.file.size() - 4);
  }
}

// Over varied inputs: every copy refers to 1 to 4036 bytes back and none
// runs past the input's end; the items spell out the input exactly.
TEST(CompressPass, CopiesStayInsideTheHistoryAndTheInput) {
  std::mt19937 random(60);
  std::vector<Bytes> inputs = {random_text(20000, 1), repeat(' ', 5000), repeat(0, 4097)};
  Bytes mixed;
  for (int i = 0; i < 30000; ++i) {
    mixed.push_back(random() % 4 == 0 ? static_cast<uint8_t>(random())
                                      : static_cast<uint8_t>(i % 7));
  }
  inputs.push_back(mixed);
  for (size_t tail = 0; tail < 70; tail += 7)
    inputs.push_back(concat(random_text(5000, 9), repeat(' ', tail)));
  for (const Bytes& input : inputs) {
    const std::vector<Item> items = items_of_file(condense_bytes(input));
    uint64_t covered = 0;
    for (const Item& item : items) {
      if (item.is_copy()) {
        ASSERT_LE(item.position, 4035u);
      }
      covered += item.length();
    }
    EXPECT_EQ(covered, input.size());
    EXPECT_TRUE(apply_items(items) == input);
  }
}

// A reset pass codes a second stream exactly as a new one does.
TEST(CompressPass, ResetStartsAFreshStream) {
  const Bytes first = random_text(9000, 3);
  const Bytes second = random_text(7000, 4);
  auto pass = std::make_unique<encoder::CompressPass>(0);
  Bytes coded[2];
  for (int round = 0; round < 2; ++round) {
    const Bytes& data = round == 0 ? first : second;
    pass->reset(static_cast<uint32_t>(data.size()));
    const uint8_t* in = data.data();
    Bytes space(1 << 15);
    uint8_t* out = space.data();
    ASSERT_EQ(pass->run(in, data.data() + data.size(), out, space.data() + space.size(), true),
              encoder::CompressPass::Status::done);
    coded[round].assign(space.data(), out);
  }
  EXPECT_EQ(coded[0], condense_bytes(first));
  EXPECT_EQ(coded[1], condense_bytes(second));
  EXPECT_EQ(Bytes(coded[0].begin(), coded[0].begin() + 4), (Bytes{0x28, 0x23, 0, 0}));
  EXPECT_EQ(Bytes(coded[1].begin(), coded[1].begin() + 4), (Bytes{0x58, 0x1B, 0, 0}));
}

}  // namespace
}  // namespace condense::testing

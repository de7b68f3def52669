// The fast match finder against the plain byte-by-byte one: the same trees,
// link for link, and the same best_length/best_position after every step.
//
// Both finders read one window of exactly 4155 bytes on the heap, so a read
// past the last key byte shows up under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/exact_match_finder.hpp"
#include "format/constants.hpp"
#include "support/plain_exact_match_finder.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

namespace fs = std::filesystem;
using encoder::ExactMatchFinder;
using encoder::Side;
using format::MAX_MATCH;
using format::START_POS;
using format::WINDOW_SIZE;

// What the keys of a and b, two positions of one tree, share: 1..60 bytes,
// compared byte by byte.
unsigned direct_shared(const uint8_t* window, unsigned a, unsigned b) {
  unsigned i = 1;
  while (i < MAX_MATCH && window[a + i] == window[b + i]) ++i;
  return i;
}

// The fast finder's record of what every position shares with its parent
// (a position, not a root) must match a direct comparison.
void expect_parent_shared_right(const ExactMatchFinder& finder, const uint8_t* window,
                                uint64_t step) {
  for (unsigned n = 0; n < ExactMatchFinder::NO_NODE; ++n) {
    const unsigned parent = finder.parent_link(n);
    if (parent >= ExactMatchFinder::NO_NODE) continue;
    ASSERT_EQ(finder.parent_shared(n), direct_shared(window, n, parent))
        << "shared length of " << n << " with its parent " << parent << ", step " << step;
  }
}

// What an insertion reports: the length, and the position when there is a
// match (without one the position is left as it was, and the fast finder's
// insertions without results leave it elsewhere).
void expect_same_results(const ExactMatchFinder& fast, const PlainExactMatchFinder& plain,
                         const std::string& where) {
  ASSERT_EQ(fast.best_length(), plain.best_length()) << where;
  if (plain.best_length() != 0) {
    ASSERT_EQ(fast.best_position(), plain.best_position()) << where;
  }
}

// The fast finder's key-order lists must run through every tree in the order
// an in-order walk of the plain finder's tree gives, both ways.
void expect_key_order_right(const ExactMatchFinder& fast, const PlainExactMatchFinder& plain,
                            uint64_t step) {
  for (unsigned r = 0; r < ExactMatchFinder::ROOT_COUNT; ++r) {
    std::vector<unsigned> in_order;
    std::vector<unsigned> pending;
    unsigned n = plain.right_link(ExactMatchFinder::FIRST_ROOT + r);
    while (n != ExactMatchFinder::NO_NODE || !pending.empty()) {
      for (; n != ExactMatchFinder::NO_NODE; n = plain.left_link(n)) pending.push_back(n);
      n = pending.back();
      pending.pop_back();
      in_order.push_back(n);
      n = plain.right_link(n);
    }
    for (size_t i = 0; i < in_order.size(); ++i) {
      const unsigned smaller = i == 0 ? ExactMatchFinder::NO_NODE : in_order[i - 1];
      const unsigned greater =
          i + 1 == in_order.size() ? ExactMatchFinder::NO_NODE : in_order[i + 1];
      ASSERT_EQ(fast.order_link(in_order[i], Side::left), smaller)
          << "key before " << in_order[i] << ", tree " << r << ", step " << step;
      ASSERT_EQ(fast.order_link(in_order[i], Side::right), greater)
          << "key after " << in_order[i] << ", tree " << r << ", step " << step;
    }
  }
}

// Drives both finders through the calls a compression pass makes for an
// input: start-up, one removal and one insertion per byte read, and the
// drain after the end. Which items get coded never changes these calls.
// Each finder has a window of its own: the test stores the bytes for the
// plain one, and the fast one stores them itself as it slides.
class FinderPair {
 public:
  FinderPair()
      : plain_window_(ExactMatchFinder::STORAGE_SIZE, 0),
        fast_window_(ExactMatchFinder::STORAGE_SIZE, 0),
        fast_(fast_window_.data()),
        plain_(plain_window_.data()) {
    std::memset(plain_window_.data(), format::START_FILL, START_POS);
    std::memset(fast_window_.data(), format::START_FILL, START_POS);
    fast_.reset_trees();
    plain_.reset_trees();
  }

  // Runs the whole input as the greedy pass does: an item is a copy when
  // the match at its first position is 3 bytes or longer, a literal
  // otherwise, and only the insertion that starts an item is asked for its
  // match. The fast finder slides over an item's bytes in one call, or in
  // pieces of the sizes `seed` picks, as when the input comes in pieces.
  // `check_links` compares every link after every piece (slow), otherwise
  // they are compared every 4096 steps and at the end.
  void run(const Bytes& input, bool check_links, uint32_t seed = 0) {
    check_links_ = check_links;
    std::mt19937 random(seed);
    size_t next = 0;
    unsigned lookahead = 0;
    for (; lookahead < MAX_MATCH && next < input.size(); ++lookahead, ++next) {
      plain_window_[START_POS + lookahead] = input[next];
      fast_window_[START_POS + lookahead] = input[next];
    }
    if (lookahead == 0) return;
    unsigned current = START_POS;
    unsigned oldest = 0;
    for (unsigned i = 1; i <= MAX_MATCH; ++i) insert(current - i, /*starts_item=*/false);
    insert(current, /*starts_item=*/true);
    unsigned item_length = 0;
    unsigned slid = 0;
    const auto start_item = [&] {
      const unsigned length = std::min(static_cast<unsigned>(plain_.best_length()), lookahead);
      item_length = length >= format::MIN_MATCH ? length : 1;
      slid = 0;
    };
    start_item();
    while (next < input.size()) {
      const unsigned rest = item_length - slid;
      unsigned piece = random() % 2 == 0 ? rest : 1 + random() % rest;
      piece = static_cast<unsigned>(std::min<size_t>(piece, input.size() - next));
      slide(oldest, current, &input[next], piece, slid + piece == item_length);
      if (::testing::Test::HasFailure()) return;
      next += piece;
      slid += piece;
      if (slid == item_length) start_item();
    }
    // After the end the lookahead shrinks; an item may still be sliding.
    while (lookahead != 0) {
      remove(oldest);
      oldest = (oldest + 1) & format::WINDOW_MASK;
      current = (current + 1) & format::WINDOW_MASK;
      ++slid;
      if (--lookahead == 0) break;
      const bool starts_item = slid >= item_length;
      insert(current, starts_item);
      if (::testing::Test::HasFailure()) return;
      if (starts_item) start_item();
    }
    expect_same_links();
  }

  uint64_t steps() const { return steps_; }

 private:
  // The plain finder has one kind of insertion; the fast one is asked for
  // results only where the pass reads them.
  void insert(unsigned pos, bool starts_item) {
    plain_.insert_position(pos);
    ++steps_;
    if (starts_item) {
      fast_.insert_position(pos);
      expect_same_results(fast_, plain_, "insertion " + std::to_string(steps_));
    } else {
      fast_.place_position(pos);
    }
    after_step();
  }
  void remove(unsigned pos) {
    fast_.remove_position(pos);
    plain_.remove_position(pos);
    ++steps_;
    after_step();
  }
  // Moves the window on over `count` new bytes: the fast finder in one call,
  // the plain one a removal, a store and an insertion at a time.
  void slide(unsigned& oldest, unsigned& current, const uint8_t* bytes, unsigned count,
             bool ends_item) {
    fast_.slide(oldest, (current + 1) & format::WINDOW_MASK, bytes, count, ends_item);
    for (unsigned i = 0; i < count; ++i) {
      plain_.remove_position(oldest);
      plain_window_[oldest] = bytes[i];
      if (oldest < MAX_MATCH - 1) plain_window_[WINDOW_SIZE + oldest] = bytes[i];
      oldest = (oldest + 1) & format::WINDOW_MASK;
      current = (current + 1) & format::WINDOW_MASK;
      plain_.insert_position(current);
    }
    steps_ += 2 * count;
    if (ends_item) expect_same_results(fast_, plain_, "insertion " + std::to_string(steps_));
    after_step();
  }
  void after_step() {
    if (!check_links_ && steps_ < next_check_) return;
    next_check_ = steps_ + 4096;
    expect_same_links();
  }
  void expect_same_links() {
    ASSERT_TRUE(fast_window_ == plain_window_) << "window bytes, step " << steps_;
    expect_parent_shared_right(fast_, fast_window_.data(), steps_);
    expect_key_order_right(fast_, plain_, steps_);
    // Entry NO_NODE of the parent links is scratch and never compared.
    for (unsigned n = 0; n < ExactMatchFinder::NO_NODE; ++n) {
      ASSERT_EQ(fast_.parent_link(n), plain_.parent_link(n))
          << "parent of " << n << ", step " << steps_;
      // A position in no tree has stale child links, which nothing reads.
      if (plain_.parent_link(n) == ExactMatchFinder::NO_NODE) continue;
      ASSERT_EQ(fast_.left_link(n), plain_.left_link(n))
          << "left link of " << n << ", step " << steps_;
      ASSERT_EQ(fast_.right_link(n), plain_.right_link(n))
          << "right link of " << n << ", step " << steps_;
    }
    for (unsigned r = 0; r < ExactMatchFinder::ROOT_COUNT; ++r) {
      const unsigned root = ExactMatchFinder::FIRST_ROOT + r;
      ASSERT_EQ(fast_.right_link(root), plain_.right_link(root))
          << "root " << r << ", step " << steps_;
    }
  }

  std::vector<uint8_t> plain_window_;
  std::vector<uint8_t> fast_window_;
  ExactMatchFinder fast_;
  PlainExactMatchFinder plain_;
  bool check_links_ = false;
  uint64_t steps_ = 0;
  uint64_t next_check_ = 4096;
};

// Inputs that make deep trees, long shared prefixes, runs (replacements) and
// keys that reach into the mirror bytes.
Bytes make_input(const std::string& kind, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  out.reserve(size);
  if (kind == "two letters") {
    while (out.size() < size) out.push_back(static_cast<uint8_t>('a' + random() % 2));
  } else if (kind == "runs") {
    // Runs of 1 to 150 equal bytes from a small alphabet, spaces included.
    while (out.size() < size) {
      const uint8_t value = static_cast<uint8_t>(" \0xy"[random() % 4]);
      out.insert(out.end(), std::min<size_t>(1 + random() % 150, size - out.size()), value);
    }
  } else if (kind == "counted records") {
    // Fixed records with a counter: long rising chains in the trees.
    for (uint32_t counter = random() % 64; out.size() < size; ++counter) {
      const uint8_t record[] = {0,
                                0,
                                3,
                                3,
                                0,
                                1,
                                5,
                                0,
                                9,
                                0,
                                0x42,
                                0,
                                static_cast<uint8_t>(counter),
                                static_cast<uint8_t>(counter >> 8)};
      for (uint8_t b : record) {
        if (out.size() < size)
          out.push_back(random() % 200 == 0 ? static_cast<uint8_t>(random()) : b);
      }
    }
  } else if (kind == "repeated phrases") {
    // Copies of earlier stretches, slightly changed, as text gives.
    while (out.size() < size) {
      if (out.size() < 64 || random() % 4 == 0) {
        out.push_back(static_cast<uint8_t>('a' + random() % 6));
        continue;
      }
      const size_t length = std::min<size_t>(3 + random() % 70, size - out.size());
      const size_t from = out.size() - 1 - random() % std::min<size_t>(out.size(), 5000);
      for (size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    }
  } else {
    while (out.size() < size) out.push_back(static_cast<uint8_t>(random()));
  }
  return out;
}

struct RandomCase {
  const char* kind;
  size_t size;
  uint32_t seed;
};

TEST(ExactMatchFinderEquivalence, SameTreesAndMatchesAfterEveryStepOnGeneratedInputs) {
  const RandomCase cases[] = {
      {"two letters", 3000, 1},
      {"runs", 3000, 2},
      {"counted records", 3000, 3},
      {"repeated phrases", 3000, 4},
      {"any bytes", 2000, 5},
      {"two letters", 61, 6},
      {"runs", 3, 7},
      {"runs", 100, 8},
      {"counted records", 4400, 9},
      // Past the window's wrap, where every step removes a position too.
      {"two letters", 9000, 12},
      {"runs", 9000, 13},
      {"repeated phrases", 9000, 14},
      {"any bytes", 9000, 15},
  };
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(c.size) + " bytes");
    FinderPair pair;
    pair.run(make_input(c.kind, c.size, c.seed), /*check_links=*/true, c.seed);
    if (HasFatalFailure()) return;
  }
}

TEST(ExactMatchFinderEquivalence, SameMatchesOnLongGeneratedInputs) {
  for (const char* kind : {"two letters", "runs", "counted records", "repeated phrases"}) {
    SCOPED_TRACE(kind);
    FinderPair pair;
    const Bytes input = make_input(kind, 300000, 11);
    pair.run(input, /*check_links=*/false, /*seed=*/11);
    if (HasFatalFailure()) return;
    EXPECT_GE(pair.steps(), 2 * input.size() - 2 * MAX_MATCH);
  }
}

// Insertions (with and without results) and removals in random order over
// one fixed window, so that every shape of removal meets every shape of tree,
// not only the order a pass makes: links, key order, results and the shared
// lengths with the parents after every step.
TEST(ExactMatchFinderEquivalence, SameTreesUnderRandomInsertionsAndRemovals) {
  struct Case {
    const char* kind;  // the window's content, as make_input makes it
    uint32_t seed;
  };
  const Case cases[] = {
      {"two letters", 21}, {"counted records", 22}, {"runs", 23}, {"repeated phrases", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Bytes content = make_input(c.kind, ExactMatchFinder::STORAGE_SIZE, c.seed);
    std::vector<uint8_t> window(content.begin(), content.end());
    ExactMatchFinder fast(window.data());
    PlainExactMatchFinder plain(window.data());
    fast.reset_trees();
    plain.reset_trees();
    std::mt19937 random(c.seed);
    unsigned pos = 0;
    for (uint64_t step = 1; step <= 6000; ++step) {
      // Mostly positions from a narrow band, so that the trees grow deep and
      // removals hit inner nodes as often as leaves; often the one after the
      // last, so that insertions start from the last one's neighbours after
      // whatever happened in between.
      const unsigned pick = random() % 8;
      if (pick < 3) {
        pos = (pos + 1) & format::WINDOW_MASK;
      } else {
        pos = pick == 3 ? random() % WINDOW_SIZE : 2000 + random() % 700;
      }
      if (plain.parent_link(pos) == ExactMatchFinder::NO_NODE) {
        plain.insert_position(pos);
        if (random() % 2 == 0) {
          fast.insert_position(pos);
          expect_same_results(fast, plain, "step " + std::to_string(step));
        } else {
          fast.place_position(pos);
        }
      } else {
        fast.remove_position(pos);
        plain.remove_position(pos);
      }
      for (unsigned n = 0; n < ExactMatchFinder::NO_NODE; ++n) {
        ASSERT_EQ(fast.parent_link(n), plain.parent_link(n))
            << "parent of " << n << ", step " << step;
        if (plain.parent_link(n) == ExactMatchFinder::NO_NODE) continue;
        ASSERT_EQ(fast.left_link(n), plain.left_link(n)) << "left of " << n << ", step " << step;
        ASSERT_EQ(fast.right_link(n), plain.right_link(n)) << "right of " << n << ", step " << step;
      }
      expect_parent_shared_right(fast, window.data(), step);
      expect_key_order_right(fast, plain, step);
      if (HasFatalFailure()) return;
    }
  }
}

// Every corpus file, one test each so that they can run side by side.
std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  const auto shared = shared_dir();
  if (!shared) return names;
  for (const auto& entry : fs::recursive_directory_iterator(*shared / "corpus")) {
    const fs::path relative = fs::relative(entry.path(), *shared / "corpus");
    if (entry.is_regular_file() && relative.has_parent_path()) names.push_back(relative.string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ExactMatchFinderCorpusEquivalence : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExactMatchFinderCorpusEquivalence);

TEST_P(ExactMatchFinderCorpusEquivalence, SameMatchesThroughAWholePass) {
  CONDENSE_REQUIRE_SHARED(shared);
  const Bytes input = read_file(shared / "corpus" / GetParam());
  FinderPair pair;
  pair.run(input, /*check_links=*/false);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExactMatchFinderCorpusEquivalence,
                         ::testing::ValuesIn(corpus_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test_name_of(info.param);
                         });

// Without the corpus the list above is empty; say so rather than pass silently.
TEST(ExactMatchFinderEquivalence, CorpusIsPresent) {
  CONDENSE_REQUIRE_SHARED(shared);
  EXPECT_GE(corpus_files().size(), 40u);
}

}  // namespace
}  // namespace condense::testing

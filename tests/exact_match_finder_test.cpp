// ExactMatchFinder on hand-made windows: what an insertion reports, how equal keys
// replace each other, and the shape each kind of removal leaves behind.
#include "compress/exact_match_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace condense::testing {
namespace {

using encoder::ExactMatchFinder;
constexpr unsigned NO_NODE = ExactMatchFinder::NO_NODE;
constexpr unsigned KEY = ExactMatchFinder::KEY_LENGTH;

unsigned root_of(uint8_t first_byte) {
  return ExactMatchFinder::FIRST_ROOT + first_byte;
}

// The position value of a match at n for an insertion at pos.
unsigned value_of(unsigned pos, unsigned n) {
  return ((pos - n) & 4095) - 1;
}

// Window storage: the ring and its 59 mirror bytes, in an exact-size heap
// block so that a key read past its end faults under the sanitizers. It
// stays in place for the finder's lifetime; clear() empties it.
struct Window {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(ExactMatchFinder::STORAGE_SIZE);
  void clear() { std::fill(bytes.begin(), bytes.end(), 0); }
  void place(unsigned pos, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + pos);
  }
};

unsigned shared_length(const Window& w, unsigned a, unsigned b) {
  unsigned m = 0;
  while (m < KEY && w.bytes[a + m] == w.bytes[b + m]) ++m;
  return m;
}

bool key_less(const Window& w, unsigned a, unsigned b) {
  return std::lexicographical_compare(w.bytes.begin() + a, w.bytes.begin() + a + KEY,
                                      w.bytes.begin() + b, w.bytes.begin() + b + KEY);
}

// Walks one tree in order, checking that every child names its parent back
// and that every key sits in the tree of its first byte. Appends the
// positions met to `order`.
::testing::AssertionResult walk_tree(const ExactMatchFinder& f, const Window& w,
                                     unsigned first_byte, std::vector<unsigned>& order) {
  const unsigned root = root_of(static_cast<uint8_t>(first_byte));
  std::vector<unsigned> stack;
  unsigned n = f.right_link(root);
  if (n != NO_NODE && f.parent_link(n) != root) {
    return ::testing::AssertionFailure()
           << "top of tree " << first_byte << " has parent " << f.parent_link(n);
  }
  size_t steps = 0;
  while (n != NO_NODE || !stack.empty()) {
    if (++steps > 3 * 4096)
      return ::testing::AssertionFailure() << "a cycle in tree " << first_byte;
    if (n != NO_NODE) {
      if (n >= NO_NODE) return ::testing::AssertionFailure() << "link to node " << n;
      for (unsigned c : {f.left_link(n), f.right_link(n)}) {
        if (c != NO_NODE && f.parent_link(c) != n) {
          return ::testing::AssertionFailure()
                 << "child " << c << " of " << n << " names parent " << f.parent_link(c);
        }
      }
      stack.push_back(n);
      n = f.left_link(n);
      continue;
    }
    n = stack.back();
    stack.pop_back();
    if (w.bytes[n] != first_byte) {
      return ::testing::AssertionFailure() << "position " << n << " in tree " << first_byte;
    }
    order.push_back(n);
    n = f.right_link(n);
  }
  return ::testing::AssertionSuccess();
}

// All 256 trees: in strict key order, links agreeing, and holding exactly the
// positions whose parent link is set.
::testing::AssertionResult trees_are_sound(const ExactMatchFinder& f, const Window& w) {
  size_t in_trees = 0;
  for (unsigned b = 0; b < 256; ++b) {
    std::vector<unsigned> order;
    const auto walked = walk_tree(f, w, b, order);
    if (!walked) return walked;
    for (size_t i = 1; i < order.size(); ++i) {
      if (!key_less(w, order[i - 1], order[i])) {
        return ::testing::AssertionFailure() << "keys of " << order[i - 1] << " and " << order[i]
                                             << " out of order in tree " << b;
      }
    }
    in_trees += order.size();
  }
  size_t linked = 0;
  for (unsigned p = 0; p < 4096; ++p) linked += f.parent_link(p) != NO_NODE;
  if (linked != in_trees) {
    return ::testing::AssertionFailure()
           << linked << " positions have a parent, " << in_trees << " are in the trees";
  }
  return ::testing::AssertionSuccess();
}

// Every link the finder keeps, to show that a call changed nothing: each
// position's parent, the children of the positions in a tree, and the roots.
// The child links of a position in no tree mean nothing and may never have
// been written.
std::vector<uint16_t> all_links(const ExactMatchFinder& f) {
  std::vector<uint16_t> links;
  for (unsigned p = 0; p < 4096; ++p) {
    links.push_back(f.parent_link(p));
    if (f.parent_link(p) == NO_NODE) continue;
    links.push_back(f.left_link(p));
    links.push_back(f.right_link(p));
  }
  for (unsigned r = 0; r < 256; ++r)
    links.push_back(f.right_link(root_of(static_cast<uint8_t>(r))));
  return links;
}

class ExactMatchFinderTest : public ::testing::Test {
 protected:
  void SetUp() override { finder.reset_trees(); }
  void insert(unsigned pos) { finder.insert_position(pos); }

  Window window;
  ExactMatchFinder finder{window.bytes.data()};
};

TEST_F(ExactMatchFinderTest, FirstInsertionBecomesTheRootsOnlyChild) {
  window.place(100, "abc");
  insert(100);
  EXPECT_EQ(finder.best_length(), 0);
  EXPECT_EQ(finder.right_link(root_of('a')), 100);
  EXPECT_EQ(finder.parent_link(100), root_of('a'));
  EXPECT_EQ(finder.left_link(100), NO_NODE);
  EXPECT_EQ(finder.right_link(100), NO_NODE);
  EXPECT_TRUE(trees_are_sound(finder, window));
}

TEST_F(ExactMatchFinderTest, ATwoByteCandidateIsNotRecorded) {
  // A 3-byte match first, so that best_position holds a known value.
  window.place(500, "xyzA");
  window.place(600, "xyzB");
  insert(500);
  insert(600);
  ASSERT_EQ(finder.best_length(), 3);
  ASSERT_EQ(finder.best_position(), 99u);

  window.place(1000, "abP");
  window.place(1100, "abQ");
  insert(1000);
  insert(1100);
  EXPECT_EQ(finder.best_length(), 0);
  EXPECT_EQ(finder.best_position(), 99u);
}

TEST_F(ExactMatchFinderTest, OfEqualLengthsTheNearerWinsInEitherOrder) {
  // P shares 4 bytes with a far F and a near N; the insertion order decides
  // which of them the walk meets first.
  const unsigned far = 10, near = 50, pos = 100;
  for (const bool far_first : {true, false}) {
    SCOPED_TRACE(far_first ? "far met first" : "near met first");
    window.clear();
    finder.reset_trees();
    window.place(far, "abcdA");
    window.place(near, "abcdZ");
    window.place(pos, "abcdM");
    insert(far_first ? far : near);
    insert(far_first ? near : far);
    insert(pos);
    EXPECT_EQ(finder.parent_link(pos), far_first ? near : far);  // both on the path
    EXPECT_EQ(finder.best_length(), 4);
    EXPECT_EQ(finder.best_position(), value_of(pos, near));
  }
}

TEST_F(ExactMatchFinderTest, ALongerFartherMatchBeatsAShorterNearerOne) {
  const unsigned far = 10, near = 50, pos = 100;
  struct Case {
    const char* name;
    const char* near_key;
    bool near_first;
  };
  // Near shares 3 bytes, far shares 5; met in both orders on the path.
  for (const Case& c :
       {Case{"shorter met first", "abcX", true}, Case{"shorter met second", "abcz", false}}) {
    SCOPED_TRACE(c.name);
    window.clear();
    finder.reset_trees();
    window.place(near, c.near_key);
    window.place(far, "abcdeA");
    window.place(pos, "abcdeM");
    insert(c.near_first ? near : far);
    insert(c.near_first ? far : near);
    insert(pos);
    EXPECT_EQ(finder.parent_link(pos), c.near_first ? far : near);
    EXPECT_EQ(finder.best_length(), 5);
    EXPECT_EQ(finder.best_position(), value_of(pos, far));
  }
}

// A 60-byte key "k" + second letter + a tail shared by every key.
std::string key_with(char letter) {
  std::string key = "k";
  key.push_back(letter);
  for (unsigned i = 2; i < KEY; ++i) key.push_back(static_cast<char>('0' + i % 10));
  return key;
}

TEST_F(ExactMatchFinderTest, AnEqualKeyTakesTheOlderPositionsPlace) {
  const unsigned top = 1000, older = 2000, left = 1500, right = 2500, newer = 3000;
  window.place(top, key_with('M'));
  window.place(older, key_with('F'));
  window.place(left, key_with('C'));
  window.place(right, key_with('H'));
  window.place(newer, key_with('F'));
  for (unsigned p : {top, older, left, right}) insert(p);
  insert(newer);
  EXPECT_EQ(finder.best_length(), 60);
  EXPECT_EQ(finder.best_position(), value_of(newer, older));
  EXPECT_EQ(finder.parent_link(older), NO_NODE);
  EXPECT_EQ(finder.parent_link(newer), top);
  EXPECT_EQ(finder.left_link(top), newer);
  EXPECT_EQ(finder.left_link(newer), left);
  EXPECT_EQ(finder.right_link(newer), right);
  EXPECT_EQ(finder.parent_link(left), newer);
  EXPECT_EQ(finder.parent_link(right), newer);
  EXPECT_TRUE(trees_are_sound(finder, window));

  // The replaced position is in no tree: removing it changes nothing.
  const auto before = all_links(finder);
  finder.remove_position(older);
  EXPECT_EQ(all_links(finder), before);
}

TEST_F(ExactMatchFinderTest, AnEqualKeyReplacesTheTopOfATree) {
  window.place(200, key_with('Q'));
  window.place(900, key_with('Q'));
  insert(200);
  insert(900);
  EXPECT_EQ(finder.best_length(), 60);
  EXPECT_EQ(finder.best_position(), 699u);
  EXPECT_EQ(finder.right_link(root_of('k')), 900);
  EXPECT_EQ(finder.parent_link(900), root_of('k'));
  EXPECT_EQ(finder.parent_link(200), NO_NODE);
  EXPECT_TRUE(trees_are_sound(finder, window));
}

TEST_F(ExactMatchFinderTest, RemovingAPositionInNoTreeChangesNothing) {
  for (char letter : std::string("MFTC")) {
    const unsigned pos = 100u * static_cast<unsigned>(letter - 'A' + 1);
    window.place(pos, key_with(letter));
    insert(pos);
  }
  auto before = all_links(finder);
  finder.remove_position(7);  // never inserted
  EXPECT_EQ(all_links(finder), before);
  finder.remove_position(600);  // F: removed, then removed again
  before = all_links(finder);
  finder.remove_position(600);
  EXPECT_EQ(all_links(finder), before);
  EXPECT_TRUE(trees_are_sound(finder, window));
}

// The insertion contract is checked in Debug builds: a position outside the
// ring, one already in a tree, and a key byte overwritten under a position
// still in a tree (a caller that forgot to remove it first).
TEST_F(ExactMatchFinderTest, DebugBuildsStopAnInsertionThatBreaksTheContract) {
#ifdef NDEBUG
  GTEST_SKIP() << "the contract is checked only where assertions are compiled in";
#endif
  const unsigned top = 1000, left = 2000, pos = 3000;
  window.place(top, key_with('M'));
  window.place(left, key_with('F'));
  insert(top);
  insert(left);
  EXPECT_DEATH(insert(4096), "WINDOW_SIZE");
  EXPECT_DEATH(insert(top), "parent_link_");
  // "kF2..." becomes "kMx...": the finder still has it sharing 1 byte with
  // "kM2..." above it, and takes that for what it shares with "kM0...",
  // which lands right next to it.
  window.bytes[left + 1] = 'M';
  window.bytes[left + 2] = 'x';
  window.place(pos, key_with('M'));
  window.bytes[pos + 2] = '0';
  EXPECT_DEATH(insert(pos), "place_is_right");
}

// Letter X stands for position 100 * (X - 'A' + 1) with key "kX...".
unsigned letter_pos(char letter) {
  return 100u * static_cast<unsigned>(letter - 'A' + 1);
}

// The tree below `n` as text: "X(left,right)", a bare "X" for a leaf.
std::string shape(const ExactMatchFinder& f, unsigned n) {
  if (n == NO_NODE) return "";
  const char letter = static_cast<char>('A' + n / 100 - 1);
  if (f.left_link(n) == NO_NODE && f.right_link(n) == NO_NODE) return std::string(1, letter);
  return std::string(1, letter) + "(" + shape(f, f.left_link(n)) + "," + shape(f, f.right_link(n)) +
         ")";
}

TEST_F(ExactMatchFinderTest, EachShapeOfRemovalKeepsTheTreeInOrder) {
  struct Case {
    const char* name;
    const char* inserted;  // in this order
    char removed;
    const char* before;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"a leaf", "MFT", 'F', "M(F,T)", "M(,T)"},
      {"only a left child", "MFC", 'F', "M(F(C,),)", "M(C,)"},
      {"only a right child", "MFH", 'F', "M(F(,H),)", "M(H,)"},
      {"two children, the left one without a right child", "MFCHA", 'F', "M(F(C(A,),H),)",
       "M(C(A,H),)"},
      {"two children, the replacement deeper and without a left child", "MFCHD", 'F',
       "M(F(C(,D),H),)", "M(D(C,H),)"},
      {"two children, the replacement deeper with a left child", "MFCHED", 'F',
       "M(F(C(,E(D,)),H),)", "M(E(C(,D),H),)"},
      {"the top of the tree, two children", "MFT", 'M', "M(F,T)", "F(,T)"},
      {"the top of the tree, only a right child", "MT", 'M', "M(,T)", "T"},
      {"the only position of the tree", "M", 'M', "M", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.clear();
    finder.reset_trees();
    for (const char* l = c.inserted; *l != 0; ++l) {
      window.place(letter_pos(*l), key_with(*l));
      insert(letter_pos(*l));
    }
    ASSERT_EQ(shape(finder, finder.right_link(root_of('k'))), c.before);
    finder.remove_position(letter_pos(c.removed));
    EXPECT_EQ(shape(finder, finder.right_link(root_of('k'))), c.after);
    EXPECT_EQ(finder.parent_link(letter_pos(c.removed)), NO_NODE);
    EXPECT_TRUE(trees_are_sound(finder, window));
  }
}

// A window of few distinct bytes, with runs and repeated stretches so that
// long shared prefixes and equal keys are common.
void fill_randomly(Window& w, std::mt19937& random) {
  size_t i = 0;
  while (i < ExactMatchFinder::STORAGE_SIZE) {
    const size_t length = std::min<size_t>(1 + random() % 120, ExactMatchFinder::STORAGE_SIZE - i);
    const unsigned kind = random() % 3;
    for (size_t k = 0; k < length; ++k) {
      if (kind == 0) {
        w.bytes[i + k] = 'a';
      } else if (kind == 1 || i < 200) {
        w.bytes[i + k] = static_cast<uint8_t>('a' + random() % 3);
      } else {
        w.bytes[i + k] = w.bytes[i + k - 100 - (i % 50)];
      }
    }
    i += length;
  }
}

// Random insertions and removals. After each one every tree is sound, and
// each insertion reports the longest match any position in its tree offers
// (a search tree always passes the nearest keys on either side), at a
// position that really shares that many bytes.
TEST_F(ExactMatchFinderTest, RandomOperationsKeepEveryTreeSound) {
  std::mt19937 random(4155);
  for (int round = 0; round < 3; ++round) {
    fill_randomly(window, random);
    finder.reset_trees();
    for (int op = 0; op < 8000; ++op) {
      // Positions from a shifting stretch, so the trees fill and empty.
      const unsigned pos = (static_cast<unsigned>(op) * 3 + random() % 1500) % 4096;
      if (finder.parent_link(pos) != NO_NODE) {
        finder.remove_position(pos);
        ASSERT_EQ(finder.parent_link(pos), NO_NODE);
      } else {
        unsigned longest = 0;
        for (unsigned p = 0; p < 4096; ++p) {
          if (finder.parent_link(p) != NO_NODE && window.bytes[p] == window.bytes[pos]) {
            longest = std::max(longest, shared_length(window, pos, p));
          }
        }
        const unsigned expected = longest >= 3 ? longest : 0;
        finder.insert_position(pos);
        ASSERT_EQ(finder.best_length(), static_cast<int>(expected)) << "op " << op;
        if (expected != 0) {
          const unsigned n = (pos - finder.best_position() - 1) & 4095;
          ASSERT_EQ(shared_length(window, pos, n), expected) << "op " << op;
          // On an equal key the older position has left its tree.
          if (expected == KEY) {
            ASSERT_EQ(finder.parent_link(n), NO_NODE);
          }
        }
      }
      ASSERT_TRUE(trees_are_sound(finder, window)) << "round " << round << " op " << op;
    }
  }
}

}  // namespace
}  // namespace condense::testing

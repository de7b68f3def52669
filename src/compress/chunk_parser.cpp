// ChunkParser: the fast, balanced and best parses of one chunk.
#include "compress/chunk_parser.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compress/chunk_seam.hpp"
#include "compress/hash_chain_finder.hpp"
#include "compress/tree_finder.hpp"
#include "compress/uninitialized_array.hpp"
#include "engine/position_code.hpp"
#include "format/constants.hpp"

namespace condense::encoder {
namespace {

using format::MAX_MATCH;
using format::MIN_MATCH;

// The fast parse's search: this many chain links at most, and a match this
// long is taken without looking further.
constexpr unsigned FAST_CANDIDATES = 16;
constexpr unsigned FAST_GOOD_ENOUGH = 40;
// The tree finder's walk: at most this many nodes.
constexpr unsigned TREE_DEPTH = 48;
// The best parse keeps this many of the longest matches at each position;
// a shorter length takes the nearest longer match's distance.
constexpr unsigned KEPT_MATCHES = 4;
// Prices are in sixteenths of a bit.
constexpr unsigned PRICE_SCALE = 16;
constexpr unsigned PRICING_ROUNDS = 4;

// Offsets count from the start of the history; `end` is the chunk's end,
// `stop` the end of its lookahead, as far as a match may reach.
struct Span {
  uint32_t first;  // the chunk's first byte
  uint32_t end;
  uint32_t stop;
  static Span of(const ChunkView& chunk) {
    const auto first = static_cast<uint32_t>(chunk.history);
    const auto end = static_cast<uint32_t>(chunk.history + chunk.size());
    return {first, end, static_cast<uint32_t>(end + chunk.lookahead)};
  }
  unsigned limit(uint32_t pos) const { return std::min<unsigned>(MAX_MATCH, stop - pos); }
  static unsigned reach(uint32_t pos) { return std::min<unsigned>(MAX_DISTANCE, pos); }
};

class ItemOutput {
 public:
  explicit ItemOutput(ParseItem* items) : first_(items), next_(items) {}
  void literal(uint8_t byte) { *next_++ = ParseItem::literal(byte); }
  void copy(unsigned length, unsigned distance) { *next_++ = ParseItem::copy(length, distance); }
  size_t count() const { return static_cast<size_t>(next_ - first_); }

 private:
  ParseItem* first_;
  ParseItem* next_;
};

size_t parse_fast(HashChainFinder& finder, const ChunkView& chunk, ParseItem* items) {
  const uint8_t* base = chunk.begin - chunk.history;
  const Span span = Span::of(chunk);
  finder.reset(base);
  for (uint32_t pos = 0; pos < span.first; ++pos) finder.insert(pos);
  ItemOutput out(items);
  uint32_t pos = span.first;
  while (pos < span.end) {
    const auto match = finder.find_and_insert(pos, span.limit(pos), Span::reach(pos),
                                              FAST_CANDIDATES, FAST_GOOD_ENOUGH);
    if (match.length < MIN_MATCH) {
      out.literal(base[pos++]);
      continue;
    }
    out.copy(match.length, match.distance);
    const uint32_t next = pos + match.length;
    while (++pos < std::min(next, span.end)) finder.insert(pos);
    pos = next;
  }
  return out.count();
}

// The longest match at each position of the tree finder's walk.
class LongestMatches {
 public:
  LongestMatches(TreeFinder& finder, const Span& span) : finder_(finder), span_(span) {}

  TreeFinder::Match at(uint32_t pos) {
    const unsigned limit = span_.limit(pos);
    if (limit < MIN_MATCH) return {0, 0};
    const unsigned count = finder_.insert<true>(pos, limit, Span::reach(pos), TREE_DEPTH, matches_);
    return count == 0 ? TreeFinder::Match{0, 0} : matches_[count - 1];
  }
  void skip(uint32_t pos) {
    const unsigned limit = span_.limit(pos);
    if (limit >= MIN_MATCH)
      finder_.insert<false>(pos, limit, Span::reach(pos), TREE_DEPTH, nullptr);
  }

 private:
  TreeFinder& finder_;
  Span span_;
  TreeFinder::Match matches_[MAX_MATCH];
};

// Greedy with two steps of look-ahead. `longest(pos)` gives the longest
// match at pos, each position of the chunk asked once, in order; `skip(pos)`
// passes over a position of the chunk that a copy covers. No item starts in
// the lookahead.
template <class LongestInChunk, class SkipInChunk>
size_t parse_lazily(const uint8_t* base, const Span& span, LongestInChunk&& longest_in_chunk,
                    SkipInChunk&& skip_in_chunk, ParseItem* items) {
  auto longest = [&](uint32_t pos) {
    return pos < span.end ? longest_in_chunk(pos) : TreeFinder::Match{0, 0};
  };
  auto skip = [&](uint32_t pos) {
    if (pos < span.end) skip_in_chunk(pos);
  };
  ItemOutput out(items);
  uint32_t pos = span.first;
  TreeFinder::Match here = longest(pos);
  while (pos < span.end) {
    if (here.length < MIN_MATCH) {
      out.literal(base[pos++]);
      if (pos < span.end) here = longest(pos);
      continue;
    }
    const TreeFinder::Match one_on = longest(pos + 1);
    if (one_on.length > here.length) {
      out.literal(base[pos++]);
      here = one_on;
      continue;
    }
    // A match of 3 or more leaves pos + 1 and pos + 2 inside the chunk or
    // its lookahead.
    const TreeFinder::Match two_on = longest(pos + 2);
    if (two_on.length > here.length) {
      out.literal(base[pos]);
      out.literal(base[pos + 1]);
      pos += 2;
      here = two_on;
      continue;
    }
    out.copy(here.length, here.distance);
    const uint32_t next = pos + here.length;
    for (uint32_t p = pos + 3; p < next; ++p) skip(p);
    pos = next;
    if (pos < span.end) here = longest(pos);
  }
  return out.count();
}

}  // namespace

struct ChunkParser::Work {
  explicit Work(ParseMode mode, size_t max_chunk) {
    if (mode == ParseMode::fast) {
      chains = std::make_unique<HashChainFinder>();
      return;
    }
    tree = std::make_unique<TreeFinder>();
    if (mode == ParseMode::best) {
      // Each parse writes what it reads of these first.
      kept = uninitialized_array<TreeFinder::Match>(max_chunk * KEPT_MATCHES);
      kept_count = uninitialized_array<uint8_t>(max_chunk);
      cost = uninitialized_array<uint32_t>(max_chunk + LOOKAHEAD + 1);
      step = uninitialized_array<ParseItem>(max_chunk + LOOKAHEAD + 1);
    }
  }

  std::unique_ptr<HashChainFinder> chains;
  std::unique_ptr<TreeFinder> tree;
  // The best parse: the longest matches at each position of the chunk,
  // shortest first, and the cheapest path found to each position.
  std::unique_ptr<TreeFinder::Match[]> kept;
  std::unique_ptr<uint8_t[]> kept_count;
  std::unique_ptr<uint32_t[]> cost;
  std::unique_ptr<ParseItem[]> step;  // the last item of the cheapest path to each position
  uint32_t symbol_count[format::SYMBOL_COUNT];
  uint32_t symbol_price[format::SYMBOL_COUNT];
};

namespace {

void warm_up(TreeFinder& finder, const Span& span) {
  for (uint32_t pos = 0; pos < span.first; ++pos) {
    const unsigned limit = span.limit(pos);
    if (limit >= MIN_MATCH) finder.insert<false>(pos, limit, Span::reach(pos), TREE_DEPTH, nullptr);
  }
}

unsigned position_price(unsigned distance) {
  const unsigned value = distance - 1;
  return (engine::POSITION_TABLES.code_length[value >> 6] + 6u) * PRICE_SCALE;
}

// Code lengths, in sixteenths of a bit, that counts of the symbols promise
// an adaptive code: a symbol's share of the weight, each count raised by
// one as every weight starts at one.
void price_symbols(const uint32_t* counts, uint32_t* prices) {
  double total = 0;
  for (unsigned s = 0; s < format::SYMBOL_COUNT; ++s) total += counts[s] + 1.0;
  for (unsigned s = 0; s < format::SYMBOL_COUNT; ++s) {
    const double bits = std::log2(total / (counts[s] + 1.0));
    prices[s] = static_cast<uint32_t>(std::lround(std::max(1.0, bits) * PRICE_SCALE));
  }
}

void count_symbols(const ParseItem* items, size_t count, uint32_t* counts) {
  std::fill(counts, counts + format::SYMBOL_COUNT, 0u);
  for (size_t i = 0; i < count; ++i) {
    const ParseItem& item = items[i];
    ++counts[item.is_copy() ? format::copy_symbol(item.length) : item.value];
  }
}

// The cheapest path through the kept matches at the given prices; writes its
// items and returns their count.
size_t cheapest_path(ChunkParser::Work& work, const uint8_t* begin, size_t size, size_t lookahead,
                     ParseItem* items);

}  // namespace

ChunkParser::ChunkParser(ParseMode mode, size_t max_chunk)
    : mode_(mode), work_(std::make_unique<Work>(mode, max_chunk)) {}

ChunkParser::~ChunkParser() = default;

size_t ChunkParser::parse(const ChunkView& chunk, ParseItem* items, ParseItem* balanced,
                          size_t* balanced_count) {
  if (balanced_count != nullptr) *balanced_count = 0;
  if (chunk.size() == 0) return 0;
  if (mode_ == ParseMode::fast) return parse_fast(*work_->chains, chunk, items);

  const uint8_t* base = chunk.begin - chunk.history;
  const Span span = Span::of(chunk);
  TreeFinder& tree = *work_->tree;
  tree.reset(base);
  warm_up(tree, span);

  if (mode_ == ParseMode::balanced) {
    LongestMatches matches(tree, span);
    return parse_lazily(
        base, span, [&](uint32_t pos) { return matches.at(pos); },
        [&](uint32_t pos) { matches.skip(pos); }, items);
  }

  // Every position's matches, the longest KEPT_MATCHES of them.
  Work& work = *work_;
  TreeFinder::Match found[MAX_MATCH];
  for (uint32_t pos = span.first; pos < span.end; ++pos) {
    const size_t index = pos - span.first;
    const unsigned limit = span.limit(pos);
    unsigned count = 0;
    if (limit >= MIN_MATCH) {
      count = tree.insert<true>(pos, limit, Span::reach(pos), TREE_DEPTH, found);
    }
    const unsigned kept = std::min(count, KEPT_MATCHES);
    std::copy(found + count - kept, found + count, &work.kept[index * KEPT_MATCHES]);
    work.kept_count[index] = static_cast<uint8_t>(kept);
  }
  auto longest = [&](uint32_t pos) {
    const size_t index = pos - span.first;
    const unsigned kept = work.kept_count[index];
    return kept == 0 ? TreeFinder::Match{0, 0} : work.kept[index * KEPT_MATCHES + kept - 1];
  };
  size_t count = parse_lazily(
      base, span, longest, [](uint32_t) {}, items);
  if (balanced != nullptr) {
    std::copy(items, items + count, balanced);
    *balanced_count = count;
  }
  for (unsigned round = 0; round < PRICING_ROUNDS; ++round) {
    count_symbols(items, count, work.symbol_count);
    price_symbols(work.symbol_count, work.symbol_price);
    count = cheapest_path(work, chunk.begin, chunk.size(), chunk.lookahead, items);
  }
  return count;
}

namespace {

size_t cheapest_path(ChunkParser::Work& work, const uint8_t* begin, size_t size, size_t lookahead,
                     ParseItem* items) {
  uint32_t* cost = work.cost.get();
  ParseItem* step = work.step.get();
  const uint32_t* price = work.symbol_price;
  std::fill(cost + 1, cost + size + lookahead + 1, UINT32_MAX);
  cost[0] = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t here = cost[i];
    const uint32_t as_literal = here + price[begin[i]];
    if (as_literal < cost[i + 1]) {
      cost[i + 1] = as_literal;
      step[i + 1] = ParseItem::literal(begin[i]);
    }
    const TreeFinder::Match* match = &work.kept[i * KEPT_MATCHES];
    const unsigned kept = work.kept_count[i];
    unsigned length = MIN_MATCH;
    for (unsigned m = 0; m < kept; ++m) {
      const uint32_t base_cost = here + position_price(match[m].distance);
      for (; length <= match[m].length; ++length) {
        const uint32_t total = base_cost + price[format::copy_symbol(length)];
        if (total < cost[i + length]) {
          cost[i + length] = total;
          step[i + length] = ParseItem::copy(length, match[m].distance);
        }
      }
    }
  }
  // The path ends at the chunk's end or in the lookahead, where the bytes
  // it covers are bytes the next chunk need not code: each is credited at
  // the chunk's mean price per byte. Of equal totals the longer path wins.
  size_t stop = size;
  const uint64_t per_byte = cost[size];
  for (size_t at = size + 1; at <= size + lookahead; ++at) {
    if (cost[at] == UINT32_MAX) continue;
    // cost[at] - credit(at) <= cost[stop] - credit(stop), in whole numbers.
    const uint64_t credit_at = per_byte * (at - size);
    const uint64_t credit_stop = per_byte * (stop - size);
    if (uint64_t{cost[at]} * size + credit_stop <= uint64_t{cost[stop]} * size + credit_at) {
      stop = at;
    }
  }
  // Walk back from the end, then turn the items round.
  size_t count = 0;
  for (size_t at = stop; at != 0; at -= step[at].length) items[count++] = step[at];
  std::reverse(items, items + count);
  return count;
}

}  // namespace

}  // namespace condense::encoder

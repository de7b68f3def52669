// ChunkParser: the fast, balanced and best parses of one chunk.
#include "compress/chunk_parser.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compress/chunk_chain_finder.hpp"
#include "compress/chunk_seam.hpp"
#include "compress/chunk_tree_finder.hpp"
#include "compress/uninitialized_array.hpp"
#include "engine/position_code.hpp"
#include "format/constants.hpp"

namespace condense::encoder {
namespace {

using format::MAX_MATCH;
using format::MIN_MATCH;

// Prices are in sixteenths of a bit.
constexpr unsigned PRICE_SCALE = 16;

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

template <unsigned kDepth, unsigned kGoodEnough>
size_t parse_with_chains(ChunkChainFinder& finder, const ChunkView& chunk, ParseItem* items) {
  const uint8_t* base = chunk.begin - chunk.history;
  const Span span = Span::of(chunk);
  finder.reset(base);
  for (uint32_t pos = 0; pos < span.first; ++pos) finder.insert(pos);
  ItemOutput out(items);
  uint32_t pos = span.first;
  while (pos < span.end) {
    const auto match =
        finder.find_and_insert(pos, span.limit(pos), Span::reach(pos), kDepth, kGoodEnough);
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
template <unsigned kDepth>
class LongestMatches {
 public:
  LongestMatches(ChunkTreeFinder& finder, const Span& span) : finder_(finder), span_(span) {}

  ChunkTreeFinder::Match at(uint32_t pos) {
    const unsigned limit = span_.limit(pos);
    if (limit < MIN_MATCH) return {0, 0};
    const unsigned count = finder_.insert<true>(pos, limit, Span::reach(pos), kDepth, matches_);
    return count == 0 ? ChunkTreeFinder::Match{0, 0} : matches_[count - 1];
  }
  void skip(uint32_t pos) {
    const unsigned limit = span_.limit(pos);
    if (limit >= MIN_MATCH) finder_.insert<false>(pos, limit, Span::reach(pos), kDepth, nullptr);
  }

 private:
  ChunkTreeFinder& finder_;
  Span span_;
  ChunkTreeFinder::Match matches_[MAX_MATCH];
};

// Greedy with two steps of look-ahead. `longest(pos)` gives the longest
// match at pos, each position of the chunk asked once, in order; `skip(pos)`
// passes over a position of the chunk that a copy covers. No item starts in
// the lookahead.
template <class LongestInChunk, class SkipInChunk>
size_t parse_lazily(const uint8_t* base, const Span& span, LongestInChunk&& longest_in_chunk,
                    SkipInChunk&& skip_in_chunk, ParseItem* items) {
  auto longest = [&](uint32_t pos) {
    return pos < span.end ? longest_in_chunk(pos) : ChunkTreeFinder::Match{0, 0};
  };
  auto skip = [&](uint32_t pos) {
    if (pos < span.end) skip_in_chunk(pos);
  };
  ItemOutput out(items);
  uint32_t pos = span.first;
  ChunkTreeFinder::Match here = longest(pos);
  while (pos < span.end) {
    if (here.length < MIN_MATCH) {
      out.literal(base[pos++]);
      if (pos < span.end) here = longest(pos);
      continue;
    }
    const ChunkTreeFinder::Match one_on = longest(pos + 1);
    if (one_on.length > here.length) {
      out.literal(base[pos++]);
      here = one_on;
      continue;
    }
    // A match of 3 or more leaves pos + 1 and pos + 2 inside the chunk or
    // its lookahead.
    const ChunkTreeFinder::Match two_on = longest(pos + 2);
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

struct ParseWork {
  explicit ParseWork(const ModeRow& row, size_t max_chunk) {
    switch (row.finder) {
      case Finder::hash_chains:
        chains = std::make_unique<ChunkChainFinder>();
        break;
      case Finder::tree:
        tree = std::make_unique<ChunkTreeFinder>();
        break;
    }
    if (row.kept_matches != 0) {
      // Each parse writes what it reads of these first.
      kept = uninitialized_array<ChunkTreeFinder::Match>(max_chunk * row.kept_matches);
      kept_count = uninitialized_array<uint8_t>(max_chunk);
      cost = uninitialized_array<uint32_t>(max_chunk + LOOKAHEAD + 1);
      step = uninitialized_array<ParseItem>(max_chunk + LOOKAHEAD + 1);
    }
  }

  std::unique_ptr<ChunkChainFinder> chains;
  std::unique_ptr<ChunkTreeFinder> tree;
  // The priced path: the longest matches at each position of the chunk,
  // shortest first, and the cheapest path found to each position.
  std::unique_ptr<ChunkTreeFinder::Match[]> kept;
  std::unique_ptr<uint8_t[]> kept_count;
  std::unique_ptr<uint32_t[]> cost;
  std::unique_ptr<ParseItem[]> step;  // the last item of the cheapest path to each position
  uint32_t symbol_count[format::SYMBOL_COUNT];
  uint32_t symbol_price[format::SYMBOL_COUNT];
};

namespace {

// Starts the tree finder on the chunk: every position of the history is
// inserted, none of them asked for its matches.
template <unsigned kDepth>
void warm_up(ChunkTreeFinder& finder, const uint8_t* base, const Span& span) {
  finder.reset(base);
  for (uint32_t pos = 0; pos < span.first; ++pos) {
    const unsigned limit = span.limit(pos);
    if (limit >= MIN_MATCH) finder.insert<false>(pos, limit, Span::reach(pos), kDepth, nullptr);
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

// The cheapest path through the kept matches, kKept at each position, at
// the given prices; writes its items and returns their count.
template <unsigned kKept>
size_t cheapest_path(ParseWork& work, const uint8_t* begin, size_t size, size_t lookahead,
                     ParseItem* items);

}  // namespace

ChunkParser::ChunkParser(ParseMode mode, size_t max_chunk)
    : row_(mode_row(mode)), work_(std::make_unique<ParseWork>(row_, max_chunk)) {}

ChunkParser::~ChunkParser() = default;

size_t ChunkParser::parse(const ChunkView& chunk, ParseItem* items, ParseItem* second,
                          size_t* second_count) {
  if (second_count != nullptr) *second_count = 0;
  if (chunk.size() == 0) return 0;
  return row_.parse(*work_, chunk, {items, second, second_count});
}

namespace {

template <ParseMode kMode>
size_t greedy_parse(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  constexpr const ModeRow& row = mode_row(kMode);
  static_assert(row.finder == Finder::hash_chains);
  return parse_with_chains<row.depth, row.good_enough>(*work.chains, chunk, out.items);
}

template <ParseMode kMode>
size_t lazy_parse(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  constexpr const ModeRow& row = mode_row(kMode);
  static_assert(row.finder == Finder::tree && row.good_enough == 0);
  const uint8_t* base = chunk.begin - chunk.history;
  const Span span = Span::of(chunk);
  ChunkTreeFinder& tree = *work.tree;
  warm_up<row.depth>(tree, base, span);
  LongestMatches<row.depth> matches(tree, span);
  return parse_lazily(
      base, span, [&](uint32_t pos) { return matches.at(pos); },
      [&](uint32_t pos) { matches.skip(pos); }, out.items);
}

template <ParseMode kMode>
size_t priced_parse(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  constexpr const ModeRow& row = mode_row(kMode);
  constexpr unsigned kept_matches = row.kept_matches;
  static_assert(row.finder == Finder::tree && row.good_enough == 0 && kept_matches != 0);
  const uint8_t* base = chunk.begin - chunk.history;
  const Span span = Span::of(chunk);
  ChunkTreeFinder& tree = *work.tree;
  warm_up<row.depth>(tree, base, span);

  // Every position's matches, the longest kept_matches of them.
  ChunkTreeFinder::Match found[MAX_MATCH];
  for (uint32_t pos = span.first; pos < span.end; ++pos) {
    const size_t index = pos - span.first;
    const unsigned limit = span.limit(pos);
    unsigned count = 0;
    if (limit >= MIN_MATCH) {
      count = tree.insert<true>(pos, limit, Span::reach(pos), row.depth, found);
    }
    const unsigned kept = std::min(count, kept_matches);
    std::copy(found + count - kept, found + count, &work.kept[index * kept_matches]);
    work.kept_count[index] = static_cast<uint8_t>(kept);
  }
  auto longest = [&](uint32_t pos) {
    const size_t index = pos - span.first;
    const unsigned kept = work.kept_count[index];
    return kept == 0 ? ChunkTreeFinder::Match{0, 0} : work.kept[index * kept_matches + kept - 1];
  };
  ParseItem* items = out.items;
  size_t count = parse_lazily(
      base, span, longest, [](uint32_t) {}, items);
  if (row.weighs_second && out.second != nullptr) {
    std::copy(items, items + count, out.second);
    *out.second_count = count;
  }
  for (unsigned round = 0; round < row.pricing_rounds; ++round) {
    count_symbols(items, count, work.symbol_count);
    price_symbols(work.symbol_count, work.symbol_price);
    count = cheapest_path<kept_matches>(work, chunk.begin, chunk.size(), chunk.lookahead, items);
  }
  return count;
}

}  // namespace

template <ParseMode kMode>
size_t parse_greedy(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  return greedy_parse<kMode>(work, chunk, out);
}
template <ParseMode kMode>
size_t parse_lazy(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  return lazy_parse<kMode>(work, chunk, out);
}
template <ParseMode kMode>
size_t parse_priced(ParseWork& work, const ChunkView& chunk, ParseOutput out) {
  return priced_parse<kMode>(work, chunk, out);
}

// The parses the rows name.
template size_t parse_greedy<ParseMode::fast>(ParseWork&, const ChunkView&, ParseOutput);
template size_t parse_lazy<ParseMode::balanced>(ParseWork&, const ChunkView&, ParseOutput);
template size_t parse_priced<ParseMode::best>(ParseWork&, const ChunkView&, ParseOutput);

namespace {

template <unsigned kKept>
size_t cheapest_path(ParseWork& work, const uint8_t* begin, size_t size, size_t lookahead,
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
    const ChunkTreeFinder::Match* match = &work.kept[i * kKept];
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

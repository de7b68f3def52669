// Benchmarks of the match finder: insertion and removal through the calls a
// compression pass makes (one slide() per item), for the fast finder and the
// plain walk the tests check it against, side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_inputs.hpp"
#include "compress/exact_match_finder.hpp"
#include "format/constants.hpp"
#include "support/plain_exact_match_finder.hpp"

namespace condense::bench {
namespace {

using format::MAX_MATCH;
using format::START_POS;
using format::WINDOW_SIZE;

// Moves the window over the `count` bytes of an item as the pass does: the
// fast finder in one slide() call, which stores the bytes itself; the plain
// one, which has no such call, a removal, a store and an insertion per byte.
void slide_item(encoder::ExactMatchFinder& finder, uint8_t*, unsigned oldest, unsigned entering,
                const uint8_t* bytes, unsigned count, bool score_last) {
  finder.slide(oldest, entering, bytes, count, score_last);
}

void slide_item(testing::PlainExactMatchFinder& finder, uint8_t* window, unsigned oldest,
                unsigned entering, const uint8_t* bytes, unsigned count, bool score_last) {
  for (unsigned i = 0; i < count; ++i) {
    finder.remove_position(oldest);
    window[oldest] = bytes[i];
    if (oldest < MAX_MATCH - 1) window[WINDOW_SIZE + oldest] = bytes[i];
    if (score_last && i + 1 == count) {
      finder.insert_position(entering);
    } else {
      finder.place_position(entering);
    }
    oldest = (oldest + 1) & format::WINDOW_MASK;
    entering = (entering + 1) & format::WINDOW_MASK;
  }
}

// One removal and one insertion per input byte, after the start-up
// insertions, item by item as in the greedy pass: a match of 3 or more bytes
// makes an item of that many bytes, and only the insertion that starts the
// next item asks for its match. The input ends with the last whole item.
template <class Finder>
void slide_over(const Bytes& input, uint8_t* window, Finder& finder) {
  std::memset(window, 0, Finder::STORAGE_SIZE);
  std::memset(window, format::START_FILL, START_POS);
  finder.reset_trees();
  size_t next = 0;
  for (; next < MAX_MATCH && next < input.size(); ++next) window[START_POS + next] = input[next];
  unsigned current = START_POS;
  unsigned oldest = 0;
  for (unsigned i = 1; i <= MAX_MATCH; ++i) finder.place_position(current - i);
  finder.insert_position(current);
  for (;;) {
    benchmark::DoNotOptimize(finder.best_position());
    const int length = finder.best_length();
    const size_t item = length > 2 ? static_cast<size_t>(length) : 1;
    if (item > input.size() - next) break;
    const auto count = static_cast<unsigned>(item);
    slide_item(finder, window, oldest, (current + 1) & format::WINDOW_MASK, &input[next], count,
               true);
    next += item;
    oldest = (oldest + count) & format::WINDOW_MASK;
    current = (current + count) & format::WINDOW_MASK;
  }
}

template <class Finder>
void BM_ExactMatchFinderSlide(benchmark::State& state, const char* file) {
  const Bytes input = file == nullptr ? sample_text(1 << 20) : read_file(corpus_dir() / file);
  if (input.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  static uint8_t window[Finder::STORAGE_SIZE];
  static Finder finder(window);
  for (auto _ : state) slide_over(input, window, finder);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_FastFinderSlide(benchmark::State& state, const char* file) {
  BM_ExactMatchFinderSlide<encoder::ExactMatchFinder>(state, file);
}
void BM_PlainFinderSlide(benchmark::State& state, const char* file) {
  BM_ExactMatchFinderSlide<testing::PlainExactMatchFinder>(state, file);
}
BENCHMARK_CAPTURE(BM_FastFinderSlide, text, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFinderSlide, text, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FastFinderSlide, kennedy_xls, "canterbury/kennedy.xls")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFinderSlide, kennedy_xls, "canterbury/kennedy.xls")
    ->Unit(benchmark::kMillisecond);

// Removal alone: fill the trees with a window of text, then take every position out.
void BM_ExactMatchFinderRemove(benchmark::State& state) {
  const Bytes input = sample_text(WINDOW_SIZE + MAX_MATCH);
  static uint8_t window[encoder::ExactMatchFinder::STORAGE_SIZE];
  static encoder::ExactMatchFinder finder(window);
  for (auto _ : state) {
    state.PauseTiming();
    slide_over(input, window, finder);
    state.ResumeTiming();
    for (unsigned p = 0; p < WINDOW_SIZE; ++p) finder.remove_position(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * WINDOW_SIZE));
}
BENCHMARK(BM_ExactMatchFinderRemove);

}  // namespace
}  // namespace condense::bench

// Benchmarks of the match finder: insertion and removal as a compression
// pass makes them, for the fast finder and the plain walk the tests check it
// against, side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_inputs.hpp"
#include "compress/match_finder.hpp"
#include "format/constants.hpp"
#include "support/plain_match_finder.hpp"

namespace condense::bench {
namespace {

using format::MAX_MATCH;
using format::START_POS;
using format::WINDOW_SIZE;

// One removal and one insertion per input byte, after the start-up insertions.
// As in the greedy pass, only the position that starts an item asks for its
// match, and a match of 3 or more bytes makes an item of that many bytes.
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
  // Positions still to come inside the current item, after the one inserted.
  int inside_item = 0;
  const auto start_item = [&] {
    finder.insert_position(current);
    const int length = finder.best_length();
    benchmark::DoNotOptimize(finder.best_position());
    inside_item = length > 2 ? length - 1 : 0;
  };
  start_item();
  for (; next < input.size(); ++next) {
    finder.remove_position(oldest);
    window[oldest] = input[next];
    if (oldest < MAX_MATCH - 1) window[WINDOW_SIZE + oldest] = input[next];
    oldest = (oldest + 1) & format::WINDOW_MASK;
    current = (current + 1) & format::WINDOW_MASK;
    if (inside_item != 0) {
      finder.place_position(current);
      --inside_item;
    } else {
      start_item();
    }
  }
}

template <class Finder>
void BM_MatchFinderSlide(benchmark::State& state, const char* file) {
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
  BM_MatchFinderSlide<encoder::MatchFinder>(state, file);
}
void BM_PlainFinderSlide(benchmark::State& state, const char* file) {
  BM_MatchFinderSlide<testing::PlainMatchFinder>(state, file);
}
BENCHMARK_CAPTURE(BM_FastFinderSlide, text, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFinderSlide, text, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FastFinderSlide, kennedy_xls, "canterbury/kennedy.xls")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFinderSlide, kennedy_xls, "canterbury/kennedy.xls")
    ->Unit(benchmark::kMillisecond);

// Removal alone: fill the trees with a window of text, then take every position out.
void BM_MatchFinderRemove(benchmark::State& state) {
  const Bytes input = sample_text(WINDOW_SIZE + MAX_MATCH);
  static uint8_t window[encoder::MatchFinder::STORAGE_SIZE];
  static encoder::MatchFinder finder(window);
  for (auto _ : state) {
    state.PauseTiming();
    slide_over(input, window, finder);
    state.ResumeTiming();
    for (unsigned p = 0; p < WINDOW_SIZE; ++p) finder.remove_position(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * WINDOW_SIZE));
}
BENCHMARK(BM_MatchFinderRemove);

}  // namespace
}  // namespace condense::bench

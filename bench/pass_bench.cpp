// Benchmarks of the whole passes over every file of the Canterbury corpus and
// the concatenation of them all, in bytes of uncompressed data per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench_inputs.hpp"
#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"
#include "format/header.hpp"

namespace condense::bench {
namespace {

// The condensed form of `input`, header included, produced in 64 KiB pieces
// as the tool does.
Bytes condense(encoder::CompressPass& pass, const Bytes& input) {
  constexpr size_t PIECE = 1 << 16;
  Bytes out(input.size() + input.size() / 4 + PIECE);
  pass.reset(static_cast<uint32_t>(input.size()));
  const uint8_t* in = input.data();
  uint8_t* next = out.data();
  for (;;) {
    // Recomputed from wherever run() left `in`, so bytes it did not take are offered again. With
    // 100000 bytes, the first piece is 65536; once that is taken, the next is the remaining 34464
    // and `last` becomes true. Empty input sets `last` on the first call.
    const uint8_t* const in_end =
        in + std::min(PIECE, static_cast<size_t>(input.data() + input.size() - in));
    const bool last = in_end == input.data() + input.size();
    const auto status = pass.run(in, in_end, next, next + PIECE, last);
    if (status == encoder::CompressPass::Status::done) break;
    if (status == encoder::CompressPass::Status::need_output && out.data() + out.size() - next < 1)
      break;
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

void BM_Condense(benchmark::State& state, const Bytes* input) {
  // Built once, outside the timing. The size 0 is only a placeholder, since condense() resets the
  // pass with the real size on each iteration. The output vector is allocated inside condense(),
  // so its cost is timed.
  auto pass = std::make_unique<encoder::CompressPass>(0);
  for (auto _ : state) benchmark::DoNotOptimize(condense(*pass, *input).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
}

void BM_Expand(benchmark::State& state, const Bytes* input) {
  auto compressor = std::make_unique<encoder::CompressPass>(0);
  const Bytes file = condense(*compressor, *input);
  auto pass = std::make_unique<decoder::ExpandPass>();
  Bytes out(1 << 16);
  for (auto _ : state) {
    pass->reset();
    const uint8_t* in = file.data();
    for (;;) {
      // Each call starts again at the front of the same 64 KiB block, overwriting the previous
      // output, so memory use does not grow with the file.
      uint8_t* next = out.data();
      const auto status =
          pass->run(in, file.data() + file.size(), next, out.data() + out.size(), true);
      benchmark::DoNotOptimize(next);
      // Any status but need_output ends the iteration, a failure as well as done.
      if (status != decoder::ExpandPass::Status::need_output) break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
}

// Registers both passes for every Canterbury file and for their concatenation.
const bool registered = [] {
  // Static because the benchmarks keep pointers to these bytes and run after this initialiser has
  // returned. The pointers are taken only once the vector is complete.
  static std::vector<std::pair<std::string, Bytes>> inputs;
  const auto dir = corpus_dir() / "canterbury";
  std::vector<std::string> names;
  if (std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename());
  }
  // Directory order is unspecified; sorting fixes both the order of the benchmarks and the bytes
  // of the concatenation.
  std::sort(names.begin(), names.end());
  Bytes all;
  inputs.reserve(names.size() + 1);
  for (const auto& name : names) {
    inputs.emplace_back(name, read_file(dir / name));
    all.insert(all.end(), inputs.back().second.begin(), inputs.back().second.end());
  }
  if (!all.empty()) inputs.emplace_back("canterbury_concatenated", std::move(all));
  for (const auto& [name, data] : inputs) {
    benchmark::RegisterBenchmark(("Condense/" + name).c_str(), BM_Condense, &data)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Expand/" + name).c_str(), BM_Expand, &data)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace condense::bench

// Benchmarks of the coding engine: bit writer and reader, symbol model, position code.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_inputs.hpp"
#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "engine/position_code.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"

namespace condense::bench {
namespace {

// Times the engine's encoding and decoding steps over batches of 65536 items. Inputs are built
// before the timed loop from fixed seeds, so a rerun measures the same work. Each iteration then
// rewinds its writer or reader to the start of one buffer, so no allocation is timed. The two
// decoding benchmarks first encode their own input untimed and read back just the bytes written.
// Results go through DoNotOptimize, which keeps the compiler from dropping a loop whose output is
// otherwise unused.
constexpr size_t CODE_COUNT = 1 << 16;

// Codes of 1 to 16 bits, left-aligned as put_bits takes them.
struct Codes {
  std::vector<unsigned> width;
  std::vector<uint16_t> pattern;
};
Codes random_codes() {
  std::mt19937 random(1);
  Codes codes;
  for (size_t i = 0; i < CODE_COUNT; ++i) {
    const unsigned width = 1 + random() % 16;
    codes.width.push_back(width);
    // Shifting right and back left clears the bits below the code, leaving its width bits at the
    // top of the 16. With width 3 and a draw of 0xB6D5, the right shift by 13 gives 5 and the left
    // shift gives 0xA000.
    codes.pattern.push_back(
        static_cast<uint16_t>((random() & 0xFFFF) >> (16 - width) << (16 - width)));
  }
  return codes;
}

void BM_BitWriterPutBits(benchmark::State& state) {
  const Codes codes = random_codes();
  // The widest code is 16 bits, so two bytes per code hold even a run of nothing but widest codes;
  // the 8 extra bytes are slack beyond that.
  std::vector<uint8_t> out(CODE_COUNT * 2 + 8);
  engine::BitWriter writer;
  for (auto _ : state) {
    writer.reset(out.data());
    for (size_t i = 0; i < CODE_COUNT; ++i) writer.put_bits(codes.width[i], codes.pattern[i]);
    writer.flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CODE_COUNT));
}
BENCHMARK(BM_BitWriterPutBits);

void BM_BitReaderGetBit(benchmark::State& state) {
  std::mt19937 random(2);
  // One bit per get_bit call: 8192 bytes hold exactly the 65536 bits that an iteration reads.
  std::vector<uint8_t> in(CODE_COUNT / 8);
  for (auto& b : in) b = static_cast<uint8_t>(random());
  engine::BitReader reader;
  for (auto _ : state) {
    reader.reset(in.data(), in.data() + in.size());
    unsigned sum = 0;
    for (size_t i = 0; i < CODE_COUNT; ++i) sum += reader.get_bit();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CODE_COUNT));
}
BENCHMARK(BM_BitReaderGetBit);

void BM_BitReaderGetByte(benchmark::State& state) {
  std::mt19937 random(3);
  std::vector<uint8_t> in(CODE_COUNT);
  for (auto& b : in) b = static_cast<uint8_t>(random());
  engine::BitReader reader;
  for (auto _ : state) {
    reader.reset(in.data(), in.data() + in.size());
    unsigned sum = 0;
    for (size_t i = 0; i < CODE_COUNT; ++i) sum += reader.get_byte();
    benchmark::DoNotOptimize(sum);
  }
  // Reported as bytes, unlike the other benchmarks here, because one call takes one whole byte.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CODE_COUNT));
}
BENCHMARK(BM_BitReaderGetByte);

// Symbols as a text gives them: its bytes as literals, now and then a copy length.
std::vector<unsigned> text_symbols() {
  const Bytes text = sample_text(CODE_COUNT);
  std::vector<unsigned> symbols;
  std::mt19937 random(4);
  for (uint8_t b : text) {
    // About one byte in three is replaced by the symbol for a copy of 3 to 12 bytes. The replaced
    // byte is dropped, so the result has one symbol per text byte and is not a parse that would
    // reproduce the text.
    symbols.push_back(random() % 3 == 0 ? format::copy_symbol(3 + random() % 10) : b);
  }
  return symbols;
}

void BM_SymbolModelEncode(benchmark::State& state) {
  const std::vector<unsigned> symbols = text_symbols();
  std::vector<uint8_t> out(symbols.size() * 3 + 8);
  engine::SymbolModel model;
  engine::BitWriter writer;
  for (auto _ : state) {
    // The model is reset along with the writer, so that an iteration does not code with the state
    // its predecessor left behind.
    model.reset_model();
    writer.reset(out.data());
    for (unsigned s : symbols) model.encode_symbol(writer, s);
    writer.flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
}
BENCHMARK(BM_SymbolModelEncode);

void BM_SymbolModelDecode(benchmark::State& state) {
  const std::vector<unsigned> symbols = text_symbols();
  std::vector<uint8_t> coded(symbols.size() * 3 + 8);
  engine::SymbolModel model;
  engine::BitWriter writer;
  model.reset_model();
  writer.reset(coded.data());
  for (unsigned s : symbols) model.encode_symbol(writer, s);
  writer.flush();
  // Taken after flush(), so that the last bits are counted too. The reader is given this end
  // rather than the end of the larger buffer.
  const size_t coded_size = static_cast<size_t>(writer.output() - coded.data());
  engine::BitReader reader;
  for (auto _ : state) {
    // Encoding above used this same model object. Decoding has to begin from the state encoding
    // began from, or the symbols read would not match those written.
    model.reset_model();
    reader.reset(coded.data(), coded.data() + coded_size);
    unsigned sum = 0;
    for (size_t i = 0; i < symbols.size(); ++i) sum += model.decode_symbol(reader);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
}
BENCHMARK(BM_SymbolModelDecode);

std::vector<unsigned> random_positions() {
  std::mt19937 random(5);
  std::vector<unsigned> positions;
  // The remainder keeps each position in 0 to WINDOW_SIZE - 1, spread over the whole window rather
  // than favouring near ones.
  for (size_t i = 0; i < CODE_COUNT; ++i) positions.push_back(random() % format::WINDOW_SIZE);
  return positions;
}

void BM_PositionEncode(benchmark::State& state) {
  const std::vector<unsigned> positions = random_positions();
  std::vector<uint8_t> out(positions.size() * 2 + 8);
  engine::BitWriter writer;
  // Only the writer needs a reset here: encode_position is given no model, just the writer and the
  // position.
  for (auto _ : state) {
    writer.reset(out.data());
    for (unsigned p : positions) engine::encode_position(writer, p);
    writer.flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_PositionEncode);

void BM_PositionDecode(benchmark::State& state) {
  const std::vector<unsigned> positions = random_positions();
  std::vector<uint8_t> coded(positions.size() * 2 + 8);
  engine::BitWriter writer;
  writer.reset(coded.data());
  for (unsigned p : positions) engine::encode_position(writer, p);
  writer.flush();
  const size_t coded_size = static_cast<size_t>(writer.output() - coded.data());
  engine::BitReader reader;
  for (auto _ : state) {
    reader.reset(coded.data(), coded.data() + coded_size);
    unsigned sum = 0;
    // The stream is read for exactly as many positions as were encoded; the count comes from the
    // input, not from the coded bytes.
    for (size_t i = 0; i < positions.size(); ++i) sum += engine::decode_position(reader);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_PositionDecode);

}  // namespace
}  // namespace condense::bench

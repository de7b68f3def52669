// Fuzz harness: codes a symbol sequence through one SymbolModel and a
// BitWriter, and decodes it through a second model and a BitReader.
//
// The first byte chooses how the rest becomes symbols (0..313): pairs of
// bytes read once, the same pairs repeated until 70,000 symbols (so the
// model passes its rebuild at least once), or entries of a symbol and a count
// (four bytes each) coded as runs or in turns, which reach skewed weights,
// codes longer than 16 bits and further rebuilds.
// Properties: the same symbols come back; the reader never uses a bit past
// the bytes written; the bits written equal the sum of the code lengths; both
// models end identical and keep the tree's invariants. The expander's
// SymbolDecoder decodes the same bits alongside: the same symbols from the
// same bits, and a lookup that agrees with walks of its tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bit_reader.hpp"
#include "engine/bit_writer.hpp"
#include "engine/symbol_decoder.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "fuzz_check.hpp"
#include "support/lookup_check.hpp"

namespace {

using condense::engine::SymbolModel;
using condense::format::SYMBOL_COUNT;

constexpr size_t REPEATED_LENGTH = 70000;
constexpr size_t MAX_SYMBOLS = 200000;
constexpr size_t INVARIANT_CHECK_INTERVAL = 8192;
// Each check of the lookup walks the tree once for every pattern.
constexpr size_t LOOKUP_CHECK_INTERVAL = 256;

std::vector<uint16_t> symbols_from(const uint8_t* data, size_t size) {
  std::vector<uint16_t> symbols;
  if (size < 3) return symbols;
  auto pair_at = [&](size_t i) { return static_cast<unsigned>(data[i] | data[i + 1] << 8); };
  const unsigned mode = data[0] % 8;
  if (mode >= 4) {
    for (size_t i = 1; i + 2 <= size; i += 2) symbols.push_back(pair_at(i) % SYMBOL_COUNT);
  } else if (mode == 0) {
    const size_t pairs = (size - 1) / 2;
    for (size_t k = 0; k < REPEATED_LENGTH; ++k) {
      symbols.push_back(pair_at(1 + 2 * (k % pairs)) % SYMBOL_COUNT);
    }
  } else {
    // Entries of a symbol and a count of 1 to 32 or, with the top bit set, of
    // 1 to 32768, so that only some inputs cost many codings. Modes 1 and 2
    // code each entry as one run; mode 3 codes the entries in turns, one
    // coding each per round, an entry dropping out once its count is used up,
    // and then every symbol once.
    struct Entry {
      uint16_t symbol;
      size_t left;
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i + 4 <= size; i += 4) {
      const unsigned count_field = pair_at(i + 2);
      const size_t count = 1 + (count_field & 0x8000 ? count_field & 0x7FFF : count_field & 31);
      entries.push_back({static_cast<uint16_t>(pair_at(i) % SYMBOL_COUNT), count});
    }
    if (mode != 3) {
      for (const Entry& entry : entries) {
        for (size_t k = 0; k < entry.left && symbols.size() < MAX_SYMBOLS; ++k) {
          symbols.push_back(entry.symbol);
        }
      }
    } else {
      for (bool any = true; any && symbols.size() < MAX_SYMBOLS;) {
        any = false;
        for (Entry& entry : entries) {
          if (entry.left == 0 || symbols.size() == MAX_SYMBOLS) continue;
          symbols.push_back(entry.symbol);
          --entry.left;
          any = true;
        }
      }
      // Then every symbol once: the rarest sit deepest, with the longest codes.
      for (unsigned symbol = 0; symbol < SYMBOL_COUNT; ++symbol) symbols.push_back(symbol);
    }
  }
  return symbols;
}

// The tree is ordered by weight, siblings share an even/odd slot pair, the
// root in the last slot weighs the sum of all leaves and never exceeds the
// rebuild weight (it may reach it; the next adaptation then rebuilds), and
// parent, child and leaf entries agree.
void check_invariants(const SymbolModel& model) {
  constexpr unsigned NODES = SymbolModel::NODE_COUNT;
  FUZZ_CHECK(model.weight(NODES) == SymbolModel::SENTINEL_WEIGHT);
  uint32_t leaf_total = 0;
  unsigned leaves = 0;
  for (unsigned slot = 0; slot < NODES; ++slot) {
    if (slot > 0) FUZZ_CHECK(model.weight(slot - 1) <= model.weight(slot));
    const unsigned child = model.child(slot);
    if (child >= NODES) {
      const unsigned symbol = child - NODES;
      FUZZ_CHECK(symbol < SYMBOL_COUNT);
      FUZZ_CHECK(model.leaf_slot(symbol) == slot);
      FUZZ_CHECK(model.weight(slot) >= 1);
      leaf_total += model.weight(slot);
      ++leaves;
    } else {
      FUZZ_CHECK(child % 2 == 0);
      FUZZ_CHECK(child + 1 < slot);
      FUZZ_CHECK(model.parent(child) == slot && model.parent(child + 1) == slot);
      FUZZ_CHECK(model.weight(slot) == model.weight(child) + model.weight(child + 1));
    }
  }
  FUZZ_CHECK(leaves == SYMBOL_COUNT);
  FUZZ_CHECK(model.weight(SymbolModel::ROOT_NODE) == leaf_total);
  FUZZ_CHECK(leaf_total <= SymbolModel::REBUILD_WEIGHT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint16_t> symbols = symbols_from(data, size);
  if (symbols.empty()) return 0;

  const auto coder = std::make_unique<SymbolModel>();
  coder->reset_model();
  check_invariants(*coder);
  // Room for the longest codes, plus the writer's 4-byte stores.
  const size_t capacity = (symbols.size() * condense::format::MAX_SYMBOL_CODE_BITS + 7) / 8 +
                          condense::engine::BitWriter::MAX_BYTES_PER_PUT +
                          condense::engine::BitWriter::MAX_BYTES_PER_FLUSH;
  std::vector<uint8_t> buffer(capacity);
  condense::engine::BitWriter writer;
  writer.reset(buffer.data());
  uint64_t code_bits = 0;
  for (size_t k = 0; k < symbols.size(); ++k) {
    const SymbolModel::Code code = coder->code_of(symbols[k]);
    FUZZ_CHECK(code.length >= 1 && code.length <= condense::format::MAX_SYMBOL_CODE_BITS);
    code_bits += code.length;
    coder->encode_symbol(writer, symbols[k]);
    FUZZ_CHECK(writer.bytes_out() * 8 + writer.pending_bits() == code_bits);
    if (k % INVARIANT_CHECK_INTERVAL == 0) check_invariants(*coder);
  }
  writer.flush();
  const size_t written = static_cast<size_t>(writer.bytes_out());
  FUZZ_CHECK(written == (code_bits + 7) / 8);
  FUZZ_CHECK(writer.output() == buffer.data() + written);

  // Decode from an exact-size copy of the bytes written.
  const auto stream = std::make_unique<uint8_t[]>(written);
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written), stream.get());
  const auto decoder = std::make_unique<SymbolModel>();
  decoder->reset_model();
  const auto fast_decoder = std::make_unique<condense::engine::SymbolDecoder>();
  fast_decoder->reset_model();
  condense::engine::BitReader reader;
  condense::engine::BitReader fast_reader;
  reader.reset(stream.get(), stream.get() + written);
  fast_reader.reset(stream.get(), stream.get() + written);
  for (size_t k = 0; k < symbols.size(); ++k) {
    FUZZ_CHECK(decoder->decode_symbol(reader) == symbols[k]);
    FUZZ_CHECK(!reader.overrun());
    FUZZ_CHECK(fast_decoder->decode_symbol(fast_reader) == symbols[k]);
    FUZZ_CHECK(fast_reader.next() == reader.next() &&
               fast_reader.held_bits() == reader.held_bits());
    if (k % INVARIANT_CHECK_INTERVAL == 0) check_invariants(*decoder);
    if (k % LOOKUP_CHECK_INTERVAL == 0) {
      FUZZ_CHECK(condense::testing::lookup_mismatch(*fast_decoder).empty());
    }
  }
  FUZZ_CHECK(fast_decoder->model() == *decoder);
  FUZZ_CHECK(condense::testing::lookup_mismatch(*fast_decoder).empty());
  check_invariants(*coder);
  check_invariants(*decoder);
  for (unsigned slot = 0; slot <= SymbolModel::NODE_COUNT; ++slot) {
    FUZZ_CHECK(coder->weight(slot) == decoder->weight(slot));
  }
  for (unsigned slot = 0; slot < SymbolModel::NODE_COUNT; ++slot) {
    FUZZ_CHECK(coder->child(slot) == decoder->child(slot));
  }
  for (unsigned index = 0; index < SymbolModel::NODE_COUNT + SYMBOL_COUNT; ++index) {
    FUZZ_CHECK(coder->parent(index) == decoder->parent(index));
  }
  return 0;
}

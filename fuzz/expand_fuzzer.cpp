// Fuzz harness: expands arbitrary bytes through ExpandPass.
//
// The same bytes are expanded whole and in pieces whose sizes come from the
// data, and checked against the tests' item-by-item decoder and against the
// expansion of the same bytes followed by zero bytes. Properties:
// - cutting the input or the output differently changes nothing;
// - the output never exceeds the header count by more than 59 bytes, and each
//   item produced used real input bits, so it is bounded by the input too;
// - `done` means at least the header count was produced;
// - `truncated` means less than the header count was produced, exactly the
//   items that precede the first one needing bits past the end, which is a
//   prefix of what the zero-extended bytes expand to;
// - one dot per started 1024 bytes produced.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "expand/expand_pass.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"
#include "fuzz_check.hpp"
#include "support/bytes.hpp"
#include "support/item_stream.hpp"
#include "support/pieces.hpp"

namespace {

using condense::decoder::ExpandPass;
using Status = ExpandPass::Status;
using condense::testing::Bytes;
using condense::testing::Pieces;

struct Expansion {
  Bytes output;
  Status status = Status::need_input;
  uint64_t dots = 0;
};

// Expands `data` handing it over in pieces from `input_pieces` and taking the
// output in blocks from `output_pieces`; stops collecting once more than
// `output_limit` bytes are out (the status is then need_output).
Expansion expand(const uint8_t* data, size_t size, Pieces input_pieces, Pieces output_pieces,
                 size_t output_limit) {
  const auto pass = std::make_unique<ExpandPass>();
  Expansion result;
  size_t offset = 0;
  // Each piece lives in an exact-size buffer of its own, so that a read past
  // the bytes given faults under the address checker.
  std::unique_ptr<uint8_t[]> piece;
  const uint8_t* in = nullptr;
  const uint8_t* in_end = nullptr;
  bool last_piece = false;
  auto take_piece = [&] {
    const size_t length = input_pieces.next(size - offset);
    piece = std::make_unique<uint8_t[]>(length);
    std::copy(data + offset, data + offset + length, piece.get());
    offset += length;
    in = piece.get();
    in_end = in + length;
    last_piece = offset == size;
  };
  take_piece();
  for (;;) {
    const size_t block_size = output_pieces.next(1 << 16);
    const auto block = std::make_unique<uint8_t[]>(block_size);
    uint8_t* out = block.get();
    result.status = pass->run(in, in_end, out, block.get() + block_size, last_piece);
    result.output.insert(result.output.end(), block.get(), out);
    if (result.status == Status::need_input) {
      FUZZ_CHECK(!last_piece);
      FUZZ_CHECK(in == in_end);
      take_piece();
    } else if (result.status == Status::need_output) {
      FUZZ_CHECK(out == block.get() + block_size);
      if (result.output.size() > output_limit) break;
    } else {
      break;
    }
  }
  FUZZ_CHECK(result.output.size() <= pass->produced());
  if (result.status != Status::need_output) {
    FUZZ_CHECK(result.output.size() == pass->produced());
    FUZZ_CHECK(pass->header_known() == (result.status != Status::short_header));
  }
  result.dots = pass->dots();
  return result;
}

struct Reference {
  Bytes output;
  bool truncated = false;
};

// The reference decoder: items one after another over the whole input,
// stopping before the first item that used a bit past the end.
// REQUIRES: size >= 4.
Reference decode_plainly(const uint8_t* data, size_t size) {
  using namespace condense;
  testing::ItemExpansion expansion = testing::expand_items(Bytes(data, data + size));
  for (const testing::Item& item : expansion.items) {
    FUZZ_CHECK(item.symbol < format::SYMBOL_COUNT);
    FUZZ_CHECK(item.position < format::WINDOW_SIZE);
  }
  return {std::move(expansion.data), expansion.truncated};
}

bool starts_with(const Bytes& whole, const Bytes& prefix) {
  return whole.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using condense::format::HEADER_SIZE;
  // Every item produced takes at least one real input bit and adds at most
  // 60 bytes. Collecting stops past that bound, so that a pass which went on
  // decoding made-up bits fails here rather than running out of memory.
  const uint64_t coded_bits =
      size < HEADER_SIZE ? 0 : 8 * static_cast<uint64_t>(size - HEADER_SIZE);
  const size_t output_bound = static_cast<size_t>(coded_bits * condense::format::MAX_MATCH);
  const std::span<const uint8_t> bytes(data, size);
  const Expansion whole = expand(data, size, Pieces::whole(), Pieces::whole(), output_bound);
  const Expansion cut = expand(data, size, Pieces::from_data(bytes, 97),
                               Pieces::from_data(bytes.subspan(size / 2), 300), output_bound);
  FUZZ_CHECK(whole.status != Status::need_output && cut.status != Status::need_output);
  FUZZ_CHECK(whole.status == cut.status);
  FUZZ_CHECK(whole.output == cut.output);
  FUZZ_CHECK(whole.dots == cut.dots);
  FUZZ_CHECK(whole.dots == (whole.output.size() + 1023) / 1024);

  if (size < HEADER_SIZE) {
    FUZZ_CHECK(whole.status == Status::short_header);
    FUZZ_CHECK(whole.output.empty());
    return 0;
  }
  FUZZ_CHECK(whole.status == Status::done || whole.status == Status::truncated);
  const uint64_t count = condense::format::load_header(data);
  FUZZ_CHECK(whole.output.size() <= count + condense::format::MAX_MATCH - 1);
  FUZZ_CHECK(whole.output.size() <= output_bound);

  const Reference reference = decode_plainly(data, size);
  FUZZ_CHECK(whole.output == reference.output);
  if (whole.status == Status::done) {
    FUZZ_CHECK(!reference.truncated);
    FUZZ_CHECK(whole.output.size() >= count);
    return 0;
  }
  FUZZ_CHECK(reference.truncated);
  FUZZ_CHECK(whole.output.size() < count);

  // With zero bytes appended the item that ran short decodes from the same
  // bits the reader made up, so the truncated output is a proper prefix.
  // Enough zeros for that item; collect only a little past the prefix.
  Bytes extended(data, data + size);
  extended.resize(size + 64, 0);
  const Expansion longer =
      expand(extended.data(), extended.size(), Pieces::whole(), Pieces::whole(),
             whole.output.size() + condense::format::MAX_MATCH);
  FUZZ_CHECK(longer.output.size() > whole.output.size());
  FUZZ_CHECK(starts_with(longer.output, whole.output));
  return 0;
}

// Fuzz harness: condenses arbitrary bytes through CompressPass and expands
// them back.
//
// Properties: the coded stream is the same however the input and the output
// are cut; the pass reports the input size and the coded size it produced;
// the file (header plus stream) expands to exactly the input, reported done,
// with as many progress dots as the compressor counted.
//
// Inputs whose first byte is a multiple of 4 are stretched by repeating the
// rest past the window size, so that long copies, far copies and the wrap of
// the history ring are reached from short inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"
#include "fuzz_check.hpp"
#include "support/bytes.hpp"
#include "support/pieces.hpp"

namespace {

using condense::encoder::CompressPass;
using condense::testing::Bytes;
using condense::testing::Pieces;

struct Condensed {
  Bytes file;  // header and coded stream
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  uint64_t dots = 0;
};

// Condenses `input`, handing it over in pieces from `input_pieces` and
// taking the output in blocks from `output_pieces`. The pass writes the
// header first, from the input size it is told.
Condensed condense_in_pieces(const Bytes& input, Pieces input_pieces, Pieces output_pieces) {
  const auto pass = std::make_unique<CompressPass>(static_cast<uint32_t>(input.size()));
  Condensed result;
  size_t offset = 0;
  std::unique_ptr<uint8_t[]> piece;
  const uint8_t* in = nullptr;
  const uint8_t* in_end = nullptr;
  auto take_piece = [&] {
    // An exact-size buffer per piece: a read past it faults.
    const size_t length = input_pieces.next(input.size() - offset);
    piece = std::make_unique<uint8_t[]>(length);
    std::copy(input.begin() + offset, input.begin() + offset + length, piece.get());
    offset += length;
    in = piece.get();
    in_end = in + length;
  };
  take_piece();
  for (;;) {
    // An exact-size block per call, too: a write past it faults.
    const size_t output_block = output_pieces.next(1 << 16);
    const auto block = std::make_unique<uint8_t[]>(output_block);
    uint8_t* out = block.get();
    const auto status =
        pass->run(in, in_end, out, block.get() + output_block, offset == input.size());
    result.file.insert(result.file.end(), block.get(), out);
    if (status == CompressPass::Status::done) break;
    if (status == CompressPass::Status::need_input) {
      FUZZ_CHECK(in == in_end);
      FUZZ_CHECK(offset < input.size());
      take_piece();
    } else {
      FUZZ_CHECK(out == block.get() + output_block);
    }
  }
  result.bytes_in = pass->bytes_in();
  result.bytes_out = pass->bytes_out();
  result.dots = pass->dots();
  return result;
}

struct Expanded {
  Bytes output;
  condense::decoder::ExpandPass::Status status;
  uint64_t dots;
};

Expanded expand(const Bytes& file) {
  const auto pass = std::make_unique<condense::decoder::ExpandPass>();
  const auto exact = std::make_unique<uint8_t[]>(file.size());
  std::copy(file.begin(), file.end(), exact.get());
  const uint8_t* in = exact.get();
  Expanded result;
  uint8_t block[4096];
  for (;;) {
    uint8_t* out = block;
    result.status = pass->run(in, exact.get() + file.size(), out, block + sizeof(block), true);
    result.output.insert(result.output.end(), block, out);
    if (result.status != condense::decoder::ExpandPass::Status::need_output) break;
  }
  result.dots = pass->dots();
  return result;
}

Bytes input_from(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] % 4 != 0) return Bytes(data, data + size);
  // Stretched: the rest repeated to a length just past one to five windows.
  const size_t length = condense::format::WINDOW_SIZE * (1 + data[1] % 5) + data[1];
  Bytes input(length);
  for (size_t i = 0; i < length; ++i) input[i] = data[1 + i % (size - 1)];
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input = input_from(data, size);
  const Condensed whole = condense_in_pieces(input, Pieces::whole(), Pieces::whole());
  const std::span<const uint8_t> bytes(data, size);
  const Condensed cut = condense_in_pieces(input, Pieces::from_data(bytes, 200),
                                           Pieces::from_data(bytes.subspan(size / 2), 50));
  FUZZ_CHECK(whole.file == cut.file);
  FUZZ_CHECK(whole.bytes_in == input.size());
  FUZZ_CHECK(cut.bytes_in == input.size());
  FUZZ_CHECK(whole.bytes_out + condense::format::HEADER_SIZE == whole.file.size());
  FUZZ_CHECK(cut.dots == whole.dots);
  FUZZ_CHECK(whole.dots == (input.size() + 1023) / 1024);

  const Expanded back = expand(whole.file);
  FUZZ_CHECK(back.status == condense::decoder::ExpandPass::Status::done);
  FUZZ_CHECK(back.output == input);
  FUZZ_CHECK(back.dots == whole.dots);
  return 0;
}

// Fuzz harness: condenses arbitrary bytes in the fast, balanced and best
// modes, with several thread counts, and reads them back.
//
// The first byte chooses the mode and the thread count; the rest is the
// input, stretched past the window, or past a chunk of the threaded pass,
// when the second byte asks for it.
//
// Properties: the bytes are the same for one thread and for the count
// chosen, and however input and output are cut; the plain reference reading
// of the items gives the input back, every copy keeping to the exact
// condenser's limits (support/stream_limits.hpp); the expander gives the
// input back; the progress marks are one per started 1024 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compress/chunked_pass.hpp"
#include "condense/condense.hpp"
#include "format/constants.hpp"
#include "fuzz_check.hpp"
#include "support/bytes.hpp"
#include "support/pieces.hpp"
#include "support/stream_limits.hpp"

namespace {

using condense::Compressor;
using condense::Mode;
using condense::Options;
using condense::Progress;
using condense::testing::Bytes;
using condense::testing::Pieces;

constexpr Mode MODES[] = {Mode::fast, Mode::balanced, Mode::best};
constexpr unsigned THREADS[] = {1, 2, 3, 4, 8};

// Through an open-ended Compressor, which is not told that the input is
// short, so that it starts every thread asked for.
Bytes condense_in_pieces(const Bytes& input, const Options& options, Pieces input_pieces,
                         Pieces output_pieces) {
  Compressor compressor = Compressor::open_ended(static_cast<uint32_t>(input.size()), options);
  Bytes file;
  size_t taken = 0;
  for (;;) {
    // Exact-size buffers for every call: a read or write past them faults.
    const size_t in_size = input_pieces.next(input.size() - taken);
    const Bytes piece(input.begin() + static_cast<ptrdiff_t>(taken),
                      input.begin() + static_cast<ptrdiff_t>(taken + in_size));
    std::vector<uint8_t> block(output_pieces.next(1 << 16));
    const Progress progress =
        taken < input.size() ? compressor.update(piece, block) : compressor.finish(block);
    FUZZ_CHECK(progress.consumed == in_size || progress.produced == block.size());
    taken += progress.consumed;
    file.insert(file.end(), block.begin(),
                block.begin() + static_cast<ptrdiff_t>(progress.produced));
    if (progress.done) break;
  }
  FUZZ_CHECK(taken == input.size());
  FUZZ_CHECK(compressor.header_is_final());
  FUZZ_CHECK(compressor.progress_marks() == (input.size() + 1023) / 1024);
  return file;
}

Bytes input_from(const uint8_t* data, size_t size) {
  if (size < 3 || data[1] % 4 != 0) return Bytes(data + 1, data + size);
  // Stretched: the rest repeated to just past one to four windows, or now
  // and then to just past a chunk, with every 97th byte changed so that the
  // copies do not all reach back one period.
  const size_t unit = data[2] % 8 == 0 ? condense::encoder::ChunkedPass::CHUNK_SIZE
                                       : condense::format::WINDOW_SIZE * (1 + data[2] % 4);
  const size_t length = unit + data[2];
  Bytes input(length);
  for (size_t i = 0; i < length; ++i) {
    input[i] = static_cast<uint8_t>(data[2 + i % (size - 2)] + (i % 97 == 0 ? i / 97 : 0));
  }
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Options options{MODES[data[0] % 3], THREADS[data[0] / 3 % 5]};
  const Bytes input = input_from(data, size);
  const Bytes file = condense::compress(input, Options{options.mode, 1});
  FUZZ_CHECK(condense::compress(input, options) == file);
  const std::span<const uint8_t> bytes(data, size);
  FUZZ_CHECK(condense_in_pieces(input, options, Pieces::from_data(bytes, 5000),
                                Pieces::from_data(bytes.subspan(size / 2), 300)) == file);
  FUZZ_CHECK(!condense::testing::stream_fault(file, input).has_value());
  FUZZ_CHECK(condense::expand(file) == input);
  return 0;
}

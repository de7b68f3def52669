// Moves a whole stream through a Compressor or an Expander in blocks, for the
// interfaces over standard streams and C files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "condense/condense.hpp"

namespace condense::api {

inline constexpr size_t PUMP_BLOCK_SIZE = 1 << 16;

// `read(buffer, size)` returns the bytes read, fewer only at the end of
// input, and throws Exception(Error::io_error) on a failure;
// `write(buffer, size)` writes all of them or throws. Returns the bytes
// written.
template <class Read, class Write>
uint64_t pump_compress(uint64_t input_size, Read read, Write write) {
  Compressor compressor(input_size);
  std::vector<uint8_t> in_block(PUMP_BLOCK_SIZE);
  std::vector<uint8_t> out_block(PUMP_BLOCK_SIZE);
  for (;;) {
    const uint64_t left = input_size - compressor.bytes_in();
    const size_t got =
        read(in_block.data(), static_cast<size_t>(std::min<uint64_t>(left + 1, in_block.size())));
    // One byte beyond the told size is asked for, to notice a grown input.
    if (got > left) throw Exception(Error::size_mismatch);
    std::span<const uint8_t> input(in_block.data(), got);
    const bool last = got < std::min<uint64_t>(left + 1, in_block.size());
    Progress progress;
    do {
      progress = compressor.update(input, out_block);
      write(out_block.data(), progress.produced);
      input = input.subspan(progress.consumed);
    } while (!input.empty() || (progress.produced == out_block.size() && !progress.done));
    if (last) break;
  }
  for (;;) {
    const Progress progress = compressor.finish(out_block);
    write(out_block.data(), progress.produced);
    if (progress.done) return compressor.bytes_out();
  }
}

template <class Read, class Write>
uint64_t pump_expand(std::optional<uint64_t> output_limit, Read read, Write write) {
  Expander expander(output_limit);
  std::vector<uint8_t> in_block(PUMP_BLOCK_SIZE);
  std::vector<uint8_t> out_block(PUMP_BLOCK_SIZE);
  Progress progress;
  for (;;) {
    const size_t got = read(in_block.data(), in_block.size());
    std::span<const uint8_t> input(in_block.data(), got);
    do {
      progress = expander.update(input, out_block);
      write(out_block.data(), progress.produced);
      input = input.subspan(progress.consumed);
    } while (!progress.done && (!input.empty() || progress.produced == out_block.size()));
    if (progress.done || got < in_block.size()) break;
  }
  while (!progress.done) {
    progress = expander.finish(out_block);
    write(out_block.data(), progress.produced);
  }
  return expander.bytes_out();
}

}  // namespace condense::api

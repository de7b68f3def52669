// Chunked drivers for the compression and expansion passes.
#include "support/chunked_passes.hpp"

#include <memory>

#include "compress/compress_pass.hpp"
#include "format/header.hpp"

namespace condense::testing {
namespace {

// Rounds up to started blocks: 0 gives 0, 1024 gives 1, 1025 gives 2.
uint64_t dots_due(uint64_t count) {
  return (count + 1023) / 1024;
}

}  // namespace

Condensed condense_in_pieces(const Bytes& data, Pieces input, Pieces output) {
  using Status = encoder::CompressPass::Status;
  // The pass takes the size as 32 bits, so `data` must be smaller than 4 GiB.
  auto pass = std::make_unique<encoder::CompressPass>(static_cast<uint32_t>(data.size()));
  Condensed result;
  Bytes out_space(1 << 16);
  const uint8_t* in = data.data();
  const uint8_t* const data_end = data.data() + data.size();
  const uint8_t* in_end = in + input.next(static_cast<size_t>(data_end - in));
  for (;;) {
    uint8_t* out = out_space.data();
    uint8_t* const out_end = out + output.next(out_space.size());
    // run() advances `in` and `out` to show what it used. The last argument tells it whether the
    // offered input reaches the end of the data.
    const Status status = pass->run(in, in_end, out, out_end, in_end == data_end);
    result.file.insert(result.file.end(), out_space.data(), out);
    // Until the first item is complete no dot is due, though the lookahead
    // already counts in bytes_in().
    if (pass->dots() != 0 && pass->dots() != dots_due(pass->bytes_in())) {
      result.dots_kept_pace = false;
    }
    if (status == Status::done) {
      result.done = true;
      break;
    }
    if (status == Status::need_input) {
      if (in_end == data_end) break;  // asked for more after the end: a fault
      // Measured from `in`, so bytes the pass left unread are part of the new piece. When it wants
      // output instead, the input range stays and only the output block starts over.
      in_end = in + input.next(static_cast<size_t>(data_end - in));
    }
  }
  result.bytes_in = pass->bytes_in();
  result.bytes_out = pass->bytes_out();
  result.dots = pass->dots();
  return result;
}

Expansion expand_in_pieces(const Bytes& file, Pieces input, Pieces output) {
  using Status = decoder::ExpandPass::Status;
  auto pass = std::make_unique<decoder::ExpandPass>();
  Expansion result;
  Bytes out_space(1 << 16);
  const uint8_t* in = file.data();
  const uint8_t* const file_end = file.data() + file.size();
  const uint8_t* in_end = in + input.next(static_cast<size_t>(file_end - in));
  for (;;) {
    uint8_t* out = out_space.data();
    uint8_t* const out_end = out + output.next(out_space.size());
    result.status = pass->run(in, in_end, out, out_end, in_end == file_end);
    // Appended before the status is looked at, so bytes produced by a call that ends in an error
    // are kept.
    result.data.insert(result.data.end(), out_space.data(), out);
    if (pass->dots() != dots_due(pass->produced())) result.dots_kept_pace = false;
    if (result.status == Status::need_output) continue;
    // Stops on done, on an error, or when more input is wanted after everything was offered; the
    // last status stays in the result.
    if (result.status != Status::need_input || in_end == file_end) break;
    in_end = in + input.next(static_cast<size_t>(file_end - in));
  }
  result.produced = pass->produced();
  result.dots = pass->dots();
  return result;
}

}  // namespace condense::testing

// Runs the two passes over memory with the input and output cut into pieces,
// recording what the pass reports along the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "expand/expand_pass.hpp"
#include "support/test_support.hpp"

namespace condense::testing {

// Size of the next piece of input or output to offer; 0 means all that is left.
using PieceSize = std::function<size_t()>;
inline PieceSize whole() {
  return [] { return size_t{0}; };
}
inline PieceSize pieces_of(size_t size) {
  return [size] { return size; };
}
// Pieces of 1 to `largest` bytes, from a fixed seed.
PieceSize random_pieces(size_t largest, uint32_t seed);

struct Condensed {
  Bytes file;  // the header (the size of the data) and the coded stream
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  uint64_t dots = 0;
  bool done = false;  // run() reported done
  // False if any return of run() after the first dot showed a dot count
  // other than one per started 1024 bytes of bytes_in() at that moment.
  bool dots_kept_pace = true;
};
Condensed condense_in_pieces(const Bytes& data, PieceSize input, PieceSize output);

struct Expansion {
  Bytes data;
  decoder::ExpandPass::Status status = decoder::ExpandPass::Status::need_input;
  uint64_t produced = 0;
  uint64_t dots = 0;
  bool dots_kept_pace = true;  // as for Condensed, against produced()
};
Expansion expand_in_pieces(const Bytes& file, PieceSize input, PieceSize output);

}  // namespace condense::testing

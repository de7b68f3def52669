// Runs the two passes over memory with the input and output cut into pieces,
// recording what the pass reports along the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/expand_pass.hpp"
#include "support/bytes.hpp"
#include "support/pieces.hpp"

namespace condense::testing {

// The output pieces are cut from a block of 64 KB: Pieces::whole() offers
// all of it.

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
Condensed condense_in_pieces(const Bytes& data, Pieces input, Pieces output);

struct Expansion {
  Bytes data;
  decoder::ExpandPass::Status status = decoder::ExpandPass::Status::need_input;
  uint64_t produced = 0;
  uint64_t dots = 0;
  bool dots_kept_pace = true;  // as for Condensed, against produced()
};
Expansion expand_in_pieces(const Bytes& file, Pieces input, Pieces output);

}  // namespace condense::testing

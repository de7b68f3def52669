// Running the modes other than exact in the tests: the list of them, the
// reference checks as GoogleTest expectations, and the interfaces driven in
// pieces.
#pragma once

#include <array>

#include "condense/condense.hpp"
#include "support/bytes.hpp"
#include "support/pieces.hpp"

namespace condense::testing {

inline constexpr std::array<Mode, 3> CHUNKED_MODES = {Mode::fast, Mode::balanced, Mode::best};

// Expects stream_fault(file, data) to find nothing.
void expect_valid_stream_of(const Bytes& file, const Bytes& data);

// Condensed through a Compressor with `options`, input and output in pieces;
// an `open_ended` one is told no size and its header is put right at the end.
Bytes compress_in_pieces(const Bytes& data, const Options& options, Pieces input, Pieces output,
                         bool open_ended);

// Condensed through compress_to from a Source that reports the size or not
// (`report_size`), into a Sink that can seek.
Bytes compress_through_source(const Bytes& data, const Options& options, bool report_size);

}  // namespace condense::testing

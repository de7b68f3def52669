// Drives the library's incremental objects, C++ and C, with the input fed and
// the output taken in pieces.
#pragma once

#include <condense/condense.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/pieces.hpp"

namespace condense::testing::api {

// The output pieces are cut from a block of 64 KB: Pieces::whole() offers
// all of it.
// Condensed through condense::Compressor, update() then finish().
Bytes compress_pieces(const Bytes& data, Pieces input, Pieces output);
// Expanded through condense::Expander; throws what it throws.
Bytes expand_pieces(const Bytes& file, Pieces input, Pieces output);
// The same through the C handles; a failing status ends the test with an
// assertion failure and an empty result.
Bytes compress_pieces_c(const Bytes& data, Pieces input, Pieces output);
Bytes expand_pieces_c(const Bytes& file, Pieces input, Pieces output);

// How an expansion through one interface ended: the bytes it handed out, the
// count it reported for them, and its error (CONDENSE_OK for none).
struct Outcome {
  Bytes bytes;
  uint64_t counted = 0;
  condense_status status = CONDENSE_OK;
  bool operator==(const Outcome&) const = default;
};
// Sizes and status only: the bytes themselves are too many to print.
void PrintTo(const Outcome& outcome, std::ostream* out);

// Expanded through condense::Expander, calling until done or an exception;
// `counted` is bytes_out(), which must equal the sum of the Progress counts.
Outcome expand_outcome(const Bytes& file, Pieces input, Pieces output,
                       std::optional<uint64_t> limit);
// The same through the C handle; `counted` is what io advanced by. A call that
// returns an error must leave io as it was, and the next call must return it
// again.
Outcome expand_outcome_c(const Bytes& file, Pieces input, Pieces output,
                         std::optional<uint64_t> limit);

// Every stored NAME.cnd under golden/SET/, as "SET/NAME.cnd"; empty when the
// shared folder is absent.
std::vector<std::string> stored_names();

}  // namespace condense::testing::api

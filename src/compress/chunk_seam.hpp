// The seam between two chunks.
//
// A chunk is parsed with a lookahead: the first bytes of the next chunk, up
// to MAX_MATCH - 1 of them, which its last items may cover, so that a copy
// running on past the cut is not cut short there. The next chunk is parsed
// on its own all the same, from its first byte; when it is coded, the items
// of the bytes the chunk before has already covered (its overhang) are
// dropped, and one covered in part keeps the rest of its bytes, as a shorter
// copy at the same distance or as literals. What is coded depends on the
// bytes and the items alone, never on the thread that parsed them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/parse_item.hpp"
#include "format/constants.hpp"

namespace condense::encoder {

// The most bytes of the next chunk that a chunk's items may cover.
inline constexpr size_t LOOKAHEAD = format::MAX_MATCH - 1;

struct Seam {
  // Coded in place of the chunk's first `skip` items.
  ParseItem items[format::MIN_MATCH - 1];
  size_t count = 0;
  size_t skip = 0;
};

// The seam of a chunk whose bytes start at `bytes` and whose items are
// items[0, count), once its first `overhang` bytes are coded: the items
// after it cover bytes [overhang, end) exactly, keeping to the lengths
// MIN_MATCH..MAX_MATCH and to the distances of the items they come from.
// REQUIRES: overhang <= the bytes the items cover.
Seam seam_after(const ParseItem* items, size_t count, const uint8_t* bytes, size_t overhang);

}  // namespace condense::encoder

// The seam between two chunks.
//
// A chunk is parsed with a lookahead: the first bytes of the next chunk, up
// to MAX_MATCH - 1 of them, which its last items may cover, so that a copy
// running on past the cut is not cut short there. The next chunk is parsed
// on its own all the same, from its first byte; when it is coded, the items
// of the bytes the chunk before has already covered (its overhang) are
// dropped, and one covered in part keeps the rest of its bytes, as a shorter
// copy at the same distance or as literals. Where copies at the distance of
// the one covered in part follow it (a run), their bytes are cut again into
// copies as long as they may be, so that the run keeps the phase the cut
// would otherwise shift. What is coded depends on the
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
// items[0, count), once its first `overhang` bytes are coded: seam.items,
// then items[seam.skip, count), cover bytes [overhang, end) exactly, keeping
// to the lengths MIN_MATCH..MAX_MATCH and to the distances of the items
// they come from. Items from seam.skip on may be rewritten in place.
// REQUIRES: overhang <= the bytes the items cover.
Seam seam_after(ParseItem* items, size_t count, const uint8_t* bytes, size_t overhang);

// The last item of a chunk, when it is a copy starting `start` bytes after
// the chunk's first byte at `bytes`, made as long as the bytes repeat at its
// distance, up to MAX_MATCH and to `reach` bytes after the first (the end of
// the chunk's lookahead): a run that the seam cut again goes on as far as
// its bytes do.
void run_on(ParseItem& last, size_t start, const uint8_t* bytes, size_t reach);

}  // namespace condense::encoder

// The seam between two chunks.
//
// A chunk is parsed with a lookahead: the first bytes of the next chunk, up
// to MAX_MATCH - 1 of them, which its last items may cover, so that a copy
// running on past the cut is not cut short there. The next chunk is parsed
// on its own all the same, from its first byte; when it is coded, the items
// of the bytes the chunk before has already covered (its overhang) are
// dropped, and one covered in part keeps the rest of its bytes, as a shorter
// copy at the same distance or as literals. Where copies at the distance of
// the one covered in part follow it (a run), or literals that repeat the
// bytes that distance back, their bytes are cut again into
// copies as long as they may be, so that the run keeps the phase the cut
// would otherwise shift.
//
// The copy that crosses a cut is held back, not coded with its chunk: once
// the next chunk is parsed, it is made as long as its bytes repeat (up to
// MAX_MATCH), so that it ends where the exact mode's greedy copy would, and
// the next chunk's items are coded from its end on. Where that leaves one or
// two bytes of a copy as literals, the held copy may give up as many bytes
// as a copy of three needs to take them (chunked_pass.cpp chooses by the
// bits each way codes in). What is coded depends on the bytes and the items
// alone, never on the thread that parsed them.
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
// they come from (literals after a copy covered in part may join it). Items
// from seam.skip on may be rewritten in place. REQUIRES: overhang <= the
// bytes the items cover; the chunk's history before `bytes` readable.
Seam seam_after(ParseItem* items, size_t count, const uint8_t* bytes, size_t overhang);

// The last item of a chunk, when it is a copy starting `start` bytes after
// the chunk's first byte at `bytes`, made as long as the bytes repeat at its
// distance, up to MAX_MATCH and to `reach` bytes after the first (the end of
// the chunk's lookahead): a run that the seam cut again goes on as far as
// its bytes do.
void run_on(ParseItem& last, size_t start, const uint8_t* bytes, size_t reach);

// How many of the bytes from `at` on repeat those `distance` bytes before
// them, up to `most`.
size_t run_length(const uint8_t* at, size_t distance, size_t most);

}  // namespace condense::encoder

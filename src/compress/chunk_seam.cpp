// The seam between two chunks: the next chunk's items past the overhang.
#include "compress/chunk_seam.hpp"

#include <algorithm>
#include <cstddef>

namespace condense::encoder {

Seam seam_after(ParseItem* items, size_t count, const uint8_t* bytes, size_t overhang) {
  using format::MAX_MATCH;
  using format::MIN_MATCH;
  Seam seam;
  size_t at = 0;
  while (seam.skip < count && at + items[seam.skip].length <= overhang) {
    at += items[seam.skip++].length;
  }
  if (at == overhang) return seam;
  // A copy (a literal cannot be covered in part) keeps its last bytes, and
  // the copies at its distance after it join them.
  const size_t first = seam.skip;
  const uint16_t value = items[first].value;
  size_t total = at + items[first].length - overhang;
  size_t end = first + 1;
  while (end < count && items[end].is_copy() && items[end].value == value) {
    total += items[end++].length;
  }
  if (total < MIN_MATCH) {
    for (size_t i = 0; i < total; ++i)
      seam.items[seam.count++] = ParseItem::literal(bytes[overhang + i]);
    seam.skip = end;
    return seam;
  }
  // Copies of MAX_MATCH, the last of what is left (at least MIN_MATCH, taken
  // from the one before it if need be), written to the last slots: there
  // are as many slots as copies, or one more.
  const size_t copies = (total + MAX_MATCH - 1) / MAX_MATCH;
  size_t last = total - (copies - 1) * MAX_MATCH;
  size_t before_last = MAX_MATCH;
  if (last < MIN_MATCH) {
    before_last -= MIN_MATCH - last;
    last = MIN_MATCH;
  }
  seam.skip = end - copies;
  for (size_t i = seam.skip; i < end; ++i) {
    const size_t length = i + 1 == end ? last : i + 2 == end ? before_last : MAX_MATCH;
    items[i] = ParseItem::copy(static_cast<unsigned>(length), value + 1u);
  }
  return seam;
}

void run_on(ParseItem& last, size_t start, const uint8_t* bytes, size_t reach) {
  if (!last.is_copy()) return;
  const size_t distance = size_t{last.value} + 1;
  const size_t most = std::min<size_t>(format::MAX_MATCH, reach - start);
  size_t length = last.length;
  // The bytes copied from may lie before the chunk, in its history.
  const uint8_t* from = bytes + static_cast<ptrdiff_t>(start) - static_cast<ptrdiff_t>(distance);
  while (length < most && bytes[start + length] == from[length]) ++length;
  last.length = static_cast<uint16_t>(length);
}

}  // namespace condense::encoder

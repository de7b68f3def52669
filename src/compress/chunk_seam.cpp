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
  // the copies at its distance after it join them, as do literals of the
  // byte that distance back (a parse near the end of the input has them
  // where no copy fits in what is left).
  const size_t first = seam.skip;
  const uint16_t value = items[first].value;
  const size_t distance = size_t{value} + 1;
  size_t total = at + items[first].length - overhang;
  size_t end = first + 1;
  for (; end < count; ++end) {
    const ParseItem& item = items[end];
    const uint8_t* here = bytes + overhang + total;
    if (item.is_copy() ? item.value != value : *here != *(here - distance)) break;
    total += item.length;
  }
  if (total < MIN_MATCH) {
    for (size_t i = 0; i < total; ++i)
      seam.items[seam.count++] = ParseItem::literal(bytes[overhang + i]);
    seam.skip = end;
    return seam;
  }
  // Copies of MAX_MATCH, the last of what is left (at least MIN_MATCH, taken
  // from the one before it if need be), written to the last slots: no slot
  // covers more than MAX_MATCH bytes, so there are as many as copies or more.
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
  const size_t most = std::min<size_t>(format::MAX_MATCH, reach - start);
  // The bytes copied from may lie before the chunk, in its history.
  const size_t length = run_length(bytes + start, size_t{last.value} + 1, most);
  last.length = static_cast<uint16_t>(std::max<size_t>(length, last.length));
}

size_t run_length(const uint8_t* at, size_t distance, size_t most) {
  const uint8_t* from = at - static_cast<ptrdiff_t>(distance);
  size_t length = 0;
  while (length < most && at[length] == from[length]) ++length;
  return length;
}

}  // namespace condense::encoder

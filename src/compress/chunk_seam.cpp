// The seam between two chunks: the next chunk's items past the overhang.
#include "compress/chunk_seam.hpp"

namespace condense::encoder {

Seam seam_after(const ParseItem* items, size_t count, const uint8_t* bytes, size_t overhang) {
  Seam seam;
  size_t at = 0;
  while (seam.skip < count && at + items[seam.skip].length <= overhang) {
    at += items[seam.skip++].length;
  }
  if (at == overhang) return seam;
  // A copy (a literal cannot be covered in part) keeps its last bytes.
  const ParseItem cut = items[seam.skip++];
  const size_t rest = at + cut.length - overhang;
  if (rest >= format::MIN_MATCH) {
    seam.items[seam.count++] = ParseItem::copy(static_cast<unsigned>(rest), cut.value + 1u);
  } else {
    for (size_t i = 0; i < rest; ++i)
      seam.items[seam.count++] = ParseItem::literal(bytes[overhang + i]);
  }
  return seam;
}

}  // namespace condense::encoder

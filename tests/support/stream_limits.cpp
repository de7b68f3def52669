// The reference checks of a condensed file.
#include "support/stream_limits.hpp"

#include "format/header.hpp"
#include "support/item_stream.hpp"

namespace condense::testing {

// The checks run in order, each relying on those before it, and the first that fails returns its
// text. By the time the loop judges single copies, the items are known to give the right bytes.
std::optional<std::string> stream_fault(const Bytes& file, const Bytes& data) {
  if (file.size() < format::HEADER_SIZE) return "no header";
  if (format::load_header(file.data()) != data.size()) return "the header holds another count";
  const ItemExpansion expansion = expand_items(file);
  if (expansion.truncated) return "the stream ends before its count";
  if (expansion.data != data) return "the items give other bytes";
  uint64_t produced = 0;
  uint64_t bits = 0;
  for (const Item& item : expansion.items) {
    if (item.is_copy()) {
      const std::string at = " (the copy at byte " + std::to_string(produced) + ")";
      if (item.position > 4035) return "a position value above 4035" + at;
      // A copy starts position + 1 bytes back: at byte 0, position 59 is allowed and 60 is not.
      if (item.position + 1 > produced + 60) return "a copy from before the 60 spaces" + at;
      if (produced + item.length() > data.size()) return "a copy past the count" + at;
    }
    produced += item.length();
    bits = item.end_bit;
  }
  // A partly used last byte counts whole: 17 bits need 3 bytes.
  const uint64_t stream_bytes = (bits + 7) / 8;
  if (stream_bytes != file.size() - format::HEADER_SIZE) return "bytes after the last item";
  return std::nullopt;
}

}  // namespace condense::testing

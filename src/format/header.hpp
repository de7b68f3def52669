// The 4-byte header: the uncompressed length, least significant byte first.
#pragma once

#include <cstdint>

namespace condense::format {

inline constexpr unsigned HEADER_SIZE = 4;
inline constexpr uint64_t MAX_UNCOMPRESSED_SIZE = 0xFFFFFFFFu;

// Shifting fixes the byte order whatever the host's, and `out` needs room for 4 bytes: 20000
// (0x4E20) becomes 20 4E 00 00.
inline void store_header(uint32_t length, uint8_t* out) {
  out[0] = static_cast<uint8_t>(length);
  out[1] = static_cast<uint8_t>(length >> 8);
  out[2] = static_cast<uint8_t>(length >> 16);
  out[3] = static_cast<uint8_t>(length >> 24);
}

inline uint32_t load_header(const uint8_t* in) {
  // Each byte is widened before its shift; as a promoted int, in[3] of 0x80 or more would reach
  // the sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace condense::format

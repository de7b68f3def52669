// A small SHA-256 for checking large results against published digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace condense::testing {

// The digest of [data, data + size) as 64 lower-case hexadecimal digits.
std::string sha256_hex(const uint8_t* data, size_t size);

}  // namespace condense::testing

// The byte buffer every test and fuzz harness passes around.
#pragma once

#include <cstdint>
#include <vector>

namespace condense::testing {

using Bytes = std::vector<uint8_t>;

}  // namespace condense::testing

// Deterministic sample contents for the process tests of the console tool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/test_support.hpp"

namespace condense::testing {

// Text-like bytes (words, spaces, line ends, some punctuation) that condense
// into a mix of literals and copies; the same `seed` gives the same bytes.
Bytes sample_text(size_t size, uint32_t seed = 1);

}  // namespace condense::testing

// Deterministic sample contents for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/test_support.hpp"

namespace condense::testing {

// Text-like bytes (words, spaces, line ends, some punctuation) that condense
// into a mix of literals and copies; the same `seed` gives the same bytes.
Bytes sample_text(size_t size, uint32_t seed = 1);

// What a test puts where the tool's output goes, when a run must leave it
// alone.
inline const Bytes KEEP = bytes_of("existing output, to be left alone");

}  // namespace condense::testing

// Checks of a condensed file that any condenser's output must pass, read
// without the expander: the plain reference reading of its items.
#pragma once

#include <optional>
#include <string>

#include "support/bytes.hpp"

namespace condense::testing {

// What is wrong with `file` as the condensed form of `data`, or nothing:
// its header must hold data's size, its items, read by the plain model walk
// and applied to a ring of their own, must give `data` exactly, ending with
// the stream's last byte, and every copy must keep to what the exact
// condenser writes: a position value of at most 4035, no byte before the 60
// spaces in front of the first one, and no byte past the count.
std::optional<std::string> stream_fault(const Bytes& file, const Bytes& data);

}  // namespace condense::testing

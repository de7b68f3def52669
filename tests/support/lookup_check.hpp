// The judge of SymbolDecoder's lookup: the plain walk of the tree from the
// root, one bit at a time, for every pattern the lookup covers.
#pragma once

#include <string>

#include "engine/symbol_decoder.hpp"

namespace condense::testing {

// Empty when every lookup entry holds what a bit-by-bit walk of the
// decoder's tree reaches within SymbolDecoder::LOOKUP_BITS bits, and every
// slot's recorded depth is its depth in the tree (DEEPER past the lookup's
// levels) and, within those levels, its recorded bits the walk's and the
// slot recorded for those bits itself; otherwise the first difference, in
// words.
std::string lookup_mismatch(const engine::SymbolDecoder& decoder);

}  // namespace condense::testing

// Deterministic sample contents for the tests.
#include "support/sample_files.hpp"

#include <random>
#include <string>

namespace condense::testing {

Bytes sample_text(size_t size, uint32_t seed) {
  static const char* const WORDS[] = {"condense", "window", "the",    "copy", "of",
                                      "literal",  "bytes",  "stream", "a",    "header",
                                      "symbol",   "match",  "tree",   "bit",  "count"};
  static const char SEPARATORS[] = {' ', ' ', ' ', ' ', ',', '.', '\n'};
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size + 16);
  while (bytes.size() < size) {
    const std::string word = WORDS[random() % std::size(WORDS)];
    bytes.insert(bytes.end(), word.begin(), word.end());
    bytes.push_back(static_cast<uint8_t>(SEPARATORS[random() % std::size(SEPARATORS)]));
    // An occasional byte of any value keeps the literal codes varied.
    if (random() % 8 == 0) bytes.push_back(static_cast<uint8_t>(random()));
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace condense::testing

// Inputs shared by the benchmarks: corpus files and generated data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace condense::bench {

using Bytes = std::vector<uint8_t>;

// The corpus folder: $CONDENSE_CORPUS_DIR, else ../shared/corpus beside the sources.
inline std::filesystem::path corpus_dir() {
  if (const char* env = std::getenv("CONDENSE_CORPUS_DIR")) return env;
  return std::filesystem::path(CONDENSE_SOURCE_DIR) / ".." / "shared" / "corpus";
}

// The file's bytes, or empty when it cannot be read.
inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// English-like text with repeats, for parts that need some input.
inline Bytes sample_text(size_t size) {
  Bytes text = read_file(corpus_dir() / "canterbury" / "alice29.txt");
  if (text.empty()) {
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) text.push_back(static_cast<uint8_t>('a' + random() % 16));
  }
  Bytes out;
  while (out.size() < size) out.insert(out.end(), text.begin(), text.end());
  out.resize(size);
  return out;
}

}  // namespace condense::bench

// Fuzz harness: the best mode's size against the exact and the balanced
// modes.
//
// The first byte chooses the shape of the input and the thread count; the
// rest is the input as it is, or repeated to just under one chunk of the
// threaded pass or to just past it (every 97th byte changed, so that the
// copies do not all reach back one period), or read as pairs of a byte and
// a count of its repeats, which makes runs that cross the cuts.
//
// Properties: every stream reads back to the input; on an input of at most
// one chunk the best stream is never longer than the exact nor the
// balanced one. Past a chunk nothing is promised, and nothing is checked
// but the reading back; with CONDENSE_FUZZ_SIZES set in the environment,
// the harness prints each input's three sizes there, so that a run can be
// searched for the largest difference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "compress/chunked_pass.hpp"
#include "condense/condense.hpp"
#include "fuzz_check.hpp"
#include "support/bytes.hpp"

namespace {

using condense::Mode;
using condense::Options;
using condense::testing::Bytes;

constexpr size_t CHUNK = condense::encoder::ChunkedPass::CHUNK_SIZE;

Bytes repeated_to(const uint8_t* data, size_t size, size_t length) {
  Bytes input(length);
  for (size_t i = 0; i < length; ++i) {
    input[i] = static_cast<uint8_t>(data[i % size] + (i % 97 == 0 ? i / 97 : 0));
  }
  return input;
}

Bytes input_from(uint8_t shape, const uint8_t* data, size_t size) {
  if (size < 2) return Bytes(data, data + size);
  const size_t offset = (size_t{data[0]} << 8 | data[1]) % 4096;
  switch (shape % 4) {
    case 1:
      return repeated_to(data, size, CHUNK - offset);
    case 2:
      return repeated_to(data, size, CHUNK + 1 + offset);
    case 3: {
      // Each count byte c repeats its byte c * 64 + 1 times.
      Bytes input;
      for (size_t i = 0; i + 1 < size && input.size() <= 3 * CHUNK; i += 2) {
        input.insert(input.end(), size_t{data[i + 1]} * 64 + 1, data[i]);
      }
      return input;
    }
    default:
      return Bytes(data, data + size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes input = input_from(data[0], data + 1, size - 1);
  const unsigned threads = data[0] & 4 ? 3 : 1;
  const Bytes exact = condense::compress(input);
  const Bytes balanced = condense::compress(input, Options{Mode::balanced, threads});
  const Bytes best = condense::compress(input, Options{Mode::best, threads});
  FUZZ_CHECK(condense::expand(exact) == input);
  FUZZ_CHECK(condense::expand(balanced) == input);
  FUZZ_CHECK(condense::expand(best) == input);
  if (input.size() <= CHUNK) {
    FUZZ_CHECK(best.size() <= exact.size());
    FUZZ_CHECK(best.size() <= balanced.size());
  }
  if (std::getenv("CONDENSE_FUZZ_SIZES") != nullptr) {
    std::fprintf(stderr, "sizes %zu exact %zu balanced %zu best %zu\n", input.size(), exact.size(),
                 balanced.size(), best.size());
  }
  return 0;
}

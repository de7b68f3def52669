// Whether a caller's input and output buffers share memory, which every
// call taking both refuses: the passes read input while they write output,
// so output written over input not yet read would change what is coded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace condense::api {

// True when [in, in + in_size) and [out, out + out_size) share a byte; an
// empty range shares none. The addresses are compared as integers, since
// pointers into different objects have no order.
inline bool buffers_overlap(const void* in, std::size_t in_size, const void* out,
                            std::size_t out_size) noexcept {
  if (in_size == 0 || out_size == 0) return false;
  const auto in_start = reinterpret_cast<std::uintptr_t>(in);
  const auto out_start = reinterpret_cast<std::uintptr_t>(out);
  return in_start < out_start + out_size && out_start < in_start + in_size;
}

}  // namespace condense::api

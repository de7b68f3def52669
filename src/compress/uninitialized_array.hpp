// An array whose elements are default-initialised: left unset for the plain
// types the passes fill before they read them, so no time goes into clearing
// megabytes of room. It does what std::make_unique_for_overwrite<T[]> does,
// which the standard library of the WebAssembly toolchain (libc++ 14) lacks.
#pragma once

#include <cstddef>
#include <memory>

namespace condense::encoder {

template <class T>
std::unique_ptr<T[]> uninitialized_array(std::size_t count) {
  return std::unique_ptr<T[]>(new T[count]);
}

}  // namespace condense::encoder

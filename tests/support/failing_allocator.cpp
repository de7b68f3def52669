// A replacement of the global operator new that can be told to fail, so that
// tests can reach the library's out-of-memory paths, or to record the largest
// request, so that they can bound what an input makes the library allocate.
// Otherwise it is plain malloc and free.
#include "support/failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace condense::testing {
namespace {
thread_local bool fail_next_allocations = false;
thread_local bool recording = false;
thread_local std::size_t largest_request = 0;
}  // namespace

FailingAllocations::FailingAllocations() {
  fail_next_allocations = true;
}
FailingAllocations::~FailingAllocations() {
  fail_next_allocations = false;
}

LargestAllocation::LargestAllocation() {
  largest_request = 0;
  recording = true;
}
LargestAllocation::~LargestAllocation() {
  recording = false;
}
std::size_t LargestAllocation::bytes() const {
  return largest_request;
}

}  // namespace condense::testing

void* operator new(std::size_t size) {
  using namespace condense::testing;
  if (fail_next_allocations) throw std::bad_alloc();
  if (recording && size > largest_request) largest_request = size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

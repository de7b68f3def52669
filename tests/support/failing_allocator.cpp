// A replacement of the global operator new that can be told to fail, so that
// tests can reach the library's out-of-memory paths. Until told, it is plain
// malloc and free.
#include "support/failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace condense::testing {
namespace {
thread_local bool fail_next_allocations = false;
}

FailingAllocations::FailingAllocations() {
  fail_next_allocations = true;
}
FailingAllocations::~FailingAllocations() {
  fail_next_allocations = false;
}

}  // namespace condense::testing

void* operator new(std::size_t size) {
  if (condense::testing::fail_next_allocations) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

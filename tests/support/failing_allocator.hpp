// Test control over the global operator new on the calling thread: make it
// fail, or record the largest block it is asked for.
#pragma once

#include <cstddef>

namespace condense::testing {

// Every plain operator new on this thread fails while an object lives.

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// Records the largest block operator new is asked for on this thread while
// an object lives.
class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;
  std::size_t bytes() const;
};

}  // namespace condense::testing

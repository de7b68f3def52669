// Makes every plain operator new on this thread fail while an object of
// FailingAllocations lives.
#pragma once

namespace condense::testing {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace condense::testing

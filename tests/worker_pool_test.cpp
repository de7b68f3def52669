// WorkerPool: every submitted slot's job runs once, on a worker of the
// pool, and what it wrote is there once poll() or wait() sees it finished,
// round after round over the same slots. The thread checker stage runs it
// too, so that a hand-back that does not order the job's writes is a fault.
#include "compress/worker_pool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace condense::testing {
namespace {

using encoder::WorkerPool;

TEST(WorkerPool, EachJobRunsOnceAndIsSeenOnce) {
  struct Case {
    unsigned threads;
    size_t slots;
  };
  const Case cases[] = {{1, 1}, {1, 3}, {2, 4}, {4, 6}, {8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", slots " + std::to_string(c.slots));
    // Written by the jobs without a lock: the pool's hand-back orders them.
    std::vector<uint64_t> value(c.slots, 0);
    std::vector<unsigned> runs(c.slots, 0);
    std::vector<unsigned> worker_of(c.slots, 0);
    uint64_t round = 0;
    WorkerPool pool(c.threads, c.slots, [&](unsigned worker, size_t slot) {
      value[slot] = round * 1000 + slot;
      ++runs[slot];
      worker_of[slot] = worker;
    });
    for (round = 1; round <= 3; ++round) {
      for (size_t slot = 0; slot < c.slots; ++slot) pool.submit(slot);
      // The even slots are waited for, the odd ones polled until done.
      for (size_t slot = 0; slot < c.slots; ++slot) {
        if (slot % 2 == 0) {
          pool.wait(slot);
        } else {
          while (!pool.poll(slot)) {
          }
        }
        EXPECT_EQ(value[slot], round * 1000 + slot);
        EXPECT_EQ(runs[slot], round);
        EXPECT_LT(worker_of[slot], c.threads);
        // A finish is seen once: the slot is free again.
        EXPECT_FALSE(pool.poll(slot));
      }
    }
    EXPECT_FALSE(pool.in_forked_child());
  }
}

}  // namespace
}  // namespace condense::testing

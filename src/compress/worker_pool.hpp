// WorkerPool: threads that each run one job at a time on slots handed to
// them by one owning thread.
//
// The owner (the thread that made the pool and calls submit(), poll() and
// wait()) numbers its jobs by slot, 0 to slot_count - 1: it submits a slot,
// a worker runs the job on it, and the owner learns that the job returned by
// poll() or wait(), after which the slot may be submitted again. Everything
// the owner wrote before submit() is visible to the job, and everything the
// job wrote is visible to the owner once poll() or wait() has seen it
// finished: each hand-over passes through the pool's mutex. So the data of a
// slot needs no lock of its own, as long as the owner leaves it alone from
// submit() until it has seen the job finished.
//
// The pool starts its threads when it is made and joins them when it is
// destroyed; a job still queued then is not run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace condense::encoder {

class WorkerPool {
 public:
  // Runs the job on `slot` in worker number `worker` (0 to threads - 1).
  using Job = std::function<void(unsigned worker, size_t slot)>;

  // Starts `threads` workers (REQUIRES: threads >= 1) for slots 0 to
  // slot_count - 1. Throws std::system_error when a thread cannot start
  // (those started are stopped first) or std::bad_alloc.
  WorkerPool(unsigned threads, size_t slot_count, Job job);
  // Stops the workers once their present jobs return, and joins them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The owner's calls. submit() queues `slot` for the next free worker.
  // REQUIRES: the slot is not queued or running, and its finish not yet
  // unseen. poll() is true once the job on `slot` has returned, and wait()
  // blocks until then; each sees a finish once, and makes the slot free.
  void submit(size_t slot);
  bool poll(size_t slot);
  void wait(size_t slot);

  // True in a child process that fork() made after the pool started: the
  // child has none of the workers, and their mutex may have been held when
  // the process was copied, so the pool must not be used or destroyed there.
  bool in_forked_child() const;

 private:
  void work(unsigned worker);
  void stop();

  // Set when made, read by every thread, never written after.
  const Job job_;
  const long owner_process_;  // the process that started the workers
  // Written by the owner alone (when made and when destroyed).
  std::vector<std::thread> threads_;

  // Everything below is written and read under mutex_ alone.
  std::mutex mutex_;
  // A worker waits on work_waiting_ for a queued slot or for stopping_; the
  // owner notifies it from submit() and stop().
  std::condition_variable work_waiting_;
  // The owner waits on job_finished_ in wait(); a worker notifies it when
  // it sets a slot's finished_.
  std::condition_variable job_finished_;
  // The slots submitted and not yet taken by a worker, a ring: the owner
  // appends, a worker takes from the front.
  std::vector<size_t> queue_;
  size_t queue_front_ = 0;
  size_t queued_ = 0;
  // Per slot: set by the worker whose job on it returned, cleared by the
  // owner when poll() or wait() sees it.
  std::vector<uint8_t> finished_;
  // Set by the owner in stop(); each worker returns once it sees it.
  bool stopping_ = false;
};

}  // namespace condense::encoder

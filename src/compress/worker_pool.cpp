// WorkerPool: the queue of slots, the workers' loop, the hand-back.
#include "compress/worker_pool.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <utility>

namespace condense::encoder {
namespace {

// The running process, to tell a child that fork() made from its parent.
// Windows has no fork: one process throughout.
long current_process() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<long>(::getpid());
#endif
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads, size_t slot_count, Job job)
    : job_(std::move(job)),
      owner_process_(current_process()),
      queue_(slot_count),
      finished_(slot_count, 0) {
  threads_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (...) {
    // A constructor that throws gets no destructor call, and destroying a std::thread still
    // joinable ends the process, so the workers already started are joined here.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  stop();
}

bool WorkerPool::in_forked_child() const {
  return current_process() != owner_process_;
}

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a worker between testing its condition and falling asleep
    // cannot miss the notification.
    stopping_ = true;
  }
  work_waiting_.notify_all();
  // Joined without the mutex, which a worker must take again after its job before it can return.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::submit(size_t slot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 4 slots, front 3 and 2 queued, the index is 5 % 4 = 1. The ring cannot overflow while
    // each slot is queued at most once.
    queue_[(queue_front_ + queued_) % queue_.size()] = slot;
    ++queued_;
  }
  work_waiting_.notify_one();
}

bool WorkerPool::poll(size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_[slot] == 0) return false;
  finished_[slot] = 0;
  return true;
}

void WorkerPool::wait(size_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition also covers a job finished before this call, and wake-ups for other slots.
  job_finished_.wait(lock, [this, slot] { return finished_[slot] != 0; });
  finished_[slot] = 0;
}

void WorkerPool::work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [this] { return stopping_ || queued_ != 0; });
    // Tested before the queue, so slots still queued are dropped.
    if (stopping_) return;
    const size_t slot = queue_[queue_front_];
    queue_front_ = (queue_front_ + 1) % queue_.size();
    --queued_;
    lock.unlock();
    job_(worker, slot);
    lock.lock();
    finished_[slot] = 1;
    job_finished_.notify_all();
  }
}

}  // namespace condense::encoder

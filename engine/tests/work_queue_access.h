#pragma once
// What a test of the work queue needs of its inside: its lock, held by a thread of the
// test's own, as a worker in a look at the queue holds it.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/work_queue.h"

namespace halvory {

struct WorkQueueTestAccess {
  static std::mutex& Lock(CBumpQueue& queue) { return queue.lock_; }
};

// Holds the queue's lock on a thread of its own from when it is made (it returns once the
// lock is held) until Release or its end.
class QueueLockHolder {
 public:
  explicit QueueLockHolder(CBumpQueue& queue)
      : thread_([this, &queue] {
          std::unique_lock lock(WorkQueueTestAccess::Lock(queue));
          std::unique_lock state(mutex_);
          held_ = true;
          changed_.notify_all();
          changed_.wait(state, [this] { return released_; });
        }) {
    std::unique_lock state(mutex_);
    changed_.wait(state, [this] { return held_; });
  }
  QueueLockHolder(const QueueLockHolder&) = delete;
  QueueLockHolder& operator=(const QueueLockHolder&) = delete;
  ~QueueLockHolder() { Release(); }

  void Release() {
    {
      std::lock_guard state(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace halvory

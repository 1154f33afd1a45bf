#pragma once
// What a test of the work queue needs of its inside: its lock, for a thread of the test's
// own to hold as a worker in a look at the queue holds it (test_support::LockHeldElsewhere).

#include <mutex>

#include "engine/work_queue.h"
#include "tests/support/common.h"

namespace halvory {

struct WorkQueueTestAccess {
  static std::mutex& Lock(CBumpQueue& queue) { return queue.lock_; }
};

}  // namespace halvory

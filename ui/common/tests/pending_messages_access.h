#pragma once
// The lock of the messages that threads other than the taker post, for a test to hold
// (test_support::LockHeldElsewhere).

#include <mutex>

#include "tests/support/common.h"
#include "ui/common/posted_messages.h"

namespace halvory::ui {

struct PendingMessagesTestAccess {
  static std::mutex& Lock(PendingMessages& pending) { return pending.mutex_; }
};

}  // namespace halvory::ui

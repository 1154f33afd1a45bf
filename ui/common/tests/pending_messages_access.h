#pragma once
// A test's hold on the lock of the messages that threads other than the taker post.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "ui/common/posted_messages.h"

namespace halvory::ui {

// Holds the lock of the messages other threads post, as a worker put off the cores inside
// its post would, until Release() or 20 s have passed.
struct PendingMessagesTestAccess {
  explicit PendingMessagesTestAccess(PendingMessages& pending)
      : holder_([this, &pending] {
          std::unique_lock lock(pending.mutex_);
          holding_.set_value();
          if (release_.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            gaveUp = true;
        }) {
    holding_.get_future().wait();
  }
  ~PendingMessagesTestAccess() { Release(); }
  void Release() {
    if (!holder_.joinable()) return;
    release_.set_value();
    holder_.join();
  }
  std::atomic<bool> gaveUp{false};

 private:
  std::promise<void> holding_, release_;
  std::thread holder_;
};

}  // namespace halvory::ui

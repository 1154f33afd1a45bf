#pragma once
// An event within one process: set, reset and waited for with a time-out. A thread
// waiting on it wakes as soon as it is set.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvory::platform {

enum class EventMode {
  ManualReset,  // stays set until Reset(); every waiter sees it
  AutoReset,    // the one wait that sees it set clears it again
};

class Event {
 public:
  explicit Event(EventMode mode = EventMode::ManualReset) : auto_(mode == EventMode::AutoReset) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    if (auto_)
      wake_.notify_one();
    else
      wake_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // Waits until the event is set or `timeout` has passed (negative: no limit); true when
  // it was set.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    std::unique_lock lock(mutex_);
    if (timeout.count() < 0)
      wake_.wait(lock, [this] { return set_; });
    else if (!wake_.wait_for(lock, timeout, [this] { return set_; }))
      return false;
    if (auto_) set_ = false;
    return true;
  }

 private:
  const bool auto_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool set_ = false;
};

}  // namespace halvory::platform

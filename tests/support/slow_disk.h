#pragma once
// A disk whose every flush (platform::FlushToDisk) waits for the thread that made it to
// look on: for a test of a piece of work that must not wait for the disk on its own thread
// (the window's), but elsewhere while it looks on (its loop turns).

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace halvory::test_support {

// Each flush made on another thread waits until the thread that made the disk has looked
// (Look) kTurns times since the flush began, or kGiveUp has passed (one made on that thread
// itself goes on at once: it would see no look), noting where each flush ran and the looks during it. A look made during a flush may stop
// the work (a signal to end taken there): Look says so when `stopInFlush`.
class SlowDisk {
 public:
  static constexpr int kTurns = 3;
  static constexpr auto kGiveUp = std::chrono::seconds(5);
  struct Flush {
    bool folder = false;
    bool onLookingThread = false;
    int looks = 0;  // looks made while it waited
  };

  SlowDisk() : before_(platform::SetDiskFlush(&SlowDisk::FlushFd)) { current_ = this; }
  ~SlowDisk() {
    platform::SetDiskFlush(before_);
    current_ = nullptr;
  }
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;

  // The work's look: true unless `stopInFlush` and a flush is under way (and so on).
  bool Look() {
    std::lock_guard lock(mutex_);
    ++looks_;
    if (flushing_ && stopInFlush) stopped_ = true;
    looked_.notify_all();
    return !stopped_;
  }
  // Whether a flush waits now.
  bool Flushing() {
    std::lock_guard lock(mutex_);
    return flushing_;
  }
  std::vector<Flush> Flushes() {
    std::lock_guard lock(mutex_);
    return flushes_;
  }
  bool stopInFlush = false;

 private:
  static int FlushFd(int fd) { return current_->Wait(fd); }
  int Wait(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    std::unique_lock lock(mutex_);
    Flush flush;
    flush.folder = S_ISDIR(info.st_mode);
    flush.onLookingThread = std::this_thread::get_id() == looking_;
    const int from = looks_;
    // A flush on the looking thread itself would see no look: it does not wait.
    if (!flush.onLookingThread) {
      flushing_ = true;
      looked_.wait_for(lock, kGiveUp, [&] { return looks_ - from >= kTurns; });
      flushing_ = false;
    }
    flush.looks = looks_ - from;
    flushes_.push_back(flush);
    lock.unlock();
    return ::fsync(fd);
  }

  static inline SlowDisk* current_ = nullptr;
  platform::DiskFlush before_;
  const std::thread::id looking_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable looked_;
  int looks_ = 0;
  bool flushing_ = false;
  bool stopped_ = false;
  std::vector<Flush> flushes_;
};

}  // namespace halvory::test_support

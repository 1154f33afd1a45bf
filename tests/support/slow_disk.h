#pragma once
// A disk whose every flush (platform::FlushToDisk) waits for the thread that made it to
// look on: for a test of a piece of work that must not wait for the disk on its own thread
// (the window's), but elsewhere while it looks on (its loop turns).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace halvory::test_support {

// Each flush made on another thread waits until the thread that made the disk has looked
// (Look) kTurns times since the flush began, or kGiveUp has passed (one made on that thread
// itself goes on at once: it would see no look), noting where each flush ran and the looks
// during it. A look made during a flush may stop the work (a signal to end taken there): Look
// says so when `stopInFlush`. Held (Hold), a flush waits for Release instead, whatever the
// looks (kHoldLimit only ends a hang). Its end waits for the flushes under way (another thread
// of the program's, its profile's writer, may be in one), and a flush made after it goes to
// the disk at once.
class SlowDisk {
 public:
  static constexpr int kTurns = 3;
  static constexpr auto kGiveUp = std::chrono::seconds(5);
  static constexpr auto kHoldLimit = std::chrono::seconds(30);
  struct Flush {
    bool folder = false;
    bool onLookingThread = false;
    int looks = 0;  // looks made while it waited
    std::string path;  // what the flushed descriptor names
    std::thread::id thread;
  };

  SlowDisk() {
    std::lock_guard lock(Current());
    current_ = this;
    before_ = platform::SetDiskFlush(&SlowDisk::FlushFd);
  }
  ~SlowDisk() {
    {
      std::lock_guard lock(Current());
      platform::SetDiskFlush(before_);
      current_ = nullptr;
    }
    std::unique_lock lock(mutex_);
    closing_ = true;
    looked_.notify_all();
    looked_.wait(lock, [&] { return inFlight_ == 0; });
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
  // The flushes from now on wait for Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    looked_.notify_all();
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
  // The flushes of the thread that flushed a file whose path holds `name`, from that flush
  // on: a piece of work's own among those of the program's other threads.
  std::vector<Flush> FlushesFrom(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto first = std::find_if(flushes_.begin(), flushes_.end(), [&](const Flush& f) {
      return f.path.find(name) != std::string::npos;
    });
    std::vector<Flush> own;
    for (auto f = first; f != flushes_.end(); ++f)
      if (f->thread == first->thread) own.push_back(*f);
    return own;
  }
  bool stopInFlush = false;

 private:
  static std::mutex& Current() {
    static std::mutex current;
    return current;
  }
  static int FlushFd(int fd) {
    SlowDisk* disk = nullptr;
    {
      std::lock_guard lock(Current());
      disk = current_;
      if (disk) {
        std::lock_guard own(disk->mutex_);
        ++disk->inFlight_;
      }
    }
    if (!disk) return ::fsync(fd);
    return disk->Wait(fd);
  }
  int Wait(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    char named[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), named, sizeof named - 1);
    std::unique_lock lock(mutex_);
    Flush flush;
    flush.folder = S_ISDIR(info.st_mode);
    flush.onLookingThread = std::this_thread::get_id() == looking_;
    flush.path = length > 0 ? std::string(named, static_cast<std::size_t>(length)) : "";
    flush.thread = std::this_thread::get_id();
    const int from = looks_;
    // A flush on the looking thread itself would see no look: it does not wait.
    if (!flush.onLookingThread) {
      flushing_ = true;
      if (held_)
        looked_.wait_for(lock, kHoldLimit, [&] { return closing_ || released_; });
      else
        looked_.wait_for(lock, kGiveUp, [&] { return closing_ || looks_ - from >= kTurns; });
      flushing_ = false;
    }
    flush.looks = looks_ - from;
    flushes_.push_back(flush);
    lock.unlock();
    const int result = ::fsync(fd);
    lock.lock();
    --inFlight_;
    looked_.notify_all();
    return result;
  }

  static inline SlowDisk* current_ = nullptr;  // under Current()
  platform::DiskFlush before_ = nullptr;
  const std::thread::id looking_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable looked_;
  int looks_ = 0;
  bool flushing_ = false;
  bool stopped_ = false;
  bool closing_ = false;
  bool held_ = false;
  bool released_ = false;
  int inFlight_ = 0;
  std::vector<Flush> flushes_;
};

}  // namespace halvory::test_support

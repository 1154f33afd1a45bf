#include "ui/document/background_release.h"

#include "platform/heap.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvory::ui {
namespace {

// One release thread, started by the first release after a join, frees what is handed
// over in turn; a join lets it finish the queue and waits for it.
struct Releases {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool giveBack = false;  // a release in the queue asked for the memory to go back
  bool joining = false;
  std::thread thread;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !queue.empty() || joining; });
      if (queue.empty()) return;
      std::function<void()> release = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        release();
        release = nullptr;
      } catch (...) {
        // What could not be freed stays; the thread goes on with the next.
      }
      lock.lock();
      if (!queue.empty() || !giveBack) continue;
      giveBack = false;
      lock.unlock();
      // Free room the allocator would keep for later goes back to the system: a large
      // document closed leaves the process about where it was before it was opened.
      platform::ReturnFreeMemory();
      lock.lock();
    }
  }
  void Join() {
    std::thread ending;
    {
      std::lock_guard lock(mutex);
      if (!thread.joinable()) return;
      joining = true;
      ending.swap(thread);
    }
    wake.notify_all();
    ending.join();
    std::lock_guard lock(mutex);
    joining = false;
  }
  ~Releases() { Join(); }
};

Releases& TheReleases() {
  static Releases releases;
  return releases;
}

}  // namespace

void RunBackgroundRelease(std::function<void()> release, bool giveBack) {
  Releases& releases = TheReleases();
  {
    std::lock_guard lock(releases.mutex);
    if (!releases.thread.joinable() && !releases.joining) {
      try {
        releases.thread = std::thread([&releases] { releases.Run(); });
      } catch (const std::system_error&) {
      }
    }
    if (releases.thread.joinable()) {
      releases.queue.push_back(std::move(release));
      releases.giveBack = releases.giveBack || giveBack;
      release = nullptr;
    }
  }
  if (release) {
    release();  // no thread could be started
    return;
  }
  releases.wake.notify_one();
}

void JoinBackgroundReleases() {
  TheReleases().Join();
}

}  // namespace halvory::ui

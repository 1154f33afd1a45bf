#include "ui/document/background_release.h"

#include "platform/heap.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace halvory::ui {
namespace {

struct Releases {
  std::mutex mutex;
  int running = 0;          // releases handed over and not yet ended
  bool giveBack = false;    // one of them asked for the memory to go back
  std::vector<std::thread> threads;
  void Join() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex);
      running.swap(threads);
    }
    for (std::thread& thread : running) thread.join();
  }
  ~Releases() { Join(); }
};

Releases& TheReleases() {
  static Releases releases;
  return releases;
}

}  // namespace

void RunBackgroundRelease(std::function<void()> release, bool giveBack) {
  auto task = std::make_shared<std::function<void()>>(std::move(release));
  Releases& releases = TheReleases();
  std::lock_guard lock(releases.mutex);
  try {
    releases.threads.emplace_back([task, &releases] {
      (*task)();
      *task = nullptr;
      {
        std::lock_guard lock(releases.mutex);
        if (--releases.running > 0 || !releases.giveBack) return;
        releases.giveBack = false;
      }
      // Free room the allocator would keep for later goes back to the system: a large
      // document closed leaves the process about where it was before it was opened.
      platform::ReturnFreeMemory();
    });
    ++releases.running;
    releases.giveBack = releases.giveBack || giveBack;
  } catch (const std::system_error&) {
    (*task)();
  }
}

void JoinBackgroundReleases() {
  TheReleases().Join();
}

}  // namespace halvory::ui

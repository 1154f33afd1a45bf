/*
 * Keeps every release thread in one mutex-guarded static list. Join swaps the list out under the
 * lock and joins outside it, so releases can still be handed over meanwhile. The static's
 * destructor joins what is left at exit.
 */
#include "ui/list/background_release.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace halvory::ui {
namespace {

struct Releases {
  std::mutex mutex;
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

void RunBackgroundRelease(std::function<void()> release) {
  auto task = std::make_shared<std::function<void()>>(std::move(release));
  Releases& releases = TheReleases();
  std::lock_guard lock(releases.mutex);
  // emplace_back throws std::system_error when no thread can be started; the release then runs on
  // the calling thread.
  try {
    releases.threads.emplace_back([task] {
      (*task)();
      *task = nullptr;
    });
  } catch (const std::system_error&) {
    (*task)();
  }
}

void JoinBackgroundReleases() {
  TheReleases().Join();
}

}  // namespace halvory::ui

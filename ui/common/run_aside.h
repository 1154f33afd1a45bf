#pragma once
// A piece of work that would hold the window thread (a build of a million rows, a wait for
// the disk) done on a thread of its own while the window's loop turns on this one.

#include <chrono>
#include <functional>
#include <future>
#include <system_error>

namespace halvory::ui {

// Runs `work` on a thread of its own while `pump` runs on this one every `every`; returns
// when the work is done. (On this thread only when no thread can be started.) What `pump`
// throws goes on to the caller once the work is done: the work never outlives the call.
inline void RunAside(const std::function<void()>& work, const std::function<void()>& pump,
                     std::chrono::steady_clock::duration every) {
  std::future<void> aside;
  try {
    aside = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    work();
  }
  if (aside.valid()) {
    while (aside.wait_for(every) != std::future_status::ready) pump();
    aside.get();
  }
}

}  // namespace halvory::ui

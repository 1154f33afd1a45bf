#pragma once
// Memory given back on a thread of its own: a window that closes over 100 000 rows need
// not wait while each row's texts are freed. What is handed over must be plain data (or
// hold only references that may be dropped on any thread). The application waits for
// every release before its document and statics go (JoinBackgroundReleases); whatever is
// still being freed at exit is waited for then.

#include <functional>
#include <memory>
#include <utility>

namespace halvory::ui {

// Runs `release` on another thread (on this one when no thread can be started).
void RunBackgroundRelease(std::function<void()> release);

// Frees `value` (moved in) on another thread.
template <class T>
void ReleaseInBackground(T value) {
  auto held = std::make_shared<T>(std::move(value));
  RunBackgroundRelease([held = std::move(held)]() mutable { held.reset(); });
}

// Waits for every release handed over so far.
void JoinBackgroundReleases();

}  // namespace halvory::ui

#pragma once
// Memory given back on a thread of its own: a window that closes over 100 000 rows need
// not wait while each row's texts are freed. What is handed over must be plain data (or
// hold only references that may be dropped on any thread). One release thread frees the
// releases in the order they were handed over, however many there are. The application
// waits for every release before its document and statics go (JoinBackgroundReleases);
// whatever is still being freed at exit is waited for then.
//
// A release handed over with `giveBack` (a document's items, and the rows that showed
// them) asks for the memory freed to go back to the system: once no release is left
// waiting, the allocator's free room is returned. Other releases leave the allocator
// alone: returning its room holds the heap for the window thread while it is done.

#include <functional>
#include <memory>
#include <utility>

namespace halvory::ui {

// Runs `release` on the release thread (on this one when no thread can be started).
void RunBackgroundRelease(std::function<void()> release, bool giveBack = false);

// Frees `value` (moved in) on another thread; on this one when there is no memory to hand
// it over. It never fails, so a destructor may call it.
template <class T>
void ReleaseInBackground(T value, bool giveBack = false) noexcept {
  try {
    auto held = std::make_shared<T>(std::move(value));
    RunBackgroundRelease([held = std::move(held)]() mutable { held.reset(); }, giveBack);
  } catch (...) {
    // What was not handed over (`value`, or the last hold on it) is freed here.
  }
}

// Waits for every release handed over so far.
void JoinBackgroundReleases();

}  // namespace halvory::ui

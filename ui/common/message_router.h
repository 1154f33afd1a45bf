#pragma once
// Hands messages posted through the platform Notifier from any thread to their windows
// on the window thread. One router lives in the application and outlives every window;
// a window adds a handler when it is made and removes it before it goes, and messages
// that arrive for it after that are dropped. A window that holds its handler as a lease
// may also go after the router: its removal then does nothing.

#include <wx/event.h>
#include <wx/evtloopsrc.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "ui/common/posted_messages.h"

namespace halvory::ui {

// A handler added to a router, removed when the lease is released or destroyed; once the
// router has gone, the removal does nothing.
class SinkLease {
 public:
  SinkLease() = default;
  SinkLease(std::weak_ptr<PostedMessageTable> table, platform::SinkId id)
      : table_(std::move(table)), id_(id) {}
  ~SinkLease() { Release(); }
  SinkLease(SinkLease&& other) noexcept
      : table_(std::move(other.table_)), id_(std::exchange(other.id_, 0)) {}
  SinkLease& operator=(SinkLease&& other) noexcept {
    if (this != &other) {
      Release();
      table_ = std::move(other.table_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SinkLease(const SinkLease&) = delete;
  SinkLease& operator=(const SinkLease&) = delete;

  platform::SinkId Id() const { return id_; }
  void Release() {
    if (id_ == 0) return;
    if (std::shared_ptr<PostedMessageTable> table = table_.lock()) table->Remove(id_);
    id_ = 0;
  }

 private:
  std::weak_ptr<PostedMessageTable> table_;
  platform::SinkId id_ = 0;
};

// The window thread is woken for the messages waiting through a descriptor of the router's
// own that every loop of the window thread watches: a post writes to it holding no lock.
// (The toolkit's own way in, an event queued from the posting thread, wakes the window
// thread while it holds the toolkit's idle lock and the lock of the toolkit's loop: the
// window thread, woken, waits for those locks, and the worker that holds them runs below
// it, off the cores for as long as other work wants them.) On the window thread the watch
// queues the toolkit event that takes the messages, so they are taken where they were.
//
// The window thread takes what waits at most once a frame (kLeastTakeGap after the last
// take ended): what the workers say is shown on the screen, which shows no more than a
// frame, while a wake for each of their posts cost the window thread a turn of its loop
// each (its idle pass, every command's enabling) a thousand times a second, and with it
// its place before other programs' work for a core. A take that finds a posting thread
// holding the messages (PendingMessages) takes them a frame later.
class MessageRouter : public wxEvtHandler {
 public:
  static constexpr std::chrono::milliseconds kLeastTakeGap{16};

  MessageRouter();
  ~MessageRouter() override;

  platform::SinkId Add(PostedMessageTable::Handler handler) {
    return table_->Add(std::move(handler));
  }
  void Remove(platform::SinkId id) {
    if (table_) table_->Remove(id);
  }
  SinkLease Lease(PostedMessageTable::Handler handler) {
    return SinkLease(table_, table_->Add(std::move(handler)));
  }

 private:
  friend struct MessageRouterTestAccess;
  class Watch;
  void OnPosted(wxThreadEvent& event);
  // Any thread: the window thread takes the messages waiting at its next turn.
  void WakeWindow();
  // Window thread, woken: the take is queued now, or once kLeastTakeGap has gone by since
  // the last one.
  void TakeInTurn();
  // Window thread: the take comes at the loop's next look at its queued events.
  void QueueTake();

  // The descriptor that wakes the window thread and its watch in the loops; -1 and null
  // when the system gives none, and then the posting thread queues the toolkit event.
  int wake_ = -1;
  Watch* watch_ = nullptr;
  wxEventLoopSource* source_ = nullptr;
  bool takeQueued_ = false;  // a take's event waits in the toolkit's queue
  wxTimer takeTimer_;        // the take a wake came too early for
  std::chrono::steady_clock::time_point lastTake_{};  // when the last take ended
  PendingMessages pending_;  // outlives table_, whose posts it takes
  std::vector<platform::Message> taken_;  // the last take, whose room the next gives back
  std::deque<platform::Message> taking_;  // taken from pending_, not handed on yet
  std::shared_ptr<PostedMessageTable> table_;
};

}  // namespace halvory::ui

#pragma once
// Hands messages posted through the platform Notifier from any thread to their windows
// on the window thread. One router lives in the application and outlives every window;
// a window adds a handler when it is made and removes it before it goes, and messages
// that arrive for it after that are dropped. A window that holds its handler as a lease
// may also go after the router: its removal then does nothing.

#include <wx/event.h>

#include <deque>
#include <memory>
#include <utility>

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

class MessageRouter : public wxEvtHandler {
 public:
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
  void OnPosted(wxThreadEvent& event);
  PendingMessages pending_;  // outlives table_, whose posts it takes
  std::deque<platform::Message> taking_;  // taken from pending_, not handed on yet
  std::shared_ptr<PostedMessageTable> table_;
};

}  // namespace halvory::ui

#pragma once
// Hands messages posted through the platform Notifier from any thread to their windows
// on the window thread. One router lives in the application and outlives every window;
// a window adds a handler when it is made and removes it before it goes, and messages
// that arrive for it after that are dropped.

#include <wx/event.h>

#include <memory>

#include "ui/common/posted_messages.h"

namespace halvory::ui {

class MessageRouter : public wxEvtHandler {
 public:
  MessageRouter();
  ~MessageRouter() override;

  platform::SinkId Add(PostedMessageTable::Handler handler) {
    return table_->Add(std::move(handler));
  }
  void Remove(platform::SinkId id) { table_->Remove(id); }

 private:
  void OnPosted(wxThreadEvent& event);
  PendingMessages pending_;  // outlives table_, whose posts it takes
  std::unique_ptr<PostedMessageTable> table_;
};

}  // namespace halvory::ui

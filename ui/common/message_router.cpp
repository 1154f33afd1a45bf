#include "ui/common/message_router.h"

#include <string>

#include "ui/common/internal_errors.h"

namespace halvory::ui {
namespace {
wxDEFINE_EVENT(EVT_POSTED_MESSAGE, wxThreadEvent);
}  // namespace

MessageRouter::MessageRouter() {
  table_ = std::make_shared<PostedMessageTable>([this](const platform::Message& message) {
    // One toolkit event wakes the window thread for everything waiting.
    if (pending_.Add(message)) wxQueueEvent(this, new wxThreadEvent(EVT_POSTED_MESSAGE));
  });
  Bind(EVT_POSTED_MESSAGE, &MessageRouter::OnPosted, this);
}

// The table goes first: it unregisters every sink (waiting for deliveries in progress),
// so nothing is queued to this handler once it is gone. Leases still held find no table.
MessageRouter::~MessageRouter() {
  table_.reset();
}

void MessageRouter::OnPosted(wxThreadEvent&) {
  for (platform::Message& message : pending_.Take()) taking_.push_back(std::move(message));
  while (!taking_.empty()) {
    const platform::Message message = taking_.front();
    taking_.pop_front();
    try {
      table_->Dispatch(message);
    } catch (...) {
      // The fault goes on to the event loop; the messages after it are handed on in the
      // next pass.
      NoteFailurePlace(std::current_exception(), "posted message " + std::to_string(message.id) +
                                                     " (" + std::to_string(message.wParam) + ", " +
                                                     std::to_string(message.lParam) +
                                                     ") to window " + std::to_string(message.sink));
      if (!taking_.empty()) wxQueueEvent(this, new wxThreadEvent(EVT_POSTED_MESSAGE));
      throw;
    }
  }
}

}  // namespace halvory::ui

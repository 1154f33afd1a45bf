#include "ui/common/message_router.h"

namespace halvory::ui {
namespace {
wxDEFINE_EVENT(EVT_POSTED_MESSAGE, wxThreadEvent);
}  // namespace

MessageRouter::MessageRouter() {
  table_ = std::make_unique<PostedMessageTable>([this](const platform::Message& message) {
    // One toolkit event wakes the window thread for everything waiting.
    if (pending_.Add(message)) wxQueueEvent(this, new wxThreadEvent(EVT_POSTED_MESSAGE));
  });
  Bind(EVT_POSTED_MESSAGE, &MessageRouter::OnPosted, this);
}

// The table goes first: it unregisters every sink (waiting for deliveries in progress),
// so nothing is queued to this handler once it is gone.
MessageRouter::~MessageRouter() {
  table_.reset();
}

void MessageRouter::OnPosted(wxThreadEvent&) {
  for (const platform::Message& message : pending_.Take()) table_->Dispatch(message);
}

}  // namespace halvory::ui

#include "ui/message_router.h"

namespace halvory::ui {
namespace {
wxDEFINE_EVENT(EVT_POSTED_MESSAGE, wxThreadEvent);
}  // namespace

MessageRouter::MessageRouter() {
  table_ = std::make_unique<PostedMessageTable>([this](const platform::Message& message) {
    auto* event = new wxThreadEvent(EVT_POSTED_MESSAGE);
    event->SetPayload(message);
    wxQueueEvent(this, event);
  });
  Bind(EVT_POSTED_MESSAGE, &MessageRouter::OnPosted, this);
}

// The table goes first: it unregisters every sink (waiting for deliveries in progress),
// so nothing is queued to this handler once it is gone.
MessageRouter::~MessageRouter() {
  table_.reset();
}

void MessageRouter::OnPosted(wxThreadEvent& event) {
  table_->Dispatch(event.GetPayload<platform::Message>());
}

}  // namespace halvory::ui

#include "ui/common/message_router.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wx/evtloop.h>

#include <cstdint>
#include <string>

#include "ui/common/internal_errors.h"

namespace halvory::ui {
namespace {
wxDEFINE_EVENT(EVT_POSTED_MESSAGE, wxThreadEvent);
}  // namespace

class MessageRouter::Watch : public wxEventLoopSourceHandler {
 public:
  explicit Watch(MessageRouter& router) : router_(router) {}
  void OnReadWaiting() override {
    std::uint64_t wakes = 0;
    if (read(router_.wake_, &wakes, sizeof wakes) < 0) return;  // none since the last look
    router_.TakeInTurn();
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  MessageRouter& router_;
};

MessageRouter::MessageRouter() : takeTimer_(this) {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ >= 0) {
    watch_ = new Watch(*this);
    source_ = wxEventLoopBase::AddSourceForFD(wake_, watch_, wxEVENT_SOURCE_INPUT);
  }
  table_ = std::make_shared<PostedMessageTable>([this](const platform::Message& message) {
    // One wake of the window thread for everything waiting.
    if (pending_.Add(message)) WakeWindow();
  });
  Bind(EVT_POSTED_MESSAGE, &MessageRouter::OnPosted, this);
  // Queued, not taken here: a timer runs inside any loop, a nested one that takes no
  // messages too.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { QueueTake(); }, takeTimer_.GetId());
}

// The table goes first: it unregisters every sink (waiting for deliveries in progress),
// so nothing wakes the window thread once it is gone. Leases still held find no table.
MessageRouter::~MessageRouter() {
  table_.reset();
  delete source_;
  delete watch_;
  if (wake_ >= 0) close(wake_);
}

void MessageRouter::WakeWindow() {
  const std::uint64_t one = 1;
  if (source_ && write(wake_, &one, sizeof one) == sizeof one) return;
  wxQueueEvent(this, new wxThreadEvent(EVT_POSTED_MESSAGE));
}

void MessageRouter::TakeInTurn() {
  if (takeQueued_ || takeTimer_.IsRunning()) return;
  const auto early = lastTake_ + kLeastTakeGap - std::chrono::steady_clock::now();
  if (early <= std::chrono::steady_clock::duration::zero()) {
    QueueTake();
    return;
  }
  takeTimer_.StartOnce(
      static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(early).count()));
}

void MessageRouter::QueueTake() {
  takeQueued_ = true;
  wxQueueEvent(this, new wxThreadEvent(EVT_POSTED_MESSAGE));
}

void MessageRouter::OnPosted(wxThreadEvent&) {
  takeQueued_ = false;
  // However the take ends, the next one waits its gap from here on.
  struct Ended {
    std::chrono::steady_clock::time_point& at;
    ~Ended() { at = std::chrono::steady_clock::now(); }
  } ended{lastTake_};
  if (!pending_.Take(taken_) && !takeTimer_.IsRunning())
    takeTimer_.StartOnce(static_cast<int>(kLeastTakeGap.count()));  // a worker holds them
  taking_.insert(taking_.end(), taken_.begin(), taken_.end());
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
      if (!taking_.empty()) QueueTake();
      throw;
    }
  }
}

}  // namespace halvory::ui

#include "ui/common/held_timer.h"

#include <algorithm>
#include <vector>

namespace halvory::ui {
namespace {

// Window thread only.
int holds = 0;
std::vector<HeldTimer*>& Timers() {
  static std::vector<HeldTimer*> timers;
  return timers;
}

}  // namespace

HeldTimer::HeldTimer(wxEvtHandler* owner) : wxTimer(owner) {
  Timers().push_back(this);
}

HeldTimer::~HeldTimer() {
  auto& timers = Timers();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void HeldTimer::Notify() {
  if (holds > 0) {
    kept_ = true;
    return;
  }
  wxTimer::Notify();
}

void HeldTimer::Hold() {
  ++holds;
}

void HeldTimer::Release() {
  if (holds == 0 || --holds > 0) return;
  for (HeldTimer* timer : Timers()) {
    if (!timer->kept_) continue;
    timer->kept_ = false;
    // Queued, not sent: the tick runs from the main loop, after the caller's scope.
    if (wxEvtHandler* owner = timer->GetOwner()) owner->QueueEvent(new wxTimerEvent(*timer));
  }
}

bool HeldTimer::Held() {
  return holds > 0;
}

}  // namespace halvory::ui

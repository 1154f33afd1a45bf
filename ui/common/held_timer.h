#pragma once
// A timer of the window thread that holds still while a progress window runs its
// caller's loop: a tick that falls due then is kept, and delivered once when the loop is
// over, so no tick handler (automation, autosave, row update) runs in the middle of an
// export, an import or a wizard's addition.

#include <wx/timer.h>

namespace halvory::ui {

class HeldTimer : public wxTimer {
 public:
  explicit HeldTimer(wxEvtHandler* owner);
  ~HeldTimer() override;
  HeldTimer(const HeldTimer&) = delete;
  HeldTimer& operator=(const HeldTimer&) = delete;

  void Notify() override;

  // While one hold or more lasts, every HeldTimer keeps its ticks; the last release
  // queues one tick for each timer that kept some.
  static void Hold();
  static void Release();
  static bool Held();

 private:
  bool kept_ = false;
};

// Holds the timers for the life of a scope.
class TimerHold {
 public:
  TimerHold() { HeldTimer::Hold(); }
  ~TimerHold() { HeldTimer::Release(); }
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;
};

}  // namespace halvory::ui

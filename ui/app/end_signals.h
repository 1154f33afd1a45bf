#pragma once
// The signals that ask a program to end (SIGTERM from a logout, `kill` or a service
// manager; SIGHUP when its terminal goes; SIGINT from Ctrl+C) end this one by a close
// without the save question. The handler only writes the signal's number to a pipe: no
// allocation, no lock, nothing but async-signal-safe calls. The window thread watches the
// pipe's other end in every event loop it runs and hands the number on. A second signal
// of the same kind ends the program at once, as it would without this (a close that hangs
// can still be ended). From the first line of main a signal to end is held
// (HoldFromStart) until the watch is in place, which then takes it as if it came then.

#include <signal.h>

#include <functional>

class wxEventLoopSource;

namespace halvory::ui {

class EndSignals {
 public:
  // Window thread. `ended` runs on the window thread with each signal's number.
  explicit EndSignals(std::function<void(int)> ended);
  // Puts the signals' earlier handling back and closes the pipe.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // The first line of main: a signal to end that comes before an EndSignals is made is
  // kept (the first of them), and a second of the same kind ends the program at once.
  static void HoldFromStart();

  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
  // "SIGTERM", "SIGHUP", "SIGINT"; "a signal" for another.
  static const char* Name(int signal);

 private:
  class Watch;
  std::function<void(int)> ended_;
  int pipe_[2] = {-1, -1};
  struct sigaction before_[3] = {};
  Watch* watch_ = nullptr;
  wxEventLoopSource* source_ = nullptr;
};

}  // namespace halvory::ui

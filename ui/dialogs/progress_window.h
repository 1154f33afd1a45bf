#pragma once
// A small modeless window above the others with a percentage title, one line of text, a
// progress bar and a cancel button, for long loops of the window thread. While it
// exists every other window of the program is disabled, and PeekAndPump takes painting
// and input (to this window, as the others take none), so no command comes inside the
// caller's loop; posted calls and messages wait in the toolkit's queue, which a yield for
// some kinds of event leaves alone. Timers are not in that queue: the toolkit runs every
// due one inside the caller's loop, and the program's own state holds them instead (its
// timers are HeldTimers, held while the window exists). It shows with the keyboard focus on its
// cancel button, so that Esc cancels and Tab reaches the button, and gives the focus back
// to the window that had it when it goes. Its position is kept in the profile
// (Settings/Xprogress, Settings/Yprogress).

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

#include "ui/common/held_timer.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxWindowDisabler;

namespace halvory::ui {

class CProgressWnd : public wxDialog {
 public:
  // A null parent means the application's main window.
  CProgressWnd(wxWindow* parent, const std::string& title, bool smooth = false);
  ~CProgressWnd() override;

  void SetRange(int lower, int upper, int step = 1);
  int SetStep(int step);
  void SetText(const std::string& text);
  void SetCancelLabel(const std::string& label);
  int SetPos(int pos);
  int StepIt() { return SetPos(pos_ + step_); }
  // Lets waiting paint and input events through; Esc cancels when `cancelOnEsc`.
  void PeekAndPump(bool cancelOnEsc = true);
  bool Cancelled() const { return cancelled_; }
  void OnCancel();
  // For a job whose Cancel stops it (a read, an import, a merge): a signal to end the
  // program cancels it as the button does (CancelForEnd). A job whose Cancel only hides
  // the window (an export) is not cancelled so: it asks for itself whether a signal came.
  void SetStoppedByEnd();
  // A signal to end came (true): every progress window made SetStoppedByEnd, and every
  // one made so later, is cancelled; false when a new run of the program starts.
  static void SetEndAsked(bool asked);

  int Percent() const { return lastPercent_; }
  std::string Text() const;

 private:
  void RestorePosition();
  void SavePosition();
  // Shown, in front, with the focus on the cancel button.
  void ShowFocused();
  bool HasFocusWithin() const;

  bool cancelled_ = false;
  bool stoppedByEnd_ = false;
  bool escCancels_ = false;
  int pos_ = 0;
  int lastPercent_ = 0;
  int step_ = 1;
  int upper_ = 100;
  int lower_ = 0;
  std::string title_;
  wxStaticText* text_ = nullptr;
  wxGauge* bar_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxWeakRef<wxWindow> focusBefore_;
  TimerHold timerHold_;
  std::unique_ptr<wxWindowDisabler> disabler_;
};

}  // namespace halvory::ui

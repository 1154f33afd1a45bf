/*
 * A modeless progress window that a caller's loop on the window thread drives. The constructor
 * builds the text, gauge and cancel button, joins a shared list of live windows, restores its
 * saved place, disables every other window and shows itself with the focus on Cancel. Each turn,
 * the caller advances with SetPos or StepIt, calls PeekAndPump and checks Cancelled. The
 * destructor undoes this: it leaves the list, saves the position, re-enables the other windows and
 * returns the focus. A static flag and the live list let a signal to end cancel the windows marked
 * SetStoppedByEnd, whether they were marked before or after it came.
 */
#include "ui/dialogs/progress_window.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <vector>

#include "platform/profile.h"
#include "ui/common/yield_for.h"
#include "ui/dialogs/progress_math.h"

namespace halvory::ui {
namespace {

constexpr int kWidth = 390;
constexpr int kCancelId = 10;
constexpr int kTextId = 11;
constexpr int kBarId = 12;

// The progress windows that exist, innermost last (window thread only).
std::vector<CProgressWnd*>& Live() {
  // The destructor erases each window from it, and SetEndAsked walks it to cancel the marked
  // windows.
  static std::vector<CProgressWnd*> live;
  return live;
}

// A signal to end came in this run of the program.
bool& EndAsked() {
  // Kept so that a window marked SetStoppedByEnd after the signal came is still cancelled at once.
  static bool asked = false;
  return asked;
}

}  // namespace

CProgressWnd::CProgressWnd(wxWindow* parent, const std::string& title, bool smooth)
    : wxDialog(parent ? parent : wxTheApp->GetTopWindow(), wxID_ANY, wxString::FromUTF8(title),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP),
      title_(title) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  text_ = new wxStaticText(this, kTextId, "", wxDefaultPosition, wxSize(kWidth, -1),
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  top->Add(text_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Built on the default 0..100 range of lower_ and upper_, which SetRange replaces later.
  bar_ = new wxGauge(this, kBarId, upper_ - lower_, wxDefaultPosition, wxDefaultSize,
                     wxGA_HORIZONTAL | (smooth ? wxGA_SMOOTH : 0));
  row->Add(bar_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  cancel_ = new wxButton(this, kCancelId, " Cancel ");
  row->Add(cancel_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);

  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && escCancels_)
      OnCancel();
    else
      event.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The caller owns the window, so a close from the title bar is refused. A close that cannot be
    // vetoed goes through, and Cancel and Esc go through OnCancel instead.
    if (event.CanVeto()) event.Veto();  // the caller's scope ends the window
  });

  Live().push_back(this);
  RestorePosition();
  // A weak reference: if that window is destroyed while this one exists, it reads null and the
  // destructor refocuses nothing.
  focusBefore_ = wxWindow::FindFocus();
  // Every other window stays still while the caller's loop runs.
  disabler_ = std::make_unique<wxWindowDisabler>(this);
  ShowFocused();
}

CProgressWnd::~CProgressWnd() {
  std::erase(Live(), this);
  SavePosition();
  // Read before the other windows are re-enabled. The focus is handed back only if it was inside
  // this window, so focus the user moved elsewhere stays where it is.
  const bool focused = HasFocusWithin();
  // Re-enables the other windows first, since a disabled window could not take the focus below.
  disabler_.reset();
  // The keys go back to where they went before, as after any dialog.
  if (focused && focusBefore_) {
    if (wxWindow* top = wxGetTopLevelParent(focusBefore_); top && top->IsShown()) top->Raise();
    focusBefore_->SetFocus();
  }
}

void CProgressWnd::ShowFocused() {
  Show();
  Raise();
  cancel_->SetFocus();
}

bool CProgressWnd::HasFocusWithin() const {
  for (wxWindow* at = wxWindow::FindFocus(); at; at = at->GetParent())
    if (at == this) return true;
  return false;
}

void CProgressWnd::RestorePosition() {
  platform::Profile& profile = platform::AppProfile();
  const int x = profile.GetInt("Settings", "Xprogress", -1);
  const int y = profile.GetInt("Settings", "Yprogress", -1);
  // Only the first display is consulted, and a saved corner outside its width and height means the
  // window is centred instead.
  const wxRect screen = wxDisplay(0u).GetGeometry();
  if (auto saved = SavedProgressPosition(x, y, screen.width, screen.height))
    Move(saved->x, saved->y);
  else
    CentreOnScreen();
}

void CProgressWnd::SavePosition() {
  const wxPoint at = GetPosition();
  platform::Profile& profile = platform::AppProfile();
  profile.WriteInt("Settings", "Xprogress", at.x);
  profile.WriteInt("Settings", "Yprogress", at.y);
}

void CProgressWnd::SetRange(int lower, int upper, int step) {
  lower_ = lower;
  upper_ = upper;
  step_ = step;
  // The gauge range is never below 1; for example, SetRange(5, 5) gives a gauge range of 1.
  bar_->SetRange(upper > lower ? upper - lower : 1);
}

// Returns the old step so that a caller can restore it.
int CProgressWnd::SetStep(int step) {
  const int previous = step_;
  step_ = step;
  return previous;
}

void CProgressWnd::SetText(const std::string& text) {
  text_->SetLabel(wxString::FromUTF8(text));
}

std::string CProgressWnd::Text() const {
  return text_->GetLabel().utf8_string();
}

void CProgressWnd::SetCancelLabel(const std::string& label) {
  cancel_->SetLabel(wxString::FromUTF8(label));
  // Layout lets the button's width follow a longer or shorter label.
  Layout();
}

int CProgressWnd::SetPos(int pos) {
  // A hidden window shows again, with the focus on its button, at the next position.
  if (!IsShown()) ShowFocused();
  const int percent = ProgressPercent(pos, lower_, upper_);
  // The title changes only when the whole percentage does; in a 0..1000 range, positions 3 and 5
  // both give 0 and the title is left alone.
  if (percent != lastPercent_) {
    lastPercent_ = percent;
    SetTitle(wxString::FromUTF8(ProgressTitle(title_, percent)));
  }
  const int previous = pos_;
  pos_ = pos;
  const int value = pos - lower_;
  // Clamped into the gauge. With lower 10 and upper 110, pos 5 gives -5 and shows 0; pos 150 gives
  // 140 and shows 100.
  bar_->SetValue(value < 0 ? 0 : (value > bar_->GetRange() ? bar_->GetRange() : value));
  return previous;
}

void CProgressWnd::PeekAndPump(bool cancelOnEsc) {
  // Once cancelled, nothing more is pumped, so the caller's loop only has to see Cancelled.
  if (cancelled_) return;
  escCancels_ = cancelOnEsc;
  // Painting and input: commands of disabled windows cannot arrive, and posted calls and
  // messages wait in the toolkit's queue. Every due timer runs here whatever the yield is
  // given: the program's timers hold still while this window exists (HeldTimer).
  ui::YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  // Esc counts only during the yield; at other times the key hook passes Esc on.
  escCancels_ = false;
}

void CProgressWnd::SetStoppedByEnd() {
  stoppedByEnd_ = true;
  // The signal came before this window was marked.
  if (EndAsked() && !cancelled_) OnCancel();
}

void CProgressWnd::SetEndAsked(bool asked) {
  EndAsked() = asked;
  if (!asked) return;
  // Only marked windows are cancelled; the others are left to check for the signal themselves.
  for (CProgressWnd* window : Live())
    if (window->stoppedByEnd_ && !window->cancelled_) window->OnCancel();
}

void CProgressWnd::OnCancel() {
  cancelled_ = true;
  // Hidden, not destroyed: the window stays alive until the caller's scope ends it after reading
  // Cancelled.
  Hide();
  // Brings the main window to the front once this one hides.
  if (wxWindow* main = wxTheApp->GetTopWindow(); main && main != this) main->Raise();
}

}  // namespace halvory::ui

#pragma once
// The start-up picture with the version: borderless, above the main window, without a
// task-bar entry. It closes itself when its time is up or at the first key or mouse
// button pressed on it.

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

namespace halvory::ui {

inline constexpr int kSplashMilliseconds = 4000;

class CMySplashWnd : public wxFrame {
 public:
  // The window deletes itself; the caller keeps no ownership.
  CMySplashWnd(const wxBitmap& bitmap, int milliseconds);
  // Shows the window; false (and nothing shown) when the picture is missing.
  bool Create();
  // The program ends with its main window even while the picture is up.
  bool ShouldPreventAppExit() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);
  void Dismiss();

  wxBitmap bitmap_;
  int milliseconds_;
  wxTimer timer_;
  bool closing_ = false;
};

}  // namespace halvory::ui

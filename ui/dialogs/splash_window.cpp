/*
 * A self-deleting splash frame that draws the start-up picture with the program name, version and
 * edition on top of it. Create either shows the window and starts a one-shot timer, or deletes the
 * object when the picture or the frame is missing. The timer, any mouse button or any key leads to
 * Dismiss, which hides the window and schedules its destruction once.
 */
#include "ui/dialogs/splash_window.h"

#include <wx/dcbuffer.h>

#include "ui/common/app_info.h"

namespace halvory::ui {

CMySplashWnd::CMySplashWnd(const wxBitmap& bitmap, int milliseconds)
    : bitmap_(bitmap), milliseconds_(milliseconds), timer_(this) {}

bool CMySplashWnd::Create() {
  if (!bitmap_.IsOk()) {
    // On failure the object deletes itself, so the caller must not touch the pointer after Create
    // returns false.
    delete this;
    return false;
  }
  // The frame takes the picture's size exactly, so the picture fills it.
  if (!wxFrame::Create(nullptr, wxID_ANY, "", wxDefaultPosition, bitmap_.GetSize(),
                       wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW)) {
    delete this;
    return false;
  }
  // Paint-only background style, as the buffered DC expects, so the window is not erased before
  // each paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CMySplashWnd::OnPaint, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Dismiss(); });
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN})
    Bind(type, [this](wxMouseEvent&) { Dismiss(); });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent&) { Dismiss(); });
  CentreOnScreen();
  Show();
  // Paints at once rather than waiting for a later paint event.
  Update();
  timer_.StartOnce(milliseconds_);
  return true;
}

void CMySplashWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(bitmap_, 0, 0);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(wxColour(47, 0, 144));
  // The name in the picture's title band.
  wxFont name = *wxNORMAL_FONT;
  name.SetPointSize(24);
  name.SetWeight(wxFONTWEIGHT_BOLD);
  dc.SetFont(name);
  const wxSize nameSize = dc.GetTextExtent("Halvory");
  dc.DrawText("Halvory", 335 - nameSize.x / 2, 116 - nameSize.y / 2);
  dc.SetFont(*wxNORMAL_FONT);
  // Both lines centred on x = 387, their base lines at y = 300 and 315.
  const auto line = [&dc](const wxString& text, int baseline) {
    wxCoord width = 0, height = 0, descent = 0;
    dc.GetTextExtent(text, &width, &height, &descent);
    // The top is the baseline minus the ascent; a height of 15 with a descent of 3 at baseline 300
    // draws at y 288.
    dc.DrawText(text, 387 - width / 2, baseline - (height - descent));
  };
  line("Version " + wxString::FromUTF8(GetVersionString()), 300);
  line(wxString::FromUTF8(GetEditionName()), 315);
}

void CMySplashWnd::Dismiss() {
  // The timer and a click can both arrive, and this guard keeps the window from being destroyed
  // twice.
  if (closing_) return;
  closing_ = true;
  // Stopped before Destroy, so no timer event reaches a window that is going away.
  timer_.Stop();
  Hide();
  Destroy();
}

}  // namespace halvory::ui

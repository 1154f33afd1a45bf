#include "ui/app/floating_note.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

namespace halvory::ui {
namespace {

// Pixels between the text and the note's edge.
constexpr int kMargin = 4;

}  // namespace

FloatingNote::FloatingNote(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
  Hide();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
  // The pointer onto the note: the corner whose place the pointer is not over, out of its
  // way. Chosen from where the pointer is, not turned over at each event: the entry and a
  // motion that the server gives the note before it has moved are one move, not two.
  const auto away = [this](wxMouseEvent& event) {
    event.Skip();
    const int x = GetPosition().x + event.GetPosition().x;
    const int area = GetParent()->GetClientSize().x;
    const int width = GetSize().x;
    const bool overLeft = x < width;
    const bool overRight = x >= area - width;
    if (overLeft == overRight) return;  // over both places, or over neither
    atRight_ = overLeft;
    Place();
  };
  Bind(wxEVT_ENTER_WINDOW, away);
  Bind(wxEVT_MOTION, away);
}

void FloatingNote::Say(const std::string& text) {
  if (text == text_ && IsShown() == !text.empty()) return;
  text_ = text;
  if (text_.empty()) {
    Hide();
    return;
  }
  Place();
  Show();
  Raise();
  Refresh();
}

void FloatingNote::Place() {
  if (text_.empty()) return;
  const wxSize area = GetParent()->GetClientSize();
  const wxSize text = GetTextExtent(wxString::FromUTF8(text_));
  const int width = std::min(text.x + 2 * kMargin + 2, area.x);
  const int height = text.y + 2 * kMargin;
  SetSize(atRight_ ? area.x - width : 0, area.y - height, width, height);
}

void FloatingNote::OnPaint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
  const wxString shown = wxControl::Ellipsize(wxString::FromUTF8(text_), dc, wxELLIPSIZE_END,
                                              size.x - 2 * kMargin - 2);
  dc.DrawText(shown, kMargin + 1, kMargin);
}

}  // namespace halvory::ui

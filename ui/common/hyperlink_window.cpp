/*
 * Implements CHyperLink on top of the rules in hyperlink.h. Mouse enter and leave switch the hover
 * state, and Restyle reapplies colour and underline and refits the size. A left click goes through
 * OpenLink, which lets only web addresses reach the browser launcher. Its answer, now or later,
 * comes back through Opened, which sets the visited state and reports a failure.
 */
#include "ui/common/hyperlink_window.h"

#include <wx/dcclient.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <memory>

#include "ui/common/browser_url.h"
#include "ui/common/hyperlink.h"
#include "ui/common/launcher.h"
#include "ui/common/prompter.h"

namespace halvory::ui {

CHyperLink::CHyperLink(wxWindow* parent, wxWindowID id, const std::string& text,
                       const std::string& url, long style)
    : wxGenericStaticText(parent, id, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                          style | wxST_NO_AUTORESIZE) {
  url_ = LinkTarget(url, text);
  SetCursor(wxCursor(wxCURSOR_HAND));
  SetToolTip(wxString::FromUTF8(url_));
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
    over_ = true;
    Restyle();
    // Skip lets other handlers of the parent still see the mouse events.
    e.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    over_ = false;
    Restyle();
    e.Skip();
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OpenLink(); });
  Restyle();
}

void CHyperLink::SetURL(const std::string& url) {
  // Stored as given: unlike the constructor, an empty url is not replaced by the text.
  url_ = url;
  SetToolTip(wxString::FromUTF8(url_));
  FitToText();
}

void CHyperLink::SetVisited(bool visited) {
  visited_ = visited;
  Restyle();
}

void CHyperLink::SetUnderline(int mode) {
  underline_ = mode;
  Restyle();
}

void CHyperLink::Restyle() {
  const LinkColour c = LinkTextColour(over_, visited_);
  SetForegroundColour(wxColour(c.r, c.g, c.b));
  wxFont font = GetFont();
  font.SetUnderlined(LinkUnderlined(underline_, over_));
  SetFont(font);
  // Refits after the font change so the rectangle follows any change in the text's extent.
  FitToText();
  Refresh();
}

void CHyperLink::FitToText() {
  // Measuring with the underlined font keeps the size the same whether or not the link is
  // underlined.
  wxFont underlined = GetFont();
  underlined.SetUnderlined(true);
  wxClientDC dc(this);
  dc.SetFont(underlined);
  const wxSize text = dc.GetMultiLineTextExtent(GetLabel());
  // The frame's extra size is added so that the client area holds the whole text.
  const wxSize border = GetSize() - GetClientSize();
  const wxRect old = GetRect();
  const long style = GetWindowStyle();
  const LinkAlign align = (style & wxALIGN_RIGHT)              ? LinkAlign::Right
                          : (style & wxALIGN_CENTRE_HORIZONTAL) ? LinkAlign::Centre
                                                                : LinkAlign::Left;
  const LinkRect fitted = FitLink({old.x, old.y, old.width, old.height}, text.x + border.x,
                                  text.y + border.y, align, false);
  // The minimum size stops a sizer from shrinking the link below its text.
  SetMinSize(wxSize(fitted.width, fitted.height));
  SetSize(fitted.x, fitted.y, fitted.width, fitted.height);
}

bool CHyperLink::OpenLink() {
  // Clears hover so the link no longer shows the hover colour once clicked.
  over_ = false;
  Restyle();
  // Only http and https addresses leave the program.
  const std::string safe = BrowserUrl(url_);
  if (safe.empty()) {
    Opened(false, true);
    return false;
  }
  // The answer may come later, when the link may be gone.
  auto failed = std::make_shared<bool>(false);
  wxWeakRef<CHyperLink> self(this);
  LaunchBrowser(safe, [self, failed](bool opened) {
    *failed = !opened;
    if (self) self->Opened(opened, false);
  });
  return !*failed;
}

void CHyperLink::Opened(bool opened, bool refused) {
  // Visited only once the page opened.
  visited_ = opened;
  Restyle();
  if (opened) return;
  wxBell();
  ShowMessage(std::string(kUnableToOpen) + LinkFailureText(url_, refused), wxOK | wxICON_EXCLAMATION,
              GetParent());
}

}  // namespace halvory::ui

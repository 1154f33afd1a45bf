#pragma once
// CHyperLink: a text that opens its address in the user's browser when clicked. It shows
// link colours, underlines as its mode says, shows a hand cursor and the address as its
// tooltip, and fits itself to its text keeping its aligned edge.

#include <wx/generic/stattextg.h>

#include <string>

namespace halvory::ui {

class CHyperLink : public wxGenericStaticText {
 public:
  // Without `url` the link opens its text.
  CHyperLink(wxWindow* parent, wxWindowID id, const std::string& text, const std::string& url = "",
             long style = 0);

  void SetURL(const std::string& url);
  std::string GetURL() const { return url_; }
  void SetVisited(bool visited);
  bool IsVisited() const { return visited_; }
  // 1 always underlined, 0 never, -1 while the mouse is over the link.
  void SetUnderline(int mode);
  bool IsOver() const { return over_; }
  // What a click does: opens the address; a failure beeps and says why, once. The link
  // turns visited when the page opened, which may be known only later. False when the
  // address was refused or the opening is known to have failed already.
  bool OpenLink();

 private:
  void Opened(bool opened, bool refused);
  void Restyle();
  void FitToText();

  std::string url_;
  bool over_ = false;
  bool visited_ = false;
  int underline_ = -1;
};

}  // namespace halvory::ui

#pragma once
// The About box: the program icon, the version line and the two web links (profile
// "Links"/"Product" and "Links"/"Maker"; a link that is not set shows as plain text).

#include <wx/dialog.h>

#include <string>

namespace halvory::ui {

inline constexpr int kAboutVersionLine = 1037;
inline constexpr int kAboutProductLink = 1136;
inline constexpr int kAboutMakerLink = 1153;

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

// The About command.
void OnAppAbout(wxWindow* parent);
// The News command: the news page of this copy in the browser, or a message without a
// news address.
void OnNewsInfo(wxWindow* parent);

}  // namespace halvory::ui

/*
 * Builds and shows the About box and opens the news page. The constructor places the program icon
 * beside a column that holds the version line, two links and an OK button. Each link comes from
 * MakeLink, which reads its address from the profile. OnAppAbout runs the dialog modally on the
 * stack. OnNewsInfo passes the profile's news endpoint through NewsUrl, then opens the result in
 * the browser, or shows a message when the result is empty.
 */
#include "ui/dialogs/about_window.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/profile.h"
#include "ui/common/app_info.h"
#include "ui/common/artwork.h"
#include "ui/common/hyperlink.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/launcher.h"
#include "ui/common/prompter.h"

namespace halvory::ui {
namespace {

// A link to the address of "Links"/`key`; plain text when no address is set.
wxWindow* MakeLink(wxWindow* parent, int id, const char* key, const char* text) {
  // The empty default means a missing key and a key with an empty value both produce plain text.
  const std::string url = platform::AppProfile().GetString(kLinksSection, key, "");
  if (url.empty()) return new wxStaticText(parent, id, wxString::FromUTF8(text));
  return new CHyperLink(parent, id, text, url);
}

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Halvory") {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, wxID_ANY, ProgramIcons().GetIcon(wxSize(32, 32))), 0,
           wxALL, 12);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, kAboutVersionLine, wxString::FromUTF8(AboutVersionLine())),
              0, wxBOTTOM, 8);
  column->Add(MakeLink(this, kAboutProductLink, kProductLinkKey, "Halvory Zavi on the web"), 0,
              wxBOTTOM, 4);
  column->Add(MakeLink(this, kAboutMakerLink, kMakerLinkKey, "Kestlow Engineering"), 0, wxBOTTOM,
              8);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  // As the default button, OK is what Enter presses.
  ok->SetDefault();
  column->Add(ok, 0, wxALIGN_RIGHT);
  top->Add(column, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 12);
  SetSizerAndFit(top);
  CentreOnParent();
}

void OnAppAbout(wxWindow* parent) {
  // The dialog lives on the stack, so it is destroyed as soon as ShowModal returns.
  CAboutDlg dialog(parent);
  dialog.ShowModal();
}

void OnNewsInfo(wxWindow* parent) {
  const std::string url = NewsUrl(platform::AppProfile().GetString("Endpoints", "news", ""));
  if (url.empty()) {
    ShowMessage("No news address is set (profile section \"Endpoints\", key \"news\").",
                wxOK | wxICON_INFORMATION, parent);
    return;
  }
  OpenInBrowser(url, parent);
}

}  // namespace halvory::ui

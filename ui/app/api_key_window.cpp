/*
 * Lets the user enter the search engine API key: the dialog shows the stored key in a text field,
 * selected. OnApiKey loads the key from the app profile, shows the dialog, and on OK saves the
 * trimmed text, after telling the user it takes effect only after a restart.
 */
#include "ui/app/api_key_window.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/profile.h"
#include "ui/common/prompter.h"
#include "ui/common/settings.h"

namespace halvory::ui {

DlgAPIKey::DlgAPIKey(wxWindow* parent, const std::string& key)
    : wxDialog(parent, wxID_ANY, "Search Engine API Key") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Enter your API Key"), 0, wxALL, 8);
  edit_ = new wxTextCtrl(this, kApiKeyEdit, wxString::FromUTF8(key), wxDefaultPosition,
                         wxSize(320, -1));
  top->Add(edit_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // The key is what the dialog is for: typing goes there at once.
  edit_->SetFocus();
  edit_->SelectAll();
}

std::string DlgAPIKey::GetKey() const {
  return edit_->GetValue().utf8_string();
}

void OnApiKey(wxWindow* parent) {
  DlgAPIKey dialog(parent, LoadApiKey(platform::AppProfile()));
  // Any answer but OK leaves the stored key as it was.
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string key = TrimBlanks(dialog.GetKey());
  ShowMessage("The new API Key will not take effect until you restart Halvory. ",
              wxOK | wxICON_INFORMATION, parent);
  // The key is saved whatever it trims to, an empty one included.
  SaveApiKey(platform::AppProfile(), key);
}

}  // namespace halvory::ui

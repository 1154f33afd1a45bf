/*
 * Builds the program's small modal dialogs and one helper for refusing a typed value. RefuseField
 * shows a warning through the installed prompter and then puts the focus back on the offending
 * field. InfoDlg shows read-only, copyable text. YesNoAllDlg asks one question of a series, and
 * its four buttons follow the order this platform's desktop uses for Yes and No. A button press
 * records the answer through ChoiceForButton, while Esc closes the dialog without one.
 */
#include "ui/dialogs/small_windows.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/common/app_info.h"
#include "ui/common/prompter.h"

namespace halvory::ui {

namespace {

// Whether the desktop's Yes/No box puts Yes right of No: the order the toolkit's own
// button rows follow on this platform.
constexpr bool kDesktopPutsYesLast =
#if defined(__WXGTK__) || defined(__WXMAC__)
    true;
#else
    false;
#endif

}  // namespace

void RefuseField(wxWindow* parent, const std::string& message, wxWindow* field) {
  // The message goes through ShowMessage, so a replaced prompter receives it too.
  ShowMessage(message, wxOK | wxICON_EXCLAMATION, parent);
  if (!field) return;
  field->SetFocus();
  // Only a text field gets its contents selected; any other control just takes the focus.
  if (auto* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
}

InfoDlg::InfoDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Info") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  text_ = new wxTextCtrl(this, kInfoText, "", wxDefaultPosition, wxSize(420, 90),
                         wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
  top->Add(text_, 1, wxEXPAND | wxALL, 8);
  top->Add(CreateButtonSizer(wxOK), 0, wxALIGN_CENTER | wxBOTTOM, 8);
  SetSizerAndFit(top);
}

void InfoDlg::SetText(const std::string& text) {
  text_->ChangeValue(wxString::FromUTF8(text));
}

YesNoAllDlg::YesNoAllDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, kAppName) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  message_ = new wxStaticText(this, kYesNoAllMessage, "", wxDefaultPosition, wxSize(400, 50),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  top->Add(message_, 1, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Any id other than the first three gets the No to All label.
  const auto label = [](int id) {
    return id == kIdYesToAll ? "Yes to &All" : id == kIdYes ? "&Yes" : id == kIdNo ? "&No" : "No &to All";
  };
  // YesNoAllButtonOrder chooses the button sequence from whether this desktop puts Yes after No.
  for (const int id : YesNoAllButtonOrder(kDesktopPutsYesLast).ids) {
    auto* button = new wxButton(this, id, label(id));
    buttons->Add(button, 1, wxLEFT | wxRIGHT, 6);
    button->Bind(wxEVT_BUTTON, &YesNoAllDlg::OnButton, this);
    if (id == kIdYes) button->SetDefault();
  }
  top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 10);
  SetSizerAndFit(top);
  // Esc closes the question without an answer: No to All.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
      EndModal(wxID_CANCEL);
    else
      event.Skip();
  });
  // The focus starts on Yes, so both Enter and the space bar answer Yes.
  FindWindow(kIdYes)->SetFocus();
}

void YesNoAllDlg::SetText(const std::string& message) {
  message_->SetLabel(wxString::FromUTF8(message));
}

void YesNoAllDlg::OnButton(wxCommandEvent& event) {
  choice_ = ChoiceForButton(event.GetId());
  EndModal(wxID_OK);
}

}  // namespace halvory::ui

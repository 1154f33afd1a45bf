/*
 * Builds two small modal dialogs: a read-only block of text with an OK button, and a question with
 * four answer buttons in a fixed order. Each answer button ends the dialog and records its choice,
 * while Esc ends it without one.
 */
#include "ui/dialogs/small_dialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace halvory::ui {

InfoDlg::InfoDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Info") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // A read-only multiline field lets the text be selected and copied but not edited, and SetText
  // uses ChangeValue, which raises no text-changed event.
  text_ = new wxTextCtrl(this, kInfoText, "", wxDefaultPosition, wxSize(420, 90),
                         wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
  top->Add(text_, 1, wxEXPAND | wxALL, 8);
  top->Add(CreateButtonSizer(wxOK), 0, wxALIGN_CENTER | wxBOTTOM, 8);
  SetSizerAndFit(top);
}

void InfoDlg::SetText(const std::string& text) {
  text_->ChangeValue(wxString::FromUTF8(text));
}

YesNoAllDlg::YesNoAllDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Halvory") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  message_ = new wxStaticText(this, kYesNoAllMessage, "", wxDefaultPosition, wxSize(400, 50),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  top->Add(message_, 1, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  const struct {
    int id;
    const char* label;
  } kButtons[] = {
      {kIdYesToAll, "Yes to &All"}, {kIdYes, "&Yes"}, {kIdNo, "&No"}, {kIdNoToAll, "No &to All"}};
  for (const auto& b : kButtons) {
    auto* button = new wxButton(this, b.id, b.label);
    buttons->Add(button, 1, wxLEFT | wxRIGHT, 6);
    button->Bind(wxEVT_BUTTON, &YesNoAllDlg::OnButton, this);
    // Enter answers Yes.
    if (b.id == kIdYes) button->SetDefault();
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
  FindWindow(kIdYes)->SetFocus();
}

void YesNoAllDlg::SetText(const std::string& message) {
  message_->SetLabel(wxString::FromUTF8(message));
}

void YesNoAllDlg::OnButton(wxCommandEvent& event) {
  // Every button ends the dialog with wxID_OK, and ChoiceForButton turns the pressed button's id
  // into the recorded answer.
  choice_ = ChoiceForButton(event.GetId());
  EndModal(wxID_OK);
}

}  // namespace halvory::ui

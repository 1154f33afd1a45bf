#pragma once
// The program's small windows (ui/dialogs/): About, preferences, the information and
// Yes/No/All dialogs, the progress window and the splash.
//
// Two small modal dialogs of the bid commands: a block of text to read and copy, and
// one question of a series answered for this item or for all that follow.

#include <wx/dialog.h>

#include <string>

#include "ui/dialogs/yes_no_all.h"

class wxStaticText;
class wxTextCtrl;

namespace halvory::ui {

// A value a dialog refuses: its message (naming the field) in a box, then the focus on the
// field with its text selected, so that the user types the value again at once.
void RefuseField(wxWindow* parent, const std::string& message, wxWindow* field);

inline constexpr int kInfoText = 1220;
inline constexpr int kYesNoAllMessage = 1034;

class InfoDlg : public wxDialog {
 public:
  explicit InfoDlg(wxWindow* parent);
  void SetText(const std::string& text);

 private:
  wxTextCtrl* text_;
};

class YesNoAllDlg : public wxDialog {
 public:
  explicit YesNoAllDlg(wxWindow* parent);
  void SetText(const std::string& message);
  // 0 Yes, 1 No, 2 Yes to All, 3 No to All (also when closed any other way).
  YesNoAllChoice GetChoice() const { return choice_; }

 private:
  void OnButton(wxCommandEvent& event);
  wxStaticText* message_;
  YesNoAllChoice choice_ = kChoiceNoToAll;
};

}  // namespace halvory::ui

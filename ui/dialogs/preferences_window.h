#pragma once
// The preferences dialog: program settings and the order of the bid list's columns.

#include <wx/dialog.h>

#include <vector>

#include "ui/common/settings.h"

class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxSlider;
class wxSpinButton;
class wxSpinEvent;
class wxTextCtrl;
class wxButton;
class wxStaticText;

namespace halvory::ui {

// Control ids of the dialog.
namespace pref {
inline constexpr int kThreadSpin = 1058;
inline constexpr int kThreadCount = 1059;
inline constexpr int kLogBrowse = 1061;
inline constexpr int kAutoRun = 1062;
inline constexpr int kReportBrowse = 1063;
inline constexpr int kEventBrowse = 1064;
inline constexpr int kLogBids = 1101;
inline constexpr int kLogLabel = 1102;
inline constexpr int kLogPath = 1103;
inline constexpr int kReportLabel = 1104;
inline constexpr int kReportPath = 1105;
inline constexpr int kLogEvents = 1106;
inline constexpr int kEventLabel = 1107;
inline constexpr int kEventPath = 1108;
inline constexpr int kRetrieveReports = 1109;
inline constexpr int kAlternateRows = 1121;
inline constexpr int kAlertBidChange = 1122;
inline constexpr int kStartMinimized = 1123;
inline constexpr int kConnection = 1185;
inline constexpr int kLogStandard = 1207;
inline constexpr int kLogFull = 1208;
inline constexpr int kColumnList = 1218;
inline constexpr int kUp = 1219;
inline constexpr int kDown = 1220;
// The words at the ends of the connection slider (no ids of their own in the resource).
inline constexpr int kFastLabel = 1290;
inline constexpr int kSlowLabel = 1291;
}  // namespace pref

class PreferencesDlg : public wxDialog {
 public:
  // `viewColumns` receives the edited column order when OK goes through.
  PreferencesDlg(wxWindow* parent, const Settings& values, std::vector<Column>* viewColumns);

  // The edited values after OK (the columns excepted: they went to the view's list).
  const Settings& Values() const { return values_; }
  const ColumnOrderEditor& Columns() const { return editor_; }

 private:
  void Build();
  void LoadControls();
  void EnableLogControls();
  void EnableReportControls();
  void EnableEventControls();
  void FillColumnList();
  void UpdateMoveButtons();
  void Browse(int button);
  void OnOK(wxCommandEvent& event);
  void OnMove(wxCommandEvent& event);
  void OnColumnSelected(wxCommandEvent& event);
  void OnCheck(wxCommandEvent& event);
  void OnSpin(wxSpinEvent& event);

  Settings values_;
  std::vector<Column>* viewColumns_;
  ColumnOrderEditor editor_;

  wxTextCtrl* threadCount_ = nullptr;
  wxSpinButton* threadSpin_ = nullptr;
  wxSlider* connection_ = nullptr;
  wxCheckBox* autoRun_ = nullptr;
  wxCheckBox* alternateRows_ = nullptr;
  wxCheckBox* alertBidChange_ = nullptr;
  wxCheckBox* startMinimized_ = nullptr;
  wxCheckBox* logBids_ = nullptr;
  wxTextCtrl* logPath_ = nullptr;
  wxRadioButton* logStandard_ = nullptr;
  wxRadioButton* logFull_ = nullptr;
  wxCheckBox* retrieveReports_ = nullptr;
  wxTextCtrl* reportPath_ = nullptr;
  wxCheckBox* logEvents_ = nullptr;
  wxTextCtrl* eventPath_ = nullptr;
  wxListBox* columnList_ = nullptr;
};

}  // namespace halvory::ui

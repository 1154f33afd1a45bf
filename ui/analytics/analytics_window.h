#pragma once
// The analytics window (ui/analytics/): reports by type and period, their requests,
// downloads and files, the column tables and the tree list.
//
// The analytics window and the analytics setup dialog.
//
// The window is made once, without a parent, on the first View Reports; closing it only
// hides it, and it goes when the main window goes. Its reports, requests and downloads
// are the window-free AnalyticsReports; the window binds the radios, the calendar and
// three tree lists to them.

#include <wx/calctrl.h>
#include <wx/dialog.h>

#include <array>
#include <memory>
#include <string>

#include "platform/notifier.h"
#include "ui/analytics/analytics_download.h"
#include "ui/analytics/analytics_report.h"
#include "ui/analytics/tree_list_window.h"
#include "ui/common/message_router.h"

class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace halvory::ui {

// Control ids of the analytics window and the setup dialog.
inline constexpr int kPaidSearchList = 1165;
inline constexpr int kCreativeList = 1166;
inline constexpr int kCalendar = 1167;
inline constexpr int kPeriodDay = 1168;
inline constexpr int kPeriodWeek = 1169;
inline constexpr int kPeriodMonth = 1170;
inline constexpr int kPeriodTrailing7 = 1172;
inline constexpr int kDetailList = 1180;
inline constexpr int kReportPaidSearch = 1182;
inline constexpr int kReportCreative = 1183;
inline constexpr int kReportDetail = 1184;
inline constexpr int kSetupPassword = 1001;
inline constexpr int kSetupUserName = 1002;
inline constexpr int kSetupBrowse = 1061;
inline constexpr int kSetupGroupId = 1175;
inline constexpr int kSetupReportPath = 1179;

class AnalyticsDisplayDlg : public wxDialog {
 public:
  AnalyticsDisplayDlg();
  ~AnalyticsDisplayDlg() override;

  // Builds the window (false when it could not be made). The worker's message reaches it
  // through `router`, which outlives the window.
  // `startThread` starts the download's worker (a test gives one that fails).
  bool Create(MessageRouter& router,
              ReportDownloads::StartThread startThread = ReportDownloads::StartStdThread);
  // The window's end: saves the layout and choices, stops taking the worker's message and
  // joins the worker. Called before the window is destroyed, also when its making threw
  // half-way; more calls do nothing.
  void Shutdown();

  // For the window's tests.
  TreeListCtrl* List(int reportType) const;
  wxCalendarCtrl* Calendar() const { return calendar_; }
  wxStaticText* PeriodLabel() const { return periodLabel_; }
  AnalyticsReports& Reports() { return *reports_; }
  int ReportType() const { return reportType_; }

 private:
  void BuildControls();
  void LoadSettings();
  void SaveSettings();
  void RestoreLayout();

  void OnPeriod(int timeFormat);
  void OnReportType(int reportType);
  void OnCalendarSelect(wxCalendarEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnReportReady();

  // Builds the pending request from the choices and asks for its report.
  void FetchReports();
  // Marks the period's days in the calendar and names the period.
  void ShowPeriod();
  void ShowList();
  // The list of a type shows its rows anew, or that its report is loading.
  void FillList(int reportType);

  AnalyticsSettings settings_;
  std::unique_ptr<AnalyticsReports> reports_;
  SinkLease sink_;  // the worker's message reaches the window through it
  int reportType_ = kPaidSearchReport;
  CivilDay chosen_;
  ReportPeriod period_;
  std::array<TreeListCtrl*, 3> lists_{};
  wxCalendarCtrl* calendar_ = nullptr;
  wxStaticText* periodLabel_ = nullptr;
  std::array<wxRadioButton*, 4> periodRadios_{};
  std::array<wxRadioButton*, 3> typeRadios_{};
  bool syncing_ = false;  // the calendar is being set by the window itself
  bool shutDown_ = false;
  bool made_ = false;  // Create went through to its end
  wxRect onScreen_;  // the outer rectangle when last seen on screen
};

// The setup dialog of the analytics account: user name, password (masked), report group
// id and the report folder. OK writes the four values and says that they take effect at
// the next start; Cancel writes nothing.
class AnalyticsSetup : public wxDialog {
 public:
  explicit AnalyticsSetup(wxWindow* parent);

 private:
  void OnOk(wxCommandEvent& event);
  void OnBrowse(wxCommandEvent& event);

  wxTextCtrl* userName_;
  wxTextCtrl* password_;
  wxTextCtrl* groupId_;
  wxTextCtrl* reportPath_;
};

// The Analytics Setup command.
void OnAnalyticsSetup(wxWindow* parent);

}  // namespace halvory::ui

/*
 * Builds the analytics window and its setup dialog on top of AnalyticsReports, which owns the
 * requests, downloads and rows of each report type. Create loads the saved choices, leases a
 * message sink for the worker, builds the radios, calendar and three tree lists, then places the
 * window and asks for the first report. Each radio, calendar pick or worker message ends in
 * FetchReports or FillList, which show the chosen type's rows or its loading state. Shutdown saves
 * the layout and choices, drops the sink and closes the reports, once, before the window goes.
 */
#include "ui/analytics/analytics_window.h"

#include <algorithm>

#include <wx/calctrl.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/button.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/profile.h"
#include "ui/common/message_router.h"
#include "ui/common/messages.h"
#include "ui/common/placement.h"
#include "ui/common/prompter.h"

namespace halvory::ui {
namespace {

// lists_ and the list ids are filled in this order, while List finds a list by RadioOfReportType,
// so both orders must name the same type at each index.
constexpr int kReportTypes[] = {kPaidSearchReport, kDetailReport, kCreativeReport};

// CivilDay counts months 1 to 12 and wxDateTime from 0, so {2003, 8, 3} becomes day 3 of
// wxDateTime month 7 (August) in 2003.
wxDateTime DateOf(const CivilDay& day) {
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day.day),
                    static_cast<wxDateTime::Month>(day.month - 1), day.year);
}

CivilDay DayOf(const wxDateTime& date) {
  return {date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay()};
}

// std::tm counts years from 1900 and months from 0; both are shifted to the CivilDay form.
CivilDay Today() {
  const std::tm now = platform::LocalTime(platform::Now());
  return {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
}

}  // namespace

AnalyticsDisplayDlg::AnalyticsDisplayDlg() = default;

AnalyticsDisplayDlg::~AnalyticsDisplayDlg() {
  Shutdown();
}

// The steps depend on their order: reports_ needs settings_ and the sink's id, BuildControls reads
// reports_' columns, LoadSettings sets the controls just made, RestoreLayout centres the size
// BuildControls gave, and FetchReports needs chosen_ from LoadSettings.
bool AnalyticsDisplayDlg::Create(MessageRouter& router, ReportDownloads::StartThread startThread) {
  if (!wxDialog::Create(nullptr, wxID_ANY, "Halvory Analytics", wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxMAXIMIZE_BOX | wxRESIZE_BORDER |
                            wxCLOSE_BOX))
    return false;
  settings_ = LoadAnalyticsSettings(platform::AppProfile());
  // The handler holds `this`; Shutdown releases the lease before the window goes, so no message
  // reaches a destroyed window.
  sink_ = router.Lease([this](const platform::Message& message) {
    if (message.id == msg::WM_REPORT_READY) OnReportReady();
  });
  reports_ = std::make_unique<AnalyticsReports>(sink_.Id(), settings_, DownloadReport,
                                                std::move(startThread));
  BuildControls();
  LoadSettings();
  RestoreLayout();
  // The outer rectangle is taken while the window is on screen: once it is hidden the
  // toolkit no longer counts the frame's decorations, and its size reads as the inside.
  onScreen_ = GetScreenRect();
  const auto remember = [this](wxEvent& e) {
    if (IsShown() && !IsIconized()) onScreen_ = GetScreenRect();
    // Skip lets the toolkit go on with its own handling of the move or size, such as laying out
    // the sizer.
    e.Skip();
  };
  Bind(wxEVT_SIZE, remember);
  Bind(wxEVT_MOVE, remember);
  ShowList();
  FetchReports();
  SetTitle(wxString::FromUTF8(AnalyticsWindowTitle(settings_.userName, settings_.groupId)));
  Bind(wxEVT_CLOSE_WINDOW, &AnalyticsDisplayDlg::OnClose, this);
  // Esc closes the window as it closes a dialog (which it does only through a Cancel
  // button, and this window has none).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
      Close();
    else
      event.Skip();
  });
  // Set only here, so a Create that fails or throws half-way leaves Shutdown with nothing to save.
  made_ = true;
  return true;
}

void AnalyticsDisplayDlg::BuildControls() {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);

  auto* periodBox = new wxStaticBoxSizer(wxVERTICAL, this, "Report Period");
  wxWindow* box = periodBox->GetStaticBox();
  const std::pair<int, const char*> periods[] = {
      {kPeriodDay, "&Day"}, {kPeriodWeek, "&Week"}, {kPeriodMonth, "&Month"}};
  for (int i = 0; i < 3; ++i) {
    // Only the first radio carries wxRB_GROUP, which starts the group the next two join.
    periodRadios_[i] = new wxRadioButton(box, periods[i].first, periods[i].second,
                                         wxDefaultPosition, wxDefaultSize, i ? 0 : wxRB_GROUP);
    periodBox->Add(periodRadios_[i], 0, wxALL, 2);
  }
  calendar_ = new wxCalendarCtrl(box, kCalendar, wxDefaultDateTime, wxDefaultPosition,
                                 wxDefaultSize, wxCAL_SUNDAY_FIRST | wxCAL_SHOW_HOLIDAYS);
  periodBox->Add(calendar_, 0, wxALL, 2);
  periodLabel_ = new wxStaticText(box, wxID_ANY, "");
  periodBox->Add(periodLabel_, 0, wxALL | wxEXPAND, 2);
  // Present, as the service knows the kind, but not offered.
  periodRadios_[3] = new wxRadioButton(box, kPeriodTrailing7, "&Trailing 7");
  periodRadios_[3]->Hide();
  periodBox->Add(periodRadios_[3], 0, wxALL, 2);
  left->Add(periodBox, 0, wxEXPAND | wxBOTTOM, 6);

  auto* typeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Report Type");
  box = typeBox->GetStaticBox();
  const std::pair<int, const char*> types[] = {
      {kReportPaidSearch, "&Paid Search"}, {kReportDetail, "D&etail"}, {kReportCreative, "&Creative"}};
  for (int i = 0; i < 3; ++i) {
    typeRadios_[i] = new wxRadioButton(box, types[i].first, types[i].second, wxDefaultPosition,
                                       wxDefaultSize, i ? 0 : wxRB_GROUP);
    typeBox->Add(typeRadios_[i], 0, wxALL, 2);
  }
  left->Add(typeBox, 0, wxEXPAND);
  top->Add(left, 0, wxALL, 6);

  auto* listsSizer = new wxBoxSizer(wxVERTICAL);
  const int ids[] = {kPaidSearchList, kDetailList, kCreativeList};
  for (int i = 0; i < 3; ++i) {
    // The list at index i gets ids[i] and the columns of kReportTypes[i].
    const int type = kReportTypes[i];
    auto* list = new TreeListCtrl(this, ids[i]);
    // 100 pixels a column, or its whole heading; the first also holds the indentation of
    // four levels.
    for (const ROIHeading& column : reports_->Columns(type))
      list->AppendColumn(wxString::FromUTF8(column.heading), wxLIST_FORMAT_LEFT,
                         std::max(list->GetColumnCount() ? 100 : 200,
                                  list->HeadingWidth(wxString::FromUTF8(column.heading))));
    lists_[static_cast<size_t>(i)] = list;
    listsSizer->Add(list, 1, wxEXPAND);
  }
  top->Add(listsSizer, 1, wxEXPAND | wxALL, 6);
  SetSizer(top);
  // Dialog units follow the font, so the starting size grows with larger system fonts.
  SetSize(ConvertDialogToPixels(wxSize(550, 286)));

  const int formats[] = {kDayPeriod, kWeekPeriod, kMonthPeriod, kTrailing7Period};
  // Radio i is paired with formats[i] here, while LoadSettings picks a radio by the format's own
  // value, so the two agree only when formats[i] equals i.
  for (int i = 0; i < 4; ++i)
    periodRadios_[i]->Bind(wxEVT_RADIOBUTTON,
                           [this, format = formats[i]](wxCommandEvent&) { OnPeriod(format); });
  for (int i = 0; i < 3; ++i)
    typeRadios_[i]->Bind(wxEVT_RADIOBUTTON,
                         [this, type = kReportTypes[i]](wxCommandEvent&) { OnReportType(type); });
  calendar_->Bind(wxEVT_CALENDAR_SEL_CHANGED, &AnalyticsDisplayDlg::OnCalendarSelect, this);
  // Paging to another month redraws the marks, since ShowPeriod marks the days of the month the
  // calendar shows.
  calendar_->Bind(wxEVT_CALENDAR_PAGE_CHANGED, [this](wxCalendarEvent&) { ShowPeriod(); });
}

void AnalyticsDisplayDlg::LoadSettings() {
  reportType_ = ReportTypeOfRadio(settings_.reportType);
  typeRadios_[static_cast<size_t>(RadioOfReportType(reportType_))]->SetValue(true);
  const int format = reports_->Pending().timeFormat;
  periodRadios_[static_cast<size_t>(format)]->SetValue(true);
  // The calendar takes 1 January 2000 to yesterday.
  const CivilDay today = Today();
  calendar_->SetDateRange(DateOf(kFirstCalendarDay), DateOf(AddDays(today, -1)));
  chosen_ = ClampToCalendar(settings_.chosen, today);
  // syncing_ keeps OnCalendarSelect from taking this set as a user's pick and fetching again.
  syncing_ = true;
  calendar_->SetDate(DateOf(chosen_));
  syncing_ = false;
}

void AnalyticsDisplayDlg::RestoreLayout() {
  // With no saved rectangle the window keeps the size and place BuildControls gave it.
  if (!settings_.window.IsSet()) return;
  const SavedRect& w = settings_.window;
  WindowPlacement stored;
  stored.normal = {w.x, w.y, w.x + w.cx, w.y + w.cy};
  WindowPlacement centred;
  // A window not found on any display is placed against display 0.
  const wxRect area = wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND
                                    ? 0u
                                    : static_cast<unsigned>(wxDisplay::GetFromWindow(this)))
                          .GetClientArea();
  const wxSize size = GetSize();
  // Centred in the client area: for a 1920 by 1040 area at 0,0 and an 800 by 500 window, left is
  // 560 and top is 270.
  centred.normal = {area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, 0, 0};
  centred.normal.right = centred.normal.left + size.x;
  centred.normal.bottom = centred.normal.top + size.y;
  // ClampPlacement gets the stored rectangle, the centred one and the display's client area to
  // choose from.
  const WindowPlacement placed = ClampPlacement(
      stored, centred, {area.x, area.y, area.x + area.width, area.y + area.height});
  SetSize(placed.normal.left, placed.normal.top, placed.normal.Width(), placed.normal.Height());
}

void AnalyticsDisplayDlg::SaveSettings() {
  // A hidden or iconized window reports no usable outer rectangle, so the last one seen on screen
  // is saved instead.
  const wxRect window = IsShown() && !IsIconized() ? GetScreenRect() : onScreen_;
  // Only the first list's rectangle is saved; the three lists share one sizer slot.
  const wxRect list = lists_[0]->GetRect();
  AnalyticsSettings s = settings_;
  s.window = {window.x, window.y, window.width, window.height};
  s.list = {list.x, list.y, list.width, list.height};
  s.reportType = RadioOfReportType(reportType_);
  s.chosen = chosen_;
  s.timeFormat = reports_->Pending().timeFormat;
  SaveAnalyticsChoices(platform::AppProfile(), s);
}

void AnalyticsDisplayDlg::Shutdown() {
  // shutDown_ makes later calls return at once, as from the destructor after OnClose has already
  // shut down.
  if (shutDown_) return;
  shutDown_ = true;
  // A window made only in part has no layout or choices to keep.
  if (made_) SaveSettings();
  // From here the worker's message finds no window; the worker is joined.
  sink_.Release();
  if (reports_) reports_->Close();
}

void AnalyticsDisplayDlg::OnClose(wxCloseEvent& event) {
  // Closing hides the window; it goes with the main window.
  if (event.CanVeto() && !shutDown_) {
    event.Veto();
    Hide();
    return;
  }
  Shutdown();
  Destroy();
}

void AnalyticsDisplayDlg::OnPeriod(int timeFormat) {
  reports_->Pending().SetTimeFormat(timeFormat);
  FetchReports();
}

void AnalyticsDisplayDlg::OnReportType(int reportType) {
  reportType_ = reportType;
  ShowList();
  FetchReports();
}

void AnalyticsDisplayDlg::OnCalendarSelect(wxCalendarEvent& event) {
  if (syncing_) return;
  // A picked day is clamped as LoadSettings clamps the saved one, to the calendar's range up to
  // yesterday.
  chosen_ = ClampToCalendar(DayOf(event.GetDate()), Today());
  FetchReports();
}

void AnalyticsDisplayDlg::FetchReports() {
  if (shutDown_) return;
  const int format = reports_->Pending().timeFormat;
  // The period is worked out from the chosen day and the pending time format before the request is
  // made, so the calendar marks and label show what is asked for.
  period_ = UpdatePeriod(chosen_, format, chosen_.year, chosen_.month);
  ShowPeriod();
  reports_->Fetch(reportType_, period_.start);
  // Filled right after Fetch, so the list shows at once either rows already held or that its
  // report is loading.
  FillList(reportType_);
}

void AnalyticsDisplayDlg::ShowPeriod() {
  const wxDateTime shown = calendar_->GetDate();
  const int year = shown.GetYear();
  const int month = static_cast<int>(shown.GetMonth()) + 1;
  // Every day of the month shown is marked or cleared, so marks from an earlier period or month do
  // not linger.
  for (int day = 1; day <= DaysInMonth(year, month); ++day) {
    const CivilDay d{year, month, day};
    calendar_->Mark(static_cast<size_t>(day),
                    period_.from <= d && d <= LastMarkedDay(period_, reports_->Pending().timeFormat));
  }
  periodLabel_->SetLabel(
      wxString::FromUTF8(PeriodText(period_, reports_->Pending().timeFormat)));
  // A longer period text widens its column rather than being cut.
  periodLabel_->InvalidateBestSize();
  periodLabel_->SetMinSize(periodLabel_->GetBestSize());
  Layout();
}

void AnalyticsDisplayDlg::ShowList() {
  // Exactly one list is shown, the one whose type is chosen; Layout then gives it the sizer's
  // room.
  for (size_t i = 0; i < lists_.size(); ++i) lists_[i]->Show(kReportTypes[i] == reportType_);
  Layout();
}

TreeListCtrl* AnalyticsDisplayDlg::List(int reportType) const {
  return lists_[static_cast<size_t>(RadioOfReportType(reportType))];
}

void AnalyticsDisplayDlg::FillList(int reportType) {
  // The list is told how many lines it has and reads each as it draws it; it makes its
  // lines and widens its columns a slice at a time.
  List(reportType)->ShowRows(reports_->Rows(reportType), reports_->Loading(reportType));
}

void AnalyticsDisplayDlg::OnReportReady() {
  if (shutDown_) return;
  // A zero type means no list has new rows to fill.
  const int type = reports_->OnReportReady();
  if (type) FillList(type);
  // The download that ended may have started the one waiting for another list.
  for (int other : kReportTypes)
    if (other != type && List(other)->AwaitsReport() != reports_->Loading(other)) FillList(other);
}

// --- The setup dialog ---

AnalyticsSetup::AnalyticsSetup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Halvory Analytics Setup") {
  // The fields start from the saved account values.
  const AnalyticsSettings settings = LoadAnalyticsSettings(platform::AppProfile());
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* account = new wxStaticBoxSizer(wxVERTICAL, this, "Account Information");
  wxWindow* box = account->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  // Each field adds a label and an edit box to the two-column grid, whose growable second column
  // widens the edit boxes with the dialog.
  const auto field = [&](const char* label, int id, const std::string& value, long style) {
    grid->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(box, id, wxString::FromUTF8(value), wxDefaultPosition,
                                wxSize(240, -1), style);
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  userName_ = field("Username:", kSetupUserName, settings.userName, 0);
  password_ = field("Password:", kSetupPassword, settings.password, wxTE_PASSWORD);
  groupId_ = field("Report Group Id:", kSetupGroupId, settings.groupId, 0);
  account->Add(grid, 1, wxEXPAND | wxALL, 6);
  top->Add(account, 0, wxEXPAND | wxALL, 8);

  auto* path = new wxBoxSizer(wxHORIZONTAL);
  path->Add(new wxStaticText(this, wxID_ANY, "Report File Path:"), 0,
            wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  reportPath_ = new wxTextCtrl(this, kSetupReportPath, wxString::FromUTF8(settings.reportPath),
                               wxDefaultPosition, wxSize(220, -1));
  path->Add(reportPath_, 1, wxEXPAND | wxRIGHT, 6);
  path->Add(new wxButton(this, kSetupBrowse, "&Browse"));
  top->Add(path, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // Only OK is bound; Cancel ends the modal dialog through wxDialog's own handling and writes
  // nothing.
  Bind(wxEVT_BUTTON, &AnalyticsSetup::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &AnalyticsSetup::OnBrowse, this, kSetupBrowse);
}

void AnalyticsSetup::OnOk(wxCommandEvent&) {
  AnalyticsSettings account;
  account.userName = userName_->GetValue().utf8_string();
  account.password = password_->GetValue().utf8_string();
  account.groupId = groupId_->GetValue().utf8_string();
  account.reportPath = reportPath_->GetValue().utf8_string();
  // The four values are written but not read back here; the open analytics window keeps the
  // settings it loaded in Create.
  SaveAnalyticsAccount(platform::AppProfile(), account);
  ShowMessage("The settings changes will not take effect until you restart Halvory. ",
              wxOK | wxICON_INFORMATION, this);
  EndModal(wxID_OK);
}

void AnalyticsSetup::OnBrowse(wxCommandEvent&) {
  const std::string folder = CurrentPrompter().ChooseFolder(
      "Specify the report file folder", reportPath_->GetValue().utf8_string(), this);
  // An empty answer from the folder chooser leaves the path as it was.
  if (!folder.empty()) reportPath_->SetValue(wxString::FromUTF8(folder));
}

void OnAnalyticsSetup(wxWindow* parent) {
  // The dialog lives on the stack for the length of its modal run.
  AnalyticsSetup dialog(parent);
  dialog.ShowModal();
}

}  // namespace halvory::ui

#pragma once
// Analytics reports: the request for one report of the outside reporting service, the
// period a calendar day stands for, the local report file it is kept in, the form body
// that asks for it, and the "Analytics" settings of the analytics window.

#include <string>

#include "platform/profile.h"

namespace halvory::ui {

inline constexpr char kAnalyticsSection[] = "Analytics";

// Report types as the window numbers them.
inline constexpr int kPaidSearchReport = 1;
inline constexpr int kDetailReport = 2;
inline constexpr int kCreativeReport = 3;
// Period kinds (time formats) as the window and the profile number them.
inline constexpr int kDayPeriod = 0;
inline constexpr int kWeekPeriod = 1;
inline constexpr int kMonthPeriod = 2;
inline constexpr int kTrailing7Period = 3;

// The report type of a report-type radio index (0 Paid Search, 1 Detail, 2 Creative)
// and back.
int ReportTypeOfRadio(int radio);
int RadioOfReportType(int reportType);

// One report request.
class ROIReportArg {
 public:
  int timeFormat = kDayPeriod;
  std::string userName;
  std::string password;
  std::string reportPath;  // local report folder
  std::string fileName;    // name of the report on the service
  std::string groupId;
  std::string timeFrame;  // "Day", "Week", "Month" or "T7"
  std::string startDate;  // "2003-08-03T00:00:00"
  std::string localFileName;
  // The report type the request was made for: its report is shown in that type's list,
  // with that type's columns, whatever the window shows when it arrives.
  int reportType = kPaidSearchReport;

  // timeFormat := n; timeFrame := "Week" (1), "Month" (2), "T7" (3) or "Day".
  void SetTimeFormat(int n);

  bool operator==(const ROIReportArg&) const = default;
};

// A calendar day.
struct CivilDay {
  int year = 2003;
  int month = 8;
  int day = 7;
  auto operator<=>(const CivilDay&) const = default;
};

// The day `days` after (or before) `day`; dates only, so clock changes play no part.
CivilDay AddDays(const CivilDay& day, int days);
// 1 Sunday to 7 Saturday.
int WeekDay(const CivilDay& day);
// The number of days in the day's month.
int DaysInMonth(int year, int month);
// Whether the day exists (2003-02-29 does not).
bool IsValidDay(const CivilDay& day);

// The days a period kind marks for a chosen day, and the day its report starts.
struct ReportPeriod {
  CivilDay from;
  CivilDay to;
  CivilDay start;
  bool operator==(const ReportPeriod&) const = default;
};
// Week: Sunday on or before `chosen` to the Sunday after; Month: the month the calendar
// shows (`shownYear`, `shownMonth`); Trailing 7: the seven days before `chosen` up to it,
// starting on `chosen`; Day (and any other kind): `chosen` alone.
ReportPeriod UpdatePeriod(const CivilDay& chosen, int timeFormat, int shownYear, int shownMonth);

// The days the calendar marks for a period: from `from` to `to`, a week from its Sunday to
// its Saturday.
CivilDay LastMarkedDay(const ReportPeriod& period, int timeFormat);
// What the label under the calendar says of a period: "Week: 2003-08-03 to 2003-08-09".
std::string PeriodText(const ReportPeriod& period, int timeFormat);

// The calendar takes 1 January 2000 to the day before `today`; a day outside comes back
// as the nearer end.
inline constexpr CivilDay kFirstCalendarDay{2000, 1, 1};
CivilDay ClampToCalendar(const CivilDay& day, const CivilDay& today);

// The reports' folder when the settings name none: $XDG_CACHE_HOME/halvory/analytics.
std::string DefaultReportFolder();

// Fills the request for a report type and period start: fileName, localFileName (in
// reportPath, or the default folder when it is empty; the group id made safe as one part
// of a file name), groupId, startDate and reportType.
void BuildReportRequest(ROIReportArg& request, int reportType, const std::string& groupId,
                        const CivilDay& periodStart);

// The form body of the report download: the six values of the request, each encoded with
// Bump::UrlEncode, and the fixed company name.
std::string ReportFormBody(const ROIReportArg& request);

// A saved position and size; -1 values when unset.
struct SavedRect {
  int x = -1;
  int y = -1;
  int cx = -1;
  int cy = -1;
  // Set when none of the four is -1 and the size is not empty.
  bool IsSet() const { return x != -1 && y != -1 && cx > 0 && cy > 0; }
  bool operator==(const SavedRect&) const = default;
};

// The profile section "Analytics".
struct AnalyticsSettings {
  std::string userName;    // u
  std::string password;    // p
  std::string groupId;     // groupId
  std::string reportPath;  // reportPath
  int reportType = 0;      // report-type radio index
  int timeFormat = 0;      // period radio index
  CivilDay chosen;         // year, month, day
  SavedRect window;  // dlgX, dlgY, dlgCX, dlgCY: in screen coordinates
  SavedRect list;    // listX, listY, listCX, listCY: the Paid Search list in the window

  bool operator==(const AnalyticsSettings&) const = default;
};

AnalyticsSettings LoadAnalyticsSettings(const platform::Profile& profile);
// What the window keeps at its end: the layout and the choices, not the account.
void SaveAnalyticsChoices(platform::Profile& profile, const AnalyticsSettings& settings);
// What the setup dialog writes: u, p, groupId, reportPath.
void SaveAnalyticsAccount(platform::Profile& profile, const AnalyticsSettings& account);

// "Halvory Analytics : <user> : <group>", or a request for both when either is empty.
std::string AnalyticsWindowTitle(const std::string& userName, const std::string& groupId);

}  // namespace halvory::ui

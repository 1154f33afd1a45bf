/*
 * Implements the report request helpers: calendar arithmetic done in std::chrono days, the days a
 * chosen day and period kind mark and the label for them, the mapping of each report type to the
 * service's file name and a local file prefix, and the "Analytics" profile section.
 * BuildReportRequest reads the request's timeFrame and reportPath, so SetTimeFormat and the
 * account must already be on the request; ReportFormBody then sends what BuildReportRequest filled
 * in.
 */
#include "ui/analytics/analytics_report.h"

#include <algorithm>
#include <chrono>

#include "engine/bump.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "ui/common/settings.h"

namespace halvory::ui {
namespace {

// Counts whole days since the epoch, so AddDays is plain addition and month and year ends are
// settled when DayOf converts back.
std::chrono::sys_days DaysOf(const CivilDay& d) {
  using namespace std::chrono;
  return sys_days{year{d.year} / month{static_cast<unsigned>(d.month)} /
                  day{static_cast<unsigned>(d.day)}};
}

// The inverse of DaysOf: splits a day count back into year, month and day, e.g. sys_days for
// 2003-08-10 gives {2003, 8, 10}.
CivilDay DayOf(std::chrono::sys_days days) {
  using namespace std::chrono;
  const year_month_day ymd{days};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

struct ReportKind {
  int type;
  const char* fileName;  // on the service
  const char* prefix;    // of the local file
};
// Only three types are known; KindOf falls back to the first entry, so an unknown type is
// requested, filed and shown as Paid Search.
constexpr ReportKind kReportKinds[] = {
    {kPaidSearchReport, "channel/ChannelCpaPaidSearchLast2.xml", "PaidSearch"},
    {kDetailReport, "channel/ChannelDetailPaidSearchLast2.xml", "Detail"},
    {kCreativeReport, "channel/ChannelCreativeChannelLast2.xml", "Creative"},
};

const ReportKind& KindOf(int reportType) {
  for (const auto& kind : kReportKinds)
    if (kind.type == reportType) return kind;
  return kReportKinds[0];
}

}  // namespace

// Any radio index other than 1 or 2 is Paid Search, and RadioOfReportType maps any unknown type
// back to 0.
int ReportTypeOfRadio(int radio) {
  return radio == 1 ? kDetailReport : radio == 2 ? kCreativeReport : kPaidSearchReport;
}

int RadioOfReportType(int reportType) {
  return reportType == kDetailReport ? 1 : reportType == kCreativeReport ? 2 : 0;
}

// timeFormat keeps n as given even when it is none of 1 to 3 and timeFrame becomes "Day".
void ROIReportArg::SetTimeFormat(int n) {
  timeFormat = n;
  timeFrame = n == kWeekPeriod        ? "Week"
              : n == kMonthPeriod     ? "Month"
              : n == kTrailing7Period ? "T7"
                                      : "Day";
}

CivilDay AddDays(const CivilDay& day, int days) {
  return DayOf(DaysOf(day) + std::chrono::days{days});
}

int WeekDay(const CivilDay& day) {
  // c_encoding numbers Sunday 0 to Saturday 6, so adding 1 gives the 1 to 7 the header promises.
  return static_cast<int>(std::chrono::weekday{DaysOf(day)}.c_encoding()) + 1;
}

// The last day of the month, e.g. (2004, 2) gives 29 and (2003, 2) gives 28.
int DaysInMonth(int year, int month) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(
      year_month_day_last{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                          last}
          .day()));
}

bool IsValidDay(const CivilDay& day) {
  using namespace std::chrono;
  return year_month_day{year{day.year} / month{static_cast<unsigned>(day.month)} /
                        std::chrono::day{static_cast<unsigned>(day.day)}}
      .ok();
}

ReportPeriod UpdatePeriod(const CivilDay& chosen, int timeFormat, int shownYear, int shownMonth) {
  ReportPeriod period{chosen, chosen, chosen};
  switch (timeFormat) {
    case kWeekPeriod: {
      // E.g. chosen Thursday 2003-08-07: WeekDay is 5, so 3 days on is Sunday 2003-08-10 and the
      // week runs from 2003-08-03. A chosen Sunday (WeekDay 1) goes 7 days on, so its week starts
      // on itself.
      const CivilDay nextSunday = AddDays(chosen, 8 - WeekDay(chosen));
      period.from = AddDays(nextSunday, -7);
      period.to = nextSunday;
      period.start = period.from;
      break;
    }
    case kMonthPeriod:
      // The month the calendar shows, not the chosen day's, decides the period.
      period.from = {shownYear, shownMonth, 1};
      period.to = {shownYear, shownMonth, DaysInMonth(shownYear, shownMonth)};
      period.start = period.from;
      break;
    case kTrailing7Period:
      // Only from moves: to and start stay on the chosen day.
      period.from = AddDays(chosen, -7);
      break;
    default:
      break;
  }
  return period;
}

CivilDay LastMarkedDay(const ReportPeriod& period, int timeFormat) {
  // A week's `to` is the following Sunday, so the last marked day is the Saturday before it.
  return timeFormat == kWeekPeriod ? AddDays(period.to, -1) : period.to;
}

std::string PeriodText(const ReportPeriod& period, int timeFormat) {
  const auto date = [](const CivilDay& d) {
    return platform::Format("%.4d-%.2d-%.2d", d.year, d.month, d.day);
  };
  const char* kind = timeFormat == kWeekPeriod        ? "Week"
                     : timeFormat == kMonthPeriod     ? "Month"
                     : timeFormat == kTrailing7Period ? "Trailing 7"
                                                      : "Day";
  const CivilDay last = LastMarkedDay(period, timeFormat);
  // A Day period has from equal to its last day and is labelled with one date.
  if (last == period.from) return std::string(kind) + ": " + date(period.from);
  return std::string(kind) + ": " + date(period.from) + " to " + date(last);
}

CivilDay ClampToCalendar(const CivilDay& day, const CivilDay& today) {
  // The calendar ends yesterday; members compare year, then month, then day.
  const CivilDay last = AddDays(today, -1);
  if (!IsValidDay(day)) return last;
  // When yesterday is before 2000-01-01 the range is empty and its first day is returned rather
  // than clamping with low above high.
  if (last < kFirstCalendarDay) return kFirstCalendarDay;
  return std::clamp(day, kFirstCalendarDay, last);
}

std::string DefaultReportFolder() {
  const std::string cache = platform::XdgBaseDir("XDG_CACHE_HOME", ".cache");
  // Empty when no cache folder can be named.
  return cache.empty() ? std::string() : cache + "/halvory/analytics";
}

void BuildReportRequest(ROIReportArg& request, int reportType, const std::string& groupId,
                        const CivilDay& periodStart) {
  const ReportKind& kind = KindOf(reportType);
  request.reportType = kind.type;
  request.fileName = kind.fileName;
  request.groupId = groupId;
  const std::string folder =
      request.reportPath.empty() ? DefaultReportFolder() : request.reportPath;
  // E.g. "<folder>/PaidSearch<group><timeFrame>2003-08-03.xml", one file per type, group, time
  // frame and start day.
  request.localFileName = platform::Format(
      "%s/%s%s%s%.4d-%.2d-%.2d.xml", folder.c_str(), kind.prefix,
      SafeNameComponent(groupId).c_str(), SafeNameComponent(request.timeFrame).c_str(),
      periodStart.year, periodStart.month, periodStart.day);
  // The start day at midnight, e.g. "2003-08-03T00:00:00".
  request.startDate = platform::Format("%.4d-%.2d-%.2dT00:00:00", periodStart.year,
                                       periodStart.month, periodStart.day);
}

std::string ReportFormBody(const ROIReportArg& request) {
  // Every value but the fixed company name goes through Bump::UrlEncode, so "&" or "=" in a
  // password cannot break the form.
  return "username=" + Bump::UrlEncode(request.userName) +
         "&password=" + Bump::UrlEncode(request.password) +
         "&filename=" + Bump::UrlEncode(request.fileName) + "&company_name=HalvoryCST" +
         "&report_group_id=" + Bump::UrlEncode(request.groupId) +
         "&time_frame=" + Bump::UrlEncode(request.timeFrame) +
         "&start_date=" + Bump::UrlEncode(request.startDate);
}

AnalyticsSettings LoadAnalyticsSettings(const platform::Profile& profile) {
  const auto text = [&](const char* key) { return profile.GetString(kAnalyticsSection, key, ""); };
  const auto number = [&](const char* key, int def) {
    return profile.GetInt(kAnalyticsSection, key, def);
  };
  AnalyticsSettings s;
  s.userName = text("u");
  s.password = text("p");
  s.groupId = text("groupId");
  s.reportPath = text("reportPath");
  s.reportType = number("reportType", 0);
  s.timeFormat = number("timeFormat", 0);
  // With no saved values this gives 2003-08-07, the CivilDay default, and -1 rectangles, which
  // SavedRect::IsSet reports as unset.
  s.chosen = {number("year", 2003), number("month", 8), number("day", 7)};
  s.window = {number("dlgX", -1), number("dlgY", -1), number("dlgCX", -1), number("dlgCY", -1)};
  s.list = {number("listX", -1), number("listY", -1), number("listCX", -1), number("listCY", -1)};
  return s;
}

void SaveAnalyticsChoices(platform::Profile& profile, const AnalyticsSettings& s) {
  // The account keys (u, p, groupId, reportPath) are left alone here; SaveAnalyticsAccount writes
  // them.
  const std::pair<const char*, int> values[] = {
      {"listX", s.list.x},       {"listCX", s.list.cx},   {"listY", s.list.y},
      {"listCY", s.list.cy},     {"dlgX", s.window.x},    {"dlgCX", s.window.cx},
      {"dlgY", s.window.y},      {"dlgCY", s.window.cy},  {"reportType", s.reportType},
      {"year", s.chosen.year},   {"month", s.chosen.month}, {"day", s.chosen.day},
      {"timeFormat", s.timeFormat},
  };
  for (const auto& [key, value] : values) StoreInt(profile, kAnalyticsSection, key, value);
}

void SaveAnalyticsAccount(platform::Profile& profile, const AnalyticsSettings& account) {
  StoreString(profile, kAnalyticsSection, "u", account.userName);
  StoreString(profile, kAnalyticsSection, "p", account.password);
  StoreString(profile, kAnalyticsSection, "groupId", account.groupId);
  StoreString(profile, kAnalyticsSection, "reportPath", account.reportPath);
}

std::string AnalyticsWindowTitle(const std::string& userName, const std::string& groupId) {
  // Either name missing gives the fixed prompt instead of a title with an empty part.
  if (userName.empty() || groupId.empty())
    return "Halvory Analytics : please specify a Username : and a Group Id";
  return "Halvory Analytics : " + userName + " : " + groupId;
}

}  // namespace halvory::ui

// The analytics window's logic without a window: requests, periods, file names, the form
// body, the report reader, the tree rows, the download order and the settings.

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVORY_COUNTS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALVORY_COUNTS_HEAP 1
#endif
#endif
#ifdef HALVORY_COUNTS_HEAP
// The sanitizers' allocator interface (their runtimes define it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

#include "engine/texts.h"
#include "platform/notifier.h"
#include "tests/support/common.h"
#include "ui/analytics/analytics_download.h"
#include "ui/analytics/analytics_report.h"
#include "ui/analytics/analytics_table.h"
#include "ui/analytics/tree_rows.h"
#include "ui/common/messages.h"

namespace halvory::ui {
namespace {

using test_support::ScopedEnv;

TEST(AnalyticsRequestTest, SetTimeFormatNamesTheFrame) {
  const std::pair<int, const char*> cases[] = {{0, "Day"},  {1, "Week"}, {2, "Month"},
                                               {3, "T7"},   {4, "Day"},  {-1, "Day"}};
  for (const auto& [format, frame] : cases) {
    ROIReportArg request;
    request.SetTimeFormat(format);
    EXPECT_EQ(request.timeFormat, format);
    EXPECT_EQ(request.timeFrame, frame) << format;
  }
}

TEST(AnalyticsRequestTest, PeriodsOfAChosenDay) {
  const CivilDay thursday{2003, 8, 7};
  struct Case {
    CivilDay chosen;
    int format;
    CivilDay from, to, start;
  } cases[] = {
      // Week: the Sunday on or before the day to the Sunday after.
      {thursday, kWeekPeriod, {2003, 8, 3}, {2003, 8, 10}, {2003, 8, 3}},
      {{2003, 8, 3}, kWeekPeriod, {2003, 8, 3}, {2003, 8, 10}, {2003, 8, 3}},
      {{2003, 8, 9}, kWeekPeriod, {2003, 8, 3}, {2003, 8, 10}, {2003, 8, 3}},
      // A week with the clock change (Europe and America, spring and autumn 2003).
      {{2003, 3, 31}, kWeekPeriod, {2003, 3, 30}, {2003, 4, 6}, {2003, 3, 30}},
      {{2003, 10, 29}, kWeekPeriod, {2003, 10, 26}, {2003, 11, 2}, {2003, 10, 26}},
      // Across the year's end.
      {{2004, 1, 1}, kWeekPeriod, {2003, 12, 28}, {2004, 1, 4}, {2003, 12, 28}},
      {{2004, 1, 3}, kTrailing7Period, {2003, 12, 27}, {2004, 1, 3}, {2004, 1, 3}},
      {thursday, kTrailing7Period, {2003, 7, 31}, thursday, thursday},
      {thursday, kDayPeriod, thursday, thursday, thursday},
      {thursday, 9, thursday, thursday, thursday},
  };
  for (const Case& c : cases) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    const ReportPeriod p = UpdatePeriod(c.chosen, c.format, c.chosen.year, c.chosen.month);
    EXPECT_EQ(p, (ReportPeriod{c.from, c.to, c.start}))
        << c.chosen.year << '-' << c.chosen.month << '-' << c.chosen.day << " kind " << c.format;
  }
  // Month: the month the calendar shows, whatever day was chosen.
  EXPECT_EQ(UpdatePeriod(thursday, kMonthPeriod, 2003, 8),
            (ReportPeriod{{2003, 8, 1}, {2003, 8, 31}, {2003, 8, 1}}));
  EXPECT_EQ(UpdatePeriod(thursday, kMonthPeriod, 2004, 2),
            (ReportPeriod{{2004, 2, 1}, {2004, 2, 29}, {2004, 2, 1}}));
}

TEST(AnalyticsRequestTest, PeriodLabels) {
  const CivilDay thursday{2003, 8, 7};
  EXPECT_EQ(PeriodText(UpdatePeriod(thursday, kDayPeriod, 2003, 8), kDayPeriod), "Day: 2003-08-07");
  EXPECT_EQ(PeriodText(UpdatePeriod(thursday, kWeekPeriod, 2003, 8), kWeekPeriod),
            "Week: 2003-08-03 to 2003-08-09");
  EXPECT_EQ(PeriodText(UpdatePeriod(thursday, kMonthPeriod, 2003, 8), kMonthPeriod),
            "Month: 2003-08-01 to 2003-08-31");
}

TEST(AnalyticsRequestTest, CalendarKeepsDaysBetween2000AndYesterday) {
  const CivilDay today{2026, 12, 13};
  EXPECT_EQ(ClampToCalendar({2003, 8, 7}, today), (CivilDay{2003, 8, 7}));
  EXPECT_EQ(ClampToCalendar({1999, 12, 31}, today), (CivilDay{2000, 1, 1}));
  EXPECT_EQ(ClampToCalendar(today, today), (CivilDay{2026, 12, 12}));
  EXPECT_EQ(ClampToCalendar({2003, 2, 30}, today), (CivilDay{2026, 12, 12}));
}

TEST(AnalyticsRequestTest, FileNamesByTypeAndPeriod) {
  struct Case {
    int type;
    int format;
    const char* fileName;
    const char* local;
  } cases[] = {
      {kPaidSearchReport, kWeekPeriod, "channel/ChannelCpaPaidSearchLast2.xml",
       "/r/PaidSearch42Week2003-08-03.xml"},
      {kDetailReport, kDayPeriod, "channel/ChannelDetailPaidSearchLast2.xml",
       "/r/Detail42Day2003-08-03.xml"},
      {kCreativeReport, kMonthPeriod, "channel/ChannelCreativeChannelLast2.xml",
       "/r/Creative42Month2003-08-03.xml"},
      {7, kTrailing7Period, "channel/ChannelCpaPaidSearchLast2.xml",
       "/r/PaidSearch42T72003-08-03.xml"},
  };
  for (const Case& c : cases) {
    ROIReportArg request;
    request.reportPath = "/r";
    request.SetTimeFormat(c.format);
    BuildReportRequest(request, c.type, "42", {2003, 8, 3});
    EXPECT_EQ(request.fileName, c.fileName);
    EXPECT_EQ(request.localFileName, c.local);
    EXPECT_EQ(request.startDate, "2003-08-03T00:00:00");
    EXPECT_EQ(request.groupId, "42");
  }
  // A group id cannot lead out of the folder; no folder means the user's cache.
  ScopedEnv cache("XDG_CACHE_HOME", "/home/u/.cache");
  ROIReportArg request;
  request.SetTimeFormat(kDayPeriod);
  BuildReportRequest(request, kPaidSearchReport, "../../etc/x", {2003, 8, 7});
  EXPECT_EQ(request.localFileName,
            "/home/u/.cache/halvory/analytics/PaidSearch___.._etc_xDay2003-08-07.xml");
  EXPECT_EQ(request.groupId, "../../etc/x");  // sent as it is
}

TEST(AnalyticsRequestTest, FormBodyEncodesEveryValue) {
  ROIReportArg request;
  request.userName = "a b";
  request.password = "p&w=1";
  request.groupId = "4/2";
  request.SetTimeFormat(kWeekPeriod);
  BuildReportRequest(request, kPaidSearchReport, "4/2", {2003, 8, 3});
  EXPECT_EQ(ReportFormBody(request),
            "username=a%20b&password=p%26w%3D1&filename=channel%2FChannelCpaPaidSearchLast2.xml"
            "&company_name=HalvoryCST&report_group_id=4%2F2&time_frame=Week"
            "&start_date=2003-08-03T00%3A00%3A00");
}

TEST(AnalyticsSettingsTest, DefaultsRoundTripAndTitles) {
  platform::MemoryProfile profile;
  const AnalyticsSettings defaults = LoadAnalyticsSettings(profile);
  EXPECT_EQ(defaults, AnalyticsSettings{});
  EXPECT_EQ(defaults.chosen, (CivilDay{2003, 8, 7}));
  EXPECT_FALSE(defaults.window.IsSet());
  EXPECT_FALSE(defaults.list.IsSet());

  AnalyticsSettings s;
  s.userName = "ann";
  s.password = "secret";
  s.groupId = "42";
  s.reportPath = "/r";
  SaveAnalyticsAccount(profile, s);
  s.reportType = 2;
  s.timeFormat = 1;
  s.chosen = {2004, 2, 29};
  s.window = {10, 20, 800, 500};
  s.list = {5, 150, 700, 300};
  SaveAnalyticsChoices(profile, s);
  EXPECT_EQ(LoadAnalyticsSettings(profile), s);
  EXPECT_EQ(profile.Keys(kAnalyticsSection).size(), 17u);

  EXPECT_EQ(AnalyticsWindowTitle("ann", "42"), "Halvory Analytics : ann : 42");
  for (const auto& [user, group] : {std::pair{"", "42"}, {"ann", ""}, {"", ""}})
    EXPECT_EQ(AnalyticsWindowTitle(user, group),
              "Halvory Analytics : please specify a Username : and a Group Id");
  EXPECT_EQ(ReportTypeOfRadio(0), kPaidSearchReport);
  EXPECT_EQ(ReportTypeOfRadio(1), kDetailReport);
  EXPECT_EQ(ReportTypeOfRadio(2), kCreativeReport);
  EXPECT_EQ(ReportTypeOfRadio(-1), kPaidSearchReport);
}

// --- The report reader ---

std::string Report(const std::string& inside) {
  return "<?xml version=\"1.0\"?><report><data>" + inside + "</data></report>";
}

// Labels and levels of the rows, one line each: "level label|cell1|cell2...".
std::vector<std::string> Lines(const TreeRows& rows) {
  std::vector<std::string> lines;
  for (const TreeRow& row : rows.Rows()) {
    std::string line = std::to_string(row.level) + " ";
    for (size_t i = 0; i < row.cells.size(); ++i) line += (i ? "|" : "") + row.cells[i];
    while (!line.empty() && line.back() == '|') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(AnalyticsReportTest, ColumnTablesHaveTheirHeadings) {
  ASSERT_EQ(PaidSearchColumns().size(), 9u);
  ASSERT_EQ(DetailColumns().size(), 18u);
  ASSERT_EQ(CreativeColumns().size(), 15u);
  EXPECT_EQ(PaidSearchColumns()[6].heading, "Total Conversions");
  EXPECT_EQ(PaidSearchColumns()[6].columnName, "total-conversions-to");
  EXPECT_EQ(DetailColumns()[11].heading, "Transcation Rate");
  EXPECT_EQ(CreativeColumns()[0].columnName, "creative-name");
}

TEST(AnalyticsReportTest, RowsNestToFourLevelsAndTakeTheLearnedAttributes) {
  ReportColumns columns = PaidSearchColumns();
  TreeRows rows(9);
  ParseReport(Report("<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
                     "<report-element-column column-name=\"campaign-name\" xml-attribute-name=\"n\"/>"
                     "<report-element-column column-name=\"clicks\" xml-attribute-name=\"c\"/>"
                     "<report-element-column column-name=\"creative-name\"/>"
                     "<other a=\"x\"/>"
                     "<row a=\"Acme\" c=\"12\">"
                     "  <campaign n=\"Spring\" c=\"7\"><x c=\"3\"><y c=\"2\"><z c=\"1\"/></y></x></campaign>"
                     "  <plain/>"
                     "</row>"),
              columns, rows);
  EXPECT_EQ(Lines(rows), (std::vector<std::string>{"0 Acme||||12", "1 Campaign|Spring|||7",
                                                   "2 Clicks||||3", "3 Clicks||||2"}));
  EXPECT_EQ(columns[0].xmlAttributeName, "a");
  EXPECT_TRUE(columns[2].xmlAttributeName.empty());  // no attribute name given

  // A later report without mappings still reads the learned names.
  TreeRows again(9);
  ParseReport(Report("<row a=\"Beta\" c=\"5\"/>"), columns, again);
  EXPECT_EQ(Lines(again), std::vector<std::string>{"0 Beta||||5"});

  // A report that maps a column anew changes it.
  TreeRows remapped(9);
  ParseReport(Report("<report-element-column column-name=\"clicks\" xml-attribute-name=\"k\"/>"
                     "<row a=\"G\" c=\"5\" k=\"6\"/>"),
              columns, remapped);
  EXPECT_EQ(Lines(remapped), std::vector<std::string>{"0 G||||6"});
}

TEST(AnalyticsReportTest, EmptyBrokenAndErrorReports) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"columns only", Report("<report-element-column column-name=\"clicks\" xml-attribute-name=\"c\"/>"),
       {std::string("0 ") + kNoDataText}},
      {"rows without known attributes", Report("<row q=\"1\"/>"), {std::string("0 ") + kNoDataText}},
      {"empty data", Report(""), {}},
      {"no data", "<report/>", {}},
      {"garbage", "\x01\x02 not a report", {}},
      {"plain text naming html", "the <html> word", {"0 Error!|General error."}},
      {"not authorized", "<HTML><body>You are Not Authorized.</body></HTML>",
       {"0 Error!|Report not authorized."}},
      {"not available", "<!DOCTYPE html><html lang=\"en\"><p>Report NOT AVAILABLE</p></html>",
       {"0 Error!|Report unavailable."}},
      {"other page", "<html><body>Oops</body></html>", {"0 Error!|General error."}},
  };
  for (const Case& c : cases) {
    ReportColumns columns = PaidSearchColumns();
    TreeRows rows(9);
    ParseReport(c.text, columns, rows);
    EXPECT_EQ(Lines(rows), c.lines) << c.name;
  }
}

TEST(AnalyticsReportTest, NestedRowIsLabelledWithItsFirstPresentHeading) {
  ReportColumns columns = CreativeColumns();
  TreeRows rows(15);
  ParseReport(Report("<report-element-column column-name=\"creative-name\" xml-attribute-name=\"cr\"/>"
                     "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"ag\"/>"
                     "<report-element-column column-name=\"clicks\" xml-attribute-name=\"cl\"/>"
                     "<row ag=\"Acme\" cl=\"9\"><row cl=\"4\"/><row cr=\"Ad 1\" cl=\"5\"/></row>"),
              columns, rows);
  EXPECT_EQ(Lines(rows), (std::vector<std::string>{"0 Agency|Acme|9", "1 Clicks||4",
                                                   "1 Ad 1||5"}));
}

// A report is read under the limits of an engine's reply, from memory and from its file
// alike: an element over them is refused, and a declaration under which the limits cannot
// be counted makes it no report.
TEST(AnalyticsReportTest, AnElementOverTheLimitsOfAReplyIsRefused) {
  const std::string mapping =
      "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>";
  auto row = [](int attributes) {
    std::string row = "<row a=\"Acme\"";
    for (int i = 1; i < attributes; ++i) row += " x" + std::to_string(i) + "=\"1\"";
    return row + "/>";
  };
  auto nested = [](int depth) {  // rows within "report" and "data", `depth` elements in all
    std::string open, close;
    for (int i = 2; i < depth; ++i) {
      open += "<row a=\"A" + std::to_string(i - 2) + "\">";
      close += "</row>";
    }
    return open + close;
  };
  auto utf16 = [](const std::string& ascii, bool little) {
    std::string bytes;
    for (char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    return bytes;
  };
  const std::vector<std::string> deepRows = {"0 A0", "1 A1", "2 A2", "3 A3"};
  const struct {
    const char* name;
    std::string text;
    ReportRead read;
    std::vector<std::string> lines;
  } cases[] = {
      {"as many attributes as a reply may have", Report(mapping + row(kMaxReplyAttributes)),
       ReportRead::kShown, {"0 Acme"}},
      {"one more", Report(mapping + row(kMaxReplyAttributes + 1)), ReportRead::kOverLimits, {}},
      {"as deep as a reply may nest", Report(mapping + nested(kMaxReplyNesting)),
       ReportRead::kShown, deepRows},
      {"one deeper", Report(mapping + nested(kMaxReplyNesting + 1)), ReportRead::kOverLimits, {}},
      {"the other byte order declared",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>", true) +
           utf16(Report(mapping + row(1000)).substr(21), false),
       ReportRead::kEncodingRefused,
       {}},
  };
  test_support::TempDir folder;
  const std::string path = folder.path() + "/report.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportColumns columns = PaidSearchColumns();
    TreeRows rows(9);
    EXPECT_EQ(ParseReport(c.text, columns, rows), c.read);
    EXPECT_EQ(Lines(rows), c.lines);
    std::ofstream(path, std::ios::binary) << c.text;
    ReportColumns fileColumns = PaidSearchColumns();
    TreeRows fileRows(9);
    EXPECT_EQ(ReadReportFile(path, fileColumns, fileRows), c.read);
    EXPECT_EQ(Lines(fileRows), c.lines);
  }
}

// What the window shows of a report file that was just fetched (and deletes it if it is no
// report).
std::vector<std::string> ShowFetched(const std::string& path) {
  ROIReportArg request;
  request.localFileName = path;
  const std::atomic<bool> stop{false};
  return Lines(ShowReport(request, ReportOutcome{ReportOutcome::kOnDisk, {}, {}, true},
                          PaidSearchColumns(), stop)
                   .rows);
}

std::string Declared(const std::string& encoding, const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><report><data>" + inside +
         "</data></report>";
}

std::string RowOf(int attributes) {
  std::string row = "<row a=\"Acme\"";
  for (int i = 1; i < attributes; ++i) row += " x" + std::to_string(i) + "=\"1\"";
  return row + "/>";
}

const std::string kAgencyMapping =
    "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>";

// A report in any encoding whose markup is ASCII bytes is read in it; one in an encoding
// the limits cannot be counted in is refused with a line that names it. Neither file, just
// fetched, is deleted.
TEST(AnalyticsReportTest, AReportIsShownInItsEncodingOrRefusedByNameAndItsFileIsKept) {
  const std::string mapping =
      kAgencyMapping + "<report-element-column column-name=\"clicks\" xml-attribute-name=\"c\"/>";
  const auto report = [&](const std::string& encoding, const std::string& agency) {
    return Declared(encoding, mapping + "<row a=\"" + agency + "\" c=\"12\"/>");
  };
  const auto shown = [](const std::string& agency) {
    return std::vector<std::string>{"0 " + agency + "||||12"};
  };
  const auto refused = [](const std::string& encoding) {
    return std::vector<std::string>{"0 Error!|" + EncodingRefusedText(encoding)};
  };
  const auto utf16 = [](const std::string& ascii, bool little) {
    std::string bytes;
    for (char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    return bytes;
  };
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";    // in UTF-8, as the rows hold it
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // likewise
  const std::string flipped = report("UTF-16BE", "Acme");
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"Shift_JIS", report("Shift_JIS", "\x93\xFA\x96\x7B"), shown(nihon)},
      {"EUC-JP", report("EUC-JP", "\xC6\xFC\xCB\xDC"), shown(nihon)},
      {"GB2312", report("GB2312", "\xD6\xD0\xCE\xC4"), shown(chinese)},
      {"Big5", report("Big5", "\xA4\xA4\xA4\xE5"), shown(chinese)},
      {"KOI8-R", report("KOI8-R", "\xED\xC9\xD2"), shown("\xD0\x9C\xD0\xB8\xD1\x80")},
      {"cp1252", report("cp1252", "Caf\xE9 \x80"), shown("Caf\xC3\xA9 \xE2\x82\xAC")},
      {"a spelling the parser takes", report("shift-jis", "\x93\xFA\x96\x7B"), shown(nihon)},
      {"GBK", report("GBK", "\xD6\xD0\xCE\xC4"), shown(chinese)},
      {"EBCDIC declared", report("IBM037", "Acme"), refused("IBM037")},
      {"EBCDIC by its first bytes", "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2", refused("EBCDIC")},
      {"UTF-7", report("UTF-7", "+ZeVnLA-"), refused("UTF-7")},
      {"ISO-2022-JP", report("ISO-2022-JP", "\x1B$BF|K\\\x1B(B"), refused("ISO-2022-JP")},
      {"ISO-2022-KR", report("ISO-2022-KR", "Acme"), refused("ISO-2022-KR")},
      {"ISO-2022-CN", report("ISO-2022-CN", "Acme"), refused("ISO-2022-CN")},
      {"the other byte order",
       utf16(flipped.substr(0, flipped.find("?>") + 2), true) +
           utf16(flipped.substr(flipped.find("?>") + 2), false),
       refused("UTF-16BE")},
      {"another width over single bytes", report("UTF-16LE", "Acme"), refused("UTF-16LE")},
      {"four bytes over single bytes", report("UCS-4", "Acme"), refused("UCS-4")},
      {"a name no parser knows", report("x-unknown", "Acme"), refused("x-unknown")},
      {"a set whose pairs the pass cannot follow", report("Big5-HKSCS", "\xA4\xA4"),
       refused("Big5-HKSCS")},
  };
  test_support::TempDir folder;
  const std::string path = folder.path() + "/PaidSearch42Day2003-08-07.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary) << c.file;
    EXPECT_EQ(ShowFetched(path), c.lines);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file just fetched was deleted";
    ReportColumns columns = PaidSearchColumns();
    TreeRows rows(9);
    EXPECT_EQ(ParseReport(c.file, columns, rows), c.lines[0].starts_with("0 Error!")
                                                      ? ReportRead::kEncodingRefused
                                                      : ReportRead::kShown);
  }
}

// What a report sends is one line of a few hundred characters in its row, whether it is a
// cell of the report or the name of an encoding it cannot be shown in; what no report may
// carry (NUL, bytes that are not its encoding) makes it no report.
TEST(AnalyticsReportTest, AReportsTextsAreOneLineOfBoundedLengthInItsRows) {
  const auto report = [](const std::string& agency) {
    return Report(kAgencyMapping + "<row a=\"" + agency + "\"/>");
  };
  const std::string longCell(60000, 'a');
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", report("Acme&#13;&#10;1 Forged"), {"0 Acme 1 Forged"}},
      {"line separator", report("Acme&#x2028;Forged"), {"0 Acme Forged"}},
      {"right-to-left override", report("Acme&#x202E;degroF"), {"0 Acme degroF"}},
      {"NUL", report("Acme&#0;"), {std::string("0 Error!|") + kNotAReportText}},
      {"not UTF-8", report("Acme\xFF"), {std::string("0 Error!|") + kNotAReportText}},
      {"a long cell", report(longCell),
       {"0 " + std::string(texts::kMaxShownCharacters - 3, 'a') + "..."}},
      {"an encoding named over two lines", Declared("x-\r\nforged", kAgencyMapping),
       {"0 Error!|" + EncodingRefusedText("x- forged")}},
      {"an encoding named with NUL", Declared(std::string("UTF-7\0x", 7), kAgencyMapping),
       {"0 Error!|" + EncodingRefusedText("UTF-7 x")}},
  };
  test_support::TempDir folder;
  const std::string path = folder.path() + "/PaidSearch42Day2003-08-07.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary) << c.file;
    EXPECT_EQ(ShowFetched(path), c.lines);
  }
}

// A report with a document type declaration, in any of its forms, is refused with a line
// of its own and its file, just fetched or kept before, stays; only an answer that is no
// XML at all is deleted.
TEST(AnalyticsReportTest, AReportWithADocumentTypeIsRefusedAndItsFileIsKept) {
  const std::string body = "<report><data>" + kAgencyMapping + "<row a=\"Acme\"/></data></report>";
  const std::string decl = "<?xml version=\"1.0\"?>\n";
  const std::vector<std::string> refused{std::string("0 Error!|") + kDoctypeRefusedText};
  const std::vector<std::string> noReport{std::string("0 Error!|") + kNotAReportText};
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  const struct {
    const char* name;
    std::string file;
    ReportRead read;
    std::vector<std::string> lines;  // of the file just fetched
    bool kept;
  } cases[] = {
      {"a system id", decl + "<!DOCTYPE report SYSTEM \"report.dtd\">" + body,
       ReportRead::kDoctypeRefused, refused, true},
      {"a public id",
       decl + "<!DOCTYPE report PUBLIC \"-//Reports//DTD Report 1.0//EN\" \"report.dtd\">" + body,
       ReportRead::kDoctypeRefused, refused, true},
      {"an internal subset",
       decl + "<!DOCTYPE report [<!ENTITY agency \"Acme\"><!ELEMENT report ANY>]>" + body,
       ReportRead::kDoctypeRefused, refused, true},
      {"an empty internal subset", decl + "<!DOCTYPE report []>" + body,
       ReportRead::kDoctypeRefused, refused, true},
      {"no XML declaration", "<!DOCTYPE report SYSTEM \"report.dtd\">" + body,
       ReportRead::kDoctypeRefused, refused, true},
      // A name alone declares nothing to read: the report is shown as it stands.
      {"a name alone", decl + "<!DOCTYPE report>" + body, ReportRead::kShown, {"0 Acme"}, true},
      {"after a comment and a processing instruction",
       decl + "<!-- made 2003-08-07 --><?report v2?>\n<!DOCTYPE report SYSTEM \"r.dtd\">" + body,
       ReportRead::kDoctypeRefused, refused, true},
      {"a cut document after it", decl + "<!DOCTYPE report []><report><data><row a=\"Ac",
       ReportRead::kDoctypeRefused, refused, true},
      {"in UTF-16", utf16(decl + "<!DOCTYPE report SYSTEM \"report.dtd\">" + body),
       ReportRead::kDoctypeRefused, refused, true},
      {"no XML at all", "\x01\x02 not a report", ReportRead::kNotXml, noReport, false},
      {"a declaration where none may stand", decl + body + "<!DOCTYPE report>",
       ReportRead::kNotXml, noReport, false},
  };
  test_support::TempDir folder;
  const std::string path = folder.path() + "/PaidSearch42Day2003-08-07.xml";
  const std::atomic<bool> stop{false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportColumns columns = PaidSearchColumns();
    TreeRows rows(9);
    EXPECT_EQ(ParseReport(c.file, columns, rows), c.read);
    std::ofstream(path, std::ios::binary) << c.file;
    EXPECT_EQ(ShowFetched(path), c.lines);
    EXPECT_EQ(std::filesystem::exists(path), c.kept);
    if (!c.kept) continue;
    // Kept before: shown the same, kept again.
    ROIReportArg request;
    request.localFileName = path;
    EXPECT_EQ(Lines(ShowReport(request, ReportOutcome{ReportOutcome::kOnDisk, {}, {}, false},
                               PaidSearchColumns(), stop)
                        .rows),
              c.lines);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

// In the multi-byte sets whose second bytes may be ASCII, a CDATA section's end "]]>" may
// begin inside a character. The pass counts as the parser reads, byte by byte: after
// "<![CDATA[" + b + "]]>", a row follows that is either markup or inside a comment, as the
// parser takes b; an element over the limits there is refused exactly when the parser
// would build it.
TEST(AnalyticsReportTest, TheLimitsAreCountedAsTheParserReadsAMultiByteSet) {
  const auto text = [](const std::string& encoding, const std::string& bytes,
                       const std::string& row) {
    return Declared(encoding, kAgencyMapping + "<![CDATA[" + bytes + "]]><!--]]>" + row + "-->");
  };
  for (const char* encoding : {"Shift_JIS", "windows-31j", "Big5", "cp950", "GBK", "GB18030",
                               "windows-949", "EUC-JP", "GB2312", "EUC-KR"}) {
    SCOPED_TRACE(encoding);
    int read = 0;
    // Each byte alone, and each before 0x81, which some sets take as a second byte and
    // others do not.
    for (int byte = 0x80; byte <= 0x17F; ++byte) {
      SCOPED_TRACE(byte);
      const std::string b = byte <= 0xFF ? std::string(1, static_cast<char>(byte))
                                         : std::string{static_cast<char>(byte - 0x80), '\x81'};
      ReportColumns columns = PaidSearchColumns();
      TreeRows rows(9);
      const ReportRead light = ParseReport(text(encoding, b, RowOf(1)), columns, rows);
      if (light == ReportRead::kNotXml) continue;  // the parser takes no more of it
      ++read;
      ASSERT_EQ(light, ReportRead::kShown);
      const bool rowIsMarkup = Lines(rows) == std::vector<std::string>{"0 Acme"};
      columns = PaidSearchColumns();
      TreeRows heavy(9);
      EXPECT_EQ(ParseReport(text(encoding, b, RowOf(kMaxReplyAttributes + 1)), columns, heavy),
                rowIsMarkup ? ReportRead::kOverLimits : ReportRead::kShown);
    }
    EXPECT_GT(read, 0) << "no report in this encoding is read";
  }
}

// No one token of a report is longer than a report needs: a value, a name, a comment, an
// instruction, a CDATA section or a reference of kMaxReportTokenBytes is read, one byte
// more is refused before the parser builds it, from memory and from the file alike.
TEST(AnalyticsReportTest, ATokenLongerThanAReportNeedsIsRefused) {
  const auto x = [](std::size_t n) { return std::string(n, 'x'); };
  const struct {
    const char* name;
    std::function<std::string(std::size_t)> token;  // a token of n bytes after the row
    ReportRead readAtTheLimit;
  } kinds[] = {
      {"value", [&](std::size_t n) { return "<e b=\"" + x(n) + "\"/>"; }, ReportRead::kShown},
      {"comment", [&](std::size_t n) { return "<!--" + x(n) + "-->"; }, ReportRead::kShown},
      {"instruction", [&](std::size_t n) { return "<?p" + x(n - 1) + "?>"; }, ReportRead::kShown},
      {"CDATA", [&](std::size_t n) { return "<![CDATA[" + x(n) + "]]>"; }, ReportRead::kShown},
      // "e", the name and "/" before the '>'
      {"element name", [&](std::size_t n) { return "<e" + x(n - 2) + "/>"; }, ReportRead::kShown},
      // " ", the name and "=" between two values
      {"attribute name", [&](std::size_t n) { return "<e b=\"1\" c" + x(n - 3) + "=\"1\"/>"; },
       ReportRead::kShown},
      // An unknown entity is no report at any length.
      {"reference", [&](std::size_t n) { return "&" + x(n) + ";"; }, ReportRead::kNotXml},
  };
  test_support::TempDir folder;
  const std::string path = folder.path() + "/report.xml";
  for (const auto& kind : kinds) {
    for (const std::size_t bytes : {kMaxReportTokenBytes, kMaxReportTokenBytes + 1}) {
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(bytes) + " bytes");
      const std::string text = Report(kAgencyMapping + RowOf(1) + kind.token(bytes));
      const bool over = bytes > kMaxReportTokenBytes;
      const ReportRead read = over ? ReportRead::kOverLimits : kind.readAtTheLimit;
      const std::vector<std::string> lines = read == ReportRead::kShown
                                                 ? std::vector<std::string>{"0 Acme"}
                                                 : std::vector<std::string>{};
      ReportColumns columns = PaidSearchColumns();
      TreeRows rows(9);
      EXPECT_EQ(ParseReport(text, columns, rows), read);
      EXPECT_EQ(Lines(rows), lines);
      std::ofstream(path, std::ios::binary) << text;
      ReportColumns fileColumns = PaidSearchColumns();
      TreeRows fileRows(9);
      EXPECT_EQ(ReadReportFile(path, fileColumns, fileRows), read);
      EXPECT_EQ(Lines(fileRows), lines);
    }
  }
}

// The report's rules read a text in pieces as whole, wherever the pieces split a pair of
// a multi-byte set or a long token.
TEST(AnalyticsReportTest, TheReportPassReadsATextInPiecesAsWhole) {
  std::string pairs;
  for (int i = 0; i < 40; ++i) pairs += "\x81]\x81[\x93\xFA";
  const std::string texts[] = {
      Declared("Shift_JIS",
               "<![CDATA[" + pairs + "\x81]]><!--]]>" + RowOf(kMaxReplyAttributes + 1) + "-->"),
      Declared("Shift_JIS",
               "<![CDATA[" + pairs + "]]><!--]]>" + RowOf(kMaxReplyAttributes + 1) + "-->"),
      Report("<e b=\"" + std::string(kMaxReportTokenBytes, 'x') + "\"/>"),
      Report("<e b=\"" + std::string(kMaxReportTokenBytes + 1, 'x') + "\"/>"),
      Report("<!--" + std::string(kMaxReportTokenBytes + 1, '-') + "-->"),
      Report("a&b;&" + std::string(kMaxReportTokenBytes + 1, 'x') + ";"),
  };
  for (const std::string& text : texts) {
    const ReplyShape whole = CheckReplyShape(text, ShapeRules::kReport);
    for (std::size_t piece : {1, 2, 3, 5, 8, 9, 10, 63, 64, 65, 1000}) {
      SCOPED_TRACE(text.substr(0, 60) + " in pieces of " + std::to_string(piece));
      ReplyShapeCounter counter(text, ShapeRules::kReport);
      for (std::size_t at = 0; at < text.size(); at += piece) counter.Feed(text.substr(at, piece));
      const ReplyShape& inPieces = counter.Finish();
      EXPECT_EQ(inPieces.refusal, whole.refusal);
      EXPECT_EQ(inPieces.overLimit, whole.overLimit);
      EXPECT_EQ(inPieces.bytesRead, whole.bytesRead);
    }
  }
  // What the texts are, read whole.
  const bool over[] = {true, false, false, true, true, true};
  for (std::size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(CheckReplyShape(texts[i], ShapeRules::kReport).overLimit, over[i]) << i;
}

// --- The tree rows ---

TEST(TreeRowsTest, ExpandingShowsChildrenInModelOrder) {
  TreeRows rows(2);
  for (int level : {0, 1, 1, 0}) rows.InsertItem("r", 0, level);
  rows.SetItemText(1, 1, "one");
  rows.SetItemText(9, 1, "outside");  // ignored
  rows.SetItemText(1, 5, "outside");  // ignored
  EXPECT_EQ(rows.Row(1).cells, (std::vector<std::string>{"r", "one"}));
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 3}));
  rows.Expand(0);
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(rows.Parent(2), 0);
  EXPECT_EQ(rows.Parent(3), -1);
  EXPECT_TRUE(rows.HasChildren(0));
  EXPECT_FALSE(rows.HasChildren(1));
}

TEST(TreeRowsTest, CollapseKeepsTheStatesBelowAndStarExpandsTheSubtree) {
  TreeRows rows;
  for (int level : {0, 1, 2, 3, 1, 0}) rows.InsertItem("r", 0, level);
  rows.Expand(0);
  rows.Expand(1);
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 1, 2, 4, 5}));
  rows.Collapse(0);
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 5}));
  rows.Expand(0);  // the child comes back expanded, its own child still collapsed
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 1, 2, 4, 5}));

  rows.Collapse(0);
  rows.Collapse(1);
  EXPECT_EQ(rows.OnExpandAll(0), 0);
  EXPECT_EQ(rows.VisibleRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(rows.IsExpanded(i)) << i;
  EXPECT_FALSE(rows.IsExpanded(5));
}

TEST(TreeRowsTest, ArrowKeys) {
  TreeRows rows;
  for (int level : {0, 1, 2, 0}) rows.InsertItem("r", 0, level);
  EXPECT_EQ(rows.OnLeft(0), 0);  // collapsed top row: nothing
  EXPECT_FALSE(rows.IsExpanded(0));
  EXPECT_EQ(rows.OnRight(0), 0);  // expands
  EXPECT_TRUE(rows.IsExpanded(0));
  EXPECT_EQ(rows.OnRight(0), 1);  // on to the child
  EXPECT_EQ(rows.OnLeft(1), 0);   // collapsed child: to the parent
  EXPECT_EQ(rows.OnLeft(0), 0);   // expanded: collapses
  EXPECT_FALSE(rows.IsExpanded(0));
  EXPECT_EQ(rows.OnRight(3), 3);
  EXPECT_EQ(rows.OnRight(3), 3);  // expanded without children: stays
}

TEST(ShownRowsTest, LinesAreTheVisibleRowsWithTheirLevelsAndMarkers) {
  TreeRows rows(2);
  for (int level : {0, 1, 2, 1, 0}) rows.InsertItem("r" + std::to_string(level), 0, level);
  for (int i = 0; i < rows.size(); ++i) rows.SetItemText(i, 1, std::to_string(i));
  ShownRows lines;
  // Each line: its row, level, marker and the text of its column 1.
  const auto shown = [&] {
    std::vector<std::string> out;
    for (int line = 0; line < lines.Count(); ++line)
      out.push_back(std::to_string(lines.RowAt(line)) + " " + std::to_string(lines.Level(line)) +
                    " " + "-+v"[lines.MarkerAt(line)] + " " + std::string(lines.Text(line, 1)));
    return out;
  };
  lines.Update(rows, false);
  EXPECT_EQ(shown(), (std::vector<std::string>{"0 0 + 0", "4 0 - 4"}));
  EXPECT_TRUE(lines.Nested());
  EXPECT_EQ(lines.Deepest(), 2);
  rows.Expand(0);
  lines.Update(rows, false);
  EXPECT_EQ(shown(), (std::vector<std::string>{"0 0 v 0", "1 1 + 1", "3 1 - 3", "4 0 - 4"}));
  EXPECT_EQ(lines.LineOf(3), 2);
  EXPECT_EQ(lines.LineOf(2), -1);  // hidden under its collapsed parent
  EXPECT_EQ(lines.Text(1, 0), "r1");
  EXPECT_EQ(lines.Text(1, 2), "");   // beyond the row's cells
  EXPECT_EQ(lines.Text(9, 0), "");   // beyond the lines
  EXPECT_EQ(lines.RowAt(4), -1);

  // While the report loads, one line says so, whatever the rows hold.
  lines.Update(rows, true);
  EXPECT_EQ(shown(), (std::vector<std::string>{"-1 0 - "}));
  EXPECT_EQ(lines.Text(0, 0), kLoadingText);
  EXPECT_EQ(lines.LineOf(0), -1);

  // A flat report of as many rows as the cap: every row a line, no room for markers.
  TreeRows flat(1);
  for (int i = 0; i < kMaxReportRows; ++i) flat.InsertItem("a", 0, 0);
  lines.Update(flat, false);
  EXPECT_EQ(lines.Count(), kMaxReportRows);
  EXPECT_EQ(lines.RowAt(kMaxReportRows - 1), kMaxReportRows - 1);
  EXPECT_EQ(lines.LineOf(kMaxReportRows - 1), kMaxReportRows - 1);
  EXPECT_FALSE(lines.Nested());
}

// Lines never outlive the rows they point into: once the rows are emptied, refilled or
// replaced by another report, the lines made from the old ones have nothing to read, not
// even the line that was selected or a row that was expanded, and nothing read throws.
TEST(ShownRowsTest, LinesOfRowsReplacedOrEmptiedReadNothing) {
  const auto report = [](int agencies) {
    TreeRows rows(2);
    for (int i = 0; i < agencies; ++i) {
      rows.SetItemText(rows.InsertItem("Agency " + std::to_string(i), 0, 0), 1, "x");
      rows.InsertItem("Campaign", 0, 1);
    }
    return rows;
  };
  struct Case {
    const char* name;
    std::function<void(TreeRows&)> replace;
  };
  const Case cases[] = {
      {"emptied", [](TreeRows& rows) { rows.DeleteAllItems(); }},
      {"emptied and filled with fewer rows",
       [](TreeRows& rows) {
         rows.DeleteAllItems();
         rows.InsertItem("Error!", 0, 0);
       }},
      {"given another report's rows", [&](TreeRows& rows) { rows = report(1); }},
      {"a copy of another report's rows",
       [&](TreeRows& rows) {
         const TreeRows other = report(2);
         rows = other;
       }},
      {"moved away", [](TreeRows& rows) { TreeRows taken(std::move(rows)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeRows rows = report(50);
    rows.Expand(0);
    ShownRows lines;
    lines.Update(rows, false);
    const int before = lines.Count();
    ASSERT_EQ(before, 51);
    c.replace(rows);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_FALSE(lines.Nested());
    for (int line = 0; line < before; ++line) {
      EXPECT_NO_THROW({
        EXPECT_EQ(lines.Text(line, 0), "");
        EXPECT_EQ(lines.Text(line, 1), "");
        EXPECT_EQ(lines.RowAt(line), -1);
        EXPECT_EQ(lines.Level(line), 0);
        EXPECT_EQ(lines.MarkerAt(line), ShownRows::kNoMarker);
        EXPECT_EQ(lines.LineOf(line), -1);
      }) << line;
    }
    // Made again, the lines are those of the rows now there.
    lines.Update(rows, false);
    EXPECT_EQ(lines.Count(), static_cast<int>(rows.VisibleRows().size()));
  }
  // Adding a row or changing one keeps the lines' rows.
  TreeRows rows = report(2);
  ShownRows lines;
  lines.Update(rows, false);
  rows.InsertItem("more", 0, 0);
  rows.SetItemText(0, 1, "y");
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Text(0, 1), "y");
}

// The lines made a slice at a time are the lines made at once; rows replaced between
// slices leave no lines.
TEST(ShownRowsTest, LinesMadeInSlicesAreTheLinesMadeAtOnce) {
  TreeRows rows(1);
  for (int i = 0; i < 1000; ++i) rows.InsertItem("r", 0, i % 4);
  for (int i = 0; i < 1000; i += 8) rows.Expand(i, i % 16 == 0);
  ShownRows whole;
  whole.Update(rows, false);
  ShownRows sliced;
  sliced.Begin(rows);
  int slices = 1;
  while (!sliced.Build(7)) {
    EXPECT_EQ(sliced.Count(), 0);  // nothing shown of lines not yet whole
    ++slices;
  }
  EXPECT_EQ(slices, (1000 + 6) / 7);
  ASSERT_EQ(sliced.Count(), whole.Count());
  for (int line = 0; line < whole.Count(); ++line) EXPECT_EQ(sliced.RowAt(line), whole.RowAt(line));
  EXPECT_EQ(sliced.Deepest(), 3);

  sliced.Begin(rows);
  EXPECT_FALSE(sliced.Build(10));
  rows.DeleteAllItems();
  EXPECT_TRUE(sliced.Build(10));
  EXPECT_EQ(sliced.Count(), 0);
}

// Each label is indented by its level, with its marker in the room just before it, and a
// click is on the marker only inside that room.
TEST(TreeLineLayoutTest, EachLevelIndentsTheLabelAndPutsTheMarkerJustBeforeIt) {
  constexpr int w = TreeLineLayout::kLevelWidth;
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const TreeLineLayout line{level};
    EXPECT_EQ(line.MarkerLeft(), level * w);
    // The label starts where the picture ends: one level further right per level.
    EXPECT_EQ(line.PictureWidth(), (level + 1) * w);
    EXPECT_EQ(line.PictureWidth() - line.MarkerLeft(), w);
    EXPECT_FALSE(line.OnMarker(level * w - 1));
    EXPECT_TRUE(line.OnMarker(level * w));
    EXPECT_TRUE(line.OnMarker(level * w + w - 1));
    EXPECT_FALSE(line.OnMarker((level + 1) * w + 2));
  }
}

// --- The download order ---

// A download that waits until the test lets it end, and keeps what it was asked.
class HeldDownloads {
 public:
  ReportOutcome operator()(const ROIReportArg& request, const std::atomic<bool>&) {
    std::unique_lock lock(mutex_);
    asked_.push_back(request.localFileName);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0; });
    --released_;
    ReportOutcome outcome;
    outcome.kind = ReportOutcome::kFailed;
    outcome.reason = "held " + request.localFileName;
    return outcome;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  size_t WaitAsked(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.size() >= count; });
    return asked_.size();
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  int released_ = 0;
};

// Waits until `count` reports are ready, however long their reading takes (ctest's limit
// ends a hang); true.
bool WaitForMessages(const platform::RecordingSink& sink, size_t count) {
  while (sink.Count(msg::WM_REPORT_READY) < count)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

TEST(ReportDownloadsTest, ARequestDuringADownloadRunsAfterItAndAnEqualOneDoesNot) {
  platform::RecordingSink window;
  HeldDownloads held;
  AnalyticsSettings settings;
  settings.reportPath = "/r";
  settings.groupId = "42";
  AnalyticsReports reports(window.id(), settings, std::ref(held));

  EXPECT_FALSE(reports.Loading(kPaidSearchReport));
  reports.Fetch(kPaidSearchReport, {2003, 8, 7});
  EXPECT_TRUE(reports.Loading(kPaidSearchReport));
  ASSERT_EQ(held.WaitAsked(1), 1u);
  reports.Fetch(kPaidSearchReport, {2003, 8, 7});  // the same: waits, then nothing new
  reports.Fetch(kDetailReport, {2003, 8, 7});      // switched mid-download
  // The list asked for last is the one loading.
  EXPECT_TRUE(reports.Loading(kDetailReport));
  EXPECT_FALSE(reports.Loading(kPaidSearchReport));
  EXPECT_EQ(reports.OnReportReady(), 0);           // nothing ended yet
  held.Release();
  ASSERT_TRUE(WaitForMessages(window, 1));
  // The first report goes to the Paid Search rows, then the Detail request starts.
  EXPECT_EQ(reports.OnReportReady(), kPaidSearchReport);
  EXPECT_TRUE(reports.Loading(kDetailReport));
  EXPECT_EQ(Lines(reports.Rows(kPaidSearchReport)),
            std::vector<std::string>{"0 Error!|held /r/PaidSearch42Day2003-08-07.xml"});
  EXPECT_TRUE(reports.Rows(kDetailReport).empty());
  ASSERT_EQ(held.WaitAsked(2), 2u);
  EXPECT_EQ(held.Asked()[1], "/r/Detail42Day2003-08-07.xml");
  reports.Fetch(kDetailReport, {2003, 8, 7});  // equal to the running one
  held.Release();
  ASSERT_TRUE(WaitForMessages(window, 2));
  EXPECT_EQ(reports.OnReportReady(), kDetailReport);
  EXPECT_EQ(reports.Rows(kDetailReport).size(), 1);
  EXPECT_FALSE(reports.Downloads().Running());
  EXPECT_FALSE(reports.Loading(kDetailReport));
  EXPECT_EQ(held.Asked().size(), 2u);
  EXPECT_EQ(reports.OnReportReady(), 0);

  // Once idle, asking again starts again.
  reports.Fetch(kDetailReport, {2003, 8, 7});
  EXPECT_EQ(held.WaitAsked(3), 3u);
  held.Release();
  reports.Close();
}

// --- A large report ---

// The heap's bytes in use at their highest since Reset, counted by the sanitizers'
// allocator hooks (every thread's); without a sanitizer nothing is counted.
class HeapPeak {
 public:
  static bool Counting() {
#ifdef HALVORY_COUNTS_HEAP
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
  }
  static void Reset() { peak_ = now_.load(); }
  static long long Now() { return now_.load(); }
  static long long Peak() { return peak_.load(); }

 private:
#ifdef HALVORY_COUNTS_HEAP
  static void OnMalloc(const volatile void*, size_t size) {
    const long long now = now_ += static_cast<long long>(size);
    long long peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void OnFree(const volatile void* pointer) {
    if (pointer)
      now_ -= static_cast<long long>(__sanitizer_get_allocated_size(pointer));
  }
#endif
  static inline std::atomic<long long> now_{0};
  static inline std::atomic<long long> peak_{0};
};

// A report on disk: what the download of a report found there already.
ReportOutcome OnDisk(const ROIReportArg&, const std::atomic<bool>&) {
  return {ReportOutcome::kOnDisk, {}, {}};
}

// Writes a Paid Search report of `rows` rows, each followed by `padding` bytes of an
// element the report does not show.
void WriteReport(const std::string& path, int rows, size_t padding) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\"?><report><data>"
         "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
         "<report-element-column column-name=\"clicks\" xml-attribute-name=\"c\"/>";
  const std::string pad = padding ? "<note text=\"" + std::string(padding, 'x') + "\"/>" : "";
  for (int i = 0; i < rows; ++i)
    out << "<row a=\"Agency " << i << "\" c=\"" << i << "\">" << pad << "</row>";
  out << "</data></report>";
}

class LargeReportTest : public ::testing::Test {
 protected:
  test_support::TempDir folder_;
  platform::RecordingSink window_;
  AnalyticsSettings settings_ = [this] {
    AnalyticsSettings s;
    s.reportPath = folder_.path();
    s.groupId = "42";
    return s;
  }();
  AnalyticsReports reports_{window_.id(), settings_, OnDisk};
};

TEST_F(LargeReportTest, IsReadOffTheWindowThreadInMemoryOfItsRowsNotOfItsBytes) {
  // 64 MiB of report for 4000 rows: the rows, not the bytes, take the memory.
  constexpr int kRows = 4000;
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  WriteReport(path, kRows, 17 * 1024);
  const long long fileBytes = static_cast<long long>(std::filesystem::file_size(path));
  ASSERT_GT(fileBytes, 64ll << 20);

  const bool counting = HeapPeak::Counting();
  const long long before = HeapPeak::Now();
  HeapPeak::Reset();
  reports_.Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_TRUE(WaitForMessages(window_, 1));
  const long long peak = HeapPeak::Peak() - before;
  // The worker has read it: the window thread takes rows, not a file.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(reports_.OnReportReady(), kPaidSearchReport);
  const TreeRows& rows = reports_.Rows(kPaidSearchReport);
  ASSERT_EQ(rows.size(), kRows);
  EXPECT_EQ(Lines(rows).back(), "0 Agency 3999||||3999");
  RecordProperty("peak_heap_bytes", std::to_string(peak));
  RecordProperty("file_bytes", std::to_string(fileBytes));
  if (counting) {
    // The rows' own memory is some 2 MB here; the whole file would be 64 MiB and more.
    EXPECT_LT(peak, 16ll << 20) << "peak heap " << peak << " for a file of " << fileBytes;
  }
}

// A report just fetched whose one row has a million attributes (13 MB): the reader hands
// the parser no more of it than the piece that went over the limit, holds a few pieces at
// most, says why nothing is shown, and keeps the file.
TEST_F(LargeReportTest, AnElementOfAMillionAttributesIsRefusedInBoundedMemoryAndKeepsItsFile) {
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?><report><data>"
           "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
           "<row a=\"Acme\"";
    for (int i = 0; i < 1000000; ++i) out << " x" << i << "=\"1\"";
    out << "/></data></report>";
  }
  const long long fileBytes = static_cast<long long>(std::filesystem::file_size(path));

  const bool counting = HeapPeak::Counting();
  ReportColumns columns = PaidSearchColumns();
  TreeRows rows(9);
  ReportReading reading;
  const long long before = HeapPeak::Now();
  HeapPeak::Reset();
  EXPECT_EQ(ReadReportFile(path, columns, rows, reading), ReportRead::kOverLimits);
  const std::uint64_t parsed = reading.bytesParsed;
  const long long peak = HeapPeak::Peak() - before;
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(columns[0].xmlAttributeName.empty());
  RecordProperty("bytes_parsed", std::to_string(parsed));
  RecordProperty("peak_heap_bytes", std::to_string(peak));
  RecordProperty("file_bytes", std::to_string(fileBytes));
  EXPECT_LT(parsed, 64u << 10) << "of a file of " << fileBytes;
  if (counting) {
    EXPECT_LT(peak, 4ll << 20) << "peak heap for a file of " << fileBytes;
  }

  AnalyticsReports reports(window_.id(), settings_, [](const ROIReportArg&, const std::atomic<bool>&) {
    return ReportOutcome{ReportOutcome::kOnDisk, {}, {}, true};
  });
  reports.Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_TRUE(WaitForMessages(window_, 1));
  EXPECT_EQ(reports.OnReportReady(), kPaidSearchReport);
  EXPECT_EQ(Lines(reports.Rows(kPaidSearchReport)),
            std::vector<std::string>{std::string("0 Error!|") + kOverLimitsText});
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), fileBytes);
}

// A stop is seen at each piece of the file the parser asks for, not only between elements:
// a stop set while the parser is inside a start tag of 8 MB (200 values within the limits)
// ends the reading at the next piece, far before the tag's end.
TEST_F(LargeReportTest, AStopTakesEffectWithinAnElement) {
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  std::uint64_t tagStart = 0;  // where "<report" begins
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n";
    tagStart = static_cast<std::uint64_t>(out.tellp());
    out << "<report";
    for (int i = 0; i < 200; ++i) out << " v" << i << "=\"" << std::string(40 << 10, 'v') << '"';
    out << "><data><row a=\"Acme\"/></data></report>";
  }
  const std::uint64_t tagBytes = std::filesystem::file_size(path);
  std::atomic<bool> stop{false};
  std::uint64_t stoppedAt = 0;
  ReportReading reading;
  reading.stop = &stop;
  reading.pieceHanded = [&](std::uint64_t handed) {
    // Well inside the tag: the stop comes from the reading itself, at one place.
    if (handed > tagStart + (1u << 20) && !stop) {
      stop = true;
      stoppedAt = handed;
    }
  };
  ReportColumns columns = PaidSearchColumns();
  TreeRows rows(9);
  const bool counting = HeapPeak::Counting();
  const long long before = HeapPeak::Now();
  HeapPeak::Reset();
  EXPECT_EQ(ReadReportFile(path, columns, rows, reading), ReportRead::kStopped);
  const long long peak = HeapPeak::Peak() - before;
  ASSERT_GT(stoppedAt, 0u) << "the reading never got inside the tag";
  EXPECT_EQ(reading.bytesParsed, stoppedAt) << "of a tag of " << tagBytes << " bytes";
  EXPECT_TRUE(rows.empty());
  RecordProperty("peak_heap_bytes", std::to_string(peak));
  if (counting) {
    EXPECT_LT(peak, 8ll << 20) << "the tag's 8 MB were read after the stop";
  }
}

// One token of a report (an attribute value, a name, a comment, ...) longer than a report
// ever needs is refused by the pass before the parser builds it: a value of 32 MB leaves
// the parser no more than the pieces up to the limit, in bounded memory.
TEST_F(LargeReportTest, AHugeValueOrCommentIsRefusedInBoundedMemoryAndKeepsItsFile) {
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  const std::string huge(32u << 20, 'v');
  const struct {
    const char* name;
    std::string row;
  } cases[] = {
      {"one value", "<row a=\"" + huge + "\"/>"},
      {"one comment", "<row a=\"Acme\"/><!--" + huge + "-->"},
  };
  const bool counting = HeapPeak::Counting();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary)
        << "<?xml version=\"1.0\"?><report><data>"
           "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
        << c.row << "</data></report>";
    const long long fileBytes = static_cast<long long>(std::filesystem::file_size(path));
    ReportColumns columns = PaidSearchColumns();
    TreeRows rows(9);
    ReportReading reading;
    const long long before = HeapPeak::Now();
    HeapPeak::Reset();
    EXPECT_EQ(ReadReportFile(path, columns, rows, reading), ReportRead::kOverLimits);
    const long long peak = HeapPeak::Peak() - before;
    EXPECT_TRUE(rows.empty());
    EXPECT_LT(reading.bytesParsed, kMaxReportTokenBytes + (128u << 10)) << "of " << fileBytes;
    RecordProperty(std::string("peak_heap_bytes ") + c.name, std::to_string(peak));
    if (counting) {
      EXPECT_LT(peak, 4ll << 20) << "peak heap for a file of " << fileBytes;
    }
    // Shown as too large, the file just fetched kept.
    const std::vector<std::string> lines = ShowFetched(path);
    EXPECT_TRUE(lines == std::vector<std::string>{std::string("0 Error!|") + kOverLimitsText})
        << lines.size() << " lines, the first of " << (lines.empty() ? 0 : lines[0].size())
        << " bytes";
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), fileBytes);
  }
}

// The most this process has held resident since Reset, above what it held then. Every
// page the parser touches counts, from the heap or from a mapping of its own, in any build
// but ThreadSanitizer's, whose shadow of each page is several times its size (and whose
// slowness makes writing and reading some 50 MB a case cost seconds).
class ResidentPeak {
 public:
#if defined(__SANITIZE_THREAD__)
  static constexpr bool kMeasures = false;
#elif defined(__has_feature)
  static constexpr bool kMeasures = !__has_feature(thread_sanitizer);
#else
  static constexpr bool kMeasures = true;
#endif
  // Lowers the kernel's high-water mark of the process to what it holds now.
  static bool Reset() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    start_ = Kilobytes("VmRSS:");
    return clear.good() && start_ >= 0;
  }
  static long long Peak() { return (Kilobytes("VmHWM:") - start_) << 10; }

 private:
  static long long Kilobytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(key)) return std::atoll(line.c_str() + key.size());
    return -1;
  }
  static inline long long start_ = 0;
};

// Whatever the parser builds of a report, counted by the pass before it or not, holds no
// more than its budget: a run of any token kind half as long again as the budget is refused
// with the line that says so, at a resident peak near the budget (the allocator adds to each
// small block, a sanitizer's allocator much), and the file just fetched is kept.
TEST_F(LargeReportTest, NoTokenKindTakesTheParserPastItsBudget) {
  // One thread reads here: the test is for the builds that measure.
  if (!ResidentPeak::kMeasures) GTEST_SKIP() << "the resident peak is not measured here";
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  const std::string decl = "<?xml version=\"1.0\"?>";
  const std::string open = "<report><data>" + kAgencyMapping;
  const std::string close = "</data></report>";
  const std::string report = open + "<row a=\"Acme\"/>" + close;
  const std::vector<std::string> kTooLarge{std::string("0 Error!|") + kOverLimitsText};
  // A text repeated: each piece some 64 KiB of it.
  const auto repeat = [](const std::string& text) {
    std::string piece;
    while (piece.size() < (64u << 10)) piece += text;
    return [piece](std::string& out, std::size_t) { out += piece; };
  };
  // An element whose name, or whose attribute's, is new: `before` i `after`.
  const auto numbered = [](const char* before, const char* after) {
    return [before, after](std::string& out, std::size_t i) {
      char digits[24];
      out.append(before).append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
      out.append(after);
    };
  };
  const struct {
    const char* name;
    std::string head;
    std::function<void(std::string&, std::size_t)> run;  // adds its i-th piece
    std::string tail;
    std::vector<std::string> lines;  // what the window shows
  } cases[] = {
      {"blanks before the root", decl, repeat(" \r\n\t"), report, kTooLarge},
      {"blanks after the root", decl + report, repeat("\n "), "", kTooLarge},
      {"blanks between a comment and the root", decl + "<!-- -->", repeat("  "), report,
       kTooLarge},
      {"a comment", decl + open + "<!--", repeat("c"), "-->" + close, kTooLarge},
      {"a processing instruction", decl + open + "<?pi ", repeat("p"), "?>" + close, kTooLarge},
      {"a CDATA section", decl + open + "<row a=\"Acme\"><![CDATA[", repeat("d"),
       "]]></row>" + close, kTooLarge},
      {"a name", decl + open + "<row", repeat("n"), " a=\"Acme\"/>" + close, kTooLarge},
      {"a value", decl + open + "<row a=\"", repeat("v"), "\"/>" + close, kTooLarge},
      {"character references in a value", decl + open + "<row a=\"", repeat("&#65;&#x20;"),
       "\"/>" + close, kTooLarge},
      // Each short, but the parser keeps every element name and attribute name it met.
      {"element names, each new", decl + open, numbered("<e", "/>"), close, kTooLarge},
      {"attribute names, each new", decl + open, numbered("<e a", "=\"\"/>"), close, kTooLarge},
      // A text goes to the reader a piece at a time, never held whole: it is shown.
      {"character references in a text", decl + open + "<row a=\"Acme\">",
       repeat(std::string(200, 't') + "&#65;&#x20;"), "</row>" + close, {"0 Acme"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Written as it is made: the test holds no more of it than a piece.
      std::ofstream out(path, std::ios::binary);
      out << c.head;
      std::size_t i = 0;
      for (std::size_t written = 0; written < kMaxReportParserBytes * 3 / 2;) {
        std::string piece;
        while (piece.size() < (1u << 20)) c.run(piece, i++);
        out << piece;
        written += piece.size();
      }
      out << c.tail;
    }
    const auto fileBytes = std::filesystem::file_size(path);
    ASSERT_TRUE(ResidentPeak::Reset()) << "the high-water mark of the process cannot be reset";
    const std::vector<std::string> lines = ShowFetched(path);
    const long long peak = ResidentPeak::Peak();
    RecordProperty(std::string("peak_resident_bytes ") + c.name, std::to_string(peak));
    EXPECT_TRUE(lines == c.lines)
        << lines.size() << " lines, the first " << (lines.empty() ? "" : lines[0].substr(0, 80));
    EXPECT_LT(peak, static_cast<long long>(2 * kMaxReportParserBytes + (8u << 20)))
        << "resident peak for a file of " << fileBytes;
    EXPECT_EQ(std::filesystem::file_size(path), fileBytes) << "the file just fetched was changed";
    std::filesystem::remove(path);
  }
}

TEST_F(LargeReportTest, AReportOfMoreRowsThanTheCapSaysSoAndKeepsItsFile) {
  const std::string path = folder_.path() + "/PaidSearch42Day2003-08-07.xml";
  WriteReport(path, kMaxReportRows + 1, 0);
  reports_.Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_TRUE(WaitForMessages(window_, 1));
  EXPECT_EQ(reports_.OnReportReady(), kPaidSearchReport);
  EXPECT_EQ(Lines(reports_.Rows(kPaidSearchReport)),
            std::vector<std::string>{std::string("0 Error!|") + kTooManyRowsText});
  EXPECT_TRUE(std::filesystem::exists(path));
  // The columns learned nothing from a report that was not shown.
  EXPECT_TRUE(reports_.Columns(kPaidSearchReport)[0].xmlAttributeName.empty());

  // A report of as many rows as the cap is shown whole.
  WriteReport(path, kMaxReportRows, 0);
  reports_.Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_TRUE(WaitForMessages(window_, 2));
  EXPECT_EQ(reports_.OnReportReady(), kPaidSearchReport);
  EXPECT_EQ(reports_.Rows(kPaidSearchReport).size(), kMaxReportRows);
}

}  // namespace
}  // namespace halvory::ui

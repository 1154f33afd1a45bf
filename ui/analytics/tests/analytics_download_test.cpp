// Analytics reports against the fake reporting service over https: what is sent, what is
// kept in the report folder, what each failure shows, and a prompt end.

#include "ui/analytics/analytics_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "engine/http/limits.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/fakes/analytics_fake.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/support/common.h"
#include "ui/common/messages.h"

namespace halvory::ui {
namespace {

using test_support::FilesIn;
using test_support::ReadWhole;
using test_support::ScopedEnv;
using test_support::TempDir;

class AnalyticsDownloadTest : public ::testing::Test {
 protected:
  AnalyticsDownloadTest() : profile_(std::make_shared<platform::MemoryProfile>()) {
    previous_ = platform::SetAppProfile(profile_);
    ResetConnectionTimeoutForTests();
    running_ = fakes::StartEngineFakes({fakes::AnalyticsServiceFake()}, *profile_);
    profile_->WriteString(kAnalyticsSection, "reportPath", folder_.path());
  }
  ~AnalyticsDownloadTest() override {
    running_.clear();
    platform::SetAppProfile(previous_);
    ResetConnectionTimeoutForTests();
  }

  fakes::FakeServer& Service() { return *running_.at(0).server; }
  std::unique_ptr<AnalyticsReports> Reports() {
    return std::make_unique<AnalyticsReports>(window_.id(), LoadAnalyticsSettings(*profile_));
  }
  // Waits for the worker's message and shows what it brought; the type shown.
  int Ready(AnalyticsReports& reports) {
    const size_t seen = messages_;
    while (window_.Count(msg::WM_REPORT_READY) <= seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    messages_ = window_.Count(msg::WM_REPORT_READY);
    return reports.OnReportReady();
  }
  static std::string Cell(const TreeRows& rows, int row, int column) {
    return rows.Row(row).cells.at(static_cast<size_t>(column));
  }

  TempDir folder_;
  std::shared_ptr<platform::MemoryProfile> profile_;
  std::shared_ptr<platform::Profile> previous_;
  std::vector<fakes::RunningEngineFake> running_;
  platform::RecordingSink window_;
  size_t messages_ = 0;
};

TEST_F(AnalyticsDownloadTest, SameReportTwiceSendsOneRequest) {
  auto reports = Reports();
  reports->Pending().SetTimeFormat(kWeekPeriod);
  reports->Fetch(kPaidSearchReport, {2003, 8, 3});
  ASSERT_EQ(Ready(*reports), kPaidSearchReport);

  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/RData/ReportDownload");
  EXPECT_EQ(requests[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "username=analyst&password=fake-analytics-pass"
            "&filename=channel%2FChannelCpaPaidSearchLast2.xml&company_name=HalvoryCST"
            "&report_group_id=4711&time_frame=Week&start_date=2003-08-03T00%3A00%3A00");

  // Kept under its name, alone in the folder, readable by its owner only.
  const std::string file = folder_ / "PaidSearch4711Week2003-08-03.xml";
  EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{"PaidSearch4711Week2003-08-03.xml"});
  EXPECT_EQ(ReadWhole(file), fakes::AnalyticsReportFor("channel/ChannelCpaPaidSearchLast2.xml",
                                                        "2003-08-03T00:00:00"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Two agencies at the top, four levels of rows below them, the fifth left out.
  const TreeRows& rows = reports->Rows(kPaidSearchReport);
  ASSERT_EQ(rows.VisibleRows().size(), 2u);
  EXPECT_EQ(Cell(rows, 0, 0), "Harbor Media");
  EXPECT_EQ(Cell(rows, 1, 0), "Campaign");
  EXPECT_EQ(Cell(rows, 1, 1), "Spring");
  EXPECT_EQ(Cell(rows, 2, 0), "Creative");
  EXPECT_EQ(rows.Row(3).level, 3);  // the figures below the ad group
  EXPECT_EQ(Cell(rows, 3, 0), "Referral Type");
  EXPECT_EQ(rows.size(), 2 * (1 + 2 * 3));
  EXPECT_FALSE(Cell(rows, 0, 4).empty());  // Clicks, from attribute "c"

  // Again, in a new window: the file is shown, nothing is sent.
  auto again = Reports();
  again->Pending().SetTimeFormat(kWeekPeriod);
  again->Fetch(kPaidSearchReport, {2003, 8, 3});
  ASSERT_EQ(Ready(*again), kPaidSearchReport);
  EXPECT_EQ(again->Rows(kPaidSearchReport).size(), rows.size());
  EXPECT_EQ(Service().Requests().size(), 1u);
}

TEST_F(AnalyticsDownloadTest, FailuresShowTheirReasonAndKeepNothing) {
  struct Case {
    const char* name;
    fakes::Fault fault;
    const char* password;
    std::string reason;
  } cases[] = {
      {"cut body", fakes::Fault::TruncatedBody, nullptr, "The report download broke off."},
      {"reset", fakes::Fault::ResetMidBody, nullptr, "The report download broke off."},
      {"status 500", fakes::Fault::Http500, nullptr,
       "The reporting service answered with status 500."},
      {"refused", fakes::Fault::Refuse, nullptr, "Could not connect to the reporting service."},
      {"garbage", fakes::Fault::Garbage, nullptr, kNotAReportText},
      {"wrong password", fakes::Fault::None, "wrong", "Report not authorized."},
  };
  for (const Case& c : cases) {
    Service().SetFault(c.fault);
    if (c.password) profile_->WriteString(kAnalyticsSection, "p", c.password);
    auto reports = Reports();
    reports->Fetch(kDetailReport, {2003, 8, 7});
    ASSERT_EQ(Ready(*reports), kDetailReport) << c.name;
    const TreeRows& rows = reports->Rows(kDetailReport);
    ASSERT_EQ(rows.size(), 1) << c.name;
    EXPECT_EQ(Cell(rows, 0, 0), "Error!") << c.name;
    EXPECT_EQ(Cell(rows, 0, 1), c.reason) << c.name;
    EXPECT_TRUE(FilesIn(folder_.path()).empty()) << c.name;
  }

  // Mended, the same report is fetched and kept.
  Service().SetFault(fakes::Fault::None);
  profile_->WriteString(kAnalyticsSection, "p", "fake-analytics-pass");
  Service().ClearRequests();
  auto reports = Reports();
  reports->Fetch(kDetailReport, {2003, 8, 7});
  ASSERT_EQ(Ready(*reports), kDetailReport);
  EXPECT_EQ(Service().Requests().size(), 1u);
  EXPECT_EQ(reports->Rows(kDetailReport).VisibleRows().size(), 2u);
  EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{"Detail4711Day2003-08-07.xml"});
}

// A worker that cannot be started (the process at its thread limit, or out of memory:
// whatever the start throws) and a worker whose download throws, a standard exception or
// any other, end the request with an "Error!" row that says why; the next request is
// taken as before.
TEST_F(AnalyticsDownloadTest, AWorkerThatCannotStartOrThrowsEndsInAnErrorRow) {
  const auto noThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  struct Case {
    const char* name;
    ReportDownloads::Download download;
    ReportDownloads::StartThread start;
    std::string reasonStart;
  } cases[] = {
      {"no thread", DownloadReport, noThread, "Could not start the report download: "},
      {"no memory for a thread", DownloadReport,
       [](std::function<void()>) -> std::thread { throw std::bad_alloc(); },
       "Could not start the report download: std::bad_alloc"},
      {"out of memory",
       [](const ROIReportArg&, const std::atomic<bool>&) -> ReportOutcome {
         throw std::bad_alloc();
       },
       ReportDownloads::StartStdThread, "The report could not be shown (std::bad_alloc: "},
      {"not standard",
       [](const ROIReportArg&, const std::atomic<bool>&) -> ReportOutcome { throw 42; },
       ReportDownloads::StartStdThread,
       "The report could not be shown (an exception of an unknown type)."},
  };
  for (const Case& c : cases) {
    AnalyticsReports reports(window_.id(), LoadAnalyticsSettings(*profile_), c.download, c.start);
    for (const CivilDay day : {CivilDay{2003, 8, 7}, CivilDay{2003, 8, 8}}) {
      reports.Fetch(kDetailReport, day);
      ASSERT_EQ(Ready(reports), kDetailReport) << c.name;
      EXPECT_FALSE(reports.Loading(kDetailReport)) << c.name;
      const TreeRows& rows = reports.Rows(kDetailReport);
      ASSERT_EQ(rows.size(), 1) << c.name;
      EXPECT_EQ(Cell(rows, 0, 0), "Error!") << c.name;
      EXPECT_EQ(Cell(rows, 0, 1).rfind(c.reasonStart, 0), 0u) << c.name << ": " << Cell(rows, 0, 1);
    }
  }
  EXPECT_TRUE(Service().Requests().empty());
}

TEST_F(AnalyticsDownloadTest, UnknownGroupAndMissingEndpoint) {
  profile_->WriteString(kAnalyticsSection, "groupId", "99");
  auto reports = Reports();
  reports->Fetch(kCreativeReport, {2003, 8, 7});
  ASSERT_EQ(Ready(*reports), kCreativeReport);
  EXPECT_EQ(Cell(reports->Rows(kCreativeReport), 0, 1), "Report unavailable.");

  profile_->DeleteKey("Endpoints", "analytics");
  Service().ClearRequests();
  reports->Fetch(kCreativeReport, {2003, 8, 8});
  ASSERT_EQ(Ready(*reports), kCreativeReport);
  EXPECT_EQ(Cell(reports->Rows(kCreativeReport), 0, 1), "Missing setting Endpoints/analytics.");
  EXPECT_TRUE(Service().Requests().empty());
  EXPECT_TRUE(FilesIn(folder_.path()).empty());
}

TEST_F(AnalyticsDownloadTest, ARedirectToAnotherHostIsNotFollowed) {
  fakes::FakeServer elsewhere;
  fakes::ScriptedReply moved;
  moved.status = 302;
  moved.headers = {{"Location", elsewhere.BaseUrl() + "/RData/ReportDownload"}};
  Service().On("POST", "/RData/ReportDownload", moved);
  auto reports = Reports();
  reports->Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_EQ(Ready(*reports), kPaidSearchReport);
  EXPECT_EQ(Cell(reports->Rows(kPaidSearchReport), 0, 0), "Error!");
  EXPECT_TRUE(elsewhere.Requests().empty());  // the password went nowhere else
  EXPECT_TRUE(FilesIn(folder_.path()).empty());
}

TEST_F(AnalyticsDownloadTest, AReportLargerThanAnyReplyIsKeptAndShown) {
  // A report is a file: it goes to its file as it comes, under the reports' own cap,
  // not the cap of the replies the engines send.
  // Its padding is comments of 60 KiB each, below the longest token of a report.
  fakes::ScriptedReply big;
  big.status = 200;
  big.body =
      fakes::AnalyticsReportFor("channel/ChannelCpaPaidSearchLast2.xml", "2003-08-03T00:00:00");
  while (big.body.size() <= kDefaultMaxXmlReplyBytes + (1u << 20))
    big.body += "<!--" + std::string(60u << 10, 'x') + "-->";
  Service().On("POST", "/RData/ReportDownload", big);
  auto reports = Reports();
  reports->Pending().SetTimeFormat(kWeekPeriod);
  reports->Fetch(kPaidSearchReport, {2003, 8, 3});
  ASSERT_EQ(Ready(*reports), kPaidSearchReport);
  EXPECT_EQ(ReadWhole(folder_ / "PaidSearch4711Week2003-08-03.xml"), big.body);
  const TreeRows& rows = reports->Rows(kPaidSearchReport);
  EXPECT_EQ(rows.size(), 2 * (1 + 2 * 3));
  EXPECT_EQ(Cell(rows, 0, 0), "Harbor Media");
}

TEST_F(AnalyticsDownloadTest, WithoutAFolderTheReportsGoToThePrivateCache) {
  TempDir cache;
  ScopedEnv xdg("XDG_CACHE_HOME", cache.path());
  profile_->WriteString(kAnalyticsSection, "reportPath", "");
  auto reports = Reports();
  reports->Fetch(kPaidSearchReport, {2003, 8, 7});
  ASSERT_EQ(Ready(*reports), kPaidSearchReport);
  const std::string folder = cache / "halvory/analytics";
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"PaidSearch4711Day2003-08-07.xml"});
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AnalyticsDownloadTest, SwitchingTypeMidDownloadShowsEachInItsOwnList) {
  Service().SetFault(fakes::Fault::Delay, std::chrono::milliseconds(150));
  auto reports = Reports();
  reports->Fetch(kPaidSearchReport, {2003, 8, 7});
  reports->Fetch(kDetailReport, {2003, 8, 7});  // while the first is on its way
  ASSERT_EQ(Ready(*reports), kPaidSearchReport);
  EXPECT_EQ(Cell(reports->Rows(kPaidSearchReport), 0, 0), "Harbor Media");
  ASSERT_EQ(Ready(*reports), kDetailReport);
  const TreeRows& detail = reports->Rows(kDetailReport);
  EXPECT_EQ(Cell(detail, 0, 0), "Harbor Media");
  EXPECT_EQ(Cell(detail, 2, 3), "blue widgets");  // Search String of the creative row
  const auto requests = Service().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Param("filename"), "channel/ChannelDetailPaidSearchLast2.xml");
}

TEST_F(AnalyticsDownloadTest, ClosingDuringADelayedDownloadIsPromptAndKeepsNothing) {
  // The reply would come only when the server stops: a close that waited for it would
  // hang until ctest's limit.
  Service().SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
  auto reports = Reports();
  reports->Fetch(kPaidSearchReport, {2003, 8, 7});
  while (Service().Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(Service().Requests().size(), 1u);
  reports->Close();  // the window's end: the transfer stops, the worker is joined
  EXPECT_FALSE(reports->Downloads().Running());
  EXPECT_TRUE(FilesIn(folder_.path()).empty());
  reports.reset();
}

}  // namespace
}  // namespace halvory::ui

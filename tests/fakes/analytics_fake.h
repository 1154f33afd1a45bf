#pragma once
// The outside analytics reporting service: one form post to /RData/ReportDownload that
// names the report file, the account, the report group, the period kind and its start,
// answered with the report as an XML document. Its reports name their columns in
// "report-element-column" elements with attribute names of the service's own (not the
// column keys) and nest their rows five levels deep. A wrong password gets the service's
// HTML page saying "Not Authorized", an unknown group or report one saying that the
// report is "not available", both with status 200.

#include <string>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

struct AnalyticsAccount {
  std::string userName = "analyst";
  std::string password = "fake-analytics-pass";
  std::string groupId = "4711";
};

inline constexpr char kAnalyticsDownloadPath[] = "/RData/ReportDownload";

// Scripts the service on `server` for `account`.
void InstallAnalyticsFake(FakeServer& server, const AnalyticsAccount& account = {});

// The report the service sends for a report file ("channel/ChannelCpaPaidSearchLast2.xml",
// "channel/ChannelDetailPaidSearchLast2.xml", "channel/ChannelCreativeChannelLast2.xml")
// and period start; "" for a file it does not know.
std::string AnalyticsReportFor(const std::string& fileName, const std::string& startDate);

// The fake of halvory-fake-engines: host "analytics" (https), and the account in the
// profile's "Analytics" section.
EngineFake AnalyticsServiceFake();

}  // namespace halvory::fakes

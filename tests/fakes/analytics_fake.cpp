/*
 * Scripts the analytics reporting service for tests. One POST route checks the account's user name
 * and password, then the report group, company name and period kind. It answers with an XML report
 * built by AnalyticsReportFor, or with an HTML page naming the refusal. Reports are built from
 * column tables and nested row elements. Their figures come from a seed derived from the period
 * start, so different periods give different but repeatable numbers.
 */
#include "tests/fakes/analytics_fake.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// A report column: the service's key and the attribute its rows carry it in.
struct Column {
  const char* key;
  const char* attribute;
};

// Each table lists a report's columns in order; Columns turns each entry into one
// report-element-column element, with the key also used as its label.
constexpr Column kPaidSearch[] = {
    {"agency-name", "ag"},      {"campaign-name", "cp"},      {"creative-name", "cr"},
    {"refer-type", "rt"},       {"clicks", "c"},              {"ad-spend", "sp"},
    {"total-conversions-to", "tc"}, {"clicks-fraction", "cf"}, {"clicks-tier-fraction", "ctf"},
};
constexpr Column kDetailHead[] = {
    {"agency-name", "ag"}, {"campaign-name", "cp"}, {"creative-name", "cr"},
    {"search-string", "q"}, {"refer-type", "rt"},
};
constexpr Column kCreativeHead[] = {{"creative-name", "cr"}, {"agency-name", "ag"}};
// The figures of the Detail and Creative reports, after their first columns.
constexpr Column kFigures[] = {
    {"clicks", "c"},          {"transactions", "tx"},    {"revenue", "rv"},
    {"ad-spend", "sp"},       {"billed-clicks", "bc"},   {"total-placement", "tp"},
    {"transaction-rate", "tr"}, {"cpa", "cpa"},          {"roas", "ro"},
    {"cpc", "cpc"},           {"mean-placement", "mp"},  {"clicks-fraction", "cf"},
    {"clicks-tier-fraction", "ctf"},
};

// Builds ` name="value"` with the value escaped, so an agency such as "Lantern & Co" arrives as
// "Lantern &amp; Co".
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + platform::XmlEscape(value) + "\"";
}

template <size_t N>
std::string Columns(const Column (&columns)[N]) {
  std::string out;
  for (const Column& c : columns)
    out += "<report-element-column" + Attr("column-name", c.key) +
           Attr("xml-attribute-name", c.attribute) + Attr("label", c.key) + "/>";
  return out;
}

// Figures that differ from one period to the next.
std::string Figures(int seed, bool detail) {
  // With seed 5, c is 19 and sp is 20. A paid-search row adds tc 1 (5 % 5 + 1); a detail row adds
  // tx 2, rv 35 and bc 17.
  std::string out = Attr("rt", "1") + Attr("c", std::to_string(seed * 3 + 4)) +
                    Attr("sp", std::to_string(seed * 2 + 10)) + Attr("cf", "0.25") +
                    Attr("ctf", "0.5");
  if (!detail) return out + Attr("tc", std::to_string(seed % 5 + 1));
  return out + Attr("tx", std::to_string(seed % 4 + 1)) + Attr("rv", std::to_string(seed * 7)) +
         Attr("bc", std::to_string(seed * 3 + 2)) + Attr("tp", "3") + Attr("tr", "12") +
         Attr("cpa", "9") + Attr("ro", "140") + Attr("cpc", "2") + Attr("mp", "2");
}

// Agency > campaign > creative > keyword (figures only) > match type, a row five levels
// down that no reader shows.
std::string AgencyRows(int seed, bool detail) {
  std::string out;
  // Two agencies, each with two campaigns, each holding one creative, one keyword and one match.
  // Each level down adds 1 to the seed, so nested figures differ from their parent's.
  for (const char* agency : {"Harbor Media", "Lantern & Co"}) {
    out += "<row" + Attr("ag", agency) + Figures(seed, detail) + ">";
    for (const char* campaign : {"Spring", "Autumn"}) {
      out += "<campaign" + Attr("cp", campaign) + Figures(seed + 1, detail) + ">";
      out += "<creative" + Attr("cr", std::string(campaign) + " ad") +
             (detail ? Attr("q", "blue widgets") : "") + Figures(seed + 2, detail) + ">";
      out += "<keyword" + Figures(seed + 3, detail) + "><match" + Figures(seed + 4, detail) +
             "/></keyword>";
      out += "</creative></campaign>";
    }
    out += "</row>";
  }
  return out;
}

std::string CreativeRows(int seed) {
  std::string out;
  for (const char* creative : {"Spring ad", "Autumn ad"}) {
    out += "<row" + Attr("cr", creative) + Figures(seed, true) + ">";
    out += "<agency" + Attr("ag", "Harbor Media") + Figures(seed + 1, true) + "/>";
    out += "</row>";
  }
  return out;
}

// Folds the digits of the start into 0 to 96 and ignores every other character: "3-15" goes 3, 22,
// then 159 % 97 = 62. A start with no digits gives 0.
int SeedOf(const std::string& startDate) {
  int seed = 0;
  for (char c : startDate)
    if (c >= '0' && c <= '9') seed = (seed * 7 + (c - '0')) % 97;
  return seed;
}

std::string Page(const std::string& text) {
  return "<html><head><title>Report Download</title></head><body><p>" + text +
         "</p></body></html>";
}

}  // namespace

std::string AnalyticsReportFor(const std::string& fileName, const std::string& startDate) {
  const int seed = SeedOf(startDate);
  std::string data;
  if (fileName == "channel/ChannelCpaPaidSearchLast2.xml")
    data = Columns(kPaidSearch) + AgencyRows(seed, false);
  else if (fileName == "channel/ChannelDetailPaidSearchLast2.xml")
    data = Columns(kDetailHead) + Columns(kFigures) + AgencyRows(seed, true);
  else if (fileName == "channel/ChannelCreativeChannelLast2.xml")
    data = Columns(kCreativeHead) + Columns(kFigures) + CreativeRows(seed);
  else
    return "";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report" + Attr("file", fileName) +
         Attr("start", startDate) + "><data>" + data + "</data></report>";
}

void InstallAnalyticsFake(FakeServer& server, const AnalyticsAccount& account) {
  server.On("POST", kAnalyticsDownloadPath, [account](const CapturedRequest& request) {
    ScriptedReply reply;
    reply.contentType = "text/html; charset=utf-8";
    // Credentials are checked first, so a wrong password gets Not Authorized even for an unknown
    // report or group.
    if (request.Param("username") != account.userName ||
        request.Param("password") != account.password) {
      reply.body = Page("Not Authorized: the user name or password is wrong.");
      return reply;
    }
    // Any mismatch here, or a file AnalyticsReportFor does not know, leaves the report empty and
    // selects the not-available page.
    const std::string report =
        request.Param("report_group_id") == account.groupId &&
                request.Param("company_name") == "HalvoryCST" && !request.Param("time_frame").empty()
            ? AnalyticsReportFor(request.Param("filename"), request.Param("start_date"))
            : "";
    if (report.empty()) {
      reply.body = Page("The report is not available for this group.");
      return reply;
    }
    // Only a report switches the content type to XML; both refusals stay HTML with the reply's
    // default status.
    reply.contentType = "text/xml; charset=utf-8";
    reply.body = report;
    return reply;
  });
}

// The install uses a default account, as does `account` here. So the user name, password and group
// written under keys u, p and groupId of the Analytics section are the ones the route checks.
EngineFake AnalyticsServiceFake() {
  const AnalyticsAccount account;
  return {"Analytics",
          {{"analytics", true}},
          [](FakeServer& server) { InstallAnalyticsFake(server); },
          {{"Analytics", "u", account.userName},
           {"Analytics", "p", account.password},
           {"Analytics", "groupId", account.groupId}}};
}

}  // namespace halvory::fakes

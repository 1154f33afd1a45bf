/*
 * Builds the SOAP request text for the Yahoo web services and reads their replies into records.
 * Envelope wraps one operation body from the builders, such as GetAccounts or AddReportRequest, in
 * a header that carries credentials, license and account ids, and escapes every header value. The
 * reply readers share ScanChildren, which records an element's children by name until a required
 * set is complete; elements that never complete the set are skipped. AddressRefusal checks a
 * service or report address against the profile's location host and engine domain before that
 * address is used.
 */
#include "adapters/webservice/yahoo_ws_api.h"

#include <algorithm>
#include <climits>
#include <map>

#include "adapters/webservice/soap_common.h"
#include "engine/http/url.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/xml_escape.h"

namespace halvory::yahoo_ws {
namespace {

using platform::XmlEscape;

// Seven days of 1440 minutes each; ReportInterval never returns more than this.
constexpr int kMaxInterval = 10080;  // a week

std::string Text(std::string_view value) {
  return XmlEscape(value);
}

// The children of an element in document order, each name with the text of its first
// element, up to the child that completes `names` (an element without text counts, with
// ""). Complete when every name was seen.
struct SeenChildren {
  // Keyed by child name with a transparent comparator, so lookups can take a string_view; emplace
  // keeps the first child when a name repeats.
  std::map<std::string, ReplyText, std::less<>> values;
  bool complete = false;
  bool Has(std::string_view name) const { return values.find(name) != values.end(); }
  // Callers must check Has or complete first, because the lookup does not guard against a missing
  // name.
  const ReplyText& operator[](std::string_view name) const { return values.find(name)->second; }
};

SeenChildren ScanChildren(const XmlNode& element, std::initializer_list<std::string_view> names) {
  SeenChildren seen;
  for (const XmlNode& child : soap::ChildElements(element)) {
    seen.values.emplace(child.Name(), child.Text());
    // The set is tested again after each child, so the scan stops at the first child that
    // completes it, and later children are not recorded. Example: names {bid, cutOffBid} over the
    // children bid, x, cutOffBid, y record bid, x and cutOffBid, and stop before y.
    seen.complete = std::all_of(names.begin(), names.end(),
                                [&](std::string_view name) { return seen.Has(name); });
    if (seen.complete) break;
  }
  return seen;
}

// Scheme and host of an absolute http(s) address, the host lower case and without its
// port; empty when it is not one. An address with user information before its host is
// not one either: the host it names is not the one a reader sees first.
UrlOrigin ServiceOrigin(const std::string& url) {
  // Rejects an origin with user information, an empty host, or a scheme other than http or https.
  // Callers test for the empty host of the result that comes back.
  UrlOrigin origin = OriginOf(url);
  if (origin.userInfo || origin.host.empty() ||
      (origin.scheme != "http" && origin.scheme != "https"))
    return {};
  return origin;
}

// The Endpoints location setting reduced to its origin; the host is empty when the setting is
// unset or is not an http(s) address.
UrlOrigin ConfiguredLocation() {
  return ServiceOrigin(
      platform::AppProfile().GetString("Endpoints", kLocationHost.key, ""));
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string LocationPath() {
  return std::string("/services/") + kApiVersion + "/LocationService";
}

std::string EngineDomain() {
  // An empty domain setting falls back to the location host, which is itself empty when that
  // setting is not a usable http(s) address.
  std::string domain = platform::AppProfile().GetString("Endpoints", kDomainKey, "");
  return domain.empty() ? ConfiguredLocation().host : domain;
}

std::string ServiceNamespace(std::string_view domain) {
  return "http://" + std::string(domain) + "/" + kApiVersion;
}

std::string Envelope(const Header& header, const std::string& operation) {
  std::string out;
  out.reserve(1200 + operation.size());
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<soap:Envelope\n";
  out += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
  out += " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"\n";
  // The default namespace that the operation's unprefixed elements fall into.
  out += " xmlns=\"" + Text(header.serviceNamespace) + "\"\n";
  out += " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n";
  out += " soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"\n";
  out += " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n";
  out += "<soap:Header>\n";
  out += "  <wsse:Security xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\">\n";
  out += "    <wsse:UsernameToken soapenc:arrayType=\"xsd:string[2]\" xsi:type=\"soapenc:Array\">\n";
  out += "      <wsse:Username>" + Text(header.userName) + "</wsse:Username>\n";
  out += "      <wsse:Password>" + Text(header.password) + "</wsse:Password>\n";
  out += "    </wsse:UsernameToken>\n";
  out += "  </wsse:Security>\n";
  out += "  <license>" + Text(header.license) + "</license>\n";
  out += "  <masterAccountID>" + Text(header.masterAccountId) + "</masterAccountID>\n";
  out += "  <accountID>" + Text(header.accountId) + "</accountID>\n";
  out += "<onBehalfOfUsername>" + Text(header.onBehalfOfUserName) + "</onBehalfOfUsername>\n";
  out += "<onBehalfOfPassword>" + Text(header.onBehalfOfPassword) + "</onBehalfOfPassword>\n";
  out += "</soap:Header>";
  out += "<soap:Body>\n";
  // The operation body is inserted as given; each builder below escapes its own values with Text.
  out += operation;
  out += "</soap:Body>\n";
  out += "</soap:Envelope>\n";
  return out;
}

std::string GetMasterAccountLocation() {
  return "  <getMasterAccountLocation/>\n";
}

std::string GetAccounts() {
  return "  <getAccounts/>\n";
}

std::string GetBidsForBestRank(const std::string& adGroupId, const std::string& keyword) {
  return "  <getBidsForBestRank>    <adGroupID>\n" + Text(adGroupId) + "</adGroupID>\n" +
         "    <keyword>" + Text(keyword) + "</keyword>\n" + "  </getBidsForBestRank>\n";
}

std::string GetKeywordSponsoredSearchMaxBid(const std::string& keywordId) {
  return "  <getKeywordSponsoredSearchMaxBid>    <keywordID>" + Text(keywordId) +
         "    </keywordID>\n  </getKeywordSponsoredSearchMaxBid>\n";
}

std::string UpdateSponsoredSearchMaxBidForKeyword(const std::string& keywordId, int cents) {
  // The cents are divided by 100 and printed with two decimals: 135 gives "1.35" and 7 gives
  // "0.07".
  return "  <updateSponsoredSearchMaxBidForKeyword>    <keywordID>" + Text(keywordId) +
         "    </keywordID>\n    <maxBid>" + platform::Format("%0.2f", cents / 100.0) +
         "    </maxBid>\n  </updateSponsoredSearchMaxBidForKeyword>\n";
}

std::string GetCampaignsByAccountId(const std::string& accountId) {
  return "  <getCampaignsByAccountID>\n    <accountID>" + Text(accountId) +
         "    </accountID>\n    <includeDeleted>false</includeDeleted>\n"
         "  </getCampaignsByAccountID>\n";
}

std::string GetAdGroupsByCampaignId(const std::string& campaignId) {
  return "  <getAdGroupsByCampaignID>\n    <campaignID>" + Text(campaignId) +
         "    </campaignID>\n    <includeDeleted>false</includeDeleted>\n"
         "    <startElement>0</startElement>\n    <numElements>1000</numElements>\n"
         "  </getAdGroupsByCampaignID>\n";
}

std::string GetKeywordsByAdGroupId(const std::string& adGroupId) {
  return "  <getKeywordsByAdGroupID>\n  <adGroupId>" + Text(adGroupId) +
         "    </adGroupId>\n    <includeDeleted>false</includeDeleted>\n"
         "    <startElement>0</startElement>\n    <numElements>1000</numElements>\n"
         "  </getKeywordsByAdGroupID>\n";
}

std::string AddReportRequest(const std::string& accountId, std::time_t now, int days) {
  auto stamp = [](std::time_t moment) {
    // tm_year counts from 1900 and tm_mon from 0, which is why both offsets are added.
    const std::tm t = platform::LocalTime(moment);
    return platform::Format("%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                            t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  };
  // The start is `days` steps of 86400 seconds before now, so days 3 puts it 259200 seconds
  // earlier. Both ends are stamped in local time.
  const std::time_t start = now - static_cast<std::time_t>(days) * 86400;
  return "  <addReportRequest>\n    <accountID>" + Text(accountId) +
         "</accountID>\n    <reportRequest>\n<startDate>" + stamp(start) +
         "</startDate>\n<endDate>" + stamp(now) +
         "</endDate>\n      <reportName>account report</reportName>\n"
         "      <reportType>KeywordSummary</reportType>\n    </reportRequest>\n"
         "    <FileOutputFormat>      <fileOutputType>XML</fileOutputType>\n"
         "      <zipped>false</zipped>\n    </FileOutputFormat>  </addReportRequest>\n";
}

std::string GetReportDownloadUrl(const std::string& reportId) {
  return "  <getReportDownloadUrl>\n    <reportID>" + Text(reportId) +
         "</reportID>\n  </getReportDownloadUrl>\n";
}

std::string AddressRefusal(std::string_view url) {
  // An address that is not an absolute http(s) address, or that carries user information, is
  // refused outright, and the refusal quotes the address as given.
  const UrlOrigin target = ServiceOrigin(std::string(url));
  if (target.host.empty())
    return "Error: Refused the service address \"" + std::string(url) + "\".";
  const UrlOrigin location = ConfiguredLocation();
  // An https target always passes this step. Plain http passes only when a location host is
  // configured with the same scheme: with an https location, an http target is refused; with an
  // http location, it passes.
  if (target.scheme != "https" && (location.host.empty() || target.scheme != location.scheme))
    return "Error: Refused the " + target.scheme + " address on host " + target.host + ".";
  // A target on exactly the location host is accepted; both hosts are compared as lower-cased
  // origins.
  if (!location.host.empty() && target.host == location.host) return {};
  // The domain setting is lowered so that it can be compared with the lower-cased host.
  const std::string domain = platform::AsciiLower(
      platform::AppProfile().GetString("Endpoints", kDomainKey, ""));
  // Accepts the domain itself or any host under it. The leading dot keeps "shopexample.org" from
  // passing for the domain "example.org". An empty domain setting accepts nothing at this step.
  if (!domain.empty() && (target.host == domain || EndsWith(target.host, "." + domain)))
    return {};
  return "Error: Refused the address on foreign host " + target.host + ".";
}

// Gives one of three results. With no fault there is nothing. A fault without text gives the fixed
// withoutText message. Any other fault gives the prefix followed by the fault's shown text.
std::optional<std::string> FaultStatus(const XmlReply& reply, const FaultTexts& texts) {
  std::optional<ReplyText> fault = soap::FaultText(reply);
  if (!fault) return std::nullopt;
  if (fault->empty()) return std::string(texts.withoutText);
  return texts.prefix + fault->Shown();
}

std::optional<ReplyText> ResultText(const XmlReply& reply, std::string_view name) {
  // Only the first match counts. An element that is present but empty yields an empty ReplyText,
  // which callers can tell apart from a missing element.
  const XmlNode element = reply.FirstElementByTagName(name);
  if (!element) return std::nullopt;
  return element.Text();
}

std::optional<ReplyText> KeywordMaxBid(const XmlReply& reply) {
  // The response element may carry its namespace's prefix ("ns1:...").
  constexpr std::string_view kResponse = "getKeywordSponsoredSearchMaxBidResponse";
  // Scans every element because the namespace prefix is not known in advance. The name after the
  // first colon, or the whole name when there is no colon, must equal the response name exactly.
  for (const XmlNode& response : reply.ElementsByTagName("*")) {
    const std::string name = response.Name();
    const size_t colon = name.find(':');
    if (std::string_view(name).substr(colon == std::string::npos ? 0 : colon + 1) != kResponse)
      continue;
    // The first response that has an out child wins; a response without one is passed over and the
    // scan goes on.
    if (const XmlNode out = response.FirstElementByTagName("out")) return out.Text();
  }
  return std::nullopt;
}

std::optional<BestRankBids> ReadBestRankBids(const XmlReply& reply) {
  std::optional<BestRankBids> out;
  // Every complete out element overwrites the result, so the last one in the document is returned.
  for (const XmlNode& element : reply.ElementsByTagName("out")) {
    const SeenChildren seen = ScanChildren(element, {"bid", "cutOffBid"});
    if (!seen.complete) continue;
    BestRankBids bids{seen["bid"].AsDouble(), seen["cutOffBid"].AsDouble()};
    // Uses exact double equality: a bid of 0.80 with a cut-off of 0.80 becomes 0.79, one cent
    // under the cut-off.
    if (bids.cutOff == bids.bid) bids.bid -= 0.01;
    out = bids;
  }
  return out;
}

std::vector<Account> ReadAccounts(const XmlReply& reply) {
  std::vector<Account> out;
  for (const XmlNode& element : reply.ElementsByTagName("Account")) {
    const SeenChildren seen = ScanChildren(element, {"ID", "name"});
    if (!seen.complete) continue;
    Account account;
    // ID and websiteURL go through RecordValue together with the record's refusedValue; the name
    // is taken only as shown text.
    account.accountId = seen["ID"].RecordValue(account.refusedValue);
    account.accountName = seen["name"].Shown();
    // websiteURL is optional and is read only if it appeared before ID and name completed the
    // scan, since ScanChildren stops there.
    if (seen.Has("websiteURL"))
      account.websiteUrl = seen["websiteURL"].RecordValue(account.refusedValue);
    out.push_back(std::move(account));
  }
  return out;
}

std::vector<Campaign> ReadCampaigns(const XmlReply& reply) {
  std::vector<Campaign> out;
  for (const XmlNode& element : reply.ElementsByTagName("Campaign")) {
    const SeenChildren seen = ScanChildren(element, {"ID", "name"});
    if (!seen.complete) continue;
    Campaign campaign;
    campaign.id = seen["ID"].RecordValue(campaign.refusedValue);
    campaign.name = seen["name"].Shown();
    out.push_back(std::move(campaign));
  }
  return out;
}

std::vector<AdGroup> ReadAdGroups(const XmlReply& reply) {
  std::vector<AdGroup> out;
  for (const XmlNode& element : reply.ElementsByTagName("AdGroup")) {
    const SeenChildren seen =
        ScanChildren(element, {"ID", "name", "sponsoredSearchMaxBid", "campaignID"});
    if (!seen.complete) continue;
    AdGroup group;
    group.id = seen["ID"].RecordValue(group.refusedValue);
    group.name = seen["name"].Shown();
    group.maxCpc = seen["sponsoredSearchMaxBid"].RecordValue(group.refusedValue);
    group.campaignId = seen["campaignID"].RecordValue(group.refusedValue);
    out.push_back(std::move(group));
  }
  return out;
}

std::vector<KeywordEntry> ReadKeywords(const XmlReply& reply) {
  std::vector<KeywordEntry> out;
  for (const XmlNode& element : reply.ElementsByTagName("Keyword")) {
    const SeenChildren seen =
        ScanChildren(element, {"ID", "text", "sponsoredSearchMaxBid", "adGroupID", "url", "status"});
    // A keyword is dropped unless all six children appeared and its status compares equal to "On".
    if (!seen.complete || seen["status"] != "On") continue;
    KeywordEntry entry;
    entry.id = seen["ID"];
    entry.text = seen["text"];
    // An empty max-bid element leaves maxBid unset instead of holding an empty text.
    if (!seen["sponsoredSearchMaxBid"].empty()) entry.maxBid = seen["sponsoredSearchMaxBid"];
    entry.adGroupId = seen["adGroupID"];
    entry.url = seen["url"];
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<ReportRow> ReadReport(const XmlReply& reply) {
  std::vector<ReportRow> out;
  for (const XmlNode& row : reply.ElementsByTagName("row")) {
    // url and ctr are not used, so a row without them is read.
    if (!HasAllAttributes(row, {"accountID", "keywordID", "numImpr", "numClick", "cost",
                                "averagePosition"}))
      continue;
    ReportRow entry;
    entry.accountId = row.Attribute("accountID");
    entry.keywordId = row.Attribute("keywordID");
    // Numeric attributes are converted here; numConv alone may be missing and then counts as 0.
    entry.impressions = row.Attribute("numImpr").AsInt();
    entry.clicks = row.Attribute("numClick").AsInt();
    entry.cost = row.Attribute("cost").AsDouble();
    entry.averagePosition = row.Attribute("averagePosition").AsDouble();
    entry.conversions = row.HasAttribute("numConv") ? row.Attribute("numConv").AsInt() : 0;
    out.push_back(std::move(entry));
  }
  return out;
}

int ReportInterval(int dayRange, int impressions) {
  // Widened to long long so that days × 7200 cannot overflow an int when the range is large.
  const long long days = dayRange;
  long long minutes;
  // With fewer than 6 impressions the interval is the whole range in minutes. When impressions
  // exceed days × 720 it is 10 minutes. Otherwise it is days × 7200 / impressions. Examples: 7
  // days with 100 impressions gives 504; 7 days with 6000 gives 10, because 5040 < 6000; 3 days
  // with 2 gives 4320.
  if (impressions < 6)
    minutes = days * 1440;
  else if (days * 7200 / 10 < impressions)
    minutes = 10;
  else
    minutes = days * 7200 / impressions;
  // Clamped to the range 1 to 10080: 10 days with 3 impressions (14400) gives 10080, and a zero or
  // negative range gives 1.
  return static_cast<int>(std::clamp<long long>(minutes, 1, kMaxInterval));
}

}  // namespace halvory::yahoo_ws

/*
 * Fakes a Yahoo SOAP web service on its V6 paths, answering from in-memory accounts, campaigns, ad
 * groups and keywords that a test adds before the calls. Install routes each service path's POSTs
 * to Answer with the service's name, and adds GET routes for report files and a search page.
 * Answer checks the SOAPAction and content type, parses the envelope and checks the header's
 * credentials and account. It then pops any fault queued by FailNext for the operation, and
 * finally dispatches on service and operation under mutex_. Reports take three steps:
 * addReportRequest hands out an id, getReportDownloadUrl answers empty for the first reportPolls_
 * polls and then gives a url, and ReportFile serves a report only once its url has been handed
 * out.
 */
#include "tests/fakes/yahoo_ws_fake.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>

#include "engine/xml_reply.h"
#include "platform/xml_escape.h"
#include "tests/fakes/license_scrambler.h"

namespace halvory::fakes {
namespace {

// The envelope's root must carry this as its xmlns, and every response element declares it.
constexpr char kNamespace[] = "http://ws.yahoo-fake.test/V6";

// The value is escaped; an empty value still gives the open and close tags.
std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

// Formats with two decimals, e.g. 0.5 becomes 0.50 and 14.2 becomes 14.20.
std::string Money(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// A text of a request, without the blanks at its ends, as the fake compares it.
std::string Trim(const ReplyText& text) {
  return text.Trimmed().Compared();
}

ScriptedReply Soap(const std::string& body) {
  ScriptedReply reply;
  reply.contentType = "text/xml; charset=utf-8";
  reply.body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>" +
      body + "</soapenv:Body></soapenv:Envelope>";
  return reply;
}

// Wraps the content in an element named after the operation plus "Response", e.g.
// getAccountsResponse, in the service namespace.
ScriptedReply Response(const std::string& operation, const std::string& content) {
  return Soap("<" + operation + "Response xmlns=\"" + kNamespace + "\">" + content + "</" +
              operation + "Response>");
}

// An empty text gives an empty faultstring element; every fault answers with status 500.
ScriptedReply SoapFault(const std::string& text) {
  ScriptedReply reply = Soap("<soapenv:Fault><faultcode>soapenv:Server</faultcode>" +
                             (text.empty() ? std::string("<faultstring/>") : El("faultstring", text)) +
                             "</soapenv:Fault>");
  reply.status = 500;
  return reply;
}

// The trimmed text of the first element `name` of the request.
std::string Value(const XmlReply& body, const std::string& name) {
  return Trim(body.FirstText(name));
}

}  // namespace

// Encodes the license plus a trailing zero byte; YahooWsEngineFake writes the result as the
// license key setting.
std::string YahooWsFake::ScrambledLicense() const {
  // The program's scrambling key and rounds; a zero byte ends the key.
  return Scrambler("MoonRiverSlowly", 9).Encode(credentials_.license + std::string(1, '\0'));
}

void YahooWsFake::Install(const std::shared_ptr<YahooWsFake>& fake, FakeServer& server) {
  {
    // The location host's server is the https one (the search page's is not), and each
    // start of the fakes gives it a new address: the location its answer gives is that.
    std::lock_guard lock(fake->mutex_);
    if (server.BaseUrl().starts_with("https:")) fake->base_ = server.BaseUrl();
  }
  const std::pair<const char*, const char*> services[] = {
      {kLocationPath, "LocationService"},
      {"/V6/AccountService", "AccountService"},
      {"/V6/CampaignService", "CampaignService"},
      {"/V6/AdGroupService", "AdGroupService"},
      {"/V6/KeywordService", "KeywordService"},
      {"/V6/BidInformationService", "BidInformationService"},
      {"/V6/BasicReportService", "BasicReportService"},
  };
  // Each path gets its own handler carrying its service name, so an operation sent to the wrong
  // path is refused as unknown.
  for (const auto& [path, service] : services) {
    const std::string name = service;
    server.On("POST", path, [fake, name](const CapturedRequest& request) {
      return fake->Answer(name, request);
    });
  }
  server.On("GET", "/reports", [fake](const CapturedRequest& request) {
    // The id query parameter names the report.
    return fake->ReportFile(request.Param("id"));
  });
  // The public search page the program opens for a keyword.
  server.On("GET", "/search", [](const CapturedRequest& request) {
    ScriptedReply page;
    page.contentType = "text/html";
    // The query term p is escaped into the heading.
    page.body = "<html><body><h1>Results for " + platform::XmlEscape(request.Param("p")) +
                "</h1></body></html>";
    return page;
  });
}

void YahooWsFake::AddAccount(Account account) {
  std::lock_guard lock(mutex_);
  accounts_.push_back(std::move(account));
}

void YahooWsFake::AddCampaign(Campaign campaign) {
  std::lock_guard lock(mutex_);
  campaigns_.push_back(std::move(campaign));
}

void YahooWsFake::AddAdGroup(AdGroup group) {
  std::lock_guard lock(mutex_);
  adGroups_.push_back(std::move(group));
}

void YahooWsFake::AddKeyword(Keyword keyword) {
  std::lock_guard lock(mutex_);
  keywords_.push_back(std::move(keyword));
}

std::optional<YahooWsFake::Keyword> YahooWsFake::FindKeyword(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Keyword& keyword : keywords_)
    if (keyword.id == id) return keyword;
  return std::nullopt;
}

// Faults queue per operation in the order given. Each request for that operation that passes the
// header check takes the oldest one.
void YahooWsFake::FailNext(const std::string& operation, const std::string& faultString) {
  std::lock_guard lock(mutex_);
  failures_[operation].push_back(faultString);
}

// A location set here replaces the https base url in getMasterAccountLocation's answer.
void YahooWsFake::SetLocation(const std::string& url) {
  std::lock_guard lock(mutex_);
  location_ = url;
}

// Sets how many getReportDownloadUrl calls per report answer without a url before the url is
// given.
void YahooWsFake::SetReportPolls(int polls) {
  std::lock_guard lock(mutex_);
  reportPolls_ = polls;
}

// A host set here replaces base_ at the front of report download urls.
void YahooWsFake::SetReportHost(const std::string& base) {
  std::lock_guard lock(mutex_);
  reportHost_ = base;
}

// Adds two accounts: A100 with campaigns C10 and C20, and A200 with C30 and no ad groups. Keywords
// K1 to K3 sit in G1 and K4 in G2. K4 has no bid, so its bid lookup faults, and K3 has status Off.
void YahooWsFake::AddSampleAccount() {
  AddAccount({"A100", "Garden Supplies", "http://garden.example"});
  AddAccount({"A200", "Garden Outlet", ""});
  AddCampaign({"C10", "A100", "Spring tools"});
  AddCampaign({"C20", "A100", "Seeds"});
  AddCampaign({"C30", "A200", "Clearance"});
  AddAdGroup({"G1", "C10", "Hand tools", "1.50"});
  AddAdGroup({"G2", "C20", "Vegetable seeds", "0.80"});
  AddKeyword({.id = "K1",
              .adGroupId = "G1",
              .text = "garden trowel",
              .url = "http://garden.example/trowel",
              .bid = 0.50,
              .competitors = {1.00, 0.80, 0.40},
              .impressions = 900,
              .clicks = 31,
              .cost = 14.2,
              .conversions = 3});
  AddKeyword({.id = "K2",
              .adGroupId = "G1",
              .text = "pruning shears",
              .url = "http://garden.example/shears",
              .bid = 0.60,
              .competitors = {0.90, 0.70, 0.65, 0.55},
              .impressions = 400,
              .clicks = 12,
              .cost = 5.1});
  AddKeyword({.id = "K3", .adGroupId = "G1", .text = "old hoe", .url = "", .status = "Off",
              .bid = 0.20});
  AddKeyword({.id = "K4", .adGroupId = "G2", .text = "tomato seeds", .url = "",
              .competitors = {0.30}});
}

// The header is the first soap:Header element, and the root must declare kNamespace. After
// trimming, user name, password, license, master account, on-behalf-of login and its password must
// all equal credentials_. Returns the text of the first failing check, or nullopt when all pass.
std::optional<std::string> YahooWsFake::CheckHeader(const XmlReply& body, bool needsAccount) const {
  const XmlNode header = body.FirstElementByTagName("soap:Header");
  if (!header) return "Missing header";
  if (body.Root().Attribute("xmlns") != kNamespace) return "Unknown namespace";
  const XmlNode token = header.FirstElementByTagName("wsse:UsernameToken");
  if (Trim(token.FirstChildElement("wsse:Username").Text()) != credentials_.userName ||
      Trim(token.FirstChildElement("wsse:Password").Text()) != credentials_.password)
    return "Authentication failed";
  if (Trim(header.FirstChildElement("license").Text()) != credentials_.license)
    return "Invalid license";
  if (Trim(header.FirstChildElement("masterAccountID").Text()) != credentials_.masterAccountId ||
      Trim(header.FirstChildElement("onBehalfOfUsername").Text()) != credentials_.login ||
      Trim(header.FirstChildElement("onBehalfOfPassword").Text()) != credentials_.loginPassword)
    return "Invalid master account login";
  // Takes mutex_ itself, so it must run before Answer locks the same mutex.
  if (needsAccount) {
    const std::string account = Trim(header.FirstChildElement("accountID").Text());
    std::lock_guard lock(mutex_);
    if (std::none_of(accounts_.begin(), accounts_.end(),
                     [&](const Account& a) { return a.id == account; }))
      return "Invalid account " + account;
  }
  return std::nullopt;
}

// Returns one plus the number of competitors bidding strictly more than the keyword, with no bid
// counting as 0. K1 (0.50 against 1.00, 0.80, 0.40) gives 3.0, K2 (0.60 against 0.90, 0.70, 0.65,
// 0.55) gives 4.0, and K4 (no bid against 0.30) gives 2.0.
double YahooWsFake::AveragePosition(const Keyword& keyword) const {
  const double own = keyword.bid.value_or(0.0);
  return 1.0 + static_cast<double>(std::count_if(keyword.competitors.begin(),
                                                 keyword.competitors.end(),
                                                 [own](double bid) { return bid > own; }));
}

ScriptedReply YahooWsFake::Answer(const std::string& service, const CapturedRequest& request) {
  // The header must be exactly a pair of quotes, that is an empty quoted SOAPAction.
  if (request.Header("soapaction") != "\"\"") return SoapFault("Missing SOAPAction");
  // Any content type starting with text/xml passes, with or without a charset.
  if (request.Header("content-type").rfind("text/xml", 0) != 0) return SoapFault("Not text/xml");
  XmlReply body;
  if (!body.Parse(request.body)) return SoapFault("Bad request: the body is not XML");
  // The operation is the first child element of soap:Body.
  const XmlNode operationNode = body.FirstElementByTagName("soap:Body").FirstChildElement();
  const std::string operation = operationNode.Name();
  // Only these two operations may come without a known accountID in the header.
  const bool accountCall = operation != "getMasterAccountLocation" && operation != "getAccounts";
  if (std::optional<std::string> refused = CheckHeader(body, accountCall)) return SoapFault(*refused);
  // For those two operations the account may be empty; only account operations use it.
  const std::string account = Trim(body.FirstElementByTagName("soap:Header")
                                       .FirstChildElement("accountID")
                                       .Text());
  std::lock_guard lock(mutex_);
  // A queued fault is served after the header check and before dispatch, even for an operation
  // that would otherwise be unknown.
  if (auto failure = failures_.find(operation);
      failure != failures_.end() && !failure->second.empty()) {
    std::string text = failure->second.front();
    failure->second.erase(failure->second.begin());
    return SoapFault(text);
  }

  // Resolves an ad group to its campaign, giving null when either is unknown.
  auto campaignOf = [&](const std::string& groupId) -> const Campaign* {
    for (const AdGroup& group : adGroups_)
      if (group.id == groupId)
        for (const Campaign& campaign : campaigns_)
          if (campaign.id == group.campaignId) return &campaign;
    return nullptr;
  };
  // Finds a keyword only if its ad group's campaign belongs to the header's account, so a keyword
  // id of another account answers No such keyword.
  auto keywordOfAccount = [&](const std::string& id) -> Keyword* {
    for (Keyword& keyword : keywords_) {
      const Campaign* campaign = campaignOf(keyword.adGroupId);
      if (keyword.id == id && campaign && campaign->accountId == account) return &keyword;
    }
    return nullptr;
  };

  // A location set by SetLocation wins over the https base url.
  if (service == "LocationService" && operation == "getMasterAccountLocation")
    return Response(operation, El("out", location_.value_or(base_)));
  if (service == "AccountService" && operation == "getAccounts") {
    std::string out;
    // Lists every account whatever the header's account is, always with status Active.
    for (const Account& a : accounts_)
      out += "<Account>" + El("ID", a.id) + El("websiteURL", a.websiteUrl) + El("name", a.name) +
             El("status", "Active") + "</Account>";
    return Response(operation, "<out>" + out + "</out>");
  }
  if (service == "CampaignService" && operation == "getCampaignsByAccountID") {
    // The body's accountID must repeat the header's, and includeDeleted must be the literal false.
    if (Value(body, "accountID") != account) return SoapFault("Account mismatch");
    if (Value(body, "includeDeleted") != "false") return SoapFault("Bad includeDeleted");
    std::string out;
    for (const Campaign& c : campaigns_)
      if (c.accountId == account)
        out += "<Campaign>" + El("ID", c.id) + El("accountID", c.accountId) + El("name", c.name) +
               "</Campaign>";
    return Response(operation, "<out>" + out + "</out>");
  }
  if (service == "AdGroupService" && operation == "getAdGroupsByCampaignID") {
    const std::string campaignId = Value(body, "campaignID");
    // Only the single page of 1000 elements from element 0 is accepted.
    if (Value(body, "numElements") != "1000" || Value(body, "startElement") != "0")
      return SoapFault("Bad paging");
    std::string out;
    for (const AdGroup& g : adGroups_)
      if (g.campaignId == campaignId)
        out += "<AdGroup>" + El("ID", g.id) + El("name", g.name) +
               El("sponsoredSearchMaxBid", g.maxBid) + El("campaignID", g.campaignId) +
               "</AdGroup>";
    return Response(operation, "<out>" + out + "</out>");
  }
  if (service == "KeywordService" && operation == "getKeywordsByAdGroupID") {
    const std::string groupId = Value(body, "adGroupId");
    const Campaign* campaign = campaignOf(groupId);
    // An ad group of another account, or one without a campaign, is refused rather than listed
    // empty.
    if (!campaign || campaign->accountId != account) return SoapFault("No such ad group");
    std::string out;
    for (const Keyword& k : keywords_)
      if (k.adGroupId == groupId)
        out += "<Keyword>" + El("ID", k.id) + El("text", k.text) + El("type", "Keyword") +
               El("sponsoredSearchMaxBid", k.bid ? Money(*k.bid) : "") +
               El("adGroupID", k.adGroupId) + El("url", k.url) + El("status", k.status) +
               "</Keyword>";
    return Response(operation, "<out>" + out + "</out>");
  }
  if (service == "KeywordService" && operation == "getKeywordSponsoredSearchMaxBid") {
    const Keyword* keyword = keywordOfAccount(Value(body, "keywordID"));
    if (!keyword) return SoapFault("No such keyword");
    if (!keyword->bid) return SoapFault("SponsoredSearchMaxBid is not set.");
    return Response(operation, El("out", Money(*keyword->bid)));
  }
  if (service == "KeywordService" && operation == "updateSponsoredSearchMaxBidForKeyword") {
    Keyword* keyword = keywordOfAccount(Value(body, "keywordID"));
    if (!keyword) return SoapFault("No such keyword");
    const std::string bid = Value(body, "maxBid");
    // Exactly two decimals are required: 1.50 and 0.05 pass, while 1.5, .50 and 1 are refused.
    if (!std::regex_match(bid, std::regex("[0-9]+\\.[0-9]{2}"))) return SoapFault("Invalid maxBid");
    keyword->bid = std::stod(bid);
    return Response(operation, "");
  }
  if (service == "BidInformationService" && operation == "getBidsForBestRank") {
    const std::string groupId = Value(body, "adGroupID");
    const std::string text = Value(body, "keyword");
    for (const Keyword& k : keywords_) {
      const Campaign* campaign = campaignOf(k.adGroupId);
      if (k.adGroupId != groupId || k.text != text || !campaign || campaign->accountId != account)
        continue;
      // The best rank costs a cent over the highest competitor; the cut-off is the third
      // bid of all, the keyword's own included, or 0.10 with fewer than three.
      std::vector<double> all = k.competitors;
      if (k.bid) all.push_back(*k.bid);
      std::sort(all.begin(), all.end(), std::greater<>());
      // K1: best is 1.00 + 0.01 = 1.01, and all bids sorted are 1.00, 0.80, 0.50, 0.40, so the
      // cut-off is 0.50. K4: best is 0.31, and with only one bid the cut-off is 0.10. A keyword
      // without competitors gets a best of 0.11.
      const double best =
          (k.competitors.empty() ? 0.10 : *std::max_element(k.competitors.begin(), k.competitors.end())) +
          0.01;
      const double cutOff = all.size() >= 3 ? all[2] : 0.10;
      return Response(operation, "<out>" + El("bid", Money(best)) + El("cutOffBid", Money(cutOff)) +
                                     "</out>");
    }
    return SoapFault("No such keyword");
  }
  if (service == "BasicReportService" && operation == "addReportRequest") {
    if (Value(body, "accountID") != account) return SoapFault("Account mismatch");
    // Both dates must be full date-and-time stamps with no zone or fraction, and type and output
    // format must be exactly KeywordSummary and XML.
    const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}");
    if (!std::regex_match(Value(body, "startDate"), stamp) ||
        !std::regex_match(Value(body, "endDate"), stamp) ||
        Value(body, "reportType") != "KeywordSummary" || Value(body, "fileOutputType") != "XML")
      return SoapFault("Invalid report request");
    // Ids are R plus a running counter. Each report belongs to the header's account and starts
    // with no polls.
    const std::string id = "R" + std::to_string(nextReport_++);
    reports_[id] = {account, 0};
    return Response(operation, El("out", id));
  }
  if (service == "BasicReportService" && operation == "getReportDownloadUrl") {
    auto report = reports_.find(Value(body, "reportID"));
    if (report == reports_.end() || report->second.accountId != account)
      return SoapFault("No such report");
    // With reportPolls_ at 2, the first two calls answer empty and the third gives the url. polls
    // counts every call, including those made after the url was given.
    if (report->second.polls++ < reportPolls_) return Response(operation, "");
    // The url points at this fake's /reports route unless SetReportHost moved it.
    return Response(operation, El("downloadUrl", reportHost_.value_or(base_) +
                                                     "/reports?id=" + report->first));
  }
  return SoapFault("Unknown operation " + operation + " on " + service);
}

ScriptedReply YahooWsFake::ReportFile(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto report = reports_.find(id);
  // A report is served only once polls exceeds reportPolls_, that is after getReportDownloadUrl
  // has handed out its url. An unknown id or a fetch made too early gets 404.
  if (report == reports_.end() || report->second.polls <= reportPolls_) {
    ScriptedReply missing;
    missing.status = 404;
    missing.body = "<html>not found</html>";
    return missing;
  }
  std::string rows;
  // Each keyword's account is found through its ad group and campaign; keywords whose chain does
  // not reach the report's account are left out.
  for (const Keyword& k : keywords_) {
    std::string accountId;
    for (const AdGroup& g : adGroups_)
      if (g.id == k.adGroupId)
        for (const Campaign& c : campaigns_)
          if (c.id == g.campaignId) accountId = c.accountId;
    if (accountId != report->second.accountId) continue;
    char position[32];
    std::snprintf(position, sizeof position, "%.1f", AveragePosition(k));
    // ctr is a fixed 0.03 whatever the clicks and impressions.
    rows += "<row accountID=\"" + accountId + "\" keywordID=\"" + k.id + "\" url=\"" +
            platform::XmlEscape(k.url) + "\" numImpr=\"" + std::to_string(k.impressions) +
            "\" numClick=\"" + std::to_string(k.clicks) + "\" ctr=\"0.03\" cost=\"" +
            Money(k.cost) + "\" averagePosition=\"" + position + "\" numConv=\"" +
            std::to_string(k.conversions) + "\"/>";
  }
  ScriptedReply reply;
  reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><report>" + rows + "</report>";
  return reply;
}

// The default fake holds the sample account.
EngineFake YahooWsEngineFake() {
  auto fake = std::make_shared<YahooWsFake>();
  fake->AddSampleAccount();
  return YahooWsEngineFake(std::move(fake));
}

EngineFake YahooWsEngineFake(std::shared_ptr<YahooWsFake> fake) {
  // The location host is https and the search host plain http. The settings give the program the
  // accepted password, user name and scrambled license, plus the service domain.
  const YahooWsFake::Credentials& accepted = fake->Accepted();
  return EngineFake{"Yahoo",
                    {{"yahooWsLocation", true}, {"yahooWsSearch", false}},
                    [fake](FakeServer& server) { YahooWsFake::Install(fake, server); },
                    {{"EngineTools", "BumpYahoo", accepted.password},
                     {"EngineTools", "BumpYahoo.userName", accepted.userName},
                     {"EngineTools", "BumpYahoo.licenseKey", fake->ScrambledLicense()},
                     {kEndpointsSection, "yahooWsDomain", YahooWsFake::kDomain}}};
}

}  // namespace halvory::fakes

/*
 * Answers the engine's advertiser SOAP calls from an in-memory store of tokens, campaigns, ads and
 * keywords, guarded by one mutex. Install routes each path and SOAPAction pair to Answer. Answer
 * applies any reply mode set for that action, then checks the token and that the body names the
 * operation in the namesp1 namespace, and then dispatches to one handler per operation. Update
 * rewrites a keyword's max CPC, and the next keyword report shows the change through a position
 * computed against scripted competitor bids. All replies wrap escaped elements in a shared
 * envelope.
 */
#include "tests/fakes/looksmart_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// Only the value is escaped; element names are passed in as literals.
std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>";
constexpr const char* kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The operation a SOAPAction names (the ad list's carries a blank at its end).
std::string OperationOf(const std::string& action) {
  // When the action has no slash, rfind gives npos, npos + 1 wraps to 0, and the whole action is
  // kept. Trailing blanks are trimmed, so kAdListAction yields "GetAdListForCampaigns".
  std::string operation = action.substr(action.rfind('/') + 1);
  while (!operation.empty() && operation.back() == ' ') operation.pop_back();
  return operation;
}

ScriptedReply Response(const std::string& action, const std::string& content) {
  const std::string operation = OperationOf(action);
  ScriptedReply reply;
  // The response element is the operation name plus "Response", for example
  // "GetKeywordReportResponse".
  reply.body = std::string(kEnvelopeStart) + "<namesp1:" + operation +
               "Response xmlns:namesp1=\"urn:fake-looksmart\">" + content + "</namesp1:" +
               operation + "Response>" + kEnvelopeEnd;
  return reply;
}

ScriptedReply SoapFault(const std::string& text) {
  ScriptedReply reply;
  // Every fault goes out with HTTP status 500.
  reply.status = 500;
  reply.body = std::string(kEnvelopeStart) +
               "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
               platform::XmlEscape(text) + "</faultstring></SOAP-ENV:Fault>" + kEnvelopeEnd;
  return reply;
}

std::string Money(double amount) {
  char text[32];
  // Rounds to cents, so 0.456 becomes "0.46" and 0.5 becomes "0.50".
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

// The report dates a request must carry: "YYYY-MM-DD".
bool IsDate(const std::string& text) {
  // Checks the shape only: digits in the eight digit positions and dashes at 4 and 7. Month and
  // day ranges are not checked.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

void LookSmartFake::Install(const std::shared_ptr<LookSmartFake>& fake, FakeServer& server) {
  // Both reports share kReportsPath, so OnSoap tells them apart by SOAPAction alone.
  const std::pair<const char*, const char*> routes[] = {
      {kReportsPath, kKeywordReportAction}, {kReportsPath, kCampaignReportAction},
      {kAdKeywordsPath, kUpdateAction},     {kCampaignsPath, kCampaignListAction},
      {kAdsPath, kAdListAction}};
  // The public search page the program opens for a keyword.
  server.On("GET", "/p/search", [](const CapturedRequest& request) {
    ScriptedReply page;
    page.contentType = "text/html";
    page.body = "<html><body><h1>Results for " + platform::XmlEscape(request.Param("qt")) +
                "</h1></body></html>";
    return page;
  });
  for (const auto& [path, action] : routes) {
    const std::string route = action;
    // Each handler holds its own copy of the shared pointer, so the fake stays alive for as long
    // as the server keeps the route.
    server.OnSoap(path, action, [fake, route](const CapturedRequest& request) {
      return fake->Answer(route, request);
    });
  }
}

void LookSmartFake::AddToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.push_back(token);
}

void LookSmartFake::AddCampaign(Campaign campaign) {
  std::lock_guard lock(mutex_);
  campaigns_.push_back(std::move(campaign));
}

void LookSmartFake::AddAd(Ad ad) {
  std::lock_guard lock(mutex_);
  ads_.push_back(std::move(ad));
}

// Returns a copy taken under the lock, so a test can inspect a keyword while handlers are changing
// it. The first keyword with the id, across all ads, wins.
std::optional<LookSmartFake::AdKeyword> LookSmartFake::FindKeyword(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Ad& ad : ads_)
    for (const AdKeyword& keyword : ad.keywords)
      if (keyword.id == id) return keyword;
  return std::nullopt;
}

void LookSmartFake::SetMode(const std::string& action, Mode mode) {
  std::lock_guard lock(mutex_);
  // A mode lasts until it is replaced; setting Normal restores ordinary answers.
  modes_[action] = mode;
}

void LookSmartFake::AddSampleAccount() {
  AddToken(kSampleToken);
  AddCampaign({"501", kSampleAccount, "Widgets", "0.30"});
  AddCampaign({"502", kSampleAccount, "Repairs", "0.20"});
  // With an own bid of 0.40, all three competitors bid more than 0.4001, so the report gives
  // position "4.4".
  AdKeyword repair{.id = "9101", .text = "widget repair", .maxCpc = "0.40"};
  repair.competitors = {0.95, 0.45, 0.42};
  repair.clicks = 6;
  repair.ctr = "0.03";
  repair.cost = "2.40";
  // This keyword has no maxCpc, so BidOf takes campaign 501's 0.30. The single competitor at 0.25
  // is not above it, so the position is "1.4".
  AdKeyword parts{.id = "9102", .text = "widget parts"};  // bids its campaign's max CPC
  parts.competitors = {0.25};
  parts.clicks = 2;
  parts.ctr = "0.01";
  parts.cost = "0.60";
  AdKeyword paused{.id = "9103", .text = "old widgets", .maxCpc = "0.10", .state = "off"};
  AddAd({"8001", "501", "Widget repair", "Fixed in a day", "www.widgets.example",
         {repair, parts, paused}});
  AddAd({"8002", "502", "Spare parts", "Every part in stock", "parts.widgets.example",
         {AdKeyword{.id = "9104", .text = "widget spares", .maxCpc = "0.15"}}});
}

// The mode is checked before the token, so a broken mode answers even a request with a bad token.
// The lock scope closes before dispatch, because each handler locks mutex_ again and std::mutex is
// not recursive.
ScriptedReply LookSmartFake::Answer(const std::string& action, const CapturedRequest& request) {
  const std::string& body = request.body;
  {
    std::lock_guard lock(mutex_);
    auto mode = modes_.find(action);
    switch (mode == modes_.end() ? Mode::Normal : mode->second) {
      case Mode::NoReturn:
        return Response(action, "");
      case Mode::Fault:
        return SoapFault(kFaultText);
      case Mode::FaultWithoutText:
        return SoapFault("");
      case Mode::Corrupt: {
        ScriptedReply reply;
        reply.body = "<SOAP-ENV:Envelope><return>";
        return reply;
      }
      case Mode::Normal:
        break;
    }
    const std::string token = RequestElementText(body, "token").value_or("");
    if (std::find(tokens_.begin(), tokens_.end(), token) == tokens_.end())
      return SoapFault("Invalid token");
  }
  // The body must both declare namesp1 and open the operation's element with a following blank. A
  // bare "<namesp1:GetKeywordReport>" is therefore refused.
  if (body.find("xmlns:namesp1=") == std::string::npos ||
      body.find("<namesp1:" + OperationOf(action) + " ") == std::string::npos)
    return SoapFault("Unknown operation");
  if (action == kKeywordReportAction) return KeywordReport(body);
  if (action == kCampaignReportAction) return CampaignReport(body);
  if (action == kUpdateAction) return Update(body);
  if (action == kCampaignListAction) return CampaignList(body);
  // Only the five routed actions reach this point, so anything left over is the ad list.
  return AdList(body);
}

// Takes no lock: callers must already hold mutex_. The pointer stays valid only while no campaign
// is added.
const LookSmartFake::Campaign* LookSmartFake::FindCampaign(const std::string& id) const {
  for (const Campaign& campaign : campaigns_)
    if (campaign.id == id) return &campaign;
  return nullptr;
}

// Returns 0.0 when the ad's campaign is unknown. Callers hold mutex_ because FindCampaign needs
// it.
double LookSmartFake::BidOf(const Ad& ad, const AdKeyword& keyword) const {
  if (!keyword.maxCpc.empty()) return std::atof(keyword.maxCpc.c_str());
  const Campaign* campaign = FindCampaign(ad.campaignId);
  return campaign ? std::atof(campaign->maxCpc.c_str()) : 0.0;
}

ScriptedReply LookSmartFake::KeywordReport(const std::string& body) const {
  const std::string id = RequestElementText(body, "ad_keyword_id").value_or("");
  // The dates are checked before the keyword lookup, so a bad range faults even for an unknown id.
  if (!IsDate(RequestElementText(body, "start_date").value_or("")) ||
      !IsDate(RequestElementText(body, "end_date").value_or("")))
    return SoapFault("Invalid date range");
  std::lock_guard lock(mutex_);
  for (const Ad& ad : ads_) {
    for (const AdKeyword& keyword : ad.keywords) {
      if (keyword.id != id) continue;
      std::string position = keyword.averagePosition;
      if (!keyword.competitors.empty()) {
        const double own = BidOf(ad, keyword);
        // The 0.0001 margin keeps an equal bid from counting as higher through floating-point
        // rounding, so a tie places the keyword ahead.
        const auto above = std::count_if(keyword.competitors.begin(), keyword.competitors.end(),
                                         [own](double bid) { return bid > own + 0.0001; });
        // One place below each higher bidder: two higher bids give "3.4".
        position = std::to_string(1 + above) + ".4";
      }
      return Response(kKeywordReportAction,
                      "<return>" + El("ad_keyword_id", keyword.id) + El("impressions", "0") +
                          El("clicks", std::to_string(keyword.clicks)) + El("ctr", keyword.ctr) +
                          El("average_position", position) + El("average_cpc", "0.00") +
                          El("max_cpc", keyword.maxCpc.empty() ? "0" : keyword.maxCpc) +
                          El("cost", keyword.cost) + "</return>");
    }
  }
  return SoapFault("No such ad keyword");
}

ScriptedReply LookSmartFake::CampaignReport(const std::string& body) const {
  const std::string id = RequestElementText(body, "campaign_id").value_or("");
  std::lock_guard lock(mutex_);
  const Campaign* campaign = FindCampaign(id);
  if (!campaign) return SoapFault("No such campaign");
  return Response(kCampaignReportAction,
                  "<return>" + El("campaign_id", campaign->id) + El("name", campaign->name) +
                      El("clicks", "0") + El("max_cpc", campaign->maxCpc) + "</return>");
}

ScriptedReply LookSmartFake::Update(const std::string& body) {
  // Reads the id, text and bid only from the keyword structure onward. The text search starts one
  // character past the structure's own "<keyword" tag, so that tag is not taken as the keyword
  // text.
  const size_t structure = body.find("<keyword xsi:type=\"typens:AdKeywordStructs..Keyword\">");
  if (structure == std::string::npos) return SoapFault("Missing keyword structure");
  const std::string id = RequestElementText(body, "ad_keyword_id", structure).value_or("");
  const std::string text = RequestElementText(body, "keyword", structure + 1).value_or("");
  const std::string maxCpc = RequestElementText(body, "max_cpc", structure).value_or("");
  char* end = nullptr;
  const double bid = std::strtod(maxCpc.c_str(), &end);
  // The bid must be the whole string and must be positive. "0", "abc" and "0.5x" are refused, and
  // so is NaN, because !(bid > 0) is true for it.
  if (maxCpc.empty() || *end != '\0' || !(bid > 0)) return SoapFault("Invalid max_cpc");
  std::lock_guard lock(mutex_);
  for (Ad& ad : ads_) {
    for (AdKeyword& keyword : ad.keywords) {
      if (keyword.id != id) continue;
      // The id alone is not enough; the submitted text must match the stored keyword.
      if (keyword.text != text) return SoapFault("Keyword text does not match");
      // Stored normalized, so a request with "0.5" reads back as "0.50" in later reports and
      // lists.
      keyword.maxCpc = Money(bid);
      return Response(kUpdateAction, "<return>" + El("ad_keyword_id", keyword.id) +
                                         El("keyword", keyword.text) +
                                         El("max_cpc", keyword.maxCpc) + "</return>");
    }
  }
  return SoapFault("No such ad keyword");
}

ScriptedReply LookSmartFake::CampaignList(const std::string& body) const {
  // The first item is taken as the account id. Campaigns of other accounts are skipped, and an
  // unknown account gives an empty return.
  const std::string account = RequestElementText(body, "item").value_or("");
  std::lock_guard lock(mutex_);
  std::string items;
  for (const Campaign& campaign : campaigns_) {
    if (campaign.accountId != account) continue;
    items += "<item>" + El("campaign_id", campaign.id) + El("name", campaign.name) +
             El("status", "active") + El("max_cpc", campaign.maxCpc) + "</item>";
  }
  return Response(kCampaignListAction, "<return>" + items + "</return>");
}

ScriptedReply LookSmartFake::AdList(const std::string& body) const {
  std::vector<std::string> ids;
  const size_t array = body.find("<campaign_ids");
  // Collects every item after the campaign_ids tag up to the end of the body. When there is no
  // campaign_ids tag, the loop does not run and the check below faults.
  for (size_t at = array; at != std::string::npos;) {
    at = body.find("<item", at + 1);
    if (at == std::string::npos) break;
    ids.push_back(RequestElementText(body, "item", at).value_or(""));
  }
  // The declared array length must match the items found: two ids need "xsd:int[2]" somewhere
  // after the array tag.
  const std::string declared = "xsd:int[" + std::to_string(ids.size()) + "]";
  if (array == std::string::npos || body.find(declared, array) == std::string::npos)
    return SoapFault("Array size does not match its items");
  std::lock_guard lock(mutex_);
  std::string items;
  for (const Ad& ad : ads_) {
    // Ads come back in stored order, not in the order the ids were requested.
    if (std::find(ids.begin(), ids.end(), ad.campaignId) == ids.end()) continue;
    std::string keywords;
    for (const AdKeyword& keyword : ad.keywords) {
      keywords += "<item>" + El("ad_keyword_id", keyword.id) + El("keyword", keyword.text);
      // A keyword that inherits its bid is listed with an empty max_cpc element, whereas the
      // keyword report gives "0" for it.
      keywords += keyword.maxCpc.empty() ? "<max_cpc/>" : El("max_cpc", keyword.maxCpc);
      keywords += El("ad_keyword_state", keyword.state) + "</item>";
    }
    items += "<item>" + El("ad_id", ad.id) + El("campaign_id", ad.campaignId) +
             El("title", ad.title) + El("description", ad.description) +
             El("display_url", ad.displayUrl) + "<keywords>" + keywords + "</keywords></item>";
  }
  return Response(kAdListAction, "<return>" + items + "</return>");
}

EngineFake LookSmartEngineFake() {
  auto fake = std::make_shared<LookSmartFake>();
  fake->AddSampleAccount();
  return LookSmartEngineFake(std::move(fake));
}

EngineFake LookSmartEngineFake(std::shared_ptr<LookSmartFake> fake) {
  // Two hosts: the API host flagged true and the search page host flagged false. Both are served
  // by the one install callback.
  return EngineFake{"LookSmart", {{"lookSmartApi", true}, {"lookSmartSearch", false}}, [fake](FakeServer& server) {
                      LookSmartFake::Install(fake, server);
                    }};
}

}  // namespace halvory::fakes

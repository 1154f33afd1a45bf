/*
 * Answers MSN's SOAP services from an in-memory store of accounts, campaigns, ad groups, ads and
 * keyword criteria, guarded by one mutex. Install points every service path on the server at
 * Answer, which parses the body, checks the header credentials, pops any queued failure for the
 * operation and then dispatches on the path and the operation name to one reply builder. The
 * builders read the store under the lock, and UpdateCriteria writes a keyword's max CPC.
 * CriterionStats reads that bid back to place the keyword, so a later statistics request sees the
 * changed bid.
 */
#include "tests/fakes/msn_fake.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/xml_reply.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// Only the text is escaped; the element name goes out as given, so callers pass literal names such
// as "ns1:id".
std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

ScriptedReply Soap(const std::string& body) {
  ScriptedReply reply;
  reply.body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>" +
      body + "</soapenv:Body></soapenv:Envelope>";
  return reply;
}

// The response element carries the operation's name plus "Response", e.g. "getCriteria" gives
// getCriteriaResponse.
ScriptedReply Response(const std::string& operation, const std::string& content) {
  return Soap("<" + operation + "Response xmlns=\"urn:fake-msn\">" + content + "</" + operation +
              "Response>");
}

// Every refusal the fake makes goes out this way: status 500, and the text in faultstring.
ScriptedReply SoapFault(const std::string& text) {
  ScriptedReply reply = Soap("<soapenv:Fault><faultcode>soapenv:Server</faultcode>" +
                             El("faultstring", text) + "</soapenv:Fault>");
  reply.status = 500;
  return reply;
}

// The operation: the first element inside the envelope's body.
std::string OperationOf(const XmlReply& body) {
  // The name is looked up as "s:Body", with that prefix, so a request envelope must use it for its
  // operation to be found.
  const XmlNode envelopeBody = body.FirstElementByTagName("s:Body");
  return envelopeBody.FirstChildElement().Name();
}

// One decimal place, e.g. 4 gives "4.0", matching the default averagePosition text.
std::string Position(double position) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", position);
  return text;
}

}  // namespace

void MsnFake::Install(const std::shared_ptr<MsnFake>& fake, FakeServer& server) {
  // The lambdas hold the shared_ptr, so the fake outlives the test's own handle for as long as the
  // server keeps the routes; each route string is copied in so Answer can tell the services apart.
  for (const char* path : {kCustomerManagement, kCriterionService, kAdGroupService, kAdService}) {
    const std::string route = path;
    server.On("POST", route,
              [fake, route](const CapturedRequest& request) { return fake->Answer(route, request); });
  }
  // The campaign service is registered through OnSoap with the action name instead of through the
  // plain POST loop above.
  const std::string campaigns = kCampaignManagement;
  server.OnSoap(campaigns, "GetCampaignsByAccountId",
                [fake, campaigns](const CapturedRequest& request) {
                  return fake->Answer(campaigns, request);
                });
  // The public search page the program opens for a keyword.
  server.On("GET", "/search", [](const CapturedRequest& request) {
    ScriptedReply page;
    page.contentType = "text/html";
    page.body = "<html><body><h1>Results for " + platform::XmlEscape(request.Param("q")) +
                "</h1></body></html>";
    return page;
  });
}

// Each Add appends without checking for a repeated id; the finders below stop at the first match.
void MsnFake::AddAccount(Account account) {
  std::lock_guard lock(mutex_);
  accounts_.push_back(std::move(account));
}

void MsnFake::AddCampaign(Campaign campaign) {
  std::lock_guard lock(mutex_);
  campaigns_.push_back(std::move(campaign));
}

void MsnFake::AddAdGroup(AdGroup group) {
  std::lock_guard lock(mutex_);
  adGroups_.push_back(std::move(group));
}

void MsnFake::AddAd(Ad ad) {
  std::lock_guard lock(mutex_);
  ads_.push_back(std::move(ad));
}

void MsnFake::AddCriterion(Criterion criterion) {
  std::lock_guard lock(mutex_);
  criteria_.push_back(std::move(criterion));
}

// Returns a copy taken under the lock, so a test can read it while the server thread changes the
// stored criterion.
std::optional<MsnFake::Criterion> MsnFake::FindCriterion(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Criterion& criterion : criteria_)
    if (criterion.id == id) return criterion;
  return std::nullopt;
}

// Applies `change` to every criterion with this id while holding the lock, so `change` must not
// call the fake's own methods, which take the same mutex.
void MsnFake::UpdateCriterion(const std::string& id,
                              const std::function<void(Criterion&)>& change) {
  std::lock_guard lock(mutex_);
  for (Criterion& criterion : criteria_)
    if (criterion.id == id) change(criterion);
}

// Faults queue per operation and are used first in, first out, one per matching request.
void MsnFake::FailNext(const std::string& operation, const std::string& faultString) {
  std::lock_guard lock(mutex_);
  failures_[operation].push_back(faultString);
}

void MsnFake::AddSampleAccount() {
  AddAccount({"A100", "Widgets Inc."});
  AddAccount({"A200", "Widgets Outlet"});
  AddCampaign({"C10", "A100", "Blue range"});
  AddCampaign({"C20", "A100", "Clearance"});
  AddAdGroup({"G1", "C10", "Blue widgets", 300000});
  AddAdGroup({"G2", "C20", "Old stock", 120000});
  // D1 is live; D2 sets deleted=false and disapproved=true by position.
  AddAd({"D1", "G1", "Blue widgets", "Every shade of blue", "Shipped today", "widgets.example",
         "http://widgets.example/blue"});
  AddAd({"D2", "G2", "Old stock", "Half price", "While it lasts", "widgets.example",
         "http://widgets.example/old", false, true});
  // K1 bids 450000 and all three competitors bid more, so it is placed 4.0. A bid of 520000 leaves
  // two above it and gives 3.0.
  Criterion blue{.id = "K1", .adGroupId = "G1", .text = "blue widgets", .maxCpcMicros = 450000};
  blue.competitorMicros = {1200000, 550000, 500000};
  blue.clicks = 14;
  blue.impressions = 420;
  blue.costMicros = 6300000;
  blue.conversions = 2;
  AddCriterion(blue);
  // K2 has no max CPC, so it bids G1's 300000. That is above its one competitor, so it is placed
  // 1.0.
  Criterion navy{.id = "K2", .adGroupId = "G1", .text = "navy widgets", .matchType = "Phrase"};
  navy.competitorMicros = {250000};
  navy.clicks = 3;
  navy.impressions = 80;
  navy.costMicros = 900000;
  AddCriterion(navy);
  AddCriterion({.id = "K3", .adGroupId = "G1", .text = "free widgets", .negative = true});
  AddCriterion({.id = "K4",
                .adGroupId = "G2",
                .text = "cheap widgets",
                .maxCpcMicros = 150000,
                .destinationUrl = "http://widgets.example/cheap"});
}

ScriptedReply MsnFake::Answer(const std::string& path, const CapturedRequest& request) {
  XmlReply body;
  // Checks run in order: well-formed XML, then credentials, then queued faults. A request that
  // fails an earlier check does not use up a fault queued by FailNext.
  if (!body.Parse(request.body)) return SoapFault("Bad request: the body is not XML");
  // The developer token is the text of the Value child of DeveloperToken, while the user name and
  // password are read as the first text of their own elements.
  const XmlNode token = body.FirstElementByTagName("h:DeveloperToken").FirstChildElement("h:Value");
  if (body.FirstText("h:Username") != credentials_.userName ||
      body.FirstText("h:Password") != credentials_.password ||
      token.Text() != credentials_.developerToken)
    return SoapFault("Invalid credentials");
  const std::string operation = OperationOf(body);
  {
    std::lock_guard lock(mutex_);
    auto failure = failures_.find(operation);
    if (failure != failures_.end() && !failure->second.empty()) {
      std::string text = failure->second.front();
      failure->second.erase(failure->second.begin());
      return SoapFault(text);
    }
  }
  if (path == kCustomerManagement && operation == "GetAccounts") return Accounts();
  // The campaign operation is matched as the element name GetCampaignsByAccountIdRequest, not the
  // action name it was routed by.
  if (path == kCampaignManagement && operation == "GetCampaignsByAccountIdRequest")
    return Campaigns(body);
  if (path == kCriterionService && operation == "getCriterionStats") return CriterionStats(body);
  if (path == kCriterionService && operation == "getCriteria") return Criteria(body);
  if (path == kCriterionService && operation == "getAllCriteria") return AllCriteria(body);
  if (path == kCriterionService && operation == "updateCriteria") return UpdateCriteria(body);
  if (path == kAdGroupService && operation == "getAdGroup") return OneAdGroup(body);
  if (path == kAdGroupService && operation == "getAllAdGroups") return AllAdGroups(body);
  if (path == kAdService && operation == "getActiveAds") return ActiveAds(body);
  // An operation sent to the wrong service path ends here as well, since each branch checks the
  // path and the operation together.
  return SoapFault("Unknown operation " + operation);
}

ScriptedReply MsnFake::Accounts() const {
  std::lock_guard lock(mutex_);
  std::string accounts;
  for (const Account& account : accounts_)
    accounts += "<AdCenterAccount>" + El("AccountId", account.id) + El("AccountName", account.name) +
                El("AccountNumber", "X" + account.id) + "</AdCenterAccount>";
  return Response("GetAccounts", "<GetAccountsResult>" + accounts + "</GetAccountsResult>");
}

// An account with no campaigns, such as the sample's A200, gets an empty but successful response.
ScriptedReply MsnFake::Campaigns(const XmlReply& body) const {
  const std::string account = body.FirstText("AccountId").Compared();
  std::lock_guard lock(mutex_);
  std::string campaigns;
  for (const Campaign& campaign : campaigns_) {
    if (campaign.accountId != account) continue;
    campaigns += "<getAllAdWordsCampaignsReturn>" + El("id", campaign.id) +
                 El("name", campaign.name) + El("status", "Active") +
                 "</getAllAdWordsCampaignsReturn>";
  }
  return Response("GetCampaignsByAccountId", campaigns);
}

// A keyword's own max CPC wins; 0 falls back to its ad group's bid, and to 0 if the group is
// absent. It reads adGroups_ unlocked, so the caller must already hold mutex_.
long long MsnFake::BidOf(const Criterion& criterion) const {
  if (criterion.maxCpcMicros > 0) return criterion.maxCpcMicros;
  for (const AdGroup& group : adGroups_)
    if (group.id == criterion.adGroupId) return group.maxCpcMicros;
  return 0;
}

ScriptedReply MsnFake::CriterionStats(const XmlReply& body) const {
  const std::string group = body.FirstText("adGroupId").Compared();
  const std::string id = body.FirstText("criterionIds").Compared();
  // Only the length of each day is checked, so any ten-character text passes as a date.
  if (body.FirstText("startDay").size() != 10 || body.FirstText("endDay").size() != 10)
    return SoapFault("Invalid date range");
  std::lock_guard lock(mutex_);
  for (const Criterion& criterion : criteria_) {
    if (criterion.adGroupId != group || criterion.id != id) continue;
    std::string position = criterion.averagePosition;
    // With competitors, the position is one plus the number bidding strictly more. A competitor
    // that ties the own bid does not count, so the keyword ranks ahead of it. Without competitors
    // the scripted averagePosition text is sent.
    if (!criterion.competitorMicros.empty()) {
      const long long own = BidOf(criterion);
      position = Position(1.0 + std::count_if(criterion.competitorMicros.begin(),
                                              criterion.competitorMicros.end(),
                                              [own](long long bid) { return bid > own; }));
    }
    return Response("getCriterionStats",
                    "<getCriterionStatsReturn>" + El("averageCpc", "0") +
                        El("averagePosition", position) + El("clicks", std::to_string(criterion.clicks)) +
                        El("conversions", std::to_string(criterion.conversions)) +
                        El("cost", std::to_string(criterion.costMicros)) + El("id", criterion.id) +
                        El("impressions", std::to_string(criterion.impressions)) +
                        "</getCriterionStatsReturn>");
  }
  return SoapFault("No such criterion");
}

ScriptedReply MsnFake::Criteria(const XmlReply& body) const {
  const std::string group = body.FirstText("adGroupId").Compared();
  const std::string id = body.FirstText("criterionIds").Compared();
  std::lock_guard lock(mutex_);
  for (const Criterion& criterion : criteria_) {
    if (criterion.adGroupId != group || criterion.id != id) continue;
    std::string fields = El("ns1:adGroupId", criterion.adGroupId) + El("ns1:id", criterion.id);
    // maxCpc is left out when the keyword bids its ad group's, so a reader cannot tell the
    // inherited bid from this reply alone.
    if (criterion.maxCpcMicros > 0)
      fields += El("ns1:maxCpc", std::to_string(criterion.maxCpcMicros));
    fields += El("ns1:minCpc", std::to_string(criterion.minCpcMicros)) +
              El("ns1:text", criterion.text) + El("ns1:type", criterion.matchType);
    return Response("getCriteria", "<getCriteriaReturn xsi:type=\"ns1:Keyword\" xmlns:ns1=\"urn:fake-msn\">" +
                                       fields + "</getCriteriaReturn>");
  }
  return SoapFault("No such criterion");
}

ScriptedReply MsnFake::AllCriteria(const XmlReply& body) const {
  const std::string group = body.FirstText("adGroupId").Compared();
  std::lock_guard lock(mutex_);
  std::string criteria;
  for (const Criterion& criterion : criteria_) {
    if (criterion.adGroupId != group) continue;
    // The xsi:type and criterionType both come from the stored criterionType, so a non-keyword
    // criterion is listed under its own type.
    criteria += "<getAllCriteriaReturn xsi:type=\"ns1:" + criterion.criterionType +
                "\" xmlns:ns1=\"urn:fake-msn\">" + El("adGroupId", criterion.adGroupId) +
                El("criterionType", criterion.criterionType) +
                El("destinationUrl", criterion.destinationUrl) + El("id", criterion.id) +
                El("language", "en");
    if (criterion.maxCpcMicros > 0) criteria += El("maxCpc", std::to_string(criterion.maxCpcMicros));
    criteria += El("minCpc", std::to_string(criterion.minCpcMicros)) +
                El("negative", criterion.negative ? "true" : "false") + El("status", "Active") +
                El("text", criterion.text) + El("type", criterion.matchType) +
                "</getAllCriteriaReturn>";
  }
  return Response("getAllCriteria", criteria);
}

ScriptedReply MsnFake::UpdateCriteria(const XmlReply& body) {
  const XmlNode criteria = body.FirstElementByTagName("criteria");
  const std::string group = criteria.FirstChildElement("adGroupId").Text().Compared();
  const std::string id = criteria.FirstChildElement("id").Text().Compared();
  const std::string microText = criteria.FirstChildElement("maxCpc").Text().Compared();
  // The refusals are checked in order: a non-Keyword type first, then a maxCpc that is not plain
  // digits, then a bid that is not a whole number of cents.
  if (criteria.FirstChildElement("criterionType").Text() != "Keyword")
    return SoapFault("Only keyword criteria can be updated");
  if (microText.empty() || microText.find_first_not_of("0123456789") != std::string::npos)
    return SoapFault("Invalid maxCpc");
  const long long micros = std::stoll(microText);
  // 10000 micros make a cent, so 290000 (29 cents) is accepted and 295000 is refused.
  if (micros % 10000 != 0) return SoapFault("The bid is not a whole number of cents");
  std::lock_guard lock(mutex_);
  // Only the first criterion matching both the group and the id is changed. An unknown pair gets a
  // fault after the bid has already been validated.
  for (Criterion& criterion : criteria_) {
    if (criterion.adGroupId != group || criterion.id != id) continue;
    criterion.maxCpcMicros = micros;
    return Response("updateCriteria", "");
  }
  return SoapFault("No such criterion");
}

ScriptedReply MsnFake::OneAdGroup(const XmlReply& body) const {
  const std::string id = body.FirstText("adGroupId").Compared();
  std::lock_guard lock(mutex_);
  for (const AdGroup& group : adGroups_) {
    if (group.id != id) continue;
    // The ad group's maxCpc is sent even when it is 0, unlike the criteria replies.
    return Response("getAdGroup", "<getAdGroupReturn>" + El("campaignId", group.campaignId) +
                                      El("id", group.id) +
                                      El("maxCpc", std::to_string(group.maxCpcMicros)) +
                                      El("name", group.name) + "</getAdGroupReturn>");
  }
  return SoapFault("No such ad group");
}

ScriptedReply MsnFake::AllAdGroups(const XmlReply& body) const {
  // The request element here is campaignID, with that capital D.
  const std::string campaign = body.FirstText("campaignID").Compared();
  std::lock_guard lock(mutex_);
  std::string groups;
  for (const AdGroup& group : adGroups_) {
    if (group.campaignId != campaign) continue;
    groups += "<getAllAdGroupsReturn>" + El("campaignId", group.campaignId) + El("id", group.id) +
              El("maxCpc", std::to_string(group.maxCpcMicros)) + El("name", group.name) +
              El("status", "Enabled") + "</getAllAdGroupsReturn>";
  }
  return Response("getAllAdGroups", groups);
}

ScriptedReply MsnFake::ActiveAds(const XmlReply& body) const {
  const std::string group = body.FirstText("adGroupId").Compared();
  std::lock_guard lock(mutex_);
  std::string ads;
  for (const Ad& ad : ads_) {
    if (ad.adGroupId != group) continue;
    ads += "<getActiveAdsReturn xsi:type=\"ns1:TextAd\" xmlns:ns1=\"urn:fake-msn\">" +
           El("ns1:adGroupId", ad.adGroupId) + El("ns1:description1", ad.description1) +
           El("ns1:description2", ad.description2) + El("ns1:destinationUrl", ad.destinationUrl) +
           El("ns1:displayUrl", ad.displayUrl) + El("ns1:headline", ad.headline) +
           El("ns1:id", ad.id) + El("ns1:deleted", ad.deleted ? "true" : "false") +
           El("ns1:disaproved", ad.disapproved ? "true" : "false") + "</getActiveAdsReturn>";
  }
  return Response("getActiveAds", ads);
}

// Builds a fresh fake each time, so tests using this overload share no state.
EngineFake MsnEngineFake() {
  auto fake = std::make_shared<MsnFake>();
  fake->AddSampleAccount();
  return MsnEngineFake(std::move(fake));
}

EngineFake MsnEngineFake(std::shared_ptr<MsnFake> fake) {
  // Only the password and the developer token are written to EngineTools; the user name is not
  // written.
  const MsnFake::Credentials& accepted = fake->Accepted();
  return EngineFake{"MSN",
                    {{"msnAdCenter", true}, {"msnApi", true}, {"msnSearch", false}},
                    [fake](FakeServer& server) { MsnFake::Install(fake, server); },
                    {{"EngineTools", "BumpMSN.password", accepted.password},
                     {"EngineTools", "BumpMSN.developerToken", accepted.developerToken}}};
}

}  // namespace halvory::fakes

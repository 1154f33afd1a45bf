/*
 * Fakes ClientLogin and four SOAP API services from one GoogleFake whose campaigns, ad groups,
 * ads, keywords, logins and tokens sit under one mutex. Install routes the login path to Login,
 * which checks credentials and issues a token kept in liveTokens_, and each service path to Api,
 * which reads the operation name and authToken from the raw body, refuses unknown tokens, pops any
 * failure queued by FailNext, then dispatches to one builder per operation. Builders filter stored
 * records by ids read from the request and wrap entries in a SOAP envelope whose namespace comes
 * from the request's Host header.
 */
#include "tests/fakes/google_fake.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// --- Reading a request: plain text search, independent of the adapter's XML code ---

std::optional<std::string> ElementText(const std::string& body, const std::string& name,
                                       size_t from = 0) {
  // Callers treat an empty optional as a missing element, through value_or("") or a has-value
  // check.
  return RequestElementText(body, name, from);
}

// The name of the operation element: the first element inside the SOAP body.
std::string OperationName(const std::string& body) {
  // Skips the 11 characters of "<soap:Body>", then takes the next tag's name up to a space, '/' or
  // '>': "<soap:Body><get xmlns=...>" gives "get". A prefixed tag gives e.g. "ns1:get", which
  // matches no operation in Api.
  size_t at = body.find("<soap:Body>");
  if (at == std::string::npos) return {};
  at = body.find('<', at + 11);
  if (at == std::string::npos) return {};
  size_t end = body.find_first_of(" />", at + 1);
  if (end == std::string::npos) return {};
  return body.substr(at + 1, end - at - 1);
}

// --- Writing a reply ---

std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

// Amounts stay whole micros (1 unit is 1000000), e.g. 350000 for 0.35.
std::string Money(long long micros) {
  return "<amount><ComparableValue.Type>Money</ComparableValue.Type>" +
         El("microAmount", std::to_string(micros)) + "</amount>";
}

constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Status is left at ScriptedReply's default; the response header carries fixed filler values.
ScriptedReply Soap(const std::string& ns, const std::string& body) {
  ScriptedReply reply;
  reply.body = std::string(kEnvelopeStart) + "<soap:Header><ResponseHeader xmlns=\"" + ns +
               "\"><requestId>fake</requestId><operations>1</operations>"
               "<responseTime>1</responseTime><units>1</units></ResponseHeader></soap:Header>"
               "<soap:Body>" +
               body + "</soap:Body></soap:Envelope>";
  return reply;
}

// "get" yields a getResponse element holding rval.
ScriptedReply Response(const std::string& ns, const std::string& operation,
                       const std::string& rval) {
  return Soap(ns, "<" + operation + "Response xmlns=\"" + ns + "\"><rval>" + rval + "</rval></" +
                      operation + "Response>");
}

// totalNumEntries is the count of entries passed in; there is no paging.
ScriptedReply Page(const std::string& ns, const std::string& type,
                   const std::vector<std::string>& entries) {
  std::string rval = El("totalNumEntries", std::to_string(entries.size())) + El("Page.Type", type);
  for (const std::string& entry : entries) rval += entry;
  return Response(ns, "get", rval);
}

// The same text goes into faultstring and the detail's message, with status 500.
ScriptedReply SoapFault(const std::string& ns, const std::string& text) {
  ScriptedReply reply =
      Soap(ns, "<soap:Fault><faultcode>soap:Server</faultcode>" + El("faultstring", text) +
                   "<detail><ApiExceptionFault xmlns=\"" + ns + "\">" + El("message", text) +
                   "<ApplicationException.Type>ApiException</ApplicationException.Type>"
                   "</ApiExceptionFault></detail></soap:Fault>");
  reply.status = 500;
  return reply;
}

// One decimal place, e.g. 3 gives "3.0".
std::string Position(double position) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", position);
  return text;
}

}  // namespace

// The search page route never touches the fake. Each service path is copied into its handler so
// Api knows which service was called.
void GoogleFake::Install(const std::shared_ptr<GoogleFake>& fake, FakeServer& server) {
  // The public search page the program opens for a keyword (its own plain host).
  server.On("GET", "/search", [](const CapturedRequest& request) {
    return SearchResultsPage("Google", request.Param("q"));
  });
  server.On("POST", kLoginPath,
            [fake](const CapturedRequest& request) { return fake->Login(request); });
  for (const char* path :
       {kCampaignService, kAdGroupService, kAdGroupCriterionService, kAdGroupAdService}) {
    const std::string route = path;
    server.On("POST", route,
              [fake, route](const CapturedRequest& request) { return fake->Api(route, request); });
  }
}

// A second call for the same user replaces the password.
void GoogleFake::AddLogin(const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[user] = password;
}

void GoogleFake::AddCampaign(Campaign campaign) {
  Append(campaigns_, std::move(campaign));
}

void GoogleFake::AddAdGroup(AdGroup group) {
  Append(adGroups_, std::move(group));
}

void GoogleFake::AddAd(Ad ad) {
  Append(ads_, std::move(ad));
}

void GoogleFake::AddKeyword(Keyword keyword) {
  Append(keywords_, std::move(keyword));
}

// Returns a copy, a snapshot that later changes do not touch.
std::optional<GoogleFake::Keyword> GoogleFake::FindKeyword(const std::string& adGroupId,
                                                           const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Keyword& keyword : keywords_)
    if (keyword.adGroupId == adGroupId && keyword.id == id) return keyword;
  return std::nullopt;
}

// change runs with mutex_ held, so it must not call back into this fake. It is applied to every
// match; no match does nothing.
void GoogleFake::UpdateKeyword(const std::string& adGroupId, const std::string& id,
                               const std::function<void(Keyword&)>& change) {
  std::lock_guard lock(mutex_);
  for (Keyword& keyword : keywords_)
    if (keyword.adGroupId == adGroupId && keyword.id == id) change(keyword);
}

int GoogleFake::Logins(const std::string& user) const {
  std::lock_guard lock(mutex_);
  auto it = logins_.find(user);
  return it == logins_.end() ? 0 : it->second;
}

void GoogleFake::SetLoginHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  loginHook_ = std::move(hook);
}

// tokenSerial_ is kept, so tokens issued later never repeat a revoked one.
void GoogleFake::RevokeTokens() {
  std::lock_guard lock(mutex_);
  liveTokens_.clear();
}

// Faults queue per path and operation; each request takes the oldest one.
void GoogleFake::FailNext(const std::string& path, const std::string& operation,
                          const std::string& faultString) {
  std::lock_guard lock(mutex_);
  failures_[{path, operation}].push_back(faultString);
}

// Positions in this sample: spade bids 400000 against 900000, 600000 and 450000, all higher, so
// 4.0. Rake has no bid, takes group 2001's 350000 and beats 300000, so 1.0. Seeds has no
// competitors and keeps "0.0".
void GoogleFake::AddSampleAccount() {
  AddLogin("advertiser@example.com", "secret");
  AddCampaign({"1001", "Spring sale"});
  AddAdGroup({"2001", "1001", "Garden tools", 350000});
  AddAdGroup({"2002", "1001", "Seeds", 200000});
  AddAd({"3001", "2001", "Garden tools", "Spades and rakes", "Shipped next day", "www.example.com",
         "http://www.example.com/tools"});
  AddAd({"3002", "2002", "Seeds", "Heirloom seeds", "Free catalogue", "www.example.com",
         "http://www.example.com/seeds"});
  Keyword spade{.id = "4001", .adGroupId = "2001", .text = "garden spade", .maxCpcMicros = 400000};
  spade.competitorMicros = {900000, 600000, 450000};
  spade.clicks = 12;
  spade.impressions = 340;
  spade.costMicros = 4800000;
  spade.conversions = 1;
  AddKeyword(spade);
  Keyword rake{.id = "4002",
               .adGroupId = "2001",
               .text = "leaf rake",
               .matchType = "PHRASE",
               .destinationUrl = "http://www.example.com/rakes"};
  rake.competitorMicros = {300000};
  rake.clicks = 3;
  rake.impressions = 90;
  rake.costMicros = 1050000;
  AddKeyword(rake);
  Keyword seeds{.id = "4003", .adGroupId = "2002", .text = "tomato seeds", .maxCpcMicros = 150000};
  AddKeyword(seeds);
}

// The hook is copied under the lock and run without it, so a hook that blocks holds no lock and
// other requests keep running.
ScriptedReply GoogleFake::Login(const CapturedRequest& request) {
  ScriptedReply reply;
  reply.contentType = "text/plain";
  const std::string user = request.Param("Email");
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = loginHook_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  auto known = passwords_.find(user);
  // accountType must be GOOGLE, service adwords, and Passwd the stored one; any miss gives 403
  // BadAuthentication.
  if (request.Param("accountType") != "GOOGLE" || request.Param("service") != "adwords" ||
      known == passwords_.end() || known->second != request.Param("Passwd")) {
    reply.status = 403;
    reply.body = "Error=BadAuthentication\n";
    return reply;
  }
  ++logins_[user];
  // The serial is shared by all users, so the first login gives "DQAAAG1x" plus the user, and no
  // two tokens match.
  const std::string token = "DQAAAG" + std::to_string(++tokenSerial_) + "x" + user;
  liveTokens_.insert(token);
  reply.body = "SID=fake-sid\nLSID=fake-lsid\nAuth=" + token + "\n";
  return reply;
}

ScriptedReply GoogleFake::Api(const std::string& path, const CapturedRequest& request) {
  const std::string ns = "https://" + request.Header("host") + kNamespacePath;
  const std::string& body = request.body;
  const std::string operation = OperationName(body);
  {
    std::lock_guard lock(mutex_);
    // The token check comes first, so a refused token consumes no queued failure. A missing
    // authToken reads as "", which is never issued since tokens start with "DQAAAG".
    if (!liveTokens_.count(ElementText(body, "authToken").value_or("")))
      return SoapFault(ns, kTokenRefused);
    auto failure = failures_.find({path, operation});
    if (failure != failures_.end() && !failure->second.empty()) {
      std::string text = failure->second.front();
      failure->second.erase(failure->second.begin());
      return SoapFault(ns, text);
    }
  }
  if (path == kCampaignService && operation == "get") return CampaignGet(ns);
  if (path == kAdGroupService && operation == "get") return AdGroupGet(ns, body);
  if (path == kAdGroupService && operation == "getAdGroup") return AdGroupGetOne(ns, body);
  if (path == kAdGroupCriterionService && operation == "get") return CriterionGet(ns, body);
  if (path == kAdGroupCriterionService && operation == "mutate") return CriterionMutate(ns, body);
  if (path == kAdGroupAdService && operation == "get") return AdGet(ns, body);
  // Also reached when a known operation goes to the wrong service.
  return SoapFault(ns, "Unmarshalling Error: unexpected element " + operation);
}

// Every campaign, whatever the request; the daily budget is a fixed 10000000 micros.
ScriptedReply GoogleFake::CampaignGet(const std::string& ns) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  for (const Campaign& campaign : campaigns_)
    entries.push_back("<entries>" + El("id", campaign.id) + El("name", campaign.name) +
                      "<status>ACTIVE</status><budget><period>DAILY</period><amount>" +
                      El("microAmount", "10000000") + "</amount></budget></entries>");
  return Page(ns, "CampaignPage", entries);
}

ScriptedReply GoogleFake::AdGroupGet(const std::string& ns, const std::string& body) const {
  // A missing campaignId reads as "", which matches no group and gives an empty page.
  const std::string campaignId = ElementText(body, "campaignId").value_or("");
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  for (const AdGroup& group : adGroups_) {
    if (group.campaignId != campaignId) continue;
    entries.push_back("<entries>" + El("id", group.id) + El("campaignId", group.campaignId) +
                      El("name", group.name) +
                      "<status>ENABLED</status><bids xsi:type=\"ManualCPCAdGroupBids\">"
                      "<AdGroupBids.Type>ManualCPCAdGroupBids</AdGroupBids.Type><keywordMaxCpc>" +
                      Money(group.keywordMaxCpcMicros) + "</keywordMaxCpc></bids></entries>");
  }
  return Page(ns, "AdGroupPage", entries);
}

// The single-group shape: keywordMaxCpc is a plain micros number and the status reads "Enabled";
// an unknown id gives a fault.
ScriptedReply GoogleFake::AdGroupGetOne(const std::string& ns, const std::string& body) const {
  const std::string id = ElementText(body, "adGroupId").value_or("");
  std::lock_guard lock(mutex_);
  for (const AdGroup& group : adGroups_) {
    if (group.id != id) continue;
    return Soap(ns, "<getAdGroupResponse xmlns=\"" + ns + "\"><getAdGroupReturn>" +
                        El("campaignId", group.campaignId) + El("id", group.id) +
                        El("keywordMaxCpc", std::to_string(group.keywordMaxCpcMicros)) +
                        El("name", group.name) +
                        "<status>Enabled</status></getAdGroupReturn></getAdGroupResponse>");
  }
  return SoapFault(ns, "EntityNotFound.INVALID_ID");
}

// Reads adGroups_, so callers must hold mutex_, as both callers do.
std::string GoogleFake::KeywordEntry(const Keyword& keyword, bool withStats) const {
  std::string entry = "<entries xsi:type=\"BiddableAdGroupCriterion\">" +
                      El("adGroupId", keyword.adGroupId) + "<criterion xsi:type=\"Keyword\">" +
                      El("id", keyword.id) + "<Criterion.Type>Keyword</Criterion.Type>" +
                      El("text", keyword.text) + El("matchType", keyword.matchType) +
                      "</criterion><AdGroupCriterion.Type>BiddableAdGroupCriterion"
                      "</AdGroupCriterion.Type><userStatus>ACTIVE</userStatus>";
  if (!keyword.destinationUrl.empty()) entry += El("destinationUrl", keyword.destinationUrl);
  entry +=
      "<bids xsi:type=\"ManualCPCAdGroupCriterionBids\">"
      "<AdGroupCriterionBids.Type>ManualCPCAdGroupCriterionBids</AdGroupCriterionBids.Type>"
      "<maxCpc>" +
      Money(keyword.maxCpcMicros) + "</maxCpc></bids>";
  if (withStats) {
    std::string position = keyword.averagePosition;
    // Own bid is the keyword's, or its group's default when 0; position is one plus the
    // competitors bidding strictly more, so an equal bid does not push it down. Without
    // competitors the stored averagePosition is sent.
    if (!keyword.competitorMicros.empty()) {
      // A keyword without a bid of its own bids its group's default.
      long long own = keyword.maxCpcMicros;
      for (const AdGroup& group : adGroups_)
        if (own == 0 && group.id == keyword.adGroupId) own = group.keywordMaxCpcMicros;
      position = Position(1.0 + std::count_if(keyword.competitorMicros.begin(),
                                              keyword.competitorMicros.end(),
                                              [own](long long bid) { return bid > own; }));
    }
    entry += "<stats><network>SEARCH</network>" + El("clicks", std::to_string(keyword.clicks)) +
             El("impressions", std::to_string(keyword.impressions)) + "<cost>" +
             El("microAmount", std::to_string(keyword.costMicros)) + "</cost>" +
             El("averagePosition", position) + "<averageCpc>" + El("microAmount", "0") +
             "</averageCpc>" + El("conversions", std::to_string(keyword.conversions)) + "</stats>";
  }
  return entry + "</entries>";
}

ScriptedReply GoogleFake::CriterionGet(const std::string& ns, const std::string& body) const {
  const std::string adGroupId = ElementText(body, "adGroupId").value_or("");
  // Any statsSelector start tag in the request turns on statistics.
  const bool stats = body.find("<statsSelector>") != std::string::npos;
  const std::optional<std::string> criterionId = ElementText(body, "criterionId");
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  for (const Keyword& keyword : keywords_) {
    if (keyword.adGroupId != adGroupId) continue;
    // Without a criterionId element every keyword of the group is listed.
    if (criterionId && keyword.id != *criterionId) continue;
    entries.push_back(KeywordEntry(keyword, stats));
  }
  return Page(ns, "AdGroupCriterionPage", entries);
}

ScriptedReply GoogleFake::CriterionMutate(const std::string& ns, const std::string& body) {
  // Only SET is accepted. The id is the first id element after "<criterion", so ids earlier in the
  // body are not taken for the keyword's.
  if (ElementText(body, "operator").value_or("") != "SET")
    return SoapFault(ns, "OperatorError.OPERATOR_NOT_SUPPORTED");
  const std::string adGroupId = ElementText(body, "adGroupId").value_or("");
  const size_t criterion = body.find("<criterion");
  const std::string id =
      criterion == std::string::npos ? "" : ElementText(body, "id", criterion).value_or("");
  const std::optional<std::string> microText = ElementText(body, "microAmount");
  long long micros = -1;
  // Only plain digits count; a missing, empty, signed or decimal amount leaves -1 and gives the
  // bad microAmount fault.
  if (microText && !microText->empty() &&
      microText->find_first_not_of("0123456789") == std::string::npos)
    micros = std::stoll(*microText);
  if (micros < 0) return SoapFault(ns, "Unmarshalling Error: bad microAmount");
  // Bids go in whole cents.
  if (micros % 10000 != 0) return SoapFault(ns, "BiddingError.BID_NOT_MULTIPLE_OF_BILLABLE_UNIT");
  std::lock_guard lock(mutex_);
  for (Keyword& keyword : keywords_) {
    if (keyword.adGroupId != adGroupId || keyword.id != id) continue;
    // The stored bid changes and the reply echoes the keyword without statistics.
    keyword.maxCpcMicros = micros;
    return Response(ns, "mutate",
                    "<ListReturnValue.Type>AdGroupCriterionReturnValue</ListReturnValue.Type>"
                    "<value xsi:type=\"BiddableAdGroupCriterion\">" +
                        KeywordEntry(keyword, false) + "</value>");
  }
  return SoapFault(ns, "EntityNotFound.INVALID_ID");
}

ScriptedReply GoogleFake::AdGet(const std::string& ns, const std::string& body) const {
  const std::string adGroupId = ElementText(body, "adGroupId").value_or("");
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  for (const Ad& ad : ads_) {
    if (ad.adGroupId != adGroupId) continue;
    entries.push_back("<entries>" + El("adGroupId", ad.adGroupId) + "<ad xsi:type=\"TextAd\">" +
                      El("id", ad.id) + El("url", ad.url) + El("displayUrl", ad.displayUrl) +
                      "<Ad.Type>TextAd</Ad.Type>" + El("headline", ad.headline) +
                      El("description1", ad.description1) + El("description2", ad.description2) +
                      "</ad><status>ENABLED</status></entries>");
  }
  return Page(ns, "AdGroupAdPage", entries);
}

// A new fake holding the sample account; the caller gets no handle to it.
EngineFake GoogleEngineFake() {
  auto fake = std::make_shared<GoogleFake>();
  fake->AddSampleAccount();
  return GoogleEngineFake(std::move(fake));
}

EngineFake GoogleEngineFake(std::shared_ptr<GoogleFake> fake) {
  // Sign-in and API are both https; the public search page is plain http.
  return EngineFake{"Google",
                    {{"googleLogin", true}, {"googleApi", true}, {"googleSearch", false}},
                    [fake](FakeServer& server) { GoogleFake::Install(fake, server); }};
}

}  // namespace halvory::fakes

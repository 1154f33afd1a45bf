/*
 * Implements the adapter of the five SOAP markets. Each op first takes credentials, builds an
 * envelope with the espotting_soap builders and posts it through Send. Send reports a SOAP fault
 * as the status text and passes any other reply to the op's reader callback. GetKeywords joins the
 * keywords to the creativeList that GetCreatives filled, so creatives must be downloaded first for
 * keywords to be kept. CheckStatus fails early when the partner password is missing, and every op
 * needs that password before it sends anything.
 */
#include "adapters/europe/bump_espotting_soap.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/change_pipeline.h"
#include "engine/engine_names.h"
#include "engine/texts.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory::espotting {

// Each market holds its engine id and the Endpoints key of its API host. Adapters keep a reference
// to one of these constants, so they must outlive every item.
const SoapMarket kSoapUk{4, "espottingApiUk"};
const SoapMarket kSoapDe{5, "espottingApiDe"};
const SoapMarket kSoapEs{6, "espottingApiEs"};
const SoapMarket kSoapFr{7, "espottingApiFr"};
const SoapMarket kSoapIt{8, "espottingApiIt"};

// Linear scan of the five markets; any other id gives nullptr.
const SoapMarket* FindSoapMarket(int engineId) {
  for (const SoapMarket* market : {&kSoapUk, &kSoapDe, &kSoapEs, &kSoapFr, &kSoapIt})
    if (market->engineId == engineId) return market;
  return nullptr;
}

// The engine table's row for the market's id is dereferenced without a check, so that row must
// exist.
BumpEspottingSoap::BumpEspottingSoap(const Bump& source, const SoapMarket& market)
    : TableBump(source, *FindEngine(market.engineId)), market_(market) {}

namespace {

// All five markets take their partner user and password from this one settings row, and the row
// must exist.
const EngineInfo& PartnerSettings() {
  return *FindEngine(kPartnerSettingsEngine);
}

}  // namespace

// A stopped item goes straight to the base check, whose requests send nothing. Otherwise, a
// missing partner password marks the item Failed, re-applies its current status and skips the base
// check entirely.
void BumpEspottingSoap::CheckStatus(int bidChanged, int deferLog) {
  // A check that cannot be sent says which setting is missing, not only that it failed.
  if (!IsStopped() && !EngineSecret(*this, PartnerSettings(), kPartnerPassword)) {
    SetStatusCode(StatusCode::Failed);
    SetStatus(GetStatus());
    return;
  }
  TableBump::CheckStatus(bidChanged, deferLog);
}

const EnginePolicy& BumpEspottingSoap::Policy() const {
  return kPartnerPolicy;
}

// Starts from the engine's default policy. Changes go in list order, the session key is kept,
// creatives are fetched as their own job, and keywords come in a single page.
ChangePolicy BumpEspottingSoap::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(market_.engineId);
  policy.order = ChangeOrder::ListOrder;
  policy.clearSessionKey = false;
  policy.failedChangeText = nullptr;  // the engine's fault text stays
  policy.dailyCapText = texts::kDailyAutomationExceededShort;
  policy.accountsWithoutRequest = true;
  policy.creativesJob = true;
  policy.keywordPaging = KeywordPaging::SinglePage;
  return policy;
}

// With no session table, sign-in and sign-out are not served either, so they fail like any other
// op outside these four.
bool BumpEspottingSoap::Execute(int op) {
  static constexpr OpRow<BumpEspottingSoap> kOps[] = {
      {OpCheckRank, &BumpEspottingSoap::CheckRank},
      {OpSetBid, &BumpEspottingSoap::SetBid},
      {OpGetCreatives, &BumpEspottingSoap::GetCreatives},
      {OpGetKeywords, &BumpEspottingSoap::GetKeywords},
  };
  return RunOp(*this, op, {kOps}, OpOutcome::kFails);
}

// A missing partner password returns false before `credentials` is touched. The partner user falls
// back to kDefaultPartnerUser, and the item's user name and password are read under WithResults.
bool BumpEspottingSoap::TakeCredentials(Credentials& credentials) {
  std::optional<std::string> partnerPassword =
      EngineSecret(*this, PartnerSettings(), kPartnerPassword);
  if (!partnerPassword) return false;
  credentials.partnerPassword = std::move(*partnerPassword);
  credentials.partnerUser = EngineSetting(PartnerSettings(), kPartnerUser, kDefaultPartnerUser);
  WithResults([&] {
    credentials.userName = userName;
    credentials.password = password;
  });
  return true;
}

// The request posts to the `service` path on the market's API host. Its SOAPAction is the
// namespace derived from the site base URL plus `operation`. A faultstring with text shows that
// text, and an empty one shows `faultText`. Otherwise the reader's int becomes the result, and any
// non-zero value counts as success.
bool BumpEspottingSoap::Send(const char* service, const char* operation, const std::string& body,
                             const char* faultText, const Reader& reader, bool changesEngine) {
  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = EndpointUrl(Endpoint{market_.apiHostKey, Scheme::kHttps}, service);
  request.body = body;
  request.headerLines = {SoapActionLine(ApiNamespace(SiteBaseUrl()), operation)};
  request.resultWhenStopped = 1;
  request.changesEngine = changesEngine;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
             if (std::optional<ReplyText> fault = FaultText(xml)) {
               SetStatusText(fault->empty() ? faultText : fault->Shown());
               return 0;
             }
             return reader(xml, reply);
           });
         }) != 0;
}

// Credentials are taken first, so a missing partner password sends nothing and fails.
bool BumpEspottingSoap::CheckRank() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  std::vector<LandscapeEntry> entries;
  bool read = false;
  const bool ok =
      Send(kKeywordService, kGetBidLandscape,
           BidLandscapeRequest(ApiNamespace(SiteBaseUrl()), credentials, GetKeyword()),
           texts::kIncompleteResponse, [&](const XmlReply& xml, const HttpReply&) {
             // A page that is not the operation's answer holds no landscape, not an
             // empty one.
             if (!HasOperationResponse(xml, kGetBidLandscape)) {
               SetStatusText(texts::kIncompleteResponse);
               return 0;
             }
             entries = ReadLandscape(xml);
             read = true;
             return 1;
           });
  // A failed or stopped request leaves the landscape of the last check.
  if (!ok || !read) return ok;
  // Append returning false means the landscape is full, so the remaining entries are dropped.
  FillLandscape([&](LandscapeWriter& writer) {
    for (LandscapeEntry& entry : entries)
      if (!writer.Append(entry.bid, entry.displayUrl, entry.keywordId)) break;
  });
  return true;
}

// keywordId and newBid are read in one WithResults call, so the id and the bid come from the same
// state of the item.
bool BumpEspottingSoap::SetBid() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  std::string id;
  int cents = 0;
  // Example: a newBid of 1.25 becomes 125 cents, which the request carries as "1.25".
  WithResults([&] {
    id = keywordId;
    cents = platform::Cents(newBid);
  });
  return Send(kKeywordService, kUpdateKeywordBids,
              UpdateKeywordBidsRequest(ApiNamespace(SiteBaseUrl()), credentials, id, cents),
              texts::kIncompleteResponse,
              [&](const XmlReply& xml, const HttpReply& reply) {
                // Only the operation's own answer with a success status is a change.
                if (reply.status < 200 || reply.status >= 300 ||
                    !HasOperationResponse(xml, kUpdateKeywordBids)) {
                  SetStatusText(texts::kIncompleteResponse);
                  return 0;
                }
                return 1;
              },
              /*changesEngine=*/true);
}

// One request asks for up to 10000 ads on page 1. Ads are appended, and creativeList is not
// cleared first, so earlier entries stay.
bool BumpEspottingSoap::GetCreatives() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  PostProgress(WithResults([&] { return creativeList.size(); }));
  return Send(kClickAdService, kGetClickAdsPaged,
              ClickAdsRequest(ApiNamespace(SiteBaseUrl()), credentials), texts::kIncompleteResponse,
              [&](const XmlReply& xml, const HttpReply&) {
                std::vector<Creative> ads = ReadClickAds(xml);
                WithResults([&] {
                  for (Creative& ad : ads)
                    creativeList.push_back(std::make_unique<Creative>(std::move(ad)));
                });
                return 1;
              });
}

// A fault without text falls back to kNoReasonGiven. A reply with no Keyword element fails with
// kNoKeywords, while one whose keywords are all filtered out succeeds and adds nothing.
bool BumpEspottingSoap::GetKeywords() {
  Credentials credentials;
  if (!TakeCredentials(credentials)) return false;
  PostProgress(WithResults([&] { return keywordList.size(); }));
  return Send(kKeywordService, kGetKeywords,
              KeywordsRequest(ApiNamespace(SiteBaseUrl()), credentials), kNoReasonGiven,
              [&](const XmlReply& xml, const HttpReply&) {
                std::optional<std::vector<KeywordEntry>> entries = ReadKeywords(xml);
                if (!entries) {
                  SetStatusText(kNoKeywords);
                  return 0;
                }
                WithResults([&] {
                  for (KeywordEntry& entry : *entries) {
                    // A keyword is listed with the display URL of its click ad; one whose
                    // ad was not downloaded is left out.
                    const Creative* ad = nullptr;
                    // The join is a linear scan of creativeList for each keyword, and the first ad
                    // with a matching id wins.
                    for (const auto& creative : creativeList) {
                      if (entry.clickAdId != creative->id) continue;
                      ad = creative.get();
                      break;
                    }
                    if (!ad) continue;
                    auto record = std::make_unique<Keyword>();
                    record->engineId = market_.engineId;
                    record->userName = userName;
                    record->password = password;
                    record->domain = ad->displayUrl;
                    record->refusedValue = ad->refusedValue;  // its address was refused
                    record->text = entry.term.RecordValue(record->refusedValue);
                    record->keywordId = entry.id.RecordValue(record->refusedValue);
                    record->targetRank = targetRank;
                    // Unlike the query markets, bidMax is the engine's current bid, not the item's
                    // own bidMax.
                    record->bidMax = entry.currentBid;
                    keywordList.push_back(std::move(record));
                  }
                });
                return 1;
              });
}

std::string BumpEspottingSoap::GetRankCheckUrl() const {
  return GetSearchUrl();
}

// The public page host with a fixed "/uk/" path, whichever market the adapter is bound to.
std::string BumpEspottingSoap::GetSearchUrl() const {
  return PublicPageUrl("/uk/");
}

}  // namespace halvory::espotting

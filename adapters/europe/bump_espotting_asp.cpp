/*
 * Implements the adapter of the three query markets. Each op copies the item's and market's values
 * into QueryValues, turns them into a GET path with the espotting_asp builders, sends it through
 * SendEngineRequest and reads the XML or text reply in a callback. CheckRank fills the landscape,
 * SetBid sends newBid in cents, and FetchKeywordPage pages through the account's keywords. Each
 * page request is built from the marker stored on the last record in keywordList, and
 * lastPageSeen_ ends the paging. Item fields such as newBid and keywordList are read and written
 * only inside WithResults, and RunXmlJob clears lastPageSeen_ before each download.
 */
#include "adapters/europe/bump_espotting_asp.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "adapters/europe/espotting_asp.h"
#include "adapters/europe/espotting_soap.h"
#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory::espotting {

// Each market holds its engine id, the country path segment of its requests and its public page
// path. Adapters keep a reference to one of these constants rather than a copy, so they must
// outlive every item.
const AspMarket kAspSe{23, "se", "/se/"};
const AspMarket kAspDk{24, "dk", "/fr/"};
const AspMarket kAspNo{25, "no", "/no"};

// Linear scan of the three markets. Any other id, such as 26, gives nullptr.
const AspMarket* FindAspMarket(int engineId) {
  for (const AspMarket* market : {&kAspSe, &kAspDk, &kAspNo})
    if (market->engineId == engineId) return market;
  return nullptr;
}

// The engine table's row for the market's id is dereferenced without a check, so that row must
// exist before an adapter is built.
BumpEspottingAsp::BumpEspottingAsp(const Bump& source, const AspMarket& market)
    : TableBump(source, *FindEngine(market.engineId)), market_(market) {}

const EnginePolicy& BumpEspottingAsp::Policy() const {
  return kPartnerPolicy;
}

// Starts from the engine's default change policy and overrides it: changes are grouped by account,
// with a sign-in per group, and keyword paging is UntilThreeFailures.
ChangePolicy BumpEspottingAsp::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(market_.engineId);
  policy.order = ChangeOrder::ByAccount;
  policy.signInPerGroup = true;
  policy.failedChangeText = texts::kBidChangeFailed;
  policy.dailyCapText = texts::kDailyAutomationExceededShort;
  policy.accountsWithoutRequest = true;
  policy.keywordPaging = KeywordPaging::UntilThreeFailures;
  return policy;
}

// Only the three request ops have members. The session steps come from kSessionFreeSteps, and any
// other op gets OpOutcome::kFails.
bool BumpEspottingAsp::Execute(int op) {
  static constexpr OpRow<BumpEspottingAsp> kOps[] = {
      {OpCheckRank, &BumpEspottingAsp::CheckRank},
      {OpSetBid, &BumpEspottingAsp::SetBid},
      {OpGetKeywords, &BumpEspottingAsp::FetchKeywordPage},
  };
  // The engine has no session.
  return RunOp(*this, op, {kOps, kSessionFreeSteps<BumpEspottingAsp>}, OpOutcome::kFails);
}

namespace {

// The partner id is passed in by the caller, and every caller passes GetToolId(). bidCents stays 0
// here, and only SetBid fills it.
QueryValues Values(const Bump& item, const AspMarket& market, const std::string& partnerId) {
  QueryValues v;
  v.country = market.country;
  v.partnerId = partnerId;
  v.advertiserId = item.GetUserName();
  v.password = item.GetPassword();
  v.keyword = item.GetKeyword();
  v.keywordId = item.GetKeywordId();
  return v;
}

// Every query goes to the shared query host over HTTPS. resultWhenStopped is 1, so a stopped item
// reads as succeeded.
HttpRequest Get(const std::string& pathAndQuery) {
  HttpRequest request;
  request.kind = RequestKind::kGet;
  request.url = EndpointUrl(Endpoint{kQueryHostKey, Scheme::kHttps}, pathAndQuery);
  request.resultWhenStopped = 1;
  return request;
}

}  // namespace

// results and read live outside the callbacks because the reply callback fills them. A reply
// without any RESULT element sets the incomplete text and returns 0.
bool BumpEspottingAsp::CheckRank() {
  ReplyList<SearchResult> results;
  bool read = false;
  const QueryValues values = Values(*this, market_, GetToolId());
  const bool ok =
      SendEngineRequest(*this, Get(SearchPath(values)), [&](const HttpReply& reply) {
        return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
          if (!HasSearchResults(xml)) {
            SetStatusText(texts::kIncompleteResponse);
            return 0;
          }
          ReadSearchResults(xml, results);
          read = true;
          return 1;
        });
      }) != 0;
  // A failed or stopped request leaves the landscape of the last check.
  if (!ok || !read) return ok;
  // Only a parsed reply replaces the landscape.
  FillLandscape([&](LandscapeWriter& writer) {
    // Each result at the engine's POS; one outside the landscape takes no place.
    for (const SearchResult& result : results)
      writer.Place(result.position, result.cost, result.url.Compared(), "not used");
  });
  return true;
}

bool BumpEspottingAsp::SetBid() {
  QueryValues values = Values(*this, market_, GetToolId());
  // newBid is read under WithResults and kept as whole cents. ChangeBidPath writes 125 cents back
  // as "1.25".
  values.bidCents = WithResults([&] { return platform::Cents(newBid); });
  HttpRequest request = Get(ChangeBidPath(values));
  request.changesEngine = true;
  return SendEngineRequest(*this, request, [](const HttpReply& reply) {
           // Success needs a 2xx status and a body beginning with '1'. A 200 reply whose body
           // starts with "0" fails.
           const bool success = reply.status >= 200 && reply.status < 300;
           return success && IsChangeAccepted(reply.body) ? 1 : 0;
         }) != 0;
}

// held counts the keywords already downloaded, and sentMarker is the marker of the last one. held
// == 0 asks for the first page (Direction=0); otherwise the request continues from sentMarker.
bool BumpEspottingAsp::FetchKeywordPage() {
  if (lastPageSeen_) return true;
  std::string sentMarker;
  const size_t held = WithResults([&] {
    if (!keywordList.empty()) sentMarker = keywordList.back()->mileStoneRecord;
    return keywordList.size();
  });
  // Progress is the number of keywords held before this page is added.
  PostProgress(held);

  const QueryValues values = Values(*this, market_, GetToolId());
  KeywordPage page;
  bool read = false;
  const bool ok =
      SendEngineRequest(*this, Get(KeywordPagePath(values, held == 0, sentMarker)),
                        [&](const HttpReply& reply) {
                          return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
                            // A reply without Response fails with the incomplete text. One without
                            // any Campaign element fails with kNoCampaigns.
                            page = ReadKeywordPage(xml);
                            if (!page.hasResponse) {
                              SetStatusText(texts::kIncompleteResponse);
                              return 0;
                            }
                            if (!page.hasCampaigns) {
                              SetStatusText(kNoCampaigns);
                              return 0;
                            }
                            read = true;
                            return 1;
                          });
                        }) != 0;
  if (!ok || !read) return ok;
  // The marker is sent back for the next page: one the program cannot keep ends here.
  const std::optional<std::string> marker = page.marker.ValueFor(*this);
  if (!marker) return false;
  // A page that names no further marker, or the one just asked for, is the last: asking
  // again would bring the same page for ever.
  if (marker->empty() || (held != 0 && *marker == sentMarker)) lastPageSeen_ = true;
  WithResults([&] {
    // Each record copies the item's credentials and target rank. bidMax falls back to the item's
    // own bidMax when the keyword carried no bid attribute. Every record stores this page's
    // marker, so the back of keywordList always holds the marker for the next request.
    for (PageKeyword& entry : page.keywords) {
      auto record = std::make_unique<Keyword>();
      record->engineId = market_.engineId;
      record->userName = userName;
      record->password = password;
      record->targetRank = targetRank;
      record->bidMax = entry.hasBid ? entry.bid : bidMax;
      record->text = entry.term.RecordValue(record->refusedValue);
      record->keywordId = entry.targetUrl.RecordValue(record->refusedValue);
      record->domain = entry.domain.RecordValue(record->refusedValue);
      record->mileStoneRecord = *marker;
      keywordList.push_back(std::move(record));
    }
  });
  return true;
}

// Clearing the flag lets a new download start at the first page; otherwise a download after a
// finished one would end at once.
bool BumpEspottingAsp::RunXmlJob() {
  lastPageSeen_ = false;
  return TableBump::RunXmlJob();
}

std::string BumpEspottingAsp::GetRankCheckUrl() const {
  return GetSearchUrl();
}

// Built from the market's pagePath on the public page host.
std::string BumpEspottingAsp::GetSearchUrl() const {
  return PublicPageUrl(market_.pagePath);
}

}  // namespace halvory::espotting

/*
 * Implements the LookSmart adapter: Execute maps each op to a method that builds its SOAP content
 * under the results lock (WithResults) and passes it to Send, which posts one envelope and hands
 * the parsed reply to a member Reader. The check reads the keyword report, and the own-bid op
 * reads the campaign report's bid. A change updates one ad keyword. The import replaces the
 * campaign list, then sends the ids of every selected campaign in one ad-list request, whose
 * reader appends keywords built from a template record; RunXmlJob runs these two jobs for the
 * wizard.
 */
#include "adapters/webservice/bump_looksmart.h"

#include "adapters/webservice/looksmart_api.h"
#include "adapters/webservice/soap_common.h"
#include "engine/engine_types.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"

namespace halvory {
namespace {

// The engine's row for FindEngine, also stamped as the engine id of each imported keyword.
constexpr int kEngineLookSmart = 30;
// Keywords of an ad list carry no login of their own.
constexpr const char* kNoLogin = "n/a";

}  // namespace

BumpLookSmart::BumpLookSmart(const Bump& source)
    : StatisticsBump(source, *FindEngine(kEngineLookSmart)) {}

bool BumpLookSmart::Execute(int op) {
  // Ops found in neither this table nor the session-free steps end in OpOutcome::kFails.
  static constexpr OpRow<BumpLookSmart> kOps[] = {
      {OpCheckRank, &BumpLookSmart::CheckRank},
      {OpGetKeywordBid, &BumpLookSmart::GetKeywordBid},
      {OpSetBid, &BumpLookSmart::SetBid},
      {OpGetCampaigns, &BumpLookSmart::GetCampaigns},
      {OpGetKeywords, &BumpLookSmart::GetKeywords},
      {OpFindListing, OpOutcome::kCouldNotConnect},  // no request finds a listing here
  };
  // The web-session steps have nothing to do here.
  return RunOp(*this, op, {kOps, kSessionFreeSteps<BumpLookSmart>}, OpOutcome::kFails);
}

bool BumpLookSmart::Send(const looksmart::Operation& operation, const std::string& content,
                         Reader reader) {
  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = EndpointUrl(looksmart::kApiHost, operation.path);
  // The envelope names the API host in its namespace, so the host's "Endpoints" entry is needed
  // for the body as well as the URL.
  request.body = looksmart::Envelope(
      EndpointName(looksmart::kApiHost, "http", looksmart::kNamespacePath), operation, content);
  request.headerLines = {operation.soapAction};
  // A stopped item's request is not sent; its caller tests the stop itself.
  request.resultWhenStopped = 1;
  // Only operations marked as changing the engine (the ad keyword update) send this flag.
  request.changesEngine = operation.changesEngine;
  // Nonzero from SendEngineRequest counts as success; the reader is called through the member
  // pointer only on a reply that soap::ReadReply accepted.
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           return soap::ReadReply(*this, reply.body,
                                  [&](const XmlReply& xml) { return (this->*reader)(xml, reply); });
         }) != 0;
}

// --- Check ---------------------------------------------------------------------------

bool BumpLookSmart::CheckRank() {
  std::string content;
  // dayRange, developerToken and keywordId are shared fields, so the content is built under the
  // lock and sent after it is released.
  WithResults([&] {
    // The report covers the last dayRange days up to now, with the dates written using "-" as
    // separator.
    const soap::DayRange days = soap::LastDays(platform::Now(), dayRange, "-");
    content = looksmart::KeywordReportContent(developerToken, keywordId, days.start, days.end);
  });
  return Send(looksmart::kKeywordReport, content, &BumpLookSmart::ReadKeywordReport);
}

bool BumpLookSmart::GetKeywordBid() {
  std::string content;
  WithResults([&] {
    const soap::DayRange days = soap::LastDays(platform::Now(), dayRange, "-");
    content = looksmart::CampaignReportContent(developerToken, campaignId, days.start, days.end);
  });
  return Send(looksmart::kCampaignReport, content, &BumpLookSmart::ReadCampaignReport);
}

int BumpLookSmart::ReadKeywordReport(const XmlReply& xml, const HttpReply&) {
  const looksmart::ReportReading<looksmart::KeywordReport> reading =
      looksmart::ReadKeywordReport(xml);
  // A reply with no return element is read as no clicks in the range and fails with that text.
  if (!reading.anyReturn) {
    SetStatusText(looksmart::kNoClicks);
    return 0;
  }
  // The decision replaces the text after a good reply.
  SetStatusText(texts::kMissingData);
  // A return without a readable report fails with the missing-data text set above.
  if (!reading.value) return 0;
  const looksmart::KeywordReport& report = *reading.value;
  // Position and bid are recorded first; if they are refused, the report's statistics are not
  // stored.
  if (!SetOwnEntry(report.position, report.bid)) return 0;
  WithResults([&] {
    clicks = report.clicks;
    cost = report.cost;
    impressions = report.impressions;
  });
  return 1;
}

int BumpLookSmart::ReadCampaignReport(const XmlReply& xml, const HttpReply&) {
  // Same order as the keyword report, but only the campaign's bid is read and kept as the own bid.
  const looksmart::ReportReading<double> reading = looksmart::ReadCampaignReportBid(xml);
  if (!reading.anyReturn) {
    SetStatusText(looksmart::kNoClicks);
    return 0;
  }
  SetStatusText(texts::kMissingData);
  if (!reading.value) return 0;
  return SetOwnBid(*reading.value) ? 1 : 0;
}

// --- Change --------------------------------------------------------------------------

bool BumpLookSmart::SetBid() {
  std::string content;
  // newBid comes from the decision; keyword and keywordId pick the ad keyword to update.
  WithResults([&] {
    content = looksmart::UpdateAdKeywordContent(developerToken, keyword, keywordId, newBid);
  });
  return Send(looksmart::kUpdateAdKeyword, content, &BumpLookSmart::ReadUpdate);
}

int BumpLookSmart::ReadUpdate(const XmlReply& xml, const HttpReply& reply) {
  // AcceptChange judges the reply against the update operation's name.
  return AcceptChange(xml, reply, looksmart::kUpdateAdKeyword.name);
}

// --- Import --------------------------------------------------------------------------

bool BumpLookSmart::GetCampaigns() {
  std::string content;
  size_t records = 0;
  WithResults([&] {
    content = looksmart::CampaignListContent(developerToken, accountId);
    // The progress message carries the keyword list's size, read under the lock and posted after
    // it.
    records = keywordList.size();
  });
  PostProgress(records);
  return Send(looksmart::kCampaignList, content, &BumpLookSmart::ReadCampaigns);
}

int BumpLookSmart::ReadCampaigns(const XmlReply& xml, const HttpReply&) {
  std::vector<Campaign> campaigns = looksmart::ReadCampaignList(xml);
  // The campaign list is emptied first, so each import replaces it rather than adding to it.
  WithResults([&] { campaignList.clear(); });
  AppendRecords(campaignList, std::move(campaigns));
  return 1;
}

bool BumpLookSmart::GetKeywords() {
  std::string content;
  size_t records = 0;
  WithResults([&] {
    std::vector<std::string> ids;
    // Every selected campaign goes into one request; each one's flag is cleared as its id is
    // taken. With none selected the request is still sent with an empty id list.
    for (auto& campaign : campaignList) {
      if (!campaign->selected) continue;
      ids.push_back(campaign->id);
      campaign->selected = 0;
    }
    content = looksmart::AdListContent(developerToken, ids);
    records = keywordList.size();
  });
  PostProgress(records);
  return Send(looksmart::kAdList, content, &BumpLookSmart::ReadAds);
}

int BumpLookSmart::ReadAds(const XmlReply& xml, const HttpReply&) {
  return WithResults([&] {
    // The template every imported keyword starts from; ReadAdList fills in the rest per ad.
    Keyword base;
    base.engineId = kEngineLookSmart;
    base.userName = kNoLogin;
    base.password = kNoLogin;
    base.targetRank = targetRank;
    base.accountId = accountId;
    base.developerToken = developerToken;
    // The whole reading runs under the lock, so the keyword list is extended in one step.
    std::optional<std::vector<Keyword>> keywords = looksmart::ReadAdList(xml, campaignList, base);
    if (!keywords) {
      SetStatusText(texts::kNoListings);
      return 0;
    }
    for (Keyword& keyword : *keywords)
      keywordList.push_back(std::make_unique<Keyword>(std::move(keyword)));
    return 1;
  });
}

bool BumpLookSmart::RunXmlJob() {
  switch (xmlJob.load()) {
    case OpGetCampaigns:
      return Execute(OpGetCampaigns);
    case OpGetKeywords:
      // The list is emptied before the request, so GetKeywords posts a progress count of zero and
      // the keywords read replace the earlier ones.
      WithResults([&] { keywordList.clear(); });
      return Execute(OpGetKeywords);
    default:
      return false;
  }
}

// --- Pages ---------------------------------------------------------------------------

std::string BumpLookSmart::GetRankCheckUrl() const {
  // The rank check opens the same public search page.
  return GetSearchUrl();
}

std::string BumpLookSmart::GetSearchUrl() const {
  return SearchPageUrl(looksmart::kSearchHostKey, looksmart::kDefaultSearchHost,
                       looksmart::kSearchPath);
}

}  // namespace halvory

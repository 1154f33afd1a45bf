/*
 * Implements the MSN adapter: each op's method builds an operation body and calls Send, which
 * first gathers the application's adCenter credentials and checks the adCenter host, then posts
 * the envelope head plus body and dispatches the reply to a member Reader. FetchStatistics chains
 * the statistics request, the criterion request and the own-bid fallback, and stops at the first
 * failure or stop. For the import, accounts and campaigns replace their lists, while ad groups,
 * ads and keywords are appended one selected parent record per request through ForFirstSelected.
 */
#include "adapters/webservice/bump_msn.h"

#include <optional>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/msn_api.h"
#include "adapters/webservice/soap_common.h"
#include "engine/engine_types.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/http/url.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"

namespace halvory {
namespace {

// The engine's row for FindEngine.
constexpr int kEngineMSN = 31;

}  // namespace

BumpMSN::BumpMSN(const Bump& source) : StatisticsBump(source, *FindEngine(kEngineMSN)) {}

ChangePolicy BumpMSN::ChangeRules() const {
  // The rules shared with the other adapters of imported keywords.
  return ImportedKeywordChangeRules();
}

FetchOutcome BumpMSN::FetchStatistics() {
  // A stopped item's failure or stop ends the check "Stopped" in the decision.
  if (!Execute(OpCheckRank) || IsStopped()) return {false, GetStatus()};
  if (!Execute(OpGetCriterion) || IsStopped()) return {false, GetStatus()};
  // FetchOwnBid falls back on OwnBidOp, here OpGetAdGroup, for the ad group's bid.
  return FetchOwnBid();
}

bool BumpMSN::Execute(int op) {
  static constexpr OpRow<BumpMSN> kOps[] = {
      {OpCheckRank, &BumpMSN::CheckRank},
      {OpGetCriterion, &BumpMSN::GetCriterion},
      {OpGetAdGroup, &BumpMSN::GetAdGroupBid},
      {OpSetBid, &BumpMSN::SetBid},
      {OpGetAccounts, &BumpMSN::GetAccounts},
      {OpGetCampaigns, &BumpMSN::GetCampaigns},
      {OpGetAdGroups, &BumpMSN::GetAdGroups},
      {OpGetCreatives, &BumpMSN::GetCreatives},
      {OpGetKeywords, &BumpMSN::GetKeywords},
      // The engine has no request that finds a keyword's id.
      {OpFindListing, OpOutcome::kCouldNotConnect},
  };
  // No session-step table is passed, so every op missing from kOps ends in OpOutcome::kFails.
  return RunOp(*this, op, {kOps}, OpOutcome::kFails);
}

bool BumpMSN::CheckRank() {
  std::string operation;
  WithResults([&] {
    // The statistics cover the last dayRange days up to now, with "-" as date separator.
    const soap::DayRange days = soap::LastDays(platform::Now(), dayRange, "-");
    operation = msn::GetCriterionStats(adGroupId, keywordId, days.start, days.end);
  });
  return Send(msn::kApiHost, msn::kCriterionService, operation, &BumpMSN::ReadStats);
}

bool BumpMSN::GetCriterion() {
  std::string operation;
  WithResults([&] { operation = msn::GetCriteria(adGroupId, keywordId); });
  return Send(msn::kApiHost, msn::kCriterionService, operation, &BumpMSN::ReadCriterion);
}

bool BumpMSN::GetAdGroupBid() {
  // The ad group id is read through its accessor rather than inside a WithResults block.
  return Send(msn::kApiHost, msn::kAdGroupService, msn::GetAdGroup(GetAdGroupId()),
              &BumpMSN::ReadAdGroupBid);
}

bool BumpMSN::SetBid() {
  std::string operation;
  WithResults(
      [&] { operation = msn::UpdateCriteria(adGroupId, keywordId, google::MicroAmount(newBid)); });
  return Send(msn::kApiHost, msn::kCriterionService, operation, &BumpMSN::ReadUpdate);
}

bool BumpMSN::GetAccounts() {
  // The customer-management body takes the sync namespace over http, while the campaign body takes
  // the v5 namespace over https.
  const std::string sync = EndpointName(msn::kAdCenterHost, "http", msn::kSyncNamespacePath);
  return Send(msn::kAdCenterHost, msn::kCustomerManagement, msn::GetAccounts(sync),
              &BumpMSN::ReadAccounts);
}

bool BumpMSN::GetCampaigns() {
  const std::string v5 = EndpointName(msn::kAdCenterHost, "https", msn::kV5NamespacePath);
  // This is the only request here that sends a SOAPAction header line.
  return Send(msn::kAdCenterHost, msn::kCampaignManagement,
              msn::GetCampaignsByAccountId(v5, GetAccountId()), &BumpMSN::ReadCampaigns,
              msn::kGetCampaignsAction);
}

bool BumpMSN::GetAdGroups() {
  // Only the first selected campaign is used; its ad groups are appended to the ad groups already
  // read.
  const std::string operation = ForFirstSelected(campaignList, adGroupList, &msn::GetAllAdGroups);
  return Send(msn::kApiHost, msn::kAdGroupService, operation, &BumpMSN::ReadAdGroups);
}

bool BumpMSN::GetCreatives() {
  const std::string operation = ForFirstSelected(adGroupList, creativeList, &msn::GetActiveAds);
  return Send(msn::kApiHost, msn::kAdService, operation, &BumpMSN::ReadAds);
}

bool BumpMSN::GetKeywords() {
  const std::string operation = ForFirstSelected(adGroupList, keywordList, &msn::GetAllCriteria);
  return Send(msn::kApiHost, msn::kCriterionService, operation, &BumpMSN::ReadKeywords);
}

template <typename List, typename Into>
std::string BumpMSN::ForFirstSelected(List& list, const Into& into,
                                      std::string (*operation)(const std::string&)) {
  // The id and the list size are read under one lock; progress is posted and the body is built
  // after it is released.
  std::string id;
  size_t records = 0;
  WithResults([&] {
    id = TakeSelected(list);
    records = into.size();
  });
  PostProgress(records);
  return operation(id);
}

bool BumpMSN::Send(const Endpoint& host, const char* path, const std::string& operation,
                   Reader reader, const char* soapAction) {
  const EngineInfo& engine = Engine();
  msn::Credentials credentials;
  // Nothing goes out without the application's credentials.
  std::optional<std::string> secret = EngineSecret(*this, engine, msn::kPasswordSetting);
  if (!secret) return false;
  credentials.password = std::move(*secret);
  secret = EngineSecret(*this, engine, msn::kDeveloperTokenSetting);
  if (!secret) return false;
  credentials.developerToken = std::move(*secret);
  // The user name falls back to the built-in default when the setting is empty.
  credentials.userName = EngineSetting(engine, msn::kUserNameSetting, msn::kDefaultUserName);
  // Every envelope names the adCenter host in its namespace: without that host nothing
  // goes out, as without a secret.
  const std::string v5 = EndpointName(msn::kAdCenterHost, "https",
                                            msn::kV5NamespacePath);
  // Example: with no adCenter entry the item shows "Error: Missing setting Endpoints/" followed by
  // the host's key and a period.
  if (OriginOf(v5).host.empty()) {
    SetStatusText("Error: Missing setting Endpoints/" + std::string(msn::kAdCenterHost.key) +
                  ".");
    return false;
  }

  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = EndpointUrl(host, path);
  // Each operation string is only the body part that follows the shared head, which carries the
  // credentials.
  request.body = msn::EnvelopeHead(v5, credentials) + operation;
  if (soapAction) request.headerLines = {soapAction};
  request.resultWhenStopped = 1;
  // The change's reader marks the one request that changes a bid.
  request.changesEngine = reader == &BumpMSN::ReadUpdate;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           return soap::ReadReply(*this, reply.body,
                                  [&](const XmlReply& xml) { return (this->*reader)(xml, reply); });
         }) != 0;
}

// --- Check ---------------------------------------------------------------------------

int BumpMSN::ReadStats(const XmlReply& xml, const HttpReply&) {
  // The text is set before parsing, so any early return below leaves the item showing an
  // incomplete response.
  SetStatusText(texts::kIncompleteResponse);
  std::optional<msn::CriterionStats> stats = msn::ReadCriterionStats(xml);
  if (!stats) return 0;
  // The statistics carry a position but no bid; 0.0 stands until the criterion request gives the
  // own bid.
  if (!SetOwnEntry(stats->position, 0.0)) return 0;
  WithResults([&] {
    clicks = stats->clicks;
    cost = stats->cost;
    conversions = stats->conversions;
    impressions = stats->impressions;
  });
  return 1;
}

int BumpMSN::ReadCriterion(const XmlReply& xml, const HttpReply&) {
  SetStatusText(texts::kIncompleteResponse);
  std::optional<msn::CriterionBid> criterion = msn::ReadCriterion(xml);
  if (!criterion) return 0;
  if (!SetOwnBid(criterion->bid)) return 0;
  // The engine's minimum raises bidMin but never lowers it: with bidMin 0.05 and minimum 0.10 both
  // become 0.10; with bidMin 0.20, bidMin stays 0.20.
  if (criterion->minimum) {
    WithResults([&] {
      minIncrement = *criterion->minimum;
      if (bidMin < minIncrement) bidMin = minIncrement;
    });
  }
  return 1;
}

int BumpMSN::ReadAdGroupBid(const XmlReply& xml, const HttpReply&) {
  SetStatusText(texts::kIncompleteResponse);
  std::optional<double> bid = msn::ReadAdGroupBid(xml);
  if (!bid) return 0;
  return SetOwnBid(*bid) ? 1 : 0;
}

// --- Change --------------------------------------------------------------------------

int BumpMSN::ReadUpdate(const XmlReply& xml, const HttpReply& reply) {
  return AcceptChange(xml, reply, msn::kUpdateCriteriaOperation);
}

// --- Import --------------------------------------------------------------------------

int BumpMSN::ReadAccounts(const XmlReply& xml, const HttpReply&) {
  // Accounts and campaigns replace their lists; ad groups, ads and keywords below are appended
  // across the selected parents.
  WithResults([&] { accountList.clear(); });
  AppendRecords(accountList, msn::ReadAccounts(xml));
  return 1;
}

int BumpMSN::ReadCampaigns(const XmlReply& xml, const HttpReply&) {
  WithResults([&] { campaignList.clear(); });
  AppendRecords(campaignList, msn::ReadCampaigns(xml));
  return 1;
}

int BumpMSN::ReadAdGroups(const XmlReply& xml, const HttpReply&) {
  AppendRecords(adGroupList, msn::ReadAdGroups(xml));
  return 1;
}

int BumpMSN::ReadAds(const XmlReply& xml, const HttpReply&) {
  AppendRecords(creativeList, msn::ReadAds(xml));
  return 1;
}

int BumpMSN::ReadKeywords(const XmlReply& xml, const HttpReply&) {
  std::vector<Keyword> keywords;
  // Each criterion becomes a keyword record through ImportedKeyword before the whole batch is
  // appended.
  for (const CriterionEntry& entry : msn::ReadCriteria(xml))
    keywords.push_back(ImportedKeyword(entry));
  AppendRecords(keywordList, std::move(keywords));
  return 1;
}

bool BumpMSN::RunXmlJob() {
  // The accounts job is handled here; every other job goes to the statistics engines' handling.
  if (xmlJob.load() == OpGetAccounts) return Execute(OpGetAccounts);
  return StatisticsBump::RunXmlJob();
}

// --- Pages ---------------------------------------------------------------------------

std::string BumpMSN::GetRankCheckUrl() const {
  return GetSearchUrl();
}

std::string BumpMSN::GetSearchUrl() const {
  return SearchPageUrl(msn::kSearchHostKey, msn::kDefaultSearchHost, msn::kSearchPath);
}

}  // namespace halvory

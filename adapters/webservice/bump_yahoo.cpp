/*
 * Implements the Yahoo adapter, whose check is chosen by target rank: below rank 4 it reads the
 * keyword's max bid and the bids for best rank and cut-off, which form a two-place landscape; from
 * rank 4 it walks a report cycle across successive checks. That cycle requests a report (its id
 * kept in adapterText3), asks for its address (reportDownloadUrl), then downloads it and copies
 * the item's row into its statistics, and the check waits until a row arrives. API requests go
 * through SendToService, which builds the URL from the location that GetLocation stored as the
 * account name. Send then adds a header with the application's secrets and the item's login. A
 * change is sent at once and marks the statistics stale.
 */
#include "adapters/webservice/bump_yahoo.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "adapters/webservice/soap_common.h"
#include "adapters/webservice/yahoo_license.h"
#include "engine/change_pipeline.h"
#include "engine/engine_types.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/profile.h"

namespace halvory {
namespace {

constexpr int kEngineYahoo = 500;
// Target ranks 1 to 3 use the best-rank bids; 4 and above use report statistics.
constexpr int kFirstReportRank = 4;
// An own bid below this counts as none of its own.
constexpr double kNoOwnBid = 0.01;
// Upper bound of the report's day span: a dayRange of 10 asks for a span of 6.
constexpr int kMaxReportDaySpan = 6;
constexpr const char* kCheckingCurrentBid = "Checking current bid...";
constexpr const char* kWaitingForReport = "Waiting for report data...";
// The fault of a keyword without a bid of its own: it bids its max.
constexpr const char* kMaxBidNotSet = "SponsoredSearchMaxBid is not set.";

// The change made at once: no lookup (the import brought the keyword id), no re-check.
constexpr ImmediateChange kYahooChange{.dailyLimitText = texts::kDailyLimitExceeded,
                                       .lookUpListing = false,
                                       .recheck = false};

// The integer part of x + 0.5, held within the int range.
int RoundedPosition(double x) {
  // Example: 2.4 gives 2 and 2.5 gives 3; NaN fails the first test and gives 0.
  const double rounded = x + 0.5;
  if (!(rounded > INT_MIN)) return 0;
  if (rounded >= INT_MAX) return INT_MAX;
  return static_cast<int>(rounded);
}

}  // namespace

BumpYahoo::BumpYahoo(const Bump& source) : StatisticsBump(source, *FindEngine(kEngineYahoo)) {
  // A negative position means no report row yet; StatisticsDue and FetchReportStatistics test for
  // it.
  averagePosition = -1.0;
  apiVersion = yahoo_ws::kApiVersion;
}

// --- Check ---------------------------------------------------------------------------

const EnginePolicy& BumpYahoo::Policy() const {
  return GetTargetRank() >= kFirstReportRank ? kStatisticsPolicy : kYahooBestRankPolicy;
}

void BumpYahoo::CheckStatus(int bidChanged, int deferLog) {
  DecisionState& state = *this;
  // When BeginCheck declines, the check ends with no request and no decision.
  if (!WithResults([&] { return BeginCheck(state, *this, nullptr); })) return;
  const bool byReport = GetTargetRank() >= kFirstReportRank;
  const std::optional<FetchOutcome> fetch =
      byReport ? FetchReportStatistics() : std::optional<FetchOutcome>(FetchBestRank());
  if (!fetch) {
    // Waiting: no decision of this run, so nothing for a change to send.
    WithResults([&] { newBid = 0.0; });
    return;
  }
  const bool log = WithResults([&] {
    // FinishCheck runs under the lock and reports whether to log; LogBid runs after the lock is
    // released.
    return FinishCheck(state, Policy(), *fetch, bidChanged != 0, deferLog != 0, *this);
  });
  if (log) LogBid();
}

FetchOutcome BumpYahoo::FetchBestRank() {
  SetStatus(kCheckingCurrentBid);
  // The max bid comes first, so the landscape request finds the own bid already set.
  if (!Execute(OpGetKeywordBid)) return {false, GetStatus()};
  SetStatus(texts::kCheckingStatus);
  if (!Execute(OpCheckRank)) return {false, GetStatus()};
  if (IsStopped()) return {false, texts::kStopped};
  // Without both bids there is no landscape to decide on.
  if (WithResults([&] { return listingCount < 2; })) {
    SetStatusText(texts::kIncompleteResponse);
    return {false, texts::kIncompleteResponse};
  }
  if (GetAutotune()) Autotune();
  return {true, {}};
}

bool BumpYahoo::StatisticsDue() const {
  return WithResults([&] {
    // Statistics are due with no report position, no time taken, or a change since the last
    // report. Otherwise they are due once their age reaches the minimum interval: 60 minutes means
    // 3600 seconds. The age and limit are computed in long long.
    if (averagePosition < 0 || statisticsTaken_ == 0 || changedSinceReport_) return true;
    const long long age = static_cast<long long>(platform::Now()) - statisticsTaken_;
    return age >= static_cast<long long>(GetMinimumInterval()) * 60;
  });
}

bool BumpYahoo::ReportStep(int op) {
  // A stop after a successful step also counts as a failure and clears the cycle.
  if (Execute(op) && !IsStopped()) return true;
  // A failed step starts the cycle over.
  WithResults([&] {
    adapterText3.clear();
    reportDownloadUrl.clear();
  });
  return false;
}

std::optional<FetchOutcome> BumpYahoo::FetchReportStatistics() {
  if (StatisticsDue()) {
    std::string reportId;
    std::string address;
    WithResults([&] {
      reportId = adapterText3;
      address = reportDownloadUrl;
    });
    // One step per check: no id means request a report, an id without an address means ask for the
    // address, and both mean download it.
    if (reportId.empty()) {
      // Example: dayRange 1 gives span 0, 4 gives 3, and 10 gives 6.
      WithResults([&] { statsDaySpan = std::clamp(dayRange - 1, 0, kMaxReportDaySpan); });
      if (!ReportStep(OpRequestReport)) return FetchOutcome{false, GetStatus()};
    } else if (address.empty()) {
      if (!ReportStep(OpGetReportUrl)) return FetchOutcome{false, GetStatus()};
    } else {
      if (!DownloadReport()) return FetchOutcome{false, GetStatus()};
    }
    // Statistics still due after a download: the report had no row of this item.
    if (reportId.empty() || address.empty() || StatisticsDue()) {
      SetStatus(kWaitingForReport);
      return std::nullopt;
    }
  }
  if (WithResults([&] { return averagePosition < 0; })) {
    SetStatus(kWaitingForReport);
    return std::nullopt;
  }

  SetStatus(kCheckingCurrentBid);
  if (!Execute(OpGetKeywordBid)) return FetchOutcome{false, GetStatus()};
  if (IsStopped()) return FetchOutcome{false, texts::kStopped};
  double own = 0.0;
  int position = 0;
  WithResults([&] {
    own = ownBid;
    position = RoundedPosition(averagePosition);
  });
  // The report's average position, rounded, stands as the item's position together with its own
  // bid.
  if (!SetOwnEntry(position, own)) return FetchOutcome{false, GetStatus()};
  // The engine has no request for the bid of a keyword without one of its own.
  if (own < kNoOwnBid && !Execute(OpGetAdGroup)) return FetchOutcome{false, GetStatus()};
  if (GetAutotune()) Autotune();
  return FetchOutcome{true, {}};
}

bool BumpYahoo::DownloadReport() {
  // reportItems points at this local vector only while the download step runs and is reset right
  // after, so ReadReport sees just this item.
  std::vector<Bump*> items{this};
  WithResults([&] {
    reportItems = &items;
    reportRowFound_ = false;
  });
  const bool ok = ReportStep(OpDownloadReport);
  WithResults([&] {
    reportItems = nullptr;
    // One report per item: the next cycle asks for a new one.
    adapterText3.clear();
    reportDownloadUrl.clear();
    // Only a row of the item makes its statistics fresh; without one they stay due.
    if (ok && reportRowFound_) {
      statisticsTaken_ = platform::Now();
      changedSinceReport_ = false;
    }
  });
  return ok;
}

void BumpYahoo::Autotune() {
  WithResults([&] {
    // Report mode keeps the tuned pad and turns gap surfing off; best-rank mode pads by 0.01. Both
    // set a five-minute start delay.
    startDelayEnabled = 1;
    startDelayHours = 0;
    startDelayMinutes = 5;
    activeDays = 127;
    const AutotuneSettings tuned = TuneSchedule();
    if (targetRank >= kFirstReportRank) {
      gapSurfingEnabled = 0;
      bidPad = tuned.bidPad;
    } else {
      bidPad = 0.01;
    }
  });
}

// --- Change --------------------------------------------------------------------------

void BumpYahoo::QueueChange() {
  // A sent change makes the statistics due, so the next report check starts a new report.
  if (ChangePipeline::ChangeAtOnce(*this, kYahooChange))
    WithResults([&] { changedSinceReport_ = true; });
}

ChangePolicy BumpYahoo::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(kEngineYahoo);
  policy.failedChangeText = texts::kBidChangeFailed;
  return policy;
}

// --- Import --------------------------------------------------------------------------

bool BumpYahoo::RunXmlJob() {
  switch (xmlJob.load()) {
    case OpGetAccounts:
      // The location comes first because every account request is sent to it.
      return Execute(OpGetLocation) && Execute(OpGetAccounts);
    // This job succeeds without a request.
    case OpGetCreatives:  // the engine's ads are not imported
      return true;
    case OpGetCampaigns:
    case OpGetAdGroups:
    case OpGetKeywords:
      return StatisticsBump::RunXmlJob();
    default:
      return false;
  }
}

// --- Requests ------------------------------------------------------------------------

bool BumpYahoo::Execute(int op) {
  static constexpr OpRow<BumpYahoo> kOps[] = {
      {OpGetLocation, &BumpYahoo::GetLocation},
      {OpGetAccounts, &BumpYahoo::GetAccounts},
      {OpCheckRank, &BumpYahoo::CheckRank},
      {OpGetKeywordBid, &BumpYahoo::GetKeywordBid},
      {OpSetBid, &BumpYahoo::SetBid},
      {OpGetCampaigns, &BumpYahoo::GetCampaigns},
      {OpGetAdGroups, &BumpYahoo::GetAdGroups},
      {OpGetKeywords, &BumpYahoo::GetKeywords},
      {OpRequestReport, &BumpYahoo::RequestReport},
      {OpGetReportUrl, &BumpYahoo::GetReportUrl},
      {OpDownloadReport, &BumpYahoo::FetchReportFile},
      // The engine has no such request.
      {OpGetCriterion, OpOutcome::kCouldNotConnect},
      {OpGetAdGroup, OpOutcome::kCouldNotConnect},
      {OpFindListing, OpOutcome::kCouldNotConnect},
      {OpGetCreatives, OpOutcome::kCouldNotConnect},
  };
  // The sign-in steps are handled by kNoSignIn; every op in neither table fails.
  return RunOp(*this, op, {kOps, kNoSignIn<BumpYahoo>}, OpOutcome::kFails);
}

bool BumpYahoo::GetLocation() {
  // The location request goes to its own host, since ServiceUrl needs the location it returns.
  return Send(EndpointUrl(yahoo_ws::kLocationHost, yahoo_ws::LocationPath()),
              yahoo_ws::GetMasterAccountLocation(), &BumpYahoo::ReadLocation,
              yahoo_ws::kResultFault, false);
}

bool BumpYahoo::GetAccounts() {
  return SendToService(yahoo_ws::kAccountService, yahoo_ws::GetAccounts(), &BumpYahoo::ReadAccounts,
                       yahoo_ws::kListFault);
}

bool BumpYahoo::CheckRank() {
  std::string operation;
  WithResults([&] { operation = yahoo_ws::GetBidsForBestRank(adGroupId, keyword); });
  return SendToService(yahoo_ws::kBidInformationService, operation, &BumpYahoo::ReadBestRankBids,
                       yahoo_ws::kListFault);
}

bool BumpYahoo::GetKeywordBid() {
  return SendToService(yahoo_ws::kKeywordService,
                       yahoo_ws::GetKeywordSponsoredSearchMaxBid(GetKeywordId()),
                       &BumpYahoo::ReadKeywordMaxBid, yahoo_ws::kListFault);
}

bool BumpYahoo::SetBid() {
  std::string operation;
  WithResults([&] {
    operation = yahoo_ws::UpdateSponsoredSearchMaxBidForKeyword(keywordId, platform::Cents(newBid));
  });
  return SendToService(yahoo_ws::kKeywordService, operation, &BumpYahoo::ReadBidUpdate,
                       yahoo_ws::kChangeFault, /*changesEngine=*/true);
}

bool BumpYahoo::GetCampaigns() {
  return SendToService(yahoo_ws::kCampaignService,
                       yahoo_ws::GetCampaignsByAccountId(GetAccountId()), &BumpYahoo::ReadCampaigns,
                       yahoo_ws::kListFault);
}

bool BumpYahoo::GetAdGroups() {
  // The first selected campaign's id and name are copied onto this item under the lock, and
  // ReadAdGroups stamps that name on each group.
  std::optional<std::string> id = NextSelected(campaignList, [&](const Campaign& campaign) {
    campaignId = campaign.id;
    campaignName = campaign.name;
  });
  // With no selected record left, the job ends as a failure without a request.
  if (!id) return false;
  return SendToService(yahoo_ws::kAdGroupService, yahoo_ws::GetAdGroupsByCampaignId(*id),
                       &BumpYahoo::ReadAdGroups, yahoo_ws::kListFault);
}

bool BumpYahoo::GetKeywords() {
  std::optional<std::string> id = NextSelected(adGroupList, [&](const AdGroup& group) {
    adGroupId = group.id;
    adGroupName = group.name;
    campaignId = group.campaignId;
    campaignName = group.campaignName;
    // The group's max CPC becomes bidMax, which Send uses as the own bid when the engine says no
    // max bid is set.
    bidMax = platform::ParseDouble(group.maxCpc);
  });
  if (!id) return false;
  return SendToService(yahoo_ws::kKeywordService, yahoo_ws::GetKeywordsByAdGroupId(*id),
                       &BumpYahoo::ReadKeywords, yahoo_ws::kListFault);
}

bool BumpYahoo::RequestReport() {
  std::string operation;
  WithResults(
      [&] { operation = yahoo_ws::AddReportRequest(accountId, platform::Now(), statsDaySpan); });
  return SendToService(yahoo_ws::kBasicReportService, operation, &BumpYahoo::ReadReportId,
                       yahoo_ws::kResultFault, /*changesEngine=*/false,
                       /*createsAtEngine=*/true);
}

bool BumpYahoo::GetReportUrl() {
  std::string operation;
  WithResults([&] { operation = yahoo_ws::GetReportDownloadUrl(adapterText3); });
  return SendToService(yahoo_ws::kBasicReportService, operation, &BumpYahoo::ReadReportUrl,
                       yahoo_ws::kResultFault);
}

bool BumpYahoo::FetchReportFile() {
  HttpRequest request;
  request.kind = RequestKind::kGet;
  request.url = WithResults([&] { return reportDownloadUrl; });
  // The address is checked before the first request and, through redirectRefusal, again at each
  // redirect.
  if (std::string refusal = yahoo_ws::AddressRefusal(request.url); !refusal.empty()) {
    SetStatusText(refusal);
    return false;
  }
  request.redirectRefusal = [](const std::string& url) { return yahoo_ws::AddressRefusal(url); };
  request.resultWhenStopped = 1;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
             if (std::optional<std::string> fault =
                     yahoo_ws::FaultStatus(xml, yahoo_ws::kReportFault)) {
               SetStatusText(*fault);
               return 0;
             }
             return ReadReport(xml, reply);
           });
         }) != 0;
}

template <typename List, typename Take>
std::optional<std::string> BumpYahoo::NextSelected(List& list, Take take) {
  std::optional<std::string> id;
  size_t groups = 0;
  WithResults([&] {
    for (auto& record : list) {
      if (!record->selected) continue;
      record->selected = 0;
      id = record->id;
      take(*record);
      break;
    }
    groups = adGroupList.size();
  });
  if (id) PostProgress(groups);
  return id;
}

std::optional<std::string> BumpYahoo::ServiceUrl(const char* service) {
  std::string location;
  std::string version;
  WithResults([&] {
    // The account name holds the location stored by ReadLocation.
    location = accountName;
    version = apiVersion;
  });
  // Without a location the request itself fails: "Error: Could not connect to SE.".
  if (location.empty()) return std::string();
  if (std::string refusal = yahoo_ws::AddressRefusal(location); !refusal.empty()) {
    SetStatusText(refusal);
    return std::nullopt;
  }
  // Example: location L, version V and service S give "L/V/S".
  return location + "/" + version + "/" + service;
}

bool BumpYahoo::SendToService(const char* service, const std::string& operation, Reader reader,
                              const yahoo_ws::FaultTexts& faults, bool changesEngine,
                              bool createsAtEngine) {
  std::optional<std::string> url = ServiceUrl(service);
  if (!url) return false;
  return Send(*url, operation, reader, faults, changesEngine, createsAtEngine);
}

bool BumpYahoo::Send(const std::string& url, const std::string& operation, Reader reader,
                     const yahoo_ws::FaultTexts& faults, bool changesEngine,
                     bool createsAtEngine) {
  const EngineInfo& engine = Engine();
  // Nothing goes out without the application's secrets.
  yahoo_ws::Header header;
  // The application password comes from the engine's tool id; when it is empty the item names the
  // missing EngineTools setting.
  header.password = EngineToolId(engine);
  if (header.password.empty()) {
    SetStatusText(std::string("Error: Missing setting EngineTools/") + engine.className + ".");
    return false;
  }
  std::optional<std::string> license = YahooLicenseKey(*this);
  if (!license) return false;
  header.license = std::move(*license);
  header.userName =
      EngineSetting(engine, yahoo_ws::kUserNameSetting, yahoo_ws::kDefaultUserName);
  header.serviceNamespace = yahoo_ws::ServiceNamespace(yahoo_ws::EngineDomain());
  // Unlike MSN, the item's own login is sent, as the user acted for.
  WithResults([&] {
    header.masterAccountId = masterAccountId;
    header.accountId = accountId;
    header.onBehalfOfUserName = userName;
    header.onBehalfOfPassword = password;
  });

  HttpRequest request;
  request.kind = RequestKind::kSoapPost;
  request.url = url;
  request.body = yahoo_ws::Envelope(header, operation);
  request.headerLines = {"SOAPAction:\"\""};
  request.resultWhenStopped = 1;
  request.changesEngine = changesEngine;
  request.createsAtEngine = createsAtEngine;
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
             if (std::optional<std::string> fault = yahoo_ws::FaultStatus(xml, faults)) {
               SetStatusText(*fault);
               // Only for the max-bid read: the "not set" fault makes bidMax the own bid and
               // counts as success, while the fault text stays shown.
               if (reader == &BumpYahoo::ReadKeywordMaxBid && *fault == kMaxBidNotSet) {
                 WithResults([&] { ownBid = bidMax; });
                 return 1;
               }
               return 0;
             }
             return (this->*reader)(xml, reply);
           });
         }) != 0;
}

// --- Replies -------------------------------------------------------------------------

int BumpYahoo::ReadLocation(const XmlReply& xml, const HttpReply&) {
  std::optional<ReplyText> text = yahoo_ws::ResultText(xml, "out");
  // A reply without "out" counts as success and leaves the location as it was.
  if (!text) return 1;
  if (text->empty()) {
    SetStatusText(texts::kIncompleteResponse);
    return 0;
  }
  // The location is kept and every later request goes to it.
  std::optional<std::string> location = text->ValueFor(*this);
  if (!location) return 0;
  // A refused address is not stored, so later service URLs keep the earlier location.
  if (std::string refusal = yahoo_ws::AddressRefusal(*location); !refusal.empty()) {
    SetStatusText(refusal);
    return 0;
  }
  SetAccountName(*location);
  return 1;
}

int BumpYahoo::ReadAccounts(const XmlReply& xml, const HttpReply&) {
  WithResults([&] { accountList.clear(); });
  AppendRecords(accountList, yahoo_ws::ReadAccounts(xml));
  return 1;
}

int BumpYahoo::ReadCampaigns(const XmlReply& xml, const HttpReply&) {
  WithResults([&] { campaignList.clear(); });
  AppendRecords(campaignList, yahoo_ws::ReadCampaigns(xml));
  return 1;
}

int BumpYahoo::ReadAdGroups(const XmlReply& xml, const HttpReply&) {
  std::vector<AdGroup> groups = yahoo_ws::ReadAdGroups(xml);
  const std::string campaign = GetCampaignName();
  // The campaign name is the one NextSelected copied onto this item for this request.
  for (AdGroup& group : groups) group.campaignName = campaign;
  AppendRecords(adGroupList, std::move(groups));
  return 1;
}

int BumpYahoo::ReadKeywords(const XmlReply& xml, const HttpReply&) {
  std::vector<yahoo_ws::KeywordEntry> entries = yahoo_ws::ReadKeywords(xml);
  WithResults([&] {
    for (yahoo_ws::KeywordEntry& entry : entries) {
      std::unique_ptr<Keyword> record = NewKeywordRecord(entry.text, entry.url, entry.id);
      // A keyword without a max bid keeps the record's default bidMax.
      if (entry.maxBid) record->bidMax = entry.maxBid->AsDouble();
      record->adGroupId = entry.adGroupId.RecordValue(record->refusedValue);
      record->adGroupName = adGroupName;
      record->campaignId = campaignId;
      record->campaignName = campaignName;
      // Account, login and token fields are copied from this item onto each imported keyword.
      record->accountId = accountId;
      record->masterAccountId = masterAccountId;
      record->accountName = accountName;
      record->clientUserName = clientUserName;
      record->developerToken = developerToken;
      keywordList.push_back(std::move(record));
    }
  });
  return 1;
}

int BumpYahoo::ReadKeywordMaxBid(const XmlReply& xml, const HttpReply&) {
  // A reply without a max bid succeeds and leaves ownBid as it was; a bid that fails IsSaneOwnBid
  // fails the read.
  if (std::optional<ReplyText> text = yahoo_ws::KeywordMaxBid(xml)) {
    const double bid = text->AsDouble();
    if (!IsSaneOwnBid(bid)) return 0;
    WithResults([&] { ownBid = bid; });
  }
  return 1;
}

int BumpYahoo::ReadBestRankBids(const XmlReply& xml, const HttpReply&) {
  const std::optional<yahoo_ws::BestRankBids> bids = yahoo_ws::ReadBestRankBids(xml);
  FillLandscape([&](LandscapeWriter& writer) {
    // Missing bids place nothing, so FetchBestRank's count test fails the check.
    if (!bids) return;
    writer.Place(1, bids->bid, "n/a", "n/a");
    writer.Place(2, bids->cutOff, "n/a", "n/a");
  });
  return 1;
}

int BumpYahoo::ReadBidUpdate(const XmlReply& xml, const HttpReply& reply) {
  return AcceptChange(xml, reply, yahoo_ws::kUpdateMaxBidOperation);
}

int BumpYahoo::ReadReportId(const XmlReply& xml, const HttpReply&) {
  std::optional<ReplyText> text = yahoo_ws::ResultText(xml, "out");
  if (!text) return 1;
  if (text->empty()) {
    SetStatusText(texts::kIncompleteResponse);
    return 0;
  }
  // The id is kept and sent back for the report's address.
  std::optional<std::string> id = text->ValueFor(*this);
  if (!id) return 0;
  // adapterText3 holds the report id that GetReportUrl sends and FetchReportStatistics tests.
  WithResults([&] { adapterText3 = std::move(*id); });
  return 1;
}

int BumpYahoo::ReadReportUrl(const XmlReply& xml, const HttpReply&) {
  std::optional<ReplyText> text = yahoo_ws::ResultText(xml, "downloadUrl");
  if (!text) return 1;
  if (text->empty()) {
    SetStatusText(texts::kIncompleteResponse);
    return 0;
  }
  // The address is kept and fetched.
  std::optional<std::string> address = text->ValueFor(*this);
  if (!address) return 0;
  // A refused address is not kept, so the next cycle asks for the address again.
  if (std::string refusal = yahoo_ws::AddressRefusal(*address); !refusal.empty()) {
    SetStatusText(refusal);
    return 0;
  }
  WithResults([&] { reportDownloadUrl = std::move(*address); });
  return 1;
}

int BumpYahoo::ReadReport(const XmlReply& xml, const HttpReply&) {
  std::vector<Bump*> items;
  int span = 0;
  WithResults([&] {
    // The item list is copied under the lock and the rows are matched after it is released.
    if (reportItems) items = *reportItems;
    span = statsDaySpan;
  });
  for (const yahoo_ws::ReportRow& row : yahoo_ws::ReadReport(xml)) {
    for (Bump* item : items) {
      if (row.accountId != item->GetAccountId() || row.keywordId != item->GetKeywordId()) continue;
      const int days = item->GetDayRange();
      // A row counts only for the same day span. Example: dayRange 3 needs span 2, while any
      // dayRange of 7 or more matches span 6.
      if (!(days - 1 == span || (days - 1 >= kMaxReportDaySpan && span == kMaxReportDaySpan)))
        continue;
      WithResults([&] {
        if (item == this) reportRowFound_ = true;
        clicks = row.clicks;
        cost = row.cost;
        averagePosition = row.averagePosition;
        conversions = row.conversions;
        impressions = row.impressions;
      });
      item->SetClicks(row.clicks);
      item->SetCost(row.cost);
      item->SetAveragePosition(row.averagePosition);
      item->SetConversions(row.conversions);
      item->SetImpressions(row.impressions);
      // The check interval comes from the day range and the row's impressions.
      item->SetMinimumInterval(yahoo_ws::ReportInterval(days, row.impressions));
      const int interval = item->GetMinimumInterval();
      // The primary schedule is raised to at least the interval: with an interval of 90 and a
      // primary time of 1:00 it becomes 1:30.
      if (item->GetPrimaryHours() * 60 + item->GetPrimaryMinutes() < interval) {
        item->SetPrimaryHours(interval / 60);
        item->SetPrimaryMinutes(interval % 60);
      }
    }
  }
  return 1;
}

// --- Pages ---------------------------------------------------------------------------

std::string BumpYahoo::GetRankCheckUrl() const {
  return GetSearchUrl();
}

std::string BumpYahoo::GetSearchUrl() const {
  // The keyword is query-encoded into the "p" parameter of the search host's page.
  return EndpointUrl(yahoo_ws::kSearchHost, "/search?p=" + QueryEncode(GetKeyword()));
}

}  // namespace halvory

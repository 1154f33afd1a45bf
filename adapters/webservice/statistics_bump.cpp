/*
 * Implements the statistics engines' check, autotune, import jobs and keyword import. The check
 * runs OpCheckRank, reads entry 0 of the landscape under the results mutex and, when its bid is
 * below a cent, runs the engine's own bid request; autotune follows only a successful fetch.
 * Autotune turns the landscape strategies off and applies StatisticsAutotune's span, pad and
 * weekdays. RunXmlJob empties the list it fills and sends one request per selected parent record.
 * ImportedKeyword joins a downloaded criterion with the ad group, campaign and ad lists under the
 * same mutex.
 */
#include "adapters/webservice/statistics_bump.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

#include "engine/engine_types.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/profile.h"

namespace halvory {
namespace {

// A year of statistics at most; it also caps the doubled span when no impressions came.
constexpr int kMaxDayRange = 365;
// Bids below a cent count as no own bid, so FetchOwnBid asks the engine for the bid separately.
constexpr double kNoOwnBid = 0.01;

// x truncated towards zero, held within [lo, hi]; NaN gives lo.
int TruncatedWithin(double x, int lo, int hi) {
  // Written as !(x > lo) so that NaN, which fails every comparison, lands on lo; 3.9 gives 3.
  if (!(x > lo)) return lo;
  if (x >= hi) return hi;
  return static_cast<int>(x);
}

// Runs `op` once for each record of `list` whose selected flag is set, while the results
// are nonzero (op itself takes the first selected record and clears its flag). 1 when
// nothing is selected.
template <typename List>
bool ForEachSelected(Bump& item, List& list, int op) {
  bool result = true;
  // The count is read once, and each index is checked again against the list's current size,
  // because requests run between the locked reads.
  const size_t count = item.WithResults([&] { return list.size(); });
  for (size_t i = 0; i < count && result; ++i) {
    // A keyword download also stops once the item's keyword cap is reached, so later selected
    // records are not visited.
    if (item.WithResults([&] { return i < list.size() && list[i]->selected != 0; }))
      result = item.Execute(op) && !(op == OpGetKeywords && item.KeywordCapReached());
  }
  return result;
}

template <typename List>
void TakeWizardSelection(Bump& item, List& list) {
  // Each record's TakeWizardSelection runs under the results mutex, after the requests have used
  // and cleared the flags.
  item.WithResults([&] {
    for (auto& record : list) record->TakeWizardSelection();
  });
}

}  // namespace

AutotuneSettings StatisticsAutotune(double bidMax, int impressions, int dayRange) {
  AutotuneSettings out;
  // The pad is a tenth of the max in cents, rounded half up: bidMax 1.23 gives 12.3 + 0.5 = 12.8,
  // truncated to 12, so 0.12.
  out.bidPad = TruncatedWithin(bidMax * 0.1 * 100 + 0.5, INT_MIN, INT_MAX) / 100.0;
  if (impressions < 1) {
    // With no impressions the span doubles, capped at 365 and computed in long long so that a
    // large dayRange cannot overflow; the run time is noon.
    out.dayRange = static_cast<int>(std::min<long long>(2LL * dayRange, kMaxDayRange));
    out.activeDays = 127;
    out.primaryHours = 12;
    out.primaryMinutes = 0;
    return out;
  }
  // Above the cap the exact span does not matter.
  const int d = TruncatedWithin(dayRange * 5.0 / impressions, INT_MIN, kMaxDayRange + 1);
  // A span of one day or less keeps one day and a noon run. Longer spans pick their weekdays by
  // size and run at 23:59; for example, 15 takes the last branch.
  if (d > 1) {
    out.dayRange = std::min(d, kMaxDayRange);
    if (out.dayRange < 4) {
      out.activeDays = 127;
    } else if (out.dayRange <= 5) {
      out.activeDays = 85;
    } else if (out.dayRange <= 13) {
      out.activeDays = 18;
    } else {
      out.activeDays = 16;
    }
    out.primaryHours = 23;
    out.primaryMinutes = 59;
  } else {
    out.dayRange = 1;
    out.activeDays = 127;
    out.primaryHours = 12;
    out.primaryMinutes = 0;
  }
  return out;
}

FetchOutcome StatisticsBump::FetchForCheck() {
  const FetchOutcome fetch = FetchStatistics();
  // Autotune runs only when the fetch succeeded; a failed fetch returns its outcome unchanged.
  if (fetch.ok && GetAutotune()) Autotune();
  return fetch;
}

FetchOutcome StatisticsBump::FetchStatistics() {
  // A stopped request reports success and filled nothing; the decision ends the check
  // "Stopped".
  if (!Execute(OpCheckRank) || IsStopped()) return {false, GetStatus()};
  return FetchOwnBid();
}

FetchOutcome StatisticsBump::FetchOwnBid() {
  // Entry 0 is copied out under the results mutex; a listingCount below 1 or an empty list means
  // OpCheckRank left no statistics.
  const std::optional<double> entryBid = WithResults([&]() -> std::optional<double> {
    if (listingCount < 1 || listings.empty()) return std::nullopt;
    return listings[0].bid;
  });
  if (!entryBid) {
    // A stopped item keeps its own status instead of the missing-data text.
    if (!IsStopped()) SetStatusText(texts::kMissingData);
    return {false, GetStatus()};
  }
  // A failure of a stopped item goes on to the decision, which ends it "Stopped".
  if (*entryBid < kNoOwnBid && !Execute(OwnBidOp()) && !IsStopped()) return {false, GetStatus()};
  return {true, {}};
}

const EnginePolicy& StatisticsBump::Policy() const {
  return kStatisticsPolicy;
}

void StatisticsBump::Autotune() {
  WithResults([&] {
    gapSurfingEnabled = 0;
    startDelayEnabled = 0;
    // TuneSchedule must be called holding the item's mutex, which WithResults provides; gap
    // surfing and start delay are switched off here in addition.
    const AutotuneSettings tuned = TuneSchedule();
    bidPad = tuned.bidPad;
    activeDays = static_cast<std::uint8_t>(tuned.activeDays);
  });
}

AutotuneSettings StatisticsBump::TuneSchedule() {
  relativeEnabled = 0;
  dropBackEnabled = 0;
  secondaryEnabled = 0;
  watchdogEnabled = 0;
  primaryEnabled = 1;
  allDay = 1;
  bidMinEnabled = 1;
  bidPadEnabled = 1;
  // Reads bidMax, impressions and the current dayRange and then overwrites dayRange, so a second
  // run with no impressions doubles the span again.
  const AutotuneSettings tuned = StatisticsAutotune(bidMax, impressions, dayRange);
  dayRange = tuned.dayRange;
  primaryHours = tuned.primaryHours;
  primaryMinutes = tuned.primaryMinutes;
  primaryReserved = 0;
  return tuned;
}

bool StatisticsBump::RunXmlJob() {
  // xmlJob is read once. Each download empties the list it fills, so the list ends up holding only
  // the records of the current selection.
  switch (xmlJob.load()) {
    case OpGetCampaigns:
      return Execute(OpGetCampaigns);
    case OpGetAdGroups: {
      WithResults([&] { adGroupList.clear(); });
      const bool result = ForEachSelected(*this, campaignList, OpGetAdGroups);
      TakeWizardSelection(*this, campaignList);
      return result;
    }
    case OpGetCreatives: {
      WithResults([&] { creativeList.clear(); });
      const bool result = ForEachSelected(*this, adGroupList, OpGetCreatives);
      TakeWizardSelection(*this, adGroupList);
      return result;
    }
    case OpGetKeywords: {
      WithResults([&] { keywordList.clear(); });
      const bool result = ForEachSelected(*this, adGroupList, OpGetKeywords);
      // The marks stay for the next download of the same choice (the wizard's keywords
      // page downloads again on each visit).
      TakeWizardSelection(*this, adGroupList);
      return result;
    }
    default:
      // Any other job id fails without sending a request.
      return false;
  }
}

ChangePolicy StatisticsBump::ImportedKeywordChangeRules() const {
  // Starts from the engine's default rules and overrides only the order, the lookup and the texts
  // set here.
  ChangePolicy policy = DefaultChangePolicy(Engine().id);
  policy.order = ChangeOrder::ByAccount;
  policy.resetQueuedOnEntry = true;
  policy.lookup = KeywordLookup::WhenIdMissing;
  policy.lookupFailedText = texts::kKeywordNotFound;
  policy.clearSessionKey = true;
  policy.failedChangeText = texts::kBidChangeFailed;
  return policy;
}

bool StatisticsBump::IsSaneOwnBid(double bid) {
  // Written so that NaN fails too.
  if (bid >= 0.0 && bid <= Engine().bidCeiling) return true;
  SetStatusText(texts::kCorruptData);
  return false;
}

bool StatisticsBump::SetOwnEntry(int position, double bid) {
  // Position 0 (not shown) is accepted. Both tests run before FillLandscape, so a rejected value
  // leaves the landscape as it was.
  if (position < 0 || position > kMostAveragePosition) {
    SetStatusText(texts::kCorruptData);
    return false;
  }
  if (!IsSaneOwnBid(bid)) return false;
  const std::string own = GetDomain();
  FillLandscape(
      [&](LandscapeWriter& writer) { writer.SetOwnStatistics(position, bid, own, "description"); });
  return true;
}

bool StatisticsBump::SetOwnBid(double bid) {
  if (!IsSaneOwnBid(bid)) return false;
  // Entry 0 is copied under the mutex, so its position, domain and detail can be written back with
  // the new bid.
  const std::optional<CListingRecord> own = WithResults([&]() -> std::optional<CListingRecord> {
    if (listingCount < 1 || listings.empty()) return std::nullopt;
    return listings[0];
  });
  if (!own) {
    SetStatusText(texts::kMissingData);
    return false;
  }
  FillLandscape([&](LandscapeWriter& writer) {
    writer.SetOwnStatistics(own->position, bid, own->domain, own->detail);
  });
  return true;
}

int StatisticsBump::AcceptChange(const XmlReply& xml, const HttpReply& reply,
                                 std::string_view operation) {
  // A 2xx status and the operation's response element are both required; a 200 reply with a
  // different body still fails.
  if (reply.status >= 200 && reply.status < 300 && HasOperationResponse(xml, operation)) return 1;
  SetStatusText(texts::kIncompleteResponse);
  return 0;
}

std::string StatisticsBump::SearchPageUrl(const char* hostKey, const char* defaultHost,
                                          const char* pathAndQuery) const {
  // The host comes from the profile section Endpoints, and the keyword is query-encoded and
  // appended after the path.
  const std::string host = platform::AppProfile().GetString("Endpoints", hostKey, defaultHost);
  return host + pathAndQuery + QueryEncode(GetKeyword());
}

Keyword StatisticsBump::ImportedKeyword(const CriterionEntry& entry) const {
  // The whole join runs holding ResultsMutex(), so the creative, ad group and campaign lists
  // cannot change partway through a lookup.
  std::lock_guard lock(ResultsMutex());
  Keyword keyword;
  // The same flag is passed to every RecordValue read below.
  bool& refused = keyword.refusedValue;
  keyword.domain = entry.destinationUrl.RecordValue(refused);
  // When the keyword has no URL of its own, the first ad of the same ad group supplies one.
  if (keyword.domain.empty()) {
    for (const auto& ad : creativeList) {
      if (entry.adGroupId != ad->adGroupId) continue;
      keyword.domain = ad->destinationUrl;
      break;
    }
  }
  double bid = entry.bid;
  for (const auto& group : adGroupList) {
    if (entry.adGroupId != group->id) continue;
    keyword.adGroupName = group->name;
    keyword.campaignId = group->campaignId;
    // A bid of a cent or less falls back to the ad group's maxCpc, held as micro text: "250000"
    // gives 0.25.
    if (bid <= 0.01) bid = platform::ParseDouble(group->maxCpc) / 1000000;
    break;
  }
  // If no ad group matched, campaignId is still empty, and the campaign name is found only if a
  // campaign has an empty id.
  for (const auto& campaign : campaignList) {
    if (campaign->id != keyword.campaignId) continue;
    keyword.campaignName = campaign->name;
    break;
  }
  keyword.keywordId = entry.id.RecordValue(refused);
  keyword.adGroupId = entry.adGroupId.RecordValue(refused);
  keyword.text = entry.text.RecordValue(refused);
  keyword.bidMax = bid;
  // The campaign id also serves as the account id.
  keyword.accountId = keyword.campaignId;
  keyword.engineId = Engine().id;
  keyword.userName = userName;
  keyword.password = password;
  keyword.targetRank = targetRank;
  keyword.matchType = entry.matchType.RecordValue(refused);
  keyword.clientUserName = clientUserName;
  keyword.developerToken = developerToken;
  return keyword;
}

}  // namespace halvory

#pragma once
// The base of the engines that report a keyword's own statistics instead of a bid
// landscape (Google, LookSmart, MSN): their check and their autotune.
//
// The check asks the engine for the keyword's statistics (OpCheckRank leaves the average
// position and the own bid in landscape entry 0 through LandscapeWriter::SetOwnStatistics),
// asks once more for the bid when the statistics carry none, runs autotune when the item
// wants it, and then decides with the statistics row of the bid decision.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/webservice/criterion_entry.h"
#include "engine/bid_decision.h"
#include "engine/bump.h"
#include "engine/change_pipeline.h"
#include "engine/engine_factory.h"

namespace halvory {

struct HttpReply;
class XmlReply;

// What autotune makes of an item's settings.
struct AutotuneSettings {
  double bidPad = 0.0;
  int dayRange = 0;
  int activeDays = 127;
  int primaryHours = 0;
  int primaryMinutes = 0;
};

// Autotune's arithmetic: the pad is a tenth of the max, rounded to the cent; the days of
// statistics are stretched until about five impressions fall in them (at most 365), and
// the days and the interval of the runs follow from that span.
AutotuneSettings StatisticsAutotune(double bidMax, int impressions, int dayRange);

// The furthest down an engine's statistics place a keyword's ads on average: a hundred
// pages of ten. A place beyond it, or below 0, is no place an engine reports.
inline constexpr int kMostAveragePosition = 1000;

// Takes the engine's constants from its row of the engine table.
class StatisticsBump : public TableBump {
 public:
  StatisticsBump(const Bump& source, const EngineInfo& engine) : TableBump(source, engine) {}

  // The check decides with kStatisticsPolicy (see FetchForCheck).
  const EnginePolicy& Policy() const override;
  // Switches the strategies that need a landscape off and the schedule to every day,
  // takes the pad, the days of statistics and the interval from StatisticsAutotune.
  void Autotune() override;
  // The import jobs of the engines whose accounts hold campaigns, ad groups, ads and
  // keywords: campaigns (OpGetCampaigns); the ad groups of the selected campaigns, the
  // ads and the keywords of the selected ad groups, one request per selected record
  // while they succeed (1 when nothing is selected), the wizard's own selection taken
  // back after the ad groups and the ads. Any other job fails.
  bool RunXmlJob() override;

 protected:
  // The statistics check's requests: FetchStatistics, then autotune when it is on. A
  // failed request ends the check with code 4 and the request's own text.
  FetchOutcome FetchForCheck() override;
  // The request that fills in the own bid of entry 0 when the statistics carried none.
  virtual int OwnBidOp() const = 0;
  // The requests of the check up to the decision; on failure `text` is the status text
  // the request left. OpCheckRank, then FetchOwnBid. A stopped request fills nothing: a
  // stop after a request ends the check there, and the decision shows "Stopped".
  virtual FetchOutcome FetchStatistics();
  // OwnBidOp() when entry 0 has a bid below 0.01; a failure of a stopped item goes on
  // to the decision, which ends it "Stopped". A landscape without entry 0 (no statistics
  // were read) fails with "Error: Missing data from SE.".
  FetchOutcome FetchOwnBid();

  // The change rules of an engine whose changes need the keyword id an import brought:
  // accounts in turn, the session key emptied, and an item without a keyword id fails
  // "Keyword(s) not found in this account." (these engines cannot look one up); a failed
  // change shows "Bid change failed.".
  ChangePolicy ImportedKeywordChangeRules() const;

  // Entry 0 of the landscape, the keyword's own: its place, its bid, the item's domain
  // and the detail "description". A bid outside [0, the engine's bid ceiling] is no bid
  // the engine holds, and a place outside [0, kMostAveragePosition] (0: not shown) no
  // place it reports: false with "Error: Corrupt data from SE." and the landscape as it
  // was.
  [[nodiscard]] bool SetOwnEntry(int position, double bid);
  // The bid of entry 0, the rest of it kept; the same test of the bid. False with
  // "Error: Missing data from SE." when the landscape has no entry 0 (no statistics were
  // read before).
  [[nodiscard]] bool SetOwnBid(double bid);
  // Whether a bid read as the keyword's own lies in [0, the engine's bid ceiling]; if
  // not, the status says the data is corrupt.
  bool IsSaneOwnBid(double bid);
  // Reader of a change reply that holds no fault: a change only when the reply is the
  // answer of `operation` (its response element) with a success status; anything else
  // leaves "Error: Incomplete Response from SE.".
  int AcceptChange(const XmlReply& xml, const HttpReply& reply, std::string_view operation);
  // Appends the records to one of the item's record lists.
  template <typename List, typename Record>
  void AppendRecords(List& list, std::vector<Record>&& records) {
    WithResults([&] {
      for (Record& record : records) list.push_back(std::make_unique<Record>(std::move(record)));
    });
  }

  // What every statistics autotune sets: relative listing, drop back, secondary settings
  // and watchdog off, the primary interval on all day, bid minimum and pad on, and the
  // days of statistics and the primary interval of StatisticsAutotune. Returns its
  // settings for the rest (pad, weekdays). Call holding the item's mutex.
  AutotuneSettings TuneSchedule();

  // Posts the item's progress message with the number of records a list holds.
  // The id of the first selected record of `list`, whose flag is cleared; "" when none
  // is selected. Call holding the item's mutex.
  template <typename List>
  static std::string TakeSelected(List& list) {
    for (auto& record : list) {
      if (!record->selected) continue;
      record->selected = 0;
      return record->id;
    }
    return {};
  }
  // The engine's public search page for the item's keyword: the host of "Endpoints"
  // key `hostKey` (`defaultHost` when unset), the path and query, the encoded keyword.
  std::string SearchPageUrl(const char* hostKey, const char* defaultHost,
                            const char* pathAndQuery) const;
  // A downloaded keyword criterion as a wizard record of this engine, with what the
  // item's lists tell of its ad group (name, campaign, the default bid when the keyword
  // has none of its own), its campaign (name) and its ads (the destination URL when the
  // keyword has none), and the item's login.
  Keyword ImportedKeyword(const CriterionEntry& entry) const;
};

}  // namespace halvory

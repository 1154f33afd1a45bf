#pragma once
// The base of the engines that report a keyword's own statistics instead of a bid
// landscape (Google, LookSmart, MSN): their check and their autotune.
//
// The check asks the engine for the keyword's statistics (OpCheckRank leaves the average
// position and the own bid in landscape entry 0 through LandscapeWriter::SetOwnStatistics),
// asks once more for the bid when the statistics carry none, runs autotune when the item
// wants it, and then decides with the statistics row of the bid decision.

#include "engine/bid_decision.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"

namespace halvory {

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

// Takes the engine's constants from its row of the engine table.
class StatisticsBump : public TableBump {
 public:
  StatisticsBump(const Bump& source, const EngineInfo& engine) : TableBump(source, engine) {}

  // The statistics check: OpCheckRank; the own-bid request when entry 0 has a bid below
  // 0.01; autotune when it is on; then the bid decision with kStatisticsPolicy. A failed
  // request ends the check with code 4 and the request's own text.
  void CheckStatus(int bidChanged, int deferLog) override;
  const EnginePolicy& Policy() const override;
  // Switches the strategies that need a landscape off and the schedule to every day,
  // takes the pad, the days of statistics and the interval from StatisticsAutotune.
  void Autotune() override;

 protected:
  // The request that fills in the own bid of entry 0 when the statistics carried none.
  virtual int OwnBidOp() const = 0;
  // The requests of the check up to the decision; on failure `text` is the status text
  // the request left.
  virtual FetchOutcome FetchStatistics();
};

}  // namespace halvory

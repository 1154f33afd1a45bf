#include "adapters/webservice/statistics_bump.h"

#include <algorithm>
#include <climits>

namespace halvory {
namespace {

constexpr int kMaxDayRange = 365;
constexpr double kNoOwnBid = 0.01;

// x truncated towards zero, held within [lo, hi]; NaN gives lo.
int TruncatedWithin(double x, int lo, int hi) {
  if (!(x > lo)) return lo;
  if (x >= hi) return hi;
  return static_cast<int>(x);
}

}  // namespace

AutotuneSettings StatisticsAutotune(double bidMax, int impressions, int dayRange) {
  AutotuneSettings out;
  out.bidPad = TruncatedWithin(bidMax * 0.1 * 100 + 0.5, INT_MIN, INT_MAX) / 100.0;
  if (impressions < 1) {
    out.dayRange = static_cast<int>(std::min<long long>(2LL * dayRange, kMaxDayRange));
    out.activeDays = 127;
    out.primaryHours = 12;
    out.primaryMinutes = 0;
    return out;
  }
  // Above the cap the exact span does not matter.
  const int d = TruncatedWithin(dayRange * 5.0 / impressions, INT_MIN, kMaxDayRange + 1);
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

void StatisticsBump::CheckStatus(int bidChanged, int deferLog) {
  DecisionState& state = *this;
  if (!WithResults([&] { return BeginCheck(state, *this); })) return;
  const FetchOutcome fetch = FetchStatistics();
  if (fetch.ok && GetAutotune()) Autotune();
  const bool log = WithResults(
      [&] { return FinishCheck(state, Policy(), fetch, bidChanged != 0, deferLog != 0, *this); });
  if (log) LogBid();
}

FetchOutcome StatisticsBump::FetchStatistics() {
  if (!Execute(OpCheckRank)) return {false, GetStatus()};
  const bool noOwnBid = WithResults([&] { return listings[0].bid < kNoOwnBid; });
  // A failure of a stopped item goes on to the decision, which ends it "Stopped".
  if (noOwnBid && !Execute(OwnBidOp()) && !IsStopped()) return {false, GetStatus()};
  return {true, {}};
}

const EnginePolicy& StatisticsBump::Policy() const {
  return kStatisticsPolicy;
}

void StatisticsBump::Autotune() {
  WithResults([&] {
    gapSurfingEnabled = 0;
    relativeEnabled = 0;
    dropBackEnabled = 0;
    secondaryEnabled = 0;
    watchdogEnabled = 0;
    startDelayEnabled = 0;
    primaryEnabled = 1;
    allDay = 1;
    bidMinEnabled = 1;
    bidPadEnabled = 1;
    const AutotuneSettings tuned = StatisticsAutotune(bidMax, impressions, dayRange);
    bidPad = tuned.bidPad;
    dayRange = tuned.dayRange;
    activeDays = static_cast<std::uint8_t>(tuned.activeDays);
    primaryHours = tuned.primaryHours;
    primaryMinutes = tuned.primaryMinutes;
    primaryReserved = 0;
  });
}

}  // namespace halvory

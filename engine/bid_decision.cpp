#include "engine/bid_decision.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {
namespace {

constexpr double kNotFoundBid = 99.0;
// The statistics engines lift the max and a padded bid by this much, so that an amount
// that stands exactly on a cent keeps that cent after truncation.
constexpr double kStatisticsLift = 0.000000005;
constexpr const char* kDecoyDomain = "decoy";
constexpr const char* kDecoyDetail = "fake competitor";

// A target, secondary target or drop-back rank below 1 (old documents, imported files)
// counts as rank 1: ranks index the competitors from 1.
int AtLeastOne(int rank) {
  return rank < 1 ? 1 : rank;
}
int NextRank(int rank) {
  return rank == INT_MAX ? rank : rank + 1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A listing's domain less a trailing mark (a slash, a period...) that follows something:
// the text the trimmed own-listing test looks for. Empty when the domain ends in a letter
// or digit, or is that one mark alone, so a one-character domain matches nothing.
std::string LessTrailingMark(const std::string& text) {
  if (text.size() < 2) return {};
  const char last = text.back();
  const bool alphanumeric = (last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') ||
                            (last >= 'A' && last <= 'Z') || (last & 0x80);
  if (alphanumeric) return {};
  return text.substr(0, text.size() - 1);
}

struct Competitor {
  double bid;
  const std::string* domain;
};

// The working values of one check.
struct Check {
  Check(DecisionState& state, const EnginePolicy& row, bool changed, DecisionSink& out)
      : s(state), policy(row), bidChanged(changed), sink(out) {}

  DecisionState& s;
  const EnginePolicy& policy;
  bool bidChanged;
  DecisionSink& sink;

  std::vector<Competitor> competitors;
  int ownIndex = -1;    // entry of the own listing in the landscape; -1 when not found
  double maxBid = 0.0;  // the max in force, as the last pass of the decision took it
  int max = 0;          // its whole units

  int Whole(double amount) const { return policy.money.whole(amount); }
  double Step() const { return policy.money.step; }
  int Count() const {
    return std::clamp(s.listingCount, 0, std::min(kLandscapeSize, static_cast<int>(s.listings.size())));
  }
  // Entry i of the landscape; an empty entry past its end.
  const CListingRecord& Entry(int i) const {
    static const CListingRecord kEmpty{};
    return i >= 0 && i < Count() ? s.listings[static_cast<size_t>(i)] : kEmpty;
  }
  int C() const { return static_cast<int>(competitors.size()); }
  bool AutoBidder() const { return s.strategy == BidStrategy::AutoBidder; }

  void Status(StatusCode code, const char* text) {
    s.statusCode = code;
    sink.SetStatus(text);
  }

  bool IsOwnListing(const CListingRecord& listing) const {
    switch (policy.ownListing) {
      case OwnListingRule::ListingId:
        return !s.keywordId.empty() && platform::AsciiEqualNoCase(listing.detail, s.keywordId);
      case OwnListingRule::Domain:
      case OwnListingRule::DomainTrimmed:
      case OwnListingRule::BestRankBids:
        break;
    }
    if (s.fullUrlMatch) return listing.domain == s.domain;
    if (Contains(s.domain, listing.domain) || Contains(listing.domain, s.domain)) return true;
    if (policy.ownListing != OwnListingRule::DomainTrimmed) return false;
    const std::string trimmed = LessTrailingMark(listing.domain);
    return !trimmed.empty() && Contains(s.domain, trimmed);
  }

  // The own listing and the competitors, from a landscape of the engine's listings.
  void FindOwnListing() {
    competitors.clear();
    if (policy.ownListing == OwnListingRule::BestRankBids) {
      // The own bid came with the check; the landscape holds the best-rank bid and the
      // cut-off bid, which stand as the two competitors.
      const CListingRecord& best = Entry(0);
      const CListingRecord& cutOff = Entry(1);
      competitors = {{best.bid, &best.domain}, {cutOff.bid, &cutOff.domain}};
      if (best.bid <= s.ownBid) {
        s.ownRank = 1;
        competitors[0].bid -= Step();
      } else if (cutOff.bid < s.ownBid) {
        s.ownRank = 2;
      } else {
        s.ownRank = 4;
      }
      return;
    }
    s.ownBid = kNotFoundBid;
    s.ownRank = kRankNotFound;
    ownIndex = -1;
    competitors.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
      const CListingRecord& listing = s.listings[static_cast<size_t>(i)];
      if (ownIndex < 0 && IsOwnListing(listing)) {
        ownIndex = i;
        s.ownRank = listing.position;
        s.ownBid = listing.bid;
      } else {
        competitors.push_back({listing.bid, &listing.domain});
      }
    }
  }

  // Gap surfing: the rank below the target, within the rank range, under the widest gap
  // between neighbouring bids that is wider than the minimum gap.
  int SurfGaps() {
    const long long target = AtLeastOne(s.targetRank);
    const long long range = s.rankRange;
    s.currentTargetRank = static_cast<int>(target);
    int best = Whole(s.minimumGap);
    for (long long j = target - 1; j < C() - 1 && j < range + target - 1; ++j) {
      int gap = Whole(competitors[j].bid - competitors[j + 1].bid);
      if (gap > best) {
        best = gap;
        s.currentTargetRank = static_cast<int>(j + 2);
      }
    }
    if (C() >= 1 && C() < range + target) {
      int gap = Whole(competitors[C() - 1].bid - s.minIncrement);
      if (gap > best) s.currentTargetRank = C() + 1;
    }
    return s.currentTargetRank;
  }

  // Relative listing: the rank of (or right below) the lowest-placed competitor, the last
  // one apart, whose domain contains relativeDomain.
  int PlaceRelative(int target) const {
    if (!s.relativeEnabled || s.relativeDomain.empty() || C() < 2) return target;
    for (int m = 0; m <= C() - 2; ++m) {
      if (Contains(*competitors[m].domain, s.relativeDomain)) {
        target = s.relativeAbove ? m + 1 : m + 2;
      }
    }
    return target;
  }

  // The bid that takes rank `target` from the competitors.
  void BidForTarget(int target) {
    if (target > C()) {
      s.newBid = s.minIncrement < s.ownBid ? s.minIncrement : s.ownBid;
    } else {
      s.newBid = competitors[target - 1].bid + Step();
      if (s.ownBid < s.minIncrement) s.newBid = s.ownBid;
    }
    if (s.bidPadEnabled) s.newBid = s.bidPad + s.newBid - Step();
    if (policy.autoBidderUndercut && AutoBidder() && target > 1) {
      if (target > C()) {
        if (C() >= 1) s.newBid = competitors[C() - 1].bid - Step();
      } else if (competitors[target - 2].bid - Step() > s.newBid) {
        s.newBid = competitors[target - 2].bid - Step();
      }
      if (s.ownBid < s.minIncrement) s.newBid = s.ownBid;
    }
  }

  bool OnTargetByRank(int target, int own, int newWhole) const {
    return s.ownRank == target && own <= max && own <= newWhole && !s.bidPadEnabled &&
           (!policy.onTargetNeedsFixed || s.strategy == BidStrategy::Fixed);
  }

  // The new bid lies within the max.
  void ReportWithinMax(int own, int newWhole) {
    if (newWhole == own) {
      Status(StatusCode::OnTarget, texts::kOnTarget);
    } else if (bidChanged) {
      Status(StatusCode::OnTarget, policy.bidChangedText);
    } else {
      Status(StatusCode::ChangeNeeded, newWhole > own ? texts::kRaiseBid : texts::kLowerBid);
    }
  }

  // The target is out of reach: bid one step above the best competitor that bids below
  // the max (or the max itself, under AutoBidder where the row says so).
  void BidOutOfReach(bool autoBidderBidsMax, int own) {
    s.newBid = s.minIncrement;
    Status(StatusCode::ChangeNeeded, texts::kOutOfReachBidMax);
    for (const Competitor& competitor : competitors) {
      if (autoBidderBidsMax && AutoBidder()) {
        s.newBid = maxBid;
        break;
      }
      if (competitor.bid < maxBid) {
        s.newBid = competitor.bid + Step();
        // A competitor a fraction of a cent below the max must not lift the bid above it.
        if (Whole(s.newBid) > Whole(maxBid)) s.newBid = maxBid;
        break;
      }
    }
    if (own == Whole(s.newBid)) Status(StatusCode::OutOfReach, texts::kOutOfReachMaxBid);
  }

  // Steps after the own listing for a landscape of listings. False: stopped.
  bool DecideFromListings() {
    FindOwnListing();
    int target = AtLeastOne(s.secondaryActive ? s.secondaryTargetRank : s.targetRank);
    if (s.gapSurfingEnabled && !s.secondaryActive) target = SurfGaps();
    target = PlaceRelative(target);

    bool droppedBack = false;
    for (;;) {
      BidForTarget(target);
      const int own = Whole(s.ownBid);
      const int newWhole = Whole(s.newBid);
      maxBid = s.secondaryActive ? s.secondaryBidMax : s.bidMax;
      max = Whole(maxBid);
      if (sink.IsStopped()) return false;
      if (s.ownRank == kRankNotFound) {
        Status(StatusCode::Failed, texts::kDomainNotFound);
        return true;
      }
      if (OnTargetByRank(target, own, newWhole)) {
        Status(StatusCode::OnTarget, texts::kOnTarget);
        return true;
      }
      if (newWhole > max) {
        if (s.dropBackEnabled && !droppedBack) {
          target = AtLeastOne(s.dropBackRank);
          s.dropBackActive = 1;
          droppedBack = true;
          continue;
        }
        BidOutOfReach(policy.outOfReachAutoBidderBidsMax, own);
        return true;
      }
      ReportWithinMax(own, newWhole);
      return true;
    }
  }

  // A statistics engine gives the keyword's own average position P and bid B in entry 0.
  // The check makes a second, made-up entry that stands for the competition at the target
  // and decides the first bid from P, B and the pad. The own entry is known by its index;
  // it is never looked for by domain, where the made-up entry could match first.
  void BuildStatisticsLandscape(int target) {
    const CListingRecord own = Entry(0);
    const int p = own.position;
    const double b = own.bid;
    s.listings.resize(2);
    s.listingCount = 2;
    ownIndex = 0;
    if (p == target) {
      s.newBid = b > s.bidPad ? b - s.bidPad + Step() : Step();
      s.listings[1] = {NextRank(target), b, kDecoyDomain, kDecoyDetail};
    } else if (p < target) {
      double g = b > 2 * s.bidPad ? b - 2 * s.bidPad + Step() : Step();
      s.listings[1] = {NextRank(target), g, kDecoyDomain, kDecoyDetail};
      s.newBid = g;
    } else {
      s.listings[1] = own;
      s.listings[0] = {target, b + Step(), kDecoyDomain, kDecoyDetail};
      s.newBid = b + Step();
      ownIndex = 1;
    }
    const CListingRecord& mine = s.listings[ownIndex];
    const CListingRecord& other = s.listings[1 - ownIndex];
    s.ownRank = mine.position;
    s.ownBid = mine.bid;
    competitors = {{other.bid, &other.domain}};
  }

  // Steps after the request for a statistics engine. False: stopped.
  bool DecideFromStatistics() {
    int target = AtLeastOne(s.secondaryActive ? s.secondaryTargetRank : s.targetRank);
    BuildStatisticsLandscape(target);

    bool droppedBack = false;
    for (;;) {
      if (s.bidPadEnabled) s.newBid = s.newBid + s.bidPad - Step() + kStatisticsLift;
      const int own = Whole(s.ownBid);
      const int newWhole = Whole(s.newBid);
      maxBid = (s.secondaryActive ? s.secondaryBidMax : s.bidMax) + kStatisticsLift;
      max = Whole(maxBid);
      if (sink.IsStopped()) return false;
      if (s.ownRank == kRankNotFound) {
        Status(StatusCode::Failed, texts::kDomainNotFound);
        return true;
      }
      if (s.ownRank == 0) {
        s.ownRank = kRankNotFound;
        Status(StatusCode::Failed, texts::kNoRankReported);
        return true;
      }
      if (OnTargetByRank(target, own, newWhole)) {
        Status(StatusCode::OnTarget, texts::kOnTarget);
        return true;
      }
      if (newWhole <= max) {
        ReportWithinMax(own, newWhole);
        return true;
      }
      if (s.dropBackEnabled && !droppedBack) {
        // The made-up landscape has no bid for another rank: the pass runs again with the
        // new target only.
        target = AtLeastOne(s.dropBackRank);
        s.dropBackActive = 1;
        droppedBack = true;
        continue;
      }
      s.newBid = maxBid;
      Status(StatusCode::ChangeNeeded, texts::kOutOfReachBidMax);
      if (own == Whole(s.newBid)) Status(StatusCode::OutOfReach, texts::kOutOfReachMaxBid);
      return true;
    }
  }

  // The bid minimum: never ask for less than bidMin.
  void ApplyBidMinimum() {
    if (!s.bidMinEnabled) return;
    const double cap = policy.landscape == LandscapeKind::Statistics ? maxBid : s.bidMax;
    if (cap < s.bidMin) s.bidMin = cap;
    const int own = Whole(s.ownBid);
    const int newWhole = Whole(s.newBid);
    const int min = Whole(s.bidMin);
    const StatusCode code = s.statusCode;
    const bool changeBelowMin = code == StatusCode::ChangeNeeded && newWhole < min;

    auto toMinimum = [&](const char* text) {
      if (bidChanged) {
        Status(StatusCode::OnTarget, policy.bidChangedText);
      } else {
        s.newBid = s.bidMin;
        Status(StatusCode::ChangeNeeded, text);
      }
    };
    if ((code == StatusCode::OnTarget && own < min) || (changeBelowMin && own < min)) {
      toMinimum(texts::kRaiseBid);
    } else if (changeBelowMin && own > min) {
      toMinimum(texts::kLowerBid);
    } else if (changeBelowMin) {
      Status(StatusCode::OnTarget, texts::kOnTarget);
    } else if (bidChanged && (code == StatusCode::OnTarget || code == StatusCode::ChangeNeeded)) {
      // A re-check after a change. A failed or out-of-reach result keeps its own code.
      Status(StatusCode::OnTarget, policy.bidChangedText);
      if (newWhole > max) BidOutOfReach(/*autoBidderBidsMax=*/true, own);
    }
  }

  bool Shown() const {
    return s.statusCode != StatusCode::Reset && s.statusCode != StatusCode::Failed &&
           s.ownRank != kRankNotFound;
  }

  // The landscape as the item's list shows it, each bid at its engine position. What an
  // earlier, longer landscape showed goes first.
  void ShowListings() {
    s.shownListings.Clear();
    s.bidderBelowFound = 0;
    if (!Shown()) return;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
      const CListingRecord& entry = s.listings[static_cast<size_t>(i)];
      s.shownListings.Show(entry.position - 1, entry.bid);
    }
    if (ownIndex >= 0 && ownIndex + 1 < count) {
      s.bidderBelowFound = 1;
      s.bidBelow = s.listings[static_cast<size_t>(ownIndex) + 1].bid;
    }
  }

  void ShowStatistics() {
    s.shownListings.Clear();
    s.bidderBelowFound = 0;
    if (!Shown()) return;
    for (int i = 0; i < 2; ++i) {
      const CListingRecord& entry = Entry(i);
      s.shownListings.SetBid(entry.position - 1, entry.bid);
    }
    s.shownListings.Show(s.ownRank - 1, s.shownListings.Bid(s.ownRank - 1));
  }
};

}  // namespace

int Thousandths(double amount) {
  double thousandths = (amount + 0.0005) * 1000;
  if (!(thousandths > INT_MIN)) return std::isnan(thousandths) ? 0 : INT_MIN;
  if (thousandths >= INT_MAX) return INT_MAX;
  return static_cast<int>(thousandths);
}

int WholeCents(double amount) {
  return platform::Cents(amount);
}

bool IsSameLocalDay(std::time_t a, std::time_t b) {
  const std::tm x = platform::LocalTime(a);
  const std::tm y = platform::LocalTime(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

bool DailyCapReached(int changesToday, std::time_t changesDay, int dailyChangeLimit) {
  return IsSameLocalDay(changesDay, platform::Now()) && changesToday >= dailyChangeLimit;
}

bool BidSendable(const DecisionState& state, const EnginePolicy& policy) {
  const double bid = state.newBid;
  if (!std::isfinite(bid) || bid < 0.0) return false;
  double max = state.bidMax;
  if (state.secondaryActive && state.secondaryBidMax > max) max = state.secondaryBidMax;
  if (!std::isfinite(max)) return false;
  return policy.money.whole(bid) <= policy.money.whole(max);
}

bool BeginCheck(DecisionState& state, DecisionSink& sink, const char* firstText) {
  state.dropBackActive = 0;
  if (sink.IsStopped()) {
    sink.SetStatus(texts::kStopped);
    return false;
  }
  const std::time_t now = platform::Now();
  if (!IsSameLocalDay(state.changesDay, now)) {
    state.changesToday = 0;
    state.changesDay = now;
  }
  if (firstText) sink.SetStatus(firstText);
  return true;
}

bool FinishCheck(DecisionState& state, const EnginePolicy& policy, const FetchOutcome& fetch,
                 bool bidChanged, bool deferLog, DecisionSink& sink) {
  if (!fetch.ok) {
    if (sink.IsStopped()) {
      sink.SetStatus(texts::kStopped);
      return false;
    }
    // Shown again, so that the item's window hears of it.
    sink.SetStatus(policy.failedCheckText ? policy.failedCheckText : fetch.text);
    state.statusCode = StatusCode::Failed;
    return false;
  }
  if (sink.IsStopped()) {
    sink.SetStatus(texts::kStopped);
    return false;
  }
  Check check{state, policy, bidChanged, sink};
  const bool statistics = policy.landscape == LandscapeKind::Statistics;
  if (!(statistics ? check.DecideFromStatistics() : check.DecideFromListings())) {
    sink.SetStatus(texts::kStopped);
    return false;
  }
  check.ApplyBidMinimum();
  if (statistics) {
    check.ShowStatistics();
  } else {
    check.ShowListings();
  }
  return !(deferLog && state.statusCode == StatusCode::ChangeNeeded);
}

bool RunCheck(DecisionState& state, const EnginePolicy& policy, bool bidChanged, bool deferLog,
              DecisionSink& sink, const std::function<FetchOutcome(DecisionState&)>& fetch) {
  if (!BeginCheck(state, sink)) return false;
  const FetchOutcome outcome = fetch(state);
  return FinishCheck(state, policy, outcome, bidChanged, deferLog, sink);
}

}  // namespace halvory

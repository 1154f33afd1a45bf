#pragma once
// The bid decision: the check of one bid item against the bid landscape its engine
// gave, and the bid that reaches the item's target rank within its limits.
//
// Every engine adapter runs this one decision. What differs between engines is data:
// an EnginePolicy row. The decision works on a DecisionState, which carries the item's
// fields under their own names, and reports through a DecisionSink; it never sends a
// bid (the change run sends newBid later).
//
// A check runs in three parts:
//   if (BeginCheck(state, sink)) {
//     FetchOutcome fetch = <the engine request, which fills state.listings>;
//     if (FinishCheck(state, policy, fetch, bidChanged, deferLog, sink)) <write bid log>;
//   }
// RunCheck does the same with the request as a callable.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "engine/listing_record.h"
#include "engine/texts.h"

namespace halvory {

// Whole units in which an engine's money is compared, and its fixed bid step.
struct MoneyUnit {
  double step;           // 0.01 or 0.001: the step over a competitor's bid
  int decimals;          // decimals of the engine's money texts
  int (*whole)(double);  // whole units of an amount: int((x + step / 2) / step), truncated
};

// int((amount + 0.0005) * 1000), truncated towards zero; bounded like platform::Cents.
int Thousandths(double amount);
// platform::Cents, for the MoneyUnit table.
int WholeCents(double amount);

inline constexpr MoneyUnit kCents{0.01, 2, &WholeCents};
inline constexpr MoneyUnit kThousandths{0.001, 3, &Thousandths};

// How the own listing is told apart from the competitors.
enum class OwnListingRule {
  // The first listing whose domain equals `domain` (fullUrlMatch), or else that contains
  // `domain` or is contained in it (case-sensitive; an empty text matches any).
  Domain,
  // As Domain, with one more test when neither substring test matched: `domain` contains
  // the listing's domain less its last character.
  DomainTrimmed,
  // The first listing whose detail (the engine's listing id) equals `keywordId`, ignoring
  // case; `domain` plays no part and an empty `keywordId` matches nothing.
  ListingId,
  // The landscape holds the best-rank bid and the cut-off bid, not the own listing; the
  // rank follows from the own bid (set before the check) against those two bids.
  BestRankBids,
};

// What the engine's request leaves in the landscape.
enum class LandscapeKind {
  Listings,  // the engine's listings, best place first
  // Entry 0 only: the keyword's own average position and bid. The check makes a second,
  // made-up entry for the competition at the target and decides from the own figures: no
  // gap surfing, relative listing or bid from competitors; out of reach bids the max;
  // position 0 means no impressions; the bid minimum is capped by the max in force.
  Statistics,
};

// The differences between engines, as data.
struct EnginePolicy {
  // Text shown when the engine request fails; null: the request's own text.
  const char* failedCheckText = nullptr;
  // Text of a re-check after a change when the bid still differs.
  const char* bidChangedText = texts::kBidChangedUpdating;
  MoneyUnit money = kCents;
  OwnListingRule ownListing = OwnListingRule::Domain;
  LandscapeKind landscape = LandscapeKind::Listings;
  // Under AutoBidder with a target below the top: after the pad, bid one step under the
  // listing that stays above the target (Yahoo markets).
  bool autoBidderUndercut = false;
  // "On target" by rank also requires strategy Fixed (Yahoo markets).
  bool onTargetNeedsFixed = false;
  // Out of reach under AutoBidder bids the max itself (Yahoo markets).
  bool outOfReachAutoBidderBidsMax = false;
};

// The rows of the engines.
// Engines that report the failed request's own text (the web-service engines, 411web,
// Lifetips, Mamma, FindWhat, the Mirago markets).
inline constexpr EnginePolicy kModelPolicy{};
// Engines that report "Failed to check status." (the partner adapters, Enhance,
// Kanoodle, the Espotting markets).
inline constexpr EnginePolicy kPartnerPolicy{.failedCheckText = texts::kFailedToCheckStatus};
inline constexpr EnginePolicy kSprinksPolicy{.failedCheckText = texts::kFailedToCheckStatus,
                                             .ownListing = OwnListingRule::DomainTrimmed};
inline constexpr EnginePolicy kSevenSearchPolicy{.ownListing = OwnListingRule::ListingId};
inline constexpr EnginePolicy kBrainFoxPolicy{.failedCheckText = texts::kFailedToCheckStatus,
                                              .money = kThousandths};
inline constexpr EnginePolicy kYahooMarketPolicy{
    .autoBidderUndercut = true, .onTargetNeedsFixed = true, .outOfReachAutoBidderBidsMax = true};
// Google, LookSmart, MSN, and the Yahoo web services for target ranks 4 and up.
inline constexpr EnginePolicy kStatisticsPolicy{.bidChangedText = texts::kBidChanged,
                                                .landscape = LandscapeKind::Statistics};
// The Yahoo web services for target ranks 1 to 3.
inline constexpr EnginePolicy kYahooBestRankPolicy{.ownListing = OwnListingRule::BestRankBids,
                                                   .autoBidderUndercut = true,
                                                   .onTargetNeedsFixed = true,
                                                   .outOfReachAutoBidderBidsMax = true};

// The landscape as the item's list shows it, by engine position: index i stands for
// position i + 1 (0 to kLandscapeSize - 1). A position can carry a bid without being
// shown (the made-up competitor of a statistics engine). Holds memory only up to the last
// position a check set, none for an item never checked.
class ShownListings {
 public:
  // Whether the list shows a bid at this index; false outside the landscape.
  bool IsShown(int index) const {
    return index >= 0 && index < Size() && entries_[static_cast<size_t>(index)].shown;
  }
  // The bid at this index; 0.0 where a check set none.
  double Bid(int index) const {
    return index >= 0 && index < Size() ? entries_[static_cast<size_t>(index)].bid : 0.0;
  }
  // Shows `bid` at this index; an index outside the landscape is ignored.
  void Show(int index, double bid) { Set(index, bid, true); }
  // Sets the bid at this index and leaves it as shown or not as it was.
  void SetBid(int index, double bid) {
    if (At(index)) At(index)->bid = bid;
  }
  // Nothing shown, no bid held.
  void Clear() { entries_ = {}; }
  int Size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    double bid = 0.0;
    bool shown = false;
  };
  Entry* At(int index) {
    if (index < 0 || index >= kLandscapeSize) return nullptr;
    if (index >= Size()) entries_.resize(static_cast<size_t>(index) + 1);
    return &entries_[static_cast<size_t>(index)];
  }
  void Set(int index, double bid, bool shown) {
    if (Entry* entry = At(index)) *entry = {bid, shown};
  }

  std::vector<Entry> entries_;
};

// The fields of a bid item that a check reads and writes. Bump derives from it, so these
// are the item's own fields under their own names; defaults are those of a new item.
struct DecisionState {
  // Settings.
  std::string domain;     // identifies the own listing
  int fullUrlMatch = 0;   // the own listing's domain must equal `domain` exactly
  std::string keywordId;  // the engine's id of the own listing (OwnListingRule::ListingId)
  int secondaryActive = 0;
  int targetRank = 1;
  int secondaryTargetRank = 10;
  int gapSurfingEnabled = 0;
  int rankRange = 1;
  double minimumGap = 0.01;
  int relativeEnabled = 0;
  std::string relativeDomain;
  int relativeAbove = 1;
  int bidPadEnabled = 0;
  double bidPad = 0.01;
  double bidMax = 0.0;
  double secondaryBidMax = 0.05;
  int dropBackEnabled = 0;
  int dropBackRank = 10;
  int bidMinEnabled = 0;
  double bidMin = 0.05;  // a check lowers it to the max in force when it is above it
  BidStrategy strategy = BidStrategy::Fixed;
  double minIncrement = 0.01;  // the adapter's: the engine's bid step and minimum bid

  // Daily change counter.
  int changesToday = 0;
  std::time_t changesDay = 0;

  // The landscape the engine request filled (see LandscapeWriter): listingCount entries.
  std::vector<CListingRecord> listings;
  int listingCount = 0;

  // Results.
  int ownRank = kRankNotFound;
  double ownBid = 0.05;
  int currentTargetRank = 0;
  int dropBackActive = 0;
  double newBid = 0.0;
  StatusCode statusCode = StatusCode::Reset;
  ShownListings shownListings;
  int bidderBelowFound = 0;
  double bidBelow = 0.0;
};

// What the check needs of the item it runs for.
class DecisionSink {
 public:
  virtual ~DecisionSink() = default;
  // The item's stop flag, read live at each point where a check may stop.
  virtual bool IsStopped() const = 0;
  // Shows one status text (stores it and tells the item's window). A check shows
  // several texts in order; the last one is the result.
  virtual void SetStatus(const std::string& text) = 0;
};

// The engine request's outcome. On failure `text` is the status text the request left.
struct FetchOutcome {
  bool ok = false;
  std::string text;
};

// The steps before the engine request: clears dropBackActive, ends a stopped item with
// "Stopped", starts a new day of the change counter, shows `firstText` ("Checking
// status..."; an adapter that asks its engine more than once may show its own, or
// nothing with null). False when the check ends here.
bool BeginCheck(DecisionState& state, DecisionSink& sink,
                const char* firstText = texts::kCheckingStatus);

// The steps after the engine request: the own listing, the target, the new bid, the
// status code and texts, the bid minimum and the landscape for display. bidChanged: a
// change of this item was just sent. deferLog: the caller writes the bid-log line when
// a change is needed. True when the item's bid-log line is to be written now, after the
// state has been taken over by the item.
[[nodiscard]] bool FinishCheck(DecisionState& state, const EnginePolicy& policy,
                               const FetchOutcome& fetch, bool bidChanged, bool deferLog,
                               DecisionSink& sink);

// BeginCheck, the request, FinishCheck. The request fills state.listings.
[[nodiscard]] bool RunCheck(DecisionState& state, const EnginePolicy& policy, bool bidChanged,
                            bool deferLog, DecisionSink& sink,
                            const std::function<FetchOutcome(DecisionState&)>& fetch);

// Whether two moments fall on the same local calendar day.
bool IsSameLocalDay(std::time_t a, std::time_t b);

// The daily cap: changesDay is today and changesToday has reached the limit.
bool DailyCapReached(int changesToday, std::time_t changesDay, int dailyChangeLimit);

}  // namespace halvory

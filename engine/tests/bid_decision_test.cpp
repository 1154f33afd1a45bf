/*
 * Table-driven tests of RunCheck, the bid decision for one item, and of the day-counter helpers
 * DailyCapReached and BeginCheck. Each Row gives an engine policy, a fake reply landscape, tweaks
 * to the fresh state from NewItem, and the expected status code, status texts, new bid and log
 * result. Check runs RunCheck with a RecordingSink and a fetch callback that writes the landscape
 * through LandscapeWriter in Fill, and Expect compares the outcome with the row. The stop-point
 * and day-counter tests drive RunCheck and BeginCheck directly from their own case tables.
 */
#include "engine/bid_decision.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/landscape_writer.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

using Texts = std::vector<std::string>;

using testing::Utc;

// Domain of the item built by NewItem. Under policies that match by domain, an entry with this
// text is the own listing unless a row changes s.domain or the match rule.
constexpr const char* kOwn = "own.com";

// Marks an entry that has no rank, so Fill appends it in reply order. Every explicit rank in these
// tests is 0 or more, so this value never collides with one.
constexpr int kInOrder = INT_MIN;

// One listing of the engine's reply: listed in reply order, or placed by the engine's rank.
// For a statistics engine the rank is the keyword's average position.
struct L {
  // Text matched against the item's domain, or an address that contains it.
  const char* domain;
  double bid;
  // An explicit rank makes Place put the entry at that position, and SetOwnStatistics reports it
  // as the own rank. In the statistics rows a rank of 0 means no impressions.
  int rank = kInOrder;
  // Passed to the writer with the entry; the kSevenSearchPolicy rows put the listing id here.
  const char* detail = "";
};

// Sink that records every status text and can report a stop after a set number of stop-flag reads.
class RecordingSink : public DecisionSink {
 public:
  // Reads are counted only while stopFromRead >= 0. With stopFromRead 2, the first two reads
  // return false and the third and later ones return true. With -1, the short circuit skips the
  // counter and the sink never stops.
  bool IsStopped() const override { return stopFromRead >= 0 && reads++ >= stopFromRead; }
  void SetStatus(const std::string& text) override { texts.push_back(text); }

  // Every text RunCheck shows, in order, including "Checking status..." and "Stopped".
  Texts texts;
  int stopFromRead = -1;  // the stop flag reads as set from this read on (0 = the first)
  // Mutable so that the const IsStopped can count reads.
  mutable int reads = 0;
};

// One test case: the inputs for Check, followed by the outcome Expect compares.
struct Row {
  const char* name;
  // Rows that name no policy run under the model policy, whose whole money unit is the cent.
  const EnginePolicy* policy = &kModelPolicy;
  std::vector<L> landscape;
  // Runs on the NewItem state before RunCheck, so it can override any field NewItem set.
  std::function<void(DecisionState&)> setup = {};
  // Passed as RunCheck's bid-changed flag, marking a re-check after a change was sent.
  bool bidChanged = false;
  // Passed as RunCheck's defer-log flag. With it set, RunCheck does not log a needed change, but
  // it still logs not found and out of reach.
  bool deferLog = false;
  // Expected.
  StatusCode code = StatusCode::Reset;
  Texts texts;                     // after "Checking status..."
  // When left empty, the new bid is not compared.
  std::optional<int> newBid = {};  // in whole units of the policy's money
  // Compared with RunCheck's return value. It defaults to true, so any row that expects no log
  // line must set it to false.
  bool logged = true;
  // Extra expectations on the final state, run after the standard ones.
  std::function<void(const DecisionState&)> check = {};
};

// A new item on an engine with a minimum bid of 0.05: own.com, target 1, max 1.00.
DecisionState NewItem() {
  // Gives each row a fresh state; fields NewItem leaves alone keep DecisionState's defaults.
  // minIncrement 0.05 is the lowest bid the decision falls back to, as the rows with a new bid of
  // 5 show.
  DecisionState s;
  s.domain = kOwn;
  s.bidMax = 1.00;
  s.minIncrement = 0.05;
  return s;
}

// Writes the row's landscape into s.listings and s.listingCount, as the engine's reply would
// arrive. Statistics policies get each entry through SetOwnStatistics, with its rank as the
// average position. Other policies append rank-less entries in order and place ranked ones at
// their rank. Fill always reports a successful fetch with no message, so the rows test the
// decision rather than the request.
FetchOutcome Fill(DecisionState& s, const EnginePolicy& policy, const std::vector<L>& landscape) {
  LandscapeWriter writer(s.listings, s.listingCount);
  for (const L& l : landscape) {
    if (policy.landscape == LandscapeKind::Statistics) {
      writer.SetOwnStatistics(l.rank, l.bid, l.domain, "description");
    } else if (l.rank == kInOrder) {
      writer.Append(l.bid, l.domain, l.detail);
    } else {
      writer.Place(l.rank, l.bid, l.domain, l.detail);
    }
  }
  return {true, ""};
}

struct Result {
  DecisionState state;
  Texts texts;
  bool logged = false;
};

// Runs one row: a fresh state, then the row's setup, then RunCheck. The fetch callback captures
// the row by reference and fills whatever state RunCheck hands it. The final state and the sink's
// texts go back to Expect.
Result Check(const Row& row) {
  Result r;
  r.state = NewItem();
  if (row.setup) row.setup(r.state);
  RecordingSink sink;
  r.logged = RunCheck(r.state, *row.policy, row.bidChanged, row.deferLog, sink,
                      [&](DecisionState& s) { return Fill(s, *row.policy, row.landscape); });
  r.texts = sink.texts;
  return r;
}

void Expect(const Row& row) {
  // Names the row in every failure, since each test loops over many rows.
  SCOPED_TRACE(row.name);
  Result r = Check(row);
  // A check that is not stopped always shows "Checking status..." first, so rows list only the
  // texts that follow it.
  Texts texts{"Checking status..."};
  texts.insert(texts.end(), row.texts.begin(), row.texts.end());
  EXPECT_EQ(r.texts, texts);
  EXPECT_EQ(r.state.statusCode, row.code);
  if (row.newBid) {
    // Compared in the policy's whole units. Under the model policy 0.81 is 81, while under
    // kBrainFoxPolicy 0.251 is 251, as its rows show.
    EXPECT_EQ(row.policy->money.whole(r.state.newBid), *row.newBid);
  }
  EXPECT_EQ(r.logged, row.logged);
  if (row.check) row.check(r.state);
}

// Exact status texts that RunCheck shows. Rows compare texts whole, so any change in wording must
// be made here too.
const std::string kRaise = "Raise the bid.";
const std::string kLower = "Lower the bid.";
const std::string kOnTarget = "Bid and Rank are on target.";
const std::string kUpdating = "Bid changed. Search Engine updating...";
const std::string kBidMax = "Rank out of reach, bid the max.";
const std::string kMaxBid = "Rank is out of reach. Max has been bid.";
const std::string kNotFound = "Bidder's domain name NOT FOUND for specified keyword(s).";

// Fixed strategy under the model policy, where a step is one cent. A raise beats the listing at
// the target: target 2 against b.com's 0.80 gives 81. A lower beats the listing below: 0.60 gives
// 61. Own 0.81 against 0.80 counts as on target. When a max of 1.50 can't reach the target, the
// bid is a cent over the best competitor under the max (1.20 gives 121), or the 0.05 minimum when
// no competitor is under it. If that bid is already in place, the status is OutOfReach and both
// out-of-reach texts are shown.
TEST(BidDecision, TargetPadAndOutOfReach) {
  const Row rows[] = {
      {.name = "raise to one step over the competitor holding the target",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.80}, {kOwn, 0.50}, {"c.com", 0.30}},
       .setup = [](DecisionState& s) { s.targetRank = 2; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 81},
      {.name = "lower to one step over the listing below",
       .landscape = {{kOwn, 0.90}, {"a.com", 0.60}},
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 61},
      {.name = "the pad replaces the step, and rules out on target by rank",
       .landscape = {{kOwn, 0.90}, {"a.com", 0.60}},
       .setup =
           [](DecisionState& s) {
             // With the pad on, the step over a.com's 0.60 is 0.05, giving 65 rather than 61. Own
             // at rank 1 paying 0.90 is then not taken as on target.
             s.bidPadEnabled = 1;
             s.bidPad = 0.05;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 65},
      {.name = "own bid equal in cents to the bid for the target",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.81}, {"b.com", 0.80}},
       .setup = [](DecisionState& s) { s.targetRank = 2; },
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 81},
      {.name = "at the target rank paying no more than the step over the next",
       .landscape = {{kOwn, 0.40}, {"a.com", 0.50}},
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 51},
      {.name = "out of reach: one step over the best competitor below the max",
       .landscape = {{"a.com", 2.00}, {"b.com", 1.20}, {kOwn, 0.50}},
       .setup = [](DecisionState& s) { s.bidMax = 1.50; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 121},
      {.name = "out of reach with that bid already made",
       .landscape = {{"a.com", 2.00}, {kOwn, 1.21}, {"b.com", 1.20}},
       .setup = [](DecisionState& s) { s.bidMax = 1.50; },
       .code = StatusCode::OutOfReach,
       .texts = {kBidMax, kMaxBid},
       .newBid = 121},
      {.name = "out of reach with no competitor below the max bids the minimum",
       .landscape = {{"a.com", 2.00}, {kOwn, 0.50}},
       .setup = [](DecisionState& s) { s.bidMax = 1.50; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 5},
      {.name = "drop-back retries once at the drop-back rank",
       .landscape = {{"a.com", 2.00}, {"b.com", 1.90}, {"c.com", 0.40}, {kOwn, 0.30}},
       .setup =
           [](DecisionState& s) {
             // Rank 1 needs more than 1.90, which a max of 1.50 can't pay. The check therefore
             // retries at drop-back rank 3, beats c.com's 0.40 with 41, and leaves dropBackActive
             // set.
             s.bidMax = 1.50;
             s.dropBackEnabled = 1;
             s.dropBackRank = 3;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 41,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.dropBackActive, 1); }},
      {.name = "drop-back rank out of reach too: no second drop-back",
       .landscape = {{"a.com", 2.00}, {"b.com", 1.90}, {kOwn, 0.30}},
       .setup =
           [](DecisionState& s) {
             // Rank 2 still needs more than 1.90, so the drop-back pass is out of reach too. With
             // no competitor under the max it bids the 0.05 minimum, and no further attempt
             // follows.
             s.bidMax = 1.50;
             s.dropBackEnabled = 1;
             s.dropBackRank = 2;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 5,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.dropBackActive, 1); }},
      {.name = "a target below every competitor bids the lower of minimum and own bid",
       .landscape = {{"a.com", 0.60}, {kOwn, 0.03}},
       .setup = [](DecisionState& s) { s.targetRank = 5; },
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 3},
      {.name = "secondary target and max while the secondary settings are in force",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.80}, {kOwn, 0.50}},
       .setup =
           [](DecisionState& s) {
             // The secondary target 2 and max 0.85 replace the primary ones. Beating b.com's 0.80
             // gives 81, a bid the primary max of 0.10 would put out of reach. The gap-surfing
             // flag leaves this result unchanged.
             s.secondaryActive = 1;
             s.secondaryTargetRank = 2;
             s.secondaryBidMax = 0.85;
             s.bidMax = 0.10;
             s.gapSurfingEnabled = 1;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 81},
  };
  // Each row starts from its own NewItem state, so rows share only the constants.
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, GapSurfingAndRelativeListing) {
  // Turns on gap surfing with a rank range around the target and a minimum gap. The max of 2.00
  // puts every rank in these landscapes within reach.
  const auto surf = [](int range, double gap) {
    return [=](DecisionState& s) {
      s.gapSurfingEnabled = 1;
      s.rankRange = range;
      s.minimumGap = gap;
      s.bidMax = 2.00;
    };
  };
  // Sets a relative listing against the bidder whose domain contains "rival": above it for 1,
  // below it for 0.
  const auto relative = [](int above) {
    return [=](DecisionState& s) {
      s.relativeEnabled = 1;
      s.relativeDomain = "rival";
      s.relativeAbove = above;
      s.bidMax = 2.00;
    };
  };
  // Checks which rank the surfing or relative rule picked as the working target.
  const auto target = [](int rank) {
    return [=](const DecisionState& s) { EXPECT_EQ(s.currentTargetRank, rank); };
  };
  // Neighbouring bids here differ by exactly 0.10, so every gap ties with every other.
  const std::vector<L> four = {
      {"a.com", 1.00}, {"b.com", 0.90}, {"c.com", 0.80}, {"d.com", 0.70}, {kOwn, 0.10}};
  // rival.com is the third listing and c.com the fourth, so "above" targets rank 3 and "below"
  // targets rank 4.
  const std::vector<L> withRival = {
      {"a.com", 1.00}, {"b.com", 0.90}, {"rival.com", 0.80}, {"c.com", 0.70}, {kOwn, 0.10}};
  // With target 1 and range 2, ranks 1 to 3 are open. A rank's gap is the drop from the listing
  // above it to the one it would displace. Rank 3 sits between b.com at 0.90 and c.com at 0.40;
  // that gap of 0.50 is the widest, so the bid is 0.41. Gaps equal to the minimum gap don't count,
  // and ties go to the higher rank. The space below the last competitor also counts as a gap, so
  // a.com 1.00 and b.com 0.95 leave rank 3 at the 0.05 minimum.
  const Row rows[] = {
      {.name = "the widest gap within the range wins",
       .landscape =
           {{"a.com", 1.00}, {"b.com", 0.90}, {"c.com", 0.40}, {"d.com", 0.35}, {kOwn, 0.10}},
       .setup = surf(2, 0.01),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 41,
       .check = target(3)},
      {.name = "gaps equal to the minimum gap leave the target",
       .landscape = four,
       .setup = surf(3, 0.10),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 101,
       .check = target(1)},
      {.name = "of equal gaps the higher rank wins",
       .landscape = four,
       .setup = surf(3, 0.05),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 91,
       .check = target(2)},
      {.name = "the gap below the last competitor offers the last place",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.95}, {kOwn, 0.10}},
       .setup = surf(3, 0.01),
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 5,
       .check = target(3)},
      {.name = "no competitor: the target stays",
       .landscape = {{kOwn, 0.50}},
       .setup = surf(2, 0.01),
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 5,
       .check = target(1)},
      {.name = "relative listing above a bidder takes its rank",
       .landscape = withRival,
       .setup = relative(1),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 81},
      {.name = "relative listing below a bidder takes the rank under it",
       .landscape = withRival,
       .setup = relative(0),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 71},
      {.name = "a relative bidder found only as the last competitor is ignored",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.90}, {"rival.com", 0.80}, {kOwn, 0.10}},
       .setup = relative(1),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 101},
      {.name = "relative listing overrides gap surfing",
       .landscape = withRival,
       .setup =
           [&](DecisionState& s) {
             // Both rules are on here. The expected 81 beats rival.com at rank 3, so the relative
             // rule decides.
             surf(3, 0.01)(s);
             relative(1)(s);
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 81},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, OwnListingAndBidLog) {
  // Checks where the decision found the own listing and what it read as the own bid.
  const auto ownAt = [](int rank, double bid) {
    return [=](const DecisionState& s) {
      EXPECT_EQ(s.ownRank, rank);
      EXPECT_DOUBLE_EQ(s.ownBid, bid);
    };
  };
  // The first own-domain listing is the own one, so the later own listing at 0.40 is a competitor,
  // and the bid lowers onto it at 41. A listing whose address contains the domain matches unless
  // fullUrlMatch is set; then the check reports not found, with ownRank 999 and ownBid 99.0.
  // deferLog leaves only a needed change unlogged. After a change, a reply that still shows the
  // old bid reads as on target with the updating text. A reply that already shows 0.81 reads as
  // plainly on target.
  const Row rows[] = {
      {.name = "a later listing of the own domain is a competitor",
       .landscape = {{kOwn, 0.50}, {kOwn, 0.40}},
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 41,
       .check = ownAt(1, 0.50)},
      {.name = "the own domain inside a listing's address matches",
       .landscape = {{"a.com", 1.00}, {"http://www.own.com/shop", 0.50}},
       .setup = [](DecisionState& s) { s.targetRank = 2; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 5,
       .check = ownAt(2, 0.50)},
      {.name = "full URL match wants the exact text",
       .landscape = {{"a.com", 1.00}, {"http://www.own.com/shop", 0.50}},
       .setup = [](DecisionState& s) { s.fullUrlMatch = 1; },
       .code = StatusCode::Failed,
       .texts = {kNotFound},
       .check = ownAt(999, 99.0)},
      {.name = "not found is logged",
       .landscape = {{"a.com", 1.00}},
       .code = StatusCode::Failed,
       .texts = {kNotFound},
       .logged = true},
      {.name = "a needed change leaves the log line to the caller",
       .landscape = {{kOwn, 0.90}, {"a.com", 0.60}},
       .deferLog = true,
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 61,
       .logged = false},
      {.name = "not found is logged also when the caller would log a change",
       .landscape = {{"a.com", 1.00}},
       .deferLog = true,
       .code = StatusCode::Failed,
       .texts = {kNotFound},
       .logged = true},
      {.name = "out of reach at the max is logged also when the caller would log a change",
       .landscape = {{"a.com", 2.00}, {kOwn, 1.21}, {"b.com", 1.20}},
       .setup = [](DecisionState& s) { s.bidMax = 1.50; },
       .deferLog = true,
       .code = StatusCode::OutOfReach,
       .texts = {kBidMax, kMaxBid},
       .logged = true},
      {.name = "a re-check after a raise that has not shown yet",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.80}, {kOwn, 0.50}},
       .setup = [](DecisionState& s) { s.targetRank = 2; },
       .bidChanged = true,
       .code = StatusCode::OnTarget,
       .texts = {kUpdating},
       .newBid = 81},
      {.name = "a re-check after a lower that has not shown yet",
       .landscape = {{kOwn, 0.90}, {"a.com", 0.60}},
       .bidChanged = true,
       .code = StatusCode::OnTarget,
       .texts = {kUpdating},
       .newBid = 61},
      {.name = "a re-check that finds the change made",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.81}, {"b.com", 0.80}},
       .setup = [](DecisionState& s) { s.targetRank = 2; },
       .bidChanged = true,
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 81},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, BidMinimum) {
  // Turns on the bid minimum with the given max. It also drops minIncrement to 0.01, so the
  // engine's own lowest bid sits under every minimum tested.
  const auto floor = [](double min, double max = 1.00) {
    return [=](DecisionState& s) {
      s.bidMinEnabled = 1;
      s.bidMin = min;
      s.bidMax = max;
      s.minIncrement = 0.01;
    };
  };
  // Each row shows two texts: the ordinary verdict, then the minimum step's verdict. Own 0.50
  // alone first lowers, then stops at the 0.05 minimum. Own 0.30, on target over 0.29, is then
  // raised to 0.40. Own 0.40 alone first lowers, then sits exactly at the minimum. A minimum above
  // the max is replaced by the max in the state itself, 0.40 here.
  const Row rows[] = {
      {.name = "a lower bid stops at the minimum",
       .landscape = {{kOwn, 0.50}},
       .setup = floor(0.05),
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower, kLower},
       .newBid = 5},
      {.name = "an on-target bid below the minimum is raised to it",
       .landscape = {{kOwn, 0.30}, {"a.com", 0.29}},
       .setup = floor(0.40),
       .code = StatusCode::ChangeNeeded,
       .texts = {kOnTarget, kRaise},
       .newBid = 40},
      {.name = "a bid at the minimum is on target",
       .landscape = {{kOwn, 0.40}},
       .setup = floor(0.40),
       .code = StatusCode::OnTarget,
       .texts = {kLower, kOnTarget}},
      {.name = "a minimum above the max is lowered to the max, for good",
       .landscape = {{kOwn, 0.50}},
       .setup = floor(0.50, 0.40),
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower, kLower},
       .newBid = 40,
       .check = [](const DecisionState& s) { EXPECT_DOUBLE_EQ(s.bidMin, 0.40); }},
      {.name = "a re-check after raising to the minimum",
       .landscape = {{kOwn, 0.30}, {"a.com", 0.29}},
       .setup = floor(0.40),
       .bidChanged = true,
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget, kUpdating}},
      {.name = "a re-check on target by rank above the max: AutoBidder bids the max",
       .landscape = {{kOwn, 0.50}, {"a.com", 0.80}},
       .setup =
           [&](DecisionState& s) {
             // Own 0.50 holds rank 1 over a.com's 0.80, but a max of 0.60 can't beat 0.80. On this
             // re-check AutoBidder bids the max, 60. Under Fixed, the next row bids 1, the 0.01
             // minIncrement set by floor.
             floor(0.05, 0.60)(s);
             s.strategy = BidStrategy::AutoBidder;
           },
       .bidChanged = true,
       .code = StatusCode::ChangeNeeded,
       .texts = {kOnTarget, kUpdating, kBidMax},
       .newBid = 60},
      {.name = "the same under Fixed with no competitor below the max bids the minimum",
       .landscape = {{kOwn, 0.50}, {"a.com", 0.80}},
       .setup = floor(0.05, 0.60),
       .bidChanged = true,
       .code = StatusCode::ChangeNeeded,
       .texts = {kOnTarget, kUpdating, kBidMax},
       .newBid = 1},
      // As written, the minimum step turned these into "Bid changed." on target.
      {.name = "a re-check whose own listing vanished stays failed",
       .landscape = {{"a.com", 0.50}},
       .setup = floor(0.05),
       .bidChanged = true,
       .code = StatusCode::Failed,
       .texts = {kNotFound},
       .logged = true},
      {.name = "a re-check out of reach at the max stays out of reach",
       .landscape = {{"a.com", 2.00}, {kOwn, 1.21}, {"b.com", 1.20}},
       .setup = floor(0.05, 1.50),
       .bidChanged = true,
       .code = StatusCode::OutOfReach,
       .texts = {kBidMax, kMaxBid},
       .newBid = 121},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, RanksBelowOneCountAsOne) {
  // Ranks of 0 or less act as rank 1. Target 0 beats a.com's 1.00 with 101, and so does a
  // secondary target of -3 under its 2.00 max.
  const Row rows[] = {
      {.name = "target rank 0",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.50}},
       .setup =
           [](DecisionState& s) {
             s.targetRank = 0;
             s.bidMax = 2.00;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 101},
      {.name = "secondary target rank -3",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.50}},
       .setup =
           [](DecisionState& s) {
             s.secondaryActive = 1;
             s.secondaryTargetRank = -3;
             s.secondaryBidMax = 2.00;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 101},
      {.name = "drop-back rank 0",
       .landscape = {{"a.com", 2.00}, {kOwn, 0.50}},
       .setup =
           [](DecisionState& s) {
             // Drop-back rank 0 means rank 1 again, which is still beyond a 1.50 max, so the bid
             // falls to the 0.05 minimum.
             s.bidMax = 1.50;
             s.dropBackEnabled = 1;
             s.dropBackRank = 0;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 5,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.dropBackActive, 1); }},
      {.name = "gap surfing from target rank 0",
       .landscape = {{"a.com", 1.00}, {"b.com", 0.50}, {kOwn, 0.10}},
       .setup =
           [](DecisionState& s) {
             // Surfing starts from rank 1 and picks rank 2, bidding a cent over b.com's 0.50.
             s.targetRank = 0;
             s.gapSurfingEnabled = 1;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 51,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.currentTargetRank, 2); }},
  };
  for (const Row& row : rows) Expect(row);
}

// Both rows use NewItem's max of 1.00 against a.com at 1.50. The second row is a re-check with the
// minimum on and the own listing first.
TEST(BidDecision, OutOfReachNeverBidsAboveTheMax) {
  // 0.996 is below the max of 1.00, but one cent over it would be 101 cents.
  const Row rows[] = {
      {.name = "Fixed",
       .landscape = {{"a.com", 1.50}, {"b.com", 0.996}, {kOwn, 0.30}},
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 100},
      {.name = "re-check with the minimum on",
       .landscape = {{kOwn, 0.50}, {"a.com", 1.50}, {"b.com", 0.996}},
       .setup = [](DecisionState& s) { s.bidMinEnabled = 1; },
       .bidChanged = true,
       .code = StatusCode::ChangeNeeded,
       .texts = {kOnTarget, kUpdating, kBidMax},
       .newBid = 100},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, LandscapeForDisplay) {
  // One hundred listings, each a cent lower than the last, starting at 2.00. Own is at index 40,
  // so ownRank is 41 and the listing below bids 2.00 - 0.41 = 1.59.
  std::vector<L> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back({i == 40 ? kOwn : "x.com", 2.00 - i * 0.01});
  const Row rows[] = {
      {.name = "flags of an earlier, longer landscape are cleared",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.50}, {"b.com", 0.40}},
       .setup =
           [](DecisionState& s) {
             // Marks every display slot with a stale 9.0, so the row can tell which slots the run
             // cleared.
             for (int i = 0; i < kLandscapeSize; ++i) s.shownListings.Show(i, 9.0);
             s.bidMax = 2.00;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .check =
           [](const DecisionState& s) {
             // Only the three listings of this reply stay shown. Slot 1 holds the own 0.50,
             // cleared slot 5 reads 0.0, and b.com's 0.40 is the bidder below.
             for (int i = 0; i < kLandscapeSize; ++i) EXPECT_EQ(s.shownListings.IsShown(i), i < 3) << i;
             EXPECT_EQ(s.bidderBelowFound, 1);
             EXPECT_DOUBLE_EQ(s.bidBelow, 0.40);
             EXPECT_DOUBLE_EQ(s.shownListings.Bid(1), 0.50);
             EXPECT_DOUBLE_EQ(s.shownListings.Bid(5), 0.0);
           }},
      {.name = "not found shows nothing",
       .landscape = {{"a.com", 1.00}},
       .setup =
           [](DecisionState& s) {
             // Sets a stale display entry and bidder-below flag; both must be cleared when the own
             // listing is missing.
             s.shownListings.Show(0, 1.0);
             s.bidderBelowFound = 1;
           },
       .code = StatusCode::Failed,
       .texts = {kNotFound},
       .check =
           [](const DecisionState& s) {
             EXPECT_EQ(s.shownListings.Size(), 0);
             EXPECT_EQ(s.bidderBelowFound, 0);
           }},
      {.name = "a full landscape shows all 100 entries",
       .landscape = hundred,
       .setup = [](DecisionState& s) { s.bidMax = 5.00; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .check =
           [](const DecisionState& s) {
             for (int i = 0; i < kLandscapeSize; ++i) EXPECT_TRUE(s.shownListings.IsShown(i));
             EXPECT_EQ(s.ownRank, 41);
             EXPECT_DOUBLE_EQ(s.bidBelow, 2.00 - 41 * 0.01);
           }},
      {.name = "the last listing has nobody below",
       .landscape = {{"a.com", 1.00}, {kOwn, 0.50}},
       .setup = [](DecisionState& s) { s.bidMax = 2.00; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .check = [](const DecisionState& s) { EXPECT_EQ(s.bidderBelowFound, 0); }},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, RanksOutsideTheLandscapeAndRepeatedRanks) {
  // A reply as an engine that numbers its listings might send it.
  Expect({.name = "rank 0 and 101 are skipped; a repeated rank keeps the later listing",
          .landscape = {{"rogue.com", 9.99, 0},
                        {"a.com", 1.00, 1},
                        {"b.com", 0.90, 1},
                        {kOwn, 0.50, 3},
                        {"far.com", 5.00, 101}},
          .code = StatusCode::ChangeNeeded,
          .texts = {kRaise},
          .newBid = 91,
          .check = [](const DecisionState& s) {
            // Ranks 0 and 101 fall outside the landscape and are dropped. b.com replaces a.com at
            // rank 1, leaving b.com and the own listing. Beating b.com's 0.90 for target 1 gives
            // 91.
            EXPECT_EQ(s.listingCount, 2);
            EXPECT_EQ(s.ownRank, 3);
          }});
  // Ranks 1, 1, 3, 5: the entries stay compact, the own rank and the list keep the engine's
  // positions.
  Expect({.name = "gaps in the ranks keep the engine's positions",
          .landscape = {{"a.com", 1.00, 1},
                        {"b.com", 0.90, 1},
                        {kOwn, 0.50, 3},
                        {"c.com", 0.30, 5}},
          .setup = [](DecisionState& s) { s.targetRank = 2; },
          .code = StatusCode::ChangeNeeded,
          .texts = {kLower},
          .newBid = 31,
          .check = [](const DecisionState& s) {
            // The entries are b.com, own and c.com, stored compactly in s.listings, while display
            // slots follow rank minus one: 0, 2 and 4. For target 2, the decision lowers the own
            // 0.50 to a cent over c.com's 0.30.
            EXPECT_EQ(s.listingCount, 3);
            EXPECT_EQ(s.ownRank, 3);
            for (int i = 0; i < 6; ++i)
              EXPECT_EQ(s.shownListings.IsShown(i), i == 0 || i == 2 || i == 4) << i;
            EXPECT_DOUBLE_EQ(s.shownListings.Bid(2), 0.50);
            EXPECT_DOUBLE_EQ(s.shownListings.Bid(4), 0.30);
            EXPECT_EQ(s.bidderBelowFound, 1);
            EXPECT_DOUBLE_EQ(s.bidBelow, 0.30);
          }});
}

TEST(BidDecision, EnginePolicyRows) {
  // Switches the strategy to AutoBidder with a target and a max, which is 2.00 unless given.
  const auto autoBidder = [](int target, double max = 2.00) {
    return [=](DecisionState& s) {
      s.strategy = BidStrategy::AutoBidder;
      s.targetRank = target;
      s.bidMax = max;
    };
  };
  // Own is last, under a.com at 1.00 and b.com at 0.50.
  const std::vector<L> twoAbove = {{"a.com", 1.00}, {"b.com", 0.50}, {kOwn, 0.10}};
  // Own is on top at 0.40, over a.com bidding 0.50.
  const std::vector<L> ownTop = {{kOwn, 0.40}, {"a.com", 0.50}};
  // a.com's 2.00 is beyond a 1.50 max; b.com's 1.20 is not.
  const std::vector<L> reach = {{"a.com", 2.00}, {"b.com", 1.20}, {kOwn, 0.50}};
  // Under kYahooMarketPolicy, AutoBidder takes target 2 by bidding a cent under a.com (99), and
  // target 3 a cent under b.com (49). The model policy instead bids a cent over the listing it
  // passes (51). Holding rank 1 with a bid below a.com's counts as on target only under Fixed.
  // When out of reach, kYahooMarketPolicy bids the 1.50 max itself, while the model policy bids
  // 121.
  const Row rows[] = {
      {.name = "Yahoo market: AutoBidder bids one step under the listing that stays above",
       .policy = &kYahooMarketPolicy,
       .landscape = twoAbove,
       .setup = autoBidder(2),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 99},
      {.name = "model: AutoBidder bids one step over the listing it passes",
       .landscape = twoAbove,
       .setup = autoBidder(2),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 51},
      {.name = "Yahoo market: AutoBidder below every competitor undercuts the last",
       .policy = &kYahooMarketPolicy,
       .landscape = twoAbove,
       .setup = autoBidder(3),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 49},
      {.name = "Yahoo market: on target by rank needs Fixed",
       .policy = &kYahooMarketPolicy,
       .landscape = ownTop,
       .setup = autoBidder(1),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 51},
      {.name = "Yahoo market under Fixed is on target by rank",
       .policy = &kYahooMarketPolicy,
       .landscape = ownTop,
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 51},
      {.name = "Yahoo market: out of reach under AutoBidder bids the max",
       .policy = &kYahooMarketPolicy,
       .landscape = reach,
       .setup = autoBidder(1, 1.50),
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 150},
      {.name = "model: out of reach under AutoBidder outbids the best competitor below the max",
       .landscape = reach,
       .setup = autoBidder(1, 1.50),
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 121},
      {.name = "BrainFox: one step of 0.001 over the competitor",
       .policy = &kBrainFoxPolicy,
       .landscape = {{"a.com", 0.250}, {kOwn, 0.100}},
       .setup = [](DecisionState& s) { s.minIncrement = 0.001; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 251},
      {.name = "BrainFox: the pad replaces the step of 0.001",
       .policy = &kBrainFoxPolicy,
       .landscape = {{"a.com", 0.250}, {kOwn, 0.100}},
       .setup =
           [](DecisionState& s) {
             // The pad of 0.005 replaces the 0.001 step: 0.250 + 0.005 gives 255 thousandths.
             s.minIncrement = 0.001;
             s.bidPadEnabled = 1;
             s.bidPad = 0.005;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 255},
      {.name = "BrainFox: 0.123 and 0.1234 are the same bid",
       .policy = &kBrainFoxPolicy,
       .landscape = {{"a.com", 0.250}, {"b.com", 0.1224}, {kOwn, 0.123}},
       .setup =
           [](DecisionState& s) {
             // A step over b.com's 0.1224 is 0.1234, which counts as 123 thousandths, the same as
             // the own bid, so the row is on target.
             s.minIncrement = 0.001;
             s.targetRank = 2;
           },
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 123},
      {.name = "BrainFox: 0.123 and 0.124 differ, though both are 12 cents",
       .policy = &kBrainFoxPolicy,
       .landscape = {{"a.com", 0.250}, {"b.com", 0.123}, {kOwn, 0.123}},
       .setup =
           [](DecisionState& s) {
             // Own 0.123 ties b.com at 0.123, so the bid must rise to 124 thousandths, a
             // difference cents alone would miss.
             s.minIncrement = 0.001;
             s.targetRank = 2;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 124},
      {.name = "Sprinks: the item's domain contains the listing's text less its last character",
       .policy = &kSprinksPolicy,
       .landscape = {{"shop.com/", 0.50}, {"a.com", 0.40}},
       .setup = [](DecisionState& s) { s.domain = "www.shop.com"; },
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 41},
      {.name = "model: no such third test",
       .landscape = {{"shop.com/", 0.50}, {"a.com", 0.40}},
       .setup = [](DecisionState& s) { s.domain = "www.shop.com"; },
       .code = StatusCode::Failed,
       .texts = {kNotFound}},
      {.name = "7Search: the own listing by its listing id, ignoring case and domain",
       .policy = &kSevenSearchPolicy,
       .landscape = {{kOwn, 1.00, kInOrder, "x1"}, {"b.com", 0.50, kInOrder, "ABC9"}},
       .setup =
           [](DecisionState& s) {
             // kSevenSearchPolicy finds the own listing by comparing keywordId with each entry's
             // detail, ignoring case. The own.com entry with "x1" is therefore a competitor and
             // the own listing is rank 2. Beating own.com's 1.00 gives 101.
             s.keywordId = "abc9";
             s.bidMax = 2.00;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 101,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.ownRank, 2); }},
      {.name = "7Search: an empty listing id finds nothing",
       .policy = &kSevenSearchPolicy,
       .landscape = {{kOwn, 1.00, kInOrder, ""}},
       .code = StatusCode::Failed,
       .texts = {kNotFound}},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, YahooBestRankBids) {
  // The landscape holds the best-rank bid and the cut-off bid; the own bid came first.
  struct Case {
    double ownBid;
    int rank;
    int newBid;
    std::string text;
  } cases[] = {{1.20, 1, 100, kLower}, {0.50, 2, 101, kRaise}, {0.40, 4, 101, kRaise}};
  for (const Case& c : cases) {
    Expect({.name = "best-rank bids 1.00 and 0.40",
            .policy = &kYahooBestRankPolicy,
            .landscape = {{"n/a", 1.00}, {"n/a", 0.40}},
            .setup =
                [&](DecisionState& s) {
                  // The reply carries no own listing, so the own bid comes from the state, and the
                  // check confirms it is kept.
                  s.ownBid = c.ownBid;
                  s.bidMax = 2.00;
                },
            .code = StatusCode::ChangeNeeded,
            .texts = {c.text},
            .newBid = c.newBid,
            .check =
                [&](const DecisionState& s) {
                  EXPECT_EQ(s.ownRank, c.rank);
                  EXPECT_DOUBLE_EQ(s.ownBid, c.ownBid);
                }});
  }
}

TEST(BidDecision, StatisticsEngines) {
  // Sets the target and turns the 0.05 pad on or off.
  const auto item = [](int target, bool pad) {
    return [=](DecisionState& s) {
      s.targetRank = target;
      s.bidPadEnabled = pad;
      s.bidPad = 0.05;
    };
  };
  const EnginePolicy* stats = &kStatisticsPolicy;
  // A statistics reply carries only the own average position. Rank 0 means no impressions, so the
  // check fails with ownRank 999. With the pad on, rank 2 at target 2 keeps 40, and rank 1 against
  // target 3 lowers by the pad to 35.
  const Row rows[] = {
      {.name = "no impressions: no rank",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 0}},
       .setup = item(2, false),
       .code = StatusCode::Failed,
       .texts = {"No rank reported, due to no impressions during specified period."},
       .logged = true,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.ownRank, 999); }},
      {.name = "at the target with the pad on works out to the own bid",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 2}},
       .setup = item(2, true),
       .code = StatusCode::OnTarget,
       .texts = {kOnTarget},
       .newBid = 40},
      {.name = "better than the target with the pad on lowers by the pad",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 1}},
       .setup = item(3, true),
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower},
       .newBid = 35},
      {.name = "below the target a made-up listing holds the target",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 3}},
       .setup = item(1, true),
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 45,
       .check =
           [](const DecisionState& s) {
             // Below the target, a decoy listing at rank 1 bidding a cent over the own 0.40 is
             // written first, so listingCount is 2. Only the own slot 2 is shown, though slot 0
             // reads the decoy's 0.41, and no bidder below is found.
             EXPECT_EQ(s.listingCount, 2);
             EXPECT_EQ(s.listings[0].position, 1);
             EXPECT_DOUBLE_EQ(s.listings[0].bid, 0.41);
             EXPECT_EQ(s.listings[0].domain, "decoy");
             EXPECT_EQ(s.listings[1], (CListingRecord{3, 0.40, kOwn, "description"}));
             EXPECT_EQ(s.ownRank, 3);
             for (int i = 0; i < kLandscapeSize; ++i) EXPECT_EQ(s.shownListings.IsShown(i), i == 2) << i;
             EXPECT_DOUBLE_EQ(s.shownListings.Bid(0), 0.41);
             EXPECT_DOUBLE_EQ(s.shownListings.Bid(2), 0.40);
             EXPECT_EQ(s.bidderBelowFound, 0);
           }},
      // Looked for by domain, an empty domain would take the made-up listing for the own one
      // and report on target.
      {.name = "an empty domain still finds the own statistics",
       .policy = stats,
       .landscape = {{"", 0.40, 5}},
       .setup =
           [&](DecisionState& s) {
             // With an empty domain, the own statistics still win: rank 5 against target 2,
             // raising to 41.
             item(2, false)(s);
             s.domain = "";
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kRaise},
       .newBid = 41,
       .check = [](const DecisionState& s) { EXPECT_EQ(s.ownRank, 5); }},
      {.name = "out of reach bids the max",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 3}},
       .setup =
           [&](DecisionState& s) {
             // A max of 0.30 is under the own 0.40 at rank 3 for target 1, so the target is out of
             // reach and the bid is the max, 30.
             item(1, false)(s);
             s.bidMax = 0.30;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kBidMax},
       .newBid = 30},
      {.name = "out of reach with the max already bid",
       .policy = stats,
       .landscape = {{kOwn, 0.30, 3}},
       .setup =
           [&](DecisionState& s) {
             // Own already bids the 0.30 max, so the status is OutOfReach and both texts are
             // shown.
             item(1, false)(s);
             s.bidMax = 0.30;
           },
       .code = StatusCode::OutOfReach,
       .texts = {kBidMax, kMaxBid},
       .newBid = 30},
      {.name = "a re-check after a change reads 'Bid changed.'",
       .policy = stats,
       .landscape = {{kOwn, 0.40, 3}},
       .setup = item(1, false),
       .bidChanged = true,
       .code = StatusCode::OnTarget,
       .texts = {"Bid changed."},
       .newBid = 41},
      {.name = "the minimum is lowered to the max in force",
       .policy = stats,
       .landscape = {{kOwn, 0.10, 3}},
       .setup =
           [&](DecisionState& s) {
             // The secondary settings are in force, with target 3 and max 0.20. The 0.50 minimum
             // above that max is cut to 0.20 in the state. The own 0.10 first lowers, then rises
             // to that minimum.
             item(1, false)(s);
             s.secondaryActive = 1;
             s.secondaryTargetRank = 3;
             s.secondaryBidMax = 0.20;
             s.bidMinEnabled = 1;
             s.bidMin = 0.50;
           },
       .code = StatusCode::ChangeNeeded,
       .texts = {kLower, kRaise},
       .newBid = 20,
       .check = [](const DecisionState& s) { EXPECT_EQ(platform::Cents(s.bidMin), 20); }},
  };
  for (const Row& row : rows) Expect(row);
}

TEST(BidDecision, FailedRequestAndStopPoints) {
  // Each case sets the policy, whether the fetch succeeds, and from which stop-flag read the sink
  // reports a stop.
  struct Case {
    const char* name;
    const EnginePolicy* policy;
    bool fetchOk;
    int stopFromRead;
    Texts texts;
  } cases[] = {
      {"failed request shows its own text",
       &kModelPolicy,
       false,
       -1,
       {"Checking status...", "Error: Could not connect to SE."}},
      {"failed request on a partner engine",
       &kPartnerPolicy,
       false,
       -1,
       {"Checking status...", "Failed to check status."}},
      {"failed request on BrainFox",
       &kBrainFoxPolicy,
       false,
       -1,
       {"Checking status...", "Failed to check status."}},
      {"stopped before the request", &kModelPolicy, true, 0, {"Stopped"}},
      {"stopped during a failed request",
       &kModelPolicy,
       false,
       1,
       {"Checking status...", "Stopped"}},
      {"stopped during the request", &kModelPolicy, true, 1, {"Checking status...", "Stopped"}},
      {"stopped before the verdict", &kModelPolicy, true, 2, {"Checking status...", "Stopped"}},
      {"stopped before the verdict, statistics",
       &kStatisticsPolicy,
       true,
       2,
       {"Checking status...", "Stopped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale on-target status, a full display and an active drop-back are set before each run, to
    // see what RunCheck resets.
    DecisionState s = NewItem();
    s.statusCode = StatusCode::OnTarget;
    for (int i = 0; i < kLandscapeSize; ++i) s.shownListings.Show(i, 1.0);
    s.dropBackActive = 1;
    RecordingSink sink;
    // Judging by the texts each case expects, reads 0, 1 and 2 stop the check before the request,
    // right after it, and before the verdict.
    sink.stopFromRead = c.stopFromRead;
    bool fetched = false;
    // Records that the request ran, fills a landscape, and returns the case's outcome with a
    // connection-error message. The model policy shows that message; kPartnerPolicy and
    // kBrainFoxPolicy show a fixed failure text instead.
    bool logged = RunCheck(s, *c.policy, false, false, sink, [&](DecisionState& state) {
      fetched = true;
      Fill(state, *c.policy, {{kOwn, 0.50, 3}, {"a.com", 0.40, 4}});
      return FetchOutcome{c.fetchOk, "Error: Could not connect to SE."};
    });
    EXPECT_EQ(sink.texts, c.texts);
    // A stop at the first read skips the request; every later stop point still fetches.
    EXPECT_EQ(fetched, c.stopFromRead != 0);
    // No case here writes a log line.
    EXPECT_FALSE(logged);
    // Only a failed request with no stop sets Failed. Every other case here is stopped and keeps
    // the stale OnTarget.
    EXPECT_EQ(s.statusCode,
              c.fetchOk || c.stopFromRead >= 0 ? StatusCode::OnTarget : StatusCode::Failed);
    EXPECT_TRUE(s.shownListings.IsShown(50));  // the display keeps the last check's landscape
    // Drop-back is cleared on every run, even one stopped before the request.
    EXPECT_EQ(s.dropBackActive, 0);
  }
}

TEST(BidDecision, DailyCounterAndCap) {
  // TZ is set to UTC, so day boundaries follow the UTC times below. The clock is pinned to now for
  // BeginCheck.
  testing::ScopedEnv utc("TZ", "UTC0");
  const std::time_t now = Utc(2026, 3, 7, 9, 5, 7);
  platform::ScopedClock clock([=] { return now; });
  struct Case {
    const char* name;
    std::time_t changesDay;
    int changesToday;
    std::time_t dayAfter;
    int countAfter;
    bool capReached;  // with a limit of 24
  } cases[] = {
      {"earlier today", Utc(2026, 3, 7, 0, 0, 0), 24, Utc(2026, 3, 7, 0, 0, 0), 24, true},
      {"below the cap", Utc(2026, 3, 7, 8, 0, 0), 23, Utc(2026, 3, 7, 8, 0, 0), 23, false},
      {"yesterday", Utc(2026, 3, 6, 23, 59, 59), 99, now, 0, false},
      {"same day a year before", Utc(2025, 3, 7, 9, 0, 0), 99, now, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DailyCapReached counts only changes made today. 24 today reaches the limit of 24 and 23 does
    // not. 99 from yesterday, or from the same date a year earlier, does not reach it either.
    EXPECT_EQ(DailyCapReached(c.changesToday, c.changesDay, 24), c.capReached);
    DecisionState s = NewItem();
    s.changesDay = c.changesDay;
    s.changesToday = c.changesToday;
    RecordingSink sink;
    // BeginCheck returns true here because no stop is requested. Within the same day it keeps the
    // stored day and count. Otherwise it moves the day to now and zeros the count, including for
    // the same calendar date a year earlier.
    ASSERT_TRUE(BeginCheck(s, sink));
    EXPECT_EQ(s.changesDay, c.dayAfter);
    EXPECT_EQ(s.changesToday, c.countAfter);
  }
}

}  // namespace
}  // namespace halvory

// The check and the immediate change of a market item: the decision on the market
// state, the listing lookup, the bid, the re-check, the daily limit and the count.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "adapters/yahoo_markets/tests/yahoo_test_support.h"
#include "engine/bid_log.h"
#include "engine/texts.h"
#include "platform/clock.h"
#include "platform/named.h"
#include "platform/numbers.h"
#include "tests/support/change_cases.h"

namespace halvory::yahoo_testing {
namespace {

using testing::Local;
using testing::ReadWhole;
using testing::ScopedEnv;
using testing::TempDir;

// The status texts the expected sequences are built from. They are compared exactly with what
// StatusWindow records, so any change in wording or punctuation breaks these tests.
const char kChecking[] = "Checking status...";
const char kRaise[] = "Raise the bid.";
const char kLower[] = "Lower the bid.";
const char kOnTarget[] = "Bid and Rank are on target.";
const char kUpdating[] = "Bid changed. Search Engine updating...";

// One listing in a scripted landscape: the host it belongs to and its bid. Its position in the
// vector, not its bid, gives its rank.
struct L {
  const char* host;
  double bid;
};

// Builds a market-state reply with listings ranked in vector order from 1, without sorting by bid.
// A test can therefore put a listing out of bid order. For example,
// {{"a.example",1.00},{own,0.50}} yields a.example at rank 1 and own at rank 2.
std::string MarketState(const std::vector<L>& listings, bool contentMatch = false) {
  std::string content;
  int rank = 0;
  // Pre-increment, so the first listing gets rank 1 rather than 0.
  for (const L& l : listings)
    content += "<Listing rank=\"" + std::to_string(++rank) + "\" siteHost=\"" + l.host +
               "\" bid=\"" + platform::Money(l.bid) + "\"/>";
  // contentMatch only switches the reply element name to the content-match form; the listing
  // content is the same.
  return Accepted(contentMatch ? "GetContentMatchMarketStateResponse" : "GetMarketStateResponse",
                  content);
}

// A fixed day, local time in UTC, with the bid log on in a folder of the test's own.
class ChangeTest : public MarketsFixture {
 protected:
  // Turns the bid log on, points it at this test's own temp folder and resets the log layout. It
  // also clears the shared signal, so state left by an earlier test cannot satisfy an IsSet check
  // here.
  ChangeTest() {
    profile_->WriteInt("Settings", "logBids", 1);
    // Members are constructed before the constructor body runs, so logDir_ already exists when its
    // path is stored.
    profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
    signal_.Reset();
  }
  // Resets the layout again, so a later test does not inherit this folder.
  ~ChangeTest() override { ResetBidLogLayoutForTest(); }

  // The bid-log lines written today, without the header.
  std::vector<std::string> LogLines() const {
    // The file name comes from kNow, the same instant the pinned clock returns, so it names the
    // file the item wrote today.
    std::string text = ReadWhole(logDir_ / BidLogFileName(kNow));
    std::vector<std::string> lines;
    // Keeps only text ended by "\r\n", and at moves two past each terminator. A trailing fragment
    // without CRLF is dropped. Example: "H\r\nx\r\n" gives {"H","x"}, and then {"x"} once the
    // header is erased.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    // A missing or empty file yields no lines, and erase on an empty vector would be undefined,
    // hence the guard.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // With the zone at UTC, local-day boundaries and the log file name follow from kNow alone,
  // whatever the host's zone.
  ScopedEnv tz_{"TZ", "UTC0"};
  static constexpr std::time_t kNow = 1772874307;  // 2026-03-07 09:05:07 UTC
  // Every clock read returns kNow, so the daily count, the limit and the log file all see one day.
  platform::ScopedClock clock_{[] { return kNow; }};
  TempDir logDir_;
  // The named signal the item sets when its document changes. Tests reset it before acting and
  // read IsSet afterwards.
  platform::SharedSignal signal_{kBidChangedEventName};
};

// Each case scripts one market state, configures the item and runs a single CheckStatus, which
// only decides and sends no bid. The test then checks the texts, the status code and the proposed
// bid in cents.
TEST_F(ChangeTest, TheDecisionOfTheWorkedExamples) {
  struct Case {
    const char* name;
    int market;
    std::vector<L> landscape;
    int targetRank = 1;
    double bidMax = 2.00;
    BidStrategy strategy = BidStrategy::Fixed;
    bool gapSurfing = false;
    std::vector<std::string> texts;
    StatusCode code;
    int newBidCents;
  };
  const char* own = "www.halvory-demo.example";
  const char* kBidMax = "Rank out of reach, bid the max.";
  const char* kMaxBid = "Rank is out of reach. Max has been bid.";
  const std::vector<L> ownThird = {{"a.example", 1.00}, {"b.example", 0.80}, {own, 0.50}};
  const std::vector<L> ukThird = {{"a.example", 0.50}, {"b.example", 0.40}, {own, 0.30}};
  // Worked numbers: with max 0.90 below a.example's 1.00, the first bid under the max is 0.80, so
  // 81. Once own already holds 0.81, the item reports OutOfReach. AutoBidder at target 2 sits
  // under a.example's 1.00, giving 99. In Uk at target 3 it sits under b.example's 0.40, giving
  // 39. For gap surfing in the top three, the gaps are 0.10, 0.90 and 0.05, so the item bids 1.01
  // to sit under 1.90.
  const Case cases[] = {
      {.name = "one cent over the listing at the target",
       .market = 502,
       .landscape = ownThird,
       .texts = {kChecking, kRaise},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 101},
      {.name = "out of reach: one cent over the first bid below the max",
       .market = 502,
       .landscape = ownThird,
       .bidMax = 0.90,
       .texts = {kChecking, kBidMax},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 81},
      {.name = "out of reach with that bid already placed",
       .market = 506,
       .landscape = {{"a.example", 1.00}, {own, 0.81}, {"b.example", 0.80}},
       .bidMax = 0.90,
       .texts = {kChecking, kBidMax, kMaxBid},
       .code = StatusCode::OutOfReach,
       .newBidCents = 81},
      {.name = "AutoBidder stays one cent under the listing above the target",
       .market = 507,
       .landscape = {{"a.example", 1.00}, {"b.example", 0.50}, {own, 0.30}},
       .targetRank = 2,
       .strategy = BidStrategy::AutoBidder,
       .texts = {kChecking, kRaise},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 99},
      {.name = "alone in the Fr market: its minimum 0.10",
       .market = 503,
       .landscape = {{own, 0.40}},
       .texts = {kChecking, kLower},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 10},
      {.name = "alone in the Fi market: its minimum 0.15",
       .market = 509,
       .landscape = {{own, 0.40}},
       .texts = {kChecking, kLower},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 15},
      {.name = "gap surfing takes the widest gap within the range",
       .market = 504,
       .landscape = {{"a.example", 2.00},
                     {"b.example", 1.90},
                     {"c.example", 1.00},
                     {"d.example", 0.95},
                     {own, 0.50}},
       .bidMax = 5.00,
       .gapSurfing = true,
       .texts = {kChecking, kRaise},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 101},
      {.name = "gap surfing alone in the landscape keeps the target",
       .market = 511,
       .landscape = {{own, 0.40}},
       .gapSurfing = true,
       .texts = {kChecking, kLower},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 15},
      {.name = "below every competitor in Uk bids the minimum",
       .market = 501,
       .landscape = ukThird,
       .targetRank = 3,
       .texts = {kChecking, kLower},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 10},
      {.name = "below every competitor in Uk under AutoBidder undercuts the last",
       .market = 501,
       .landscape = ukThird,
       .targetRank = 3,
       .strategy = BidStrategy::AutoBidder,
       .texts = {kChecking, kRaise},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the server's replies for this case only, so every case starts from its own
    // landscape.
    Script({{"GetMarketState", MarketState(c.landscape)}});
    auto item = MakeItem(c.market);
    item->SetTargetRank(c.targetRank);
    item->SetBidMax(c.bidMax);
    item->SetStrategy(c.strategy);
    if (c.gapSurfing) {
      item->SetGapSurfingEnabled(1);
      item->SetRankRange(3);
      item->SetMinimumGap(0.01);
    }
    // Records each status text the item reports, in order, for the comparison below.
    StatusWindow window(*item);
    item->CheckStatus(0, 0);
    EXPECT_EQ(window.texts, c.texts);
    EXPECT_EQ(item->GetStatusCode(), c.code);
    // Compares in whole cents, so floating-point error in newBid cannot fail an exact match.
    EXPECT_EQ(platform::Cents(item->Snapshot().newBid), c.newBidCents);
    if (c.gapSurfing) {
      // Gap surfing moves the current target to the end of the range, 3, when there are
      // competitors. It stays at 1 when the item is alone.
      EXPECT_EQ(item->GetCurrentTargetRank(), c.landscape.size() > 1 ? 3 : 1);
    }
  }
}

// Runs a full pass of check, listing lookup, bid and re-check, once for a plain offer and once for
// a content-match offer. Both use the server's default replies, and in both the item raises to
// 1.01 and lands on rank 1.
TEST_F(ChangeTest, CheckChangeAndCheckAgainInTwoMarkets) {
  struct Run {
    int market;
    int offerType;
    const char* keyword;
    std::vector<std::string> actions;
  };
  const Run runs[] = {
      {501,
       0,
       "blue widgets",
       {"GetMarketState", "GetListings", "SetListingBid", "GetMarketState"}},
      {507,
       1,
       "garden chairs",
       {"GetContentMatchMarketState", "GetListings", "SetListingBid",
        "GetContentMatchMarketState"}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.market);
    // Clears the requests and the signal per run, so Actions and IsSet reflect this market alone.
    Server().ClearRequests();
    signal_.Reset();
    auto item = MakeItem(run.market);
    item->SetKeyword(run.keyword);
    item->SetOfferType(run.offerType);
    StatusWindow window(*item);

    // The pass completes inside this call, since its texts and requests are checked right after.
    item->QueueChange();

    EXPECT_EQ(window.texts,
              (std::vector<std::string>{kChecking, kRaise, "Preparing to change bid...",
                                        "Changing bid...", "Bid changed.", kChecking, kOnTarget}));
    EXPECT_EQ(Actions(), run.actions);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
    EXPECT_EQ(item->GetOwnRank(), 1);
    EXPECT_EQ(platform::Cents(item->GetOwnBid()), 101);
    EXPECT_EQ(item->KeywordIdValid(), 1);
    EXPECT_FALSE(item->GetKeywordId().empty());
    EXPECT_EQ(item->GetChangesToday(), 1);
    EXPECT_TRUE(signal_.IsSet());
    // The third request is the SetListingBid, and it must carry the new bid formatted as 1.01.
    EXPECT_NE(Documents()[2].find("bid=\"1.01\""), std::string::npos);

    // The next pass finds the item on target and sends no change.
    Server().ClearRequests();
    // The second pass sends only the market-state request and leaves the count at 1, so an item
    // already on target is not changed again.
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), kOnTarget);
    EXPECT_EQ(Actions().size(), 1u);
    EXPECT_EQ(item->GetChangesToday(), 1);
  }
  // The re-check after each change wrote the bid log, the deferred first checks did not.
  const std::vector<std::string> lines = LogLines();
  // Both runs share one log folder, so four lines cover the two markets. The first is the
  // on-target line of the first re-check.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(kOnTarget), std::string::npos);
}

TEST_F(ChangeTest, LookupAndBidReplies) {
  // Own at 0.50 under a.example's 1.00 makes every case decide to raise. The script never changes,
  // so a re-check still sees 0.50 and reports kUpdating rather than on target.
  const std::string raise = MarketState({{"a.example", 1.00}, {"halvory-demo.example", 0.50}});
  const std::string bidTaken = Accepted("SetListingBidResponse", "");
  struct Case {
    const char* name;
    std::string listings;  // the GetListings reply; empty: the item knows its listing id
    std::string bid = Accepted("SetListingBidResponse", "");
    std::vector<std::string> afterCheck;  // the texts after "Checking status...", "Raise the bid."
    StatusCode code;
    std::string keywordId;
    int counted = 0;
    int logged = 0;
  };
  // The matching rule is exact: a listing counts only with an id and a searchTerm equal to the
  // keyword. Among 11, 12, the id-less one, 13 and 14, the last match is 13. A known, valid
  // listing id skips GetListings entirely. A refused bid reports the engine's reason after
  // "(sl)SE:", and the item neither counts nor logs it.
  const Case cases[] = {
      {"the last listing of the keyword gives the id",
       Accepted("GetListingsResponse",
                "<Listing listingId=\"11\" searchTerm=\"blue widgets\"/>"
                "<Listing listingId=\"12\" searchTerm=\"blue widgets extra\"/>"
                "<Listing searchTerm=\"blue widgets\"/>"
                "<Listing listingId=\"13\" searchTerm=\"blue widgets\"/>"
                "<Listing listingId=\"14\"/>"),
       bidTaken,
       {"Preparing to change bid...", "Changing bid...", "Bid changed.", kChecking, kUpdating},
       StatusCode::OnTarget,
       "13",
       1,
       1},
      {"terms that differ in case or blanks do not match",
       Accepted("GetListingsResponse",
                "<Listing listingId=\"11\" searchTerm=\"Blue widgets\"/>"
                "<Listing listingId=\"12\" searchTerm=\"blue widgets \"/>"),
       bidTaken,
       {"Preparing to change bid...", "Keyword(s) not found in this account."},
       StatusCode::Failed,
       "old"},
      {"no listing at all",
       Accepted("GetListingsResponse", ""),
       bidTaken,
       {"Preparing to change bid...", "Error: No Listings for this keyword phrase."},
       StatusCode::Failed,
       "old"},
      {"a known listing id goes straight to the bid",
       "",
       bidTaken,
       {"Changing bid...", "Bid changed.", kChecking, kUpdating},
       StatusCode::OnTarget,
       "L-5",
       1,
       1},
      {"a refused bid is neither counted nor checked again",
       "",
       "<DTCResponse success=\"true\"><SetListingBidResponse success=\"false\" reason=\"Bid "
       "below minimum\"/></DTCResponse>",
       {"Changing bid...", "(sl)SE:Bid below minimum"},
       StatusCode::Failed,
       "L-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signal_.Reset();
    // A fresh log folder per case, so the file checked at the end holds only this case's lines.
    TempDir logDir;
    profile_->WriteString("Settings", "logPath", logDir.path());
    Script({{"GetMarketState", raise}, {"GetListings", c.listings}, {"SetListingBid", c.bid}});
    auto item = MakeItem(505);
    // The second argument marks the id valid, which sends the item straight to the bid. "old" with
    // 0 forces a lookup, and the failing cases expect "old" to survive it.
    if (c.listings.empty()) {
      item->SetListingId("L-5", 1);
    } else {
      item->SetListingId("old", 0);
    }
    StatusWindow window(*item);
    item->QueueChange();

    std::vector<std::string> texts = {kChecking, kRaise};
    texts.insert(texts.end(), c.afterCheck.begin(), c.afterCheck.end());
    EXPECT_EQ(window.texts, texts);
    EXPECT_EQ(item->GetStatusCode(), c.code);
    EXPECT_EQ(item->GetKeywordId(), c.keywordId);
    EXPECT_EQ(item->GetChangesToday(), c.counted);
    // A lookup that found the id marks the document changed, as does a counted change.
    EXPECT_EQ(signal_.IsSet(), c.counted == 1);
    // The log is written only when a change is counted, here exactly when logged is 1.
    EXPECT_EQ(ReadWhole(logDir / BidLogFileName(kNow)).empty(), c.logged == 0);
  }
}

// Through the request: only the engine's own answer to the bid is a change.
TEST_F(ChangeTest, OnlyTheEnginesAnswerIsAChange) {
  // Points the shared change cases at this adapter's server path and its accepting and refusing
  // bid replies.
  test_support::ChangeRoute route;
  route.server = &Server();
  route.path = "/index.jhtml";
  route.answer = Accepted("SetListingBidResponse", "");
  route.refusal = "<DTCResponse success=\"true\"><SetListingBidResponse success=\"false\" "
                  "reason=\"Bid below minimum\"/></DTCResponse>";
  // The factory gives each case an item with a valid listing id and a set new bid. Each pair names
  // a case and, where there is one, the status text it must end with.
  test_support::ExpectChangeCases(
      route,
      [] {
        auto item = MakeItem(505);
        item->SetListingId("L-5", 1);
        item->SetNewBid(0.75);
        return item;
      },
      {{test_support::ChangeCase::kAnswer},
       {test_support::ChangeCase::kNotTheAnswer, texts::kIncompleteResponse},
       {test_support::ChangeCase::kEmptyEnvelope, texts::kIncompleteResponse},
       {test_support::ChangeCase::kStopInFlight, "(sl)SE:Bid below minimum"},
       {test_support::ChangeCase::kRedirectElsewhere, texts::kCouldNotConnect}});
}

TEST_F(ChangeTest, TheDailyLimitHoldsForEveryRun) {
  struct Case {
    int market;
    int changes;
    std::time_t day;
    std::string status;
    int after;
  };
  // 86400 seconds is one day, so the stored count belongs to the previous day.
  const std::time_t yesterday = kNow - 86400;
  const Case cases[] = {
      {501, 24, kNow, "Daily automation exceeded.", 24},
      {502, 24, kNow, "Daily limit has been exceeded.", 24},
      {505, 23, kNow, kOnTarget, 24},
      {501, 24, yesterday, kOnTarget, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + " " + std::to_string(c.market));
    Server().ClearRequests();
    auto item = MakeItem(c.market);
    item->SetKeyword("limit " + std::to_string(c.market) + " " + std::to_string(c.day));
    item->SetChanges(c.changes, c.day);
    // The two 24-change markets report different limit texts, 501 for automation and 502 as a
    // plain daily limit.
    item->SetAutomatedRun(0);  // a run the user started
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(item->GetChangesToday(), c.after);
    // A run is limited when the count did not move: 24 stays 24. 505 goes from 23 to 24, and
    // yesterday's 24 restarts at 1. Limited runs send only the market-state request; the others
    // send all four.
    const bool limited = c.after == c.changes;
    EXPECT_EQ(item->GetStatusCode(), limited ? StatusCode::Failed : StatusCode::OnTarget);
    EXPECT_EQ(Actions().size(), limited ? 1u : 4u);
  }
}

TEST_F(ChangeTest, AStopDuringTheBidRequestStillCountsATakenChange) {
  struct Case {
    const char* stopDuring;
    int counted;
    std::vector<std::string> actions;
  };
  // A stop during the lookup cuts it short: no id, nothing changed.
  const Case cases[] = {
      {"SetListingBid", 1, {"GetMarketState", "GetListings", "SetListingBid"}},
      {"GetListings", 0, {"GetMarketState", "GetListings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopDuring);
    signal_.Reset();
    TempDir logDir;
    profile_->WriteString("Settings", "logPath", logDir.path());
    Server().ClearRequests();
    auto item = MakeItem(512);
    // A raw pointer for the hook, which the server calls with each action name as it handles the
    // request.
    MarketItem* stopping = item.get();
    Script({{"GetMarketState", MarketState({{"a.example", 1.00}, {"halvory-demo.example", 0.50}})},
            {"GetListings", Accepted("GetListingsResponse",
                                     "<Listing listingId=\"7\" searchTerm=\"blue widgets\"/>")},
            {"SetListingBid", Accepted("SetListingBidResponse", "")}},
           [&](const std::string& action) {
             // Stops the item while that request is in flight, so the reply still arrives. A bid
             // already taken is counted and logged, and its listing id 7 is kept.
             if (action == c.stopDuring) stopping->SetStopped(1);
           });
    item->QueueChange();

    EXPECT_EQ(item->GetStatus(), "Stopped");
    EXPECT_EQ(Actions(), c.actions);
    EXPECT_EQ(item->GetChangesToday(), c.counted);
    EXPECT_EQ(item->GetKeywordId(), c.counted ? "7" : "");
    EXPECT_EQ(signal_.IsSet(), c.counted == 1);
    const std::string log = ReadWhole(logDir / BidLogFileName(kNow));
    if (c.counted) {
      EXPECT_NE(log.find(", Bid changed., "), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// A stop that lands once the lookup has stored the listing id: the item's document has
// changed all the same, though no bid goes out.
TEST_F(ChangeTest, AStopAfterTheLookupStillMarksTheDocumentChanged) {
  class StoppedAfterLookup : public MarketItem {
   public:
    using MarketItem::MarketItem;
    // Stops the item right after the lookup finishes, so the id is stored but the bid step never
    // starts.
    bool Execute(int op) override {
      const bool ok = MarketItem::Execute(op);
      if (op == OpFindListing) SetStopped(1);
      return ok;
    }
  };
  signal_.Reset();
  Server().ClearRequests();
  Script({{"GetMarketState", MarketState({{"a.example", 1.00}, {"halvory-demo.example", 0.50}})},
          {"GetListings", Accepted("GetListingsResponse",
                                   "<Listing listingId=\"7\" searchTerm=\"blue widgets\"/>")}});
  auto made = MakeItem(512);
  StoppedAfterLookup item(*made, 512);
  // An empty, invalid id forces the GetListings lookup.
  item.SetListingId("", 0);
  item.QueueChange();
  EXPECT_EQ(item.GetStatus(), "Stopped");
  // No SetListingBid appears, yet the stored id 7 alone sets the signal.
  EXPECT_EQ(Actions(), (std::vector<std::string>{"GetMarketState", "GetListings"}));
  EXPECT_EQ(item.GetKeywordId(), "7");
  EXPECT_TRUE(signal_.IsSet());
}

// A landscape that makes the decision ask for a bid below zero sends no bid at all.
TEST_F(ChangeTest, ABidBelowZeroIsNeverSent) {
  Server().ClearRequests();
  // Rank 1 bids -5.00, so raising one cent above it would give -4.99. The item refuses that
  // below-zero bid.
  Script({{"GetMarketState",
           Accepted("GetMarketStateResponse",
                    "<Listing rank=\"1\" siteHost=\"a.example\" bid=\"-5.00\"/>"
                    "<Listing rank=\"2\" siteHost=\"halvory-demo.example\" bid=\"0.50\"/>")},
          {"SetListingBid", Accepted("SetListingBidResponse", "")}});
  auto item = MakeItem(505);
  item->SetListingId("L-5", 1);
  item->QueueChange();
  // Only the market-state request goes out, and nothing is counted.
  EXPECT_EQ(Actions(), std::vector<std::string>{"GetMarketState"});
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetChangesToday(), 0);
}

}  // namespace
}  // namespace halvory::yahoo_testing

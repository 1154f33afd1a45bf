// The Google adapter's construction and its statistics check against the fake engine.

#include <gtest/gtest.h>

#include <string>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/tests/google_test_support.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using testing::GoogleFixture;
using testing::TestGoogle;

// Construction copies the keyword, user name and bid maximum from the source. It replaces the
// source's engine id (3 here becomes 29) and turns both the bid-pad and bid-min flags on, though
// the source had them off. It also fills the engine's increment, change limit, interval and tool
// id, and starts logged out with an empty token.
TEST(BumpGoogle, TakesTheItemAndSetsTheEnginesOwnValues) {
  Bump source;
  source.SetKeyword("garden spade");
  source.SetUserName("someone");
  source.SetBidMax(0.75);
  source.SetBidPadEnabled(0);
  source.SetBidMinEnabled(0);
  source.SetEngineId(3);
  TestGoogle item(source);
  EXPECT_EQ(item.GetEngineId(), 29);
  EXPECT_EQ(item.GetEngineName(), "Google");
  EXPECT_DOUBLE_EQ(item.GetMinIncrement(), 0.05);
  EXPECT_EQ(item.GetDailyChangeLimit(), 1440);
  EXPECT_EQ(item.GetMinimumInterval(), 1);
  EXPECT_EQ(item.GetToolId(), "none");
  EXPECT_EQ(item.GetBidPadEnabled(), 1);
  EXPECT_EQ(item.GetBidMinEnabled(), 1);
  EXPECT_EQ(item.GetKeyword(), "garden spade");
  EXPECT_EQ(item.GetUserName(), "someone");
  EXPECT_DOUBLE_EQ(item.GetBidMax(), 0.75);
  EXPECT_EQ(item.IsLoggedIn(), 0);
  EXPECT_TRUE(item.GetAuthToken().empty());
}

// Before each test the fixture adds the keyword "garden spade" to the fake with 10 impressions.
// CheckedItem then gives every test the same starting item, so a test only sets what differs.
class GoogleCheck : public GoogleFixture {
 protected:
  GoogleCheck() { AddGardenSpade(10); }

  // The ad group id is a parameter so a case can point the item at a group other than "g1".
  std::unique_ptr<TestGoogle> CheckedItem(const std::string& adGroupId = "g1") {
    auto item = Item();
    item->SetAdGroupId(adGroupId);
    item->SetKeywordId("k1", 1);
    item->SetTargetRank(1);
    item->SetBidMax(1.00);
    item->SetBidPad(0.05);
    item->SetAutotune(0);
    return item;
  }
};

// Each case starts from the same statistics: own bid 0.40 and competitors at 0.90, 0.60 and 0.45,
// so three listings sit above and the own rank is 4. In the first case the leader listing is put
// one cent over the own bid, at 0.41. The new bid comes to 0.41 + 0.05 pad - 0.01 = 0.45, the
// expected 45 cents.
TEST_F(GoogleCheck, DecidesFromTheKeywordsOwnStatistics) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* adGroupId = "g1";
    StatusCode code;
    std::string status;
    int ownRank;
    int newBidCents;
    bool askedAdGroup = false;
  };
  const Case cases[] = {
      {.name = "below the target: one cent over the made-up leader, plus the pad",
       .prepare = [] {},
       .code = StatusCode::ChangeNeeded,
       .status = "Raise the bid.",
       .ownRank = 4,
       .newBidCents = 45},
      {.name = "no bid of its own: the ad group's default",
       .prepare =
           [&] {
             // With no own bid the ad group is asked, and its default (35 cents here) becomes the
             // bid. It is above the lone 0.30 competitor, so rank 1 is on target.
             Fake().UpdateKeyword("g1", "k1", [](auto& keyword) {
               keyword.maxCpcMicros = 0;
               keyword.competitorMicros = {300000};
             });
           },
       .code = StatusCode::OnTarget,
       .status = "Bid and Rank are on target.",
       .ownRank = 1,
       .newBidCents = 35,
       .askedAdGroup = true},
      {.name = "no impressions",
       .prepare =
           [&] {
             // No competitors and an average position of "0.0" give the 999 rank and the
             // no-impressions text rather than a decision.
             Fake().UpdateKeyword("g1", "k1", [](auto& keyword) {
               keyword.competitorMicros.clear();
               keyword.averagePosition = "0.0";
             });
           },
       .code = StatusCode::Failed,
       .status = "No rank reported, due to no impressions during specified period.",
       .ownRank = 999,
       .newBidCents = 35},
      {.name = "the statistics request fails",
       .prepare =
           [&] {
             // The fault text of the failed statistics request becomes the status word for word,
             // and no new bid is set.
             Fake().FailNext(google::kAdGroupCriterionService, "get",
                             "QuotaCheckError.QUOTA_EXCEEDED");
           },
       .code = StatusCode::Failed,
       .status = "QuotaCheckError.QUOTA_EXCEEDED",
       .ownRank = 999,
       .newBidCents = 0},
      {.name = "a negative bid of its own is no bid the engine holds",
       .prepare =
           [&] {
             // A negative own bid is rejected as corrupt before any decision, so the rank stays
             // 999 and the new bid 0.
             Fake().UpdateKeyword("g1", "k1",
                                  [](auto& keyword) { keyword.maxCpcMicros = -5000000; });
           },
       .code = StatusCode::Failed,
       .status = "Error: Corrupt data from SE.",
       .ownRank = 999,
       .newBidCents = 0},
      {.name = "the ad group request fails",
       .prepare =
           [&] {
             // The item is pointed at g9, whose keyword has no own bid, so the ad group is asked.
             // That request's failure text is what the status shows.
             Fake().UpdateKeyword("g9", "k1", [](auto& keyword) { keyword.maxCpcMicros = 0; });
           },
       .adGroupId = "g9",
       .code = StatusCode::Failed,
       .status = "EntityNotFound.INVALID_ID",
       .ownRank = 999,
       .newBidCents = 0,
       .askedAdGroup = true},
  };
  // The g9 keyword is added once, before the loop, so the last case's UpdateKeyword on g9 has an
  // entry to change.
  Fake().AddKeyword({.id = "k1", .adGroupId = "g9", .text = "lost group", .impressions = 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This reset is needed because the prepare lambdas overwrite the g1 keyword. Without it a case
    // would inherit the previous case's zero bid or empty competitor list.
    Fake().UpdateKeyword("g1", "k1", [](auto& keyword) {
      keyword.maxCpcMicros = 400000;
      keyword.competitorMicros = {900000, 600000, 450000};
    });
    c.prepare();
    // Clearing after prepare makes the ad group request count belong to this case's check alone.
    Server().ClearRequests();
    auto item = CheckedItem(c.adGroupId);
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetStatusCode(), c.code);
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(item->GetOwnRank(), c.ownRank);
    // Comparing whole cents keeps the bid check free of floating-point rounding.
    EXPECT_EQ(platform::Cents(item->GetNewBid()), c.newBidCents);
    EXPECT_EQ(RequestsTo(google::kAdGroupService).size(), c.askedAdGroup ? 1u : 0u);
  }
}

TEST_F(GoogleCheck, TheOwnEntryIsKnownByItsPlaceNotItsDomain) {
  // The made-up leader would match a domain test first, were the own listing looked for.
  auto item = CheckedItem();
  // An empty domain leaves no domain to match, so the own entry can only be found by its position.
  item->SetDomain("");
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetOwnRank(), 4);
  EXPECT_DOUBLE_EQ(item->GetOwnBid(), item->Listing(1).bid);
  EXPECT_EQ(item->Listing(0).domain, "decoy");
  // Shown: the own place, and the bids at both places.
  EXPECT_EQ(item->GetListingShown(3), 1);
  EXPECT_EQ(platform::Cents(item->GetListingBid(0)), 41);
  EXPECT_EQ(platform::Cents(item->GetListingBid(3)), 40);
}

TEST_F(GoogleCheck, AutotuneRewritesTheStrategyBeforeTheDecision) {
  auto item = CheckedItem();
  // Each setting that autotune rewrites is set first to the value it will not keep, so every
  // expectation below shows a change.
  item->SetAutotune(1);
  item->SetDayRange(7);
  item->SetGapSurfingEnabled(1);
  item->SetDropBackEnabled(1);
  item->SetSecondaryEnabled(1);
  item->SetAllDay(0);
  item->SetActiveDays(3);
  item->CheckStatus(0, 0);

  // The statistics were asked for the seven days the item had.
  auto sent = RequestsTo(google::kAdGroupCriterionService);
  // Exactly one statistics request went out, and its body carries the seven-day range. That shows
  // the range was taken before autotune shortened it to 3.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("<min>20260228</min><max>20260307</max>"), std::string::npos);

  // 10 impressions in 7 days: 3 days hold five of them.
  EXPECT_EQ(item->GetDayRange(), 3);
  // Active days come back as 127 and the primary time as 23:59, with all-day on.
  EXPECT_EQ(item->GetActiveDays(), 127);
  EXPECT_EQ(item->GetPrimaryHours(), 23);
  EXPECT_EQ(item->GetPrimaryMinutes(), 59);
  EXPECT_EQ(item->GetGapSurfingEnabled(), 0);
  EXPECT_EQ(item->GetDropBackEnabled(), 0);
  EXPECT_EQ(item->GetSecondaryEnabled(), 0);
  EXPECT_EQ(item->GetAllDay(), 1);
  EXPECT_DOUBLE_EQ(item->GetBidPad(), 0.10);
  // The decision ran with the new pad: 0.41 + 0.10 - 0.01.
  EXPECT_EQ(item->GetStatus(), "Raise the bid.");
  EXPECT_EQ(platform::Cents(item->GetNewBid()), 50);
}

TEST_F(GoogleCheck, OnlyTheOperationsOwnAnswerIsAChange) {
  const std::string envelope =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
  test_support::ChangeRoute route;
  route.server = &Server();
  route.path = google::kAdGroupCriterionService;
  route.answer = envelope + "<mutateResponse xmlns=\"urn:x\"><rval/></mutateResponse>"
                            "</soap:Body></soap:Envelope>";
  route.refusal = envelope + "<soap:Fault><faultstring>BiddingError.BID_TOO_BIG</faultstring>"
                             "</soap:Fault></soap:Body></soap:Envelope>";
  // The shared helper is given the route's good answer and its fault, plus a factory that builds a
  // fresh item with a new bid of 0.50 for each run. The list holds the status texts it expects,
  // and only the last one is the engine's own fault text.
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [&] {
        auto item = CheckedItem();
        item->SetNewBid(0.5);
        return item;
      },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "BiddingError.BID_TOO_BIG"});
}

TEST_F(GoogleCheck, AnItemWhoseKeywordIdIsUnknownFailsNotFound) {
  // The engine has no request that finds a keyword's id.
  auto item = CheckedItem();
  // Queueing fails at once, before any request, and nothing is left queued.
  item->MarkKeywordIdUnknown();
  item->QueueChange();
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetStatus(), texts::kKeywordNotFound);
  EXPECT_EQ(item->GetChangeQueued(), 0);
}

TEST_F(GoogleCheck, TheAdGroupBidAloneOnANewItemIsMissingData) {
  // Nothing was read before it to take the bid into.
  auto item = CheckedItem();
  // A fresh item has no listing to put the group's bid into, so the call fails and adds no
  // listing.
  EXPECT_FALSE(item->Execute(OpGetAdGroup));
  EXPECT_EQ(item->GetStatus(), texts::kMissingData);
  EXPECT_EQ(item->ListingCount(), 0);
}

}  // namespace
}  // namespace halvory

// The Yahoo web-services adapter's checks, autotune, immediate change, change run and
// import jobs against its fake, and an imported item from its check to its change.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/webservice/tests/yahoo_ws_test_support.h"
#include "engine/change_pipeline.h"
#include "engine/http/transfers.h"
#include "platform/clock.h"

namespace halvory {
namespace {

using fakes::YahooWsFake;
using testing::Reply;
using testing::TestYahoo;

std::string OwnBidReply(const std::string& bid) {
  return Reply("<getKeywordSponsoredSearchMaxBidResponse><out>" + bid +
               "</out></getKeywordSponsoredSearchMaxBidResponse>");
}

class YahooCheck : public testing::YahooFixture {
 protected:
  // The report at the item's download address: one row of K1 at `position`.
  void ReportOf(const std::string& position, int impressions = 900) {
    Server().On("GET", "/report.xml", [position, impressions](const fakes::CapturedRequest&) {
      fakes::ScriptedReply reply;
      reply.body = "<report><row accountID=\"A100\" keywordID=\"K1\" url=\"u\" numImpr=\"" +
                   std::to_string(impressions) +
                   "\" numClick=\"4\" ctr=\"0\" cost=\"1.2\" averagePosition=\"" + position +
                   "\"/></report>";
      return reply;
    });
  }
  // A target-4 item whose report is ready for download.
  std::unique_ptr<TestYahoo> ReportItem() {
    auto item = Item(4);
    item->SetBidPad(0.05);
    item->SetBidPadEnabled(0);
    item->SetStatsDaySpan(6);
    item->SeedReport("R1", Base() + "/report.xml");
    return item;
  }
};

TEST_F(YahooCheck, BestRankOwnRankFollowsTheOwnBidAgainstTheTwoBids) {
  AnswerEverything("/V6/BidInformationService", "", 200,
                   Reply("<out><bid>1.00</bid><cutOffBid>0.40</cutOffBid></out>"));
  const struct {
    const char* own;
    int rank;
  } cases[] = {{"1.20", 1}, {"0.50", 2}, {"0.40", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own);
    AnswerEverything("/V6/KeywordService", "", 200, OwnBidReply(c.own));
    auto item = Item();
    testing::StatusWindow window(*item);
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetOwnRank(), c.rank);
    EXPECT_NE(item->GetStatusCode(), StatusCode::Failed) << item->GetStatus();
    ASSERT_GE(window.texts.size(), 3u);
    EXPECT_EQ(window.texts[0], "Checking current bid...");
    EXPECT_EQ(window.texts[1], "Checking status...");
  }
  // Rank 4 with target 1: one step over the best-rank bid, within the max.
  auto item = Item();
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::ChangeNeeded);
  EXPECT_NEAR(item->NewBid(), 1.01, 1e-9);
  EXPECT_EQ(LogLines(), 4);
}

TEST_F(YahooCheck, ABestRankReplyWithoutBothBidsFailsTheCheck) {
  AnswerEverything("/V6/BidInformationService", "", 200, Reply("<out><bid>1.00</bid></out>"));
  auto item = Item();
  item->CheckStatus(0, 1);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetStatus(), "Error: Incomplete Response from SE.");
  item->QueueChange();
  EXPECT_EQ(Sent("updateSponsoredSearchMaxBidForKeyword"), 0);
}

// An own bid or an average position no engine holds is corrupt data on both checks: the
// item fails and no change goes out.
TEST_F(YahooCheck, AnOwnBidOrPlaceOutOfRangeIsCorruptData) {
  AnswerEverything("/V6/BidInformationService", "", 200,
                   Reply("<out><bid>1.00</bid><cutOffBid>0.40</cutOffBid></out>"));
  const struct {
    int target;
    const char* ownBid;
    const char* position;
  } cases[] = {
      {1, "-5.00", nullptr},      {3, "99999999.99", nullptr}, {4, "-5.00", "2.4"},
      {4, "99999999.99", "2.4"},  {4, "0.50", "99999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + c.ownBid);
    AnswerEverything("/V6/KeywordService", "", 200, OwnBidReply(c.ownBid));
    std::unique_ptr<TestYahoo> item;
    if (c.position) {
      ReportOf(c.position);
      item = ReportItem();
    } else {
      item = Item(c.target);
    }
    item->QueueChange();
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(item->GetStatus(), "Error: Corrupt data from SE.");
    EXPECT_EQ(Sent("updateSponsoredSearchMaxBidForKeyword"), 0);
  }
}

TEST_F(YahooCheck, OnlyTheTargetRankChoosesTheCheck) {
  auto three = Item(3);
  three->SetSecondaryTargetRank(10);
  three->CheckStatus(0, 0);
  EXPECT_EQ(Sent("getBidsForBestRank"), 1);
  EXPECT_EQ(Sent("addReportRequest"), 0);
  auto four = Item(4);
  four->CheckStatus(0, 0);
  EXPECT_EQ(Sent("getBidsForBestRank"), 1);
  EXPECT_EQ(Sent("addReportRequest"), 1);
}

TEST_F(YahooCheck, ReportCheckDecidesFromTheAveragePosition) {
  const struct {
    const char* position;
    const char* ownBid;
    StatusCode code;
    int rank;
    double newBid;
    const char* status;
  } cases[] = {
      // P = 2 below the target: the pad taken twice off the own bid.
      {"2.4", "0.50", StatusCode::ChangeNeeded, 2, 0.41, nullptr},
      // P = 7 above: a cent over the own bid, a decoy at 4.
      {"6.6", "0.50", StatusCode::ChangeNeeded, 7, 0.51, nullptr},
      {"0.3", "0.50", StatusCode::Failed, 999, 0.0, "No rank reported, due to no impressions during specified period."},
      // A keyword without a bid of its own cannot be decided.
      {"2.4", "0.00", StatusCode::Failed, -1, 0.0, "Error: Could not connect to SE."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " " + c.ownBid);
    ReportOf(c.position);
    AnswerEverything("/V6/KeywordService", "", 200, OwnBidReply(c.ownBid));
    auto item = ReportItem();
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetStatusCode(), c.code) << item->GetStatus();
    if (c.status) {
      EXPECT_EQ(item->GetStatus(), c.status);
    }
    if (c.rank > 0) {
      EXPECT_EQ(item->GetOwnRank(), c.rank);
    }
    if (c.newBid > 0) {
      EXPECT_NEAR(item->NewBid(), c.newBid, 1e-9);
    }
    EXPECT_EQ(item->ReportAddress(), "");  // one report per item
  }
}

TEST_F(YahooCheck, TheReportCycleTakesOneStepPerRun) {
  TheFake().SetReportPolls(1);
  auto item = Item(4);
  item->SetBidPad(0.05);
  const auto run = [&] {
    item->CheckStatus(0, 0);
    return item->GetStatus();
  };
  // No report: its id, then its address after one poll without, then the rows.
  EXPECT_EQ(run(), "Waiting for report data...");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Reset);
  EXPECT_EQ(item->ReportId(), "R1");
  EXPECT_EQ(item->StatsDaySpan(), 6);
  EXPECT_EQ(run(), "Waiting for report data...");
  EXPECT_EQ(item->ReportAddress(), "");
  EXPECT_EQ(run(), "Waiting for report data...");
  EXPECT_NE(item->ReportAddress(), "");
  EXPECT_EQ(LogLines(), 0);
  run();
  EXPECT_EQ(item->GetOwnRank(), 3);  // 0.50 behind 1.00 and 0.80
  EXPECT_EQ(item->GetStatusCode(), StatusCode::ChangeNeeded);
  EXPECT_EQ(item->GetImpressions(), 900);
  EXPECT_EQ(item->GetMinimumInterval(), 56);
  EXPECT_EQ(LogLines(), 1);
  // Fresh statistics serve the next run without a report.
  run();
  EXPECT_EQ(Sent("addReportRequest"), 1);
  EXPECT_EQ(LogLines(), 2);

  // A change makes them stale: the next run asks for a new report.
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Bid changed.");
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 0.41, 1e-9);
  EXPECT_EQ(run(), "Waiting for report data...");
  EXPECT_EQ(Sent("addReportRequest"), 2);
  // A failed step shows its text and starts over.
  TheFake().FailNext("getReportDownloadUrl", "busy");
  EXPECT_EQ(run(), "(gainit)SE:busy");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->ReportId(), "");
  EXPECT_EQ(run(), "Waiting for report data...");
  EXPECT_EQ(Sent("addReportRequest"), 3);
}

TEST_F(YahooCheck, AWaitingCheckLeavesNoDecisionToSend) {
  ReportOf("2.4");
  auto item = ReportItem();
  item->CheckStatus(0, 0);
  ASSERT_EQ(item->GetStatusCode(), StatusCode::ChangeNeeded);
  // Past the minimum interval the statistics are due again: the run waits.
  platform::ScopedClock later([] { return testing::Utc(2026, 3, 7, 12, 0, 0); });
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Waiting for report data...");
  EXPECT_EQ(Sent("updateSponsoredSearchMaxBidForKeyword"), 0);
}

TEST_F(YahooCheck, OnlyARowOfTheItemMakesItsStatisticsFresh) {
  // A row without the unused url and ctr is read.
  Server().On("GET", "/report.xml", [](const fakes::CapturedRequest&) {
    fakes::ScriptedReply reply;
    reply.body = "<report><row accountID=\"A100\" keywordID=\"K1\" numImpr=\"900\" "
                 "numClick=\"4\" cost=\"1.2\" averagePosition=\"2.4\"/></report>";
    return reply;
  });
  auto item = ReportItem();
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Bid changed.");
  EXPECT_DOUBLE_EQ(item->AveragePosition(), 2.4);
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 0.41, 1e-9);

  // Every later report lacks the item's row: the old statistics are never taken as
  // fresh, so no cycle decides on them and the bid stays.
  Server().On("GET", "/reports", [](const fakes::CapturedRequest&) {
    fakes::ScriptedReply reply;
    reply.body = "<report><row accountID=\"A100\" keywordID=\"K2\" url=\"u\" numImpr=\"9\" "
                 "numClick=\"1\" ctr=\"0\" cost=\"1\" averagePosition=\"2.4\"/></report>";
    return reply;
  });
  for (int cycle = 0; cycle < 9; ++cycle) {
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), "Waiting for report data...") << cycle;
  }
  int downloads = 0;
  for (const auto& request : Server().Requests()) downloads += request.path == "/reports";
  EXPECT_GE(downloads, 2);
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 0.41, 1e-9);
  EXPECT_EQ(item->GetChangesToday(), 1);
}

TEST_F(YahooCheck, AutotuneSetsTheStatisticsSchedule) {
  struct Case {
    int target;
    double bidMax;
    int impressions;
    int dayRange;
    double pad;
    int days;
    int hours;
    int minutes;
  } cases[] = {
      {5, 2.00, 10, 7, 0.20, 3, 23, 59}, {2, 2.00, 40, 7, 0.01, 1, 12, 0},
      {4, 0.55, 0, 200, 0.06, 365, 12, 0}, {1, 1.00, -1, 7, 0.01, 14, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto item = Item(c.target);
    item->SetBidMax(c.bidMax);
    item->SetImpressions(c.impressions);
    item->SetDayRange(c.dayRange);
    item->SetGapSurfingEnabled(1);
    item->SetActiveDays(3);
    item->SetRelativeEnabled(1);
    item->Autotune();
    EXPECT_DOUBLE_EQ(item->GetBidPad(), c.pad);
    EXPECT_EQ(item->GetDayRange(), c.days);
    EXPECT_EQ(item->GetPrimaryHours(), c.hours);
    EXPECT_EQ(item->GetPrimaryMinutes(), c.minutes);
    EXPECT_EQ(item->GetGapSurfingEnabled(), c.target > 3 ? 0 : 1);
    EXPECT_EQ(item->GetActiveDays(), 127);
    EXPECT_EQ(item->GetRelativeEnabled(), 0);
    EXPECT_EQ(item->GetStartDelayEnabled(), 1);
    EXPECT_EQ(item->GetStartDelayHours() * 60 + item->GetStartDelayMinutes(), 5);
    EXPECT_EQ(item->GetBidPadEnabled(), 1);
  }
}

TEST_F(YahooCheck, TheChangeIsMadeAtOnceCountedAndLogged) {
  auto item = Item();
  testing::StatusWindow window(*item);
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Bid changed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 1.02, 1e-9);  // a cent over 1.01
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(LogLines(), 1);  // the change's line; the check deferred its own
  EXPECT_EQ(Sent("getBidsForBestRank"), 1);  // no re-check
  // A refused change is not counted.
  TheFake().FailNext("updateSponsoredSearchMaxBidForKeyword", "Bid too low");
  TheFake().FailNext("getKeywordSponsoredSearchMaxBid", "");  // the check fails first...
  item->QueueChange();
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  AnswerEverything("/V6/BidInformationService", "", 200,
                   Reply("<out><bid>1.20</bid><cutOffBid>0.40</cutOffBid></out>"));
  item->QueueChange();  // ...then the change itself
  EXPECT_EQ(item->GetStatus(), "Bid too low");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetChangesToday(), 1);
}

TEST_F(YahooCheck, TheDailyLimitHoldsForEveryRun) {
  for (int automated : {0, 1}) {
    SCOPED_TRACE(automated);
    auto item = Item();
    item->SetAutomatedRun(automated);
    item->SeedChanges(1440, platform::Now());
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), "Daily limit has been exceeded.");
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(Sent("updateSponsoredSearchMaxBidForKeyword"), 0);
    // Yesterday's count does not hold.
    item->SeedChanges(1440, platform::Now() - 86400);
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), "Bid changed.");
    EXPECT_EQ(item->GetChangesToday(), 1);
    Server().ClearRequests();
  }
}

TEST_F(YahooCheck, AChangeTakenDuringAStopIsCountedAndLogged) {
  // The change is held at the engine until the stop has landed, then answered: a change
  // on its way is read to its reply. The handler outlives the test.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, stopped = false, ran = false;
  };
  auto held = std::make_shared<Held>();
  AnswerEverything("/V6/BidInformationService", "", 200,
                   Reply("<out><bid>1.00</bid><cutOffBid>0.40</cutOffBid></out>"));
  Server().On("POST", "/V6/KeywordService", [held](const fakes::CapturedRequest& request) {
    fakes::ScriptedReply reply;
    if (request.body.find("<updateSponsoredSearchMaxBidForKeyword>") == std::string::npos) {
      reply.body = OwnBidReply("0.50");
      return reply;
    }
    std::unique_lock lock(held->mutex);
    held->arrived = true;
    held->changed.notify_all();
    held->changed.wait(lock, [&] { return held->stopped; });
    reply.body = Reply("<updateSponsoredSearchMaxBidForKeywordResponse/>");
    return reply;
  });
  auto item = Item();
  std::thread run([&] {
    item->QueueChange();
    std::lock_guard lock(held->mutex);
    held->ran = true;  // a run that ends without the change ends the wait too
    held->changed.notify_all();
  });
  {
    std::unique_lock lock(held->mutex);
    held->changed.wait(lock, [&] { return held->arrived || held->ran; });
  }
  item->SetStopped(1);
  WakeTransfers();
  {
    std::lock_guard lock(held->mutex);
    held->stopped = true;
  }
  held->changed.notify_all();
  run.join();
  EXPECT_EQ(item->GetStatus(), "Stopped");
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(LogLines(), 1);
}

TEST_F(YahooCheck, TheChangeRunIsAPipelineRow) {
  auto item = std::shared_ptr<TestYahoo>(Item());
  const ChangePolicy policy = item->ChangeRules();
  EXPECT_EQ(policy.lockWord, "Yahoo");
  EXPECT_EQ(policy.listKey, 500);
  item->SetNewBid(0.70);
  ChangeListPair* pair = statics_.changeLists.Find(500);
  ASSERT_NE(pair, nullptr);
  TheFake().FailNext("updateSponsoredSearchMaxBidForKeyword", "nope");
  pair->lists[1 - pair->toggle].push_back(item);
  Bump executor;
  ChangePipeline::RunChangeQueue(executor, policy);
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  pair->lists[1 - pair->toggle].push_back(item);
  ChangePipeline::RunChangeQueue(executor, policy);
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 0.70, 1e-9);
  EXPECT_EQ(Sent("getBidsForBestRank"), 1);  // checked again after the change
}

TEST_F(YahooCheck, ImportThenCheckChangeAndLogAnImportedItem) {
  Bump wizard;
  wizard.SetUserName("shopkeeper");
  wizard.SetPassword("shop-pass");
  wizard.SetMasterAccountId("M100");
  wizard.SetTargetRank(1);
  TestYahoo job(wizard);
  const auto run = [&](int xmlJob) {
    job.SetXmlJob(xmlJob);
    return job.RunXmlJob();
  };
  // 17: the location, then the accounts.
  ASSERT_TRUE(run(OpGetAccounts)) << job.GetStatus();
  EXPECT_EQ(job.GetAccountName(), Base());
  ASSERT_EQ(job.GetAccountList().size(), 2u);
  EXPECT_EQ(job.GetAccountList()[0]->websiteUrl, "http://garden.example");
  job.SetAccountId("A100");
  ASSERT_TRUE(run(OpGetCampaigns)) << job.GetStatus();
  ASSERT_EQ(job.GetCampaignList().size(), 2u);
  for (auto& campaign : job.GetCampaignList()) {
    campaign->wizardSelected = campaign->id == "C10";
    campaign->selected = campaign->wizardSelected;
  }
  ASSERT_TRUE(run(OpGetAdGroups)) << job.GetStatus();
  EXPECT_EQ(Sent("getAdGroupsByCampaignID"), 1);
  ASSERT_EQ(job.GetAdGroupList().size(), 1u);  // G1 of C10
  EXPECT_EQ(job.GetCampaignList()[0]->selected, 1);  // the wizard's selection is back
  Server().ClearRequests();
  EXPECT_TRUE(run(OpGetCreatives));
  EXPECT_TRUE(Server().Requests().empty());
  EXPECT_FALSE(run(OpGetCategories));
  job.GetAdGroupList()[0]->selected = 1;
  ASSERT_TRUE(run(OpGetKeywords)) << job.GetStatus();
  ASSERT_EQ(job.GetKeywordList().size(), 2u);  // K3 is off
  // A failing ad group stops the job.
  job.GetAdGroupList()[0]->selected = 1;
  TheFake().FailNext("getKeywordsByAdGroupID", "later");
  EXPECT_FALSE(run(OpGetKeywords));
  EXPECT_EQ(job.GetStatus(), "later");

  // The wizard's item of the first keyword carries the location over.
  job.GetAdGroupList()[0]->selected = 1;
  ASSERT_TRUE(run(OpGetKeywords));
  ASSERT_EQ(job.GetKeywordList().size(), 2u);
  const Keyword& k = *job.GetKeywordList()[0];
  Bump source;
  source.SetKeyword(k.text);
  source.SetKeywordId(k.keywordId, 1);
  source.SetAdGroupId(k.adGroupId);
  source.SetAccountId(k.accountId);
  source.SetMasterAccountId(k.masterAccountId);
  source.SetAccountName(k.accountName);
  source.SetUserName(k.userName);
  source.SetPassword(k.password);
  source.SetDomain(k.domain);
  source.SetTargetRank(k.targetRank);
  EXPECT_DOUBLE_EQ(k.bidMax, 0.50);  // the keyword's own max bid
  source.SetBidMax(1.50);            // raised by the user
  std::unique_ptr<Bump> item = CreateBumpForEngine(500, source);
  item->SetAutotune(0);
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Bid changed.");
  EXPECT_NEAR(TheFake().FindKeyword("K1")->bid.value(), 1.02, 1e-9);
  EXPECT_EQ(LogLines(), 1);

  // A location outside the engine's hosts ends job 17 naming the host.
  TheFake().SetLocation("https://elsewhere.example/services");
  EXPECT_FALSE(run(OpGetAccounts));
  EXPECT_EQ(job.GetStatus(), "Error: Refused the address on foreign host elsewhere.example.");
}

}  // namespace
}  // namespace halvory

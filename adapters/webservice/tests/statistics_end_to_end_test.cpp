// LookSmart and MSN items from their check to their change and back, through the engine
// table, the change pipeline and the changer thread, against the fake engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/webservice/bump_looksmart.h"
#include "adapters/webservice/bump_msn.h"
#include "adapters/webservice/tests/statistics_test_support.h"
#include "engine/bid_log.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "tests/fakes/looksmart_fake.h"
#include "tests/fakes/msn_fake.h"

namespace halvory {
namespace {

using fakes::LookSmartFake;
using fakes::MsnFake;

// An HTML body, cut off before its closing tags, that the failure tests have the fake return with
// status 500, so the adapters meet a reply that is not their XML.
constexpr char kErrorPage[] = "<html><head><title>500</title></head><body>Internal error<br>";

// The change run's surroundings: no pause before the re-checks, a bid log, the window.
template <typename Fake>
class EndToEnd : public testing::EngineFakeFixture<Fake> {
 protected:
  // The base fixture takes the fake's factory and starts it before this body runs, so the profile
  // writes below land in the fixture's scoped profile.
  explicit EndToEnd(fakes::EngineFake (*engineFake)(std::shared_ptr<Fake>))
      : testing::EngineFakeFixture<Fake>(engineFake) {
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    // Bid logging goes into the temporary directory, where LogLines finds the one file to count.
    this->profile_->WriteInt("Settings", "logBids", 1);
    this->profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
    // The test items below refer to the sample account.
    this->TheFake().AddSampleAccount();
  }

  // Queued builds the engine's adapter for the id from a copy of the source. It attaches the
  // status window before queueing, because QueueChange already runs the check and shows its first
  // texts; a window attached later would miss them. A second call replaces the window.
  std::shared_ptr<Bump> Queued(int engineId, const Bump& source) {
    std::shared_ptr<Bump> item = CreateBumpForEngine(engineId, source);
    window_.emplace(*item);
    item->SetAutomatedRun(1);
    // After queueing, the status reads "Change pending..." and the change itself waits for
    // RunChanger.
    item->QueueChange();
    return item;
  }

  // Counts the entries of the single log file after its header line. It returns -1 when there is
  // no file or more than one, so a split log fails the comparison. For example, a header and two
  // entries give three newlines, which returns 2.
  int LogLines() {
    auto logs = testing::FilesIn(logDir_.path());
    if (logs.size() != 1u) return -1;
    std::string log = testing::ReadWhole(logDir_ / logs[0]);
    return static_cast<int>(std::count(log.begin(), log.end(), '\n')) - 1;  // after the header
  }

  ProgramStatics statics_;
  testing::TempDir logDir_;
  // This is optional because the window can only be built on an item, which Queued creates.
  std::optional<testing::StatusWindow> window_;
};

class LookSmartEndToEnd : public EndToEnd<LookSmartFake> {
 protected:
  LookSmartEndToEnd() : EndToEnd(&fakes::LookSmartEngineFake) {}

  // "widget repair" bids 0.40 behind 0.95, 0.45 and 0.42: fourth.
  static Bump Source() {
    Bump source;
    source.SetDeveloperToken(LookSmartFake::kSampleToken);
    source.SetAccountId(LookSmartFake::kSampleAccount);
    source.SetCampaignId("501");
    source.SetKeyword("widget repair");
    source.SetKeywordId("9101", 1);
    source.SetDomain("widgets.example");
    source.SetTargetRank(2);
    source.SetBidMax(1.00);
    // With autotune on, the pad comes from the max: a tenth of 1.00 gives 0.10.
    source.SetAutotune(1);
    source.SetState(ItemState::Active);
    return source;
  }
};

TEST_F(LookSmartEndToEnd, CheckQueueChangeAndCheckAgain) {
  // Engine id 30 yields the LookSmart adapter, which the next line checks.
  std::shared_ptr<Bump> item = Queued(30, Source());
  ASSERT_NE(dynamic_cast<BumpLookSmart*>(item.get()), nullptr);
  EXPECT_EQ(item->GetStatus(), "Change pending...");
  EXPECT_EQ(item->GetChangeQueued(), 1);

  // RunChanger drains the queue: it makes the change, then checks the item again.
  testing::RunChanger();

  auto reports = RequestsTo(LookSmartFake::kReportsPath);
  ASSERT_EQ(reports.size(), 2u);  // the check and the check after the change
  auto changes = RequestsTo(LookSmartFake::kAdKeywordsPath);
  ASSERT_EQ(changes.size(), 1u);
  const std::string sent = changes[0].body;
  // Reads the bid the fake stored, so the check below ties the sent body to what the fake took.
  const std::string bid = TheFake().FindKeyword("9101")->maxCpc;
  // The sent value must appear as an xsd:double inside max_cpc, spelled exactly as the fake stored
  // it.
  EXPECT_NE(sent.find("<max_cpc xsi:type=\"xsd:double\">" + bid + "</max_cpc>"), std::string::npos);
  // Autotune's pad of 0.10 over a cent more than the own bid: second behind 0.95.
  EXPECT_EQ(bid, "0.50");
  // The first three texts come from the check inside QueueChange and the rest from the changer
  // run, in this order.
  EXPECT_EQ(window_->texts,
            (std::vector<std::string>{"Checking status...", "Raise the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...",
                                      "Bid and Rank are on target.", "Bid changed."}));
  EXPECT_EQ(item->GetOwnRank(), 2);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetRunning(), 0);
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(item->GetImpressions(), 200);  // 6 clicks at 3%
  EXPECT_EQ(LogLines(), 2);
}

TEST_F(LookSmartEndToEnd, AnErrorPageIsAFailedChange) {
  std::shared_ptr<Bump> item = Queued(30, Source());
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  // From here on, every update request to the ad keyword path gets the 500 page, before the
  // changer runs.
  AnswerEverything(LookSmartFake::kAdKeywordsPath, LookSmartFake::kUpdateAction, 500, kErrorPage,
                   "text/html");
  testing::RunChanger();
  // LookSmart reports the unreadable page as corrupt data; the MSN adapter shows "Bid change
  // failed." for the same page.
  EXPECT_EQ(item->GetStatus(), "Error: Corrupt data from SE.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  // The fake still holds the original 0.40, so no change reached it.
  EXPECT_EQ(TheFake().FindKeyword("9101")->maxCpc, "0.40");
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetChangesToday(), 0);
}

TEST_F(LookSmartEndToEnd, ImportsTheKeywordsOfTheSelectedCampaigns) {
  std::unique_ptr<Bump> wizard = CreateBumpForEngine(30, Source());
  wizard->SetXmlJob(OpGetCampaigns);
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetCampaignList().size(), 2u);
  // Only the first campaign is selected; the keyword job reads the keywords of selected campaigns.
  wizard->GetCampaignList()[0]->selected = 1;
  wizard->SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(wizard->RunXmlJob());
  std::vector<std::string> texts;
  for (const auto& keyword : wizard->GetKeywordList()) texts.push_back(keyword->text);
  // The paused keyword stays behind.
  EXPECT_EQ(texts, (std::vector<std::string>{"widget repair", "widget parts"}));
  EXPECT_DOUBLE_EQ(wizard->GetKeywordList()[1]->bidMax, 0.30);  // the campaign's bid
  // The keyword job clears the selection of the campaign it read.
  EXPECT_EQ(wizard->GetCampaignList()[0]->selected, 0);
  wizard->SetXmlJob(OpGetAdGroups);
  // The LookSmart adapter has no ad-group job, so RunXmlJob returns false.
  EXPECT_FALSE(wizard->RunXmlJob());
}

class MsnEndToEnd : public EndToEnd<MsnFake> {
 protected:
  MsnEndToEnd() : EndToEnd(&fakes::MsnEngineFake) {}

  // "blue widgets" bids 0.45 behind 1.20, 0.55 and 0.50: fourth.
  static Bump Source() {
    Bump source;
    source.SetUserName("buyer");
    source.SetKeyword("blue widgets");
    source.SetDomain("widgets.example");
    source.SetAdGroupId("G1");
    source.SetKeywordId("K1", 1);
    source.SetTargetRank(2);
    source.SetBidMax(1.50);
    // With autotune on, a max of 1.50 gives a pad of 0.15.
    source.SetAutotune(1);
    source.SetState(ItemState::Active);
    return source;
  }
};

TEST_F(MsnEndToEnd, CheckQueueChangeAndCheckAgain) {
  // Engine id 31 yields the MSN adapter.
  std::shared_ptr<Bump> item = Queued(31, Source());
  ASSERT_NE(dynamic_cast<BumpMSN*>(item.get()), nullptr);
  EXPECT_EQ(item->GetStatus(), "Change pending...");

  testing::RunChanger();

  auto sent = RequestsTo(MsnFake::kCriterionService);
  ASSERT_EQ(sent.size(), 5u);  // statistics, criterion, change, statistics, criterion
  EXPECT_NE(sent[2].body.find("<updateCriteria>"), std::string::npos);
  // Micros are millionths of the currency unit: 600000 is 0.60.
  const long long micros = TheFake().FindCriterion("K1")->maxCpcMicros;
  EXPECT_NE(sent[2].body.find("<maxCpc>" + std::to_string(micros) + "</maxCpc>"),
            std::string::npos);
  // Autotune's pad of 0.15 over a cent more than the own bid: second behind 1.20.
  EXPECT_EQ(micros, 600000);
  EXPECT_EQ(window_->texts,
            (std::vector<std::string>{"Checking status...", "Raise the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...",
                                      "Bid and Rank are on target.", "Bid changed."}));
  EXPECT_EQ(item->GetOwnRank(), 2);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(LogLines(), 2);
}

TEST_F(MsnEndToEnd, AnErrorPageIsAFailedChange) {
  std::shared_ptr<Bump> item = Queued(31, Source());
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  // An empty SOAP action routes every POST to the criterion service to the 500 page, including the
  // checks.
  AnswerEverything(MsnFake::kCriterionService, "", 500, kErrorPage, "text/html");
  testing::RunChanger();
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  // 450000 micros is the unchanged 0.45.
  EXPECT_EQ(TheFake().FindCriterion("K1")->maxCpcMicros, 450000);
  EXPECT_EQ(item->GetChangeQueued(), 0);
}

}  // namespace
}  // namespace halvory

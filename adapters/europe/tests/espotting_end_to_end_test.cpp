// Espotting items from their check to their change and back, through the engine table,
// the change pipeline and the real changer thread, against the fakes over HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "adapters/europe/tests/espotting_test_support.h"
#include "engine/bid_log.h"
#include "engine/changer_thread.h"
#include "engine/program_statics.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"

namespace halvory {
namespace {

using fakes::EspottingQueryFake;
using fakes::EspottingSoapFake;

class EspottingEndToEnd : public testing::EspottingFixture {
 protected:
  EspottingEndToEnd() {
    // A zero run pause keeps the changer's steps from waiting between runs.
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    // Bid logging goes to a temporary directory so that LogLines can count the lines of its single
    // file.
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
  }

  std::shared_ptr<Bump> Item(int engineId, const Bump& source) {
    // The copy is made active before the engine's adapter is built from it, so every item starts
    // active and runs as automated.
    Bump active(source);
    active.SetState(ItemState::Active);
    std::shared_ptr<Bump> item = CreateBumpForEngine(engineId, active);
    item->SetAutomatedRun(1);
    return item;
  }

  // The changer thread's fourth step runs every engine's change list. A run takes the
  // list that is not being filled, so what is queued now goes out with the second.
  void RunChanger() {
    ChangerThread changer(nullptr, [](int id, const Bump& source) {
      return std::shared_ptr<Bump>(CreateBumpForEngine(id, source));
    });
    changer.SetSleep(std::chrono::milliseconds(0));
    // Eight steps pass step four twice, which is the second run that sends what is queued now.
    for (int step = 0; step < 8; ++step) changer.Step();
  }

  // Keyword ids of the UpdateKeywordBids requests, in the order sent.
  std::vector<std::string> ChangedIds() {
    std::vector<std::string> ids;
    for (const auto& request : RequestsTo(SoapServer(), EspottingSoapFake::kKeywordService)) {
      // Only change requests are kept; the landscape checks to the same service are skipped.
      if (request.Header("soapaction").find("UpdateKeywordBids") == std::string::npos) continue;
      XmlReply body;
      // Bodies that do not parse are left out, so a broken request shows as a missing id.
      if (body.Parse(request.body)) ids.push_back(body.FirstText("KeywordId").Compared());
    }
    return ids;
  }

  size_t LogLines() {
    auto logs = testing::FilesIn(logDir_.path());
    // Anything but exactly one log file counts as zero lines.
    if (logs.size() != 1) return 0;
    std::string log = testing::ReadWhole(logDir_ / logs[0]);
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  ProgramStatics statics_;
  testing::TempDir logDir_;
};

TEST_F(EspottingEndToEnd, SoapMarketChangesInListOrder) {
  // A second account with its own ad and keyword, placed between two items of the first account in
  // the list.
  Soap().AddLogin("other@example.com", "pw");
  Soap().AddClickAd({"other@example.com", "601", "Normal", "Other", "Other ad",
                     "www.other-example.com", "http://www.other-example.com/"});
  Soap().AddKeyword({"other@example.com", "2001", "601", "garden hose", "Active", 20, 10});

  std::shared_ptr<Bump> a1 = Item(4, SoapSource());
  testing::StatusWindow window(*a1);
  Bump b = SoapSource();
  b.SetUserName("other@example.com");
  b.SetPassword("pw");
  b.SetDomain("www.other-example.com");
  b.SetKeyword("garden hose");
  b.SetKeywordId("2001", 1);
  std::shared_ptr<Bump> b1 = Item(4, b);
  Bump a = SoapSource();
  a.SetKeyword("flower seeds");
  a.SetDomain("seeds.garden-example.co.uk");
  a.SetKeywordId("1002", 1);
  std::shared_ptr<Bump> a2 = Item(4, a);

  // Queued in the order a1, b1, a2, where a1 and a2 share an account.
  for (auto& item : {a1, b1, a2}) {
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), texts::kChangePending);
  }
  RunChanger();

  // In list order, not account by account.
  EXPECT_EQ(ChangedIds(), (std::vector<std::string>{"1001", "2001", "1002"}));
  EXPECT_EQ(Soap().FindKeyword("1001")->bidCents, 91);  // one cent over the leader's 0.90
  EXPECT_EQ(Soap().FindKeyword("2001")->bidCents, 10);  // alone: the engine's minimum
  EXPECT_EQ(Soap().FindKeyword("1002")->bidCents, 10);
  // Only a1's status texts are watched: its check, its change and its re-check.
  EXPECT_EQ(window.texts,
            (std::vector<std::string>{"Checking status...", "Raise the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...",
                                      "Bid and Rank are on target."}));
  for (auto& item : {a1, b1, a2}) {
    EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget) << item->GetStatus();
    EXPECT_EQ(item->GetChangeQueued(), 0);
    EXPECT_EQ(item->GetRunning(), 0);
    EXPECT_EQ(item->GetChangesToday(), 1);
  }
  EXPECT_EQ(a1->GetOwnRank(), 1);
  // A header, then per item the re-check's line and the change run's.
  EXPECT_EQ(LogLines(), 7u);
}

TEST_F(EspottingEndToEnd, RefusedSoapChangeKeepsTheEnginesText) {
  // Engine 6 is another SOAP market, built from the same source item.
  std::shared_ptr<Bump> item = Item(6, SoapSource());
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), texts::kChangePending);
  // The next UpdateKeywordBids fails with this reason, and the item's status must show the
  // engine's text itself.
  Soap().FailNext("UpdateKeywordBids", "The bid exceeds the account's daily budget.");
  RunChanger();
  EXPECT_EQ(item->GetStatus(), "The bid exceeds the account's daily budget.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetChangesToday(), 0);
  // The stored bid stays where it was and changesToday stays 0, since the engine took nothing.
  EXPECT_EQ(Soap().FindKeyword("1001")->bidCents, 40);
}

TEST_F(EspottingEndToEnd, QueryMarketBidsTheMinimumOfTwo) {
  Bump source = QuerySource();
  source.SetTargetRank(3);  // below both competitors: the engine's minimum bid
  std::shared_ptr<Bump> item = Item(24, source);
  testing::StatusWindow window(*item);
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), texts::kChangePending);
  RunChanger();

  auto changes = RequestsTo(QueryServer(), "/dk/change_bid.asp");
  ASSERT_EQ(changes.size(), 1u);
  // The change goes out as amount text: 200 cents give "2.00".
  EXPECT_EQ(changes[0].Param("Bid"), "2.00");
  EXPECT_EQ(Query().BidCents(EspottingQueryFake::kSampleAdvertiser,
                             "http://www.tradgard-example.se/?src=miva&c=1", "garden tools"),
            200);
  // Two result requests: the check before queueing and the re-check after the change.
  EXPECT_EQ(RequestsTo(QueryServer(), "/dk/search/xml/results.asp").size(), 2u);
  EXPECT_EQ(window.texts,
            (std::vector<std::string>{"Checking status...", "Lower the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...",
                                      "Bid and Rank are on target."}));
  EXPECT_EQ(item->GetOwnRank(), 3);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetChangesToday(), 1);
  // One header line, then the re-check's line and the change run's line, as in 7 = 1 + 2 × 3 for
  // three items.
  EXPECT_EQ(LogLines(), 3u);
}

TEST_F(EspottingEndToEnd, RefusedQueryChangeFailsAndTheRunStops) {
  Bump bad = QuerySource();
  // A keyword id the fake does not know makes the engine refuse this change.
  bad.SetKeywordId("http://unknown.example/", 1);
  std::shared_ptr<Bump> refused = Item(25, bad);
  std::shared_ptr<Bump> later = Item(25, QuerySource());
  refused->QueueChange();
  later->QueueChange();
  RunChanger();
  EXPECT_EQ(refused->GetStatus(), texts::kBidChangeFailed);
  EXPECT_EQ(refused->GetStatusCode(), StatusCode::Failed);
  // The second item of the account waits for a later run.
  EXPECT_EQ(later->GetStatus(), texts::kChangePending);
  EXPECT_EQ(later->IsInChangeList(), 1);
  // Only the refused item's request reached the engine; the later item of the same account was
  // never sent.
  EXPECT_EQ(RequestsTo(QueryServer(), "/no/change_bid.asp").size(), 1u);
}

}  // namespace
}  // namespace halvory

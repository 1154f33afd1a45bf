// A Google item from its check to its change and back, through the engine table, the
// change pipeline and the changer thread, against the fake engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/tests/google_test_support.h"
#include "adapters/webservice/tests/statistics_test_support.h"
#include "engine/bid_log.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

using testing::GoogleFixture;
using testing::kPassword;
using testing::kUser;

// A window that reads the item's status text at each message, as the bid list does.
class StatusWindow : public platform::RecordingSink {
 public:
  void Watch(const Bump* item) { item_ = item; }
  void Deliver(const platform::Message& message) override {
    RecordingSink::Deliver(message);
    if (item_) texts.push_back(item_->GetStatus());
  }
  std::vector<std::string> texts;

 private:
  const Bump* item_ = nullptr;
};

class GoogleEndToEnd : public GoogleFixture {
 protected:
  GoogleEndToEnd() {
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
    AddGardenSpade(340);
  }

  Bump Source() const {
    Bump source;
    source.SetUserName(kUser);
    source.SetPassword(kPassword);
    source.SetKeyword("garden spade");
    source.SetDomain("example.com");
    source.SetAdGroupId("g1");
    source.SetKeywordId("k1", 1);
    source.SetKeywordType("broad");
    source.SetTargetRank(1);
    source.SetBidMax(1.00);
    source.SetAutotune(1);
    source.SetState(ItemState::Active);
    return source;
  }

  ProgramStatics statics_;
  testing::TempDir logDir_;
  StatusWindow window_;
};

TEST_F(GoogleEndToEnd, CheckQueueChangeAndCheckAgain) {
  std::shared_ptr<Bump> item = CreateBumpForEngine(29, Source());
  ASSERT_NE(dynamic_cast<BumpGoogle*>(item.get()), nullptr);
  item->SetNotifyWindow(window_.id());
  window_.Watch(item.get());
  item->SetAutomatedRun(1);

  // Position 4 of the statistics; autotune takes a pad of 0.10; one cent over the
  // made-up leader at 0.40 plus the pad asks for 0.50.
  item->QueueChange();
  EXPECT_EQ(item->GetStatus(), "Change pending...");
  EXPECT_EQ(item->GetChangeQueued(), 1);
  EXPECT_EQ(RequestsTo(google::kAdGroupCriterionService).size(), 1u);

  testing::RunChanger();

  auto sent = RequestsTo(google::kAdGroupCriterionService);
  ASSERT_EQ(sent.size(), 3u);  // check, change, check again
  EXPECT_NE(sent[1].body.find("<mutate>"), std::string::npos);
  EXPECT_NE(sent[1].body.find("<microAmount>500000</microAmount>"), std::string::npos);
  EXPECT_NE(sent[1].body.find("<matchType>BROAD</matchType>"), std::string::npos);
  EXPECT_EQ(Fake().FindKeyword("g1", "k1")->maxCpcMicros, 500000);
  EXPECT_EQ(Fake().Logins(kUser), 1);  // the change and the re-check use the item's token

  EXPECT_EQ(window_.texts,
            (std::vector<std::string>{"Checking status...", "Raise the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...", "Bid changed.",
                                      "Bid changed."}));
  EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
  EXPECT_EQ(item->GetOwnRank(), 3);  // the fake places 0.50 third
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetRunning(), 0);
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(item->GetDayRange(), 1);  // 340 impressions in 7 days: one day holds five
  // The re-check's line and the change run's.
  auto logs = testing::FilesIn(logDir_.path());
  ASSERT_EQ(logs.size(), 1u);
  std::string log = testing::ReadWhole(logDir_ / logs[0]);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;  // header and two lines
}

TEST_F(GoogleEndToEnd, AFailedChangeIsShownAndLeavesTheBidAlone) {
  std::shared_ptr<Bump> item = CreateBumpForEngine(29, Source());
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  Fake().FailNext(google::kAdGroupCriterionService, "mutate", "BiddingError.BID_TOO_BIG");
  testing::RunChanger();
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(Fake().FindKeyword("g1", "k1")->maxCpcMicros, 400000);
  EXPECT_EQ(item->GetChangeQueued(), 0);
}

}  // namespace
}  // namespace halvory

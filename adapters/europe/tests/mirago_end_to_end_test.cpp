// Mirago items from their check to their change and back, through the engine factory,
// the change pipeline and a running changer thread, against the manage interface's fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/europe/tests/mirago_test_support.h"
#include "engine/bid_log.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/texts.h"

namespace halvory::mirago_testing {
namespace {

using namespace std::chrono_literals;

class MiragoEndToEnd : public MiragoFixture {
 protected:
  MiragoEndToEnd() {
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
    for (const char* country : {"de", "fr"}) {
      std::lock_guard lock(Account(country).mutex);
      Account(country).logins.push_back({"bob", "bob-pass"});
    }
  }
  ~MiragoEndToEnd() override { ResetBidLogLayoutForTest(); }

  // An item as the document loads it: built by the engine factory from its settings.
  std::shared_ptr<Bump> Item(int engineId, const std::string& user, const std::string& keyword,
                             const std::string& keywordId, int targetRank) {
    Bump source = Source(keyword);
    if (user == "bob") {
      source.SetUserName("bob");
      source.SetPassword("bob-pass");
    }
    source.SetKeywordId(keywordId, 1);
    source.SetTargetRank(targetRank);
    return std::shared_ptr<Bump>(CreateBumpForEngine(engineId, source));
  }

  // Runs a changer thread until every item has left its change list.
  void RunChangerUntilDone(const std::vector<std::shared_ptr<Bump>>& items) {
    ChangerThread changer(nullptr, [](int id, const Bump& source) {
      return std::shared_ptr<Bump>(CreateBumpForEngine(id, source));
    });
    changer.SetSleep(1ms);
    changer.SetStepInterval(1ms);
    ASSERT_TRUE(changer.Start());
    auto done = [&] {
      return std::all_of(items.begin(), items.end(),
                         [](const auto& item) { return item->IsInChangeList() == 0; });
    };
    while (!done()) std::this_thread::sleep_for(5ms);
    changer.Stop();
  }

  // The Keyword modify requests received, as "country:id=cents", in order; and the
  // index of each in the whole sequence of requests.
  std::vector<std::string> Changes(std::vector<size_t>* at = nullptr) const {
    std::vector<std::string> changes;
    const std::vector<std::string> documents = Documents();
    for (size_t i = 0; i < documents.size(); ++i) {
      const std::string tag = fakes::FirstTag(documents[i], "Keyword");
      if (tag.empty()) continue;
      const std::string& document = documents[i];
      const size_t bid = document.find("<bid>") + 5;
      changes.push_back(fakes::TagAttribute(fakes::FirstTag(document, "Account"), "country") + ":" +
                        fakes::TagAttribute(tag, "id") + "=" +
                        document.substr(bid, document.find('<', bid) - bid));
      if (at) at->push_back(i);
    }
    return changes;
  }

  std::string BidLog() const {
    const auto logs = testing::FilesIn(logDir_.path());
    return logs.size() == 1 ? testing::ReadWhole(logDir_ / logs[0]) : std::string();
  }

  testing::TempDir logDir_;
};

// Alpha bids 0.75 and bravo 0.40 on every phrase; the own listings bid 0.25 to 0.30, so
// rank 1 costs 0.76 and rank 2 costs 0.41.
TEST_F(MiragoEndToEnd, AccountsInTurnAtTheRightCents) {
  auto a1 = Item(20, "demo", "blue widgets", "501", 1);
  auto b1 = Item(20, "bob", "red shoes", "502", 1);
  auto a2 = Item(20, "demo", "b&b hotels", "503", 2);
  auto fr = Item(19, "bob", "red shoes", "502", 2);
  testing::StatusWindow window(*a1);
  for (const auto& item : {a1, b1, a2}) {
    item->QueueChange();
    ASSERT_EQ(item->GetStatus(), texts::kChangePending);
  }
  fr->QueueChange();
  ASSERT_EQ(fr->GetStatus(), texts::kChangePending);
  // Each market queues into its own lists.
  EXPECT_EQ(ProgramStatics::Current().changeLists.Find(20)->lists[0].size(), 3u);
  EXPECT_EQ(ProgramStatics::Current().changeLists.Find(19)->lists[0].size(), 1u);

  RunChangerUntilDone({a1, b1, a2, fr});

  const std::vector<std::string> changes = Changes();
  std::vector<std::string> deOnly, frOnly;
  for (const std::string& change : changes)
    (change.rfind("de:", 0) == 0 ? deOnly : frOnly).push_back(change);
  EXPECT_EQ(deOnly, (std::vector<std::string>{"de:501=76", "de:503=41", "de:502=76"}));
  EXPECT_EQ(frOnly, (std::vector<std::string>{"fr:502=41"}));
  EXPECT_DOUBLE_EQ(FakeBid("501", "de"), 0.76);
  EXPECT_DOUBLE_EQ(FakeBid("503", "de"), 0.41);
  EXPECT_DOUBLE_EQ(FakeBid("502", "de"), 0.76);
  EXPECT_DOUBLE_EQ(FakeBid("502", "fr"), 0.41);

  for (const auto& item : {a1, b1, a2, fr}) {
    EXPECT_EQ(item->GetStatus(), texts::kOnTarget);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
    EXPECT_EQ(item->GetChangeQueued(), 0);
    EXPECT_EQ(item->GetRunning(), 0);
  }
  EXPECT_EQ(a1->GetOwnRank(), 1);
  EXPECT_EQ(a2->GetOwnRank(), 2);
  EXPECT_EQ(window.texts,
            (std::vector<std::string>{"Checking status...", "Raise the bid.", "Change pending...",
                                      "Changing bid...", "Checking status...",
                                      "Bid and Rank are on target."}));
  // The re-check's line and the run's line of each item, under the header.
  const std::string log = BidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 2 * 4) << log;
}

// A refused change shows the engine's reason and ends the pass; the items after it stay
// queued and go out with a later run.
TEST_F(MiragoEndToEnd, RefusedChangeKeepsTheRestQueued) {
  auto a1 = Item(20, "demo", "blue widgets", "501", 1);
  auto b1 = Item(20, "bob", "red shoes", "502", 1);
  auto a2 = Item(20, "demo", "b&b hotels", "503", 2);
  for (const auto& item : {a1, b1, a2}) item->QueueChange();
  Account("de").FailNext("Keyword", MiragoFault::kAccountRefused, 1, "Bid below the floor.");

  RunChangerUntilDone({a1, b1, a2});

  EXPECT_EQ(a1->GetStatus(), "(sl)SE:Bid below the floor.");
  EXPECT_EQ(a1->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(a1->GetChangeQueued(), 0);
  EXPECT_DOUBLE_EQ(FakeBid("501", "de"), 0.25);
  // B1 and A2 stayed queued in list order and went out with a later run, B1's account
  // first since it now heads the list.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"de:501=76", "de:502=76", "de:503=41"}));
  for (const auto& item : {a2, b1}) EXPECT_EQ(item->GetStatus(), texts::kOnTarget);
  // No line for the refused change; two for each of the others.
  const std::string log = BidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 2 * 2) << log;
}

}  // namespace
}  // namespace halvory::mirago_testing

// Every engine id against its fake: what no adapter may do, whatever its protocol.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/all_adapters.h"
#include "engine/engine_factory.h"
#include "engine/engine_names.h"
#include "engine/engine_types.h"
#include "engine/listing_record.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "tests/fakes/engine_fakes.h"

namespace halvory {
namespace {

class EveryEngine : public ::testing::Test {
 protected:
  EveryEngine() {
    RegisterAllAdapters();
    profile_->WriteString("Settings", "reportPath", reports_.path());
    running_ = fakes::StartEngineFakes(fakes::EngineFakes(), *profile_);
  }

  std::vector<fakes::FakeServer*> Servers() {
    std::vector<fakes::FakeServer*> servers;
    for (auto& fake : running_) {
      servers.push_back(fake.server.get());
      if (fake.otherServer) servers.push_back(fake.otherServer.get());
    }
    return servers;
  }

  size_t RequestsSeen() {
    size_t count = 0;
    for (fakes::FakeServer* server : Servers()) count += server->Requests().size();
    return count;
  }

  // A new item of the engine with every value some engine's request needs, taken from
  // the fakes' sample accounts where they have one (Google's login and ad group,
  // LookSmart's token and campaign; the Yahoo web services take their service location
  // from the account name). It was never checked, so its landscape is empty.
  std::shared_ptr<Bump> NewItem(int engineId) {
    Bump source;
    source.SetAccountName(profile_->GetString("Endpoints", "yahooWsLocation", ""));
    source.SetKeyword("garden spade");
    source.SetDomain("example.com");
    source.SetUserName("advertiser@example.com");
    source.SetPassword("secret");
    source.SetAccountId("7001");
    source.SetCampaignId("501");
    source.SetAdGroupId("2001");
    source.SetKeywordId("9101", 1);
    source.SetDeveloperToken("ls-token-4417");
    source.SetClientUserName("client@example.com");
    source.SetTargetRank(2);
    source.SetBidMax(1.00);
    return std::shared_ptr<Bump>(CreateBumpForEngine(engineId, source));
  }

  testing::ScopedProfile profile_;
  testing::TempDir reports_;
  std::vector<fakes::RunningEngineFake> running_;
};

// Every engine that has a public search page finds it served by its fake, so the list's
// search command opens a page in a sandbox too.
TEST_F(EveryEngine, EachSearchPageIsServed) {
  for (const EngineInfo& engine : kEngines) {
    SCOPED_TRACE(engine.displayName);
    const std::string url = NewItem(engine.id)->GetSearchUrl();
    if (url == " ") continue;  // no search page of its own
    const size_t hostEnd = url.find('/', url.find("://") + 3);
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    httplib::Client client(url.substr(0, hostEnd));
    const auto reply = client.Get(url.substr(hostEnd));
    EXPECT_TRUE(reply && reply->status == 200) << url;
  }
}

TEST_F(EveryEngine, AStopWhileTheFirstRequestIsInFlightEndsTheItemStopped) {
  // Replies come only when the servers stop: what ends the request is the stop.
  for (fakes::FakeServer* server : Servers())
    server->SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
  for (const EngineInfo& engine : kEngines) {
    SCOPED_TRACE(engine.displayName);
    std::shared_ptr<Bump> item = NewItem(engine.id);
    ASSERT_TRUE(item);
    const size_t before = RequestsSeen();
    std::atomic<bool> done{false};
    std::thread pass([&] {
      item->QueueChange();
      done = true;
    });
    // Until the engine has the first request.
    while (!done && RequestsSeen() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(done) << "the pass ended before its first request: " << item->GetStatus();
    item->SetStopped(1);
    pass.join();
    EXPECT_EQ(item->GetStatus(), texts::kStopped);
    EXPECT_EQ(item->GetChangeQueued(), 0);
  }
}

// Each op ends with a result and the item in a state its engine leaves: a request that
// went out and failed says why in a final text (not empty, not a step's "..."), or, for
// the bid steps (op 10, a market's bid page post, and OpSetBid), whose callers show the
// engine's failed-change text, leaves the text the item had; an op that sends nothing may
// fail quietly, as the engine's table has it. No op alone decides or counts anything, and
// the landscape is one the decision can read.
TEST_F(EveryEngine, EachOperationAloneOnANewItemFailsOrSucceedsCleanly) {
  static constexpr char kBefore[] = "as the item had it";
  int failedRequests = 0;
  for (const EngineInfo& engine : kEngines) {
    SCOPED_TRACE(engine.displayName);
    for (int op = OpCheckRank; op <= OpLogin; ++op) {
      SCOPED_TRACE(op);
      std::shared_ptr<Bump> item = NewItem(engine.id);
      item->SetStatusText(kBefore);
      const size_t before = RequestsSeen();
      const bool ok = item->Execute(op);
      const bool sent = RequestsSeen() != before;
      const std::string status = item->GetStatus();
      EXPECT_FALSE(status.empty());
      EXPECT_FALSE(status.ends_with("...")) << status;
      if (!ok && sent) {
        ++failedRequests;
        if (op != 10 && op != OpSetBid) {
          EXPECT_NE(status, kBefore) << "a failed request that does not say why";
        }
      }
      EXPECT_EQ(item->GetStatusCode(), StatusCode::Reset) << "an op alone decides nothing";
      EXPECT_EQ(item->GetChangesToday(), 0) << "an op alone counts no change";
      const int entries = item->GetListingCount();
      EXPECT_GE(entries, 0);
      EXPECT_LE(entries, kLandscapeSize);
    }
  }
  EXPECT_GT(failedRequests, 0);
}

}  // namespace
}  // namespace halvory

// Bump::CheckStatus end to end: the engine request fills the item's landscape, the
// decision runs on the item's own fields, the window hears every status text, and the
// bid-log line is written when the check says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bid_log.h"
#include "engine/bump.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

using testing::Local;
using testing::ReadWhole;
using testing::ScopedEnv;
using testing::ScopedProfile;
using testing::StatusWindow;
using testing::TempDir;

// One row of the landscape the engine sends back: a domain and its bid.
struct Listing {
  const char* domain;
  double bid;
};
using Reply = std::optional<std::vector<Listing>>;  // none: the request fails

// An engine whose check request answers with a scripted landscape.
class ScriptedEngine : public Bump {
 public:
  explicit ScriptedEngine(Reply reply) : reply_(std::move(reply)) { minIncrement = 0.05; }

  // Counts every request; any op other than OpCheckRank, or an empty reply, fails with the
  // corrupt-data status, otherwise the landscape is filled in reply order.
  bool Execute(int op) override {
    ++requests;
    if (op != OpCheckRank || !reply_) {
      SetStatusText("Error: Corrupt data from SE.");
      return false;
    }
    FillLandscape([&](LandscapeWriter& writer) {
      for (const Listing& listing : *reply_) writer.Append(listing.bid, listing.domain, "");
    });
    return true;
  }

  // Replaces the reply for later checks on the same item.
  void Answer(Reply reply) { reply_ = std::move(reply); }

  int requests = 0;

 private:
  Reply reply_;
};

// Defaults describe an adapter-backed, unstopped check for rank 1 under a 1.00 maximum; the fields
// after the marker are what the case expects.
struct Case {
  const char* name;
  bool adapter = true;  // false: an engine without an adapter yet
  Reply reply = std::nullopt;
  int targetRank = 1;
  double bidMax = 1.00;
  bool stopped = false;
  // Passed as CheckStatus's second argument; with 1 the raise case expects the same decision but
  // no bid-log file.
  int deferLog = 0;
  // Expected.
  std::vector<std::string> texts = {};
  StatusCode code = StatusCode::Reset;
  int newBidCents = 0;
  bool logged = false;
};

TEST(CheckStatus, DecidesOnTheLandscapeTheEngineFilled) {
  const std::string kChecking = "Checking status...";
  // own.com already holds rank 1, so the check keeps its 0.61 bid.
  const std::vector<Listing> onTarget = {{"own.com", 0.61}, {"a.com", 0.60}};
  const std::vector<Listing> below = {
      {"a.com", 1.00}, {"b.com", 0.80}, {"own.com", 0.50}, {"c.com", 0.30}};
  // In the raise cases, target rank 2 must beat b.com's 0.80, and the expected new bid is 0.81,
  // one cent above it.
  const Case cases[] = {
      {.name = "on target",
       .reply = onTarget,
       .texts = {kChecking, "Bid and Rank are on target."},
       .code = StatusCode::OnTarget,
       .newBidCents = 61,
       .logged = true},
      {.name = "raise",
       .reply = below,
       .targetRank = 2,
       .texts = {kChecking, "Raise the bid."},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 81,
       .logged = true},
      {.name = "raise, the caller logs after the change",
       .reply = below,
       .targetRank = 2,
       .deferLog = 1,
       .texts = {kChecking, "Raise the bid."},
       .code = StatusCode::ChangeNeeded,
       .newBidCents = 81},
      {.name = "out of reach",
       .reply = std::vector<Listing>{{"a.com", 2.00}, {"own.com", 0.81}, {"b.com", 0.80}},
       .bidMax = 1.50,
       .texts = {kChecking, "Rank out of reach, bid the max.",
                 "Rank is out of reach. Max has been bid."},
       .code = StatusCode::OutOfReach,
       .newBidCents = 81,
       .logged = true},
      {.name = "the request fails",
       .reply = std::nullopt,
       .texts = {kChecking, "Error: Corrupt data from SE."},
       .code = StatusCode::Failed},
      {.name = "no adapter for the engine",
       .adapter = false,
       .texts = {kChecking, "Error: Could not connect to SE."},
       .code = StatusCode::Failed},
      {.name = "stopped",
       .reply = onTarget,
       .stopped = true,
       .texts = {"Stopped"},
       .code = StatusCode::Reset},
  };

  ScopedProfile profile;
  // UTC and a fixed clock make the bid-log file name and line the same on every run.
  ScopedEnv tz("TZ", "UTC0");
  const std::time_t now = Local(2026, 3, 7, 9, 5, 7);
  platform::ScopedClock clock([now] { return now; });
  profile->WriteInt("Settings", "logBids", 1);
  // Called again after the loop, so no layout state carries over to other tests.
  ResetBidLogLayoutForTest();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so a log file left by an earlier case can't satisfy a later case's
    // absence check.
    TempDir logDir;
    profile->WriteString("Settings", "logPath", logDir.path());
    std::unique_ptr<Bump> item;
    ScriptedEngine* engine = nullptr;
    // Without an adapter a plain Bump is checked and engine stays null, which skips the request
    // count below.
    if (c.adapter) {
      item = std::make_unique<ScriptedEngine>(c.reply);
      engine = static_cast<ScriptedEngine*>(item.get());
    } else {
      item = std::make_unique<Bump>();
    }
    item->SetKeyword("blue widgets");
    item->SetDomain("own.com");
    item->SetTargetRank(c.targetRank);
    item->SetBidMax(c.bidMax);
    item->SetStopped(c.stopped);
    StatusWindow window(*item);

    item->CheckStatus(0, c.deferLog);

    EXPECT_EQ(window.texts, c.texts);
    // Each status text arrives as one kFirstUserMessage notification.
    EXPECT_EQ(window.Count(kFirstUserMessage), c.texts.size());
    EXPECT_EQ(item->GetStatusCode(), c.code);
    EXPECT_EQ(platform::Cents(item->Snapshot().newBid), c.newBidCents);
    if (engine) {
      // A stopped item never sends a request.
      EXPECT_EQ(engine->requests, c.stopped ? 0 : 1);
    }
    const std::string logFile = logDir / BidLogFileName(now);
    if (c.logged) {
      // The file holds exactly the header and one line.
      EXPECT_EQ(ReadWhole(logFile), BidLogHeader(false) + item->FormatBidLogLine(false, now));
      // The landscape the engine filled is the one the line shows.
      const std::string first = std::string(", ") + c.reply->front().domain + ", ";
      EXPECT_NE(ReadWhole(logFile).find(first), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists(logFile));
    }
  }
  ResetBidLogLayoutForTest();
}

// The item holds a landscape only once checked, sized to what its engine sent.
TEST(CheckStatus, LandscapeMemoryFollowsTheListingsReceived) {
  ScopedProfile profile;
  std::vector<Listing> twelve(12, Listing{"a.com", 0.50});
  // own.com is the fourth of the twelve listings.
  twelve[3].domain = "own.com";
  ScriptedEngine item(twelve);
  item.SetDomain("own.com");
  item.SetBidMax(1.00);
  // Before any check, there are no listings, no capacity, and index 0 is not shown.
  EXPECT_EQ(item.GetListingCount(), 0);
  EXPECT_EQ(item.GetLandscapeCapacity(), 0u);
  EXPECT_EQ(item.GetListingShown(0), 0);

  item.CheckStatus(0, 0);
  EXPECT_EQ(item.GetListingCount(), 12);
  EXPECT_EQ(item.GetLandscapeCapacity(), 12u);
  // Index 11 is the last of twelve and is shown; 12 is past the end.
  EXPECT_EQ(item.GetListingShown(11), 1);
  EXPECT_EQ(item.GetListingShown(12), 0);

  item.Answer(std::vector<Listing>{{"own.com", 0.50}, {"a.com", 0.40}});
  item.CheckStatus(0, 0);
  EXPECT_EQ(item.GetListingCount(), 2);
  // A smaller reply shrinks the capacity to match, from 12 down to 2.
  EXPECT_EQ(item.GetLandscapeCapacity(), 2u);
  EXPECT_EQ(item.GetListingShown(2), 0);

  // A copy (the document's load, a paste) starts without one.
  Bump copy(item);
  EXPECT_EQ(copy.GetLandscapeCapacity(), 0u);
}

}  // namespace
}  // namespace halvory

// A worker writing an item's results while the window reads it. Run under
// -fsanitize=thread as well: every access here must be ordered by the item's mutex or be
// an atomic word.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/bump.h"
#include "engine/tests/test_support.h"
#include "platform/notifier.h"

namespace halvory {
namespace {

// Writes one check's results in one pass, as engine code does.
class Worker : public Bump {
 public:
  void WritePass(int pass) {
    WithResults([&] {
      FillLandscape([&](LandscapeWriter& writer) {
        while (writer.Append(pass, "bidder-" + std::to_string(pass), "detail")) {
        }
      });
      for (int i = 0; i < kLandscapeSize; ++i) shownListings.Show(i, pass);
      ownRank = pass;
      ownBid = pass;
      newBid = pass;
      statusCode = StatusCode::ChangeNeeded;
      // The text grows and shrinks, so a torn read would show.
      SetStatus("pass " + std::to_string(pass) + std::string(pass % 50, '.'));
    });
  }
};

TEST(BumpThreads, SnapshotsTakenDuringWritesAreWholePasses) {
  testing::ScopedProfile profile;
  platform::RecordingSink sink;
  Worker item;
  item.SetNotifyWindow(sink.id());
  constexpr int kPasses = 2000;
  std::atomic<bool> done{false};

  std::thread worker([&] {
    for (int pass = 1; pass <= kPasses; ++pass) {
      item.WritePass(pass);
      item.SetRunning(pass % 2);
    }
    done = true;
  });
  std::thread settings([&] {  // the property pages and autotune rewrite settings
    for (int i = 0; !done; ++i) {
      item.SetBidMax(i % 100 / 100.0);
      item.SetComment(std::string(i % 30, 'c'));
      item.SetTargetRank(1 + i % 10);
    }
  });

  while (!done) {
    BumpSnapshot s = item.Snapshot();
    if (s.ownRank == kRankNotFound) continue;  // before the first pass
    std::string expected = "pass " + std::to_string(s.ownRank) + std::string(s.ownRank % 50, '.');
    ASSERT_EQ(s.status, expected);
    ASSERT_EQ(s.listingBids[BumpSnapshot::kSnapshotPositions - 1], s.ownRank);
    ASSERT_EQ(s.newBid, s.ownRank);
    Bump copy(item);  // the copy locks its source too
    ASSERT_EQ(copy.GetOwnBid(), copy.GetOwnRank());
    item.TakeChanged();
  }
  worker.join();
  settings.join();
  EXPECT_EQ(item.Snapshot().ownRank, kPasses);
  EXPECT_EQ(sink.Count(kFirstUserMessage), static_cast<size_t>(kPasses));
}

}  // namespace
}  // namespace halvory

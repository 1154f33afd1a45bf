// The commands that take items off the work queue or put them in it (Stop Selected, Start)
// with the memory running out on the window's thread. The blocks that thread asks for are
// refused on demand by an operator new and delete of this program's own (replaced_new.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/bump.h"
#include "engine/halvory_doc.h"
#include "engine/program_statics.h"
#include "engine/tests/work_queue_access.h"
#include "engine/texts.h"
#include "ui/document/background_release.h"
#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/tests/allocation/replaced_new.h"

namespace {

// On the thread that counts (the test's own), the blocks asked for are counted, and from
// the tRefuseFrom-th on (when not 0) every one is refused, or that one alone when
// tRefuseOne.
thread_local bool tCounting = false;
thread_local long tAsked = 0;
thread_local long tRefuseFrom = 0;
thread_local bool tRefuseOne = false;
thread_local long tRefused = 0;

}  // namespace

namespace halvory::test {

void* TakeBlock(std::size_t bytes) noexcept {
  if (tCounting) {
    ++tAsked;
    if (tRefuseFrom > 0 && (tRefuseOne ? tAsked == tRefuseFrom : tAsked >= tRefuseFrom)) {
      ++tRefused;
      return nullptr;
    }
  }
  return std::malloc(bytes > 0 ? bytes : 1);
}

void GiveBlock(void* block) noexcept {
  std::free(block);
}

}  // namespace halvory::test

namespace halvory::ui {
namespace {

// A document of items, their rows built, all selected but every third row.
struct World {
  static bool Selected(int row) { return row % 3 != 1; }
  ProgramStatics statics;
  CHalvoryDoc doc;
  BidRows rows;
  BumpList items;
  World(int count, bool running) {
    for (int i = 0; i < count; ++i) {
      auto item = std::make_shared<Bump>();
      item->SetState(ItemState::Active);
      item->SetNotifyWindow(0);
      item->SetKeyword("k" + std::to_string(i));
      item->SetRunning(running ? 1 : 0);
      items.push_back(item);
      doc.GetBidList().push_back(item);
    }
    rows.Rebuild(doc.GetBidList());
    for (int row = 0; row < count; ++row)
      if (Selected(row)) rows.Select(row, true);
  }
};

// Runs `call` (a command or a slice) on this thread with the blocks counted and, from the
// tRefuseFrom-th on, refused; gives what it gives, or true (look again) when it failed.
// Once blocks were refused, the memory is back for the calls that follow; `refused` then
// hears of it.
bool Refusing(const std::function<bool()>& call, const std::function<void()>& refused = {}) {
  tCounting = true;
  bool more = true;
  try {
    more = call();
  } catch (const std::bad_alloc&) {
  }
  tCounting = false;
  if (tRefused > 0 && tRefuseFrom > 0) {
    tRefuseFrom = 0;
    if (refused) refused();
  }
  return more;
}

void RefuseFrom(long k) {
  tAsked = 0;
  tRefused = 0;
  tRefuseFrom = k;
}

// `command`, then the run's slices until none is left, each through Refusing.
void RunToTheEnd(BidRun& run, const std::function<bool()>& command,
                 const std::function<void()>& refused, int items,
                 const std::function<void()>& afterCommand = {}) {
  bool more = Refusing(command, refused);
  if (afterCommand) afterCommand();
  for (int calls = 0; more; ++calls) {
    ASSERT_LT(calls, 10 * items);
    more = Refusing([&] { return run.Slice(); }, refused);
  }
}

// The ids of the items waiting in the run's queue, in order (taken off it).
std::vector<int> TakeWaitingIds(BidRun& run) {
  std::vector<int> waiting;
  while (const std::shared_ptr<Bump> item = run.WorkQueue().Pop())
    waiting.push_back(item->GetItemId());
  return waiting;
}

// Stop Selected given while items wait in the work queue, with the memory running out:
// from the k-th block the window's thread asks for (in the command and its slices) every
// block is refused until the call under way has ended, for every k up to a run with none
// refused, so the failure lands in the command, in the selection's take, in each slice of
// the walk over the items it took off the queue and in their put back. Whatever failed,
// every item that waited is afterwards either back in the queue, in its order, ahead of
// those pushed since, still showing that it waits, or stopped (shows "Stopped", no longer
// in the work queue, and selected): none both, none neither.
TEST(StopSelectedMemoryTest, EveryItemTakenOffTheQueueIsBackInItOrStoppedHoweverMemoryFails) {
  constexpr int kItems = 100;
  constexpr int kSlice = 40;  // several looks at the time in a slice
  constexpr int kPushedMeanwhile = 3;
  int refusedInTheWalk = 0;  // runs refused after some selected items were stopped, not all
  for (long k = 1;; ++k) {
    ASSERT_LT(k, 100000);
    World world(kItems, true);
    BidRun run(world.doc, world.rows, BidRun::Window{}, kSlice, kSlice,
               [] { return WorkSlices::Clock::time_point{}; });  // never out of time
    for (const auto& item : world.items) run.WorkQueue().Push(item);
    world.rows.RecheckAll(false);

    RefuseFrom(k);
    const auto inTheWalk = [&] {
      int stopped = 0;
      for (const auto& item : world.items) stopped += item->IsStopped() ? 1 : 0;
      if (stopped > 0 && stopped < kItems * 2 / 3) ++refusedInTheWalk;
    };
    std::vector<std::shared_ptr<Bump>> pushedMeanwhile;
    const auto pushMeanwhile = [&] {
      for (int i = 0; i < kPushedMeanwhile; ++i) {
        pushedMeanwhile.push_back(std::make_shared<Bump>());
        pushedMeanwhile.back()->SetRunning(1);
        run.WorkQueue().Push(pushedMeanwhile.back());
      }
    };
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(
        run, [&] { return run.StopSelected(); }, inTheWalk, kItems, pushMeanwhile))
        << "k " << k;
    const bool refused = tRefused > 0;

    const std::vector<int> waiting = TakeWaitingIds(run);
    std::vector<int> expected;
    for (int row = 0; row < kItems; ++row) {
      const Bump& item = *world.items[row];
      if (item.IsStopped()) {
        EXPECT_TRUE(World::Selected(row)) << "k " << k << ", row " << row;
        EXPECT_EQ(item.IsInWorkQueue(), 0) << "k " << k << ", row " << row;
        EXPECT_EQ(item.GetStatus(), texts::kStopped) << "k " << k << ", row " << row;
      } else {
        expected.push_back(item.GetItemId());
        EXPECT_EQ(item.IsInWorkQueue(), 1) << "k " << k << ", row " << row;
        EXPECT_EQ(item.GetStatus(), texts::kPending) << "k " << k << ", row " << row;
      }
    }
    for (const auto& item : pushedMeanwhile) expected.push_back(item->GetItemId());
    ASSERT_EQ(waiting, expected) << "k " << k;
    if (!refused) break;
  }
  EXPECT_GT(refusedInTheWalk, 0);
  JoinBackgroundReleases();
}

// Start All with the memory running out as above. Whatever failed, every item afterwards
// either waits in the queue once, running, in the work queue and "Pending...", or is
// neither running nor in the work queue: none shows that it waits without being there.
TEST(StartMemoryTest, EveryItemStartedWaitsInTheQueueOrDoesNotRunHoweverMemoryFails) {
  constexpr int kItems = 100;
  constexpr int kSlice = 40;
  int refusedInThePushes = 0;  // runs refused after some items were pushed, not all
  for (long k = 1;; ++k) {
    ASSERT_LT(k, 100000);
    World world(kItems, false);
    BidRun run(world.doc, world.rows, BidRun::Window{}, kSlice, kSlice,
               [] { return WorkSlices::Clock::time_point{}; });  // never out of time
    RefuseFrom(k);
    const auto inThePushes = [&] {
      const int waiting = run.WorkQueue().GetCount();
      if (waiting > 0 && waiting < kItems) ++refusedInThePushes;
    };
    ASSERT_NO_FATAL_FAILURE(
        RunToTheEnd(run, [&] { return run.Start(StartFamily::All); }, inThePushes, kItems))
        << "k " << k;
    const bool refused = tRefused > 0;

    const std::vector<int> waiting = TakeWaitingIds(run);
    std::vector<int> expected;
    for (int row = 0; row < kItems; ++row) {
      const Bump& item = *world.items[row];
      if (item.IsInWorkQueue() != 0 || item.GetRunning() != 0) {
        expected.push_back(item.GetItemId());
        EXPECT_EQ(item.IsInWorkQueue(), 1) << "k " << k << ", row " << row;
        EXPECT_EQ(item.GetRunning(), 1) << "k " << k << ", row " << row;
        EXPECT_EQ(item.GetStatus(), texts::kPending) << "k " << k << ", row " << row;
      }
    }
    ASSERT_EQ(waiting, expected) << "k " << k;
    if (!refused) break;
  }
  EXPECT_GT(refusedInThePushes, 0);
  JoinBackgroundReleases();
}

// Pushes that find the queue's lock held hand their items over; the lock's next holder
// takes them to the queue's end, pushes after the lock is free go behind them, and a look
// counts and takes them all, with the memory running out as above: from the k-th block
// the test's thread asks for, in a handed-over push, a push with the lock, or the look
// (whose every call runs with the memory out), for every k up to a run with none refused;
// and again with the k-th block alone refused, so that a push finds the items handed over
// before it still waiting to be moved, and goes behind them.
// A push that failed has stopped its item as StopWaiting does and said so by throwing;
// every other item is counted and taken once, in push order, whether the look takes the
// items one by one or all at once (which takes none when it fails).
TEST(HandedOverMemoryTest, EveryItemPushedIsTakenInOrderOrStoppedHoweverMemoryFails) {
  constexpr int kBefore = 5;   // pushed with the lock free, before the others
  constexpr int kHanded = 40;  // more than a block of the queue's parts holds
  constexpr int kAfter = 3;    // pushed with the lock free, after those handed over
  int refusedInTheLook = 0;    // runs refused in the look, after every push had returned
  for (const bool pushAfter : {false, true}) {
    for (const bool takeAll : {false, true}) {
      for (const bool refuseOne : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << (pushAfter ? "pushed after" : "none pushed after")
                     << (takeAll ? ", all taken at once" : ", taken one by one")
                     << (refuseOne ? ", one block refused" : ", every block refused"));
        tRefuseOne = refuseOne;
        for (long k = 1;; ++k) {
          ASSERT_LT(k, 100000);
          ProgramStatics statics;
          CBumpQueue queue;
          queue.SetEnabled(1);
          std::vector<std::shared_ptr<Bump>> items;
          for (int i = 0; i < kBefore + kHanded + kAfter; ++i) {
            items.push_back(std::make_shared<Bump>());
            items.back()->SetRunning(1);
          }
          std::vector<std::shared_ptr<Bump>> pushed;  // whose push returned
          pushed.reserve(items.size());
          std::vector<std::shared_ptr<Bump>> taken;
          taken.reserve(items.size());
          int tried = 0;  // the items whose push was called
          const auto push = [&](int i) {
            tried = i + 1;
            Refusing([&] {
              queue.Push(items[i]);
              pushed.push_back(items[i]);
              return false;
            });
          };
          for (int i = 0; i < kBefore; ++i) push(i);
          RefuseFrom(k);
          {
            test_support::LockHeldElsewhere held(WorkQueueTestAccess::Lock(queue));
            for (int i = kBefore; i < kBefore + kHanded; ++i) push(i);
          }
          if (pushAfter)
            for (int i = kBefore + kHanded; i < kBefore + kHanded + kAfter; ++i) push(i);
          int count = -1;
          const long refusedBefore = tRefused;
          Refusing([&] {
            count = queue.GetCount();
            if (takeAll) {
              CBumpQueue::Taken all = queue.TakeAll();
              taken.insert(taken.end(), all.Get().begin(), all.Get().end());
            } else {
              while (std::shared_ptr<Bump> item = queue.Pop()) taken.push_back(std::move(item));
            }
            return false;
          });
          if (tRefused > refusedBefore) ++refusedInTheLook;
          const bool refused = tRefused > 0;
          EXPECT_EQ(count, static_cast<int>(pushed.size())) << "k " << k;
          while (std::shared_ptr<Bump> item = queue.Pop()) taken.push_back(std::move(item));
          ASSERT_EQ(taken, pushed) << "k " << k;
          for (int i = 0; i < tried; ++i) {
            const auto& item = items[i];
            if (std::find(pushed.begin(), pushed.end(), item) != pushed.end()) {
              EXPECT_EQ(item->IsInWorkQueue(), 1) << "k " << k;
              EXPECT_EQ(item->GetStatus(), texts::kPending) << "k " << k;
            } else {
              EXPECT_EQ(item->IsInWorkQueue(), 0) << "k " << k;
              EXPECT_EQ(item->GetRunning(), 0) << "k " << k;
              EXPECT_EQ(item->GetStatus(), texts::kStopped) << "k " << k;
            }
          }
          if (!refused) break;
        }
      }
    }
  }
  tRefuseOne = false;
  EXPECT_GT(refusedInTheLook, 0);
}

}  // namespace
}  // namespace halvory::ui

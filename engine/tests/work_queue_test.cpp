// The work queue, the worker threads' pass over an item, and the threads' lives. The
// suites named *Threads run under ThreadSanitizer as well.

#include "engine/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/program_statics.h"
#include "engine/tests/pipeline_test_support.h"
#include "engine/tests/work_queue_access.h"
#include "platform/event.h"
#include "platform/notifier.h"

namespace halvory {
namespace {

using namespace std::chrono_literals;
using testing::CallLog;
using testing::RecordingBump;
using testing::WaitUntil;

class WorkQueueTest : public testing::PipelineTest {
 protected:
  std::shared_ptr<RecordingBump> ItemIn(ItemState state, const std::string& name) {
    auto item = Item(name);
    item->SetState(state);
    return item;
  }
};

using Order = std::vector<std::shared_ptr<Bump>>;

// Waits until `done`, giving up after a minute, a limit that ends only a hang; whether
// `done` holds.
bool WaitOrGiveUp(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 1min;
  while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  return done();
}

// Pushes `items` in order on a thread of its own while another thread holds the queue's
// lock, then lets the lock go; true when every push returned while the lock was held.
bool PushWhileTheLockIsHeld(CBumpQueue& queue, const Order& items) {
  test_support::LockHeldElsewhere held(WorkQueueTestAccess::Lock(queue));
  std::atomic<bool> pushed{false};
  std::thread pusher([&] {
    for (const auto& item : items) queue.Push(item);
    pushed = true;
  });
  const bool returned = WaitOrGiveUp([&] { return pushed.load(); });
  held.Release();
  pusher.join();
  return returned;
}

TEST(WorkQueueDispatch, CallByStateAndFlags) {
  struct Case {
    ItemState state;
    bool watchdogPending, changeQueued, inChangeList;
    PassCall call;
  };
  const std::vector<Case> cases = {
      {ItemState::Active, false, false, false, PassCall::QueueChange},
      {ItemState::Active, true, false, false, PassCall::Check},  // a watchdog pass checks only
      {ItemState::Active, true, true, false, PassCall::QueueChange},
      {ItemState::Active, false, true, true, PassCall::None},  // its change waits: the run's
      {ItemState::Watch, false, false, false, PassCall::Check},
      {ItemState::Watch, true, true, false, PassCall::Check},
      {ItemState::Inactive, false, false, false, PassCall::None},
      {static_cast<ItemState>(7), false, false, false, PassCall::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << static_cast<int>(c.state) << " watchdog "
                                      << c.watchdogPending << " queued " << c.changeQueued);
    EXPECT_EQ(ChoosePassCall(c.state, c.watchdogPending, c.changeQueued, c.inChangeList), c.call);
  }
}

TEST_F(WorkQueueTest, PassEndsByStateAndChange) {
  struct Case {
    const char* name;
    ItemState state;
    int watchdogPending;
    StatusCode checkCode;
    const char* calls;  // of the item, in order
    bool stillRunning;  // its change waits in a change list
    bool stopped;
    size_t posts;  // status texts and the reply message at the end of the pass
  };
  const std::vector<Case> cases = {
      {"active, change needed", ItemState::Active, 0, StatusCode::ChangeNeeded, "check0", true,
       false, 2},
      {"active, on target", ItemState::Active, 0, StatusCode::OnTarget, "check0", false, true, 2},
      {"active, watchdog pass", ItemState::Active, 1, StatusCode::ChangeNeeded, "check0", false,
       true, 2},
      {"watch", ItemState::Watch, 0, StatusCode::ChangeNeeded, "check0", false, true, 2},
      {"inactive", ItemState::Inactive, 0, StatusCode::ChangeNeeded, "", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    sink.Clear();
    auto item = ItemIn(c.state, "I");
    item->checkCode = c.checkCode;
    item->SetWatchdogPendingFlag(c.watchdogPending);
    item->SetInWorkQueue(1);
    item->SetChangeQueued(c.state == ItemState::Watch);  // a Watch pass clears it
    CBumpThread::RunPass(*item);

    std::string calls;
    for (const std::string& call : log->Calls()) {
      if (!calls.empty()) calls += ' ';
      calls.append(call, 2);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(item->IsInWorkQueue(), 0);
    EXPECT_EQ(item->IsInChangeList() == 1, c.stillRunning);
    EXPECT_EQ(item->GetRunning() == 1, c.stillRunning);
    EXPECT_EQ(item->GetChangeQueued() == 1, c.stillRunning);
    EXPECT_EQ(item->IsStopped(), c.stopped);
    if (c.state == ItemState::Active && !c.stillRunning) {
      EXPECT_EQ(item->GetWatchdogPending(), 0);
    }
    EXPECT_EQ(sink.Count(kFirstUserMessage), c.posts);
  }
}

TEST_F(WorkQueueTest, QueueDoesNothingUntilEnabledAndStopAllEmptiesIt) {
  CBumpQueue queue;
  auto early = Item("E");
  queue.Push(early);
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_NE(early->GetStatus(), texts::kPending);

  queue.SetEnabled(1);
  auto a = Item("A"), b = Item("B");
  for (auto& item : {a, b}) {
    item->SetStopped(1);
    item->SetStartDelayArmed(1);
    queue.Push(item);
    EXPECT_EQ(item->GetStatus(), texts::kPending);
    EXPECT_FALSE(item->IsStopped());
    EXPECT_EQ(item->IsInWorkQueue(), 1);
  }
  EXPECT_EQ(queue.Pop(), a);  // oldest first
  queue.Push(a);
  ASSERT_TRUE(queue.HasWaiting());
  // TakeAll hands the waiting items over at once, oldest first, touching none of them,
  // and leaves nothing waiting.
  CBumpQueue::Taken taken = queue.TakeAll();
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_FALSE(queue.HasWaiting());
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken.Get()[0], b);
  EXPECT_EQ(taken.Get()[1], a);
  EXPECT_EQ(b->GetStatus(), texts::kPending);
  EXPECT_EQ(b->IsInWorkQueue(), 1);
  // PutBack puts what TakeAll took back at the head, in its order, ahead of an item pushed
  // since, touching none of them.
  auto c = Item("C");
  queue.Push(c);
  b->SetStatusText("taken");
  queue.PutBack(std::move(taken));
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(queue.GetCount(), 3);
  EXPECT_EQ(b->GetStatus(), "taken");
  EXPECT_EQ(queue.Pop(), b);
  EXPECT_EQ(queue.Pop(), a);
  EXPECT_EQ(queue.Pop(), c);
  EXPECT_FALSE(queue.HasWaiting());
  // Items put back go ahead of those put back before them since they were taken, and a take
  // hands every item over in the order a worker would have had them, however few or many
  // were put back or pushed since.
  auto d = Item("D"), e = Item("E"), f = Item("F");
  for (const bool nonePushedSince : {true, false}) {
    SCOPED_TRACE(nonePushedSince ? "none pushed since" : "more pushed since than put back");
    queue.Push(a);
    CBumpQueue::Taken first = queue.TakeAll();
    queue.Push(b);
    CBumpQueue::Taken second = queue.TakeAll();
    queue.Push(c);
    queue.PutBack(std::move(second));
    queue.PutBack(std::move(first));
    EXPECT_EQ(queue.GetCount(), 3);
    EXPECT_EQ(queue.Pop(), a);
    if (!nonePushedSince) {
      queue.Push(d);
      queue.Push(e);
      queue.Push(f);
    }
    CBumpQueue::Taken all = queue.TakeAll();
    EXPECT_EQ(queue.GetCount(), 0);
    const std::vector<std::shared_ptr<Bump>> expected =
        nonePushedSince ? std::vector<std::shared_ptr<Bump>>{b, c}
                       : std::vector<std::shared_ptr<Bump>>{b, c, d, e, f};
    EXPECT_EQ(std::vector<std::shared_ptr<Bump>>(all.Get().begin(), all.Get().end()), expected);
    queue.Push(e);
    queue.PutBack(std::move(all));
    for (const auto& item : expected) EXPECT_EQ(queue.Pop(), item);
    EXPECT_EQ(queue.Pop(), e);
    EXPECT_EQ(queue.Pop(), nullptr);
  }
  queue.Push(b);
  queue.Push(a);
  platform::RecordingSink other;
  b->SetNotifyWindow(other.id());
  sink.Clear();
  queue.StopAll();
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_FALSE(queue.HasWaiting());
  // Each window showing stopped items is told once, after all of them are stopped.
  EXPECT_EQ(sink.Count(kFirstUserMessage), 1u);
  EXPECT_EQ(other.Count(kFirstUserMessage), 1u);
  for (auto& item : {a, b}) {
    EXPECT_EQ(item->GetStatus(), texts::kStopped);
    EXPECT_EQ(item->GetRunning(), 0);
    EXPECT_TRUE(item->IsStopped());
    EXPECT_EQ(item->GetStartDelayArmed(), 0);
    EXPECT_EQ(item->IsInWorkQueue(), 0);
  }
}

// --- Threads -------------------------------------------------------------------------

// A push that finds the queue's lock held (a worker in a look at the queue) returns at
// once, and its item is taken in push order among those pushed before and after.
TEST_F(WorkQueueTest, ThreadsAPushReturnsWhileTheQueuesLockIsHeld) {
  CBumpQueue queue;
  queue.SetEnabled(1);
  auto a = Item("A"), b = Item("B"), c = Item("C"), d = Item("D"), e = Item("E");
  queue.Push(a);
  ASSERT_TRUE(PushWhileTheLockIsHeld(queue, {b, c, d})) << "a push waited for the lock";
  for (const auto& item : {b, c, d}) {
    EXPECT_EQ(item->GetStatus(), texts::kPending);
    EXPECT_EQ(item->IsInWorkQueue(), 1);
  }
  queue.Push(e);
  for (const auto& item : Order{a, b, c, d, e}) EXPECT_EQ(queue.Pop(), item);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_FALSE(queue.HasWaiting());
}

// Every look at the queue sees the items pushes handed over while its lock was held, in
// their order, behind those put back.
TEST_F(WorkQueueTest, ThreadsEveryLookSeesTheItemsHandedOver) {
  struct Case {
    const char* look;
    std::function<void(CBumpQueue&, const Order& handed)> check;
  };
  const auto putBack = Item("P");
  const Case cases[] = {
      {"Pop",
       [](CBumpQueue& queue, const Order& handed) {
         for (const auto& item : handed) EXPECT_EQ(queue.Pop(), item);
         EXPECT_EQ(queue.Pop(), nullptr);
       }},
      {"GetCount", [](CBumpQueue& queue, const Order&) { EXPECT_EQ(queue.GetCount(), 2); }},
      {"HasWaiting", [](CBumpQueue& queue, const Order&) { EXPECT_TRUE(queue.HasWaiting()); }},
      {"TakeAll",
       [](CBumpQueue& queue, const Order& handed) {
         CBumpQueue::Taken taken = queue.TakeAll();
         EXPECT_EQ(Order(taken.Get().begin(), taken.Get().end()), handed);
         EXPECT_EQ(queue.GetCount(), 0);
         EXPECT_FALSE(queue.HasWaiting());
       }},
      {"Clear",
       [](CBumpQueue& queue, const Order&) {
         queue.Clear();
         EXPECT_EQ(queue.GetCount(), 0);
         EXPECT_FALSE(queue.HasWaiting());
         EXPECT_EQ(queue.Pop(), nullptr);
       }},
      {"StopAll",
       [](CBumpQueue& queue, const Order& handed) {
         queue.StopAll();
         EXPECT_FALSE(queue.HasWaiting());
         for (const auto& item : handed) {
           EXPECT_EQ(item->GetStatus(), texts::kStopped);
           EXPECT_EQ(item->IsInWorkQueue(), 0);
         }
       }},
      {"PutBack",
       [&](CBumpQueue& queue, const Order& handed) {
         queue.PutBack(CBumpQueue::Taken{putBack});
         EXPECT_EQ(queue.Pop(), putBack);
         for (const auto& item : handed) EXPECT_EQ(queue.Pop(), item);
       }},
      {"WaitForItem",
       [](CBumpQueue& queue, const Order&) {
         platform::Event wake;
         std::atomic<bool> returned{false};
         std::thread worker([&] {
           EXPECT_FALSE(queue.WaitForItem(1h, wake));
           returned = true;
         });
         EXPECT_TRUE(WaitOrGiveUp([&] { return returned.load(); })) << "it waits on";
         wake.Set();
         queue.WakeWaiters();
         worker.join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    CBumpQueue queue;
    queue.SetEnabled(1);
    const Order handed{Item("B"), Item("C")};
    ASSERT_TRUE(PushWhileTheLockIsHeld(queue, handed)) << "a push waited for the lock";
    c.check(queue, handed);
  }
}

// A push wakes the worker that waits for an item: pushed once the worker has found none and
// sleeps, the item is taken at once, where the worker's own look would come after an hour;
// so is one that a push hands over while the queue's lock is held, the worker's look
// finding it.
TEST_F(WorkQueueTest, ThreadsIdleWorkerTakesAPushedItem) {
  struct Case {
    const char* push;
    std::function<bool(CBumpQueue&, const std::shared_ptr<Bump>&)> run;  // true: it returned
  };
  const Case cases[] = {
      {"with the lock free",
       [](CBumpQueue& queue, const std::shared_ptr<Bump>& item) {
         queue.Push(item);
         return true;
       }},
      {"with the lock held",
       [](CBumpQueue& queue, const std::shared_ptr<Bump>& item) {
         return PushWhileTheLockIsHeld(queue, {item});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    log->Clear();
    CBumpQueue queue;
    queue.SetEnabled(1);
    CBumpThread worker(&queue);
    worker.SetStepInterval(1h);  // the push itself must wake it
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(WaitUntil([&] { return queue.WorkersWaiting() == 1; }));
    auto item = ItemIn(ItemState::Watch, "A");
    ASSERT_TRUE(c.run(queue, item)) << "a push waited for the lock";
    EXPECT_TRUE(WaitOrGiveUp([&] { return item->GetRunning() == 0; }))
        << "the push woke no worker";
    EXPECT_EQ(log->Calls(), (std::vector<std::string>{"A check0"}));
    worker.Stop();
    EXPECT_TRUE(worker.DeadEvent().IsSet());
  }
}

// A closed queue hands no worker an item: the items put back after the close wake no
// worker into a pass (a push does nothing) and wait there for a take, with the rest.
TEST_F(WorkQueueTest, ThreadsAClosedQueueHandsNoItemToAWorker) {
  CBumpQueue queue;
  queue.SetEnabled(1);
  CBumpThread worker(&queue);
  worker.SetStepInterval(5ms);  // it looks often of itself too
  ASSERT_TRUE(worker.Start());
  auto a = ItemIn(ItemState::Watch, "A"), b = ItemIn(ItemState::Watch, "B");
  auto pushed = ItemIn(ItemState::Watch, "C");
  queue.Close();
  queue.PutBack(CBumpQueue::Taken{a, b});
  queue.Push(pushed);
  EXPECT_EQ(queue.GetCount(), 2);
  EXPECT_FALSE(queue.HasWaiting());
  std::this_thread::sleep_for(100ms);  // some twenty steps of the worker
  EXPECT_TRUE(log->Calls().empty());
  CBumpQueue::Taken taken = queue.TakeAll();
  EXPECT_EQ(std::vector<std::shared_ptr<Bump>>(taken.Get().begin(), taken.Get().end()),
            (std::vector<std::shared_ptr<Bump>>{a, b}));
  EXPECT_EQ(pushed->IsInWorkQueue(), 0);
  worker.Stop();
  EXPECT_TRUE(log->Calls().empty());
}

TEST_F(WorkQueueTest, ThreadsKillEndsAWorkerAfterItsCurrentStep) {
  CBumpQueue queue;
  queue.SetEnabled(1);
  CBumpThread worker(&queue);
  test_support::Gate request;  // a long engine request
  auto item = ItemIn(ItemState::Watch, "A");
  item->onCheck = [&](RecordingBump&) { request.Arrive(); };
  ASSERT_TRUE(worker.Start());
  queue.Push(item);
  request.WaitArrived();
  worker.Kill();
  // The item of the pass under way is told to stop at its next step; none other is touched.
  EXPECT_TRUE(item->IsStopped());
  auto second = ItemIn(ItemState::Watch, "B");
  queue.Push(second);
  EXPECT_FALSE(worker.DeadEvent().IsSet());
  request.Open();
  worker.DeadEvent().Wait();
  statics.threadEndedEvent.Wait();
  worker.Join();
  // The pass that was under way completed; nothing was taken after the kill.
  EXPECT_EQ(item->GetRunning(), 0);
  EXPECT_GT(sink.Count(kFirstUserMessage), 0u);
  EXPECT_EQ(queue.GetCount(), 1);
  EXPECT_EQ(log->Calls(), (std::vector<std::string>{"A check0"}));
}

// Whatever a pass throws ends as that item's failure; the worker lives on and takes the
// next item, and stops when told.
TEST_F(WorkQueueTest, ThreadsAThrowingPassEndsAsTheItemsFailure) {
  CBumpQueue queue;
  queue.SetEnabled(1);
  CBumpThread worker(&queue);
  ASSERT_TRUE(worker.Start());
  struct Case {
    ItemState state;
    std::function<void()> fault;
    std::string text;
  };
  const Case cases[] = {
      {ItemState::Watch, [] { throw std::runtime_error("reading the file: Is a directory"); },
       "Error: Unexpected failure: reading the file: Is a directory."},
      {ItemState::Active, [] { throw 7; }, "Error: Unexpected failure: unknown."},
  };
  for (const Case& c : cases) {
    auto thrower = ItemIn(c.state, "T");
    thrower->onCheck = [&](RecordingBump&) { c.fault(); };
    auto next = ItemIn(ItemState::Watch, "N");
    queue.Push(thrower);
    queue.Push(next);
    EXPECT_TRUE(WaitUntil([&] { return next->GetRunning() == 0; }));
    EXPECT_EQ(thrower->GetRunning(), 0);
    EXPECT_EQ(thrower->GetChangeQueued(), 0);
    EXPECT_EQ(thrower->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(thrower->GetStatus(), c.text);
  }
  worker.Stop();
  EXPECT_TRUE(worker.DeadEvent().IsSet());
}

TEST_F(WorkQueueTest, ThreadsWizardJobIsRunOnceAndReported) {
  struct Case {
    bool result;
    platform::LParam lParam;
  };
  for (Case c : {Case{true, 1}, Case{false, 0}}) {
    sink.Clear();
    log->Clear();
    auto item = Item("W");
    item->policy.accountsWithoutRequest = c.result;
    item->SetXmlJob(OpGetAccounts);
    item->SetNotifyMessage(kFirstUserMessage + 7);
    item->SetXmlJobPending(1);
    CXMLBumpThread thread(item, kFirstUserMessage + 8);
    thread.SetStepInterval(1ms);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(WaitUntil([&] { return sink.Count(kFirstUserMessage + 8) > 0; }));
    thread.Stop();
    // The end comes as its own message, never as the item's notify message.
    EXPECT_EQ(sink.Messages(),
              (std::vector<platform::Message>{{sink.id(), kFirstUserMessage + 8, 0, c.lParam}}));
    EXPECT_EQ(item->GetXmlJobPending(), 0);
  }
}

}  // namespace
}  // namespace halvory

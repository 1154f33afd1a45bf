// The changer thread: its executors, its step cadence, its shutdown, and the whole road
// of many items through workers, change lists and change runs. The suite named
// ChangerThreads runs under ThreadSanitizer as well.

#include "engine/changer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/program_statics.h"
#include "engine/tests/pipeline_test_support.h"
#include "platform/event.h"

namespace halvory {
namespace {

using namespace std::chrono_literals;
using testing::CallLog;
using testing::RecordingBump;
using testing::WaitUntil;

// The queue is a fixture member, so it outlives every thread a test starts and stops inside its
// body.
class ChangerThreadTest : public testing::PipelineTest {
 protected:
  CBumpQueue queue;
};

// Records each change run it is asked for.
class CountingExecutor : public Bump {
 public:
  // Copies the Bump the changer hands over, then overwrites its engine id, so the log records the
  // id the changer asked for rather than the source's.
  CountingExecutor(std::shared_ptr<CallLog> log, const Bump& source, int engineId)
      : Bump(source), log_(std::move(log)) {
    SetEngineId(engineId);
  }
  // One log entry per call, holding the engine id as a decimal string; a full pass over engines 2
  // to 31 yields exactly what IdsFrom2To31 builds.
  void ProcessChangeQueue() override { log_->Add(std::to_string(GetEngineId())); }

 private:
  std::shared_ptr<CallLog> log_;
};

// The expected log of one full pass: the 30 ids 2 through 31, ascending, as strings.
std::vector<std::string> IdsFrom2To31() {
  std::vector<std::string> ids;
  for (int id = 2; id <= 31; ++id) ids.push_back(std::to_string(id));
  return ids;
}

TEST_F(ChangerThreadTest, HoldsOneExecutorPerEngineInIdOrder) {
  ChangerThread changer(&queue);
  std::vector<int> expected;
  for (int id = 2; id <= 31; ++id) expected.push_back(id);
  EXPECT_EQ(changer.ExecutorIds(), expected);
}

// Steps 1 to 3 must run no engine and step 4 every engine; steps 5 to 8 repeat the pattern, which
// shows the cadence recurs every fourth step rather than firing once.
TEST_F(ChangerThreadTest, EveryFourthStepRunsEveryEngine) {
  ChangerThread changer(&queue, [&](int id, const Bump& source) {
    return std::make_shared<CountingExecutor>(log, source, id);
  });
  changer.SetSleep(0ms);
  for (int step = 1; step <= 3; ++step) changer.Step();
  EXPECT_TRUE(log->Calls().empty());
  changer.Step();
  EXPECT_EQ(log->Calls(), IdsFrom2To31());
  log->Clear();
  for (int step = 5; step <= 7; ++step) changer.Step();
  EXPECT_TRUE(log->Calls().empty());
  changer.Step();
  EXPECT_EQ(log->Calls(), IdsFrom2To31());
}

TEST_F(ChangerThreadTest, ThreadsKillCutsTheRunPauseAndSkipsTheRechecks) {
  // A 600 s pause would stall this test if Stop waited for the run to finish it, so Stop returning
  // promptly is what this case checks.
  statics.changeLists.SetRunPause(600s);
  auto item = Item("A1");
  platform::Event sent;
  // Signals once the item's change has been sent, so Stop is called while the run is already past
  // its send.
  item->onExecute = [&](RecordingBump&, int) {
    sent.Set();
    return true;
  };
  item->QueueChange();
  ChangerThread changer(&queue);
  changer.SetSleep(0ms);
  changer.SetStepInterval(1ms);
  ASSERT_TRUE(changer.Start());
  sent.Wait();
  changer.Stop();  // returns although the run's pause had 600 s to go
  // After the cut the item reads as stopped, no check1 was logged, and it is neither running nor
  // left in a change list.
  EXPECT_EQ(item->GetStatus(), texts::kStopped);
  EXPECT_TRUE(log->Matching("check1").empty());
  EXPECT_EQ(item->GetRunning(), 0);
  EXPECT_EQ(item->IsInChangeList(), 0);
}

TEST_F(ChangerThreadTest, ThreadsManyItemsAreEachChangedOnce) {
  // Enabled so the six workers take items from the queue.
  queue.SetEnabled(1);
  std::vector<std::unique_ptr<CBumpThread>> workers;
  for (int i = 0; i < 6; ++i) {
    workers.push_back(std::make_unique<CBumpThread>(&queue));
    workers.back()->SetStepInterval(1ms);
    ASSERT_TRUE(workers.back()->Start());
  }
  ChangerThread changer(&queue);
  changer.SetSleep(1ms);
  changer.SetStepInterval(1ms);
  ASSERT_TRUE(changer.Start());

  std::vector<std::shared_ptr<RecordingBump>> items;
  for (int i = 0; i < 40; ++i) {
    // Odd indices go to engine 29 and even ones to engine 6, 20 items each, so both engines'
    // change lists are exercised at once.
    int engine = i % 2 ? 29 : 6;
    std::string name = "I";
    name += std::to_string(i);
    // The one-character string cycles through 'A', 'B' and 'C' with i % 3.
    auto item = Item(name, std::string(1, 'A' + i % 3), engine);
    items.push_back(item);
    queue.Push(item);
  }
  EXPECT_TRUE(WaitUntil([&] {
    for (auto& item : items)
      if (item->GetRunning()) return false;
    return true;
  }));
  changer.Stop();
  for (auto& worker : workers) worker->Stop();

  for (auto& item : items) {
    SCOPED_TRACE(item->name());
    // Exactly one set and one check1 per item: with six workers and the changer sharing the queue,
    // no item is changed twice or skipped.
    EXPECT_EQ(log->Matching(" set", item->name()).size(), 1u);
    EXPECT_EQ(log->Matching(" check1", item->name()).size(), 1u);
    EXPECT_EQ(item->GetStatus(), "checked");
  }
  // Both lists of each engine's pair must be drained once every item has finished.
  for (int engine : {6, 29}) {
    ChangeListPair* pair = statics.changeLists.Find(engine);
    EXPECT_TRUE(pair->lists[0].empty() && pair->lists[1].empty());
  }
}

// Runs `work` on the changer thread at each change run.
class WorkingExecutor : public Bump {
 public:
  WorkingExecutor(const Bump& source, std::function<void()> work)
      : Bump(source), work_(std::move(work)) {}
  void ProcessChangeQueue() override { work_(); }

 private:
  std::function<void()> work_;
};

// The window goes before the program's own workers: a bid worker and the changer run below
// the thread that started them; a wizard's job, which its user waits on, beside it.
TEST_F(ChangerThreadTest, ThreadsWorkersRunBelowTheThreadThatStartsThem) {
  // Niceness of the test's own thread; a higher number is a lower priority.
  const int starter = test_support::ThreadNiceness();
  // 19 is the highest niceness Linux allows, so no thread could run below this one.
  if (starter >= 19) GTEST_SKIP() << "the test runs at the lowest priority there is already";
  // Atomic because report writes it from the started thread while this thread reads it.
  std::atomic<int> seen{starter};
  platform::Event reported;
  // Records the niceness of whichever thread calls it, then wakes the waiting loop.
  const auto report = [&] {
    seen = test_support::ThreadNiceness();
    reported.Set();
  };
  // below is true when the started thread must end up with a higher niceness than the starter.
  struct Case {
    std::string thread;
    bool below;
    std::function<std::unique_ptr<CGDIThread>()> start;
  };
  auto item = Item("W");
  const Case cases[] = {
      {"a bid worker", true,
       [&]() -> std::unique_ptr<CGDIThread> {
         queue.SetEnabled(1);
         // In Watch state the worker's check calls onCheck, which reports from the worker's
         // thread.
         item->SetState(ItemState::Watch);
         item->onCheck = [&](RecordingBump&) { report(); };
         auto worker = std::make_unique<CBumpThread>(&queue);
         EXPECT_TRUE(worker->Start());
         queue.Push(item);
         return worker;
       }},
      {"the changer", true,
       [&]() -> std::unique_ptr<CGDIThread> {
         // Every executor the changer builds calls report, so the first change run reports from
         // the changer's thread.
         auto changer = std::make_unique<ChangerThread>(&queue, [&](int, const Bump& source) {
           return std::make_shared<WorkingExecutor>(source, report);
         });
         changer->SetSleep(0ms);
         changer->SetStepInterval(1ms);
         EXPECT_TRUE(changer->Start());
         return changer;
       }},
      {"a wizard's job", false,
       [&]() -> std::unique_ptr<CGDIThread> {
         item->policy.creativesJob = true;
         item->onExecute = [&](RecordingBump&, int) {
           report();
           return true;
         };
         item->SetXmlJob(OpGetCreatives);
         item->SetXmlJobPending(1);
         auto job = std::make_unique<CXMLBumpThread>(item, kFirstUserMessage + 8);
         job->SetStepInterval(1ms);
         EXPECT_TRUE(job->Start());
         return job;
       }},
  };
  // Each case resets the event, starts its thread, waits for its report, then stops it before
  // comparing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    reported.Reset();
    std::unique_ptr<CGDIThread> thread = c.start();
    reported.Wait();
    thread->Stop();
    if (c.below)
      EXPECT_GT(seen.load(), starter);
    else
      EXPECT_EQ(seen.load(), starter);
  }
  // The starter's own niceness is unchanged, so only the started threads were lowered.
  EXPECT_EQ(test_support::ThreadNiceness(), starter);
}

}  // namespace
}  // namespace halvory

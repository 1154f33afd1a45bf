// The change pipeline: queueing, the change run, the daily cap and its counter, the
// locks shared by classes and by running copies, and the wizard's job drivers.

#include "engine/change_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/changer_thread.h"
#include "engine/http/request.h"
#include "engine/program_statics.h"
#include "engine/tests/pipeline_test_support.h"
#include "engine/work_queue.h"
#include "platform/clock.h"
#include "platform/named.h"
#include "platform/notifier.h"
#include "platform/tests/test_support.h"

namespace halvory {
namespace {

using testing::CallLog;
using testing::RecordingBump;
using Calls = std::vector<std::string>;

class ChangePipelineTest : public testing::PipelineTest {
 protected:
  // An executor of the class, as the changer thread holds one.
  std::shared_ptr<RecordingBump> Executor(int engineId = 29) {
    return std::make_shared<RecordingBump>(log, "executor", "", engineId);
  }
  // Runs both lists of the executor's class: the one QueueChange was not filling, then,
  // after the flip, the other.
  void RunBoth(Bump& executor) {
    executor.ProcessChangeQueue();
    executor.ProcessChangeQueue();
  }
  int Toggle(int engineId = 29) { return statics.changeLists.Find(engineId)->toggle; }
  size_t Queued(int engineId = 29) {
    ChangeListPair* pair = statics.changeLists.Find(engineId);
    return pair->lists[0].size() + pair->lists[1].size();
  }

  testing::ScopedEnv timeZone{"TZ", "UTC0"};
};

struct OrderCase {
  const char* name;
  ChangeOrder order;
  bool signIn;
  bool clearKey;
  Calls requests;  // sign-in, change and sign-out requests in order
};

TEST_F(ChangePipelineTest, RunSendsByPolicyOrder) {
  const std::vector<OrderCase> cases = {
      {"account by account",
       ChangeOrder::ByAccount,
       false,
       true,
       {"A1 set[]", "A2 set[]", "B1 set[]"}},
      {"list order, key kept",
       ChangeOrder::ListOrder,
       false,
       false,
       {"A1 set[old]", "B1 set[old]", "A2 set[old]"}},
      {"sign-in per account",
       ChangeOrder::ByAccount,
       true,
       true,
       {"A1 signin", "A1 set[key-A]", "A2 set[key-A]", "A2 signout", "B1 signin", "B1 set[key-B]",
        "B1 signout"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    std::vector<std::shared_ptr<RecordingBump>> items = {Item("A1", "A"), Item("B1", "B"),
                                                         Item("A2", "A")};
    auto executor = Executor();
    for (auto* bump : {executor.get(), items[0].get(), items[1].get(), items[2].get()}) {
      bump->policy.order = c.order;
      bump->policy.signInPerGroup = c.signIn;
      bump->policy.clearSessionKey = c.clearKey;
    }
    for (auto& item : items) {
      item->SetSessionKey("old");
      item->QueueChange();
      EXPECT_EQ(item->GetStatus(), texts::kChangePending);
      EXPECT_EQ(item->GetChangeQueued(), 1);
    }
    RunBoth(*executor);

    Calls requests;
    for (const std::string& call : log->Calls())
      if (call.find(" set") != std::string::npos || call.find("sign") != std::string::npos)
        requests.push_back(call);
    EXPECT_EQ(requests, c.requests);
    // Each changed item is checked again after the pause and logged; it is then done.
    EXPECT_EQ(log->Matching("check1").size(), 3u);
    EXPECT_EQ(log->Matching(" log").size(), 3u);
    for (auto& item : items) {
      EXPECT_EQ(item->GetRunning(), 0);
      EXPECT_EQ(item->GetChangeQueued(), 0);
      EXPECT_EQ(item->IsInChangeList(), 0);
    }
    EXPECT_EQ(Queued(), 0u);
  }
}

struct FailureCase {
  const char* failedChangeText;
  const char* shown;
};

TEST_F(ChangePipelineTest, FirstFailureEndsRunAndKeepsTheRestQueued) {
  const std::vector<FailureCase> cases = {
      {nullptr, "(sk)SE:Bid refused"},  // the request's own text
      {texts::kBidChangeFailed, texts::kBidChangeFailed},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.shown);
    log->Clear();
    auto a1 = Item("A1", "A"), a2 = Item("A2", "A"), a3 = Item("A3", "A"), b1 = Item("B1", "B");
    auto executor = Executor();
    executor->policy.failedChangeText = c.failedChangeText;
    a2->onExecute = [](RecordingBump& item, int op) {
      item.SetStatusText("(sk)SE:Bid refused");
      return false;
    };
    platform::SharedSignal bidChanged(kBidChangedEventName);
    std::uint64_t generation = bidChanged.Generation();
    for (auto& item : {a1, a2, a3, b1}) {
      item->SetAutomated(1);
      item->QueueChange();
    }
    RunBoth(*executor);

    EXPECT_EQ(log->Matching(" set"), (Calls{"A1 set[]", "A2 set[]"}));
    // The change that went through is checked again and logged; the refused one is
    // neither counted, nor logged, nor signalled.
    EXPECT_EQ(log->Matching("A1 check1").size(), 1u);
    EXPECT_EQ(log->Matching("A1 log").size(), 1u);
    EXPECT_TRUE(log->Matching("A2 check1").empty());
    EXPECT_TRUE(log->Matching("A2 log").empty());
    EXPECT_EQ(a1->GetChangesToday(), 1);
    EXPECT_EQ(a2->GetChangesToday(), 0);
    EXPECT_EQ(bidChanged.Generation(), generation + 1);
    EXPECT_EQ(a2->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(a2->GetStatus(), c.shown);
    EXPECT_EQ(a2->GetRunning(), 0);
    // The rest wait for a later run.
    for (auto& item : {a3, b1}) {
      EXPECT_EQ(item->GetStatus(), texts::kChangePending);
      EXPECT_EQ(item->IsInChangeList(), 1);
      EXPECT_EQ(item->GetRunning(), 1);
    }
    log->Clear();
    RunBoth(*executor);
    EXPECT_EQ(log->Matching(" set"), (Calls{"A3 set[]", "B1 set[]"}));
    EXPECT_EQ(Queued(), 0u);
  }
}

TEST_F(ChangePipelineTest, FailedSignInFailsItsGroupAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char* refusedAccount;  // the account whose sign-in fails
    Calls requests;
    Calls failed;  // items that end Failed with the sign-in's text
  };
  const std::vector<Case> cases = {
      // No session was opened for a refused account: nothing signs it out.
      {"first group refused",
       "A",
       {"A1 signin", "B1 signin", "B1 set[key-B]", "B1 signout"},
       {"A1", "A2"}},
      {"last group refused",
       "B",
       {"A1 signin", "A1 set[key-A]", "A2 set[key-A]", "A2 signout", "B1 signin"},
       {"B1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    std::vector<std::shared_ptr<RecordingBump>> items = {Item("A1", "A"), Item("A2", "A"),
                                                         Item("B1", "B")};
    auto executor = Executor();
    for (auto* bump : {executor.get(), items[0].get(), items[1].get(), items[2].get()})
      bump->policy.signInPerGroup = true;
    for (auto& item : items) {
      item->onExecute = [&](RecordingBump& self, int op) {
        if (op != OpSignIn || self.GetUserName() != c.refusedAccount) return true;
        self.SetStatusText("Error: login failed!");
        return false;
      };
      item->QueueChange();
    }
    RunBoth(*executor);

    Calls requests;
    for (const std::string& call : log->Calls())
      if (call.find(" set") != std::string::npos || call.find("sign") != std::string::npos)
        requests.push_back(call);
    EXPECT_EQ(requests, c.requests);
    for (auto& item : items) {
      SCOPED_TRACE(item->name());
      const bool failed =
          std::find(c.failed.begin(), c.failed.end(), item->name()) != c.failed.end();
      EXPECT_EQ(item->GetStatusCode() == StatusCode::Failed, failed);
      if (failed) {
        EXPECT_EQ(item->GetStatus(), "Error: login failed!");
        EXPECT_TRUE(log->Matching("check1", item->name()).empty());
      } else {
        // The other account's change was made and is checked again.
        EXPECT_EQ(log->Matching("check1", item->name()).size(), 1u);
      }
      // Every item is done with: none waits in a list for a run that would fail again.
      EXPECT_EQ(item->GetChangeQueued(), 0);
      EXPECT_EQ(item->GetRunning(), 0);
      EXPECT_EQ(item->IsInChangeList(), 0);
    }
    EXPECT_EQ(Queued(), 0u);
  }
}

TEST_F(ChangePipelineTest, EveryRunFlipsTheToggleAndQueueingFollowsIt) {
  auto executor = Executor();
  EXPECT_EQ(Toggle(), 0);
  executor->ProcessChangeQueue();  // both lists empty
  EXPECT_EQ(Toggle(), 1);
  auto item = Item("A1", "A");
  item->QueueChange();
  EXPECT_EQ(statics.changeLists.Find(29)->lists[1].size(), 1u);
  executor->ProcessChangeQueue();  // drains list 0: nothing to send
  EXPECT_TRUE(log->Matching(" set").empty());
  EXPECT_EQ(Toggle(), 0);
  executor->ProcessChangeQueue();
  EXPECT_EQ(log->Matching(" set"), (Calls{"A1 set[]"}));
}

TEST_F(ChangePipelineTest, NothingToChangeIsNotQueued) {
  struct Case {
    const char* name;
    StatusCode code;
    double bid;
    int engineId;
  };
  const std::vector<Case> cases = {
      {"on target", StatusCode::OnTarget, 0.75, 29},
      {"no new bid", StatusCode::ChangeNeeded, 0.0, 29},
      {"a Yahoo market: no change lists", StatusCode::ChangeNeeded, 0.75, 505},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item("A1", "A", c.engineId);
    item->checkCode = c.code;
    item->checkBid = c.bid;
    item->QueueChange();
    EXPECT_EQ(item->GetStatus(), "checked");
    EXPECT_EQ(item->GetChangeQueued(), 0);
    EXPECT_EQ(item->IsInChangeList(), 0);
  }
  EXPECT_EQ(Queued(), 0u);
}

TEST(ChangeReply, AnAnswerOutside2xxIsAFailedChange) {
  for (const ChangeAnswer answer : {ChangeAnswer::kNoWebPage, ChangeAnswer::kAnyBody}) {
    for (auto [status, result] : {std::pair{200L, 1}, {204L, 1}, {302L, 0}, {404L, 0}, {500L, 0}}) {
      for (const bool broken : {false, true}) {
        HttpReply reply;
        reply.status = status;
        reply.body = "OK";
        reply.bodyBroken = broken;
        // A body cut after a 2xx status: only where the answer is not read is it a change.
        const int expected = broken && answer == ChangeAnswer::kNoWebPage ? 0 : result;
        EXPECT_EQ(ChangePipeline::AcceptChangeReply(reply, answer), expected) << status << broken;
      }
    }
  }
}

// A web page is a server's or a proxy's answer, never the engine's: by its type or by how
// its body opens. Where the engine's answer is not read at all, any 2xx is the change.
TEST(ChangeReply, AWebPageIsAFailedChangeOnlyWhereAnswersAreRead) {
  const struct {
    const char* contentType;
    const char* body;
    int result;  // with ChangeAnswer::kNoWebPage
  } cases[] = {
      {"text/plain", "OK", 1},
      {"text/xml", "<?xml version=\"1.0\"?><boolean>true</boolean>", 1},
      {nullptr, "", 1},
      {"text/html", "done", 0},
      {"Text/HTML; charset=utf-8", "OK", 0},
      {"text/plain", "<html><body><h1>Not Authorized</h1></body></html>", 0},
      {nullptr, " \r\n\t<HTML>", 0},
      {nullptr, "\xEF\xBB\xBF<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html>", 0},
      {"text/xml", "<!DOCTYPE html><html></html>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.contentType ? c.contentType : "no type") + ": " + c.body);
    HttpReply reply;
    reply.status = 200;
    if (c.contentType) reply.headerLines.push_back(std::string("Content-Type: ") + c.contentType);
    reply.body = c.body;
    EXPECT_EQ(ChangePipeline::AcceptChangeReply(reply, ChangeAnswer::kNoWebPage), c.result);
    EXPECT_EQ(ChangePipeline::AcceptChangeReply(reply, ChangeAnswer::kAnyBody), 1);
    EXPECT_EQ(ChangePipeline::ChangeReplyReader(ChangeAnswer::kAnyBody)(reply), 1);
  }
}

TEST_F(ChangePipelineTest, DailyCapHoldsBackOnlyAutomatedRuns) {
  const std::time_t now = testing::Local(2024, 3, 10, 12, 0, 0);
  platform::ScopedClock clock([&] { return now; });
  struct Case {
    const char* name;
    int automated;
    std::time_t changesDay;
    bool queued;
  };
  const std::vector<Case> cases = {
      {"automated, limit reached today", 1, now - 3600, false},
      {"started by the user", 0, now - 3600, true},
      {"automated, limit reached yesterday", 1, now - 86400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item("A1", "A");
    item->SetDailyChangeLimit(24);
    item->SetChanges(24, c.changesDay);
    item->SetAutomated(c.automated);
    item->QueueChange();
    EXPECT_EQ(item->IsInChangeList() == 1, c.queued);
    if (!c.queued) {
      EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
      EXPECT_EQ(item->GetStatus(), texts::kDailyAutomationExceeded);
    }
  }
}

TEST_F(ChangePipelineTest, CountChangeCountsAutomatedChangesPerLocalDay) {
  std::time_t now = testing::Local(2024, 3, 10, 23, 59, 0);
  platform::ScopedClock clock([&] { return now; });
  platform::SharedSignal bidChanged(kBidChangedEventName);
  bidChanged.Reset();  // the signal is the process's: an earlier test may have set it
  auto item = Item("A1", "A");
  item->SetChanges(5, now - 60);

  item->CountChange();  // started by the user: nothing
  EXPECT_EQ(item->GetChangesToday(), 5);
  EXPECT_FALSE(bidChanged.TestAndReset());

  item->SetAutomated(1);
  item->CountChange();
  EXPECT_EQ(item->GetChangesToday(), 6);
  EXPECT_TRUE(bidChanged.TestAndReset());

  now += 120;  // past midnight
  item->CountChange();
  EXPECT_EQ(item->GetChangesToday(), 1);
  EXPECT_EQ(item->ChangesDay(), now);
  EXPECT_TRUE(bidChanged.TestAndReset());
}

TEST_F(ChangePipelineTest, StoppedItemIsNotSent) {
  auto a1 = Item("A1", "A"), a2 = Item("A2", "A");
  auto executor = Executor();
  a1->SetAutomated(1);
  a2->SetAutomated(1);
  // The stop lands after the run looked at the flag, before the request goes out: the
  // request reports success and sends nothing.
  a2->beforeSend = [](RecordingBump& item) { item.SetStopped(1); };
  a1->QueueChange();
  a2->QueueChange();
  a1->SetStopped(1);  // "Stop all" while the change waits
  RunBoth(*executor);

  EXPECT_EQ(log->Matching(" set"), (Calls{"A2 set[]"}));
  for (auto& item : {a1, a2}) {
    EXPECT_EQ(item->GetStatus(), texts::kStopped);
    EXPECT_EQ(item->GetChangesToday(), 0);
    EXPECT_EQ(item->GetRunning(), 0);
    EXPECT_EQ(item->IsInChangeList(), 0);
  }
  EXPECT_TRUE(log->Matching("check1").empty());
  EXPECT_TRUE(log->Matching(" log").empty());
  EXPECT_EQ(Queued(), 0u);
}

// A stop that lands while the change request is on its way: the engine took the change,
// so it is counted, signalled and logged, and only then does the item show "Stopped".
TEST_F(ChangePipelineTest, StopDuringTheRequestKeepsTheMadeChange) {
  for (bool executorStopped : {false, true}) {
    SCOPED_TRACE(executorStopped ? "changer thread stopped" : "item stopped");
    log->Clear();
    auto a1 = Item("A1", "A"), a2 = Item("A2", "A");
    auto executor = Executor();
    platform::SharedSignal bidChanged(kBidChangedEventName);
    const std::uint64_t generation = bidChanged.Generation();
    a1->SetAutomated(1);
    a1->onExecute = [&](RecordingBump& item, int) {
      (executorStopped ? static_cast<Bump&>(*executor) : item).SetStopped(1);
      return true;
    };
    a1->QueueChange();
    a2->QueueChange();
    RunBoth(*executor);

    EXPECT_EQ(a1->GetChangesToday(), 1);
    EXPECT_EQ(bidChanged.Generation(), generation + 1);
    EXPECT_EQ(log->Matching("A1 log").size(), 1u);
    EXPECT_TRUE(log->Matching("A1 check1").empty());
    EXPECT_EQ(a1->GetStatus(), texts::kStopped);
    EXPECT_EQ(a1->GetRunning(), 0);
    EXPECT_EQ(a1->IsInChangeList(), 0);
    // A stopped run sends no more; an item stopped alone does not stop the others.
    EXPECT_EQ(log->Matching(" set").size(), executorStopped ? 1u : 2u);
  }
}

// The change step sends only an amount an engine can take: never one that is not finite,
// below zero, or above the item's max. Such an item fails; the run goes on.
TEST_F(ChangePipelineTest, BidOutsideTheLimitsIsNeverSent) {
  struct Case {
    const char* name;
    double bid;
    bool secondary;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"not a number", std::nan(""), false, false},
      {"infinite", HUGE_VAL, false, false},
      {"negative", -4.99, false, false},
      {"above the max", 1.01, false, false},
      {"at the max", 1.004, false, true},
      {"the secondary max in force", 1.50, true, true},
      {"above the secondary max", 2.01, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto bad = Item("A1", "A"), next = Item("A2", "A");
    auto executor = Executor();
    bad->checkBid = c.bid;
    bad->SetSecondaryActiveOnly(c.secondary);
    for (auto& item : {bad, next}) {
      item->SetBidMax(1.00);
      item->SetSecondaryBidMax(1.50);
      item->QueueChange();
    }
    RunBoth(*executor);
    EXPECT_EQ(log->Matching("A1 set").size(), c.sent ? 1u : 0u);
    EXPECT_EQ(log->Matching("A2 set").size(), 1u);
    if (!c.sent) {
      EXPECT_EQ(bad->GetStatusCode(), StatusCode::Failed);
      EXPECT_EQ(bad->GetStatus(), texts::kBidChangeFailed);
      EXPECT_EQ(bad->GetRunning(), 0);
      EXPECT_EQ(bad->IsInChangeList(), 0);
    }
  }
}

TEST_F(ChangePipelineTest, QueuedItemIsNeverQueuedTwice) {
  auto item = Item("A1", "A");
  auto executor = Executor();
  item->QueueChange();
  // A watchdog pass of the running item while its change waits.
  item->SetWatchdogPendingFlag(1);
  item->SetInWorkQueue(1);
  CBumpThread::RunPass(*item);
  item->QueueChange();
  EXPECT_EQ(log->Matching(" check0").size(), 1u);
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(item->GetRunning(), 1);
  RunBoth(*executor);
  EXPECT_EQ(log->Matching(" set").size(), 1u);
}

TEST_F(ChangePipelineTest, ResetOnEntryClearsAStaleQueuedFlag) {
  for (bool reset : {false, true}) {
    auto item = Item("A1", "A");
    item->policy.resetQueuedOnEntry = reset;
    item->checkCode = StatusCode::OnTarget;
    item->SetChangeQueued(1);
    item->QueueChange();
    EXPECT_EQ(item->GetChangeQueued(), reset ? 0 : 1);
  }
}

TEST_F(ChangePipelineTest, KeywordLookupBeforeQueueing) {
  struct Case {
    const char* name;
    KeywordLookup lookup;
    int idValid;
    const char* accountId;
    bool found;
    bool looksUp;
    bool queued;
    const char* failureText = texts::kKeywordNotFound;  // what a failed lookup leaves
  };
  const std::vector<Case> cases = {
      {"id known", KeywordLookup::WhenIdMissing, 1, "", true, false, true},
      {"id missing, found", KeywordLookup::WhenIdMissing, 0, "acc", true, true, true},
      {"id missing, not found", KeywordLookup::WhenIdMissing, 0, "acc", false, true, false},
      {"lookup not sent", KeywordLookup::WhenIdMissing, 0, "acc", false, true, false,
       texts::kCouldNotConnect},
      {"account missing", KeywordLookup::WhenIdOrAccountMissing, 1, "", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    platform::SharedSignal bidChanged(kBidChangedEventName);
    bidChanged.Reset();
    auto item = Item("A1", "A");
    item->policy.lookup = c.lookup;
    item->SetKeywordIdValidOnly(c.idValid);
    item->SetKeywordIdText("17");
    item->SetAccountId(c.accountId);
    std::string shownDuringLookup;
    item->onExecute = [&](RecordingBump& self, int op) {
      shownDuringLookup = self.GetStatus();
      if (!c.found) self.SetStatusText(c.failureText);
      if (c.found) self.SetKeywordIdValidOnly(1);  // the lookup stores the id it found
      return c.found;
    };
    item->QueueChange();
    EXPECT_EQ(log->Matching(" find").size(), c.looksUp ? 1u : 0u);
    EXPECT_EQ(item->IsInChangeList() == 1, c.queued);
    if (c.looksUp) {
      EXPECT_EQ(shownDuringLookup, texts::kPreparingToChangeBid);
      EXPECT_EQ(bidChanged.IsSet(), c.found);  // the item's new keyword id changed the document
    }
    if (!c.found) {
      EXPECT_EQ(item->GetStatus(), c.failureText);  // the lookup's own text is kept
      EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    }
  }
}

// A stop that lands while the lookup runs: the id it stored still changed the document.
TEST_F(ChangePipelineTest, KeywordLookupStoppedAfterItFoundTheId) {
  platform::SharedSignal bidChanged(kBidChangedEventName);
  bidChanged.Reset();
  auto item = Item("A1", "A");
  item->policy.lookup = KeywordLookup::WhenIdMissing;
  item->SetKeywordIdText("17");
  item->onExecute = [](RecordingBump& self, int op) {
    self.SetKeywordIdValidOnly(1);
    self.SetStopped(1);
    return true;
  };
  item->QueueChange();
  EXPECT_TRUE(bidChanged.IsSet());
  EXPECT_EQ(item->GetStatus(), texts::kStopped);
  EXPECT_EQ(item->IsInChangeList(), 0);
}

TEST_F(ChangePipelineTest, EspottingMarketsShareLocksButNotLists) {
  const ChangePolicy uk = DefaultChangePolicy(4);
  for (int market : {6, 7, 8}) {
    ChangePolicy policy = DefaultChangePolicy(market);
    EXPECT_EQ(policy.lockWord, uk.lockWord);
    EXPECT_EQ(policy.listKey, market);
  }
  EXPECT_NE(DefaultChangePolicy(5).lockWord, uk.lockWord);  // the German market has its own
  EXPECT_EQ(uk.lockWord, "Espotting");                        // names from the engine table
  EXPECT_EQ(DefaultChangePolicy(29).lockWord, "Google");

  auto ukItem = Item("UK1", "A", 4), esItem = Item("ES1", "A", 6);
  auto ukExecutor = Executor(4), esExecutor = Executor(6);
  ukItem->QueueChange();
  esItem->QueueChange();
  bool ukListLockFree = true;
  esItem->onExecute = [&](RecordingBump&, int) {
    // The Es run holds its list semaphore, which is the UK class's one of that name.
    platform::NamedSemaphore ukList(uk.lockWord + "Changer0");
    ukListLockFree = ukList.TryAcquire();
    if (ukListLockFree) ukList.Release();
    return true;
  };
  RunBoth(*esExecutor);
  EXPECT_EQ(log->Matching(" set"), (Calls{"ES1 set[]"}));
  EXPECT_FALSE(ukListLockFree);
  EXPECT_EQ(ukItem->IsInChangeList(), 1);  // the UK list is the UK class's own
  RunBoth(*ukExecutor);
  EXPECT_EQ(log->Matching(" set"), (Calls{"ES1 set[]", "UK1 set[]"}));
}

// Two running copies change bids of one engine: the second waits while the first holds
// the engine's list semaphore, and a first copy killed with SIGKILL frees it.
TEST(ChangeLocksAcrossProcesses, CopiesTakeTurnsAndAKilledHolderFreesTheEngine) {
  testing::TempDir runtime;
  testing::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
  platform::test_support::ChildProcess child([](platform::test_support::ChildProcess& parent) {
    ProgramStatics statics;
    auto log = std::make_shared<CallLog>();
    auto item = std::make_shared<RecordingBump>(log, "C1", "A");
    auto executor = std::make_shared<RecordingBump>(log, "executor", "");
    item->onExecute = [&](RecordingBump&, int op) {
      parent.Send('h');  // holding the engine's list semaphore until killed
      parent.Receive();
      return true;
    };
    item->QueueChange();
    executor->ProcessChangeQueue();
    executor->ProcessChangeQueue();
    return 1;
  });
  ASSERT_EQ(child.Receive(), 'h');

  ProgramStatics statics;
  statics.changeLists.SetRunPause(std::chrono::milliseconds(1));
  auto log = std::make_shared<CallLog>();
  auto item = std::make_shared<RecordingBump>(log, "P1", "A");
  auto executor = std::make_shared<RecordingBump>(log, "executor", "");
  std::atomic<bool> killed{false};
  std::atomic<bool> queuedBeforeKill{false};
  std::thread worker([&] {
    item->QueueChange();  // needs list 0, which the child holds
    queuedBeforeKill = !killed.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  killed = true;
  child.Kill();
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  worker.join();
  EXPECT_FALSE(queuedBeforeKill.load());
  EXPECT_EQ(item->IsInChangeList(), 1);
  executor->ProcessChangeQueue();
  executor->ProcessChangeQueue();
  EXPECT_EQ(log->Matching(" set"), (Calls{"P1 set[]"}));
}

// Another running copy holds the engine's WhichChanger for as long as it likes: a stopped
// item and a stopped changer thread give up waiting for it at once.
TEST(ChangeLocksAcrossProcesses, AStopEndsTheWaitForALockAnotherCopyHolds) {
  testing::TempDir runtime;
  testing::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
  const std::string which = DefaultChangePolicy(29).lockWord + "WhichChanger";
  platform::test_support::ChildProcess child([&](platform::test_support::ChildProcess& parent) {
    platform::NamedSemaphore held(which);
    if (!held.Acquire()) return 1;
    parent.Send('h');
    parent.Receive();  // holds it until the parent says or ends
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'h');

  ProgramStatics statics;
  auto log = std::make_shared<CallLog>();
  auto item = std::make_shared<RecordingBump>(log, "P1", "A");
  std::thread worker([&] { item->QueueChange(); });
  ASSERT_TRUE(testing::WaitUntil([&] { return item->GetStatus() == texts::kChangePending; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  item->SetStopped(1);
  worker.join();
  EXPECT_EQ(item->GetStatus(), texts::kStopped);
  EXPECT_EQ(item->IsInChangeList(), 0);

  {
    ChangerThread changer(nullptr, [&](int id, const Bump&) -> std::shared_ptr<Bump> {
      if (id != 29) return nullptr;
      return std::make_shared<RecordingBump>(log, "executor", "");
    });
    changer.SetSleep(std::chrono::milliseconds(1));
    ASSERT_TRUE(changer.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its run waits for the lock
    changer.Stop();
  }
  // Both gave up while the other copy still held the lock.
  platform::NamedSemaphore probe(which);
  EXPECT_FALSE(probe.TryAcquire());
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

// --- Job drivers ---------------------------------------------------------------------

// Job rules: accounts without a request (A), the creatives job (C), or none (-).
struct JobCase {
  const char* name;
  int job;
  char rules;
  KeywordPaging paging;
  // Results of the successive requests: 1 a page with a keyword, 2 a page without one,
  // 0 a failed page, 3 a page after which the item is stopped, 4 the engine's "no more
  // keywords" reply (a failed request that marks the end).
  std::vector<int> pages;
  int requests;
  bool result;
};

TEST_F(ChangePipelineTest, JobDriverVariants) {
  const auto single = KeywordPaging::SinglePage;
  const auto three = KeywordPaging::UntilThreeFailures;
  const auto first = KeywordPaging::UntilFirstFailure;
  const std::vector<JobCase> cases = {
      {"single page", OpGetKeywords, '-', single, {1}, 1, true},
      {"single page fails", OpGetKeywords, '-', single, {0}, 1, false},
      {"single page, no keywords", OpGetKeywords, '-', single, {4}, 1, true},
      {"three failures over the job", OpGetKeywords, '-', three, {1, 0, 1, 0, 1, 0, 1}, 6, false},
      {"first failure", OpGetKeywords, '-', first, {1, 1, 0, 1}, 3, false},
      {"a page adds nothing", OpGetKeywords, '-', three, {1, 2, 1}, 2, true},
      {"no more keywords past the last page", OpGetKeywords, '-', first, {1, 1, 4, 1}, 3, true},
      {"a failure before the end", OpGetKeywords, '-', three, {1, 0, 1, 4}, 4, true},
      {"stopped", OpGetKeywords, '-', first, {1, 3, 1}, 2, false},
      {"page cap", OpGetKeywords, '-', first, std::vector<int>(kMaxKeywordPages + 1, 1),
       kMaxKeywordPages, false},
      {"accounts without request", OpGetAccounts, 'A', single, {}, 0, true},
      {"no accounts", OpGetAccounts, '-', single, {}, 0, false},
      {"creatives", OpGetCreatives, 'C', single, {1}, 1, true},
      {"no creatives", OpGetCreatives, '-', single, {}, 0, false},
      {"campaigns", OpGetCampaigns, 'A', three, {}, 0, false},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item("W", "A");
    item->policy.accountsWithoutRequest = c.rules == 'A';
    item->policy.creativesJob = c.rules == 'C';
    item->policy.keywordPaging = c.paging;
    item->SetXmlJob(c.job);
    item->AddKeyword();  // left from an earlier job: emptied first
    size_t next = 0;
    item->onExecute = [&](RecordingBump& self, int op) {
      int page = next < c.pages.size() ? c.pages[next] : 0;
      ++next;
      if (page == 1 || page == 3) self.AddKeyword();
      if (page == 3) self.SetStopped(1);
      if (page == 4) self.MarkEnded();
      return page != 0 && page != 4;
    };
    EXPECT_EQ(item->RunXmlJob(), c.result);
    EXPECT_EQ(next, static_cast<size_t>(c.requests));
  }
}

// A download that reaches the record cap ends there, failed, keeping the records up to
// the cap; the cap is a setting, and far above any real account without one.
TEST_F(ChangePipelineTest, ADownloadStopsAtTheRecordCapWithWhatItHas) {
  testing::ScopedProfile profile;
  EXPECT_EQ(MaxDownloadRecords(), 200000u);
  profile->WriteInt("Settings", "maxDownloadRecords", 250);
  for (const KeywordPaging paging : {KeywordPaging::SinglePage, KeywordPaging::UntilFirstFailure}) {
    auto item = Item("W", "A");
    item->policy.keywordPaging = paging;
    item->SetXmlJob(OpGetKeywords);
    int requests = 0;
    item->onExecute = [&](RecordingBump& self, int) {
      ++requests;
      const int page = paging == KeywordPaging::SinglePage ? 1000 : 100;
      for (int i = 0; i < page; ++i) self.AddKeyword();
      return true;
    };
    EXPECT_FALSE(item->RunXmlJob());
    EXPECT_EQ(requests, paging == KeywordPaging::SinglePage ? 1 : 3);
    EXPECT_EQ(item->KeywordCount(), 250u);
    EXPECT_EQ(item->GetStatus(), "More than 250 records: the rest were left out.");
  }
}

// A download that the page limit ends while its pages still bring keywords stops failed,
// like one at the record cap: what it read stays, and the status says where it was cut.
TEST_F(ChangePipelineTest, ADownloadStopsAtThePageLimitWithWhatItHas) {
  for (const KeywordPaging paging :
       {KeywordPaging::UntilFirstFailure, KeywordPaging::UntilThreeFailures}) {
    auto item = Item("W", "A");
    item->policy.keywordPaging = paging;
    item->SetXmlJob(OpGetKeywords);
    int requests = 0;
    item->onExecute = [&](RecordingBump& self, int) {
      ++requests;
      self.AddKeyword();
      return true;
    };
    EXPECT_FALSE(item->RunXmlJob());
    EXPECT_EQ(requests, kMaxKeywordPages);
    EXPECT_EQ(item->KeywordCount(), static_cast<size_t>(kMaxKeywordPages));
    EXPECT_EQ(item->GetStatus(), "More than 1000 pages: the rest were left out.");
  }
}

TEST_F(ChangePipelineTest, ActivityReportCycle) {
  struct Case {
    const char* name;
    int failingOp;  // -1: none
    bool stopDuringFailure;
    int useAccountId;
    Calls requests;
  };
  const std::vector<Case> cases = {
      {"all steps", -1, false, 1, {"session", "signin", "account-page", "select", "signout"}},
      {"no account id", -1, false, 0, {"session", "signin", "account-page", "signout"}},
      {"sign-in fails", OpSignIn, false, 1, {"session", "signin"}},
      {"stopped meanwhile",
       OpOpenSession,
       true,
       1,
       {"session", "signin", "account-page", "signout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    auto item = Item("R", "A");
    item->SetUseAccountId(c.useAccountId);
    item->onExecute = [&](RecordingBump& self, int op) {
      if (op != c.failingOp) return true;
      if (c.stopDuringFailure) self.SetStopped(1);
      return false;
    };
    item->RetrieveActivityReport();
    Calls requests;
    for (const std::string& call : log->Calls()) requests.push_back(call.substr(2));
    EXPECT_EQ(requests, c.requests);
  }
  auto stopped = Item("S", "A");
  stopped->SetStopped(1);
  log->Clear();
  stopped->RetrieveActivityReport();
  EXPECT_TRUE(log->Calls().empty());
}

TEST(ProgramStatics, InnermostRegistryIsCurrentUntilItEnds) {
  ProgramStatics outer;
  {
    ProgramStatics inner;
    EXPECT_EQ(&ProgramStatics::Current(), &inner);
    EXPECT_EQ(&Bump::GetAuthorizationList(), &inner.authorizationList);
  }
  EXPECT_EQ(&ProgramStatics::Current(), &outer);
}

}  // namespace
}  // namespace halvory

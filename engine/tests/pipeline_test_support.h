#pragma once
// Helpers of the work queue, change pipeline and changer thread tests: an engine adapter
// whose check gives a scripted result and whose requests are recorded in one log that
// several items share, and the fixture those tests start from.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/bump.h"
#include "engine/change_pipeline.h"
#include "engine/program_statics.h"
#include "engine/tests/test_support.h"
#include "platform/notifier.h"

namespace halvory::testing {

// Calls of several items in the order they happened, as "<item> <call>".
class CallLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls whose text contains `part`, in order; with an item, only that item's.
  std::vector<std::string> Matching(const std::string& part, const std::string& item = "") const {
    std::vector<std::string> out;
    for (const std::string& call : Calls()) {
      bool ofItem = item.empty() || (call.compare(0, item.size(), item) == 0 &&
                                     call.size() > item.size() && call[item.size()] == ' ');
      if (ofItem && call.find(part) != std::string::npos) out.push_back(call);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline std::string OpName(int op) {
  switch (op) {
    case OpCheckRank:
      return "rank";
    case OpOpenSession:
      return "session";
    case OpSignIn:
      return "signin";
    case OpOpenAccountPage:
      return "account-page";
    case OpSelectAccount:
      return "select";
    case OpFindListing:
      return "find";
    case OpSetBid:
      return "set";
    case OpSignOut:
      return "signout";
    case OpGetAccounts:
      return "accounts";
    case OpGetCreatives:
      return "creatives";
    case OpGetKeywords:
      return "keywords";
    default:
      return "op" + std::to_string(op);
  }
}

class RecordingBump : public Bump {
 public:
  RecordingBump(std::shared_ptr<CallLog> log, std::string name, std::string account,
                int engineId = 29)
      : log_(std::move(log)), name_(std::move(name)) {
    SetEngineId(engineId);
    SetUserName(account);
    SetKeyword(name_);
    SetBidMax(1.00);  // above every scripted new bid
    policy = DefaultChangePolicy(engineId);
  }

  // The check leaves this code and new bid; onCheck runs first when set.
  StatusCode checkCode = StatusCode::ChangeNeeded;
  double checkBid = 0.75;
  std::function<void(RecordingBump&)> onCheck;
  // Result of a request; every request succeeds without one. A sign-in leaves the key
  // "key-<account>" in sessionKey. As the request routine does, a request goes out
  // (OnRequestSent) unless the item is stopped when it starts; beforeSend runs first.
  std::function<bool(RecordingBump&, int op)> onExecute;
  std::function<void(RecordingBump&)> beforeSend;
  ChangePolicy policy;

  void CheckStatus(int bidChanged, int deferLog) override {
    log_->Add(name_ + " check" + std::to_string(bidChanged));
    if (onCheck) onCheck(*this);
    WithResults([&] {
      statusCode = checkCode;
      newBid = checkBid;
    });
    SetStatus("checked");
  }
  bool Execute(int op) override {
    std::string call = name_ + " " + OpName(op);
    if (op == OpSetBid) call += "[" + GetSessionKey() + "]";
    log_->Add(call);
    if (beforeSend) beforeSend(*this);
    if (!IsStopped()) OnRequestSent();
    if (op == OpSignIn) SetSessionKey("key-" + GetUserName());
    return onExecute ? onExecute(*this, op) : true;
  }
  void LogBid() override { log_->Add(name_ + " log"); }
  ChangePolicy ChangeRules() const override { return policy; }

  // Fields the tests set directly.
  void SetAutomated(int value) { automatedRun = value; }
  void SetChanges(int count, std::time_t day) {
    WithResults([&] {
      changesToday = count;
      changesDay = day;
    });
  }
  std::time_t ChangesDay() const { return GetChangesDay(); }
  void SetDailyChangeLimit(int limit) {
    WithResults([&] { dailyChangeLimit = limit; });
  }
  void SetSecondaryActiveOnly(int active) {
    WithResults([&] { secondaryActive = active; });
  }
  void SetKeywordIdValidOnly(int valid) {
    WithResults([&] { keywordIdValid = valid; });
  }
  void SetKeywordIdText(const std::string& id) {
    WithResults([&] { keywordId = id; });
  }
  void MarkEnded() { MarkKeywordsEnded(); }
  void AddKeyword() {
    WithResults([&] { keywordList.push_back(std::make_unique<Keyword>()); });
  }
  size_t KeywordCount() {
    return WithResults([&] { return keywordList.size(); });
  }
  void SetWatchdogPendingFlag(int value) { watchdogPending = value; }
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<CallLog> log_;
  std::string name_;
};

// Polls `done` until it holds, however long that takes (ctest's limit ends a hang); true.
inline bool WaitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Named objects in a runtime folder of the test's own, a registry of the test's own with
// a change-run pause of 1 ms, a window for the items' messages, and one call log.
class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() { statics.changeLists.SetRunPause(std::chrono::milliseconds(1)); }

  // A running item of `account` on the engine, its messages going to `sink`.
  std::shared_ptr<RecordingBump> Item(const std::string& name, const std::string& account = "A",
                                      int engineId = 29) {
    auto item = std::make_shared<RecordingBump>(log, name, account, engineId);
    item->SetNotifyWindow(sink.id());
    item->SetRunning(1);
    return item;
  }

  TempDir runtime;
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
  ProgramStatics statics;
  platform::RecordingSink sink;
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

}  // namespace halvory::testing

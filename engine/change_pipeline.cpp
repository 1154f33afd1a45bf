#include "engine/change_pipeline.h"

#include "engine/engine_names.h"

#include <algorithm>
#include <climits>

#include "engine/bid_decision.h"
#include "engine/bump.h"
#include "engine/http/request.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {

namespace {

constexpr int kFirstListKey = 2;
constexpr int kLastListKey = 31;
constexpr int kYahooListKey = 500;

int PairIndex(int listKey) {
  if (listKey >= kFirstListKey && listKey <= kLastListKey) return listKey - kFirstListKey;
  if (listKey == kYahooListKey) return kLastListKey - kFirstListKey + 1;
  return -1;
}

void Remove(std::vector<std::shared_ptr<Bump>>& list, const std::shared_ptr<Bump>& item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// --- Policy rows -------------------------------------------------------------------

bool HasChangeRun(int engineId) {
  return PairIndex(engineId) >= 0;
}

ChangePolicy DefaultChangePolicy(int engineId) {
  ChangePolicy policy;
  if (!HasChangeRun(engineId)) return policy;
  // The engine table names the semaphores; the Espotting markets Es, Fr and It share
  // those of the UK class while keeping their own lists.
  const EngineInfo* engine = FindEngine(engineId);
  policy.lockWord = engine && engine->lockWord ? engine->lockWord : "";
  policy.listKey = engineId;
  return policy;
}

// --- ChangeLists ---------------------------------------------------------------------

ChangeListPair* ChangeLists::Find(int listKey) {
  int index = PairIndex(listKey);
  return index < 0 ? nullptr : &pairs_[index];
}

ChangeLists::Locks& ChangeLists::LocksFor(const std::string& lockWord) {
  std::lock_guard lock(locksMutex_);
  std::unique_ptr<Locks>& locks = locks_[lockWord];
  if (!locks) locks = std::make_unique<Locks>(lockWord);
  return *locks;
}

void ChangeLists::SetRunPause(std::chrono::milliseconds pause) {
  std::lock_guard lock(pauseMutex_);
  pause_ = pause;
}

std::chrono::milliseconds ChangeLists::RunPause() const {
  std::lock_guard lock(pauseMutex_);
  return pause_;
}

void ChangeLists::Pause() {
  std::unique_lock lock(pauseMutex_);
  pauseCut_.wait_for(lock, pause_, [this] { return cut_; });
}

bool ChangeLists::Acquire(platform::NamedSemaphore& semaphore, const RequestOwner& waiter) {
  constexpr std::chrono::milliseconds kSlice(20);
  for (;;) {
    {
      std::lock_guard lock(pauseMutex_);
      if (cut_) return false;
    }
    if (waiter.IsStopped()) return false;
    if (semaphore.Acquire(kSlice)) return true;
  }
}

void ChangeLists::CutPauses(bool cut) {
  {
    std::lock_guard lock(pauseMutex_);
    cut_ = cut;
  }
  pauseCut_.notify_all();
}

// --- Queueing ----------------------------------------------------------------------

bool ChangePipeline::NeedsLookup(Bump& item, KeywordLookup lookup) {
  if (lookup == KeywordLookup::None) return false;
  return item.WithResults([&] {
    bool missing = !item.keywordIdValid || item.keywordId.empty();
    if (lookup == KeywordLookup::WhenIdOrAccountMissing)
      missing = missing || item.accountId.empty();
    return missing;
  });
}

void ChangePipeline::QueueChange(Bump& item, const ChangePolicy& policy) {
  // An item whose change is queued already belongs to the change run until the run has
  // finished it; a second pass (a watchdog pass) neither checks nor queues it again.
  if (item.inChangeList.load()) return;
  if (policy.resetQueuedOnEntry) item.changeQueued = 0;
  if (item.IsStopped()) {
    item.SetStatus(texts::kStopped);
    return;
  }
  item.CheckStatus(0, 1);
  if (item.IsStopped()) {
    item.SetStatus(texts::kStopped);
    return;
  }
  if (!policy.QueuesChanges()) return;

  bool needed = false;
  bool capped = false;
  item.WithResults([&] {
    needed = item.statusCode == StatusCode::ChangeNeeded && item.newBid != 0.0;
    // A run the user started is never capped.
    capped = needed && item.automatedRun.load() &&
             DailyCapReached(item.changesToday, item.changesDay, item.dailyChangeLimit);
    if (capped) item.statusCode = StatusCode::Failed;
  });
  if (!needed) return;
  if (capped) {
    item.SetStatus(policy.dailyCapText);
    return;
  }

  if (NeedsLookup(item, policy.lookup)) {
    item.SetStatus(texts::kPreparingToChangeBid);
    if (!item.Execute(OpFindListing)) {
      // The policy's text, or the lookup's own: "Keyword(s) not found in this account."
      // when the account has no such keyword, or why the lookup failed.
      item.SetStatusCode(StatusCode::Failed);
      if (policy.lookupFailedText)
        item.SetStatus(policy.lookupFailedText);
      else
        item.NotifyChanged();
      return;
    }
    // An item that holds a keyword id now has a changed document, also when a stop
    // follows (a stopped lookup that sent nothing stored none).
    if (!NeedsLookup(item, KeywordLookup::WhenIdMissing)) item.SignalBidChanged();
    if (item.IsStopped()) {
      item.SetStatus(texts::kStopped);
      return;
    }
  }

  item.SetStatus(texts::kChangePending);
  // Only an item that a shared owner keeps alive can wait in a list.
  std::shared_ptr<Bump> shared = item.weak_from_this().lock();
  if (!shared) return;
  ChangeLists& lists = ProgramStatics::Current().changeLists;
  ChangeListPair* pair = lists.Find(policy.listKey);
  if (!pair) return;
  ChangeLists::Locks& locks = lists.LocksFor(policy.lockWord);
  // Another running copy may hold the engine for a long run: a stop ends the wait.
  auto stoppedWaiting = [&] {
    if (item.IsStopped()) item.SetStatus(texts::kStopped);
  };
  if (!lists.Acquire(locks.which, item)) return stoppedWaiting();
  int index = pair->toggle;
  bool listHeld = lists.Acquire(locks.List(index), item);
  locks.which.Release();
  if (!listHeld) return stoppedWaiting();
  pair->lists[index].push_back(std::move(shared));
  // Marked before the list is given back, so a run that takes the item at once never
  // finds these set after it has finished it.
  item.inChangeList = 1;
  item.changeQueued = 1;
  locks.List(index).Release();
}

bool ChangePipeline::ChangeAtOnce(Bump& item, const ImmediateChange& rules) {
  if (item.IsStopped()) {
    item.SetStatus(texts::kStopped);
    return false;
  }
  item.CheckStatus(0, 1);
  if (item.IsStopped()) {
    item.SetStatus(texts::kStopped);
    return false;
  }
  bool needed = false;
  bool capped = false;
  item.WithResults([&] {
    needed = item.statusCode == StatusCode::ChangeNeeded && item.newBid != 0.0;
    capped = needed && DailyCapReached(item.changesToday, item.changesDay, item.dailyChangeLimit);
    if (capped) item.statusCode = StatusCode::Failed;
  });
  if (!needed) return false;
  if (capped) {
    item.SetStatus(rules.dailyLimitText);
    return false;
  }

  if (rules.lookUpListing && NeedsLookup(item, KeywordLookup::WhenIdMissing)) {
    item.SetStatus(texts::kPreparingToChangeBid);
    if (!item.Execute(OpFindListing)) {
      item.SetStatusCode(StatusCode::Failed);
      item.NotifyChanged();
      return false;
    }
    // The item holds a new listing id: its document has changed, also when a stop
    // follows. A stopped lookup that sent nothing stored none.
    if (!NeedsLookup(item, KeywordLookup::WhenIdMissing)) item.SignalBidChanged();
    if (item.IsStopped()) {
      item.SetStatus(texts::kStopped);
      return false;
    }
  }

  if (!item.WithResults([&] { return BidSendable(item, item.Policy()); })) {
    // A bid no engine should get is not sent.
    item.SetStatusCode(StatusCode::Failed);
    item.SetStatus(texts::kBidChangeFailed);
    return false;
  }
  item.SetStatus(texts::kChangingBid);
  const unsigned requestsBefore = item.RequestsSent();
  const bool changed = item.Execute(OpSetBid);
  // A stopped item's request that never went out reports success and made nothing.
  const bool taken = changed && item.RequestsSent() != requestsBefore;
  if (item.IsStopped()) {
    // A bid the engine took still counts against today's changes and goes to the bid
    // log, though no re-check follows.
    if (taken) {
      item.SetStatusCode(StatusCode::OnTarget);
      item.SetStatus(texts::kBidChanged);
      item.LogBid();
      item.CountChangeOfAnyRun();
    }
    item.SetStatus(texts::kStopped);
    return taken;
  }
  if (changed) {
    item.SetStatusCode(StatusCode::OnTarget);
    item.SetStatus(texts::kBidChanged);
    if (rules.recheck)
      item.CheckStatus(1, 0);
    else
      item.LogBid();
    item.CountChangeOfAnyRun();
  } else {
    item.NotifyChanged();
  }
  if (item.IsStopped()) {
    item.SetStatus(texts::kStopped);
    return changed;
  }
  if (!changed) item.SetStatusCode(StatusCode::Failed);
  return changed;
}

// --- The change run ----------------------------------------------------------------

void ChangePipeline::Finish(Bump& item) {
  item.RestartWatchdog();
  item.changeQueued = 0;
  item.inChangeList = 0;
  item.running = 0;
  item.changed = 1;
}

void ChangePipeline::SendChanges(Bump& executor, const ChangePolicy& policy,
                                 std::vector<std::shared_ptr<Bump>>& list,
                                 std::vector<Sent>& done) {
  // An item that reached the run stopped is not sent: it ends "Stopped" and leaves the list.
  auto leaveStopped = [&](const std::shared_ptr<Bump>& item) {
    Remove(list, item);
    item->SetStatus(texts::kStopped);
    Finish(*item);
  };

  bool ok = true;
  while (ok && !list.empty() && !executor.IsStopped()) {
    const std::string account = list.front()->GetUserName();
    std::vector<std::shared_ptr<Bump>> group;
    for (const std::shared_ptr<Bump>& item : list) {
      if (item->GetUserName() == account)
        group.push_back(item);
      else if (policy.order == ChangeOrder::ListOrder)
        break;
    }

    std::string key;
    std::shared_ptr<Bump> lastVisited;
    if (policy.signInPerGroup) {
      while (!group.empty() && group.front()->IsStopped()) {
        leaveStopped(group.front());
        group.erase(group.begin());
      }
      if (group.empty()) continue;
      lastVisited = group.front();
      bool signedIn = false;
      RunCaught(*lastVisited, [&] { signedIn = lastVisited->Execute(OpSignIn); });
      if (signedIn) {
        key = lastVisited->GetSessionKey();
      } else {
        // The group cannot be sent: its items leave the list Failed with the sign-in's
        // text, and the run goes on with the next account. No session was opened, so
        // none is closed.
        const std::string reason = lastVisited->GetStatus();
        for (const std::shared_ptr<Bump>& item : group) {
          Remove(list, item);
          item->SetStatusCode(StatusCode::Failed);
          item->SetStatus(reason);
          Finish(*item);
        }
        group.clear();
        lastVisited.reset();
      }
    }

    for (const std::shared_ptr<Bump>& item : group) {
      if (!ok || executor.IsStopped()) break;
      if (item->IsStopped()) {
        leaveStopped(item);
        continue;
      }
      lastVisited = item;
      if (!item->WithResults([&] { return BidSendable(*item, item->Policy()); })) {
        // A bid no engine should get is not sent; the rest of the run goes on.
        Remove(list, item);
        item->SetStatusCode(StatusCode::Failed);
        item->SetStatus(policy.failedChangeText ? policy.failedChangeText
                                                : texts::kBidChangeFailed);
        Finish(*item);
        continue;
      }
      item->SetStatus(texts::kChangingBid);
      if (policy.signInPerGroup)
        item->SetSessionKey(key);
      else if (policy.clearSessionKey)
        item->SetSessionKey(std::string());
      const unsigned requestsBefore = item->RequestsSent();
      bool taken = false;
      item->MarkChangeRefused(false);
      RunCaught(*item, [&] { taken = item->Execute(OpSetBid); });
      Remove(list, item);
      // Whether the change was made is the request's answer, not the stop flag's: a stop
      // that lands while the request is on its way does not undo what the engine took.
      // A stopped item's request that never went out reports success and made nothing.
      const bool wentOut = item->RequestsSent() != requestsBefore;
      if (taken && (wentOut || !item->IsStopped())) {
        item->CountChange();
        done.push_back({item, Outcome::Changed});
      } else if (item->IsStopped()) {
        item->SetStatus(texts::kStopped);
        Finish(*item);
      } else {
        ok = false;
        item->SetStatusCode(StatusCode::Failed);
        // A refusal in the engine's own words keeps them.
        if (policy.failedChangeText && !item->ChangeRefused())
          item->SetStatus(policy.failedChangeText);
        else
          item->NotifyChanged();
        Finish(*item);
      }
    }

    if (policy.signInPerGroup && lastVisited) {
      lastVisited->SetSessionKey(key);
      RunCaught(*lastVisited, [&] { lastVisited->Execute(OpSignOut); });
    }
  }
}

void ChangePipeline::RunChangeQueue(Bump& executor, const ChangePolicy& policy) {
  if (!policy.QueuesChanges()) return;
  ChangeLists& lists = ProgramStatics::Current().changeLists;
  ChangeListPair* pair = lists.Find(policy.listKey);
  if (!pair) return;
  ChangeLists::Locks& locks = lists.LocksFor(policy.lockWord);

  if (!lists.Acquire(locks.which, executor)) return;
  int index = 1 - pair->toggle;  // the list QueueChange is not filling
  bool listHeld = lists.Acquire(locks.List(index), executor);
  locks.which.Release();
  if (!listHeld) return;

  std::vector<Sent> done;
  SendChanges(executor, policy, pair->lists[index], done);
  // Items whose change went through are checked again once the engine had time to take
  // the change, also when a later change of the run failed.
  if (!done.empty()) lists.Pause();
  for (const Sent& sent : done) {
    Bump& item = *sent.item;
    if (executor.IsStopped() || item.IsStopped()) {
      // The change was made: it goes to the bid log, though no re-check follows.
      item.LogBid();
      item.SetStatus(texts::kStopped);
    } else {
      RunCaught(item, [&] { item.CheckStatus(1, 0); });
      if (item.GetStatusCode() != StatusCode::Failed) item.LogBid();
    }
    Finish(item);
  }
  locks.List(index).Release();

  if (lists.Acquire(locks.which, executor)) {
    pair->toggle = 1 - pair->toggle;
    locks.which.Release();
  }
}

namespace {

// Whether the reply is a web page: of the type text/html, or a body that opens with
// "<html" or "<!DOCTYPE html" (any case) after white space.
bool IsHtmlPage(const HttpReply& reply) {
  const ReplyText header = reply.Header("Content-Type");
  if (header.substr(0, header.find(';')).Trimmed(" \t").EqualsAsciiNoCase("text/html")) return true;
  std::string_view body = reply.body;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  body.remove_prefix(std::min(body.find_first_not_of(" \t\r\n"), body.size()));
  auto opens = [&](std::string_view tag) {
    return body.size() >= tag.size() && platform::AsciiEqualNoCase(body.substr(0, tag.size()), tag);
  };
  return opens("<html") || opens("<!DOCTYPE html");
}

}  // namespace

int ChangePipeline::AcceptChangeReply(const HttpReply& reply, ChangeAnswer answer) {
  if (reply.status < 200 || reply.status >= 300) return 0;
  if (answer == ChangeAnswer::kAnyBody) return 1;
  return !reply.bodyBroken && !IsHtmlPage(reply) ? 1 : 0;
}

void ChangePipeline::MarkChange(HttpRequest& request, ChangeAnswer answer) {
  request.changesEngine = true;
  request.readsBrokenReply = answer == ChangeAnswer::kAnyBody;
}

std::function<int(const HttpReply&)> ChangePipeline::ChangeReplyReader(ChangeAnswer answer) {
  return [answer](const HttpReply& reply) { return AcceptChangeReply(reply, answer); };
}

// --- Job drivers -------------------------------------------------------------------

bool ChangePipeline::DownloadKeywords(Bump& item, KeywordPaging paging) {
  item.WithResults([&] { item.keywordList.clear(); });
  item.keywordsEnded = 0;
  // A failed request ends the download normally when its reply said "no more keywords".
  const auto ended = [&] { return item.keywordsEnded.exchange(0) != 0; };
  if (paging == KeywordPaging::SinglePage) {
    const bool ok = item.Execute(OpGetKeywords);
    if (item.KeywordCapReached()) return false;
    return !item.IsStopped() && (ok || ended());
  }
  // Page after page, each request fetching the next page into keywordList. A stop ends
  // the download failed, whatever its last request says.
  int failures = 0;
  for (int pages = 0; pages < kMaxKeywordPages; ++pages) {
    if (item.IsStopped()) return false;
    size_t before = item.WithResults([&] { return item.keywordList.size(); });
    const bool ok = item.Execute(OpGetKeywords);
    if (item.IsStopped() || item.KeywordCapReached()) return false;
    if (ok) {
      if (item.WithResults([&] { return item.keywordList.size(); }) == before) return true;
    } else if (ended()) {
      return true;
    } else if (paging == KeywordPaging::UntilFirstFailure || ++failures >= 3) {
      return false;
    }
  }
  // The limit cut the download: the keywords read so far stay, the job fails.
  item.SetStatusText(platform::Format(texts::kPageCapReached, kMaxKeywordPages));
  return false;
}

bool ChangePipeline::RunXmlJob(Bump& item, const ChangePolicy& policy) {
  switch (item.xmlJob.load()) {
    case OpGetAccounts:
      return policy.accountsWithoutRequest;
    case OpGetCreatives:
      if (!policy.creativesJob) return false;
      item.WithResults([&] { item.creativeList.clear(); });
      return item.Execute(OpGetCreatives);
    case OpGetKeywords:
      return DownloadKeywords(item, policy.keywordPaging);
    default:
      return false;
  }
}

void ChangePipeline::RetrieveActivityReport(Bump& item) {
  if (item.IsStopped()) return;
  for (int op : {OpOpenSession, OpSignIn, OpOpenAccountPage}) {
    // A failure ends the cycle at once, without signing out, unless the item was stopped.
    if (!item.Execute(op) && !item.IsStopped()) return;
  }
  if (!item.IsStopped() && item.GetUseAccountId()) item.Execute(OpSelectAccount);
  item.Execute(OpSignOut);
}

// --- Bump's side of the pipeline ----------------------------------------------------

ChangePolicy Bump::ChangeRules() const {
  return DefaultChangePolicy(GetEngineId());
}

void Bump::QueueChange() {
  ChangePipeline::QueueChange(*this, ChangeRules());
}

void Bump::ProcessChangeQueue() {
  ChangePipeline::RunChangeQueue(*this, ChangeRules());
}

bool Bump::RunXmlJob() {
  return ChangePipeline::RunXmlJob(*this, ChangeRules());
}

void Bump::RetrieveActivityReport() {
  ChangePipeline::RetrieveActivityReport(*this);
}

void Bump::CountChange() {
  if (automatedRun.load()) CountChangeOfAnyRun();
}

void Bump::CountChangeOfAnyRun() {
  {
    std::lock_guard lock(mutex_);
    std::time_t now = platform::Now();
    if (IsSameLocalDay(changesDay, now)) {
      if (changesToday < INT_MAX) ++changesToday;  // a count a file gave may be the largest
    } else {
      changesDay = now;
      changesToday = 1;
    }
  }
  SignalBidChanged();
}

void Bump::SignalBidChanged() {
  if (changeEvent) {
    changeEvent->Set();
  } else {
    platform::SharedSignal(kBidChangedEventName).Set();
  }
}

}  // namespace halvory

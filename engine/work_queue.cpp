#include "engine/work_queue.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/thread_lent.h"

namespace halvory {

// --- CBumpQueue ----------------------------------------------------------------------

void CBumpQueue::SetEnabled(const int& value) {
  enabled_ = value;
  WakeWaiters();
}

void CBumpQueue::Push(std::shared_ptr<Bump> item) {
  if (!enabled_.load() || closed_.load() || !item) return;
  try {
    item->SetStopped(0);
    // Marked changed, with no message: the window thread pushes, and shows what it pushed
    // itself (a message to itself would take the locks the workers' messages take).
    item->SetStatusText(texts::kPending);
    item->SetChanged(1);
    item->SetInWorkQueue(1);
    // What fails (for memory) leaves what it was given as it was.
    if (std::unique_lock lock(lock_, std::try_to_lock); lock.owns_lock()) {
      TakeHandedOff();
      Append(std::move(item));
      ++count_;
    } else {
      // Its holder may be a worker that waits for a core behind busy threads: the item is
      // handed over to the lock's next holder.
      handedOff_.Give(std::move(item));
    }
    waiting_.fetch_add(1);
  } catch (...) {
    // Not in the queue: it is stopped as Stop All stops the items it takes, so that it does
    // not show that it waits (nor runs) where no worker will take it.
    StopWaiting(*item);
    throw;
  }
  // A worker that waits is woken; the push itself waits for no thread. One that begins to
  // wait from now on finds the item (WaitForItem counts itself idle before it looks).
  if (idle_.load() > 0) itemArrived_.WakeOne();
}

void CBumpQueue::TakeHandedOff() noexcept {
  HandOff::Chain taken = handedOff_.Take();
  count_ += taken.size();
  unmoved_.Splice(std::move(taken));
  try {
    MoveUnmoved();
  } catch (...) {
    // The rest wait in unmoved_, in their order, for the next holder to move.
  }
}

void CBumpQueue::MoveUnmoved() {
  Items& last = parts_.back();
  while (!unmoved_.empty()) {
    last.push_back(std::move(unmoved_.front()));
    unmoved_.PopFront();
  }
}

void CBumpQueue::Append(std::shared_ptr<Bump>&& item) {
  if (unmoved_.empty()) {
    parts_.back().push_back(std::move(item));
  } else {
    unmoved_.PushBack(std::move(item));
  }
}

std::shared_ptr<Bump> CBumpQueue::TakeHead() noexcept {
  // A part emptied goes when the next item is taken (an item waits in a later one).
  while (parts_.size() > 1 && parts_.front().empty()) parts_.pop_front();
  Items& front = parts_.front();
  std::shared_ptr<Bump> item;
  if (front.empty()) {
    item = std::move(unmoved_.front());
    unmoved_.PopFront();
  } else {
    item = std::move(front.front());
    front.pop_front();
  }
  --count_;
  return item;
}

std::shared_ptr<Bump> CBumpQueue::Pop() {
  if (!enabled_.load()) return nullptr;
  std::lock_guard lock(lock_);
  TakeHandedOff();
  if (count_ == 0 || closed_.load()) return nullptr;
  std::shared_ptr<Bump> item = TakeHead();
  waiting_.fetch_sub(1);
  return item;
}

int CBumpQueue::GetCount() {
  if (!enabled_.load()) return 0;
  std::lock_guard lock(lock_);
  TakeHandedOff();
  return static_cast<int>(count_);
}

void CBumpQueue::Clear() {
  if (!enabled_.load()) return;
  std::lock_guard lock(lock_);
  TakeHandedOff();
  while (parts_.size() > 1) parts_.pop_front();
  parts_.front().clear();
  unmoved_ = {};
  waiting_.fetch_sub(static_cast<std::ptrdiff_t>(std::exchange(count_, 0)));
}

void CBumpQueue::Close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
  }
  WakeWaiters();
}

CBumpQueue::Taken CBumpQueue::TakeAll() {
  Taken taken;  // made before anything is taken: the queue's last part from now on
  if (!enabled_.load()) return taken;
  std::lock_guard lock(lock_);
  TakeHandedOff();
  // What could not be moved yet is moved now or nothing is taken: its items stay behind
  // those moved, in order.
  MoveUnmoved();
  // The parts become one, the smaller of the first two moved into the larger each time:
  // each in one insert, which leaves both as they were when it fails for memory (no item
  // is moved out first), so the queue is then whole, with no item taken.
  while (parts_.size() > 1) {
    const auto first = parts_.begin();
    const auto second = std::next(first);
    if (first->size() >= second->size()) {
      first->insert(first->end(), std::make_move_iterator(second->begin()),
                    std::make_move_iterator(second->end()));
      parts_.erase(second);
    } else {
      second->insert(second->begin(), std::make_move_iterator(first->begin()),
                     std::make_move_iterator(first->end()));
      parts_.erase(first);
    }
  }
  taken.part_.swap(parts_);
  waiting_.fetch_sub(static_cast<std::ptrdiff_t>(std::exchange(count_, 0)));
  return taken;
}

void CBumpQueue::PutBack(Taken&& items) noexcept {
  if (items.empty()) return;
  {
    // Linked in as it is, ahead of the rest: no memory, no item moved. What pushes handed
    // over is the queue's end already.
    std::lock_guard lock(lock_);
    count_ += items.size();
    waiting_.fetch_add(static_cast<std::ptrdiff_t>(items.size()));
    parts_.splice(parts_.begin(), items.part_);
  }
  itemArrived_.WakeAll();
}

void CBumpQueue::StopWaiting(Bump& item) {
  item.SetInWorkQueue(0);
  item.SetRunning(0);
  item.SetStopped(1);
  item.SetStartDelayArmed(0);
  item.SetStatusText(texts::kStopped);
  item.SetChanged(1);
}

void CBumpQueue::StopAll() {
  Taken all = TakeAll();
  const Items& taken = all.Get();
  // The statuses are set outside the queue's lock, the last item first. Each window that
  // shows these items is told once at the end: it reads every item's state when the
  // message arrives, so one message per item (100 000 at a close) would tell it nothing
  // more.
  std::vector<std::pair<platform::SinkId, unsigned>> windows;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    Bump& item = **it;
    StopWaiting(item);
    const std::pair<platform::SinkId, unsigned> window{item.GetNotifyWindow(),
                                                        item.GetNotifyMessage()};
    if (window.first != 0 && std::find(windows.begin(), windows.end(), window) == windows.end())
      windows.push_back(window);
  }
  for (const auto& [window, message] : windows)
    platform::Notifier::Instance().Post(window, message, 0, 0);
}

bool CBumpQueue::WaitForItem(std::chrono::milliseconds timeout, const platform::Event& wake) {
  // A busy worker finds the next item waiting: it goes on without the queue's lock.
  if (wake.IsSet()) return true;
  if (HasWaiting()) return false;
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Counted idle before the look at the queue, under its lock: a push after the look sees
  // the count and wakes a waiter, one before it is seen by the look.
  idle_.fetch_add(1);
  for (;;) {
    const std::uint32_t seen = itemArrived_.Seen();
    {
      std::lock_guard lock(lock_);
      TakeHandedOff();
      if (wake.IsSet() || (enabled_.load() && !closed_.load() && count_ > 0)) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    itemArrived_.Wait(seen, std::chrono::ceil<std::chrono::milliseconds>(until - now));
  }
  idle_.fetch_sub(1);
  return wake.IsSet();
}

void CBumpQueue::WakeWaiters() {
  itemArrived_.WakeAll();
}

// --- CGDIThread ----------------------------------------------------------------------

CGDIThread::CGDIThread(CBumpQueue* context, platform::ThreadKind kind)
    : context(context), statics(ProgramStatics::Current()), kind_(kind) {}

CGDIThread::~CGDIThread() {
  Stop();
}

bool CGDIThread::Start() {
  if (thread_.joinable()) return false;
  try {
    thread_ = platform::StartThread(kind_, [this] { Main(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CGDIThread::Kill() {
  killEvent.Set();
  OnKill();
}

void CGDIThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CGDIThread::Stop() {
  Kill();
  Join();
}

bool CGDIThread::WaitBeforeStep() {
  return killEvent.Wait(StepInterval());
}

bool CGDIThread::SleepUnlessKilled(std::chrono::milliseconds duration) {
  return !killEvent.Wait(duration);
}

void CGDIThread::Main() {
  for (;;) {
    // The steps catch what engine work throws and make it the item's failure; what gets
    // past them (or past the wait) is told, and the thread goes on.
    try {
      if (WaitBeforeStep()) break;
      Step();
    } catch (...) {
      std::fprintf(stderr, "halvory: a worker step failed: %s\n",
                   UnexpectedFailureText(std::current_exception()).c_str());
    }
  }
  // The thread's queue says no more whether work waits: what the thread still keeps
  // follows its rules for small replies until it ends.
  threadWork = {};
  deadEvent.Set();
  statics.threadEndedEvent.Set();
}

// --- CBumpThread ---------------------------------------------------------------------

std::string UnexpectedFailureText(std::exception_ptr thrown) {
  std::string what = "unknown";
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  constexpr std::size_t kMaxWhat = 200;
  if (what.size() > kMaxWhat) what.resize(kMaxWhat);
  return "Error: Unexpected failure: " + what + ".";
}

bool RunCaught(Bump& item, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    const std::string text = UnexpectedFailureText(std::current_exception());
    try {
      item.SetStatusCode(StatusCode::Failed);
      item.SetStatusText(text);
    } catch (...) {
      // Nothing more can be said about the item.
    }
    return false;
  }
}

PassCall ChoosePassCall(ItemState state, bool watchdogPending, bool changeQueued,
                        bool inChangeList) {
  // An item in a change list belongs to the change run until the run has finished it.
  if (inChangeList) return PassCall::None;
  switch (state) {
    case ItemState::Active:
      return watchdogPending && !changeQueued ? PassCall::Check : PassCall::QueueChange;
    case ItemState::Watch:
      return PassCall::Check;
    default:
      return PassCall::None;
  }
}

void CBumpThread::RunPass(Bump& item) {
  item.SetInWorkQueue(0);
  ItemState state = item.GetState();
  bool listed = item.IsInChangeList() != 0;
  switch (ChoosePassCall(state, item.GetWatchdogPending(), item.GetChangeQueued(), listed)) {
    case PassCall::Check:
      if (state == ItemState::Watch) item.SetChangeQueued(0);
      RunCaught(item, [&] { item.CheckStatus(0, 0); });
      break;
    case PassCall::QueueChange:
      // A change that failed by a throw is not left queued unless it reached its list,
      // where the change run finishes it.
      if (!RunCaught(item, [&] { item.QueueChange(); }) && !item.IsInChangeList())
        item.SetChangeQueued(0);
      break;
    case PassCall::None:
      break;
  }
  if (listed) return;  // the change run finishes it
  if (state == ItemState::Active) {
    if (!item.GetChangeQueued()) {
      item.RestartWatchdog();
      item.SetStopped(1);
    }
  } else if (state == ItemState::Watch) {
    item.SetStopped(1);
  }
  // A queued change keeps the item running until the change run has handled it.
  if (item.GetChangeQueued()) return;
  item.SetRunning(0);
  item.NotifyChanged();  // changed := 1 and the reply message (0, 0) to the item's window
}

void CBumpThread::Step() {
  std::shared_ptr<Bump> item;
  {
    std::lock_guard lock(statics.workListLock);
    item = context->Pop();
  }
  if (!item) return;
  {
    // A kill from now on stops the item (OnKill); one that came before, the thread itself.
    std::lock_guard lock(inPassLock_);
    inPass_ = item;
  }
  if (IsKilled()) item->SetStopped(1);
  RunPass(*item);
  std::lock_guard lock(inPassLock_);
  inPass_.reset();
}

bool CBumpThread::WaitBeforeStep() {
  // What the thread keeps for replies (see ThreadLent) it keeps beyond their usual size
  // only while items wait in its queue; once none does, it gives that back before it
  // waits.
  threadWork = {
      [](const void* queue) { return static_cast<const CBumpQueue*>(queue)->HasWaiting(); },
      context};
  if (!context->HasWaiting()) TrimThreadLent();
  // An idle worker waits for an item as well as for its kill event, so a pushed item is
  // taken at once and a busy worker goes on with the next item without pausing.
  return context->WaitForItem(StepInterval(), killEvent);
}

void CBumpThread::OnKill() {
  {
    std::lock_guard lock(inPassLock_);
    if (inPass_) inPass_->SetStopped(1);
  }
  context->WakeWaiters();
}

// --- CXMLBumpThread ------------------------------------------------------------------

void CXMLBumpThread::Step() {
  if (!item || !item->GetXmlJobPending()) return;
  bool ok = false;
  RunCaught(*item, [&] { ok = item->RunXmlJob(); });
  // Whatever became of the job, what it downloaded is held before the wizard takes it.
  if (!RunCaught(*item, [&] { ok = item->HoldDownloadedTexts(ok); })) ok = false;
  item->SetXmlJobPending(0);
  if (platform::SinkId window = item->GetNotifyWindow())
    platform::Notifier::Instance().Post(window, endMessage, 0, ok ? 1 : 0);
}

}  // namespace halvory

#pragma once
// The work queue and the worker threads.
//
// The view pushes items that are due onto one CBumpQueue; a pool of CBumpThread workers
// takes them one at a time and runs the item's check or change step. A CXMLBumpThread
// runs one wizard job of one item; a ReportThread does nothing. Results reach windows
// only as posted messages (platform::Notifier), addressed by the item's notifyWindow and
// notifyMessage.
//
// Locks: ProgramStatics::workListLock is taken before the queue's own lock, never after.
// Bid items have no lock of their own for the run: the flags that cross threads are
// atomic words, and only the worker that popped an item (and later the change run) works
// on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/engine_types.h"
#include "platform/event.h"
#include "platform/hand_off.h"
#include "platform/notifier.h"
#include "platform/threads.h"
#include "platform/wake.h"

namespace halvory {

class Bump;
class ProgramStatics;

// The items waiting for a worker, oldest first. Every operation does nothing (and gives
// null or 0) until the queue is enabled, but PutBack.
//
// The window thread pushes while workers, running far below it, take items: a push never
// waits for the queue's lock. One that finds the lock held hands its item over (HandOff)
// and returns; every holder of the lock first takes what was handed over to the end of
// the queue, so each item stands in the order it was pushed in.
class CBumpQueue {
 public:
  using Items = std::deque<std::shared_ptr<Bump>>;

  // Items taken off the queue (TakeAll), oldest first, held in memory that PutBack links
  // back into the queue as it is: a put back takes no memory, so it cannot fail, and items
  // taken are never left out of the queue still showing that they wait for want of it.
  class Taken {
   public:
    // No items; the memory a put back links in is taken here, the only step that may fail.
    Taken() : part_(1) {}
    // These items (a worker's item handed back, in tests).
    Taken(std::initializer_list<std::shared_ptr<Bump>> items) : part_(1, Items(items)) {}
    // The items, oldest first. Once put back it holds no more: only size and empty may be
    // asked then.
    Items& Get() { return part_.front(); }
    const Items& Get() const { return part_.front(); }
    std::size_t size() const { return part_.empty() ? 0 : part_.front().size(); }
    bool empty() const { return size() == 0; }

   private:
    friend class CBumpQueue;
    std::list<Items> part_;  // one, or none once put back
  };

  CBumpQueue() : parts_(1) {}
  CBumpQueue(const CBumpQueue&) = delete;
  CBumpQueue& operator=(const CBumpQueue&) = delete;

  void SetEnabled(const int& value);
  // Clears the item's stop flag, sets its status to "Pending..." and marks it changed,
  // marks it in the work queue and appends it; an idle worker takes it at once. Its window
  // is not told (the caller shows what it pushed), and nothing here waits for a worker,
  // nor for the queue's lock.
  // When that fails (for memory) the item is stopped as StopWaiting stops it, and the
  // failure goes on to the caller.
  void Push(std::shared_ptr<Bump> item);
  // The head item, taken off the queue; null when the queue is empty.
  std::shared_ptr<Bump> Pop();
  int GetCount();
  // Whether an item waits, looked at without the queue's lock.
  bool HasWaiting() const {
    return enabled_.load() && !closed_.load() && waiting_.load() > 0;
  }
  // Lets go of every waiting item without touching it.
  void Clear();
  // Closes the queue to the workers for good, as a close of the program begins: from now
  // on no worker is handed an item (Pop gives null, HasWaiting says no, WaitForItem waits
  // for its wake alone) and Push does nothing. Items still go in (PutBack) and out
  // (TakeAll, Clear), so what is put back after it goes with the rest.
  void Close();
  // Takes every waiting item off the queue; each is no longer running, stopped, has no
  // start delay armed, shows "Stopped" and is marked changed.
  void StopAll();
  // Takes every waiting item off the queue at once, touching none of them, and hands them
  // over, oldest first: the caller stops each (StopWaiting) when it can, a few at a time,
  // or puts them back. When it fails (for memory) nothing is taken. Costs the items put
  // back since the last take and not taken by a worker yet, or those pushed since,
  // whichever are fewer.
  Taken TakeAll();
  // Puts items TakeAll took back at the queue's head, in their order, ahead of those pushed
  // (or put back) since, touching none of them; idle workers take them at once. Takes no
  // memory, costs nothing by the items, and leaves `items` empty.
  void PutBack(Taken&& items) noexcept;
  // What StopAll does to each item it takes off the queue (its window is not told).
  static void StopWaiting(Bump& item);

  // Waits up to `timeout` until an item waits or `wake` is set; true when `wake` is set.
  bool WaitForItem(std::chrono::milliseconds timeout, const platform::Event& wake);
  // Ends every WaitForItem at once (after `wake` has been set).
  void WakeWaiters();
  // The workers in WaitForItem that found no item and wait for a push's wake.
  int WorkersWaiting() const { return itemArrived_.Waiting(); }

 private:
  friend struct WorkQueueTestAccess;  // holds the lock in tests
  using HandOff = platform::HandOff<std::shared_ptr<Bump>>;

  // Under lock_: takes what pushes handed over to the end of the queue, counted in count_,
  // and moves it into the last part as far as the memory allows.
  void TakeHandedOff() noexcept;
  // Under lock_: moves every item of unmoved_ into the last part, in order; when that fails
  // for memory the rest stay in unmoved_, behind those moved, and the failure goes on.
  void MoveUnmoved();
  // Under lock_: appends a pushed item behind every other.
  void Append(std::shared_ptr<Bump>&& item);
  // Under lock_: the head item, taken off the queue (count_ > 0).
  std::shared_ptr<Bump> TakeHead() noexcept;

  std::atomic<int> enabled_{0};
  std::atomic<bool> closed_{false};  // set under lock_: a Pop after Close sees it
  mutable std::mutex lock_;
  // Wakes the workers that wait for an item; the window thread pushes items, and no push
  // waits for a worker (a condition variable's signal may wait for the threads it woke
  // before to run).
  platform::Wake itemArrived_;
  std::atomic<int> idle_{0};  // workers in WaitForItem
  // The waiting items in parts, oldest first: each put back is a part ahead of the rest,
  // and Push appends to the last part, which is always there. Pop lets go of the parts it
  // has emptied but the last, TakeAll makes the parts one before it takes it.
  std::list<Items> parts_;
  // The items handed over that could not be moved into the last part for want of memory:
  // the queue's end, behind the last part, empty but for then. Taking them needs none.
  HandOff::Chain unmoved_;
  std::size_t count_ = 0;  // the items in every part and in unmoved_
  // The items pushes found the lock held for: the queue's end, behind unmoved_.
  HandOff handedOff_;
  // count_ and the items handed over, for a look without the lock. A push that hands its
  // item over adds it once the item is there to take, so a holder may take it first: the
  // count may then be less than 0 for a moment.
  std::atomic<std::ptrdiff_t> waiting_{0};
};

// A worker thread: waits up to one step interval (300 ms) on its kill event, runs one
// Step when the wait times out, and ends when the kill event is set; the step that is
// running then completes first. When it ends it sets its dead event and the program's
// threadEndedEvent.
//
// The owner starts it, sets the kill event to stop it, waits for it (Join, or the dead
// event and threadEndedEvent) and then deletes it. Every concrete class stops its thread
// in its destructor, before its own part is gone.
//
// A worker is a background thread (platform::ThreadKind): it runs below the window thread
// that starts it, unless its class says that the user waits on it directly.
class CGDIThread {
 public:
  static constexpr std::chrono::milliseconds kStepInterval{300};

  explicit CGDIThread(CBumpQueue* context = nullptr,
                      platform::ThreadKind kind = platform::ThreadKind::kBackground);
  virtual ~CGDIThread();
  CGDIThread(const CGDIThread&) = delete;
  CGDIThread& operator=(const CGDIThread&) = delete;

  // Starts the thread; false when it cannot be created (the owner then deletes the object).
  bool Start();
  // Sets the kill event: a wait under way ends at once.
  void Kill();
  // Waits for the thread to end; nothing when it never started.
  void Join();
  // Kill and Join.
  void Stop();

  bool IsKilled() const { return killEvent.IsSet(); }
  platform::Event& DeadEvent() { return deadEvent; }
  void SetStepInterval(std::chrono::milliseconds interval) { stepInterval_ = interval; }

  // One step of the thread's work.
  virtual void Step() = 0;

 protected:
  // The wait before each step; true when the kill event ended it.
  virtual bool WaitBeforeStep();
  // Called by Kill after the kill event is set.
  virtual void OnKill() {}
  // Sleeps up to `duration`; false when the kill event ended the sleep.
  bool SleepUnlessKilled(std::chrono::milliseconds duration);
  std::chrono::milliseconds StepInterval() const { return stepInterval_.load(); }

  CBumpQueue* const context;  // the work queue of a CBumpThread; null for the others
  ProgramStatics& statics;    // the registry current when the thread object was made
  platform::Event killEvent;
  platform::Event deadEvent;

 private:
  void Main();

  const platform::ThreadKind kind_;
  std::atomic<std::chrono::milliseconds> stepInterval_{kStepInterval};
  std::thread thread_;
};

// Runs `work` for `item` on a worker thread: anything it throws ends as the item's
// failure (status Failed, "Error: Unexpected failure: <what>.") instead of ending the
// process. False when it threw.
bool RunCaught(Bump& item, const std::function<void()>& work);
// The status text of a failure that was thrown.
std::string UnexpectedFailureText(std::exception_ptr thrown);

// What a worker's pass calls on an item.
enum class PassCall {
  None,         // Inactive (or any other state), or the item stands in a change list
  Check,        // CheckStatus(0, 0): a Watch item, or a watchdog pass of an Active one
  QueueChange,  // an Active item
};

// The call of a pass for an item in `state` with these flags.
PassCall ChoosePassCall(ItemState state, bool watchdogPending, bool changeQueued,
                        bool inChangeList);

class CBumpThread final : public CGDIThread {
 public:
  explicit CBumpThread(CBumpQueue* queue) : CGDIThread(queue) {}
  ~CBumpThread() override { Stop(); }
  // Kill also tells the item in the thread's pass to stop at its next step, so that a
  // close ends the passes under way without touching any other item.

  // Takes the head of the queue under workListLock and runs one pass on it.
  void Step() override;

  // One pass on a popped item: by its state the check or the change queueing; then,
  // unless its change now waits in a change list, the item is no longer running, is
  // marked changed and its reply message is posted to its window.
  static void RunPass(Bump& item);

 protected:
  bool WaitBeforeStep() override;
  void OnKill() override;

 private:
  std::mutex inPassLock_;
  std::shared_ptr<Bump> inPass_;  // the item of the pass under way
};

// Runs the pending wizard job of one item and posts `endMessage` to the item's window
// when the job has ended (wParam 0, lParam 1 on success, 0 on failure). The end has a
// message of its own: the item's notifyMessage is posted for every status the job sets
// on the way (a sign-in's "Login successful." is not the job's end). Before the end is
// posted, the engine's texts in what the job downloaded are held (Bump::
// HoldDownloadedTexts): every wizard download goes through here. The wizard's user waits
// on the job: it keeps the priority of the window thread that starts it.
class CXMLBumpThread final : public CGDIThread {
 public:
  CXMLBumpThread(std::shared_ptr<Bump> item, unsigned endMessage)
      : CGDIThread(nullptr, platform::ThreadKind::kAttended),
        item(std::move(item)),
        endMessage(endMessage) {}
  ~CXMLBumpThread() override { Stop(); }
  void Step() override;

 private:
  std::shared_ptr<Bump> item;
  const unsigned endMessage;
};

class ReportThread final : public CGDIThread {
 public:
  explicit ReportThread(platform::SinkId view) : view(view) {}
  ~ReportThread() override { Stop(); }
  void Step() override {}

 private:
  // The window it reports to; its step has nothing to report yet.
  [[maybe_unused]] platform::SinkId view;
};

}  // namespace halvory

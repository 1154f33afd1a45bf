#include "ui/list/bid_run.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "engine/engine_factory.h"
#include "engine/http/transfers.h"
#include "engine/program_statics.h"
#include "ui/common/messages.h"
#include "ui/common/work_slices.h"
#include "ui/document/background_release.h"

namespace halvory::ui {

BidRun::BidRun(CHalvoryDoc& doc, BidRows& rows, Window window, int itemsPerStartSlice,
               int itemsPerTickSlice, WorkSlices::Now now)
    : doc_(doc),
      rows_(rows),
      window_(std::move(window)),
      itemsPerStartSlice_(itemsPerStartSlice),
      itemsPerTickSlice_(itemsPerTickSlice),
      now_(std::move(now)),
      inputs_({.rowsHeld = window_.rowsHeld,
               .menuOpen = window_.menuOpen,
               .stopGoesOn = [this] { return StopGoesOn(); },
               .stopShare =
                   [this] {
                     const size_t items = doc_.GetBidList().size();
                     return ShareDone(stopTaken_ - std::min(stopTaken_, stopWaiting_.size()) +
                                          std::min(stopWalk_.Looked(), items),
                                      stopTaken_ + items);
                   },
               .turnBegins = window_.turnBegins}) {
  queue_.Clear();
  queue_.SetEnabled(1);
}

BidRun::~BidRun() {
  Shutdown();
}

void BidRun::StartThreads(int workers) {
  for (int i = 0; i < workers; ++i) {
    auto thread = std::make_unique<CBumpThread>(&queue_);
    if (!thread->Start()) return;
    bumpThreads_.push_back(std::move(thread));
  }
  auto report = std::make_unique<ReportThread>(window_.sink);
  if (!report->Start()) return;
  reportThread_ = std::move(report);
  auto changer = std::make_unique<ChangerThread>(
      &queue_, [](int engineId, const Bump& source) -> std::shared_ptr<Bump> {
        return CreateBumpForEngine(engineId, source);
      });
  if (!changer->Start()) return;
  changerThread_ = std::move(changer);
}

void BidRun::Post(unsigned message, long value) const {
  if (window_.post) window_.post(message, value);
}

void BidRun::ItemsReported() const {
  if (window_.itemsReported) window_.itemsReported();
}

void BidRun::ItemsCameOrWent() {
  if (window_.rebuildRows) window_.rebuildRows();
  doc_.SetModifiedFlag();
}

// --- Shutdown ---

int BidRun::WorkersAlive() const {
  int count = 0;
  for (const auto& thread : bumpThreads_)
    if (!thread->DeadEvent().IsSet()) ++count;
  return count;
}

void BidRun::AwaitWorkerEnd(std::chrono::milliseconds wait) const {
  ProgramStatics::Current().threadEndedEvent.Wait(wait);
}

void BidRun::Shutdown(const ShutdownSteps& steps) {
  if (shutDown_) return;
  // First of all no worker is handed an item any more: the items a walk let go of below
  // puts back (Stop Selected's) stay in the queue and go with the rest.
  queue_.Close();
  // No start, tick or stop goes on, and no waiting command runs: the items are left as
  // they are.
  inputs_.Clear();
  tick_.Clear();
  ticksWaiting_ = 0;
  stopWalk_.Clear();
  shuttingDown_ = true;
  if (steps.begun) steps.begun();
  // The queue lets go of its items at once; a million of them are let go of on another
  // thread. The items in the workers' passes are stopped when the workers are told to end.
  ReleaseInBackground(std::exchange(stopWaiting_, {}));
  ReleaseInBackground(queue_.TakeAll());
  if (steps.itemsStopped) steps.itemsStopped();
  if (changerThread_) changerThread_->Stop();
  changerThread_.reset();
  if (reportThread_) reportThread_->Stop();
  reportThread_.reset();
  for (auto& thread : bumpThreads_) thread->Kill();
  // With their transfers aborted the workers end within moments: wait for them first
  // without a window, woken as each one ends, and show the progress only when some are
  // still in their step after that.
  const auto quietUntil = std::chrono::steady_clock::now() + kQuietShutdownWait;
  while (WorkersAlive() > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        quietUntil - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    AwaitWorkerEnd(left);
  }
  if (!bumpThreads_.empty() && WorkersAlive() > 0 && steps.workersSlow) steps.workersSlow();
  for (auto& thread : bumpThreads_) thread->Join();
  bumpThreads_.clear();
  queue_.Clear();
  shutDown_ = true;
}

// --- Ticks ---

bool BidRun::AutomationTick() {
  if (shuttingDown_) return false;
  // The tick's own work counts toward its first slice.
  const WorkSlices slice(itemsPerTickSlice_, sliceTime_, now_);
  Post(msg::WM_SHOW_TIME_PANE, 0);
  if (doc_.GetBidList().empty()) return WalksGoOn();
  if (!tick_.Done())
    ++ticksWaiting_;
  else
    tick_.Begin();
  return Slice(slice, false);
}

bool BidRun::AutosaveTick(const std::function<void()>& save) {
  if (shuttingDown_) return false;
  // No command gives the save, whatever runs around the tick.
  const InputQueue::ForCommand none(inputs_, 0);
  if (!autosave_.Tick(doc_.IsModified(), !doc_.GetPathName().empty())) return false;
  if (inputs_.FollowEdits(save)) return true;
  save();
  return false;
}

// --- The walks ---

template <class Run, class Step>
InputQueue::Waiting BidRun::WalkOf(std::shared_ptr<Run> run, Step step) {
  InputQueue::Waiting walk;
  walk.walk = [this, run, step](const std::function<bool()>& outOfTime) {
    step(*run, outOfTime);
    ItemsReported();
    return run->Done();
  };
  walk.share = [this, run] { return run->Share(doc_.GetBidList().size()); };
  return walk;
}

bool BidRun::Start(StartFamily family) {
  // The command's own work counts toward its first slice.
  const WorkSlices slice(itemsPerStartSlice_, sliceTime_, now_);
  const long range = family == StartFamily::Selected ? rows_.Count()
                                                     : static_cast<long>(doc_.GetBidList().size());
  Post(msg::WM_PROGRESS_START, range);
  // Start Selected takes the selection in slices of rows, as TakeSelection does, before
  // its slices of items.
  std::shared_ptr<StartRun> run;
  if (family == StartFamily::Selected)
    run = std::make_shared<StartRun>(rows_, std::max(itemsPerTickSlice_, 1));
  else
    run = std::make_shared<StartRun>(family);
  InputQueue::Waiting start = WalkOf(run, [this](StartRun& walk, const auto& outOfTime) {
    StepStart(walk, itemsPerStartSlice_, outOfTime);
  });
  start.start = true;
  // Start Selected takes the selection; the others read none.
  start.selection = family == StartFamily::Selected;
  inputs_.Add(std::move(start));
  return Slice(slice, true);
}

bool BidRun::Walk(std::function<bool(const std::function<bool()>& outOfTime)> step, bool edits,
                  std::function<double()> share) {
  const WorkSlices slice(itemsPerStartSlice_, sliceTime_, now_);
  InputQueue::Waiting walk;
  walk.walk = std::move(step);
  walk.edits = edits;
  walk.share = std::move(share);
  inputs_.Add(std::move(walk));
  return Slice(slice, true);
}

bool BidRun::Walk(std::function<bool(const std::function<bool()>& outOfTime)> step,
                  std::function<void()> then, bool edits, std::function<double()> share) {
  const WorkSlices slice(itemsPerStartSlice_, sliceTime_, now_);
  InputQueue::Waiting walk;
  walk.walk = std::move(step);
  walk.then = std::move(then);
  walk.edits = edits;
  walk.share = std::move(share);
  inputs_.Add(std::move(walk));
  return Slice(slice, true);
}

bool BidRun::SortRows(int column, bool ascending,
                      std::function<void(const std::function<bool()>& put)> show) {
  // The sort is made when its turn comes, from the rows as the walks before it left them;
  // one still ordering when the walk ends (a close, a failure) ends on another thread.
  struct Sort {
    std::shared_ptr<int> sorts;
    std::unique_ptr<RowsSortAside> aside;
    explicit Sort(std::shared_ptr<int> counted) : sorts(std::move(counted)) { ++*sorts; }
    ~Sort() {
      --*sorts;
      if (aside) ReleaseInBackground(std::move(aside));
    }
    Sort(const Sort&) = delete;
    Sort& operator=(const Sort&) = delete;
  };
  auto sort = std::make_shared<Sort>(sorts_);
  auto step = [this, sort, column, ascending,
               show = std::move(show)](const std::function<bool()>& outOfTime) {
    if (!sort->aside) sort->aside = std::make_unique<RowsSortAside>(rows_, column, ascending);
    RowsSortAside& aside = *sort->aside;
    if (!aside.KeysTaken()) {
      // The keys' memory is taken on another thread first: the slices fault none of it in.
      if (!aside.RoomTaken()) return false;
      aside.TakeKeys(rows_, -1, outOfTime);
      // The order is looked for in a later slice, never in the one that takes the last key.
      return false;
    }
    if (!aside.Ordered()) return false;
    bool placed = false;
    if (!aside.Void()) {
      const auto put = [&] { return placed = aside.PutInPlace(rows_); };
      if (show)
        show(put);
      else
        put();
    }
    if (placed) return true;
    // The selection changed meanwhile: the order waits for its blocks counted again.
    if (aside.CountingAgain()) return false;
    // Rows built or sorted again since the first key: the sort begins again from them.
    ReleaseInBackground(std::move(sort->aside));
    return false;
  };
  const WorkSlices slice(itemsPerStartSlice_, sliceTime_, now_);
  InputQueue::Waiting walk;
  walk.walk = std::move(step);
  walk.share = [this, sort]() -> double {
    // How far its keys are; while they are ordered, nobody knows.
    if (!sort->aside || sort->aside->KeysTaken()) return -1;
    return ShareDone(sort->aside->KeysTakenCount(), static_cast<size_t>(rows_.Count()));
  };
  inputs_.Add(std::move(walk));
  return Slice(slice, true);
}

bool BidRun::Slice() {
  if (shuttingDown_ || RowsHeld()) return false;
  return Slice(WorkSlices(itemsPerStartSlice_, sliceTime_, now_), false);
}

bool BidRun::Slice(const WorkSlices& slice, bool fromGive) {
  // While the window holds its rows nothing goes on; it calls Slice once it lets them go.
  if (shuttingDown_ || RowsHeld()) return false;
  // The slice ends after its items or a slice's time, whichever comes first.
  const auto outOfTime = [&] { return slice.OutOfTime(); };
  if (StopGoesOn()) {
    StepStop(itemsPerTickSlice_, outOfTime);
    ItemsReported();
    return SlicesLeft();
  }
  // The walks and commands in line, in their turn.
  if (inputs_.Step(outOfTime, fromGive)) return SlicesLeft();
  if (tick_.Done()) return SlicesLeft();
  // The items Bid Properties holds are looked up in a set that the tick's slices build
  // before the tick goes on; the ids added count toward the slice.
  long count = itemsPerTickSlice_;
  if (!held_.Built()) {
    count -= held_.Build(count, outOfTime);
    if (!held_.Built() || count <= 0 || outOfTime()) return true;
  }
  const BidList& items = doc_.GetBidList();
  tick_.Step(items, count, queue_, held_, outOfTime);
  if (!tick_.Done()) return true;
  if (tick_.AnyArmed()) ItemsReported();
  if (ticksWaiting_ > 0) {
    --ticksWaiting_;
    tick_.Begin();
  }
  return SlicesLeft();
}

// `outOfTime` for a step that rechecks the rows of the items it met: each look at the time
// first rechecks the rows met since the last look (and empties `ids`), so that the recheck,
// dearer than most items' own step, counts toward the slice's time; `rechecked`, when
// given, counts them. Empty when `outOfTime` is: the step ends by its count, and its caller
// rechecks what is left in `ids`.
std::function<bool()> BidRun::RecheckingFirst(const std::function<bool()>& outOfTime,
                                              std::vector<int>& ids, bool readStates,
                                              size_t* rechecked) {
  if (!outOfTime) return {};
  return [this, &outOfTime, &ids, readStates, rechecked] {
    if (rechecked) *rechecked += ids.size();
    rows_.Recheck(ids, readStates);
    ids.clear();
    return outOfTime();
  };
}

void BidRun::StepStop(long count, const std::function<bool()>& outOfTime) {
  std::vector<int> stopped;
  const std::function<bool()> recheckedOutOfTime = RecheckingFirst(outOfTime, stopped, false);
  long done = 0;
  const auto more = [&] { return count < 0 || done < count; };
  // The items the queue let go of, the last first, as the queue's own Stop All does.
  while (!stopWaiting_.empty() && more()) {
    const std::shared_ptr<Bump> item = std::move(stopWaiting_.back());
    stopWaiting_.pop_back();
    CBumpQueue::StopWaiting(*item);
    stopped.push_back(item->GetItemId());
    if (recheckedOutOfTime && ++done % static_cast<long>(ItemWalk::kItemsPerTimeLook) == 0 &&
        recheckedOutOfTime())
      return;
  }
  if (stopWaiting_.empty() && more())
    stopWalk_.Step(
        doc_.GetBidList(), count < 0 ? -1 : count - done,
        [&](const std::shared_ptr<Bump>& item) {
          if (StopItem(*item)) stopped.push_back(item->GetItemId());
        },
        recheckedOutOfTime);
  rows_.Recheck(stopped);
}

void BidRun::StepStart(StartRun& run, int count, const std::function<bool()>& outOfTime) {
  // The started items' rows count as running (or armed) at once: Stop All is enabled by
  // the first slice, not only when the sweep comes by.
  std::vector<int> started;
  run.Step(
      doc_.GetBidList(), count, queue_, window_.sink,
      [&started](const Bump& item) { started.push_back(item.GetItemId()); },
      RecheckingFirst(outOfTime, started, false));
  rows_.Recheck(started);
}

void BidRun::StepStates(StateRun& run, long count, const std::function<bool()>& outOfTime) {
  std::vector<int> changed;
  size_t rechecked = 0;
  run.Step(doc_.GetBidList(), count, changed,
           RecheckingFirst(outOfTime, changed, true, &rechecked));
  if (changed.empty() && rechecked == 0) return;
  rows_.Recheck(changed, true);
  doc_.SetModifiedFlag();
}

// --- Commands ---

namespace {

// The items Stop Selected took off the queue, looked at a slice at a time once the
// selection is taken: the selected ones, and any that a stop flagged meanwhile (a Stop All
// leaves the items it cannot reach to their workers), are stopped as Stop All stops the
// items it takes; the others go back to the queue's head in their order, all at once after
// the last slice. However the walk ends before that (a step or the selection's take throws,
// a close, the items replaced), the items kept and those not looked at yet go back to the
// queue's head in their order as they would after the last slice. Neither put back takes
// memory (the items are held in memory the queue links back in as it is, made ready before
// they are taken), so none can fail: no item is left out of the queue still showing that
// it waits.
class TakenOffQueue {
 public:
  // Takes every item waiting in `queue`, last of all that may fail (the memory the ones
  // kept go back in is made first): a failure before it leaves them in the queue.
  explicit TakenOffQueue(CBumpQueue& queue) : queue_(queue), items_(queue.TakeAll()) {}
  ~TakenOffQueue() {
    if (next_ >= items_.size() && kept_.empty()) return;
    // Nothing here takes memory or can fail. The items looked at are gone from the front
    // (stopped, or moved to kept_): their slots are erased, and the items not looked at go
    // back to the queue's head, ahead of those pushed since, then the ones kept ahead of
    // them.
    CBumpQueue::Items& items = items_.Get();
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
    queue_.PutBack(std::move(items_));
    queue_.PutBack(std::move(kept_));
  }
  TakenOffQueue(const TakenOffQueue&) = delete;
  TakenOffQueue& operator=(const TakenOffQueue&) = delete;

  // Looks at up to `count` more items, ending early by `outOfTime`; `selected` is the mark
  // the selection's take gave its items. The rows of the items stopped are rechecked
  // before each look at the time and at the step's end. True once every item was looked
  // at and the others are back in the queue.
  bool Step(std::uint32_t selected, size_t count, BidRows& rows,
            const std::function<bool()>& outOfTime, std::vector<int>& stopped) {
    CBumpQueue::Items& items = items_.Get();
    size_t looked = 0;
    while (next_ < items.size() && looked < count) {
      // An item counts as looked at only once it is stopped or kept: one whose look
      // throws (a push_back that fails leaves what it was given as it was) goes back to
      // the queue with those after it.
      std::shared_ptr<Bump>& item = items[next_];
      if (item->WalkMark(ItemWalk::kSelectionWalk) == selected || item->IsStopped()) {
        stopped.push_back(item->GetItemId());
        CBumpQueue::StopWaiting(*item);
        item.reset();
      } else {
        kept_.Get().push_back(std::move(item));
      }
      ++next_;
      if (outOfTime && ++looked % ItemWalk::kItemsPerTimeLook == 0 && next_ < items.size() &&
          looked < count) {
        rows.Recheck(stopped);
        stopped.clear();
        if (outOfTime()) return false;
      }
    }
    rows.Recheck(stopped);
    stopped.clear();
    if (next_ < items.size()) return false;
    queue_.PutBack(std::move(kept_));
    next_ = 0;  // nothing left to put back, whatever the release does
    ReleaseInBackground(std::move(items_));
    return true;
  }

 private:
  CBumpQueue& queue_;
  CBumpQueue::Taken kept_;  // made before the items are taken
  CBumpQueue::Taken items_;  // made last (the items taken)
  size_t next_ = 0;
};

}  // namespace

bool BidRun::StopSelected() {
  // The waiting items leave the queue at once, as Stop All takes them: a worker would
  // otherwise start the selected ones still waiting just ahead of the walk, each of which
  // the walk would then find in a request and wake (a tenth of a millisecond a wake), and
  // the stop would not be over before the workers had taken every one. Those the selection
  // holds are stopped where they wait; the others go back to the queue's head.
  auto waiting = std::make_shared<TakenOffQueue>(queue_);
  // The selected items still running are in a worker's pass. Each is only flagged as the
  // walk meets it; the requests of the items flagged are woken together before each look
  // at the time, each worker's once, rather than one wake per item. The items are held by
  // the walk until then.
  auto toWake = std::make_shared<std::vector<const RequestOwner*>>();
  return EachSelected(
      itemsPerTickSlice_, [toWake](Bump& item) { StopItem(item, toWake.get()); },
      [this, toWake](const std::vector<int>& ids) {
        WakeTransfersOf(*toWake);
        toWake->clear();
        rows_.Recheck(ids);
        ItemsReported();
      },
      false,  // a stop changes nothing a save writes
      [this, waiting, perSlice = static_cast<size_t>(std::max(itemsPerTickSlice_, 1))](
          const SelectionTake& take, const std::function<bool()>& outOfTime) {
        // Each slice looks at a slice of the items, or fewer when its time runs out.
        std::vector<int> stopped;
        const bool done = waiting->Step(take.Mark(), perSlice, rows_, outOfTime, stopped);
        ItemsReported();
        return done;
      });
}

bool BidRun::StopAll() {
  if (doc_.GetBidList().empty() || shuttingDown_) return false;
  // The command's own work counts toward its first slice.
  const WorkSlices slice(itemsPerTickSlice_, sliceTime_, now_);
  inputs_.EndStarts();
  tick_.Clear();
  ticksWaiting_ = 0;
  CBumpQueue::Taken taken = queue_.TakeAll();
  if (stopWaiting_.empty()) {
    stopWaiting_.swap(taken.Get());
  } else {
    try {
      // One insert: when it fails for memory it moved no item, and the items go back.
      stopWaiting_.insert(stopWaiting_.end(), std::make_move_iterator(taken.Get().begin()),
                          std::make_move_iterator(taken.Get().end()));
    } catch (...) {
      queue_.PutBack(std::move(taken));
      throw;
    }
  }
  stopTaken_ = stopWaiting_.size();
  stopWalk_.Begin();
  Slice(slice, true);
  return true;
}

bool BidRun::SetAllStates(ItemState state) {
  if (shuttingDown_) return false;
  const WorkSlices slice(itemsPerStartSlice_, sliceTime_, now_);
  InputQueue::Waiting states = WalkOf(std::make_shared<StateRun>(state),
                                      [this](StateRun& walk, const auto& outOfTime) {
                                        StepStates(walk, itemsPerTickSlice_, outOfTime);
                                      });
  states.edits = true;
  states.selection = false;
  inputs_.Add(std::move(states));
  return Slice(slice, true);
}

DeleteOutcome BidRun::Delete(const std::vector<int>& selectedIds,
                             const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  const DeleteOutcome outcome = DeleteItems(doc_.GetBidList(), selectedIds, ask);
  if (!outcome.blocked && outcome.removed > 0) ItemsCameOrWent();
  return outcome;
}

bool BidRun::TakeSelection(std::function<bool(Bump& item)> take,
                           std::function<void(Selection&)> then) {
  auto selection = std::make_shared<SelectionTake>(std::move(take));
  const long perSlice = std::max(itemsPerTickSlice_, 1);
  return Walk(
      [this, selection, perSlice](const std::function<bool()>& outOfTime) {
        return selection->Step(rows_, perSlice, outOfTime);
      },
      [selection, then = std::move(then)] {
        Selection taken{std::move(selection->Items()), std::move(selection->Ids()),
                        selection->Refused(), selection->Mark()};
        if (then) then(taken);
        // A large selection is let go of on another thread (for Delete, it may hold the
        // last hold on the items).
        ReleaseInBackground(std::move(taken.items));
      },
      true,  // Delete and Properties change what a save writes
      [this, selection] {
        return ShareDone(static_cast<size_t>(selection->Looked()),
                         static_cast<size_t>(rows_.Count()));
      });
}

bool BidRun::EachSelected(long perSlice, std::function<void(Bump& item)> each,
                          std::function<void(const std::vector<int>& ids)> sliceDone, bool edits,
                          AfterTake taken) {
  auto take = std::make_shared<SelectionTake>(nullptr);
  auto next = std::make_shared<size_t>(0);
  const long rowsPerSlice = std::max(itemsPerTickSlice_, 1);
  const size_t itemsPerSlice = static_cast<size_t>(std::max(perSlice, 1L));
  return Walk(
      [this, take, next, rowsPerSlice, itemsPerSlice, each = std::move(each),
       sliceDone = std::move(sliceDone),
       taken = std::move(taken)](const std::function<bool()>& outOfTime) mutable {
        // The take's slices first; the slice that ends it goes on to what follows the take,
        // and the slice that ends that to the items.
        if (!take->Step(rows_, rowsPerSlice, outOfTime)) return false;
        if (taken) {
          if (!taken(*take, outOfTime)) return false;
          taken = nullptr;
          if (outOfTime && outOfTime()) return take->Items().empty();
        }
        const std::vector<std::shared_ptr<Bump>>& items = take->Items();
        const size_t from = *next;
        const size_t end = std::min(items.size(), from + itemsPerSlice);
        // The items acted on since the last look at the time are handed to `sliceDone`
        // before the look, so that its work counts toward the slice's time.
        size_t told = from;
        const auto tell = [&] {
          if (!sliceDone || *next == told) return;
          const std::vector<int>& ids = take->Ids();
          sliceDone(std::vector<int>(ids.begin() + static_cast<std::ptrdiff_t>(told),
                                     ids.begin() + static_cast<std::ptrdiff_t>(*next)));
          told = *next;
        };
        while (*next < end) {
          each(*items[(*next)++]);
          if ((*next - from) % ItemWalk::kItemsPerTimeLook == 0 && *next < end && outOfTime) {
            tell();
            if (outOfTime()) break;
          }
        }
        tell();
        // The items taken are let go of on another thread with the take.
        return *next >= items.size();
      },
      edits,
      // Half for the take, half for the items.
      [this, take, next] {
        const size_t rows = static_cast<size_t>(rows_.Count());
        if (!take->Done()) return ShareDone(static_cast<size_t>(take->Looked()), rows) / 2;
        return 0.5 + ShareDone(*next, take->Items().size()) / 2;
      });
}

bool BidRun::DeleteSelection(std::function<YesNoAllChoice(const std::string&, bool)> ask,
                             std::function<void(const DeleteOutcome&)> done) {
  return TakeSelection(
      [](Bump& item) { return !DeleteRefuses(item); },
      [this, ask = std::move(ask), done = std::move(done)](Selection& selection) {
        DeleteOutcome outcome;
        if (selection.refused) {
          outcome.blocked = true;
          if (done) done(outcome);
          return;
        }
        auto removal = std::make_shared<DeleteRemoval>(selection.mark);
        if (removal->Ask(selection.items, ask) == 0) {
          if (done) done(outcome);
          return;
        }
        // The list without the doomed items is made in slices, first in line (the commands
        // that waited behind this one follow it), and takes the old one's place at once.
        const long perSlice = std::max(itemsPerTickSlice_, 1);
        Walk(
            [this, removal, perSlice](const std::function<bool()>& outOfTime) {
              BumpList old;
              if (!removal->Step(doc_.GetBidList(), perSlice, old, outOfTime)) return false;
              // The items gone may have their last hold here.
              ReleaseInBackground(std::move(old));
              return true;
            },
            [this, removal, done] {
              DeleteOutcome outcome;
              outcome.removed = removal->Doomed();
              ItemsCameOrWent();
              if (done) done(outcome);
            },
            true,  // the items go from the document
            [this, removal] { return ShareDone(removal->Looked(), doc_.GetBidList().size()); });
      });
}

void BidRun::ItemsAdded() {
  ItemsCameOrWent();
}

bool BidRun::ToggleState(int row, std::function<void(int row)> toggled) {
  const std::shared_ptr<Bump> clicked = rows_.ItemOf(row);
  if (!clicked) return false;
  // An input: the item clicked, wherever its row stands when its turn comes (a sort may
  // move it); nothing when it has no row then (a Delete took it, a document replaced it).
  inputs_.Give(0, [this, id = clicked->GetItemId(), toggled = std::move(toggled)] {
    const int at = rows_.RowOf(id);
    const std::shared_ptr<Bump> item = at < 0 ? nullptr : rows_.ItemOf(at);
    if (!item) return;
    item->SetState(NextState(item->GetState()));
    item->SetStatusCode(StatusCode::Reset);
    doc_.SetModifiedFlag();
    rows_.Reload(at);
    if (toggled) toggled(at);
  });
  return true;
}

bool BidRun::RefreshSelectedKeywordIds() {
  return EachSelected(
      itemsPerStartSlice_, [](Bump& item) { item.SetKeywordId("", 0); }, {},
      true);  // the ids are saved with the items
}

bool BidRun::RefreshAllKeywordIds() {
  // Waiting walks go one after another: this one shares the mark of Set All To's.
  auto walk = std::make_shared<ItemWalk>(ItemWalk::kStateWalk);
  walk->Begin();
  auto step = [this, walk](const std::function<bool()>& outOfTime) {
    walk->Step(
        doc_.GetBidList(), itemsPerTickSlice_,
        [](const std::shared_ptr<Bump>& item) { item->SetKeywordId("", 0); }, outOfTime);
    return walk->Done();
  };
  return Walk(std::move(step), true,  // the ids are saved with the items
              [this, walk] {
                return walk->Done() ? 1.0 : ShareDone(walk->Looked(), doc_.GetBidList().size());
              });
}

BidRun::Edited BidRun::EditItems(std::vector<int> itemIds,
                                 const std::function<std::optional<Edit>()>& edit,
                                 std::function<void(const std::vector<int>& rows)> taken,
                                 std::function<void()> done) {
  auto ids = std::make_shared<const std::vector<int>>(std::move(itemIds));
  std::optional<Edit> stored;
  {
    // The items are held while the sheet is open, and let go of however it ends.
    struct Hold {
      HeldItems& held;
      ~Hold() {
        std::unordered_set<int> set = held.Release();
        if (!set.empty()) ReleaseInBackground(std::move(set));
      }
    } hold{held_};
    held_.Hold(ids);
    stored = edit();
  }
  if (!stored) return {};
  doc_.SetModifiedFlag();
  if (ids->empty()) {
    if (stored->last) stored->last();
    if (done) done();
    return {true, false};
  }
  // Only the edited items' rows change, where they stand: the order, the selection and
  // the focus stay as the user left them. Each row is found by its item when its slice
  // comes, so a sort meanwhile moves nothing it has yet to take. The items after the
  // first go in their order, the first last.
  const int perSlice = std::max(itemsPerStartSlice_, 1);
  auto next = std::make_shared<size_t>(0);
  auto carried = std::make_shared<Edit>(std::move(*stored));
  auto step = [this, ids, next, carried, perSlice, taken = std::move(taken),
               done = std::move(done)](const std::function<bool()>& outOfTime) {
    std::vector<int> rows;
    const size_t count = ids->size();
    const size_t end = std::min(count, *next + static_cast<size_t>(perSlice));
    while (*next < end) {
      const size_t index = *next + 1 < count ? *next + 1 : 0;
      ++*next;
      if (index > 0 && carried->each) carried->each(index);
      if (index == 0 && carried->last) carried->last();
      const int row = rows_.RowOf((*ids)[index]);
      if (row >= 0) {
        rows_.Reload(row);
        rows.push_back(row);
      }
      if (*next % BidRows::kRowsPerTimeLook == 0 && outOfTime && outOfTime()) break;
    }
    if (taken && !rows.empty()) taken(rows);
    if (*next < count) return false;
    if (done) done();
    return true;
  };
  const bool more = Walk(std::move(step), true,  // the copy changes what a save writes
                         [ids, next] { return ShareDone(*next, ids->size()); });
  return {true, more};
}

}  // namespace halvory::ui

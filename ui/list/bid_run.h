#pragma once
// The run side of the bid list, apart from any window: the work queue and the threads
// that serve it (the bid workers, the report thread and the changer thread), the minute
// ticks of the automation and the autosave, a start carried out a slice at a time, and
// each bid command's change to the items together with the matching recheck of their
// rows, so that the rows' counts follow every command. Its walks wait in the one queue of
// the inputs (InputQueue), which it holds and steps in its slices. The view holds one,
// calls it from its commands and timers, and shows what it changed; everything here but
// the threads it starts runs on the window thread.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/changer_thread.h"
#include "engine/halvory_doc.h"
#include "engine/work_queue.h"
#include "platform/notifier.h"
#include "ui/common/work_slices.h"
#include "ui/dialogs/yes_no_all.h"
#include "ui/list/bid_commands.h"
#include "ui/list/bid_rows.h"
#include "ui/list/input_queue.h"

namespace halvory::ui {

class BidRun {
 public:
  // A start command starts this many items at once, the next as many when the window
  // has answered what came in meanwhile.
  static constexpr int kItemsPerStartSlice = 1000;
  // A slice of the minute tick ticks this many items at most (most are not armed and cost
  // a look each).
  static constexpr int kItemsPerTickSlice = 20000;
  // The workers' last steps at a close are waited for this long before the window is
  // asked to show the wait.
  static constexpr std::chrono::milliseconds kQuietShutdownWait{300};

  // What the run asks of the window that shows its rows; a hook left empty does nothing.
  struct Window {
    // The items report to this sink (their messages, the report thread's).
    platform::SinkId sink = 0;
    // Posts a message to the frame (the start's progress range, the time pane).
    std::function<void(unsigned message, long value)> post;
    // Items changed: the rows are looked at by the next burst.
    std::function<void()> itemsReported;
    // Items came or went: every row is built again from the document.
    std::function<void()> rebuildRows;
    // A waiting command begins its turn (it may show a dialog): what waits behind it now
    // waits for it (Note).
    std::function<void()> turnBegins;
    // Whether the window holds its rows (it takes a Shift range in slices, or builds them
    // aside in a loop of its own): while it does no slice runs, and every input, walk and
    // close given waits its turn. The window calls Slice once it lets them go.
    std::function<bool()> rowsHeld;
    // Whether a menu of the window is open (InputQueue::Owner::menuOpen). The window calls
    // Slice once the last one closed.
    std::function<bool()> menuOpen;
  };

  // The document's items are shown in `rows`; both outlive the run. Starts no thread.
  // `now` is the clock the slices read (the steady clock when empty).
  BidRun(CHalvoryDoc& doc, BidRows& rows, Window window,
         int itemsPerStartSlice = kItemsPerStartSlice, int itemsPerTickSlice = kItemsPerTickSlice,
         WorkSlices::Now now = {});
  // Shuts down when nothing did before.
  ~BidRun();
  BidRun(const BidRun&) = delete;
  BidRun& operator=(const BidRun&) = delete;

  // Starts `workers` bid workers on the queue, then the report thread, then the changer
  // thread; the first that fails to start leaves the others unstarted.
  void StartThreads(int workers);
  CBumpQueue& WorkQueue() { return queue_; }
  int BidThreadCount() const { return static_cast<int>(bumpThreads_.size()); }

  // The steps the window takes part in at a close, each run once, in this order.
  struct ShutdownSteps {
    // The start still going is forgotten and no tick, slice or burst runs any more.
    std::function<void()> begun;
    // The queue let go of its items and no walk runs any more; the threads go next.
    std::function<void()> itemsStopped;
    // Workers are still in their step kQuietShutdownWait after they were told to end:
    // the window may show the wait (WorkersAlive, AwaitWorkerEnd). Every worker is
    // joined after it.
    std::function<void()> workersSlow;
  };
  // Brings every thread down: the changer thread, the report thread, then the workers,
  // which are waited for and joined. Runs once. No item starts once it has begun: the
  // queue is closed to the workers first of all (CBumpQueue::Close), and the items a walk
  // had taken off it go with the rest. No item is stopped one by one (a close of
  // a million items would be a long piece): the queue lets go of its waiting items at once
  // (they are freed on another thread), no tick, start or stop slice runs any more, the
  // changer thread stops its change runs, and each worker stops the item of its pass when
  // it is told to end.
  void Shutdown(const ShutdownSteps& steps = {});
  bool ShuttingDown() const { return shuttingDown_; }
  bool ShutDown() const { return shutDown_; }
  // Workers that have not ended yet.
  int WorkersAlive() const;
  // Waits up to `wait` for a worker to end.
  void AwaitWorkerEnd(std::chrono::milliseconds wait) const;

  // --- The minute ticks ---
  // The automation: shows the time, and ticks every item once, in the document's order,
  // a slice at a time (the first slice at once): pushes the armed items that are due (the
  // items held by EditItems are left alone). A start still going goes on in its own
  // slices. A tick that comes while the last minute's walk goes on follows it. True while
  // slices are left: the window calls Slice when its loop comes round.
  bool AutomationTick();
  // The autosave's minute: when the document is due to be saved, `save` runs now, or after
  // the walks and commands waiting that change what it writes (a Set All To, a Properties
  // copy), as a close's question does, so that no walk is saved half done; true then, while
  // slices are left.
  bool AutosaveTick(const std::function<void()>& save);

  // --- The inputs, in one order ---
  // The one queue of the inputs (InputQueue): the window hands it every input that acts on
  // the document, its items or its selection; the run feeds it its walks (below) and steps
  // it in its slices, after a stop and before the minute tick.
  InputQueue& Inputs() { return inputs_; }
  const InputQueue& Inputs() const { return inputs_; }
  //
  // --- The walks, and the commands that follow them ---
  //
  // Starts the items of `family` (for Selected, the selected rows' items, taken in slices
  // of rows as TakeSelection takes them and then started in display order: a start all the
  // same, which Stop All ends and a second start follows), after the walks before it, in
  // its own slices, the first at once when none goes on. True while slices are left: the
  // window calls Slice when its loop comes round.
  bool Start(StartFamily family);
  // The next slice of the walks going on (a stop, the walks and commands waiting in turn,
  // then the minute tick); true while slices are left.
  bool Slice();
  // The time each slice from now on may take at most (WorkSlices::kSliceTime at first).
  void SetSliceTime(WorkSlices::Clock::duration time) { sliceTime_ = time; }
  WorkSlices::Clock::duration SliceTime() const { return sliceTime_; }
  bool WalksGoOn() const { return StopGoesOn() || inputs_.Pending() || !tick_.Done(); }
  // A walk of the window's own (the selection of Select Active, Watch or Inactive), in its
  // turn after the walks and commands before it: `step` does a slice, ending by
  // `outOfTime`, and says whether the walk is done; `edits` when it changes what a save of
  // the document writes. True while slices are left.
  // `share`, when given, tells how far the walk is (from 0 to 1), for the status bar.
  bool Walk(std::function<bool(const std::function<bool()>& outOfTime)> step, bool edits = false,
            std::function<double()> share = {});
  // A walk of the window's own as Walk has it, and then `then`, as a command: at once after
  // the walk's last slice when that slice has time left and nothing waits behind the walk
  // (as a command given with nothing to wait for runs), else in a turn of its own in the
  // next slice (it may show dialogs), what it starts or makes wait coming before the walks
  // and commands that waited behind the walk.
  bool Walk(std::function<bool(const std::function<bool()>& outOfTime)> step,
            std::function<void()> then, bool edits = false, std::function<double()> share = {});
  // A header click's sort of the rows by logical column `column`, aside (RowsSortAside), as
  // a walk in its turn after the walks and commands before it: made when its turn comes,
  // its keys taken in the walk's slices, ordered on a thread of its own while the slices
  // look at it (the window goes on), and put in place by `show` in the slice that finds
  // the order made, never in the one that takes the last key: `show` gets the call that
  // puts it in place, which says whether it did (the order is made again when the rows
  // were built or sorted meanwhile; it waits for a later slice while its selected rows are
  // counted again: RowsSortAside::PutInPlace). A sort that fails (its memory, a slice that
  // throws) leaves the rows in their order and ends: what its slice threw goes on to the caller
  // of that slice, once, and what waits behind it goes on. True while slices are left.
  bool SortRows(int column, bool ascending,
                std::function<void(const std::function<bool()>& put)> show = {});
  // Header clicks' sorts given and not yet put in place (or dropped).
  int Sorts() const { return *sorts_; }

  // --- The commands: each changes the items and rechecks their rows ---
  // Stop Selected: the items waiting in the queue are taken out of it at once, as Stop All
  // takes them, so that no worker starts a selected one meanwhile; the selected rows'
  // items are taken as TakeSelection takes them; then the waiting items are looked at a
  // slice at a time (each slice up to the tick's slice of items, or fewer when its time is
  // out), the selected ones (and any a stop flagged meanwhile) stopped as Stop All stops
  // them, the others put back at the queue's head in their order, as are the ones not
  // looked at yet when the walk ends before (a slice or the take throws, a close); then the
  // selected items still running (in a worker's pass) are stopped a slice at a time. Each
  // slice rechecks its items' rows and reports them; all in the slices of a walk in its
  // turn after the walks before it (the first slice at once when none goes on). A stop
  // changes nothing a save writes. True while slices are left.
  bool StopSelected();
  // Stop All, a slice at a time, the first at once: the queue lets go of its waiting items
  // at once and they are stopped (the last first), then every item of the document; a
  // start or a minute still going ends (the items it has not reached are left alone).
  // A start that comes meanwhile follows the stop. False when there is no item or the run
  // is shutting down.
  bool StopAll();
  // Set All To: every item of the document takes `state`, in the slices of a walk that
  // follows the walks before it; each slice rechecks the rows of the items it changed and
  // modifies the document when any changed. True while slices are left.
  bool SetAllStates(ItemState state);
  // Deletes the selected items after `ask` (DeleteItems); when any went, the rows are
  // built again and the document is modified.
  DeleteOutcome Delete(const std::vector<int>& selectedIds,
                       const std::function<YesNoAllChoice(const std::string&, bool)>& ask);
  // The selected rows' items, taken in display order in the slices of a walk in its turn
  // after the walks before it (the first slice at once when none goes on); `take` looks at
  // each as it is taken, and the first it refuses ends the take (SelectionTake). `then`
  // gets what was taken, as the two-step Walk runs its command. True while slices are left.
  struct Selection {
    std::vector<std::shared_ptr<Bump>> items;
    std::vector<int> ids;
    bool refused = false;
    std::uint32_t mark = 0;  // each item taken carries it (ItemWalk::kSelectionWalk)
  };
  bool TakeSelection(std::function<bool(Bump& item)> take, std::function<void(Selection&)> then);
  // Delete over the selected rows' items, as DeleteSelected over them gives it, in steps
  // that follow the walks before it: the items are taken and checked in slices
  // (TakeSelection); `ask` asks about them in a turn of its own; the list without the
  // doomed items is made in slices and takes the old one's place at once (DeleteRemoval),
  // the old list and the selection freed on another thread; when any item went, the rows
  // are built again and the document is modified. `done` gets the outcome last. True
  // while slices are left.
  bool DeleteSelection(std::function<YesNoAllChoice(const std::string&, bool)> ask,
                       std::function<void(const DeleteOutcome&)> done);
  // Items were added to the document: the rows are built again and it is modified.
  void ItemsAdded();
  // The state-icon click on `row`, an input (Give): cycles the state of the row's item, the
  // item the row shows now, and takes its row again, in its turn after the walks and
  // commands before it as every command that edits items does (at once when none waits;
  // CommandsWait tells), so that it gives what it would give with them done first;
  // `toggled` then gets the item's row. False when the row has no item.
  bool ToggleState(int row, std::function<void(int row)> toggled = {});
  // Clears the keyword ids of the selected rows' items (taken as StopSelected takes them),
  // or of every item of the document, in the slices of a walk in its turn after the walks
  // before it (the first slice at once when none goes on). True while slices are left.
  bool RefreshSelectedKeywordIds();
  bool RefreshAllKeywordIds();
  // Bid Properties: `edit` runs with the items held (the automation tick leaves them
  // alone) and gives what it stored, nothing when it stored nothing. When it stored, the
  // document is modified and the edit is carried into the items where their rows stand,
  // in the slices of a walk in its turn after the walks before it (the first slice at
  // once when none goes on): `each` changes each item after the first in turn, `last` the
  // first after them, and each item's row is taken again as it changes; `taken` gets the
  // rows each slice took again, and `done` runs after the last one.
  struct Edit {
    std::function<void(size_t index)> each;  // the item at `index` of the ids, never 0
    std::function<void()> last;              // the first item
  };
  struct Edited {
    bool stored = false;      // the sheet stored the edit
    bool slicesLeft = false;  // the window calls Slice when its loop comes round
  };
  Edited EditItems(std::vector<int> itemIds, const std::function<std::optional<Edit>()>& edit,
                   std::function<void(const std::vector<int>& rows)> taken = {},
                   std::function<void()> done = {});

 private:
  bool RowsHeld() const { return window_.rowsHeld && window_.rowsHeld(); }
  // The selected rows' items, taken in the slices of a walk in its turn as TakeSelection
  // takes them, then handed to `each` in display order, up to `perSlice` a slice, in the
  // walk's later slices (the slice that ends the take goes on to them); `sliceDone` gets
  // the ids of the items handed since it was last called, before each look at the slice's
  // time and at the slice's end. `edits` as Walk has it. `taken`, when given, runs in the
  // slices between the take and the items, the take done, until it says it is done. True
  // while slices are left.
  using AfterTake =
      std::function<bool(const SelectionTake& take, const std::function<bool()>& outOfTime)>;
  bool EachSelected(long perSlice, std::function<void(Bump& item)> each,
                    std::function<void(const std::vector<int>& ids)> sliceDone, bool edits,
                    AfterTake taken = {});
  // The walk in line of `run` (a start, a Set All To), a slice of which `step` takes: the
  // items are reported after each slice, and the note tells how far it is.
  template <class Run, class Step>
  InputQueue::Waiting WalkOf(std::shared_ptr<Run> run, Step step);
  // Starts up to `count` more items of the start `run` and rechecks their rows.
  void StepStart(StartRun& run, int count, const std::function<bool()>& outOfTime);
  // Sets the state of up to `count` more items of `run` and rechecks their rows.
  void StepStates(StateRun& run, long count, const std::function<bool()>& outOfTime);
  // `outOfTime` that first rechecks the rows of the items in `ids` and empties it (empty
  // when `outOfTime` is); `rechecked` counts them.
  std::function<bool()> RecheckingFirst(const std::function<bool()>& outOfTime,
                                        std::vector<int>& ids, bool readStates,
                                        size_t* rechecked = nullptr);
  // A slice of the walks going on that ends after its items or `slice`'s time. `fromGive`:
  // called as a command or walk is handed over, not by the window's loop (a command that runs
  // given with nothing to wait for has the first slices of its own walks at once).
  bool Slice(const WorkSlices& slice, bool fromGive);
  bool StopGoesOn() const { return !stopWaiting_.empty() || !stopWalk_.Done(); }
  // Whether Slice has more to do: while a waiting command runs, the ones behind it wait
  // for its end rather than for the window's loop.
  bool SlicesLeft() const {
    return !RowsHeld() && (StopGoesOn() || inputs_.SlicesLeft() || !tick_.Done());
  }
  // Stops up to `count` more items of the stop (all when negative) and rechecks the rows of
  // those that changed.
  void StepStop(long count, const std::function<bool()>& outOfTime = {});
  void Post(unsigned message, long value) const;
  void ItemsReported() const;
  // The rows are built again from the document, which is modified.
  void ItemsCameOrWent();

  CHalvoryDoc& doc_;
  BidRows& rows_;
  Window window_;
  const int itemsPerStartSlice_;
  const int itemsPerTickSlice_;
  const WorkSlices::Now now_;
  WorkSlices::Clock::duration sliceTime_ = WorkSlices::kSliceTime;

  CBumpQueue queue_;
  std::vector<std::unique_ptr<CBumpThread>> bumpThreads_;
  std::unique_ptr<ReportThread> reportThread_;
  std::unique_ptr<ChangerThread> changerThread_;
  bool shuttingDown_ = false;
  bool shutDown_ = false;

  AutosaveCounter autosave_;
  // The inputs and the walks in their one order.
  InputQueue inputs_;
  // Header clicks' sorts given and not yet done, shared with the walks that count them.
  std::shared_ptr<int> sorts_ = std::make_shared<int>(0);
  TickRun tick_;                 // the minute of the automation going on
  // The stop going on: the items the queue let go of, not stopped yet, then the walk over
  // the document's items.
  std::deque<std::shared_ptr<Bump>> stopWaiting_;
  ItemWalk stopWalk_{ItemWalk::kStopWalk};
  size_t stopTaken_ = 0;         // items the queue let go of for it, stopped or not yet
  int ticksWaiting_ = 0;         // minutes that follow it
  HeldItems held_;  // items open in the properties sheet: the tick leaves them alone
};

}  // namespace halvory::ui

#pragma once
// What the bid commands and the view's minute ticks do to the items, apart from any
// window: starting and stopping, the automation tick, the autosave count, deleting with
// the user's answers, the tray-alert rule and the texts that leave the program.
// Everything here runs on the window thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/halvory_doc.h"
#include "engine/work_queue.h"
#include "platform/notifier.h"
#include "ui/dialogs/yes_no_all.h"
#include "ui/list/item_walk.h"

namespace halvory::ui {

class BidRows;

inline constexpr const char* kDelayingStart = "Delaying start...";
inline constexpr const char* kStopAllQuestion =
    "Are you sure you want to Stop all running bids and bid timers?";
inline constexpr const char* kDeleteRunningMessage =
    "The selected bid(s) are currently running or have an active automation timer.\r\n"
    "Please Stop the bid(s) and try delete again";
inline constexpr const char* kRefreshKeywordIdsQuestion =
    "Has Halvory Support instructed you to run this function?";
inline constexpr const char* kNoSearchPage = "There is no search page for this engine.";

enum class StartFamily { All, Active, Watch, Selected };

// How far a walk is that did `done` of `total`: a share from 0 to 1 (1 when there is
// nothing to do), for the status bar's note of what a waiting command waits for.
double ShareDone(std::size_t done, std::size_t total);

// Whether a start command of `family` takes an item in `state` (Selected: the rows'
// items that are Active or Watch and not running).
bool StartTakes(StartFamily family, ItemState state, bool running);

// Starts one item for `view`: due now it is pushed on the queue; with a start delay its
// countdown is armed instead; with a repeat interval its next automated pass is armed too.
void StartItem(const std::shared_ptr<Bump>& item, CBumpQueue& queue, platform::SinkId view);

// Starts the items of `family` (`selected` for Selected) at once. Returns how many were
// taken.
int StartItems(const BidList& items, StartFamily family, const BumpList& selected,
               CBumpQueue& queue, platform::SinkId view);

// A start of many items carried out a slice at a time, so the window answers between
// slices: each Step starts the next items as StartItems would, each item once. A start of
// All, Active or Watch goes over the document's own list by its place (an ItemWalk), in
// its order, making no copy of it. A start of the selected rows first takes their items a
// slice of rows at a time, in display order (a SelectionTake: a sort or a change of the
// selection meanwhile makes it look again, so it starts the selection as it stands when
// the take ends), then starts them in that order: nothing at the click costs in
// proportion to the rows or the selection.
class SelectionTake;
class StartRun {
 public:
  // A start of All, Active or Watch: of the document's items.
  explicit StartRun(StartFamily family);
  // A start of Selected over these items, in their order.
  explicit StartRun(std::vector<std::shared_ptr<Bump>> selected);
  // A start of Selected over the selected rows' items of `rows`, which outlive the start:
  // each step takes up to `rowsPerStep` more rows until the take is done, then starts up
  // to its count of the items taken.
  StartRun(const BidRows& rows, long rowsPerStep);
  // What it still holds is let go of on another thread.
  ~StartRun();
  StartRun(const StartRun&) = delete;
  StartRun& operator=(const StartRun&) = delete;
  // Starts up to `count` more of the items (all of them when `count` is negative) of
  // `items`, the document's list (a start of Selected goes over its own items), and returns
  // how many of those were taken; `taken`, when given, hears of each of them.
  // `outOfTime`, asked every kItemsPerTimeLook items, ends the step early when its time is
  // used up; the next step goes on from there.
  int Step(const BidList& items, int count, CBumpQueue& queue, platform::SinkId view,
           const std::function<void(const Bump&)>& taken = {},
           const std::function<bool()>& outOfTime = {});
  static constexpr size_t kItemsPerTimeLook = ItemWalk::kItemsPerTimeLook;
  bool Done() const {
    return family_ == StartFamily::Selected ? !take_ && next_ >= selected_.size() : walk_.Done();
  }
  // How far the start is, from 0 to 1, over a document of `items` items (a start of the
  // selected rows: half for their take, half for their start).
  double Share(size_t items) const;
  // Forgets the items not yet started.
  void Clear();

 private:
  // Starts the item if the start takes it; true when it did.
  bool Take(const std::shared_ptr<Bump>& item, CBumpQueue& queue, platform::SinkId view,
            const std::function<void(const Bump&)>& taken) const;

  ItemWalk walk_{ItemWalk::kStartWalk};
  StartFamily family_ = StartFamily::All;
  // Selected: the take of the selected rows still going on, the items it goes over, and
  // the next one.
  std::unique_ptr<SelectionTake> take_;
  const BidRows* rows_ = nullptr;
  long rowsPerStep_ = -1;
  std::vector<std::shared_ptr<Bump>> selected_;
  std::size_t next_ = 0;
};

// Set All To Active, Watch or Inactive carried out a slice at a time: every item of the
// document takes the state once, in the document's order.
class StateRun {
 public:
  explicit StateRun(ItemState state) : state_(state) { walk_.Begin(); }
  // Sets the state of up to `count` more items of `items` (every item left when
  // negative); the ids of the items that changed are added to `changed`. Returns how many
  // items it met. `outOfTime` as StartRun::Step has it.
  long Step(const BidList& items, long count, std::vector<int>& changed,
            const std::function<bool()>& outOfTime = {});
  bool Done() const { return walk_.Done(); }
  // How far it is, from 0 to 1, over a document of `items` items.
  double Share(size_t items) const;

 private:
  ItemWalk walk_{ItemWalk::kStateWalk};
  ItemState state_;
};

// Select Active, Watch or Inactive carried out a slice at a time: the rows whose item is in
// `state` are handed to `select` by their places in item order, in the display order the rows
// had when the walk began. The walk keeps that order (BidRows::SharedOrder) and looks at each
// row once, by its place, whatever sorts come meanwhile (a place names the same item through
// every sort); rows built again meanwhile are looked at again from the first.
class SelectRun {
 public:
  explicit SelectRun(ItemState state) : state_(state) {}
  // Looks at up to `count` more rows of `rows` (every row left when negative), each by the
  // item its row holds (no look-up by id); returns how many. `outOfTime` as StartRun::Step
  // has it.
  long Step(const BidRows& rows, long count, const std::function<void(int place)>& select,
            const std::function<bool()>& outOfTime = {});
  // The same over any rows: `order` (display row -> place) of the rows' build `build`, each
  // place looked at by `takes` (true: its item is in the walk's state).
  long Step(const std::shared_ptr<const std::vector<int>>& order, std::uint64_t build,
            long count, const std::function<bool(int place)>& takes,
            const std::function<void(int place)>& select,
            const std::function<bool()>& outOfTime = {});
  bool Done() const { return done_; }
  ItemState State() const { return state_; }
  // The rows looked at since it last looked again from the first.
  int Looked() const { return static_cast<int>(next_); }
  // Every look at a row so far, the looks again after a build among them.
  long Looks() const { return looks_; }

 private:
  ItemState state_;
  std::shared_ptr<const std::vector<int>> order_;  // the order it walks, held
  std::uint64_t build_ = 0;                         // the rows' build the order is of
  size_t next_ = 0;                                 // the next row of the order to look at
  long looks_ = 0;
  bool done_ = false;
};

// The selected rows' items taken a slice at a time, in display order (the order the
// one-piece BidRows::SelectedItems gives), each looked at by `take` as it is taken: an
// item `take` refuses ends the walk there (the command refuses the whole selection). Each
// item taken carries the take's mark (ItemWalk::kSelectionWalk). When the rows' order or
// their selection changed since the last step (a sort, a build, a click), what was taken
// is dropped and the walk looks again from the first row, under a new mark: what it gives
// is the selection as it stands at its last step.
class SelectionTake {
 public:
  explicit SelectionTake(std::function<bool(Bump& item)> take) : take_(std::move(take)) {}
  // What is still held (a take that never finished) is let go of on another thread.
  ~SelectionTake();
  SelectionTake(const SelectionTake&) = delete;
  SelectionTake& operator=(const SelectionTake&) = delete;
  // Looks at up to `count` more rows (every row left when negative); true when done.
  // `outOfTime` as StartRun::Step has it.
  bool Step(const BidRows& rows, long count, const std::function<bool()>& outOfTime = {});
  bool Done() const { return done_; }
  bool Refused() const { return refused_; }
  // The rows looked at since it last looked again from the first.
  int Looked() const { return next_; }
  std::uint32_t Mark() const { return mark_; }
  // The items taken and their ids, in display order; handed over once done.
  std::vector<std::shared_ptr<Bump>>& Items() { return items_; }
  std::vector<int>& Ids() { return ids_; }

 private:
  std::function<bool(Bump& item)> take_;
  std::vector<std::shared_ptr<Bump>> items_;
  std::vector<int> ids_;
  int next_ = 0;  // the next row to look at
  std::uint64_t order_ = 0;
  std::uint64_t selection_ = 0;
  std::uint32_t mark_ = 0;
  bool begun_ = false;
  bool done_ = false;
  bool refused_ = false;
};

// What Stop All (BidRun::StopAll, a slice at a time) does to one item of the document
// after the queue let go of its waiting items: an armed countdown is disarmed, a running
// item is told to stop. True when the item changed. With `toWake`, a running item's
// request in flight is not woken here: the item is added to it, and the caller wakes the
// requests of all it gathered at once (WakeTransfersOf).
bool StopItem(Bump& item, std::vector<const RequestOwner*>* toWake = nullptr);
// The same for the items of the selected rows, without touching the queue.
void StopSelected(const BumpList& items, const std::vector<int>& selectedIds);

// The items open in the properties sheet, which the minute tick leaves alone: their ids,
// and a set of them that looks an item up at a cost that does not grow with their count.
// The set is built a slice at a time by the walk that needs it (Build), so holding half a
// million items costs no piece in proportion to them.
class HeldItems {
 public:
  HeldItems() = default;
  // Holds the items of `ids`, the set built at once: for a few ids.
  HeldItems(std::vector<int> ids);  // NOLINT(google-explicit-constructor)
  // Holds the items of `ids`; the set is built by the calls to Build that follow.
  void Hold(std::shared_ptr<const std::vector<int>> ids);
  // Lets go of every item; the set is handed to the caller to free.
  std::unordered_set<int> Release();
  // Adds up to `count` more ids to the set (every id left when negative); returns how
  // many. `outOfTime`, asked every ItemWalk::kItemsPerTimeLook ids, ends the step early.
  long Build(long count, const std::function<bool()>& outOfTime = {});
  bool Built() const { return !ids_ || next_ >= ids_->size(); }
  // Whether the item is held; only asked once the set is whole.
  bool Holds(int itemId) const { return !set_.empty() && set_.count(itemId) > 0; }

 private:
  std::shared_ptr<const std::vector<int>> ids_;
  std::size_t next_ = 0;  // the next id to add to the set
  std::unordered_set<int> set_;
};

// One minute of the automation carried out a slice at a time: every item of the
// document ticked once, in the document's order. Each armed item that is due (or whose
// watchdog fired) and not running is pushed; every armed item is marked changed so its
// countdown is redrawn. The items `held` (open in the properties sheet) are left alone;
// its set is whole before a step.
class TickRun {
 public:
  // The minute starts at the first item.
  void Begin() {
    walk_.Begin();
    anyArmed_ = false;
  }
  bool Done() const { return walk_.Done(); }
  void Clear() { walk_.Clear(); }
  // Ticks up to `count` more items of `items` (every item left when negative); returns
  // how many. `outOfTime` as StartRun::Step has it.
  long Step(const BidList& items, long count, CBumpQueue& queue, const HeldItems& held,
            const std::function<bool()>& outOfTime = {});
  // Whether an item ticked so far in this minute was armed.
  bool AnyArmed() const { return anyArmed_; }

 private:
  ItemWalk walk_{ItemWalk::kTickWalk};
  bool anyArmed_ = false;
};

// The hourly autosave: true on every 60th tick when the document is modified and has a
// file (a document never saved is left for its user).
class AutosaveCounter {
 public:
  bool Tick(bool modified, bool titled);
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

// Sets every item's state at once (StateRun does it a slice at a time); true when any
// item changed.
bool SetAllStates(const BidList& items, ItemState state);

// Active -> Watch -> Inactive -> Active.
ItemState NextState(ItemState state);

// Deletes the items of the selected rows (in selection order) after asking. `ask` gets
// the question and whether several rows are selected, and answers as the four-button
// question does (a Yes/No box: Yes or No to All). Nothing is deleted when any selected
// item runs or has its countdown armed; `blocked` then holds the message to show.
struct DeleteOutcome {
  int removed = 0;
  bool blocked = false;
};
DeleteOutcome DeleteItems(BidList& items, const std::vector<int>& selectedIds,
                          const std::function<YesNoAllChoice(const std::string&, bool)>& ask);
// The same for the selected rows' items themselves (in selection order), which `items`
// holds: no look through the document for them.
DeleteOutcome DeleteSelectedItems(
    BidList& items, const std::vector<std::shared_ptr<Bump>>& selected,
    const std::function<YesNoAllChoice(const std::string&, bool)>& ask);
std::string DeleteQuestion(const std::string& keyword);
// Whether Delete leaves the selection whole for this item: it runs, or its countdown is
// armed.
bool DeleteRefuses(const Bump& item);

// Delete over a large selection, a step at a time, with what the user gets exactly what
// DeleteSelectedItems gives: the selected items (a SelectionTake that DeleteRefuses
// refused none of, each carrying `takenMark`) are asked about in turn (Ask, in one turn:
// it shows the questions); then the list without the doomed items is made aside a slice
// at a time (Step), the document's list untouched until the last slice puts it in place
// at once, as one edit that takes the doomed items out (BidList::RemoveTaken). A list
// edited between slices is looked at again from its start.
class DeleteRemoval {
 public:
  explicit DeleteRemoval(std::uint32_t takenMark)
      : takenMark_(takenMark), yesMark_(ItemWalk::NewMark()) {}
  // The part of the kept list made so far (a removal that never finished) is let go of on
  // another thread.
  ~DeleteRemoval();
  DeleteRemoval(const DeleteRemoval&) = delete;
  DeleteRemoval& operator=(const DeleteRemoval&) = delete;
  // Asks about `selected` (in their order) as DeleteSelectedItems does, and notes the
  // doomed; returns how many are doomed.
  int Ask(const std::vector<std::shared_ptr<Bump>>& selected,
          const std::function<YesNoAllChoice(const std::string&, bool)>& ask);
  int Doomed() const { return doomed_; }
  // The items of the list looked at since it last began.
  std::size_t Looked() const { return next_; }
  // Looks at up to `count` more items of `items` (every item left when negative); true
  // when done: the doomed items are out of `items`, and `old` holds the list as it was
  // (to be freed away from the window thread).
  bool Step(BidList& items, long count, BumpList& old, const std::function<bool()>& outOfTime = {});

 private:
  bool IsDoomed(const Bump& item) const;

  std::uint32_t takenMark_;
  std::uint32_t yesMark_;      // the items answered Yes one by one
  bool yesToAll_ = false;      // and every item with the taken mark still on it
  int doomed_ = 0;
  BumpList kept_;
  std::vector<std::size_t> taken_;
  std::size_t next_ = 0;
  std::uint64_t edits_ = 0;
  bool begun_ = false;
};

// The tray-alert rule, after a pass and when the alert option changes: the alert flashes
// while some item needs a change and the option is on. Returns the message to post to the
// frame (0 for none) and keeps `active` (the alert flashes) in step.
unsigned TrayAlertStep(bool needChange, bool alertEnabled, int& active);

// A secret as the information box shows it until the user asks to see it.
std::string MaskSecret(const std::string& secret);
// The information text of an item: password, developer token and client user name, as
// "%s, %s, %s"; masked, one labelled line each (the labels of the sheet's fields).
std::string InfoText(const std::string& password, const std::string& token,
                     const std::string& clientUserName, bool reveal);

// The item's search page as BrowserUrl gives it; without one, the message to show instead:
// kNoSearchPage, and the "Endpoints" key to set when the page's host is not configured.
struct SearchPage {
  std::string url;
  std::string message;
};
SearchPage ItemSearchPage(const Bump& item);

}  // namespace halvory::ui

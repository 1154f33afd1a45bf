/*
 * Carries out the bid commands on the items, both as one-shot helpers and as run objects that do
 * the same work a slice at a time. Each run keeps a cursor between Step calls (an ItemWalk, a next
 * index or a SelectionTake) and looks at up to `count` items per call. It asks `outOfTime` only on
 * every kItemsPerTimeLook-th look and only while items remain, and reports Done once the cursor
 * passes the end. Starts and deletes of a selection first take the selected rows, whose items
 * carry a kSelectionWalk mark that DeleteRemoval reads back. Large vectors of item holds are freed
 * through ReleaseInBackground.
 */
#include "ui/list/bid_commands.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/http/endpoint.h"
#include "ui/common/browser_url.h"
#include "ui/common/items_by_id.h"
#include "ui/common/messages.h"
#include "ui/document/background_release.h"
#include "ui/list/bid_rows.h"

namespace halvory::ui {
bool DeleteRefuses(const Bump& item) {
  return item.GetRunning() || item.GetStartDelayArmed();
}

// Only Selected also looks at running. The other families take a running item too; StartItem then
// skips the queue push but still re-arms its automation.
bool StartTakes(StartFamily family, ItemState state, bool running) {
  switch (family) {
    case StartFamily::All:
      return state == ItemState::Active || state == ItemState::Watch;
    case StartFamily::Active:
      return state == ItemState::Active;
    case StartFamily::Watch:
      return state == ItemState::Watch;
    case StartFamily::Selected:
      return !running && (state == ItemState::Active || state == ItemState::Watch);
  }
  return false;
}

void StartItem(const std::shared_ptr<Bump>& item, CBumpQueue& queue, platform::SinkId view) {
  item->ArmWatchdog();
  if (!item->GetRunning()) {
    item->SetNotifyMessage(msg::WM_BUMP_DONE);
    item->SetNotifyWindow(view);
    // Without a start delay the item is queued now as a manual run (automated 0). With one, only
    // the delay countdown is armed, and the early return skips the automation arming below.
    if (!item->GetStartDelayEnabled()) {
      item->RestartWatchdog();
      item->SetAutomatedRun(0);
      item->SetRunning(1);
      queue.Push(item);
    } else {
      item->StartDelayCountdown();
      item->SetStartDelayArmed(1);
      // Shown by the rows' next burst (the start reports its items): no message to itself.
      item->SetStatusText(kDelayingStart);
      item->SetChanged(1);
      return;
    }
  }
  // Reached by items that were already running or were just queued. With primary enabled, their
  // automation countdown restarts and the armed flag is set.
  if (item->GetPrimaryEnabled()) {
    item->IsInSchedule();
    item->ResetAutomationCountdown();
    item->SetStartDelayArmed(1);
  }
}

// One unbounded step (count -1, no time check) does the whole start in this call.
int StartItems(const BidList& items, StartFamily family, const BumpList& selected,
               CBumpQueue& queue, platform::SinkId view) {
  if (family == StartFamily::Selected) return StartRun(selected).Step(items, -1, queue, view);
  return StartRun(family).Step(items, -1, queue, view);
}

// Begin puts the walk at the document's first item. The Selected constructors use selected_ and
// next_ instead and leave the walk alone.
StartRun::StartRun(StartFamily family) : family_(family) {
  walk_.Begin();
}

StartRun::StartRun(std::vector<std::shared_ptr<Bump>> selected)
    : family_(StartFamily::Selected), selected_(std::move(selected)) {}

// The SelectionTake gets no take function, so it refuses no item. Step drives it over rows_ in
// slices of rowsPerStep_ before anything is started.
StartRun::StartRun(const BidRows& rows, long rowsPerStep)
    : family_(StartFamily::Selected),
      take_(std::make_unique<SelectionTake>(nullptr)),
      rows_(&rows),
      rowsPerStep_(rowsPerStep) {}

StartRun::~StartRun() {
  Clear();
}

// For Selected this leaves Done() true: there is no take, and next_ 0 is not below the size of an
// empty selected_.
void StartRun::Clear() {
  walk_.Clear();
  take_.reset();
  // A large selection's last holds on its items are let go of on another thread.
  if (!selected_.empty()) ReleaseInBackground(std::exchange(selected_, {}));
  next_ = 0;
}

bool StartRun::Take(const std::shared_ptr<Bump>& item, CBumpQueue& queue, platform::SinkId view,
                    const std::function<void(const Bump&)>& taken) const {
  // The family test sees the running flag before StartItem can set it.
  if (!StartTakes(family_, item->GetState(), item->GetRunning() != 0)) return false;
  StartItem(item, queue, view);
  if (taken) taken(*item);
  return true;
}

int StartRun::Step(const BidList& items, int count, CBumpQueue& queue, platform::SinkId view,
                   const std::function<void(const Bump&)>& taken,
                   const std::function<bool()>& outOfTime) {
  int started = 0;
  // All, Active and Watch hand each item of the document's list to Take through the walk, which
  // keeps its place between steps.
  if (family_ != StartFamily::Selected) {
    walk_.Step(
        items, count,
        [&](const std::shared_ptr<Bump>& item) {
          if (Take(item, queue, view, taken)) ++started;
        },
        outOfTime);
    return started;
  }
  if (take_) {
    // The selection is taken first, in steps of its own; the step that ends the take goes
    // on to the first items.
    if (!take_->Step(*rows_, rowsPerStep_, outOfTime)) return 0;
    selected_ = std::move(take_->Items());
    take_.reset();
  }
  int looked = 0;
  // count limits items looked at, not items started. With count 3 over a selection whose second
  // item is running, three are looked at and two started.
  while (next_ < selected_.size() && (count < 0 || looked < count)) {
    const std::shared_ptr<Bump>& item = selected_[next_++];
    ++looked;
    if (Take(item, queue, view, taken)) ++started;
    if (outOfTime && looked % static_cast<int>(kItemsPerTimeLook) == 0 &&
        next_ < selected_.size() && outOfTime())
      break;
  }
  // A finished start clears itself, so its holds on the items are dropped on another thread.
  if (Done()) Clear();
  return started;
}

double ShareDone(size_t done, size_t total) {
  // For example, 3 of 4 gives 0.75. A done count above total is capped at 1, and a total of 0
  // counts as finished.
  return total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

// Selected splits the share: the take fills 0 to 0.5 by rows looked over rows_->Count(), and the
// start fills 0.5 to 1. With 200 of 1000 rows taken the share is 0.1. A start built from a ready
// vector has no take, so it begins at 0.5.
double StartRun::Share(size_t items) const {
  if (family_ != StartFamily::Selected) return Done() ? 1.0 : ShareDone(walk_.Looked(), items);
  if (take_)
    return ShareDone(static_cast<size_t>(take_->Looked()), static_cast<size_t>(rows_->Count())) / 2;
  return 0.5 + ShareDone(next_, selected_.size()) / 2;
}

double StateRun::Share(size_t items) const {
  return Done() ? 1.0 : ShareDone(walk_.Looked(), items);
}

long StateRun::Step(const BidList& items, long count, std::vector<int>& changed,
                    const std::function<bool()>& outOfTime) {
  return walk_.Step(
      items, count,
      [&](const std::shared_ptr<Bump>& item) {
        // Items already in the state are skipped, so `changed` lists only items whose state moved.
        if (item->GetState() == state_) return;
        item->SetState(state_);
        item->SetChanged(1);
        changed.push_back(item->GetItemId());
      },
      outOfTime);
}

long SelectRun::Step(const BidRows& rows, long count, const std::function<void(int place)>& select,
                     const std::function<bool()>& outOfTime) {
  return Step(
      rows.SharedOrder(), rows.BuildStamp(), count,
      [&rows, this](int place) {
        // A place whose row holds no item is never selected.
        const std::shared_ptr<Bump>& item = rows.ItemAt(place);
        return item && item->GetState() == state_;
      },
      select, outOfTime);
}

long SelectRun::Step(const std::shared_ptr<const std::vector<int>>& order, std::uint64_t build,
                     long count, const std::function<bool(int place)>& takes,
                     const std::function<void(int place)>& select,
                     const std::function<bool()>& outOfTime) {
  // A finished walk does nothing more, even after the rows are built again.
  if (done_) return 0;
  // The order it began in is kept through every sort; a build names other items by the
  // same places, so the new rows are looked at from the first.
  if (!order_ || build != build_) {
    order_ = order;
    build_ = build;
    next_ = 0;
  }
  const std::vector<int>& places = *order_;
  long looked = 0;
  while (next_ < places.size() && (count < 0 || looked < count)) {
    const int place = places[next_++];
    ++looked;
    if (takes(place)) select(place);
    if (outOfTime && looked % static_cast<long>(ItemWalk::kItemsPerTimeLook) == 0 &&
        next_ < places.size() && outOfTime())
      break;
  }
  // looks_ keeps growing across restarts while next_ returns to 0, so rows looked at again after a
  // build count twice in Looks.
  looks_ += looked;
  done_ = next_ >= places.size();
  // The order is let go of once the walk is done: a sort then writes its own in place.
  if (done_) order_.reset();
  return looked;
}

SelectionTake::~SelectionTake() {
  if (!items_.empty()) ReleaseInBackground(std::move(items_));
}

bool SelectionTake::Step(const BidRows& rows, long count, const std::function<bool()>& outOfTime) {
  if (done_) return true;
  // On a first step, a new order stamp or a new selection stamp, the take starts over. What was
  // taken is dropped and a fresh mark is drawn, so items marked by the dropped pass do not carry
  // this take's mark.
  if (!begun_ || rows.OrderStamp() != order_ || rows.SelectionStamp() != selection_) {
    next_ = 0;
    items_.clear();
    ids_.clear();
    mark_ = ItemWalk::NewMark();
    // Room for the whole selection up front, so the vectors do not grow again while the take goes
    // on.
    items_.reserve(static_cast<size_t>(rows.SelectedCount()));
    ids_.reserve(static_cast<size_t>(rows.SelectedCount()));
  }
  begun_ = true;
  order_ = rows.OrderStamp();
  selection_ = rows.SelectionStamp();
  long looked = 0;
  while (next_ < rows.Count() && (count < 0 || looked < count)) {
    const int row = next_++;
    ++looked;
    if (rows.Selected(row)) {
      // A selected row without a source item is passed over and does not count as a refusal.
      if (const std::shared_ptr<Bump>& item = rows.Row(row).source) {
        // One refusal ends the take there and makes it done. The items taken before it stay in
        // items_.
        if (take_ && !take_(*item)) {
          refused_ = true;
          break;
        }
        item->SetWalkMark(ItemWalk::kSelectionWalk, mark_);
        items_.push_back(item);
        ids_.push_back(item->GetItemId());
      }
    }
    if (outOfTime && looked % static_cast<long>(ItemWalk::kItemsPerTimeLook) == 0 &&
        next_ < rows.Count() && outOfTime())
      break;
  }
  done_ = refused_ || next_ >= rows.Count();
  return done_;
}

bool StopItem(Bump& item, std::vector<const RequestOwner*>* toWake) {
  bool changed = false;
  // Disarming and stopping are independent: an item that is armed and running gets both.
  if (item.GetStartDelayArmed()) {
    item.SetStartDelayArmed(0);
    item.SetChanged(1);
    changed = true;
  }
  if (item.GetRunning()) {
    // With toWake the item is only marked stopped and gathered for one later wake. Without it,
    // SetStopped is used directly.
    if (toWake) {
      item.MarkStopped();
      toWake->push_back(&item);
    } else {
      item.SetStopped(1);
    }
    item.SetChanged(1);
    changed = true;
  }
  return changed;
}

void StopSelected(const BumpList& items, const std::vector<int>& selectedIds) {
  for (const auto& item : ItemsWithIds(items, selectedIds)) StopItem(*item);
}

namespace {

// One minute of one item's automation; true when the item is armed.
bool TickItem(const std::shared_ptr<Bump>& item, CBumpQueue& queue, const HeldItems& held) {
  // The armed flag gates the whole tick: an unarmed item is neither ticked nor redrawn.
  if (!item->GetStartDelayArmed()) return false;
  // A held item still counts as armed but is neither ticked nor marked changed.
  if (held.Holds(item->GetItemId())) return true;
  // A running item is only marked changed. An idle one either starts an automated run when its
  // countdown is due (the countdown then restarts), or ticks its watchdog; a fired watchdog is
  // re-armed and the item is pushed.
  if (!item->GetRunning()) {
    const bool due = item->TickAutomationCountdown();
    bool watchdog = false;
    if (due) {
      item->RestartWatchdog();
      item->SetAutomatedRun(1);
      item->ResetAutomationCountdown();
    } else {
      watchdog = item->TickWatchdog();
      if (watchdog) item->ArmWatchdog();
    }
    if (due || watchdog) {
      item->SetRunning(1);
      queue.Push(item);
    }
  }
  item->SetChanged(1);
  return true;
}

}  // namespace

HeldItems::HeldItems(std::vector<int> ids) {
  Hold(std::make_shared<const std::vector<int>>(std::move(ids)));
  // count -1 builds the whole set in this call.
  Build(-1);
}

void HeldItems::Hold(std::shared_ptr<const std::vector<int>> ids) {
  ids_ = std::move(ids);
  next_ = 0;
  // Holds answers false until Build adds ids, because it treats an empty set as holding nothing.
  set_.clear();
}

// Built() is true afterwards because ids_ is null; the caller chooses where the set is freed.
std::unordered_set<int> HeldItems::Release() {
  ids_.reset();
  next_ = 0;
  return std::exchange(set_, {});
}

long HeldItems::Build(long count, const std::function<bool()>& outOfTime) {
  if (Built()) return 0;
  const std::vector<int>& ids = *ids_;
  // Reserving happens while the set is still empty, that is at the first slice.
  if (set_.empty()) set_.reserve(ids.size());
  long added = 0;
  while (next_ < ids.size() && (count < 0 || added < count)) {
    set_.insert(ids[next_++]);
    ++added;
    if (outOfTime && added % static_cast<long>(ItemWalk::kItemsPerTimeLook) == 0 &&
        next_ < ids.size() && outOfTime())
      break;
  }
  return added;
}

long TickRun::Step(const BidList& items, long count, CBumpQueue& queue, const HeldItems& held,
                   const std::function<bool()>& outOfTime) {
  return walk_.Step(
      items, count,
      [&](const std::shared_ptr<Bump>& item) {
        // anyArmed_ only ever turns true during a minute; Begin resets it.
        if (TickItem(item, queue, held)) anyArmed_ = true;
      },
      outOfTime);
}

bool AutosaveCounter::Tick(bool modified, bool titled) {
  // The count runs whether or not a save is needed. The 60th tick resets it to 0 and only then
  // looks at modified and titled, so an unmodified document at tick 60 waits another 60 ticks.
  if (++count_ < 60) return false;
  count_ = 0;
  return modified && titled;
}

bool SetAllStates(const BidList& items, ItemState state) {
  std::vector<int> changed;
  // `changed` is used only to learn whether any item moved.
  StateRun(state).Step(items, -1, changed);
  return !changed.empty();
}

ItemState NextState(ItemState state) {
  switch (state) {
    case ItemState::Active:
      return ItemState::Watch;
    case ItemState::Watch:
      return ItemState::Inactive;
    // Any other state, Inactive among them, goes to Active.
    default:
      return ItemState::Active;
  }
}

std::string DeleteQuestion(const std::string& keyword) {
  return "Are you sure you want to delete \"" + keyword + "\" ?";
}

DeleteOutcome DeleteItems(BidList& items, const std::vector<int>& selectedIds,
                          const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  return DeleteSelectedItems(items, ItemsWithIds(items, selectedIds), ask);
}

DeleteOutcome DeleteSelectedItems(
    BidList& items, const std::vector<std::shared_ptr<Bump>>& selected,
    const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  DeleteOutcome outcome;
  // Every item is checked before any goes, so a refusal leaves the document whole.
  for (const auto& item : selected) {
    if (DeleteRefuses(*item)) {
      outcome.blocked = true;
      return outcome;
    }
  }
  const bool several = selected.size() > 1;
  bool yesToAll = false;
  // Doomed items are kept by address, so RemoveIf tests each list element with one set look-up.
  std::unordered_set<const Bump*> doomed;
  for (const auto& item : selected) {
    // After Yes to All the rest are doomed without asking. No to All keeps this item and every one
    // after it; No keeps only this one.
    if (!yesToAll) {
      const YesNoAllChoice choice = ask(DeleteQuestion(item->GetKeyword()), several);
      if (choice == kChoiceNoToAll) break;
      if (choice == kChoiceNo) continue;
      yesToAll = choice == kChoiceYesToAll;
    }
    doomed.insert(item.get());
  }
  // One pass over the list, however many go.
  items.RemoveIf([&](const Bump& item) { return doomed.count(&item) > 0; });
  outcome.removed = static_cast<int>(doomed.size());
  return outcome;
}

int DeleteRemoval::Ask(const std::vector<std::shared_ptr<Bump>>& selected,
                       const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  // The questions of DeleteSelectedItems, in its order; an item answered No loses the
  // taken mark, one answered Yes takes a mark of its own, and after Yes to All every item
  // still marked as taken goes: no walk over the selection for the answer.
  const bool several = selected.size() > 1;
  doomed_ = 0;
  for (size_t i = 0; i < selected.size(); ++i) {
    Bump& item = *selected[i];
    const YesNoAllChoice choice = ask(DeleteQuestion(item.GetKeyword()), several);
    // After No to All the items left keep the taken mark, but yesToAll_ stays false, so IsDoomed
    // passes them over.
    if (choice == kChoiceNoToAll) break;
    if (choice == kChoiceYesToAll) {
      yesToAll_ = true;
      // Yes to All at index i dooms this item and every one after it: with 10 selected and the
      // answer at i = 3, doomed_ grows by 7.
      doomed_ += static_cast<int>(selected.size() - i);
      break;
    }
    if (choice == kChoiceNo) {
      item.SetWalkMark(ItemWalk::kSelectionWalk, 0);
      continue;
    }
    item.SetWalkMark(ItemWalk::kSelectionWalk, yesMark_);
    ++doomed_;
  }
  return doomed_;
}

DeleteRemoval::~DeleteRemoval() {
  if (!kept_.empty()) ReleaseInBackground(std::move(kept_));
}

bool DeleteRemoval::IsDoomed(const Bump& item) const {
  const std::uint32_t mark = item.WalkMark(ItemWalk::kSelectionWalk);
  return mark == yesMark_ || (yesToAll_ && mark == takenMark_);
}

bool DeleteRemoval::Step(BidList& items, long count, BumpList& old,
                         const std::function<bool()>& outOfTime) {
  if (!begun_ || items.Edits() != edits_) {
    // Nothing edits the list between the slices (the commands behind follow this one);
    // were it edited all the same, the kept list is made again from the list as it is.
    kept_.clear();
    taken_.clear();
    next_ = 0;
    // Room is reserved by the doomed count: with 1000 items and 10 doomed, kept_ gets room for 990
    // and taken_ for 10.
    kept_.reserve(items.size() > static_cast<size_t>(doomed_) ? items.size() - doomed_ : 0);
    taken_.reserve(std::min(items.size(), static_cast<size_t>(doomed_)));
    edits_ = items.Edits();
    begun_ = true;
  }
  long looked = 0;
  while (next_ < items.size() && (count < 0 || looked < count)) {
    const size_t at = next_++;
    ++looked;
    // taken_ records positions in the list, not items, for RemoveTaken.
    if (IsDoomed(*items[at]))
      taken_.push_back(at);
    else
      kept_.push_back(items[at]);
    if (outOfTime && looked % static_cast<long>(ItemWalk::kItemsPerTimeLook) == 0 &&
        next_ < items.size() && outOfTime())
      break;
  }
  // Until the last item is looked at, the document's list stays as it was. RemoveTaken puts the
  // new list in place in one edit and returns the old one into `old`.
  if (next_ < items.size()) return false;
  old = items.RemoveTaken(std::move(kept_), std::move(taken_));
  // Both are reset to empty, so the destructor has nothing left to release.
  kept_ = {};
  taken_ = {};
  return true;
}

unsigned TrayAlertStep(bool needChange, bool alertEnabled, int& active) {
  // Only changes post a message: start when the alert becomes wanted, stop when it no longer is.
  // Repeated calls in the same state return 0.
  const bool wanted = needChange && alertEnabled;
  if (wanted && !active) {
    active = 1;
    return msg::WM_TRAY_ALERT_START;
  }
  if (!wanted && active) {
    active = 0;
    return msg::WM_TRAY_ALERT_STOP;
  }
  return 0;
}

std::string MaskSecret(const std::string& secret) {
  // Always eight stars whatever the secret's length, so the mask does not give the length away. An
  // empty secret stays empty.
  return secret.empty() ? std::string() : std::string(8, '*');
}

std::string InfoText(const std::string& password, const std::string& token,
                     const std::string& clientUserName, bool reveal) {
  // Revealed, the three values are joined by commas with no labels. The client user name is shown
  // as it is in both forms.
  if (reveal) return password + ", " + token + ", " + clientUserName;
  // Masked, each value says what it is: the stars alone would not.
  return "Password: " + MaskSecret(password) + "\nGoogle Token: " + MaskSecret(token) +
         "\nClient Username: " + clientUserName;
}

SearchPage ItemSearchPage(const Bump& item) {
  const MissingEndpointKeys missing;
  SearchPage page{BrowserUrl(item.GetSearchUrl()), {}};
  // Missing endpoint keys are listed only when no address came back; each missing key adds one
  // line to the message.
  if (!page.url.empty()) return page;
  page.message = kNoSearchPage;
  for (const std::string& key : missing.Keys())
    page.message +=
        "\nNo search page address is set (profile section \"Endpoints\", key \"" + key + "\").";
  return page;
}

}  // namespace halvory::ui

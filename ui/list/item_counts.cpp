/*
 * Reads the document's items into the status bar's counts and into the command rules' item and
 * selection flags. CountItems runs each item through CountItem, where being pending outranks the
 * status code. ItemContext adds each item to an ItemTally, and Apply turns those counts into
 * flags. AddSelection or AddSelectionOfAll then sets the selection flags on the same context, and
 * CommandContextCache keeps one built context until Invalidate is called.
 */
#include "ui/list/item_counts.h"

#include <string>
#include <unordered_set>

#include "engine/texts.h"

namespace halvory::ui {

void CountItem(ItemCounts& counts, bool pending, StatusCode status) {
  // Pending is checked first, so a pending item counts only as pending, whatever its status.
  if (pending) {
    ++counts.pending;
    return;
  }
  switch (status) {
    case StatusCode::OnTarget:
      ++counts.onTarget;
      break;
    case StatusCode::ChangeNeeded:
    case StatusCode::OutOfReach:
      ++counts.offTarget;
      break;
    case StatusCode::Failed:
      ++counts.inError;
      break;
    // Other status codes go into no count, so the counts may add up to less than bids.
    default:
      break;
  }
}

ItemCounts CountItems(const BumpList& items) {
  ItemCounts counts;
  // Counts every item, including those CountItem puts nowhere.
  counts.bids = static_cast<int>(items.size());
  for (const auto& item : items)
    CountItem(counts, item->IsInWorkQueue() && item->GetRunning(), item->GetStatusCode());
  return counts;
}

bool RunShowsProgress(const BumpList& items) {
  bool changed = false, onTarget = false;
  for (const auto& item : items) {
    const std::string status = item->GetStatus();
    // rfind from place 0 tests whether the status text starts with kBidChanged.
    if (item->GetChangesToday() > 0 || status.rfind(texts::kBidChanged, 0) == 0) changed = true;
    if (item->GetStatusCode() == StatusCode::OnTarget) onTarget = true;
  }
  // Both must hold, though they may come from different items.
  return changed && onTarget;
}

size_t ItemTally::StateKind(ItemState state) {
  switch (state) {
    case ItemState::Active:
      return 0;
    case ItemState::Watch:
      return 1;
    case ItemState::Inactive:
      return 2;
    default:
      // Any other stored value goes to the fourth row of byState.
      return 3;
  }
}

void ItemTally::Add(size_t stateKind, bool running, bool armed, bool changeQueued, int sign) {
  // A sign of -1 undoes an earlier Add only if it is given the same flags, or the counts drift.
  byState[stateKind][running ? 1 : 0] += sign;
  if (running || armed) runningOrArmed += sign;
  if (running || changeQueued) working += sign;
}

void ItemTally::Apply(CommandContext& c) const {
  const auto all = [this](size_t kind) { return byState[kind][0] + byState[kind][1]; };
  // Column 0 holds the items that are not running; only idle Active and Watch items are startable.
  const int idleActive = byState[0][0], idleWatch = byState[1][0];
  c.anyRunningOrArmed = runningOrArmed > 0;
  c.anyWorking = working > 0;
  // For example, one idle Active item and two running Watch items make anyStartable and
  // anyActiveStartable true and anyWatchStartable false.
  c.anyStartable = idleActive + idleWatch > 0;
  c.anyActiveStartable = idleActive > 0;
  c.anyWatchStartable = idleWatch > 0;
  c.anyActive = all(0) > 0;
  c.anyWatch = all(1) > 0;
  // A stored state that is none of the three shows as Inactive but is not Inactive.
  c.anyInactive = all(2) + all(3) > 0;
  c.anyNotActive = all(1) + all(2) + all(3) > 0;
  c.anyNotWatch = all(0) + all(2) + all(3) > 0;
  c.anyNotInactive = all(0) + all(1) + all(3) > 0;
}

CommandContext ItemContext(const BumpList& items) {
  CommandContext c;
  c.hasDocument = true;
  c.itemCount = static_cast<int>(items.size());
  ItemTally tally;
  for (const auto& item : items)
    tally.Add(ItemTally::StateKind(item->GetState()), item->GetRunning() != 0,
              item->GetStartDelayArmed() != 0, item->GetChangeQueued() != 0);
  tally.Apply(c);
  return c;
}

namespace {

void AddSelected(CommandContext& c, const Bump& item) {
  const bool running = item.GetRunning() != 0;
  if (running || item.GetStartDelayArmed()) c.anySelectedRunningOrArmed = true;
  if (running || item.GetChangeQueued()) c.anySelectedWorking = true;
  const ItemState state = item.GetState();
  if (!running && (state == ItemState::Active || state == ItemState::Watch))
    c.anySelectedStartable = true;
}

}  // namespace

void AddSelection(CommandContext& c, const BumpList& items, const std::vector<int>& selectedIds) {
  // An empty selection leaves the selection flags as they already were in c.
  if (selectedIds.empty()) return;
  // The set makes each lookup by id quick; a repeated id counts once.
  const std::unordered_set<int> selected(selectedIds.begin(), selectedIds.end());
  bool found = false;
  for (const auto& item : items) {
    if (!selected.count(item->GetItemId())) continue;
    found = true;
    // Flags are only ever set to true, so a single matching item is enough to set each one.
    AddSelected(c, *item);
  }
  // Rows whose items are gone can be neither started nor edited.
  if (!found) c.anySelectedWorking = true;
}

void AddSelectionOfAll(CommandContext& c) {
  c.anySelectedStartable = c.anyStartable;
  c.anySelectedRunningOrArmed = c.anyRunningOrArmed;
  // With no items this is true, as AddSelection makes it when no selected row has an item.
  c.anySelectedWorking = c.anyWorking || c.itemCount == 0;
}

const CommandContext& CommandContextCache::Get(const std::function<CommandContext()>& build) {
  // build runs only while the cache is invalid; builds_ counts those runs.
  if (!valid_) {
    context_ = build();
    valid_ = true;
    ++builds_;
  }
  return context_;
}

}  // namespace halvory::ui

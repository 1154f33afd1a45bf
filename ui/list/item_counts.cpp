#include "ui/list/item_counts.h"

#include <string>
#include <unordered_set>

#include "engine/texts.h"

namespace halvory::ui {

void CountItem(ItemCounts& counts, bool pending, StatusCode status) {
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
    default:
      break;
  }
}

ItemCounts CountItems(const BumpList& items) {
  ItemCounts counts;
  counts.bids = static_cast<int>(items.size());
  for (const auto& item : items)
    CountItem(counts, item->IsInWorkQueue() && item->GetRunning(), item->GetStatusCode());
  return counts;
}

bool RunShowsProgress(const BumpList& items) {
  bool changed = false, onTarget = false;
  for (const auto& item : items) {
    const std::string status = item->GetStatus();
    if (item->GetChangesToday() > 0 || status.rfind(texts::kBidChanged, 0) == 0) changed = true;
    if (item->GetStatusCode() == StatusCode::OnTarget) onTarget = true;
  }
  return changed && onTarget;
}

CommandContext ItemContext(const BumpList& items) {
  CommandContext c;
  c.hasDocument = true;
  c.itemCount = static_cast<int>(items.size());
  for (const auto& item : items) {
    const ItemState state = item->GetState();
    const bool running = item->GetRunning() != 0;
    if (running || item->GetStartDelayArmed()) c.anyRunningOrArmed = true;
    if (running || item->GetChangeQueued()) c.anyWorking = true;
    if (!running && (state == ItemState::Active || state == ItemState::Watch))
      c.anyStartable = true;
    if (!running && state == ItemState::Active) c.anyActiveStartable = true;
    if (!running && state == ItemState::Watch) c.anyWatchStartable = true;
    if (state != ItemState::Active) c.anyNotActive = true;
    if (state != ItemState::Watch) c.anyNotWatch = true;
    if (state != ItemState::Inactive) c.anyNotInactive = true;
    if (state == ItemState::Active)
      c.anyActive = true;
    else if (state == ItemState::Watch)
      c.anyWatch = true;
    else
      c.anyInactive = true;
  }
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
  if (selectedIds.empty()) return;
  const std::unordered_set<int> selected(selectedIds.begin(), selectedIds.end());
  bool found = false;
  for (const auto& item : items) {
    if (!selected.count(item->GetItemId())) continue;
    found = true;
    AddSelected(c, *item);
  }
  // Rows whose items are gone can be neither started nor edited.
  if (!found) c.anySelectedWorking = true;
}

void AddSelectionOfAll(CommandContext& c) {
  c.anySelectedStartable = c.anyStartable;
  c.anySelectedRunningOrArmed = c.anyRunningOrArmed;
  c.anySelectedWorking = c.anyWorking || c.itemCount == 0;
}

const CommandContext& CommandContextCache::Get(const std::function<CommandContext()>& build) {
  if (!valid_) {
    context_ = build();
    valid_ = true;
    ++builds_;
  }
  return context_;
}

}  // namespace halvory::ui

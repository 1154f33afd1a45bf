/*
 * Condenses a bid list into status-bar counts and into the flags that command rules check for the
 * whole list and for the selected items. Each function scans the items once, or once per selected
 * id, and only reads them.
 */
#include "ui/item_counts.h"

namespace halvory::ui {

ItemCounts CountItems(const BumpList& items) {
  ItemCounts counts;
  counts.bids = static_cast<int>(items.size());
  for (const auto& item : items) {
    // A queued item that is running counts as pending whatever its status. So each item falls into
    // at most one bucket, and the four buckets add up to no more than bids.
    if (item->IsInWorkQueue() && item->GetRunning()) {
      ++counts.pending;
      continue;
    }
    switch (item->GetStatusCode()) {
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
  return counts;
}

CommandContext ItemContext(const BumpList& items) {
  CommandContext c;
  c.hasDocument = true;
  c.itemCount = static_cast<int>(items.size());
  for (const auto& item : items) {
    const ItemState state = item->GetState();
    const bool running = item->GetRunning() != 0;
    if (running || item->GetStartDelayArmed()) c.anyRunningOrArmed = true;
    if (!running && (state == ItemState::Active || state == ItemState::Watch))
      c.anyStartable = true;
    if (!running && state == ItemState::Active) c.anyActiveStartable = true;
    if (!running && state == ItemState::Watch) c.anyWatchStartable = true;
    if (state != ItemState::Active) c.anyNotActive = true;
    if (state != ItemState::Watch) c.anyNotWatch = true;
    if (state != ItemState::Inactive) c.anyNotInactive = true;
    // Each item sets exactly one of these three flags. Any state other than Active or Watch counts
    // as inactive.
    if (state == ItemState::Active)
      c.anyActive = true;
    else if (state == ItemState::Watch)
      c.anyWatch = true;
    else
      c.anyInactive = true;
  }
  return c;
}

void AddSelection(CommandContext& c, const BumpList& items, const std::vector<int>& selectedIds) {
  // Ids that match no item are ignored, and each id takes the first item that matches it. Flags
  // are only ever set to true, so c should arrive with them false.
  for (int id : selectedIds) {
    for (const auto& item : items) {
      if (item->GetItemId() != id) continue;
      const ItemState state = item->GetState();
      const bool running = item->GetRunning() != 0;
      if (!running && (state == ItemState::Active || state == ItemState::Watch))
        c.anySelectedStartable = true;
      if (running || item->GetStartDelayArmed()) c.anySelectedRunningOrArmed = true;
      break;
    }
  }
}

}  // namespace halvory::ui

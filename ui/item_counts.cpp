#include "ui/item_counts.h"

namespace halvory::ui {

ItemCounts CountItems(const BumpList& items) {
  ItemCounts counts;
  counts.bids = static_cast<int>(items.size());
  for (const auto& item : items) {
    if (item->IsInWorkQueue() && item->GetRunning()) {
      ++counts.pending;
      continue;
    }
    switch (item->GetStatusCode()) {
      case StatusOnTarget:
        ++counts.onTarget;
        break;
      case StatusChangeNeeded:
      case StatusOutOfReach:
        ++counts.offTarget;
        break;
      case StatusFailed:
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
    const int state = item->GetState();
    const bool running = item->GetRunning() != 0;
    if (running || item->GetStartDelayArmed()) c.anyRunningOrArmed = true;
    if (!running && (state == StateActive || state == StateWatch)) c.anyStartable = true;
    if (!running && state == StateActive) c.anyActiveStartable = true;
    if (!running && state == StateWatch) c.anyWatchStartable = true;
    if (state != StateActive) c.anyNotActive = true;
    if (state != StateWatch) c.anyNotWatch = true;
    if (state != StateInactive) c.anyNotInactive = true;
    if (state == StateActive)
      c.anyActive = true;
    else if (state == StateWatch)
      c.anyWatch = true;
    else
      c.anyInactive = true;
  }
  return c;
}

}  // namespace halvory::ui

#pragma once
// What the status bar counts and what the command rules look at, read from the items.

#include <vector>

#include "engine/halvory_doc.h"
#include "ui/command_rules.h"

namespace halvory::ui {

struct ItemCounts {
  int bids = 0;
  int onTarget = 0;
  int offTarget = 0;  // change needed or out of reach
  int pending = 0;    // running and waiting in the work queue
  int inError = 0;
};

ItemCounts CountItems(const BumpList& items);

// The item part of the command rules; rows and selection are the list's.
CommandContext ItemContext(const BumpList& items);
// Adds the rules' view of the selected rows' items (found by id).
void AddSelection(CommandContext& context, const BumpList& items,
                  const std::vector<int>& selectedIds);

}  // namespace halvory::ui

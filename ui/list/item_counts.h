#pragma once
// What the status bar counts and what the command rules look at, read from the items.

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/halvory_doc.h"
#include "ui/common/command_rules.h"

namespace halvory::ui {

struct ItemCounts {
  int bids = 0;
  int onTarget = 0;
  int offTarget = 0;  // change needed or out of reach
  int pending = 0;    // running and waiting in the work queue
  int inError = 0;
};

ItemCounts CountItems(const BumpList& items);
// Counts one item into `counts` (not its `bids`), as CountItems does, from its flags and
// status code read once.
void CountItem(ItemCounts& counts, bool pending, StatusCode status);

// Whether a run has got far enough to show what the program does: some item was changed
// and some item is on target.
bool RunShowsProgress(const BumpList& items);

// The counts behind the item part of the command rules, which a holder of rows keeps up
// to date one item at a time (an item is added with sign 1 and taken out with -1).
struct ItemTally {
  // Items by state (Active, Watch, Inactive, a stored value that is none of them) and
  // running flag.
  int byState[4][2] = {};
  int runningOrArmed = 0;  // running or automation countdown armed
  int working = 0;         // running or with a change queued
  // The first index of byState for a state.
  static size_t StateKind(ItemState state);
  void Add(size_t stateKind, bool running, bool armed, bool changeQueued, int sign = 1);
  // Sets the rules' item flags (anyRunningOrArmed to anyInactive) from the counts.
  void Apply(CommandContext& context) const;
};

// The item part of the command rules; rows and selection are the list's.
CommandContext ItemContext(const BumpList& items);
// Adds the rules' view of the selected rows' items (found by id, one pass over the items):
// startable, running or armed, working (in a pass or with a change queued: not editable;
// also when no selected row has an item).
void AddSelection(CommandContext& context, const BumpList& items,
                  const std::vector<int>& selectedIds);
// The same when every row is selected: the selection is every item, so its flags are
// the item-wide ones already in `context`.
void AddSelectionOfAll(CommandContext& context);

// The command rules' view, built once and kept until something it reads may have changed:
// the tool bar asks for it once per command at every idle pass, and the view drops it at
// each idle pass, after each command and when the selection or the rows change.
class CommandContextCache {
 public:
  const CommandContext& Get(const std::function<CommandContext()>& build);
  void Invalidate() { valid_ = false; }
  int Builds() const { return builds_; }

 private:
  CommandContext context_;
  bool valid_ = false;
  int builds_ = 0;
};

}  // namespace halvory::ui

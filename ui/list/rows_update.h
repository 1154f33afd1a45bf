#pragma once
// The rows' update from the workers' messages, apart from any window: in bursts of steps,
// each step the next part of a sweep over the rows (BidRows::Update). What was asked is
// kept as state until a step serves it: a new sweep that items' reports ask for stays
// asked however many bursts come, and while the window holds its steps back.

#include <functional>

#include "ui/list/bid_rows.h"

namespace halvory::ui {

class RowsUpdate {
 public:
  // A burst looks at `itemsPerBurst` rows at most, in steps of `itemsPerStep`, and rewrites
  // `rowsPerBurst` rows at most.
  RowsUpdate(int itemsPerBurst, int itemsPerStep, int rowsPerBurst)
      : itemsPerBurst_(itemsPerBurst), itemsPerStep_(itemsPerStep), rowsPerBurst_(rowsPerBurst) {}

  // Items reported changes: a sweep over every row is asked, which the next step begins
  // (after the sweep going on).
  void Reported() { sweepAsked_ = true; }
  bool SweepAsked() const { return sweepAsked_; }
  // A burst begins: its steps count their rows anew.
  void BeginBurst() { looked_ = rewritten_ = 0; }

  struct Step {
    BidRows::Pass pass;
    // The sweep goes on within the burst: another step once the loop has come round.
    bool again = false;
  };
  // The next step of the burst over `rows` (BidRows::Update, with its `outOfTime` and
  // `onScreen`): it asks for the sweep asked since the last step.
  Step Take(BidRows& rows, const std::function<bool()>& outOfTime = {},
            const std::function<bool(int row)>& onScreen = {});

 private:
  const int itemsPerBurst_;
  const int itemsPerStep_;
  const int rowsPerBurst_;
  bool sweepAsked_ = true;  // items reported changes that no step has asked a sweep for
  int looked_ = 0;          // rows the burst has looked at so far
  int rewritten_ = 0;       // rows the burst has rewritten so far
};

}  // namespace halvory::ui

/*
 * Take runs one step of a burst within what the burst has left, and adds what the step looked at
 * and rewrote to the burst's totals.
 */
#include "ui/list/rows_update.h"

#include <algorithm>
#include <utility>

namespace halvory::ui {

RowsUpdate::Step RowsUpdate::Take(BidRows& rows, const std::function<bool()>& outOfTime,
                                  const std::function<bool(int row)>& onScreen) {
  // With 1000 a burst, 500 a step and 900 already looked at, this step looks at 100.
  const int look = std::max(0, std::min(itemsPerStep_, itemsPerBurst_ - looked_));
  Step step;
  step.pass = rows.Update(std::max(0, rowsPerBurst_ - rewritten_), look,
                          std::exchange(sweepAsked_, false), outOfTime, onScreen);
  looked_ += step.pass.looked;
  rewritten_ += static_cast<int>(step.pass.changedRows.size());
  step.again = step.pass.sweepGoesOn && looked_ < itemsPerBurst_;
  return step;
}

}  // namespace halvory::ui

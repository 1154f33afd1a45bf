#include "ui/list/bid_list_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/posted_call.h"
#include "ui/common/work_slices.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/view_parts.h"

// The bid list view: a header click's sort, in its turn among the inputs; many rows are
// sorted aside as a walk of the run's queue.

namespace halvory::ui {

void CHalvoryView::SortByColumn(int position) {
  if (position < 0 || position >= kColumnCount) return;
  // An input in its turn: the column clicked, whatever the columns' order by then.
  const int column = logicalAt_[static_cast<size_t>(position)];
  // Counted until its turn is over or it is dropped (a close).
  ++sortClicks_;
  const std::shared_ptr<void> counted(nullptr, [this](void*) { --sortClicks_; });
  Give(SortCommand(column), [this, column, counted] { SortInTurn(column); });
}

void CHalvoryView::SortInTurn(int column) {
  const int position = positionOf_[static_cast<size_t>(column)];
  sortAscending_ = position == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = position;
  if (rows_.Count() < kSortAsideRows) {
    ShowSorted([&] {
      rows_.Sort(column, sortAscending_);
      return true;
    });
    return;
  }
  // A walk in its turn, first in line behind this click: the keys are taken in slices,
  // then ordered on another thread while the window paints and takes input (the rows stay
  // on screen in their order), and the slice that finds the order made puts it in place;
  // what was given after the click waits for it.
  run_.SortRows(column, sortAscending_, [this](const std::function<bool()>& put) { ShowSorted(put); });
}

void CHalvoryView::ShowSorted(const std::function<bool()>& sort) {
  // The selection, the focus and the anchor stay with their rows' items through the sort
  // (the rows keep them); a focus row on screen stays on screen when the user has chosen
  // rows: with none selected the view stays where it is.
  const int focus = rows_.Cursor().focus;
  const bool keepFocusShown = focus >= 0 && rows_.SelectedCount() > 0 && RowOnScreen(focus);
  if (!sort()) return;
  if (const int after = rows_.Cursor().focus; after >= 0 && keepFocusShown) EnsureVisible(after);
  contextCache_.Invalidate();
  Refresh();
  redraws_.Clear();
  if (iconRows_) iconRows_->RowsReordered();
}

}  // namespace halvory::ui

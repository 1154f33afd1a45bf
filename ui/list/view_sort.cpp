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

// The bid list view: a header click's sort, many rows sorted aside as a walk, and the
// view's work held while its rows are.

namespace halvory::ui {

using view_parts::TurnPiece;

bool CHalvoryView::HeldForRows(unsigned kind, std::function<void()> again) {
  if (!RowsHeld()) return false;
  if (kind == 0 || !(heldKinds_ & kind)) {
    heldKinds_ |= kind;
    heldWork_.push_back(std::move(again));
  }
  return true;
}

void CHalvoryView::LetHeldWorkGo() {
  if (RowsHeld() || heldWork_.empty()) return;
  heldKinds_ = 0;
  for (std::function<void()>& again : std::exchange(heldWork_, {}))
    PostCall(*this, "do the list's work that waited for its rows", std::move(again));
}

void CHalvoryView::SortByColumn(int position) {
  if (position < 0 || position >= kColumnCount) return;
  // A click while the rows are sorted aside or replaced sorts them after that.
  if (HeldForRows(0, [this, position] { SortByColumn(position); })) return;
  sortAscending_ = position == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = position;
  const int column = logicalAt_[static_cast<size_t>(position)];
  if (rows_.Count() < kSortAsideRows) {
    ShowSorted([&] {
      rows_.Sort(column, sortAscending_);
      return true;
    });
    return;
  }
  // A walk of its own: the keys are taken in slices (the first now), then ordered on
  // another thread while the window paints and takes input, and the slice that finds the
  // order made puts it in place. The view's work that changes rows, items, the selection
  // or the queue waits for it meanwhile (HeldForRows), and comes after it.
  sort_ = std::make_unique<RowsSortAside>(rows_, column, sortAscending_);
  SortSlice();
}

void CHalvoryView::SortSlice() {
  if (!sort_) return;
  if (!sort_->KeysTaken()) {
    // The keys' memory is taken on another thread first: the slices fault none of it in.
    if (!sort_->RoomTaken()) {
      sortTimer_.StartOnce(kAsidePumpMs);
      return;
    }
    const TurnPiece piece(turns_, run_);
    WorkSlices slice(std::numeric_limits<long>::max(), piece.Time());
    sort_->TakeKeys(rows_, -1, [&] { return slice.OutOfTime(); });
    // The order is looked for in a later slice, never in the one that takes the last key.
    sortTimer_.StartOnce(sort_->KeysTaken() ? kAsidePumpMs : kStartSliceMs);
    return;
  }
  if (!sort_->Ordered()) {
    sortTimer_.StartOnce(kAsidePumpMs);
    return;
  }
  // The rows are let go of however the order's putting in place ends.
  const std::unique_ptr<RowsSortAside> sort = std::move(sort_);
  struct LetGo {
    CHalvoryView& view;
    ~LetGo() { view.LetHeldWorkGo(); }
  } letGo{*this};
  ShowSorted([&] { return sort->PutInPlace(rows_); });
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

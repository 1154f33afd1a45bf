#include "ui/list/bid_list_window.h"

#include <algorithm>

#include "ui/list/click_selection.h"

// The bid list view: the selection, the focus and the anchor the rows keep for every view
// mode, as the inputs on the rows (RowInputs) and the commands choose them, and as the
// list's own calls ask for them.

namespace halvory::ui {

void CHalvoryView::ClearSelection() {
  rowInputs_.DropRange();
  rows_.SelectAll(false);
  contextCache_.Invalidate();
  ShowSelection();
}

void CHalvoryView::ShowSelection() {
  if (IconsShown()) {
    iconRows_->ShowLooks();
    return;
  }
  if (!rowsWindow_) return;
  // The list's own drawing keeps no looks: it draws the rows on screen again.
  if (rowsByList_) {
    rowsWindow_->Refresh();
    return;
  }
  // Only the rows on screen whose look changed since they were drawn.
  const long top = std::max(0L, GetTopItem());
  const long end = std::min<long>(std::min<long>(GetItemCount(), rows_.Count()),
                                  top + GetCountPerPage() + 2);
  for (const DrawnLooks::Change& change :
       rowLooks_.Changed(static_cast<int>(top), static_cast<int>(std::max(top, end)),
                         [this](int row) { return RowLookOf(row); }))
    RefreshItem(change.row);
}

RowLook CHalvoryView::RowLookOf(int row) const {
  return {.place = rows_.PlaceOf(row),
          .picture = KeywordImage(row),
          .selected = rows_.Selected(row),
          .focus = row == rows_.Cursor().focus};
}

int CHalvoryView::GetItemState(long row, long stateMask) const {
  if (row < 0 || row >= rows_.Count()) return 0;
  int state = 0;
  if ((stateMask & wxLIST_STATE_SELECTED) && rows_.Selected(static_cast<int>(row)))
    state |= wxLIST_STATE_SELECTED;
  if ((stateMask & wxLIST_STATE_FOCUSED) && rows_.Cursor().focus == row)
    state |= wxLIST_STATE_FOCUSED;
  return state;
}

bool CHalvoryView::SetItemState(long row, long state, long stateMask) {
  if (row < -1 || row >= rows_.Count()) return false;
  if (stateMask & wxLIST_STATE_SELECTED) {
    const bool on = (state & wxLIST_STATE_SELECTED) != 0;
    if (row < 0) {
      rowInputs_.DropRange();
      rows_.SelectAll(on && rows_.Count() > 0);
    } else {
      rows_.Select(static_cast<int>(row), on);
    }
  }
  if (stateMask & wxLIST_STATE_FOCUSED) {
    RowCursor cursor = rows_.Cursor();
    if (state & wxLIST_STATE_FOCUSED)
      cursor.focus = static_cast<int>(row);
    else if (row < 0 || cursor.focus == row)
      cursor.focus = -1;
    rows_.SetCursor(cursor);
  }
  contextCache_.Invalidate();
  ShowSelection();
  return true;
}

long CHalvoryView::GetNextItem(long row, int /*geometry*/, int state) const {
  const long count = rows_.Count(), first = std::max(-1L, row) + 1;
  if (state == wxLIST_STATE_DONTCARE) return first < count ? first : -1;
  const int focus = rows_.Cursor().focus;
  const bool focused = (state & wxLIST_STATE_FOCUSED) && focus >= first;
  // The focus alone is found without a look over the rows.
  if (!(state & wxLIST_STATE_SELECTED)) return focused ? focus : -1;
  for (long next = first; next < count; ++next)
    if ((focused && next == focus) || rows_.Selected(static_cast<int>(next))) return next;
  return -1;
}

}  // namespace halvory::ui

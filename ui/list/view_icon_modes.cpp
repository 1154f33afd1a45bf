#include "ui/list/bid_list_window.h"

#include <wx/imaglist.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/command_ids.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/plain_scrollbars.h"
#include "ui/list/status_texts.h"
#include "ui/list/view_parts.h"

// The bid list view: the icon modes' window in place of the rows, and the selection
// it shares with them.

namespace halvory::ui {

using view_parts::StatusPictures;
using view_parts::TurnPiece;

bool CHalvoryView::IconsShown() const {
  return iconRows_ && settings_.viewMode != cmd::kViewDetails;
}

void CHalvoryView::SetViewMode(int command) {
  const bool icons = command != cmd::kViewDetails;
  const bool iconsBefore = IconsShown();
  // The focus Details had, before the icons take it.
  const long listFocus = iconsBefore ? -1 : FocusRow();
  if (icons && !iconRows_) CreateIconRows();
  settings_.viewMode = command;
  if (headerWindow_) headerWindow_->Show(!icons);
  if (rowsWindow_) rowsWindow_->Show(!icons);
  // The hidden rows keep no scroll bars on screen: the icons, which scroll by themselves,
  // take the whole area.
  ShowScrollbars(icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                 icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
  if (icons) {
    iconRows_->SetMode(command == cmd::kViewLargeIcons   ? IconMode::kLarge
                       : command == cmd::kViewSmallIcons ? IconMode::kSmall
                                                         : IconMode::kList);
    iconRows_->SetSize(GetClientSize());
    if (!iconsBefore) {
      // The keys need an item with the focus: the one Details had, else the first
      // selected, else the first; the icons open on it.
      long focus = listFocus;
      if (focus < 0) focus = std::max(0, rows_.FirstSelected());
      iconRows_->RowsReplaced();
      iconRows_->SetFocusRow(static_cast<int>(focus));
    }
    iconRows_->Show();
    iconRows_->SetFocus();
  } else if (iconRows_) {
    // The rows shown again paint in a turn after the header's.
    HoldRowsPaint();
    // Details takes the focus the icons had and the selection the rows keep, which the
    // list is given in slices, the rows on screen first.
    const int focus = iconRows_->Focus();
    iconRows_->Hide();
    if (focus >= 0 && focus < GetItemCount()) {
      syncingList_ = true;
      SetItemState(focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
      syncingList_ = false;
      focusRow_ = focus;
      EnsureVisible(focus);
    }
    HandSelectionToList();
    if (rowsWindow_) rowsWindow_->SetFocus();
    Refresh();
  }
  contextCache_.Invalidate();
}

void CHalvoryView::CreateIconRows() {
  IconRowsWindow::Rows rows{
      .count = [this] { return rows_.Count(); },
      .label = [this](int row) { return rows_.Text(row, kKeywordsColumn); },
      .picture = [this](int row) { return KeywordImage(row); },
      .selected = [this](int row) { return rows_.Selected(row); },
      // Both stamps only grow: their sum changes whenever either does.
      .stamp = [this] { return rows_.SelectionStamp() + rows_.OrderStamp(); }};
  IconRowsWindow::Owner owner{
      .select = [this](const IconSelection& change) { SelectFromIcons(change); },
      // A click on an item's state disc cycles its state, as in the rows.
      .stateClick = [this](int row) { ToggleItemState(row); },
      // A double click or Enter on an item opens the selected items' properties.
      .open =
          [this] {
            contextCache_.Invalidate();
            if (IsCommandEnabled(cmd::kBidProperties, GetCommandContext()))
              OnCommand(cmd::kBidProperties);
          },
      .painted = [this] { OnRowsPainted(); }};
  iconRows_ =
      new IconRowsWindow(this, std::move(rows), std::move(owner), GetImageList(wxIMAGE_LIST_SMALL),
                         std::unique_ptr<wxImageList>(StatusPictures(true)));
  iconRows_->Hide();
  iconRows_->Move(0, 0);
  UsePlainScrollbars(*iconRows_);
}

void CHalvoryView::UpdateIconItems(const std::vector<int>& rows) {
  if (IconsShown()) iconRows_->RefreshRows(rows);
}

void CHalvoryView::SelectionToIcons() {
  if (IconsShown()) iconRows_->Refresh();
}

void CHalvoryView::SelectFromIcons(const IconSelection& change) {
  if (change.kind == IconSelection::kKeep) return;
  // A range still being selected in slices ends here.
  ++iconSelections_;
  switch (change.kind) {
    case IconSelection::kKeep:
      break;
    case IconSelection::kClear:
      ClearSelection();
      break;
    case IconSelection::kOnly:
      if (rows_.SelectedCount() != 1 || !rows_.Selected(change.row)) {
        ClearSelection();
        rows_.Select(change.row, true);
      }
      break;
    case IconSelection::kToggle:
      rows_.Select(change.row, !rows_.Selected(change.row));
      break;
    case IconSelection::kRange:
      SelectIconRange(change.from, change.to, change.add);
      break;
  }
  contextCache_.Invalidate();
  SelectionToIcons();
}

void CHalvoryView::SelectIconRange(int from, int to, bool add) {
  from = std::max(0, from);
  to = std::min(to, rows_.Count() - 1);
  if (to < from) return;
  if (to - from < kItemsPerSelectSlice) {
    if (!add) ClearSelection();
    for (int row = from; row <= to; ++row) rows_.Select(row, true);
    return;
  }
  // A long range: in the slices of a walk in its turn, as Select Active chooses its rows,
  // what was selected cleared by the first. A later change of the selection in the icons,
  // or new rows or a new order, ends it. Counted until the walk is done or dropped (a
  // document that replaces the rows): the count goes down when the walk lets go of its state.
  ++selectionWalks_;
  struct Range {
    int next;
    bool cleared;
  };
  auto range = std::shared_ptr<Range>(new Range{from, add}, [this](Range* done) {
    --selectionWalks_;
    delete done;
  });
  const std::uint64_t change = iconSelections_, order = rows_.OrderStamp();
  const bool more =
      run_.Walk([this, range, change, order, to](const std::function<bool()>& outOfTime) {
        if (change != iconSelections_ || order != rows_.OrderStamp()) return true;
        if (!std::exchange(range->cleared, true)) ClearSelection();
        for (int rows = 1; range->next <= to; ++rows) {
          rows_.Select(range->next++, true);
          if (rows % 64 == 0 && outOfTime()) break;
        }
        contextCache_.Invalidate();
        SelectionToIcons();
        return range->next > to;
      });
  if (more) startTimer_.StartOnce(kStartSliceMs);
}

}  // namespace halvory::ui

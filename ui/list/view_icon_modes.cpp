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

// The bid list view: the icon modes' window in place of the rows, which reads and
// changes the rows' selection, focus and anchor as Details does.

namespace halvory::ui {

using view_parts::StatusPictures;

bool CHalvoryView::IconsShown() const {
  return iconRows_ && settings_.viewMode != cmd::kViewDetails;
}

void CHalvoryView::SetViewMode(int command) {
  const bool icons = command != cmd::kViewDetails;
  const bool iconsBefore = IconsShown();
  if (icons && !iconRows_) CreateIconRows();
  settings_.viewMode = command;
  if (headerWindow_) headerWindow_->Show(!icons);
  if (rowsWindow_) rowsWindow_->Show(!icons);
  // The hidden rows keep no scroll bars on screen: the icons, which scroll by themselves,
  // take the whole area.
  ShowScrollbars(icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                 icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
  // The selection, the focus and the anchor are the rows' own: a switch leaves them as they
  // are, and the mode shown takes them up.
  if (icons) {
    // The keys need an item with the focus: the first selected, else the first, when no
    // row has it yet.
    if (rows_.Cursor().focus < 0 && rows_.Count() > 0)
      rows_.SetCursor(
          {.focus = std::max(0, rows_.FirstSelected()), .anchor = rows_.Cursor().anchor});
    iconRows_->SetMode(command == cmd::kViewLargeIcons   ? IconMode::kLarge
                       : command == cmd::kViewSmallIcons ? IconMode::kSmall
                                                         : IconMode::kList);
    iconRows_->SetSize(GetClientSize());
    if (!iconsBefore) iconRows_->RowsReplaced();
    // The icons open on the focus.
    iconRows_->ShowRow(rows_.Cursor().focus);
    iconRows_->Show();
    iconRows_->SetFocus();
  } else if (iconRows_) {
    // The rows shown again paint in a turn after the header's.
    HoldRowsPaint();
    iconRows_->Hide();
    const int focus = rows_.Cursor().focus;
    if (focus >= 0 && focus < GetItemCount()) EnsureVisible(focus);
    if (rowsWindow_) rowsWindow_->SetFocus();
    Refresh();
  }
  contextCache_.Invalidate();
}

void CHalvoryView::CreateIconRows() {
  IconRowsWindow::Rows rows{
      .count = [this] { return rows_.Count(); },
      .label = [this](int row) { return rows_.Text(row, kKeywordsColumn); },
      .place = [this](int row) { return rows_.PlaceOf(row); },
      .picture = [this](int row) { return KeywordImage(row); },
      .selected = [this](int row) { return rows_.Selected(row); },
      .cursor = [this] { return rows_.Cursor(); },
      // Both stamps only grow: their sum changes whenever either does.
      .stamp = [this] { return rows_.SelectionStamp() + rows_.OrderStamp(); }};
  IconRowsWindow::Owner owner{
      // A key or a click on the icons is an input on the rows as on the rows of Details,
      // worked out in its turn.
      .inTurn =
          [this](int item, std::function<void()> act) {
            rowInputs_.Give(item, [act = std::move(act)](int) { act(); });
          },
      .move = [this](std::function<int(int focus)> moved, bool shift,
                     bool ctrl) { rowInputs_.Key(std::move(moved), shift, ctrl); },
      .click = [this](int item, const ListClick& click) { rowInputs_.Click(item, click, false); },
      // The keys and characters every mode takes alike.
      .key = [this](const wxKeyEvent& key) { return TakeKey(key); },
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

}  // namespace halvory::ui

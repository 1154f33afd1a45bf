#include "ui/list/bid_list_window.h"

#include <wx/menu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/command_ids.h"
#include "ui/common/command_menus.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/posted_call.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/view_parts.h"

// The bid list view: clicks on the rows, the state picture and the context menu.

namespace halvory::ui {

using view_parts::TurnPiece;

void CHalvoryView::ToggleItemState(int row) {
  // An input in its turn, as every command that edits items: the item clicked, wherever
  // its row stands when its turn comes.
  try {
    run_.ToggleState(row, [this](int shown) {
      RefreshItem(shown);
      UpdateIconItems({shown});
      contextCache_.Invalidate();
    });
  } catch (...) {
    AfterInput();
    throw;
  }
  AfterInput();
}

bool CHalvoryView::OnStateIcon(const wxPoint& point, long& row) const {
  int flags = 0;
  row = HitTest(point, flags);
  if (row < 0 || row >= rows_.Count()) return false;
  wxRect rect;
  if (!GetSubItemRect(row, positionOf_[kKeywordsColumn], rect, wxLIST_RECT_BOUNDS)) return false;
  return point.x >= rect.x && point.x < rect.x + 18;
}

void CHalvoryView::OnLeftClick(wxMouseEvent& event) {
  long row = -1;
  const bool onStatePicture = OnStateIcon(event.GetPosition(), row);
  if (row >= rows_.Count()) row = -1;
  TakeClick(*this, event, row, onStatePicture);
  if (onStatePicture) {
    ToggleItemState(static_cast<int>(row));
    return;
  }
  event.Skip();
  // A double click on a row's text opens Bid Properties once the list has selected.
  if (event.GetEventType() == wxEVT_LEFT_DCLICK && row >= 0)
    PostCall(*this, "open Bid Properties after a double click", [this] {
      contextCache_.Invalidate();
      if (IsCommandEnabled(cmd::kBidProperties, GetCommandContext())) OnCommand(cmd::kBidProperties);
    });
}

void CHalvoryView::TakeClick(wxListCtrl& list, const wxMouseEvent& event, long row,
                             bool onStatePicture) {
  ListClick click;
  click.button = event.RightDown() ? ClickButton::kRight : ClickButton::kLeft;
  click.onRow = row >= 0 && row < list.GetItemCount();
  click.onStatePicture = onStatePicture;
  click.rowSelected = click.onRow && list.GetItemState(row, wxLIST_STATE_SELECTED) != 0;
  click.ctrl = event.CmdDown();
  click.shift = event.ShiftDown();
  if (SelectionAfterClick(click) != ClickSelection::kOnlyClicked) return;
  // The row alone before the list takes the click: the list itself clears only the row
  // that had its focus, and keeps any other it finds selected (while the selection is
  // still being handed to the list, it holds only part of it).
  const bool handingOver = &list == this && handOver_;
  if (handingOver || list.GetSelectedItemCount() != 1 || !click.rowSelected) {
    if (&list == this) {
      ClearSelection();
    } else {
      list.SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    }
    list.SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  contextCache_.Invalidate();
}

void CHalvoryView::OnRightClick(wxMouseEvent& event) {
  int flags = 0;
  TakeClick(*this, event, HitTest(event.GetPosition(), flags), false);
  event.Skip();
}

void CHalvoryView::OnContextMenu(wxContextMenuEvent& event) {
  // The menu's rules read the whole selection: it opens in its turn, once the rows took
  // the Shift range.
  if (shiftRange_) {
    Give(0, [this, at = event.GetPosition()] {
      wxContextMenuEvent again(wxEVT_CONTEXT_MENU, GetId(), at);
      OnContextMenu(again);
    });
    return;
  }
  const bool icons = IconsShown();
  wxWindow& list = icons ? static_cast<wxWindow&>(*iconRows_) : *this;
  wxPoint point = event.GetPosition();
  long row = -1;
  if (point != wxDefaultPosition) {
    point = list.ScreenToClient(point);
    int flags = 0;
    row = icons ? iconRows_->ItemAt(point) : HitTest(point, flags);
  } else {
    // From the keyboard: at the row that has the focus when it is selected, else at the
    // first selected row; at the list's corner when none is. From the selection the rows
    // keep: no look over the list's rows.
    point = wxPoint(0, 0);
    row = FocusRow();
    if (row < 0 || !rows_.Selected(static_cast<int>(row))) row = rows_.FirstSelected();
    wxRect rect;
    if (row >= 0) {
      if (icons) {
        iconRows_->ShowRow(static_cast<int>(row));
        rect = iconRows_->PartRect(static_cast<int>(row), IconPart::kLabel);
      } else {
        EnsureVisible(row);
        if (!GetItemRect(row, rect, wxLIST_RECT_LABEL)) rect = wxRect();
      }
      if (!rect.IsEmpty()) {
        const int width = list.GetClientSize().x;
        point = wxPoint(std::clamp(rect.x + std::min(rect.width / 2, rect.height), 0, std::max(0, width - 1)),
                        rect.y + rect.height / 2);
      }
    }
  }
  menuAt_ = list.ClientToScreen(point);
  wxMenu menu;
  FillContextMenu(menu, row >= 0 ? RowMenuLayout() : ListMenuLayout());
  list.PopupMenu(&menu, point);
}

}  // namespace halvory::ui

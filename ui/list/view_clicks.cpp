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
#include "ui/list/bid_list_window.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/menu_keys.h"
#include "ui/list/view_parts.h"

// The bid list view: the state picture and the context menu.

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

long CHalvoryView::RowAt(const wxPoint& point) const {
  const long count = std::min<long>(GetItemCount(), rows_.Count());
  wxRect line;
  if (count <= 0 || !GetItemRect(0, line) || line.height <= 0) return -1;
  // Where the first line starts in the rows window (the list gives its lines in its own
  // pixels, below the header): the scroll position's, as the rows' paint has it.
  CalcScrolledPosition(0, 0, &line.x, &line.y);
  if (point.x < line.x || point.x >= line.x + line.width || point.y < line.y) return -1;
  const long row = (point.y - line.y) / line.height;
  return row < count ? row : -1;
}

bool CHalvoryView::OnStateIcon(const wxPoint& point, long& row) const {
  row = RowAt(point);
  if (row < 0 || row >= rows_.Count()) return false;
  wxRect rect;
  if (!GetSubItemRect(row, positionOf_[kKeywordsColumn], rect, wxLIST_RECT_BOUNDS)) return false;
  return point.x >= rect.x && point.x < rect.x + 18;
}

void CHalvoryView::OnContextMenu(wxContextMenuEvent& event) {
  // The menu's rules read the whole selection: it opens as an input on the rows, in its
  // turn after what was given before it that reads or sets the selection (the keys and
  // clicks before it, a typed character's look, the rows of a range still taken).
  rowInputs_.Menu([this, at = event.GetPosition()](const std::vector<RowInputs::MenuKey>& keys) {
    OpenContextMenu(at, keys);
  });
}

void CHalvoryView::OpenContextMenu(wxPoint at, const std::vector<RowInputs::MenuKey>& keys) {
  const bool icons = IconsShown();
  wxWindow& list = icons ? static_cast<wxWindow&>(*iconRows_) : *this;
  wxPoint point = at;
  long row = -1;
  if (point != wxDefaultPosition) {
    point = list.ScreenToClient(point);
    row = icons ? iconRows_->ItemAt(point) : RowAt(point);
  } else {
    // From the keyboard: at the row that has the focus when it is selected, else at the
    // first selected row; at the list's corner when none is. From the selection the rows
    // keep: no look over the list's rows.
    point = wxPoint(0, 0);
    row = rows_.Cursor().focus;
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
  // The keys typed while it waited its turn are its own, once it shows.
  menu.Bind(wxEVT_MENU_OPEN, [&menu, &keys](wxMenuEvent& event) {
    if (event.GetMenu() == &menu) HandKeysToMenu(menu, keys);
    event.Skip();
  });
  list.PopupMenu(&menu, point);
}

}  // namespace halvory::ui

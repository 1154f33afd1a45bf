#include "ui/list/click_selection.h"

namespace halvory::ui {

ClickSelection SelectionAfterClick(const ListClick& click) {
  if (click.button == ClickButton::kRight) {
    // A menu opened over a selected row acts on the whole selection; over another row,
    // on that row alone.
    return click.onRow && !click.rowSelected ? ClickSelection::kOnlyClicked : ClickSelection::kKeep;
  }
  if (click.onRow && click.onStatePicture) return ClickSelection::kKeep;
  if (click.ctrl) return click.onRow ? ClickSelection::kToggle : ClickSelection::kKeep;
  if (click.shift) return click.onRow ? ClickSelection::kExtend : ClickSelection::kKeep;
  return click.onRow ? ClickSelection::kOnlyClicked : ClickSelection::kNone;
}

}  // namespace halvory::ui

#pragma once
// What a mouse click on the bid list does to the selection, in every view mode. The list
// keeps its focus row apart from the selection (Ctrl with an arrow key or Home moves the
// focus alone), so after End and Ctrl+Home the selected row can be off screen while the
// focus row is not selected; a plain click then has to clear what it cannot see, not only
// the row that had the focus.

namespace halvory::ui {

enum class ClickButton { kLeft, kRight };

struct ListClick {
  ClickButton button = ClickButton::kLeft;  // a double click counts as a left click
  bool onRow = false;                       // on a row (an item in the icon modes)
  bool onStatePicture = false;  // on the row's state picture, which cycles the item's state
  bool rowSelected = false;     // the row was selected before the click
  bool ctrl = false;
  bool shift = false;
};

enum class ClickSelection {
  kKeep,         // the selection stays as it is
  kOnlyClicked,  // exactly the clicked row, whatever was selected before
  kToggle,       // the clicked row flips, the others stay
  kExtend,       // the rows from the anchor to the clicked row
  kNone,         // no row
};

ClickSelection SelectionAfterClick(const ListClick& click);

}  // namespace halvory::ui

#pragma once
// What a mouse click on the bid list does to the selection, in every view mode. The list
// keeps its focus row apart from the selection (Ctrl with an arrow key or Home moves the
// focus alone), so after End and Ctrl+Home the selected row can be off screen while the
// focus row is not selected; a plain click then has to clear what it cannot see, not only
// the row that had the focus.

#include <vector>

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

// The keys the Details list takes as characters, by what they do there.
enum class ListKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kSpace, kFind, kOther };

struct ListKeyPress {
  ListKey key = ListKey::kOther;
  bool shift = false;
  bool ctrl = false;
  long focus = -1;  // the list's focus row before the key, -1: none
  long count = 0;   // the rows
};

enum class KeySelection {
  kKeep,         // the selection stays as it is (Ctrl moves the focus alone)
  kOnlyFocus,    // exactly the new focus row; the list's anchor goes with it
  kExtend,       // the rows from the list's anchor to the new focus (RowsAShiftRangeSets)
  kToggleFocus,  // the focus row flips, the others stay
  kFound,        // a row whose label starts with what was typed, alone, when there is one
};

// What a key does to the Details list's selection. A key that would move the focus past
// the first or last row, and any key with no focus row, does nothing.
KeySelection SelectionAfterKey(const ListKeyPress& press);

// Display rows `from` to `to`, each set selected or not.
struct RowRange {
  long from = 0;
  long to = -1;
  bool selected = false;
  bool operator==(const RowRange&) const = default;
};

// The rows the Details list sets when a Shift click or a Shift key takes its focus from
// row `before` to row `after`, its anchor at `anchor`. The list takes the selection to be
// the rows from the anchor to `before` and changes only where the new range from the
// anchor to `after` differs: it selects the new range where it goes beyond the old one,
// and deselects the old one where the new one does not reach. Every other row keeps its
// state. Nothing when the focus stays, or when the focus or the anchor is -1.
std::vector<RowRange> RowsAShiftRangeSets(long anchor, long before, long after);

}  // namespace halvory::ui

#pragma once
// What a key or a click on the bid list does to the selection, the keyboard's focus and the
// anchor of a range, in every view mode: the modes differ only in where a key takes the
// focus (DetailsMoved in Details, IconLayout::Moved in the icon modes); the rows keep the
// selection, the focus and the anchor for all of them. The focus row is kept apart from the
// selection (Ctrl with an arrow key or Home moves the focus alone), so after End and
// Ctrl+Home the selected row can be off screen while the focus row is not selected; a plain
// click then has to clear what it cannot see, not only the row that had the focus.

#include <functional>
#include <string>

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

// The keyboard's focus and the anchor a Shift range reaches from: display rows, -1 for none.
struct RowCursor {
  int focus = -1;
  int anchor = -1;
  bool operator==(const RowCursor&) const = default;
};

// What a key or a click does to the selection.
struct RowChoice {
  enum Kind {
    kKeep,    // nothing changes
    kClear,   // no row
    kOnly,    // `row` alone
    kToggle,  // `row` flips, the others stay
    kRange,   // the rows `from` to `to` (from <= to), the others cleared unless `add`
  };
  Kind kind = kKeep;
  int row = -1;
  int from = -1, to = -1;
  bool add = false;
  bool operator==(const RowChoice&) const = default;
};

// A key that takes the focus to row `to` (-1: the key goes nowhere, and nothing changes).
// Without Shift or Ctrl, `to` is selected alone and becomes the anchor; with Shift, the rows
// from the anchor (the focus before, when there is none) to `to` are selected, alone, or
// added to what is selected with Ctrl too; Ctrl alone moves the focus only. `cursor` moves.
RowChoice ChooseByKey(RowCursor& cursor, int to, bool shift, bool ctrl);
// A click on row `row` (-1: beside the rows), as SelectionAfterClick has it: the focus goes
// to the clicked row, and the anchor too unless the click reaches a range from it; a click
// that leaves the selection as it is (the state picture, a right click on a selected row,
// Ctrl or Shift beside the rows) leaves them where they are. `cursor` moves.
RowChoice ChooseByClick(RowCursor& cursor, const ListClick& click, int row);
// Ctrl+Space: the focus row flips.
RowChoice ToggleFocus(const RowCursor& cursor);

// The keys that move the focus in Details.
enum class ListKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

// Where a key takes the focus of Details from row `from` among `count` rows, `perPage` of
// them on a page: a row up or down, a page up or down (a row short of a page, so the row at
// the page's edge stays in view, and at least a row), the first or the last row; from
// nowhere, the first row (the last for End). -1 where Up or Down would leave the rows, and
// with no rows.
int DetailsMoved(int from, ListKey key, int count, int perPage);

// The row that typing finds, as the list finds it: the first whose text (UTF-8) starts with
// `prefix`, the cases of a letter of any script alike (platform::FoldedCase), looked for from
// the focus row `from` on (from the row after it when the prefix is one character, so that
// typing it again goes on to the next such row), then round from the first row back to
// `from`; with no focus row (`from` outside the rows), from the first row to the last. -1 for
// none. `prefix` is UTF-8 here, characters in PrefixFind.
int FindByPrefix(int from, int count, const std::string& prefix,
                 const std::function<std::string(int row)>& text);

// FindByPrefix's look a slice of rows at a time, for `prefix` in characters: a list of a
// million rows none of which starts with the prefix is looked over in many short steps, not
// in one.
class PrefixFind {
 public:
  PrefixFind(int from, int count, const std::u32string& prefix);
  // Looks at up to `rows` more rows (every row left when negative), in FindByPrefix's
  // order; `outOfTime`, asked every BidRows::kRowsPerTimeLook rows looked at, ends the step
  // early. True when the look is over: Found tells what it found.
  bool Step(long rows, const std::function<std::string(int row)>& text,
            const std::function<bool()>& outOfTime = {});
  bool Done() const { return found_ >= 0 || looked_ >= count_; }
  int Found() const { return found_; }
  long Looked() const { return looked_; }

 private:
  std::u32string prefix_;  // folded
  long count_;       // the rows to look at: every row, or none without a prefix
  long start_ = 0;   // the first row looked at
  long looked_ = 0;  // rows looked at so far, from start_ round
  int found_ = -1;
};

}  // namespace halvory::ui

#include "ui/list/click_selection.h"

#include <gtest/gtest.h>

namespace halvory::ui {
namespace {

// Every click the list takes, with what it leaves selected.
TEST(ClickSelectionTest, APlainClickLeavesOnlyItsRowAndModifiersKeepTheirMeaning) {
  using B = ClickButton;
  using S = ClickSelection;
  const struct {
    ListClick click;
    S after;
  } cases[] = {
      // A plain left (or double) click: its row alone, also when it was one of several.
      {{.button = B::kLeft, .onRow = true}, S::kOnlyClicked},
      {{.button = B::kLeft, .onRow = true, .rowSelected = true}, S::kOnlyClicked},
      {{.button = B::kLeft, .onRow = false}, S::kNone},
      // Ctrl flips the row, Shift reaches it from the anchor; beside the rows both keep.
      {{.button = B::kLeft, .onRow = true, .ctrl = true}, S::kToggle},
      {{.button = B::kLeft, .onRow = true, .rowSelected = true, .ctrl = true}, S::kToggle},
      {{.button = B::kLeft, .onRow = true, .shift = true}, S::kExtend},
      {{.button = B::kLeft, .onRow = true, .ctrl = true, .shift = true}, S::kToggle},
      {{.button = B::kLeft, .onRow = false, .ctrl = true}, S::kKeep},
      {{.button = B::kLeft, .onRow = false, .shift = true}, S::kKeep},
      // The state picture cycles the item's state and leaves the selection alone.
      {{.button = B::kLeft, .onRow = true, .onStatePicture = true}, S::kKeep},
      {{.button = B::kLeft, .onRow = true, .onStatePicture = true, .ctrl = true}, S::kKeep},
      // A right click on a row outside the selection takes that row alone; on a selected
      // row or beside the rows the menu acts on the selection as it is.
      {{.button = B::kRight, .onRow = true}, S::kOnlyClicked},
      {{.button = B::kRight, .onRow = true, .ctrl = true}, S::kOnlyClicked},
      {{.button = B::kRight, .onRow = true, .rowSelected = true}, S::kKeep},
      {{.button = B::kRight, .onRow = false}, S::kKeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.click.button == B::kLeft ? "left" : "right") << " onRow=" << c.click.onRow
                 << " state=" << c.click.onStatePicture << " selected=" << c.click.rowSelected
                 << " ctrl=" << c.click.ctrl << " shift=" << c.click.shift);
    EXPECT_EQ(SelectionAfterClick(c.click), c.after);
  }
}

}  // namespace
}  // namespace halvory::ui

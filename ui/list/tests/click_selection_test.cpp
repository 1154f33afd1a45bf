#include "ui/list/click_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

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

// Each key the list takes, with what it does to the selection: the arrows and the page
// keys move it unless they would leave the rows, Shift makes a range of it, Ctrl moves the
// focus alone; with no focus row no key does anything.
TEST(ClickSelectionTest, AKeyMovesTheSelectionOnlyWhereItsFocusGoes) {
  using K = ListKey;
  using S = KeySelection;
  const struct {
    ListKeyPress press;
    S after;
  } cases[] = {
      {{.key = K::kDown, .focus = 3, .count = 10}, S::kOnlyFocus},
      {{.key = K::kDown, .focus = 9, .count = 10}, S::kKeep},
      {{.key = K::kDown, .shift = true, .focus = 9, .count = 10}, S::kKeep},
      {{.key = K::kUp, .focus = 0, .count = 10}, S::kKeep},
      {{.key = K::kUp, .shift = true, .focus = 1, .count = 10}, S::kExtend},
      {{.key = K::kUp, .ctrl = true, .focus = 1, .count = 10}, S::kKeep},
      {{.key = K::kUp, .shift = true, .ctrl = true, .focus = 1, .count = 10}, S::kExtend},
      // Home at the top and Page Down at the bottom still go to where they stand.
      {{.key = K::kHome, .focus = 0, .count = 10}, S::kOnlyFocus},
      {{.key = K::kPageDown, .focus = 9, .count = 10}, S::kOnlyFocus},
      {{.key = K::kEnd, .shift = true, .focus = 0, .count = 10}, S::kExtend},
      {{.key = K::kPageUp, .ctrl = true, .focus = 5, .count = 10}, S::kKeep},
      {{.key = K::kSpace, .focus = 4, .count = 10}, S::kToggleFocus},
      {{.key = K::kSpace, .ctrl = true, .focus = 4, .count = 10}, S::kToggleFocus},
      {{.key = K::kFind, .focus = 4, .count = 10}, S::kFound},
      {{.key = K::kFind, .shift = true, .focus = 4, .count = 10}, S::kFound},
      {{.key = K::kFind, .ctrl = true, .focus = 4, .count = 10}, S::kKeep},
      {{.key = K::kOther, .focus = 4, .count = 10}, S::kKeep},
      {{.key = K::kDown, .focus = -1, .count = 10}, S::kKeep},
      {{.key = K::kSpace, .focus = -1, .count = 10}, S::kKeep},
      {{.key = K::kHome, .focus = 0, .count = 0}, S::kKeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key=" << static_cast<int>(c.press.key)
                                    << " shift=" << c.press.shift << " ctrl=" << c.press.ctrl
                                    << " focus=" << c.press.focus << " count=" << c.press.count);
    EXPECT_EQ(SelectionAfterKey(c.press), c.after);
  }
}

// A Shift range from the anchor: from the range the list takes to be selected (anchor to
// the old focus) the ranges make exactly the new one (anchor to the new focus), whichever
// side of the anchor each focus lies; and they touch no row outside the rows between the
// anchor and the two focus rows, whatever the selection was.
TEST(ClickSelectionTest, AShiftRangeSetsTheRowsFromTheAnchorAndNoOthers) {
  constexpr long kRows = 8;
  const auto apply = [](std::vector<bool> rows, const std::vector<RowRange>& ranges) {
    for (const RowRange& range : ranges)
      for (long row = range.from; row <= range.to; ++row)
        rows[static_cast<size_t>(row)] = range.selected;
    return rows;
  };
  const auto between = [](long a, long b) {
    std::vector<bool> rows(kRows, false);
    for (long row = std::min(a, b); row <= std::max(a, b); ++row)
      rows[static_cast<size_t>(row)] = true;
    return rows;
  };
  for (long anchor = 0; anchor < kRows; ++anchor)
    for (long before = 0; before < kRows; ++before)
      for (long after = 0; after < kRows; ++after) {
        SCOPED_TRACE(testing::Message()
                     << "anchor " << anchor << " before " << before << " after " << after);
        const std::vector<RowRange> ranges = RowsAShiftRangeSets(anchor, before, after);
        if (before == after) {
          EXPECT_TRUE(ranges.empty());
          continue;
        }
        EXPECT_EQ(apply(between(anchor, before), ranges), between(anchor, after));
        const long low = std::min({anchor, before, after}),
                   high = std::max({anchor, before, after});
        for (const RowRange& range : ranges) {
          EXPECT_GE(range.from, low);
          EXPECT_LE(range.to, high);
          EXPECT_LE(range.from, range.to);
        }
      }
  // Rows the list takes to be selected but are not stay as they are where the range does
  // not reach them: a shrinking range deselects only past the new focus.
  EXPECT_EQ(RowsAShiftRangeSets(2, 6, 4), (std::vector<RowRange>{{5, 6, false}}));
  EXPECT_EQ(RowsAShiftRangeSets(5, 7, 2), (std::vector<RowRange>{{6, 7, false}, {2, 5, true}}));
  EXPECT_EQ(RowsAShiftRangeSets(5, 3, 1), (std::vector<RowRange>{{1, 5, true}}));
  for (const auto& [anchor, before, after] : {std::tuple{-1L, 3L, 5L}, {2L, -1L, 5L}, {2L, 3L, 3L}})
    EXPECT_TRUE(RowsAShiftRangeSets(anchor, before, after).empty());
}

}  // namespace
}  // namespace halvory::ui

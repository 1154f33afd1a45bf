#include "ui/list/click_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/list/bid_rows.h"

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

// Each key of Details, with where it takes the focus: the arrows and the page keys move it
// unless they would leave the rows (a page is a row short of one, at least a row), Home and
// End always go to their row; from no focus row, the first; with no rows, nowhere.
TEST(ClickSelectionTest, AKeyOfDetailsMovesTheFocusWithinTheRows) {
  using K = ListKey;
  const struct {
    ListKey key;
    int from, count, perPage;
    int to;
  } cases[] = {
      {K::kDown, 3, 10, 5, 4},     {K::kDown, 9, 10, 5, -1},    {K::kUp, 0, 10, 5, -1},
      {K::kUp, 1, 10, 5, 0},       {K::kPageDown, 2, 10, 5, 6}, {K::kPageDown, 8, 10, 5, 9},
      {K::kPageDown, 9, 10, 5, 9}, {K::kPageUp, 5, 10, 5, 1},   {K::kPageUp, 2, 10, 5, 0},
      {K::kPageDown, 2, 10, 1, 3}, {K::kHome, 0, 10, 5, 0},     {K::kEnd, 0, 10, 5, 9},
      {K::kEnd, -1, 10, 5, 9},     {K::kDown, -1, 10, 5, 0},    {K::kPageUp, -1, 10, 5, 0},
      {K::kHome, 0, 0, 5, -1},     {K::kDown, -1, 0, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key=" << static_cast<int>(c.key) << " from=" << c.from
                                    << " count=" << c.count << " page=" << c.perPage);
    EXPECT_EQ(DetailsMoved(c.from, c.key, c.count, c.perPage), c.to);
  }
}

// A key selects the row it takes the focus to alone and makes it the anchor; Shift selects
// from the anchor to the focus (Ctrl+Shift adds that); Ctrl moves the focus alone; Space
// flips the focus row; a key that goes nowhere changes nothing. Without an anchor, a Shift
// range reaches from the focus row before.
TEST(ClickSelectionTest, AKeyChoosesFromTheAnchorAndMovesTheFocus) {
  using S = RowChoice;
  RowCursor cursor{.focus = 5, .anchor = -1};
  EXPECT_EQ(ChooseByKey(cursor, 8, true, false), (S{.kind = S::kRange, .from = 5, .to = 8}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 8, .anchor = 5}));
  EXPECT_EQ(ChooseByKey(cursor, 6, false, false), (S{.kind = S::kOnly, .row = 6}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 6, .anchor = 6}));
  EXPECT_EQ(ChooseByKey(cursor, 10, true, false), (S{.kind = S::kRange, .from = 6, .to = 10}));
  EXPECT_EQ(ChooseByKey(cursor, 6, true, false), (S{.kind = S::kRange, .from = 6, .to = 6}));
  EXPECT_EQ(ChooseByKey(cursor, 2, true, false), (S{.kind = S::kRange, .from = 2, .to = 6}));
  EXPECT_EQ(ChooseByKey(cursor, 3, false, true), S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 3, .anchor = 6}));
  EXPECT_EQ(ToggleFocus(cursor), (S{.kind = S::kToggle, .row = 3}));
  EXPECT_EQ(ChooseByKey(cursor, 999, true, true),
            (S{.kind = S::kRange, .from = 6, .to = 999, .add = true}));
  EXPECT_EQ(ChooseByKey(cursor, -1, true, false), S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 999, .anchor = 6}));
  EXPECT_EQ(ToggleFocus(RowCursor{}), S{});
}

// Clicks as SelectionAfterClick has them: a plain click its row alone (the new anchor), Shift
// from the anchor (from the focus row when there is none), Ctrl flips and makes the anchor;
// beside the rows nothing; the state picture leaves the selection, the focus and the anchor
// alone, a right click on a selected row the selection.
TEST(ClickSelectionTest, AClickChoosesAndMovesTheFocusAndTheAnchor) {
  using S = RowChoice;
  using B = ClickButton;
  RowCursor cursor{.focus = 4, .anchor = -1};
  EXPECT_EQ(ChooseByClick(cursor, {.onRow = true, .shift = true}, 7),
            (S{.kind = S::kRange, .from = 4, .to = 7}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 7, .anchor = 4}));
  EXPECT_EQ(ChooseByClick(cursor, {.onRow = true}, 2), (S{.kind = S::kOnly, .row = 2}));
  EXPECT_EQ(ChooseByClick(cursor, {.onRow = true, .shift = true}, 5),
            (S{.kind = S::kRange, .from = 2, .to = 5}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 5, .anchor = 2}));
  EXPECT_EQ(ChooseByClick(cursor, {.onRow = true, .onStatePicture = true}, 7), S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 5, .anchor = 2}));
  EXPECT_EQ(ChooseByClick(cursor, {.onRow = true, .ctrl = true}, 7),
            (S{.kind = S::kToggle, .row = 7}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 7, .anchor = 7}));
  EXPECT_EQ(ChooseByClick(cursor, {.button = B::kRight, .onRow = true, .rowSelected = true}, 3),
            S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 7, .anchor = 7}));
  EXPECT_EQ(ChooseByClick(cursor, {.button = B::kRight, .onRow = true}, 3),
            (S{.kind = S::kOnly, .row = 3}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 3, .anchor = 3}));
  EXPECT_EQ(ChooseByClick(cursor, {}, -1), (S{.kind = S::kClear}));
  EXPECT_EQ(ChooseByClick(cursor, {.shift = true}, -1), S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 3, .anchor = 3}));
}

// A Shift key or click selects exactly the rows from the anchor to the new focus, whichever
// side of the anchor each focus lies, and deselects every other row; with Ctrl too it adds
// them to what was selected and deselects none.
TEST(ClickSelectionTest, AShiftRangeIsTheRowsFromTheAnchorToTheFocus) {
  constexpr int kRows = 8;
  const auto apply = [](std::vector<bool> rows, const RowChoice& choice) {
    EXPECT_EQ(choice.kind, RowChoice::kRange);
    if (!choice.add) rows.assign(rows.size(), false);
    for (int row = choice.from; row <= choice.to; ++row) rows[static_cast<size_t>(row)] = true;
    return rows;
  };
  const auto between = [](int a, int b) {
    std::vector<bool> rows(kRows, false);
    for (int row = std::min(a, b); row <= std::max(a, b); ++row)
      rows[static_cast<size_t>(row)] = true;
    return rows;
  };
  std::vector<bool> scattered(kRows, false);
  for (int row = 0; row < kRows; row += 3) scattered[static_cast<size_t>(row)] = true;
  for (int anchor = 0; anchor < kRows; ++anchor)
    for (int before = 0; before < kRows; ++before)
      for (int after = 0; after < kRows; ++after)
        for (const bool click : {false, true}) {
          SCOPED_TRACE(testing::Message() << "anchor " << anchor << " before " << before
                                          << " after " << after << (click ? " click" : " key"));
          RowCursor cursor{.focus = before, .anchor = anchor};
          const RowChoice choice =
              click ? ChooseByClick(cursor, {.onRow = true, .shift = true}, after)
                    : ChooseByKey(cursor, after, true, false);
          EXPECT_EQ(apply(scattered, choice), between(anchor, after));
          EXPECT_EQ(cursor, (RowCursor{.focus = after, .anchor = anchor}));
          if (click) continue;
          cursor = {.focus = before, .anchor = anchor};
          std::vector<bool> added = between(anchor, after);
          for (int row = 0; row < kRows; ++row)
            if (scattered[static_cast<size_t>(row)]) added[static_cast<size_t>(row)] = true;
          EXPECT_EQ(apply(scattered, ChooseByKey(cursor, after, true, true)), added);
        }
}

// Typing finds the next row whose text starts with the prefix, either case alike, from the
// row after the focus for one character (so that typing it again goes on) and from the focus
// itself for more, round to the first row; with no focus row, from the first row; none
// without a match.
TEST(ClickSelectionTest, TypingFindsTheNextRowItsPrefixStarts) {
  const std::vector<std::string> texts = {"Apple", "banana", "avocado", "Berry", "apricot", "x"};
  const auto text = [&](int row) { return texts[static_cast<size_t>(row)]; };
  const int count = static_cast<int>(texts.size());
  EXPECT_EQ(FindByPrefix(0, count, "a", text), 2);
  EXPECT_EQ(FindByPrefix(2, count, "a", text), 4);
  EXPECT_EQ(FindByPrefix(4, count, "a", text), 0);
  EXPECT_EQ(FindByPrefix(0, count, "A", text), 2);
  EXPECT_EQ(FindByPrefix(0, count, "ap", text), 0);
  EXPECT_EQ(FindByPrefix(1, count, "ap", text), 4);
  EXPECT_EQ(FindByPrefix(1, count, "BER", text), 3);
  EXPECT_EQ(FindByPrefix(5, count, "x", text), 5);
  EXPECT_EQ(FindByPrefix(0, count, "z", text), -1);
  EXPECT_EQ(FindByPrefix(-1, count, "a", text), 0);
  EXPECT_EQ(FindByPrefix(-1, count, "b", text), 1);
  EXPECT_EQ(FindByPrefix(-1, count, "x", text), 5);
  EXPECT_EQ(FindByPrefix(0, count, "", text), -1);
  EXPECT_EQ(FindByPrefix(-1, 0, "a", text), -1);
}

// The look in slices over many rows: each step looks at no more rows than it is given
// (and ends early when its time is out), and together the steps find what the look in one
// piece finds: the only match behind the focus, round from the first row; with no focus
// row, the first match from the first row; none, after every row once.
TEST(ClickSelectionTest, TypingLooksAtASliceOfRowsAStepAndFindsWhatOnePieceFinds) {
  constexpr int kRows = 1000;
  constexpr long kStep = 7;
  struct Case {
    const char* name;
    int from;
    std::string prefix;
    std::vector<int> matching;
    int found;
  };
  const Case cases[] = {
      {"behind the focus", 600, "k", {100}, 100},
      {"behind the focus, a longer prefix", 600, "kw", {100}, 100},
      {"the focus row itself, last", 600, "k", {600}, 600},
      {"no focus row", -1, "k", {0, 999}, 0},
      {"no focus row, a longer prefix", -1, "kw", {998, 999}, 998},
      {"none", 600, "k", {}, -1},
      {"none, no focus row", -1, "k", {}, -1},
  };
  for (const Case& c : cases) {
    int looks = 0;
    const auto text = [&](int row) {
      ++looks;
      const bool match =
          std::find(c.matching.begin(), c.matching.end(), row) != c.matching.end();
      return std::string(match ? "kw" : "zz") + std::to_string(row);
    };
    PrefixFind find(c.from, kRows, std::u32string(c.prefix.begin(), c.prefix.end()));
    int steps = 0;
    for (bool done = false; !done; ++steps) {
      ASSERT_LT(steps, kRows) << c.name;
      const int before = looks;
      done = find.Step(kStep, text);
      EXPECT_LE(looks - before, kStep) << c.name << ", step " << steps;
    }
    EXPECT_EQ(find.Found(), c.found) << c.name;
    EXPECT_EQ(FindByPrefix(c.from, kRows, c.prefix, text), c.found) << c.name;
    if (c.found < 0) {
      EXPECT_EQ(find.Looked(), kRows) << c.name;
    }
  }
  // A step ends early when its time is out, asked after a few rows.
  PrefixFind find(0, kRows, U"k");
  int looks = 0;
  EXPECT_FALSE(find.Step(
      -1, [&](int) { return ++looks, std::string("zz"); }, [] { return true; }));
  EXPECT_EQ(looks, static_cast<int>(BidRows::kRowsPerTimeLook));
}

}  // namespace
}  // namespace halvory::ui

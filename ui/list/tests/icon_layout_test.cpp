#include "ui/list/icon_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace halvory::ui {
namespace {

constexpr IconFont kFont{7, 16};

// A layout of `count` items in a window `lanes` cells across the way its lanes run and
// `shown` lanes the other way (plus a few pixels that hold no whole cell).
IconLayout Laid(IconMode mode, int count, int perLane, int shown) {
  IconLayout layout(mode, kFont);
  const int across = mode == IconMode::kList ? layout.CellHeight() : layout.CellWidth();
  const int along = mode == IconMode::kList ? layout.CellWidth() : layout.CellHeight();
  const int width = mode == IconMode::kList ? shown * along + 5 : perLane * across + 5;
  const int height = mode == IconMode::kList ? perLane * across + 5 : shown * along + 5;
  layout.Resize(width, height);
  layout.SetCount(count);
  return layout;
}

const char* Name(IconMode mode) {
  return mode == IconMode::kLarge ? "large" : mode == IconMode::kSmall ? "small" : "list";
}

// Every item shown lies in its own cell, in the order of its mode (lines from left to right
// for the icons, columns from top to bottom for List), and a point on its state disc or its
// label finds it and that part; the span shown holds exactly the items of the lanes that
// reach into the window, at the top, scrolled and at the end of a million.
TEST(IconLayoutTest, EveryItemShownIsFoundWhereItIsDrawnAndNoOtherIsShown) {
  for (const IconMode mode : {IconMode::kLarge, IconMode::kSmall, IconMode::kList}) {
    for (const int count : {0, 1, 10, 1000000}) {
      IconLayout layout = Laid(mode, count, 4, 3);
      SCOPED_TRACE(testing::Message() << Name(mode) << " " << count);
      ASSERT_EQ(layout.PerLane(), 4);
      ASSERT_EQ(layout.LanesShown(), 3);
      EXPECT_EQ(layout.Lanes(), (count + 3) / 4);
      for (const int first : {0, 1, layout.LastFirst()}) {
        layout.ScrollTo(first);
        const IconLayout::Span span = layout.Shown();
        // Three whole lanes and the few pixels of a fourth.
        EXPECT_EQ(span.begin, std::min(count, layout.First() * 4));
        EXPECT_EQ(span.end, std::min(count, (layout.First() + 4) * 4));
        for (int item = span.begin; item < span.end; ++item) {
          const int lane = item / 4 - layout.First(), place = item % 4;
          const int w = layout.CellWidth(), h = layout.CellHeight();
          const IconRect expected = mode == IconMode::kList ? IconRect{lane * w, place * h, w, h}
                                                            : IconRect{place * w, lane * h, w, h};
          ASSERT_EQ(layout.Cell(item), expected) << item;
          // The state disc is where the picture has it: the left half of a small picture,
          // the lower left quarter of a large one.
          const IconRect picture = layout.Picture(item), disc = layout.StateDisc(item);
          EXPECT_EQ(disc, (IconRect{picture.x, picture.y + picture.height - 16, 16, 16}));
          if (lane >= layout.LanesShown()) continue;  // the part of a lane past the window
          for (const IconPart part : {IconPart::kStateDisc, IconPart::kLabel}) {
            const IconRect r = part == IconPart::kStateDisc ? disc : layout.Label(item);
            EXPECT_EQ(layout.HitTest(r.x + r.width / 2, r.y + r.height / 2), (IconHit{item, part}))
                << item;
          }
        }
      }
    }
  }
  // Past the last item, and right of or below the last whole cell across the lanes,
  // nothing.
  for (const IconMode mode : {IconMode::kLarge, IconMode::kSmall, IconMode::kList}) {
    const IconLayout layout = Laid(mode, 10, 4, 3);
    const IconRect last = layout.Cell(9);
    const bool list = mode == IconMode::kList;
    EXPECT_EQ(layout.HitTest(list ? last.x + 5 : last.x + last.width + 5,
                             list ? last.y + last.height + 5 : last.y + 5),
              IconHit{})
        << Name(mode);
    EXPECT_EQ(layout.HitTest(list ? 5 : 4 * layout.CellWidth() + 2,
                             list ? 4 * layout.CellHeight() + 2 : 5),
              IconHit{})
        << Name(mode);
  }
}

// A paint of part of the window asks for the lanes that part crosses and no others.
TEST(IconLayoutTest, APartOfTheWindowHoldsTheLanesItCrosses) {
  IconLayout lines = Laid(IconMode::kSmall, 1000000, 4, 3);
  lines.ScrollTo(500);
  const IconRect secondLane{0, lines.CellHeight() + 2, 10, 3};
  EXPECT_EQ(lines.Within(secondLane).begin, 501 * 4);
  EXPECT_EQ(lines.Within(secondLane).end, 502 * 4);
  IconLayout columns = Laid(IconMode::kList, 1000000, 4, 3);
  columns.ScrollTo(columns.LastFirst());
  const IconRect lastColumn{2 * columns.CellWidth() + 1, 0, 2, 4000};
  EXPECT_EQ(columns.Within(lastColumn).begin, (columns.LastFirst() + 2) * 4);
  EXPECT_EQ(columns.Within(lastColumn).end, 1000000);
  EXPECT_EQ(columns.Within({-50, -50, 10, 10}).end - columns.Within({-50, -50, 10, 10}).begin, 0);
}

// Where each key takes the focus: along a lane a step, across it a lane, a page a screen
// of lanes in the same place, a shorter last lane reached at its last item, and nothing
// past either end.
TEST(IconLayoutTest, KeysMoveTheFocusByStepsLanesAndPages) {
  using K = IconKey;
  // 10 items, 4 to a lane, 2 lanes shown: lanes {0-3} {4-7} {8, 9}.
  const struct {
    IconMode mode;
    int from;
    IconKey key;
    int to;
  } cases[] = {
      {IconMode::kLarge, 3, K::kRight, 4},
      {IconMode::kLarge, 0, K::kLeft, 0},
      {IconMode::kLarge, 9, K::kRight, 9},
      {IconMode::kLarge, 1, K::kDown, 5},
      {IconMode::kLarge, 5, K::kUp, 1},
      {IconMode::kLarge, 2, K::kUp, 2},
      {IconMode::kLarge, 6, K::kDown, 9},
      {IconMode::kLarge, 9, K::kDown, 9},
      {IconMode::kLarge, 1, K::kPageDown, 9},
      {IconMode::kLarge, 0, K::kPageDown, 8},
      {IconMode::kLarge, 9, K::kPageUp, 1},
      {IconMode::kLarge, 6, K::kPageUp, 2},
      {IconMode::kSmall, 5, K::kHome, 0},
      {IconMode::kSmall, 5, K::kEnd, 9},
      {IconMode::kSmall, 1, K::kDown, 5},
      {IconMode::kSmall, -1, K::kDown, 0},
      // List: columns {0-3} {4-7} {8, 9}; Down runs on into the next column.
      {IconMode::kList, 3, K::kDown, 4},
      {IconMode::kList, 4, K::kUp, 3},
      {IconMode::kList, 1, K::kRight, 5},
      {IconMode::kList, 6, K::kRight, 9},
      {IconMode::kList, 9, K::kRight, 9},
      {IconMode::kList, 1, K::kLeft, 1},
      {IconMode::kList, 5, K::kLeft, 1},
      {IconMode::kList, 1, K::kPageDown, 9},
      {IconMode::kList, 9, K::kPageUp, 1},
      {IconMode::kList, 9, K::kEnd, 9},
  };
  for (const auto& c : cases) {
    const IconLayout layout = Laid(c.mode, 10, 4, 2);
    EXPECT_EQ(layout.Moved(c.from, c.key), c.to)
        << Name(c.mode) << " from " << c.from << " key " << static_cast<int>(c.key);
  }
  EXPECT_EQ(Laid(IconMode::kList, 0, 4, 2).Moved(0, K::kEnd), -1);
}

// A key selects the focus alone and makes it the anchor; Shift selects from the anchor to
// the focus (Ctrl+Shift adds that); Ctrl moves the focus alone; Ctrl+Space flips it. The
// focus is always shown: End at a million items scrolls to the last lane, Home back.
TEST(IconLayoutTest, KeysChooseTheSelectionFromTheAnchorAndShowTheFocus) {
  IconLayout layout = Laid(IconMode::kSmall, 1000000, 4, 3);
  layout.SetFocus(5);
  using S = IconSelection;
  EXPECT_EQ(layout.Key(IconKey::kRight, false, false), (S{.kind = S::kOnly, .row = 6}));
  EXPECT_EQ(layout.Key(IconKey::kDown, true, false), (S{.kind = S::kRange, .from = 6, .to = 10}));
  EXPECT_EQ(layout.Key(IconKey::kUp, true, false), (S{.kind = S::kRange, .from = 6, .to = 6}));
  EXPECT_EQ(layout.Key(IconKey::kUp, true, false), (S{.kind = S::kRange, .from = 2, .to = 6}));
  EXPECT_EQ(layout.Key(IconKey::kRight, false, true), S{});
  EXPECT_EQ(layout.Focus(), 3);
  EXPECT_EQ(layout.Anchor(), 6);
  EXPECT_EQ(layout.ToggleFocus(), (S{.kind = S::kToggle, .row = 3}));
  EXPECT_EQ(layout.Key(IconKey::kEnd, true, true),
            (S{.kind = S::kRange, .from = 6, .to = 999999, .add = true}));
  EXPECT_EQ(layout.First(), layout.LastFirst());
  EXPECT_TRUE(layout.Shown().Holds(999999));
  EXPECT_EQ(layout.Key(IconKey::kHome, false, false), (S{.kind = S::kOnly, .row = 0}));
  EXPECT_EQ(layout.First(), 0);
  EXPECT_EQ(layout.Anchor(), 0);
  // A page down from the top shows the focus a screen further on, in the same place.
  EXPECT_EQ(layout.Key(IconKey::kPageDown, false, false), (S{.kind = S::kOnly, .row = 12}));
  EXPECT_TRUE(layout.Shown().Holds(12));
  EXPECT_GT(layout.First(), 0);
}

// Clicks as SelectionAfterClick has them: a plain click its item alone (the new anchor),
// Shift from the anchor, Ctrl flips, beside the items nothing; the state disc leaves the
// selection and the focus alone, a right click on a selected item the selection.
TEST(IconLayoutTest, ClicksChooseTheSelectionAndMoveTheFocus) {
  IconLayout layout = Laid(IconMode::kLarge, 10, 4, 2);
  const auto at = [&](int item, IconPart part) {
    const IconRect r = part == IconPart::kStateDisc ? layout.StateDisc(item) : layout.Label(item);
    return std::pair(r.x + r.width / 2, r.y + r.height / 2);
  };
  const auto none = [](int) { return false; };
  using S = IconSelection;
  auto [x, y] = at(2, IconPart::kLabel);
  EXPECT_EQ(layout.Click(x, y, ClickButton::kLeft, false, false, none),
            (S{.kind = S::kOnly, .row = 2}));
  std::tie(x, y) = at(5, IconPart::kLabel);
  EXPECT_EQ(layout.Click(x, y, ClickButton::kLeft, false, true, none),
            (S{.kind = S::kRange, .from = 2, .to = 5}));
  EXPECT_EQ(layout.Focus(), 5);
  EXPECT_EQ(layout.Anchor(), 2);
  std::tie(x, y) = at(7, IconPart::kStateDisc);
  EXPECT_EQ(layout.Click(x, y, ClickButton::kLeft, false, false, none), S{});
  EXPECT_EQ(layout.Focus(), 5);
  std::tie(x, y) = at(7, IconPart::kLabel);
  EXPECT_EQ(layout.Click(x, y, ClickButton::kLeft, true, false, none),
            (S{.kind = S::kToggle, .row = 7}));
  EXPECT_EQ(layout.Click(x, y, ClickButton::kRight, false, false, [](int row) { return row == 7; }),
            S{});
  EXPECT_EQ(layout.Click(x, y, ClickButton::kRight, false, false, none),
            (S{.kind = S::kOnly, .row = 7}));
  // Beside the items: past the last one, and right of the last whole cell of a line.
  const IconRect last = layout.Cell(9);
  EXPECT_EQ(
      layout.Click(last.x + last.width + 5, last.y + 5, ClickButton::kLeft, false, false, none),
      (S{.kind = S::kClear}));
  EXPECT_EQ(layout.Click(4 * layout.CellWidth() + 1, 5, ClickButton::kLeft, false, false, none),
            (S{.kind = S::kClear}));
}

// Rows built again let go of the focus and show the top; fewer rows let go of a focus past
// them and keep the view within the lanes; a new mode keeps the focus in view.
TEST(IconLayoutTest, NewRowsAndModesKeepNothingPastTheRows) {
  IconLayout layout = Laid(IconMode::kSmall, 1000, 4, 3);
  layout.SetFocus(900);
  ASSERT_GT(layout.First(), 0);
  layout.SetCount(500);
  EXPECT_EQ(layout.Focus(), -1);
  EXPECT_EQ(layout.Anchor(), -1);
  EXPECT_EQ(layout.First(), layout.LastFirst());
  layout.SetFocus(300);
  layout.SetMode(IconMode::kList, kFont);
  EXPECT_EQ(layout.Focus(), 300);
  EXPECT_TRUE(layout.Shown().Holds(300));
  layout.Reset(20);
  EXPECT_EQ(layout.Focus(), -1);
  EXPECT_EQ(layout.First(), 0);
  EXPECT_EQ(layout.Moved(layout.Focus(), IconKey::kDown), 0);
}

// A label that fits stays whole; one that does not is cut between whole characters with
// "..." after what fits, and measured a few times, not once per character.
TEST(IconLayoutTest, ALongLabelIsCutBetweenCharactersWithDots) {
  int measured = 0;
  // Each byte is 3 pixels wide.
  const auto measure = [&](const std::string& text) {
    ++measured;
    return static_cast<int>(text.size()) * 3;
  };
  EXPECT_EQ(CutLabel("blue widgets", 36, measure), "blue widgets");
  EXPECT_EQ(CutLabel("blue widgets", 35, measure), "blue wid...");
  EXPECT_EQ(CutLabel("blue widgets", 9, measure), "...");
  EXPECT_EQ(CutLabel("blue widgets", 7, measure), "..");
  EXPECT_EQ(CutLabel("blue widgets", 2, measure), "");
  // "é" is two bytes: never cut in two.
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 6 * 3, measure), "caf...");
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 7 * 3, measure), "caf...");
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 8 * 3, measure), "caf\xc3\xa9...");
  measured = 0;
  const std::string longText(4000, 'k');
  EXPECT_EQ(CutLabel(longText, 30, measure), std::string(7, 'k') + "...");
  EXPECT_LE(measured, 16);
}

// A label is cut and measured once while its room's width stays: drawn again it is not
// measured; in a room of another width it is cut for that room; forgotten, or dropped to
// keep the store bounded, it is cut again.
TEST(IconLayoutTest, ALabelIsCutOnceForItsRoomAndAgainForAnother) {
  int measured = 0;
  // Each byte is 3 pixels wide.
  const LabelCuts::Measure measure = [&](const std::string& text) {
    ++measured;
    return LabelCuts::Size{static_cast<int>(text.size()) * 3, 7};
  };
  LabelCuts cuts;
  struct Step {
    const char* label;
    int width;
    const char* cut;
    bool measures;
  };
  const Step steps[] = {
      {"blue widgets", 35, "blue wid...", true},   {"blue widgets", 35, "blue wid...", false},
      {"red widgets", 35, "red widgets", true},    {"red widgets", 35, "red widgets", false},
      {"blue widgets", 36, "blue widgets", true},  {"red widgets", 36, "red widgets", true},
      {"blue widgets", 36, "blue widgets", false}, {"blue widgets", 35, "blue wid...", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.label) + " in " + std::to_string(step.width));
    measured = 0;
    const LabelCuts::Cut& cut = cuts.For(step.label, step.width, measure);
    EXPECT_EQ(cut.text, step.cut);
    EXPECT_EQ(cut.size.width, static_cast<int>(cut.text.size()) * 3);
    EXPECT_EQ(cut.size.height, 7);
    EXPECT_EQ(measured > 0, step.measures);
  }
  cuts.Forget();
  measured = 0;
  EXPECT_EQ(cuts.For("blue widgets", 35, measure).text, "blue wid...");
  EXPECT_GT(measured, 0);
  for (size_t i = 0; i < LabelCuts::kKept; ++i) cuts.For("label " + std::to_string(i), 35, measure);
  measured = 0;
  EXPECT_EQ(cuts.For("blue widgets", 35, measure).text, "blue wid...");
  EXPECT_GT(measured, 0);
}

// A cut is kept only once it is whole: a measure that fails, at any of the measures a cut
// takes, leaves nothing behind, and the next paint cuts the label whole.
TEST(IconLayoutTest, AMeasureThatFailsLeavesNoHalfMadeCut) {
  const std::string label = "widgets bleu marine";
  for (int failing = 1; failing <= 12; ++failing) {
    SCOPED_TRACE(failing);
    LabelCuts cuts;
    int measures = 0;
    const LabelCuts::Measure failsOnce = [&](const std::string& text) {
      if (++measures == failing) throw std::runtime_error("no font");
      return LabelCuts::Size{static_cast<int>(text.size()) * 3, 7};
    };
    bool thrown = false;
    try {
      cuts.For(label, 13 * 3, failsOnce);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    if (!thrown) break;  // the cut takes fewer measures than that
    EXPECT_EQ(cuts.Made(), 0);
    const LabelCuts::Cut& cut = cuts.For(label, 13 * 3, failsOnce);
    EXPECT_EQ(cut.text, "widgets bl...");
    EXPECT_EQ(cut.size.width, 13 * 3);
    EXPECT_EQ(cut.size.height, 7);
  }
}

}  // namespace
}  // namespace halvory::ui

#include "ui/list/icon_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/list/click_selection.h"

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

// A key chooses from where the layout takes the focus (ChooseByKey): the focus alone,
// Shift from the anchor to the focus, Ctrl+Shift added, Ctrl the focus alone. The focus is
// shown: End at a million items scrolls to the last lane, Home back, Page Down a screen on.
TEST(IconLayoutTest, KeysChooseFromWhereTheFocusGoesAndShowIt) {
  IconLayout layout = Laid(IconMode::kSmall, 1000000, 4, 3);
  RowCursor cursor{.focus = 5, .anchor = 5};
  using S = RowChoice;
  const auto key = [&](IconKey k, bool shift, bool ctrl) {
    const S choice = ChooseByKey(cursor, layout.Moved(cursor.focus, k), shift, ctrl);
    layout.EnsureShown(cursor.focus);
    return choice;
  };
  EXPECT_EQ(key(IconKey::kRight, false, false), (S{.kind = S::kOnly, .row = 6}));
  EXPECT_EQ(key(IconKey::kDown, true, false), (S{.kind = S::kRange, .from = 6, .to = 10}));
  EXPECT_EQ(key(IconKey::kUp, true, false), (S{.kind = S::kRange, .from = 6, .to = 6}));
  EXPECT_EQ(key(IconKey::kUp, true, false), (S{.kind = S::kRange, .from = 2, .to = 6}));
  EXPECT_EQ(key(IconKey::kRight, false, true), S{});
  EXPECT_EQ(cursor, (RowCursor{.focus = 3, .anchor = 6}));
  EXPECT_EQ(key(IconKey::kEnd, true, true),
            (S{.kind = S::kRange, .from = 6, .to = 999999, .add = true}));
  EXPECT_EQ(layout.First(), layout.LastFirst());
  EXPECT_TRUE(layout.Shown().Holds(999999));
  EXPECT_EQ(key(IconKey::kHome, false, false), (S{.kind = S::kOnly, .row = 0}));
  EXPECT_EQ(layout.First(), 0);
  EXPECT_EQ(cursor.anchor, 0);
  // A page down from the top shows the focus a screen further on, in the same place.
  EXPECT_EQ(key(IconKey::kPageDown, false, false), (S{.kind = S::kOnly, .row = 12}));
  EXPECT_TRUE(layout.Shown().Holds(12));
  EXPECT_GT(layout.First(), 0);
}

// A click chooses on the item the layout finds under it (ChooseByClick): its label, its
// picture or its state disc; beside the items, past the last one and right of the last
// whole cell of a line, none.
TEST(IconLayoutTest, ClicksChooseOnTheItemUnderThem) {
  IconLayout layout = Laid(IconMode::kLarge, 10, 4, 2);
  const auto at = [&](int item, IconPart part) {
    const IconRect r = part == IconPart::kStateDisc ? layout.StateDisc(item) : layout.Label(item);
    return std::pair(r.x + r.width / 2, r.y + r.height / 2);
  };
  RowCursor cursor;
  using S = RowChoice;
  const auto click = [&](std::pair<int, int> point, bool shift) {
    const IconHit hit = layout.HitTest(point.first, point.second);
    ListClick c;
    c.onRow = hit.item >= 0;
    c.onStatePicture = hit.part == IconPart::kStateDisc;
    c.shift = shift;
    return ChooseByClick(cursor, c, hit.item);
  };
  EXPECT_EQ(click(at(2, IconPart::kLabel), false), (S{.kind = S::kOnly, .row = 2}));
  EXPECT_EQ(click(at(5, IconPart::kLabel), true), (S{.kind = S::kRange, .from = 2, .to = 5}));
  EXPECT_EQ(cursor, (RowCursor{.focus = 5, .anchor = 2}));
  EXPECT_EQ(click(at(7, IconPart::kStateDisc), false), S{});
  EXPECT_EQ(cursor.focus, 5);
  const IconRect last = layout.Cell(9);
  EXPECT_EQ(click({last.x + last.width + 5, last.y + 5}, false), (S{.kind = S::kClear}));
  EXPECT_EQ(click({4 * layout.CellWidth() + 1, 5}, false), (S{.kind = S::kClear}));
}

// Fewer rows keep the view within the lanes; rows built again show the top; a new mode
// shows its first lane, and the focus is shown in it.
TEST(IconLayoutTest, NewRowsAndModesKeepTheViewWithinTheRows) {
  IconLayout layout = Laid(IconMode::kSmall, 1000, 4, 3);
  layout.EnsureShown(900);
  ASSERT_GT(layout.First(), 0);
  layout.SetCount(500);
  EXPECT_EQ(layout.First(), layout.LastFirst());
  layout.SetMode(IconMode::kList, kFont);
  EXPECT_EQ(layout.First(), 0);
  layout.EnsureShown(300);
  EXPECT_TRUE(layout.Shown().Holds(300));
  layout.Reset(20);
  EXPECT_EQ(layout.First(), 0);
  EXPECT_EQ(layout.Moved(-1, IconKey::kDown), 0);
}

// A text engine of the tests: each byte `perByte` pixels wide (a mark that combines with the
// letter before it is no place to cut), a line drawn `extra` pixels wider than that as a
// line of its own, and 7 high. What it lays out whole and what it measures are counted.
struct TestEngine {
  int perByte = 3;
  int extra = 0;
  int laidOut = 0;  // lines laid out whole for their places ("..." apart)
  int measured = 0;
  size_t longestLaidOut = 0, longestMeasured = 0;
  // Whether a mark that combines with the letter before it (U+0300 to U+036F) starts at `at`.
  static bool CombiningAt(const std::string& line, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
    return at + 1 < line.size() &&
           (byte(at) == 0xCC || (byte(at) == 0xCD && byte(at + 1) <= 0xAF));
  }
  LinePlaces Places(const std::string& line) {
    if (line != "...") {
      ++laidOut;
      longestLaidOut = std::max(longestLaidOut, line.size());
    }
    LinePlaces places;
    for (size_t at = 0; at <= line.size(); ++at)
      places.at.push_back(CombiningAt(line, at) ? -1 : static_cast<double>(perByte * at));
    return places;
  }
  int Width(const std::string& line) {
    ++measured;
    longestMeasured = std::max(longestMeasured, line.size());
    return perByte * static_cast<int>(line.size()) + (line.empty() ? 0 : extra);
  }
  LineEngine Engine() {
    return {[this](const std::string& line) { return Places(line); },
            [this](const std::string& line) { return Width(line); }};
  }
  LabelCuts::Places CutPlaces() {
    return [this](const std::string& line) { return Places(line); };
  }
  LabelCuts::Measure CutMeasure() {
    return [this](const std::string& line) { return LabelCuts::Size{Width(line), 7}; };
  }
};

// A label that fits stays whole; one that does not is cut between whole characters with
// "..." after what fits, from one layout of the whole label and a measure of the line.
TEST(IconLayoutTest, ALongLabelIsCutBetweenCharactersWithDots) {
  TestEngine engine;
  const LineEngine measure = engine.Engine();
  EXPECT_EQ(CutLabel("blue widgets", 36, measure), "blue widgets");
  EXPECT_EQ(CutLabel("blue widgets", 35, measure), "blue wid...");
  EXPECT_EQ(CutLabel("blue widgets", 9, measure), "...");
  EXPECT_EQ(CutLabel("blue widgets", 7, measure), "..");
  EXPECT_EQ(CutLabel("blue widgets", 2, measure), "");
  // "é" is two bytes: never cut in two.
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 6 * 3, measure), "caf...");
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 7 * 3, measure), "caf...");
  EXPECT_EQ(CutLabel("caf\xc3\xa9 au lait", 8 * 3, measure), "caf\xc3\xa9...");
  engine.laidOut = engine.measured = 0;
  const std::string longText(4000, 'k');
  EXPECT_EQ(CutLabel(longText, 30, measure), std::string(7, 'k') + "...");
  EXPECT_EQ(engine.laidOut, 1);
  EXPECT_EQ(engine.measured, 1);
}

// A label is cut and measured once for its room: drawn again it is not measured; in a room of
// another width it is cut for that room, and back in the first it is not measured again;
// forgotten, or dropped to keep the store bounded, it is cut again.
TEST(IconLayoutTest, ALabelIsCutOnceForItsRoomAndAgainForAnother) {
  TestEngine engine;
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
      {"blue widgets", 36, "blue widgets", false}, {"blue widgets", 35, "blue wid...", false},
  };
  const auto cut = [&](const std::string& label, int width) -> const LabelCuts::Cut& {
    engine.laidOut = engine.measured = 0;
    return cuts.For(label, width, engine.CutPlaces(), engine.CutMeasure());
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.label) + " in " + std::to_string(step.width));
    const LabelCuts::Cut& made = cut(step.label, step.width);
    EXPECT_EQ(made.Text(), step.cut);
    EXPECT_EQ(made.size.width, static_cast<int>(made.Text().size()) * 3);
    EXPECT_EQ(made.size.height, 7);
    EXPECT_EQ(engine.laidOut + engine.measured > 0, step.measures);
  }
  cuts.Forget();
  EXPECT_EQ(cut("blue widgets", 35).Text(), "blue wid...");
  EXPECT_GT(engine.measured, 0);
  for (size_t i = 0; i < LabelCuts::kKept; ++i) cut("label " + std::to_string(i), 35);
  EXPECT_EQ(cut("blue widgets", 35).Text(), "blue wid...");
  EXPECT_GT(engine.measured, 0);
}

// The labels a paint draws stay cut however many new labels are cut beside them (pages of
// new labels passed by while a screen of labels is drawn again and again): when the store is
// full the label drawn least recently goes, not every one.
TEST(IconLayoutTest, TheLabelsOnScreenStayCutWhileManyNewOnesAreCut) {
  TestEngine engine;
  LabelCuts cuts;
  std::vector<std::string> screen;
  for (int i = 0; i < 60; ++i) screen.push_back("on screen " + std::to_string(i));
  const auto paint = [&] {
    for (const std::string& label : screen) cuts.For(label, 35, engine.CutPlaces(), engine.CutMeasure());
  };
  paint();
  int passed = 0;
  for (size_t page = 0; page < 3 * LabelCuts::kKept / 200; ++page) {
    SCOPED_TRACE(page);
    for (int i = 0; i < 200; ++i)
      cuts.For("paged past " + std::to_string(passed++), 35, engine.CutPlaces(),
               engine.CutMeasure());
    const long made = cuts.Made();
    paint();
    ASSERT_EQ(cuts.Made(), made) << "the labels on screen were cut again";
  }
}

// A label is laid out in its room as an icon view lays it: whole where it fits; else a line
// at a time, each broken after its last space, and only the last line cut, with "..." after
// what fits; a word longer than a line is cut there with "...", and the next line goes on
// after it, but in the focused label's room it is broken across the lines and shown whole. A
// line break or a tab is a blank: the lines are the room's alone. A cut never parts a letter
// from a mark that combines with it.
TEST(IconLayoutTest, ALabelWrapsOntoTheLinesOfItsRoomAndOnlyTheLastIsCut) {
  const struct {
    const char* text;
    int chars;  // the room's width, in 3-pixel bytes
    int lines;
    bool breaksWords;
    std::vector<std::string> laid;
    bool cut;
  } cases[] = {
      {"blue widgets", 12, 2, false, {"blue widgets"}, false},
      // Two keywords that differ at their end read differently.
      {"widgets bleu ciel", 13, 2, false, {"widgets bleu", "ciel"}, false},
      {"widgets bleu marine", 13, 2, false, {"widgets bleu", "marine"}, false},
      // Broken at the space, however many there are; a word longer than a line cut with the
      // dots, a few pixels too wide as a whole line's worth.
      {"widgets   bleu", 9, 2, false, {"widgets", "bleu"}, false},
      {"abcdefghijklmnopqrstuvwxyz", 10, 2, false, {"abcdefg..."}, true},
      {"gartenwerkzeug", 13, 2, false, {"gartenwerk..."}, true},
      {"gartenwerkzeug set", 13, 2, false, {"gartenwerk...", "set"}, true},
      {"set gartenwerkzeug set", 13, 3, false, {"set", "gartenwerk...", "set"}, true},
      // More than two lines' worth: the second is cut, with no space before the dots.
      {"one two three four five six", 9, 2, false, {"one two", "three..."}, true},
      // Whole on more lines where the room has them (the focused label's).
      {"one two three four five six", 9, 12, true, {"one two", "three", "four five", "six"}, false},
      // The focused label's room breaks a word too wide for a line across its lines, and
      // cuts only what its lines cannot hold.
      {"Donaudampfschifffahrtsgesellschaftskapit\xc3\xa4n",
       13,
       12,
       true,
       {"Donaudampfsch", "ifffahrtsgese", "llschaftskapi", "t\xc3\xa4n"},
       false},
      {"Donaudampfschifffahrtsgesellschaftskapit\xc3\xa4n", 13, 2, false, {"Donaudampf..."}, true},
      {"Donaudampfschifffahrtsgesellschaftskapit\xc3\xa4n",
       13,
       2,
       true,
       {"Donaudampfsch", "ifffahrtsg..."},
       true},
      {"set gartenwerkzeug set", 13, 3, true, {"set", "gartenwerkzeu", "g set"}, false},
      // One line: cut as before; the dots shrink where they do not fit.
      {"blue widgets", 11, 1, false, {"blue wid..."}, true},
      {"blue widgets", 2, 2, false, {"..", ".."}, true},
      {"blue widgets", 2, 1, false, {".."}, true},
      // "é" is two bytes: never cut in two.
      {"caf\xc3\xa9 au lait", 4, 3, false, {"c...", "au", "lait"}, true},
      {"caf\xc3\xa9 au lait", 5, 3, false, {"caf\xc3\xa9", "au", "lait"}, false},
      // "e" and a combining acute: never parted, in a word cut or broken.
      {"cafe\xcc\x81 au lait", 7, 1, false, {"caf..."}, true},
      {"cafe\xcc\x81s", 4, 3, true, {"caf", "e\xcc\x81s"}, false},
      // Line breaks (CR LF one) and tabs: blanks, on no more lines than the room's.
      {"a\nb\nc\nd", 9, 2, false, {"a b c d"}, false},
      {"blue\r\nwidgets\tbig", 13, 2, false, {"blue widgets", "big"}, false},
      {"blue\nwidgets", 12, 1, false, {"blue widgets"}, false},
      {"one\ntwo\nthree\nfour\nfive", 9, 2, false, {"one two", "three..."}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " in " << c.chars << " x " << c.lines
                                    << (c.breaksWords ? ", breaking words" : ""));
    TestEngine engine;
    bool cut = false;
    EXPECT_EQ(WrapLabel(c.text, {c.chars * 3, c.lines, c.breaksWords}, engine.Engine(), &cut),
              c.laid);
    if (c.laid != std::vector<std::string>{c.text}) {
      EXPECT_EQ(cut, c.cut);
    }
    // One layout of the whole label, and a measure of each line.
    EXPECT_EQ(engine.laidOut, 1);
    EXPECT_EQ(engine.measured, static_cast<int>(c.laid.size()));
  }
}

// A line the engine draws wider than the widths of its characters in the whole line said (a
// letter shaped otherwise where the line ends) is made shorter until it fits: no line of a
// label is ever wider than its room, and nothing is left out that a line could hold.
TEST(IconLayoutTest, ALineDrawnWiderThanItsPlacesSaidIsMadeShorter) {
  const struct {
    const char* text;
    int chars;
    int lines;
    bool breaksWords;
    std::vector<std::string> laid;
  } cases[] = {
      {"blue widgets", 12, 2, false, {"blue", "widgets"}},
      {"widgets bleu ciel", 13, 2, false, {"widgets bleu", "ciel"}},
      {"gartenwerkzeug", 13, 2, false, {"gartenwer..."}},
      {"Donaudampfschifffahrt", 13, 12, true, {"Donaudampfsc", "hifffahrt"}},
      {"blue widgets", 3, 1, false, {".."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestEngine engine;
    engine.extra = 2;
    const int width = c.chars * 3;
    const std::vector<std::string> laid =
        WrapLabel(c.text, {width, c.lines, c.breaksWords}, engine.Engine());
    EXPECT_EQ(laid, c.laid);
    for (const std::string& line : laid) EXPECT_LE(engine.Width(line), width) << line;
  }
}

// A label of a megabyte costs one layout of no more than what is read of it, and a measure of
// each line: laid out on the focused label's twelve lines, and on two where each character
// has no width (only the start of the text is read: it is cut there).
TEST(IconLayoutTest, AMegabyteLabelCostsOneLayoutOfWhatIsReadOfIt) {
  std::string label;
  while (label.size() < (1u << 20)) label += "widgets bleu ";
  TestEngine engine;
  const std::vector<std::string> laid = WrapLabel(label, {40 * 3, 12}, engine.Engine());
  ASSERT_EQ(laid.size(), 12u);
  EXPECT_EQ(laid.front(), "widgets bleu widgets bleu widgets bleu");
  EXPECT_EQ(laid.back().substr(laid.back().size() - 3), "...");
  EXPECT_EQ(engine.laidOut, 1);
  EXPECT_LE(engine.longestLaidOut, kLabelBytesRead);
  EXPECT_EQ(engine.measured, 12);
  EXPECT_LE(engine.longestMeasured, 40u);
  TestEngine nothingWide;
  nothingWide.perByte = 0;
  const std::vector<std::string> dots = WrapLabel(label, {40 * 3, 2}, nothingWide.Engine());
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots.back().substr(dots.back().size() - 3), "...");
  EXPECT_EQ(nothingWide.laidOut, 1);
  EXPECT_LE(nothingWide.longestLaidOut, kLabelBytesRead);
  EXPECT_LE(nothingWide.measured, 2);
  // Two megabyte labels alike in what is read of them are one cut.
  LabelCuts cuts;
  const std::string first =
      cuts.For(label + "ciel", {40 * 3, 2}, engine.CutPlaces(), engine.CutMeasure()).Text();
  engine.laidOut = engine.measured = 0;
  EXPECT_EQ(cuts.For(label + "marine", {40 * 3, 2}, engine.CutPlaces(), engine.CutMeasure()).Text(),
            first);
  EXPECT_EQ(engine.laidOut + engine.measured, 0);
}

// A cut is kept only once it is whole: a layout or a measure that fails, at any of those a
// cut takes, leaves nothing behind, and the next paint cuts the label whole.
TEST(IconLayoutTest, AMeasureThatFailsLeavesNoHalfMadeCut) {
  const std::string label = "widgets bleu marine";
  for (int failing = 1; failing <= 12; ++failing) {
    SCOPED_TRACE(failing);
    LabelCuts cuts;
    TestEngine engine;
    int calls = 0;
    const LabelCuts::Places places = [&](const std::string& line) {
      if (++calls == failing) throw std::runtime_error("no font");
      return engine.Places(line);
    };
    const LabelCuts::Measure measure = [&](const std::string& line) {
      if (++calls == failing) throw std::runtime_error("no font");
      return LabelCuts::Size{engine.Width(line), 7};
    };
    bool thrown = false;
    try {
      cuts.For(label, {13 * 3, 2}, places, measure);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    if (!thrown) break;  // the cut takes fewer calls than that
    EXPECT_EQ(cuts.Made(), 0);
    const LabelCuts::Cut& cut = cuts.For(label, {13 * 3, 2}, places, measure);
    EXPECT_EQ(cut.Text(), "widgets bleu\nmarine");
    EXPECT_EQ(cut.size.width, 12 * 3);
    EXPECT_EQ(cut.size.height, 14);
    EXPECT_TRUE(cut.whole);
  }
}

// The rooms of the labels: under a large picture two lines of the cell's width (the focused
// label up to twelve, over the cells below as far as the window's lower edge, two at least,
// a word too wide broken across them); beside a small picture a line of the cell's; in List
// a line as wide as a column may be, which is at most kListLabelChars and never more than
// the window. The focused label beside a small picture has the room of every label: it lies
// over no cell beside it.
TEST(IconLayoutTest, EachModeGivesItsLabelsTheirRoom) {
  using Room = IconLayout::TextRoom;
  constexpr int kText = 2 * IconLayout::kTextPad;
  IconLayout large = Laid(IconMode::kLarge, 100, 4, 3);
  EXPECT_EQ(large.Room(), (Room{13 * 7 - kText, 2}));
  // Lanes 0 to 2 of a window three cells high: the lines from each label to its lower edge.
  const int lowerEdge = 3 * large.CellHeight() + 5;
  for (const int item : {0, 5, 9}) {
    SCOPED_TRACE(item);
    const int lines = std::clamp((lowerEdge - large.Label(item).y - 2) / kFont.lineHeight,
                                 IconLayout::kLargeLabelLines, IconLayout::kFocusLabelLines);
    EXPECT_EQ(large.FocusRoom(item), (Room{13 * 7 - kText, lines, true}));
    const IconRect reach = large.FocusReach(item);
    EXPECT_EQ(reach.x, large.Label(item).x);
    EXPECT_EQ(reach.width, large.Label(item).width);
  }
  EXPECT_EQ(large.FocusRoom(9).lines, IconLayout::kLargeLabelLines);
  EXPECT_GT(large.FocusRoom(0).lines, large.FocusRoom(5).lines);
  large.Resize(large.CellWidth() * 4, 4000);
  EXPECT_EQ(large.FocusRoom(5), (Room{13 * 7 - kText, IconLayout::kFocusLabelLines, true}));
  EXPECT_GE(large.Label(5).height, 2 * kFont.lineHeight);
  // The mark of a two-line text: centred under the picture, from the top of its room.
  const IconRect label = large.Label(5), mark = large.Mark(5, 40, 2 * 16);
  EXPECT_EQ(mark, (IconRect{label.x + (label.width - 40 - kText) / 2, label.y, 40 + kText, 34}));
  IconLayout small = Laid(IconMode::kSmall, 100, 4, 3);
  EXPECT_EQ(small.Room(), (Room{20 * 7 - kText, 1}));
  EXPECT_EQ(small.FocusRoom(0), small.Room());
  EXPECT_EQ(small.FocusReach(0), small.Label(0));
  IconLayout list = Laid(IconMode::kList, 100, 4, 3);
  EXPECT_EQ(list.Room(), (Room{40 * 7 - kText, 1}));
  EXPECT_EQ(list.FocusRoom(5), list.Room());
  EXPECT_EQ(list.FocusReach(5), list.Label(5));
  list.Resize(200, 100);
  EXPECT_EQ(list.Room().width, 200 - (small.Label(0).x + IconLayout::kPad) - kText);
}

// A List column is as wide as the widest label in it, up to its bound; the columns stand
// side by side from the first one shown, and a point in one finds its item.
TEST(IconLayoutTest, AListColumnIsAsWideAsItsWidestLabel) {
  constexpr int kPerLane = 4;
  // Label widths by item: lane 0 narrow, lane 1 with one wide label, lane 2 past the bound.
  std::vector<int> widths(40, 20);
  widths[5] = 100;
  widths[9] = 5000;
  const auto widest = [&](int begin, int end) {
    return *std::max_element(widths.begin() + begin, widths.begin() + end);
  };
  IconLayout layout(IconMode::kList, kFont, widest);
  const int chrome = IconLayout::kPad * 2 + IconLayout::kSmallPictureWidth + IconLayout::kGap;
  const int pads = 2 * IconLayout::kTextPad;
  layout.Resize(1000, kPerLane * layout.CellHeight() + 5);
  layout.SetCount(40);
  ASSERT_EQ(layout.PerLane(), kPerLane);
  const int expected[] = {chrome + 20 + pads, chrome + 100 + pads, chrome + 40 * 7};
  int x = 0;
  for (int lane = 0; lane < 3; ++lane) {
    const IconRect cell = layout.Cell(lane * kPerLane + 1);
    EXPECT_EQ(cell.x, x) << lane;
    EXPECT_EQ(cell.width, expected[lane]) << lane;
    const IconRect label = layout.Label(lane * kPerLane + 1);
    EXPECT_EQ(layout.HitTest(label.x + label.width - 1, label.y + 2),
              (IconHit{lane * kPerLane + 1, IconPart::kLabel}));
    x += cell.width;
  }
  // The columns that reach into a part of the window, and those the window shows whole.
  EXPECT_EQ(layout.Within({expected[0] + 1, 0, 2, 10}).begin, kPerLane);
  EXPECT_EQ(layout.Within({expected[0] + 1, 0, 2, 10}).end, 2 * kPerLane);
  // In a window narrower than the bound, a column is no wider than the window.
  layout.Resize(200, kPerLane * layout.CellHeight() + 5);
  layout.ScrollTo(2);
  EXPECT_EQ(layout.Cell(9).x, 0);
  EXPECT_EQ(layout.Cell(9).width, 200);
}

// List measures the columns it shows and those a key or a scroll goes to, never all of
// them: at a million items, End, Home, Page Down and a look at where the items stand ask
// for a few windows' worth of labels; and End shows the last column whole, as far right
// as the columns before it let it.
TEST(IconLayoutTest, ListMeasuresOnlyTheColumnsNearTheWindow) {
  constexpr int kItems = 1000000;
  long asked = 0;
  const auto widest = [&](int begin, int end) {
    asked += end - begin;
    return 10 + (begin / 7) % 120;
  };
  IconLayout layout(IconMode::kList, kFont, widest);
  layout.Resize(1200, 10 * layout.CellHeight() + 5);
  layout.SetCount(kItems);
  int focus = 0;
  const auto screen = [&] { return layout.Shown().end - layout.Shown().begin; };
  ASSERT_GT(screen(), 10);
  for (const IconKey key : {IconKey::kEnd, IconKey::kHome, IconKey::kPageDown, IconKey::kEnd}) {
    asked = 0;
    // Where the key takes the focus, shown, as the window does.
    focus = layout.Moved(focus, key);
    layout.EnsureShown(focus);
    layout.HitTest(600, 20, focus);
    EXPECT_LE(asked, 4 * screen()) << static_cast<int>(key);
  }
  EXPECT_EQ(layout.First(), layout.LastFirst());
  EXPECT_TRUE(layout.Shown().Holds(kItems - 1));
  const IconRect last = layout.Cell(kItems - 1);
  EXPECT_LE(last.x + last.width, 1200);
  // One more column would not have fit.
  EXPECT_GT(last.x + last.width + layout.Cell(layout.Shown().begin - 1).width, 1200);
  EXPECT_FALSE(layout.AllFit(1200, 10 * layout.CellHeight() + 5));
}

// Nothing can scroll when every item fits whole: then the window shows no scroll bar. Each
// mode, at the size where the items just fit and a pixel less; List by its measured columns.
TEST(IconLayoutTest, AllItemsFitWhenNothingCanScroll) {
  for (const IconMode mode : {IconMode::kLarge, IconMode::kSmall, IconMode::kList}) {
    SCOPED_TRACE(Name(mode));
    IconLayout layout(mode, kFont, [](int, int) { return 30; });
    layout.SetCount(12);
    const int w = layout.CellWidth(), h = layout.CellHeight();
    const int column = mode == IconMode::kList
                           ? IconLayout::kPad * 2 + IconLayout::kSmallPictureWidth +
                                 IconLayout::kGap + 30 + 2 * IconLayout::kTextPad
                           : w;
    // Four lanes of three.
    const int width = mode == IconMode::kList ? 4 * column : 3 * w;
    const int height = mode == IconMode::kList ? 3 * h : 4 * h;
    EXPECT_TRUE(layout.AllFit(width, height));
    EXPECT_FALSE(layout.AllFit(width, height - 1));
    if (mode == IconMode::kList) {
      EXPECT_FALSE(layout.AllFit(width - 1, height));
    }
    layout.Resize(width, height);
    EXPECT_EQ(layout.LastFirst(), 0);
    layout.Resize(width, height - 1);
    EXPECT_GT(layout.LastFirst(), 0);
  }
}

// The focused label, drawn past its cell, is found by a click there; once the focus moved,
// the cell under the point is.
TEST(IconLayoutTest, AClickOnTheFocusedLabelPastItsCellFindsIt) {
  IconLayout layout = Laid(IconMode::kLarge, 20, 4, 3);
  const IconRect below = layout.Label(5);
  layout.FocusDrawn(1, 60, 5 * 16);
  EXPECT_EQ(layout.HitTest(below.x + below.width / 2, below.y + 2, 1),
            (IconHit{1, IconPart::kLabel}));
  EXPECT_EQ(layout.HitTest(below.x + below.width / 2, below.y + 2, 2),
            (IconHit{5, IconPart::kLabel}));
}

}  // namespace
}  // namespace halvory::ui

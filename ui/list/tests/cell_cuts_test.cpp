#include "ui/list/cell_cuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvory::ui {
namespace {

// A font where each character is as wide as its count of bytes times 4, except "W" (9) and
// the dots together, which kern to 10 in place of 12; every text is 13 high.
CellCuts::Size Measured(const std::string& text) {
  if (text == "...") return {10, 13};
  int width = 0;
  for (const char c : text) width += c == 'W' ? 9 : 4;
  return {width, 13};
}

// A text is kept whole when it fits its room; else characters go from its end, each
// taking off its own width, until what is left fits with the dots (or one character is
// left), and then the dots go too while they do not fit. A character of several bytes is
// never split.
TEST(CellCutsTest, ATextIsCutAtItsEndUntilItFitsWithTheDots) {
  struct Case {
    std::string text;
    int room;
    bool whole;
    std::string kept, dots;
    int width, dotsWidth;
  };
  const std::vector<Case> cases = {
      {"abc", 12, true, "abc", "", 12, 0},
      {"abc", 40, true, "abc", "", 12, 0},
      {"", 0, true, "", "", 0, 0},
      {"abcdefgh", 30, false, "abcde", "...", 20, 10},
      {"WWWWW", 30, false, "WW", "...", 18, 10},
      {"abcdefgh", 15, false, "a", "...", 4, 10},
      {"abcdefgh", 12, false, "a", "..", 4, 8},
      {"abcdefgh", 9, false, "a", ".", 4, 4},
      {"abcdefgh", 5, false, "a", "", 4, 0},
      {"abcdefgh", 2, false, "a", "", 4, 0},
      // Two bytes a character here, so 8 pixels each.
      {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 30, false, "\xC3\xBC\xC3\xBC", "...", 16, 10},
      // A line break (CR LF one) or a tab is a blank: the text is drawn on one line.
      {"ab\ncd", 40, true, "ab cd", "", 20, 0},
      {"ab\r\ncd\tef", 40, true, "ab cd ef", "", 32, 0},
      {"a\rb\nc\nd\ne", 30, false, "a b c", "...", 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.room));
    CellCuts cuts;
    const CellCuts::Cut& cut = cuts.For(0, c.text, c.room, Measured);
    EXPECT_EQ(cut.whole, c.whole);
    EXPECT_EQ(cut.text, c.kept);
    EXPECT_EQ(cut.dots, c.dots);
    EXPECT_EQ(cut.width, c.width);
    EXPECT_EQ(cut.dotsWidth, c.dotsWidth);
    EXPECT_EQ(cut.height, 13);
    EXPECT_EQ(cut.Overhang(c.room) > 0, c.width + c.dotsWidth > c.room);
  }
}

// A text is cut and measured once for a room while the room keeps its width: again in
// another room, again when its room's width changes, and again after Forget (a new font).
TEST(CellCutsTest, ATextIsMeasuredOnceForEachRoomAndWidth) {
  std::map<std::string, int> asked;
  const CellCuts::Measure counting = [&](const std::string& text) {
    ++asked[text];
    return Measured(text);
  };
  CellCuts cuts;
  struct Step {
    int room, width;
    std::string text;
    bool made;
    std::string kept;
  };
  const std::vector<Step> steps = {
      {0, 30, "abcdefgh", true, "abcde"}, {0, 30, "abcdefgh", false, "abcde"},
      {0, 30, "abc", true, "abc"},        {0, 30, "abcdefgh", false, "abcde"},
      {1, 30, "abcdefgh", true, "abcde"}, {0, 26, "abcdefgh", true, "abcd"},
      {0, 26, "abcdefgh", false, "abcd"}, {1, 30, "abcdefgh", false, "abcde"},
  };
  long made = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    const CellCuts::Cut& cut = cuts.For(s.room, s.text, s.width, counting);
    EXPECT_EQ(cut.text, s.kept);
    made += s.made ? 1 : 0;
    EXPECT_EQ(cuts.Made(), made);
  }
  // "abcdefgh" measured whole once per cut made of it: rooms 0 (twice, two widths) and 1.
  EXPECT_EQ(asked["abcdefgh"], 3);
  EXPECT_EQ(asked["..."], 1) << "the dots are measured once for the font";
  cuts.Forget();
  EXPECT_EQ(cuts.For(1, "abcdefgh", 30, counting).text, "abcde");
  EXPECT_EQ(cuts.Made(), made + 1);
  EXPECT_EQ(asked["..."], 2);
}

// A measure that fails keeps nothing: the text is measured and cut whole the next time.
TEST(CellCutsTest, AMeasureThatFailsKeepsNoCut) {
  CellCuts cuts;
  int calls = 0;
  const CellCuts::Measure failing = [&](const std::string& text) {
    if (++calls == 2) throw std::runtime_error("no font");
    return Measured(text);
  };
  EXPECT_THROW(cuts.For(0, "abcdefgh", 30, failing), std::runtime_error);
  EXPECT_EQ(cuts.Made(), 0);
  const CellCuts::Cut& cut = cuts.For(0, "abcdefgh", 30, failing);
  EXPECT_FALSE(cut.whole);
  EXPECT_EQ(cut.text, "abcde");
  EXPECT_EQ(cut.dots, "...");
  EXPECT_EQ(cuts.Made(), 1);
}

// A room that holds its most cuts starts over, so its memory stays bounded whatever the
// texts that pass through it.
TEST(CellCutsTest, ARoomKeepsAtMostItsShareOfCuts) {
  CellCuts cuts;
  for (size_t i = 0; i < 3 * CellCuts::kKeptPerRoom; ++i)
    cuts.For(0, "text " + std::to_string(i), 100, Measured);
  const long made = cuts.Made();
  cuts.For(0, "text " + std::to_string(3 * CellCuts::kKeptPerRoom - 1), 100, Measured);
  EXPECT_EQ(cuts.Made(), made) << "the latest text is still kept";
  cuts.For(0, "text 0", 100, Measured);
  EXPECT_EQ(cuts.Made(), made + 1) << "the first text was let go";
}

// A cut costs the same few measures whatever the length of its text: a text of a
// megabyte is cut by a search over the boundaries of the characters a cell can show, each
// measure of a few kilobytes at most, and cut as a short one is (the most characters that
// fit with the dots). Its cut is found again without a measure.
TEST(CellCutsTest, ACutOfAMegabyteTextMeasuresAFewDozenTimes) {
  struct Case {
    std::string what, text;
    int room;
    std::string kept;
  };
  const std::string ascii(1 << 20, 'a');
  std::string wide;  // two bytes a character
  while (wide.size() < (1u << 20)) wide += "\xC3\xBC";
  const std::vector<Case> cases = {
      {"ascii", ascii, 30, "aaaaa"},
      {"ascii, a wide room", ascii, 2000, std::string(497, 'a')},
      {"two bytes a character", wide, 42, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"},
      {"no room for a character", ascii, 2, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int measures = 0;
    size_t longest = 0;
    const CellCuts::Measure counting = [&](const std::string& text) {
      ++measures;
      longest = std::max(longest, text.size());
      return Measured(text);
    };
    CellCuts cuts;
    const CellCuts::Cut& cut = cuts.For(0, c.text, c.room, counting);
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.text, c.kept);
    EXPECT_EQ(cut.width, Measured(c.kept).width);
    EXPECT_LE(measures, 30);
    EXPECT_LE(longest, 8u * 1024) << "a measure of more than a cell can show";
    const int made = measures;
    EXPECT_EQ(&cuts.For(0, c.text, c.room, counting), &cut);
    EXPECT_EQ(measures, made);
  }
}

// A text longer than those cut as the list cuts them is kept whole where it fits, and is
// otherwise cut as they are: the most characters that fit with the dots. One of more
// characters than a cut looks at is never whole, and keeps no more than those.
TEST(CellCutsTest, ALongerTextIsCutByASearchAsAShortOneIs) {
  struct Case {
    size_t characters;
    int room;
    bool whole;
    size_t kept;
  };
  const size_t most = CellCuts::kMostLookedAt;
  const std::vector<Case> cases = {
      {CellCuts::kCutAsTheList + 1, 1 << 20, true, CellCuts::kCutAsTheList + 1},
      {CellCuts::kCutAsTheList + 1, 50, false, 10},
      {CellCuts::kCutAsTheList + 1, 51, false, 10},
      {CellCuts::kCutAsTheList + 1, 54, false, 11},
      {most, 4 * static_cast<int>(most), true, most},
      {most, 4 * static_cast<int>(most) - 1, false, most - 3},
      {most + 1, 1 << 20, false, most},
      {5 * most, 1 << 20, false, most},
      {5 * most, 54, false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.characters) + " in " + std::to_string(c.room));
    CellCuts cuts;
    const std::string text(c.characters, 'x');
    const CellCuts::Cut& cut = cuts.For(0, text, c.room, Measured);
    EXPECT_EQ(cut.whole, c.whole);
    EXPECT_EQ(cut.text.size(), c.kept);
    EXPECT_EQ(cut.dots, c.whole ? "" : "...");
    EXPECT_EQ(cut.height, 13);
  }
  // Texts that differ only past what a cut looks at have one cut; a text that fits, of a
  // character less, has its own.
  CellCuts cuts;
  cuts.For(0, std::string(most + 5, 'x'), 1 << 20, Measured);
  cuts.For(0, std::string(most + 9, 'x'), 1 << 20, Measured);
  EXPECT_FALSE(cuts.For(0, std::string(most + 1, 'x'), 1 << 20, Measured).whole);
  EXPECT_EQ(cuts.Made(), 1);
  EXPECT_TRUE(cuts.For(0, std::string(most, 'x'), 1 << 20, Measured).whole);
  EXPECT_EQ(cuts.Made(), 2);
}

// Widths past what an int holds are added without wrapping: a text far wider than any
// room is cut where it fits, by the list's cut and by the search alike.
TEST(CellCutsTest, WidthsPastWhatAnIntHoldsDoNotWrap) {
  constexpr std::int64_t kWide = std::int64_t{1} << 24;  // one character's pixels
  const CellCuts::Measure huge = [](const std::string& text) {
    if (text == "...") return CellCuts::Size{3 * kWide, 13};
    return CellCuts::Size{static_cast<std::int64_t>(text.size()) * kWide, 13};
  };
  for (const size_t characters : {size_t{300}, size_t{CellCuts::kCutAsTheList + 100}}) {
    SCOPED_TRACE(characters);
    CellCuts cuts;
    const CellCuts::Cut& cut =
        cuts.For(0, std::string(characters, 'x'), static_cast<int>(100 * kWide), huge);
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.text.size(), 97u);
    EXPECT_EQ(cut.width, 97 * kWide);
    EXPECT_EQ(cut.dots, "...");
  }
}

}  // namespace
}  // namespace halvory::ui

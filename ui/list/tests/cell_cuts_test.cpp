#include "ui/list/cell_cuts.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvory::ui

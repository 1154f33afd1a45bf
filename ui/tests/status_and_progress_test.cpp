/*
 * Checks the status bar's pure helpers and the yes/no/all dialog mapping. It covers the clock and
 * counter texts, and the initial pane texts whose lengths size the panes. It also covers progress
 * percentages and titles, the screen check for a saved progress-window position, and which choice
 * each dialog button yields.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ui/progress_math.h"
#include "ui/status_texts.h"
#include "ui/yes_no_all.h"

namespace halvory::ui {
namespace {

// Only weekday, hour and minute are set and every other field stays zero, so the expected clock
// texts rest on these three alone.
std::tm At(int weekday, int hour, int minute) {
  std::tm t{};
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(StatusTextsTest, ClockPane) {
  // The minute is padded to two digits and the hour is not, as in 9:05 and 0:00.
  EXPECT_EQ(ClockText(At(1, 9, 5)), "Monday 9:05");
  EXPECT_EQ(ClockText(At(0, 14, 30)), "Sunday 14:30");
  EXPECT_EQ(ClockText(At(6, 0, 0)), "Saturday 0:00");
}

TEST(StatusTextsTest, CounterPanes) {
  EXPECT_EQ(CounterText(Counter::kBids, 0), "0 bids");
  EXPECT_EQ(CounterText(Counter::kOnTarget, 12), "12 on target");
  EXPECT_EQ(CounterText(Counter::kOffTarget, 3), "3 off target");
  EXPECT_EQ(CounterText(Counter::kPending, 1), "1 pending");
  EXPECT_EQ(CounterText(Counter::kInError, 40000), "40000 in error");
  EXPECT_EQ(CounterPane(Counter::kBids), 2);
  EXPECT_EQ(CounterPane(Counter::kInError), 6);
}

TEST(StatusTextsTest, FirstTextsSetThePaneWidths) {
  // Here the lengths matter, not the words: the first texts fix each pane's width, 30 characters
  // for the clock and 21 for progress.
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kClockPane]), 30u);
  EXPECT_STREQ(kInitialPaneTexts[2], "        0 bids");
  EXPECT_STREQ(kInitialPaneTexts[6], "        in error");
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kProgressPane]), 21u);
}

TEST(ProgressMathTest, PercentagesUseIntegerDivision) {
  // 1 in the range 0 to 3 gives 100 / 3, truncated to 33 and never rounded up; 2 gives 66.
  EXPECT_EQ(ProgressPercent(1, 0, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 0, 3), 66);
  EXPECT_EQ(ProgressPercent(3, 0, 3), 100);
  EXPECT_EQ(ProgressPercent(5, 5, 5), 0);  // an empty range never divides
  // A range whose end lies below its start also yields 0 rather than a negative percentage.
  EXPECT_EQ(ProgressPercent(5, 7, 2), 0);
  EXPECT_EQ(ProgressPercent(2000000000, 0, 2000000000), 100);  // no overflow
  EXPECT_EQ(ProgressTitle("Exporting...", 33), "Exporting...  33%");
}

TEST(ProgressMathTest, SavedPositionMustLieOnTheScreen) {
  // A position counts only when 0 <= x < width and 0 <= y < height, so x = 1280 or y = 1024 is
  // already off a 1280 by 1024 screen.
  EXPECT_EQ(SavedProgressPosition(10, 20, 1280, 1024), (Point{10, 20}));
  EXPECT_EQ(SavedProgressPosition(0, 0, 1280, 1024), (Point{0, 0}));
  EXPECT_FALSE(SavedProgressPosition(-1, -1, 1280, 1024));
  EXPECT_FALSE(SavedProgressPosition(1280, 10, 1280, 1024));
  EXPECT_FALSE(SavedProgressPosition(10, 1024, 1280, 1024));
}

TEST(YesNoAllTest, ChoiceCodes) {
  struct Case {
    int button;
    YesNoAllChoice choice;
    int code;
  } cases[] = {{kIdYes, kChoiceYes, 0},
               {kIdNo, kChoiceNo, 1},
               {kIdYesToAll, kChoiceYesToAll, 2},
               {kIdNoToAll, kChoiceNoToAll, 3},
               {0, kChoiceNoToAll, 3}};  // closed any other way
  for (const Case& c : cases) {
    EXPECT_EQ(ChoiceForButton(c.button), c.choice) << c.button;
    // The choice's integer value is checked as well, so the codes 0 to 3 must keep this order.
    EXPECT_EQ(static_cast<int>(ChoiceForButton(c.button)), c.code) << c.button;
  }
  EXPECT_TRUE(SaysYes(kChoiceYesToAll) && AppliesToAll(kChoiceYesToAll));
  EXPECT_TRUE(!SaysYes(kChoiceNoToAll) && AppliesToAll(kChoiceNoToAll));
  EXPECT_TRUE(SaysYes(kChoiceYes) && !AppliesToAll(kChoiceYes));
}

}  // namespace
}  // namespace halvory::ui

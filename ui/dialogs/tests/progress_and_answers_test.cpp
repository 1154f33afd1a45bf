/*
 * Checks, without any window, the arithmetic and answer rules behind the progress window and the
 * four-button question. It covers how a position becomes a percentage and a title, which saved
 * window positions are accepted for a given screen size, which choice and integer code each button
 * gives, and the button order for either placement of Yes.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "ui/dialogs/progress_math.h"
#include "ui/dialogs/yes_no_all.h"

namespace halvory::ui {
namespace {

// 1 of the range 0..3 gives 100/3 cut down to 33, and 2 gives 66.
TEST(ProgressMathTest, PercentagesUseIntegerDivision) {
  EXPECT_EQ(ProgressPercent(1, 0, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 0, 3), 66);
  EXPECT_EQ(ProgressPercent(3, 0, 3), 100);
  EXPECT_EQ(ProgressPercent(5, 5, 5), 0);  // an empty range never divides
  EXPECT_EQ(ProgressPercent(5, 7, 2), 0);
  // The position times 100 here is past a 32-bit int, so exactly 100 shows the percentage holds at
  // this size.
  EXPECT_EQ(ProgressPercent(2000000000, 0, 2000000000), 100);  // no overflow
  EXPECT_EQ(ProgressTitle("Exporting...", 33), "Exporting...  33%");
}

// A position is kept only when 0 <= x < width and 0 <= y < height, so 1280 or 1024 itself is
// refused.
TEST(ProgressMathTest, SavedPositionMustLieOnTheScreen) {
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
  // The code is checked as an int as well, because the numbers 0 to 3 come from the enum.
  for (const Case& c : cases) {
    EXPECT_EQ(ChoiceForButton(c.button), c.choice) << c.button;
    EXPECT_EQ(static_cast<int>(ChoiceForButton(c.button)), c.code) << c.button;
  }
  EXPECT_TRUE(SaysYes(kChoiceYesToAll) && AppliesToAll(kChoiceYesToAll));
  EXPECT_TRUE(!SaysYes(kChoiceNoToAll) && AppliesToAll(kChoiceNoToAll));
  EXPECT_TRUE(SaysYes(kChoiceYes) && !AppliesToAll(kChoiceYes));
}

// Yes and No keep the desktop's order of the one-item box; each "to All" stands outside
// its own answer, and Yes to All is never next to No.
TEST(YesNoAllTest, ButtonOrderFollowsTheDesktopsYesNoOrder) {
  const struct {
    bool yesLast;
    std::vector<int> ids;
  } cases[] = {{true, {kIdNoToAll, kIdNo, kIdYes, kIdYesToAll}},
               {false, {kIdYesToAll, kIdYes, kIdNo, kIdNoToAll}}};
  // Both orders keep the same four ids, each "to All" at the outer end; yesLast only mirrors them.
  for (const auto& c : cases) {
    const YesNoAllOrder order = YesNoAllButtonOrder(c.yesLast);
    EXPECT_EQ(std::vector<int>(std::begin(order.ids), std::end(order.ids)), c.ids) << c.yesLast;
  }
}

}  // namespace
}  // namespace halvory::ui

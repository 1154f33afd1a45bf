#include <gtest/gtest.h>

#include <cstring>

#include "ui/list/status_texts.h"

namespace halvory::ui {
namespace {

std::tm At(int weekday, int hour, int minute) {
  std::tm t{};
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(StatusTextsTest, ClockPane) {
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
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kClockPane]), 30u);
  EXPECT_STREQ(kInitialPaneTexts[2], "        0 bids");
  EXPECT_STREQ(kInitialPaneTexts[6], "        in error");
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kProgressPane]), 21u);
}

}  // namespace
}  // namespace halvory::ui

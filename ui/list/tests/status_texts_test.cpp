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

TEST(StatusTextsTest, MessagePaneKeepsItsFloor) {
  std::array<PaneRoom, kPaneCount> room{};
  for (int pane = 1; pane < kPaneCount; ++pane) room[static_cast<size_t>(pane)] = {100, 80};
  // Wide enough: pane 0 takes the rest.
  EXPECT_EQ(PaneWidths(1200, room)[0], -1);
  EXPECT_EQ(PaneWidths(1200, room)[3], 100);
  // Narrow: the progress pane gives up room first, then the counters from the right.
  const auto narrow = PaneWidths(700 + kMessagePaneFloor - 70, room);
  EXPECT_EQ(narrow[0], kMessagePaneFloor);
  EXPECT_EQ(narrow[kProgressPane], kProgressPaneMin);
  EXPECT_EQ(narrow[6], 90);
  EXPECT_EQ(narrow[5], 100);
  // Very narrow: nothing goes below what it needs; pane 0 still keeps its floor.
  const auto tiny = PaneWidths(300, room);
  EXPECT_EQ(tiny[0], kMessagePaneFloor);
  EXPECT_EQ(tiny[1], 80);
  EXPECT_EQ(tiny[kProgressPane], kProgressPaneMin);
}

}  // namespace
}  // namespace halvory::ui

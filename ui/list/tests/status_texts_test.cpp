#include "ui/list/status_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/list/bid_commands.h"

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

TEST(StatusTextsTest, TheNoteOfTheCommandsThatWait) {
  struct Case {
    std::vector<std::string> waiting;
    std::string goesOn;
    double share;
    std::string text;
  };
  const Case cases[] = {
      {{}, "Start All", 0.5, ""},
      {{"Delete"}, "Start All", 0.42, "Delete waits for Start All, 42% done"},
      {{"Delete"}, "Stop All", 0, "Delete waits for Stop All, 0% done"},
      {{"Bid Properties", "Delete"},
       "Set All To Active",
       -1,
       "Bid Properties and Delete wait for Set All To Active"},
      {{"Refresh", "Delete", "Exit"},
       "Select Active",
       0.999,
       "Refresh, Delete and Exit wait for Select Active, 99% done"},
      {{"Set All To Inactive", "Save", "Set All To Watch", "Save"},
       "Start All",
       -1,
       "Set All To Inactive, Save, Set All To Watch and 1 more wait for Start All"},
      {{"A", "B", "C", "D", "E"},
       "Bid Properties",
       1,
       "A, B, C and 2 more wait for Bid Properties, 100% done"},
      {{"Delete"}, "", -1, "Delete waits for the work before it"},
  };
  for (const Case& c : cases) EXPECT_EQ(WaitText(c.waiting, c.goesOn, c.share), c.text);
}

// A share of a walk is never said as more than all of it: where it is computed (more
// looked at than the rows left, after a removal) and where it is said.
TEST(StatusTextsTest, AWaitingShareIsNeverSaidOverAHundredPercent) {
  EXPECT_EQ(ShareDone(150, 100), 1.0);
  EXPECT_EQ(ShareDone(5, 0), 1.0);
  EXPECT_EQ(ShareDone(25, 100), 0.25);
  for (const double share : {1.0, 1.5, 2.0, 1e12})
    EXPECT_EQ(WaitText({"Delete"}, "Stop All", share), "Delete waits for Stop All, 100% done")
        << share;
}

TEST(StatusTextsTest, FirstTextsSetThePaneWidths) {
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kClockPane]), 30u);
  EXPECT_STREQ(kInitialPaneTexts[2], "        0 bids");
  EXPECT_STREQ(kInitialPaneTexts[6], "        in error");
  EXPECT_EQ(std::strlen(kInitialPaneTexts[kProgressPane]), 21u);
}

// Every pane fits while the bar can hold what they need: the counters give up their spare
// room first, then pane 0 its floor, then the gauge its usual width; only a bar narrower
// than all of that is cut at its right end.
TEST(StatusTextsTest, PanesGiveUpRoomInTurnSoThatEveryPaneFits) {
  std::array<PaneRoom, kPaneCount> room{};
  for (int pane = 1; pane < kPaneCount; ++pane) room[static_cast<size_t>(pane)] = {100, 80};
  using W = std::array<int, kPaneCount>;
  const struct {
    int total;
    W widths;
  } cases[] = {
      {1200, {-1, 100, 100, 100, 100, 100, 100, 100}},  // wide: pane 0 takes the rest
      {950, {-1, 100, 100, 100, 100, 100, 100, 100}},   // the rest is exactly the floor
      {900, {-1, 100, 100, 100, 100, 90, 80, 80}},      // from the right, down to the need
      {700, {-1, 80, 80, 80, 80, 80, 80, 80}},          // pane 0 below its floor: 140
      {620, {-1, 80, 80, 80, 80, 80, 80, 40}},          // the gauge last: pane 0 has 100
      {300, {kMessagePaneLeast, 80, 80, 80, 80, 80, 80, kProgressPaneMin}},  // cut at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const W widths = PaneWidths(c.total, room);
    EXPECT_EQ(widths, c.widths);
    int fixed = 0;
    for (int pane = 1; pane < kPaneCount; ++pane) fixed += widths[static_cast<size_t>(pane)];
    if (widths[0] == -1) {
      EXPECT_GE(c.total - fixed, kMessagePaneLeast);
    }
  }
  EXPECT_EQ(RoomFor(60, 40).need, 60 + kPaneTextRoom);
  EXPECT_EQ(RoomFor(60, 90).want, 90 + kPaneTextRoom + 8);
}

TEST(StatusTextsTest, PanesAreSizedForLargeCounts) {
  EXPECT_EQ(WidestPaneText(kBidCountPane), "99999 bids");
  EXPECT_EQ(WidestPaneText(CounterPane(Counter::kOffTarget)), "99999 off target");
  EXPECT_EQ(WidestPaneText(kClockPane), "Wednesday 20:58");
}

}  // namespace
}  // namespace halvory::ui

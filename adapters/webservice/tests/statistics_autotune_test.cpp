// Autotune of the statistics engines.

#include <gtest/gtest.h>

#include <climits>

#include "adapters/webservice/statistics_bump.h"

namespace halvory {
namespace {

// Without impressions (0, or -1 for unknown) the day range doubles, capped at 365, on a 12:00
// primary time. Otherwise it becomes five times the range over the impressions, rounded down, kept
// between 1 and 365: 10 in 7 days gives 35/10 = 3, 8 in 7 gives 4, 1000 in 7 gives 1. A result of
// 1 keeps 12:00, any other 23:59. Active days follow the new range: up to 3 gives 127, 4 to 5
// gives 85, 6 to 13 gives 18, 14 and up gives 16.
TEST(StatisticsAutotune, StretchesTheDaysUntilAboutFiveImpressionsFallInThem) {
  struct Case {
    const char* name;
    int impressions;
    int dayRange;
    int newDayRange;
    int activeDays;
    int hours;
    int minutes;
  };
  const Case cases[] = {
      {"no impressions: twice the days", 0, 7, 14, 127, 12, 0},
      {"unknown impressions count as none", -1, 7, 14, 127, 12, 0},
      {"twice the days stops at a year", 0, 200, 365, 127, 12, 0},
      {"a huge span doubled stays a year", 0, INT_MAX, 365, 127, 12, 0},
      {"10 in 7 days: 3 days", 10, 7, 3, 127, 23, 59},
      {"2 days: every day", 17, 7, 2, 127, 23, 59},
      {"4 days", 8, 7, 4, 85, 23, 59},
      {"5 days", 7, 7, 5, 85, 23, 59},
      {"6 days", 5, 6, 6, 18, 23, 59},
      {"13 days", 5, 13, 13, 18, 23, 59},
      {"14 days", 5, 14, 14, 16, 23, 59},
      {"a year at most", 1, 365, 365, 16, 23, 59},
      {"a huge span stays a year", 1, INT_MAX, 365, 16, 23, 59},
      {"one day holds them: d = 1", 35, 7, 1, 127, 12, 0},
      {"less than a day", 1000, 7, 1, 127, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AutotuneSettings tuned = StatisticsAutotune(1.00, c.impressions, c.dayRange);
    EXPECT_EQ(tuned.dayRange, c.newDayRange);
    EXPECT_EQ(tuned.activeDays, c.activeDays);
    EXPECT_EQ(tuned.primaryHours, c.hours);
    EXPECT_EQ(tuned.primaryMinutes, c.minutes);
  }
}

TEST(StatisticsAutotune, ThePadIsATenthOfTheMaxRoundedToTheCent) {
  struct Case {
    double bidMax;
    double bidPad;
  };
  const Case cases[] = {
      {0.25, 0.03},  // 0.025 rounds up
      {1.00, 0.10}, {0.04, 0.00}, {0.05, 0.01}, {12.34, 1.23}, {0.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(StatisticsAutotune(c.bidMax, 10, 7).bidPad, c.bidPad) << c.bidMax;
  // Held, not undefined, for a max no engine takes.
  EXPECT_GT(StatisticsAutotune(1e300, 10, 7).bidPad, 0.0);
}

}  // namespace
}  // namespace halvory

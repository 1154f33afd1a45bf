/*
 * Checks how a Bump decides whether it runs at a given moment, and how its countdowns load, tick
 * and come due, with time read from a clock the test sets by hand. Every fixture installs an empty
 * profile and a TZ before any time is taken, because Local goes through mktime and so depends on
 * the TZ in force. IsInSchedule also records whether the secondary settings are in force, and
 * ResetAutomationCountdown loads the interval of whichever set it recorded. For that reason, tests
 * that need the secondary interval call IsInSchedule before the reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/bump.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"

namespace halvory {
namespace {

using testing::Local;
using testing::ScopedEnv;
using testing::ScopedProfile;

// POSIX TZ rules: daylight time begins on the second Sunday of March and ends on the first Sunday
// of November, so 8 March and 1 November 2026 are both change days.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// Summer time runs from the last Sunday of March to the last Sunday of October, ending at 03:00;
// 29 March and 25 October 2026 are those Sundays.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// A clock the test moves by hand.
class ManualClock {
 public:
  void Set(std::time_t t) { now_ = t; }

 private:
  std::time_t now_ = 0;
  // Declared after now_ so that now_ is set before the lambda can be called; the lambda reads now_
  // at each call, so a Set shows on the very next read.
  platform::ScopedClock scope_{[this] { return now_; }};
};

struct Day {
  const char* tz;
  int year, month, day;
};
// Lets googletest print a Day in a failing case's message instead of its raw bytes.
void PrintTo(const Day& d, std::ostream* os) {
  *os << d.tz << " " << d.year << "-" << d.month << "-" << d.day;
}

class ScheduleWindowTest : public ::testing::TestWithParam<Day> {
 protected:
  ScopedProfile profile_;
};

// 08:00 to 16:00 on a plain day, on both daylight-saving change days and in two zones.
TEST_P(ScheduleWindowTest, WindowRunsFromItsStartMinuteThroughItsEndMinute) {
  const Day& d = GetParam();
  // Set before any Local call, since mktime turns a broken-down time into a moment by the TZ in
  // force.
  ScopedEnv tz("TZ", d.tz);
  ManualClock clock;
  Bump item;
  item.SetAllDay(0);
  // The window is set on a 1984 date yet checked on 2026 days, so only its time of day counts.
  item.SetActiveFrom(Local(1984, 12, 2, 8, 0, 0));
  item.SetActiveTo(Local(1984, 12, 2, 16, 0, 0));
  // The end is taken by the minute: 16:00:59 is still inside and 16:01:00 is not, while 08:00:00
  // is the first second inside.
  struct Case {
    int hour, minute, second;
    bool inside;
  } cases[] = {{0, 0, 0, false}, {7, 59, 59, false}, {8, 0, 0, true},   {12, 0, 0, true},
               {16, 0, 0, true}, {16, 0, 59, true},  {16, 1, 0, false}, {23, 59, 59, false}};
  for (const Case& c : cases) {
    clock.Set(Local(d.year, d.month, d.day, c.hour, c.minute, c.second));
    EXPECT_EQ(item.IsInSchedule(), c.inside) << c.hour << ":" << c.minute << ":" << c.second;
    // No secondary settings are enabled, so the primary ones stay in force at every time.
    EXPECT_EQ(item.GetSecondaryActive(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Days, ScheduleWindowTest,
                         ::testing::Values(Day{"UTC0", 2026, 3, 4}, Day{kNewYork, 2026, 3, 8},
                                           Day{kNewYork, 2026, 11, 1}, Day{kBerlin, 2026, 3, 29},
                                           Day{kBerlin, 2026, 10, 25}),
                         [](const ::testing::TestParamInfo<Day>& info) {
                           // Compares by content through std::string, as tz is a plain char
                           // pointer; the name holds only letters, digits and underscores, as
                           // googletest needs, e.g. NewYork_2026_3_8.
                           std::string zone = info.param.tz == std::string(kNewYork)  ? "NewYork"
                                              : info.param.tz == std::string(kBerlin) ? "Berlin"
                                                                                      : "Utc";
                           return zone + "_" + std::to_string(info.param.year) + "_" +
                                  std::to_string(info.param.month) + "_" +
                                  std::to_string(info.param.day);
                         });

class ScheduleTest : public ::testing::Test {
 protected:
  ScopedProfile profile_;
  ScopedEnv tz_{"TZ", kNewYork};
  ManualClock clock_;
};

TEST_F(ScheduleTest, AWindowPastMidnightIsNeverInside) {
  Bump item;
  item.SetAllDay(0);
  // The end lies before the start, and no hour counts as inside, not even 22 or 23.
  item.SetActiveFrom(Local(1984, 12, 2, 22, 0, 0));
  item.SetActiveTo(Local(1984, 12, 2, 6, 0, 0));
  for (int hour : {0, 3, 6, 12, 22, 23}) {
    clock_.Set(Local(2026, 3, 4, hour, 0, 0));
    EXPECT_FALSE(item.IsInSchedule()) << hour;
  }
}

TEST_F(ScheduleTest, WeekdayBitsDecideTheDay) {
  struct Case {
    int day;  // March 2026: the 4th is a Wednesday, the 7th a Saturday, the 8th a Sunday
    // By these cases Sunday is 64, Saturday 1 and Wednesday 8; 127 sets all seven days and 0 sets
    // none, while 63 and 126 leave out just Sunday and just Saturday.
    std::uint8_t mask;
    bool inside;
  } cases[] = {{8, 64, true}, {8, 63, false}, {7, 1, true},   {7, 126, false},
               {4, 8, true},  {4, 16, false}, {4, 127, true}, {4, 0, false}};
  Bump item;  // all day
  for (const Case& c : cases) {
    item.SetActiveDays(c.mask);
    clock_.Set(Local(2026, 3, c.day, 0, 0, 0));
    EXPECT_EQ(item.IsInSchedule(), c.inside) << c.day << " mask " << int(c.mask);
  }
}

TEST_F(ScheduleTest, OutsideTheSecondarySettingsDecideWhetherTheItemRuns) {
  clock_.Set(Local(2026, 3, 4, 12, 0, 0));
  Bump item;
  // With no active day at all, only the secondary settings can make it run.
  item.SetActiveDays(0);
  EXPECT_FALSE(item.IsInSchedule());
  EXPECT_EQ(item.GetSecondaryActive(), 0);
  item.SetSecondaryEnabled(1);
  EXPECT_TRUE(item.IsInSchedule());
  EXPECT_EQ(item.GetSecondaryActive(), 1);
  // Back on an active day the primary settings are in force again and the secondary flag drops to
  // 0.
  item.SetActiveDays(127);
  EXPECT_TRUE(item.IsInSchedule());
  EXPECT_EQ(item.GetSecondaryActive(), 0);
}

TEST_F(ScheduleTest, ResetRaisesAnIntervalOfZeroHoursToTheMinimum) {
  struct Case {
    int hours, minutes, minimum;
    // An interval of 0 hours and fewer minutes than the minimum is raised to the minimum and
    // stored, e.g. 0:10 with a minimum of 59 counts 59 and keeps 59; 1:05 stays 65 minutes because
    // its hours are not 0.
    int countdown, storedMinutes;
  } cases[] = {{0, 10, 59, 59, 59}, {1, 5, 59, 65, 5}, {0, 10, 1, 10, 10}, {0, 0, 29, 29, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hours << ":" << c.minutes << " min " << c.minimum);
    Bump item;
    item.SetMinimumInterval(c.minimum);
    item.SetPrimaryHours(c.hours);
    item.SetPrimaryMinutes(c.minutes);
    item.ArmWatchdog();
    item.ResetAutomationCountdown();
    EXPECT_EQ(item.Snapshot().automationCountdown, c.countdown);
    EXPECT_EQ(item.GetPrimaryMinutes(), c.storedMinutes);
    // The reset also clears the pending mark that ArmWatchdog set.
    EXPECT_EQ(item.GetWatchdogPending(), 0);
  }
  // While the secondary settings are in force their interval is used.
  clock_.Set(Local(2026, 3, 4, 12, 0, 0));
  Bump item;
  item.SetActiveDays(0);
  item.SetSecondaryEnabled(1);
  item.SetSecondaryHours(0);
  item.SetSecondaryMinutes(5);
  // Records that the secondary settings are in force; the reset then reads that record.
  item.IsInSchedule();
  item.ResetAutomationCountdown();
  // No minimum was set here, yet 5 minutes rise to 29 and are stored in the secondary minutes,
  // while the primary ones stay 0.
  EXPECT_EQ(item.Snapshot().automationCountdown, 29);
  EXPECT_EQ(item.GetSecondaryMinutes(), 29);
  EXPECT_EQ(item.GetPrimaryMinutes(), 0);
}

// Whatever a setting holds, each countdown counts the minutes of its hours and minutes
// held to their ranges: it never overflows, never starts below 0 and never runs past its
// range; an interval raised to the minimum is stored within its range.
TEST_F(ScheduleTest, CountdownsCountWithinTheRangesOfTheirSettings) {
  struct Setting {
    const char* name;
    void (Bump::*setHours)(const int&);
    void (Bump::*setMinutes)(const int&);
    int maxHours;
    void (Bump::*load)();
    int BumpSnapshot::*countdown;
  };
  const Setting settings[] = {
      {"primary", &Bump::SetPrimaryHours, &Bump::SetPrimaryMinutes, kMaxPrimaryHours,
       &Bump::ResetAutomationCountdown, &BumpSnapshot::automationCountdown},
      {"start delay", &Bump::SetStartDelayHours, &Bump::SetStartDelayMinutes,
       kMaxStartDelayHours, &Bump::StartDelayCountdown, &BumpSnapshot::automationCountdown},
      {"watchdog", &Bump::SetWatchdogHours, &Bump::SetWatchdogMinutes, kMaxWatchdogHours,
       &Bump::RestartWatchdog, &BumpSnapshot::watchdogCountdown},
  };
  for (const Setting& s : settings) {
    // Values below 0, at and one past the bound, and the int extremes; INT_MAX hours times 60
    // would overflow an int unless held to the range first.
    for (int hours : {INT_MIN, -1, 1, s.maxHours, s.maxHours + 1, INT_MAX}) {
      for (int minutes : {INT_MIN, -1, 5, 59, 60, INT_MAX}) {
        SCOPED_TRACE(::testing::Message() << s.name << " " << hours << ":" << minutes);
        Bump item;
        (item.*s.setHours)(hours);
        (item.*s.setMinutes)(minutes);
        (item.*s.load)();
        // E.g. primary at INT_MAX:60 gives kMaxPrimaryHours * 60 plus kMaxScheduleMinutes, and
        // -1:5 gives 5.
        const int expected =
            std::clamp(hours, 0, s.maxHours) * 60 + std::clamp(minutes, 0, kMaxScheduleMinutes);
        EXPECT_EQ(item.Snapshot().*s.countdown, expected);
        // Only the automation countdown has hour and minute parts for display.
        if (s.countdown == &BumpSnapshot::automationCountdown) {
          EXPECT_EQ(item.GetCountdownHourPart() * 60 + item.GetCountdownMinutePart(), expected);
        }
      }
    }
  }
  // The secondary interval, in force outside the active days.
  clock_.Set(Local(2026, 3, 4, 12, 0, 0));
  Bump outside;
  outside.SetActiveDays(0);
  outside.SetSecondaryEnabled(1);
  outside.SetSecondaryHours(INT_MAX);
  outside.SetSecondaryMinutes(INT_MAX);
  outside.IsInSchedule();
  outside.ResetAutomationCountdown();
  EXPECT_EQ(outside.Snapshot().automationCountdown, kMaxSecondaryHours * 60 + 59);

  // A minimum interval above an hour raises an interval of 0 hours as hours and minutes,
  // within the interval's range.
  struct Raise {
    bool secondary;
    int minimum;
    // E.g. a minimum of 90 becomes 1 h 30 min; 10080 fits the primary range as 168 h but is held
    // to kMaxSecondaryHours h 59 min in the secondary one.
    int hours, minutes;
  } raises[] = {{false, 240, 4, 0}, {false, 10080, 168, 0}, {true, 90, 1, 30},
                {true, 10080, kMaxSecondaryHours, 59}};
  for (const Raise& r : raises) {
    SCOPED_TRACE(::testing::Message() << r.secondary << " " << r.minimum);
    Bump item;
    item.SetMinimumInterval(r.minimum);
    // Active days of 0 with secondary settings enabled put the secondary interval in force; 127
    // keeps the primary one.
    item.SetActiveDays(r.secondary ? 0 : 127);
    item.SetSecondaryEnabled(r.secondary ? 1 : 0);
    item.SetPrimaryHours(0);
    item.SetPrimaryMinutes(10);
    item.SetSecondaryHours(0);
    item.SetSecondaryMinutes(10);
    item.IsInSchedule();
    item.ResetAutomationCountdown();
    EXPECT_EQ(r.secondary ? item.GetSecondaryHours() : item.GetPrimaryHours(), r.hours);
    EXPECT_EQ(r.secondary ? item.GetSecondaryMinutes() : item.GetPrimaryMinutes(), r.minutes);
    EXPECT_EQ(item.Snapshot().automationCountdown, r.hours * 60 + r.minutes);
  }
}

TEST_F(ScheduleTest, AutomationCountdownComesDueAtZeroAndReloads) {
  clock_.Set(Local(2026, 3, 4, 12, 0, 0));
  Bump item;  // primary 1 h, all day, every day
  item.SetStartDelayMinutes(2);
  item.StartDelayCountdown();
  // From the two-minute delay, the first tick leaves 1 and the second reaches 0, comes due and
  // reloads the primary 60 minutes.
  EXPECT_FALSE(item.TickAutomationCountdown());
  EXPECT_TRUE(item.TickAutomationCountdown());
  EXPECT_EQ(item.Snapshot().automationCountdown, 60);

  // Due outside the schedule without secondary settings: not run, reloaded all the same.
  item.SetActiveDays(0);
  item.SetPrimaryMinutes(1);
  item.ResetAutomationCountdown();  // 61
  // Sixty ticks bring 61 down to 1; the sixty-first reaches 0, but the item is outside its
  // schedule, so it reports nothing and still reloads 61.
  for (int i = 0; i < 60; ++i) ASSERT_FALSE(item.TickAutomationCountdown());
  EXPECT_FALSE(item.TickAutomationCountdown());
  EXPECT_EQ(item.Snapshot().automationCountdown, 61);
}

TEST_F(ScheduleTest, ACountdownLoadedWithZeroIsDueOnTheNextTick) {
  clock_.Set(Local(2026, 3, 4, 12, 0, 0));
  Bump item;
  item.StartDelayCountdown();  // a start delay of 0 h 0 min
  EXPECT_EQ(item.Snapshot().automationCountdown, 0);
  // A countdown of 0 does not go below it: the next tick comes due and reloads 60.
  EXPECT_TRUE(item.TickAutomationCountdown());
  EXPECT_EQ(item.Snapshot().automationCountdown, 60);

  item.SetWatchdogMinutes(0);
  item.SetWatchdogHours(0);  // the setters reload the watchdog with 0
  item.SetWatchdogEnabled(1);
  EXPECT_TRUE(item.TickWatchdog());
  // The due watchdog reloads with the 15-minute floor rather than 0 and marks a watchdog pending.
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 15);
  EXPECT_EQ(item.GetWatchdogPending(), 1);
}

TEST_F(ScheduleTest, WatchdogArmsWithAFloorOfFifteenMinutes) {
  Bump item;
  item.SetWatchdogHours(0);
  item.SetWatchdogMinutes(5);
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 5);  // no floor in the setters
  item.ArmWatchdog();
  // ArmWatchdog raises the stored minutes of a 0-hour interval to 15 and marks the watchdog
  // pending.
  EXPECT_EQ(item.GetWatchdogMinutes(), 15);
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 15);
  EXPECT_EQ(item.GetWatchdogPending(), 1);

  item.SetWatchdogHours(2);
  item.SetWatchdogMinutes(5);
  item.ArmWatchdog();
  // 2 h 5 min is already past the floor, so 125 stays as it is.
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 125);
  item.RestartWatchdog();
  // RestartWatchdog clears the pending mark.
  EXPECT_EQ(item.GetWatchdogPending(), 0);

  // Off: the tick reports nothing and leaves the countdown alone.
  EXPECT_FALSE(item.TickWatchdog());
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 125);

  item.SetWatchdogEnabled(1);
  item.SetWatchdogHours(0);
  item.SetWatchdogMinutes(2);
  // The setters loaded 2, so the first tick leaves 1 and the second comes due.
  EXPECT_FALSE(item.TickWatchdog());
  EXPECT_TRUE(item.TickWatchdog());
}

TEST_F(ScheduleTest, CountdownSplitsIntoHoursAndMinutesForDisplay) {
  Bump item;
  item.SetStartDelayHours(2);
  item.SetStartDelayMinutes(5);
  item.StartDelayCountdown();
  // 125 minutes split into 2 hours and 5 minutes.
  EXPECT_EQ(item.GetCountdownHourPart(), 2);
  EXPECT_EQ(item.GetCountdownMinutePart(), 5);
  BumpSnapshot s = item.Snapshot();
  EXPECT_EQ(s.countdownHours, 2);
  EXPECT_EQ(s.countdownMinutes, 5);
}

}  // namespace
}  // namespace halvory

// Active period, automation and watchdog countdowns of a bid item. The view calls these
// on its GUI thread (start commands, property pages, the minute tick) and never for an
// item a worker is running.

#include <algorithm>

#include "engine/bump.h"
#include "platform/clock.h"

namespace halvory {
namespace {

// Today at the hour and minute of `clock` (local time) and the second of `now`.
std::time_t TodayAt(const std::tm& now, std::time_t clock) {
  std::tm at = platform::LocalTime(clock);
  std::tm t = now;
  t.tm_hour = at.tm_hour;
  t.tm_min = at.tm_min;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The minutes of a setting of `hours` and `minutes`, each part held to its range.
int SpanMinutes(int hours, int maxHours, int minutes) {
  return std::clamp(hours, 0, maxHours) * 60 + std::clamp(minutes, 0, kMaxScheduleMinutes);
}

}  // namespace

bool Bump::IsInSchedule() {
  std::lock_guard lock(mutex_);
  std::time_t now = platform::Now();
  std::tm local = platform::LocalTime(now);
  int dayBit = 64 >> local.tm_wday;  // Sunday 64, Monday 32, ... Saturday 1
  bool inside = false;
  if (activeDays & dayBit) {
    // The window runs from its start minute through the whole of its end minute; a
    // window whose start is after its end is never inside (no wrap past midnight).
    inside = allDay || (now >= TodayAt(local, activeFrom) && TodayAt(local, activeTo) >= now);
  }
  if (inside) {
    secondaryActive = 0;
    return true;
  }
  secondaryActive = secondaryEnabled;
  return secondaryActive != 0;
}

bool Bump::TickAutomationCountdown() {
  std::lock_guard lock(mutex_);
  // Due at 0 or below, so that a countdown loaded with 0 (a start delay of 0 minutes)
  // comes due on the next tick instead of running past 0 for ever.
  if (--automationCountdown > 0) return false;
  bool due = IsInSchedule();
  ResetAutomationCountdown();
  return due;
}

void Bump::ResetAutomationCountdown() {
  std::lock_guard lock(mutex_);
  int& hours = secondaryActive ? secondaryHours : primaryHours;
  int& minutes = secondaryActive ? secondaryMinutes : primaryMinutes;
  const int maxHours = secondaryActive ? kMaxSecondaryHours : kMaxPrimaryHours;
  const int minimum = GetMinimumInterval();
  if (hours == 0 && minutes < minimum) {
    // The setting itself is raised, as hours and minutes within its range.
    const int raised = std::clamp(minimum, 0, maxHours * 60 + kMaxScheduleMinutes);
    hours = raised / 60;
    minutes = raised % 60;
  }
  automationCountdown = SpanMinutes(hours, maxHours, minutes);
  watchdogPending = 0;
}

void Bump::StartDelayCountdown() {
  std::lock_guard lock(mutex_);
  automationCountdown = SpanMinutes(startDelayHours, kMaxStartDelayHours, startDelayMinutes);
}

int Bump::GetCountdownHourPart() const {
  return static_cast<int>(static_cast<unsigned>(Read(automationCountdown)) / 60);
}

int Bump::GetCountdownMinutePart() const {
  return static_cast<int>(static_cast<unsigned>(Read(automationCountdown)) % 60);
}

void Bump::ArmWatchdog() {
  std::lock_guard lock(mutex_);
  if (watchdogHours == 0 && watchdogMinutes < 15) watchdogMinutes = 15;
  watchdogCountdown = SpanMinutes(watchdogHours, kMaxWatchdogHours, watchdogMinutes);
  watchdogPending = 1;
}

bool Bump::TickWatchdog() {
  std::lock_guard lock(mutex_);
  if (!watchdogEnabled) return false;
  if (--watchdogCountdown > 0) return false;  // due at 0 or below, as the automation
  ArmWatchdog();
  return true;
}

void Bump::RestartWatchdog() {
  std::lock_guard lock(mutex_);
  watchdogCountdown = SpanMinutes(watchdogHours, kMaxWatchdogHours, watchdogMinutes);
  watchdogPending = 0;
}

void Bump::SetWatchdogEnabled(const int& value) {
  std::lock_guard lock(mutex_);
  watchdogEnabled = value;
  watchdogCountdown = SpanMinutes(watchdogHours, kMaxWatchdogHours, watchdogMinutes);
}

void Bump::SetWatchdogHours(const int& value) {
  std::lock_guard lock(mutex_);
  watchdogHours = value;
  watchdogCountdown = SpanMinutes(watchdogHours, kMaxWatchdogHours, watchdogMinutes);
}

void Bump::SetWatchdogMinutes(const int& value) {
  std::lock_guard lock(mutex_);
  watchdogMinutes = value;
  watchdogCountdown = SpanMinutes(watchdogHours, kMaxWatchdogHours, watchdogMinutes);
}

}  // namespace halvory

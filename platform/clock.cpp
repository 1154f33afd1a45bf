#include "platform/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace halvory::platform {
namespace {
std::mutex clockMutex;
// The clocks installed (ScopedClock): while none is, Now() reads the system's clock and
// takes no lock, which a worker at lowered priority may hold while it waits for a core.
std::atomic<int> clocksInstalled{0};
std::function<std::time_t()>& Installed() {
  static std::function<std::time_t()> now;
  return now;
}
}  // namespace

std::time_t Now() {
  if (clocksInstalled.load() == 0) return std::time(nullptr);
  std::lock_guard lock(clockMutex);
  auto& now = Installed();
  return now ? now() : std::time(nullptr);
}

std::uint64_t TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// glibc's localtime_r, gmtime_r and mktime share one lock of the time zone, which a worker
// at lowered priority may hold while it waits for a core. So each thread keeps the local
// time of one hour of time_t, learnt with localtime_r, and makes the fields of a moment in
// it by calendar arithmetic, which takes no lock.
constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 86400;
// The span within which the calendar of <chrono> holds every year (about 25 000 years
// either side of 1970); moments beyond it are asked of the library.
constexpr std::time_t kCalendarLimit = 800'000'000'000;

std::time_t FloorDiv(std::time_t a, std::time_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The fields of local seconds `local` (seconds since 1970-01-01 00:00 of the wall clock),
// with the zone's facts taken from `zone`.
std::tm FieldsOf(std::time_t local, const std::tm& zone) {
  using namespace std::chrono;
  const std::time_t dayNumber = FloorDiv(local, kDay);
  const std::time_t second = local - dayNumber * kDay;
  const sys_days day{days{dayNumber}};
  const year_month_day date{day};
  std::tm out{};
  out.tm_sec = static_cast<int>(second % 60);
  out.tm_min = static_cast<int>(second / 60 % 60);
  out.tm_hour = static_cast<int>(second / kHour);
  out.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  out.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  out.tm_year = static_cast<int>(date.year()) - 1900;
  out.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  out.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  out.tm_isdst = zone.tm_isdst;
  out.tm_gmtoff = zone.tm_gmtoff;
  out.tm_zone = zone.tm_zone;
  return out;
}

bool SameFields(const std::tm& a, const std::tm& b) {
  const auto zoneName = [](const std::tm& t) { return t.tm_zone ? t.tm_zone : ""; };
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
         a.tm_gmtoff == b.tm_gmtoff && std::strcmp(zoneName(a), zoneName(b)) == 0;
}

// The value of TZ the process reads now, or its absence; compared at every call, so that
// a new zone is learnt afresh.
class ZoneSetting {
 public:
  bool Matches(const char* tz) const {
    return tz ? set_ && text_ == tz : !set_;
  }
  void Take(const char* tz) {
    set_ = tz != nullptr;
    text_ = tz ? tz : "";
  }

 private:
  bool set_ = false;
  std::string text_;
};

// An hour [start, start + kHour) of time_t the thread met. It is plain when the wall
// clock in it is the moment plus one offset, the zone's facts (daylight saving, offset,
// name) held throughout: so only when the arithmetic gives localtime_r's fields at both
// ends of the hour. An hour that holds a change of offset or a leap second is not plain,
// and every call of it asks the library.
struct KeptHour {
  ZoneSetting zone;
  bool learnt = false;
  bool plain = false;
  std::time_t start = 0;
  std::tm facts{};  // the zone's fields: tm_isdst, tm_gmtoff, tm_zone

  bool Covers(std::time_t t, const char* tz) const {
    return learnt && t >= start && t - start < kHour && zone.Matches(tz);
  }

  void Learn(std::time_t t, const char* tz) {
    zone.Take(tz);
    learnt = plain = false;
    if (t <= -kCalendarLimit || t >= kCalendarLimit) return;
    learnt = true;
    start = FloorDiv(t, kHour) * kHour;
    const std::time_t last = start + kHour - 1;
    std::tm end{};
    if (!localtime_r(&start, &facts) || !localtime_r(&last, &end)) return;
    plain = SameFields(FieldsOf(start + facts.tm_gmtoff, facts), facts) &&
            SameFields(FieldsOf(last + facts.tm_gmtoff, facts), end);
  }
};

// The last few hours the thread met, so that a caller that goes between the present and a
// time of day stored in another year (an item's active period) meets each again.
struct KeptHours {
  std::array<KeptHour, 4> hours;
  std::size_t next = 0;  // the one the next hour replaces

  const KeptHour& Find(std::time_t t, const char* tz) {
    for (const KeptHour& hour : hours) {
      if (hour.Covers(t, tz)) return hour;
    }
    KeptHour& learnt = hours[next];
    next = (next + 1) % hours.size();
    learnt.Learn(t, tz);
    return learnt;
  }
};

thread_local KeptHours keptHours;

}  // namespace

std::tm LocalTime(std::time_t t) {
  const char* tz = std::getenv("TZ");
  const KeptHour& kept = keptHours.Find(t, tz);
  if (kept.plain && kept.Covers(t, tz)) return FieldsOf(t + kept.facts.tm_gmtoff, kept.facts);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm LocalYesterday(std::time_t now) {
  std::tm day = LocalTime(now);
  day.tm_mday -= 1;  // mktime carries it into the month and year before
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  return LocalTime(std::mktime(&day));
}

std::tm UtcTime(std::time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

ScopedClock::ScopedClock(std::function<std::time_t()> now) {
  std::lock_guard lock(clockMutex);
  previous_ = std::move(Installed());
  Installed() = std::move(now);
  clocksInstalled.fetch_add(1);
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(clockMutex);
  Installed() = std::move(previous_);
  clocksInstalled.fetch_sub(1);
}

}  // namespace halvory::platform

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/tests/test_support.h"

namespace halvory::platform {
namespace {

constexpr std::time_t kHour = 3600;

std::tm Library(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

const char* ZoneName(const std::tm& t) { return t.tm_zone ? t.tm_zone : ""; }

bool SameZoneFacts(const std::tm& a, const std::tm& b) {
  return a.tm_gmtoff == b.tm_gmtoff && a.tm_isdst == b.tm_isdst &&
         std::strcmp(ZoneName(a), ZoneName(b)) == 0;
}

// The fields in which `got` differs from `want`, as "name got/want" items; "" when none.
std::string Differences(const std::tm& got, const std::tm& want) {
  std::ostringstream out;
  const auto field = [&](const char* name, long a, long b) {
    if (a != b) out << name << ' ' << a << '/' << b << ' ';
  };
  field("sec", got.tm_sec, want.tm_sec);
  field("min", got.tm_min, want.tm_min);
  field("hour", got.tm_hour, want.tm_hour);
  field("mday", got.tm_mday, want.tm_mday);
  field("mon", got.tm_mon, want.tm_mon);
  field("year", got.tm_year, want.tm_year);
  field("wday", got.tm_wday, want.tm_wday);
  field("yday", got.tm_yday, want.tm_yday);
  field("isdst", got.tm_isdst, want.tm_isdst);
  field("gmtoff", got.tm_gmtoff, want.tm_gmtoff);
  if (std::strcmp(ZoneName(got), ZoneName(want)) != 0) {
    out << "zone " << ZoneName(got) << '/' << ZoneName(want);
  }
  return out.str();
}

// The first second of every change of the zone's offset, daylight saving or name within
// the year that starts at `from`, found to the second.
std::vector<std::time_t> ChangesInYear(std::time_t from) {
  std::vector<std::time_t> changes;
  for (std::time_t h = from; h < from + 366 * 24 * kHour; h += kHour) {
    const std::tm before = Library(h);
    if (SameZoneFacts(before, Library(h + kHour))) continue;
    std::time_t same = h, changed = h + kHour;
    while (changed - same > 1) {
      const std::time_t middle = same + (changed - same) / 2;
      (SameZoneFacts(before, Library(middle)) ? same : changed) = middle;
    }
    changes.push_back(changed);
  }
  return changes;
}

// Moments either side of 1970 and 2038, a leap day, the last second of a year, and the
// reach of the calendar arithmetic.
constexpr std::time_t kFixedMoments[] = {
    0,           -1,          -2208988800,  -10000000000, -100000000000,
    951825600,   1709208000,  1704067199,   1704067200,   2147483647,
    2147483648,  4102444800,  32503680000,  799999999999, 1000000000000,
};
// The starts of years (UTC) searched for the zone's changes: the double summer time of
// 1945 to 1947, Kathmandu's change at the start of 1986, 2010, and 2040 (past 2038, from
// the rule that ends a zone file).
constexpr std::time_t kYearsSearched[] = {-788918400, -757382400, -725846400,
                                          489024000,  1262304000, 2208988800};

TEST(LocalTime, EveryFieldIsTheLibrarysInEveryZone) {
  struct Zone {
    const char* tz;
    long januaryOffset;  // in January 2010: shows that the zone's data is there
  };
  const Zone zones[] = {
      {"UTC", 0},
      {"Europe/Berlin", 3600},
      {"America/New_York", -18000},
      {"Australia/Lord_Howe", 39600},  // summer, and a change of 30 minutes
      {"Asia/Kathmandu", 20700},
      {"America/St_Johns", -12600},
      {"EST5EDT,M3.2.0,M11.1.0", -18000},
      {"right/Europe/Berlin", 3600},  // the zone with leap seconds
  };
  const std::time_t january2010 = 1263556800;
  // Met last in one zone and first in the next: a kept hour of the zone before shows.
  const std::time_t probe = 1278000000;
  for (const Zone& zone : zones) {
    if (std::strncmp(zone.tz, "right/", 6) == 0 &&
        !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone.tz)) {
      continue;  // leap-second zones are not in every release of the zone data
    }
    test_support::ScopedEnv setting("TZ", zone.tz);
    ASSERT_EQ(Library(january2010).tm_gmtoff, zone.januaryOffset)
        << zone.tz << ": the zone data (tzdata) is missing";
    std::vector<std::time_t> centres(std::begin(kFixedMoments), std::end(kFixedMoments));
    for (std::time_t year : kYearsSearched) {
      for (std::time_t change : ChangesInYear(year)) {
        centres.push_back(change - 1);
        centres.push_back(change);
      }
    }
    std::vector<std::time_t> moments{probe};
    for (std::time_t t : centres) {
      // The first and last second of its hour, then the moment, then the next second.
      const std::time_t hour = t - ((t % kHour) + kHour) % kHour;
      moments.insert(moments.end(), {hour, hour + kHour - 1, t, t + 1});
    }
    moments.push_back(probe);
    int failures = 0;
    for (std::time_t t : moments) {
      const std::string differences = Differences(LocalTime(t), Library(t));
      EXPECT_EQ(differences, "") << zone.tz << " at " << t;
      if (!differences.empty() && ++failures == 20) break;
    }
  }
}

// glibc holds its lock of the time zone while it reads a zone file. A zone "file" that is
// a pipe keeps a thread reading it, inside that lock, until the test writes to the pipe.
// The thread has met the present hour and a time of day stored in 1984 (as an item's
// active period is), in turn.
TEST(LocalTime, TakesNoLibraryLockWithinTheHoursTheThreadHasMet) {
  test_support::TempDir dir;
  const std::string pipePath = dir / "zone";
  ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
  test_support::ScopedEnv setting("TZ", "Europe/Berlin");
  const std::time_t hour = 1278000000 - 1278000000 % kHour;
  const std::time_t stored = 470818800;  // 1984-12-02 08:00 in Berlin
  const std::tm want = Library(hour + 1800), wantStored = Library(stored + 59);
  LocalTime(hour);
  LocalTime(stored);

  ::setenv("TZ", pipePath.c_str(), 1);
  std::thread reader([] { ::tzset(); });
  // The pipe opens for writing once the reader has it open, within the lock.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 600'000; ++tries) {
    writer = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (writer < 0) {
    // A reader still on its way to the pipe finds a writer, and then its end.
    ::close(::open(pipePath.c_str(), O_RDWR | O_NONBLOCK));
    reader.join();
    FAIL() << "the library never opened the zone file";
  }
  ::setenv("TZ", "Europe/Berlin", 1);

  // A guard that ends the reader after a generous while, so a call that waits for the
  // lock ends instead of hanging the test.
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false, guardEnded = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return returned; })) {
      guardEnded = true;
    }
    ::close(writer);
  });
  const std::tm got = LocalTime(hour + 1800), gotStored = LocalTime(stored + 59);
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(guardEnded) << "LocalTime waited for the lock the reader held";
    returned = true;
  }
  changed.notify_one();
  guard.join();
  reader.join();
  EXPECT_EQ(Differences(got, want), "");
  EXPECT_EQ(Differences(gotStored, wantStored), "");
}

}  // namespace
}  // namespace halvory::platform

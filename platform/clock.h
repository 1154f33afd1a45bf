#pragma once
// The one source of "now". Tests install a fixed or stepping clock.

#include <cstdint>
#include <ctime>
#include <functional>

namespace halvory::platform {

// Seconds since the epoch, from the installed clock (the system clock by default).
std::time_t Now();
// Milliseconds from a monotonic source; not affected by the installed clock.
std::uint64_t TickMs();

// Broken-down times of a moment; thread-safe. LocalTime gives the fields of localtime_r
// and, within an hour the calling thread has met before, takes no lock of the C library.
std::tm LocalTime(std::time_t t);
std::tm UtcTime(std::time_t t);
// The local calendar day before the local day of `now` (noon of it), whatever the length
// of the days around a clock change: 1 January gives 31 December of the year before.
std::tm LocalYesterday(std::time_t now);

// Installs a clock for the scope of the object; the previous one comes back after.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<std::time_t()> now);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::function<std::time_t()> previous_;
};

}  // namespace halvory::platform

#include "platform/clock.h"

#include <chrono>
#include <mutex>

namespace halvory::platform {
namespace {
std::mutex clockMutex;
std::function<std::time_t()>& Installed() {
  static std::function<std::time_t()> now;
  return now;
}
}  // namespace

std::time_t Now() {
  std::lock_guard lock(clockMutex);
  auto& now = Installed();
  return now ? now() : std::time(nullptr);
}

std::uint64_t TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::tm LocalTime(std::time_t t) {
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
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(clockMutex);
  Installed() = std::move(previous_);
}

}  // namespace halvory::platform

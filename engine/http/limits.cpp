#include "engine/http/limits.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/profile.h"

namespace halvory {
namespace {

constexpr long kDefaultConnectionSeconds = 120;

// Read once; every request asks, so the value is read without the lock once it is known.
std::mutex timeoutMutex;
std::atomic<bool> timeoutRead{false};
std::atomic<std::uint32_t> connectionTimeoutMs{kDefaultConnectionSeconds * 1000};

}  // namespace

long SaneConnectionSeconds(long stored) {
  // No time-out at all, or a negative one, would leave a dead engine hanging a worker.
  if (stored <= 0) return kDefaultConnectionSeconds;
  return std::min<long>(stored, 24 * 3600);
}

std::uint32_t ConnectionTimeoutMs() {
  if (timeoutRead.load(std::memory_order_acquire)) return connectionTimeoutMs.load();
  std::lock_guard lock(timeoutMutex);
  if (!timeoutRead.load()) {
    const long seconds = SaneConnectionSeconds(
        platform::AppProfile().GetInt("Settings", "connection", kDefaultConnectionSeconds));
    connectionTimeoutMs.store(static_cast<std::uint32_t>(seconds * 1000));
    timeoutRead.store(true, std::memory_order_release);
  }
  return connectionTimeoutMs.load();
}

void SetConnectionTimeoutMsForTests(std::uint32_t ms) {
  std::lock_guard lock(timeoutMutex);
  connectionTimeoutMs.store(ms);
  timeoutRead.store(true, std::memory_order_release);
}

void ResetConnectionTimeoutForTests() {
  std::lock_guard lock(timeoutMutex);
  timeoutRead.store(false);
  connectionTimeoutMs.store(kDefaultConnectionSeconds * 1000);
}

long TotalRequestLimitMs(long connectionTimeoutMs) {
  return 3 * connectionTimeoutMs;
}

std::size_t MaxReportBytes() {
  const int kilobytes = platform::AppProfile().GetInt("Settings", "maxReportKB", 0);
  return kilobytes > 0 ? static_cast<std::size_t>(kilobytes) << 10 : kDefaultMaxReportBytes;
}

}  // namespace halvory

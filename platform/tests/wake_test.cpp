#include "platform/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace halvory::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A wake given after the waiter took its count ends the wait, also when it comes before the
// wait begins; WakeAll ends every wait, WakeOne at least one; a wait with none given ends
// with its time-out.
TEST(Wake, AWakeGivenAfterTheLookIsNeverLostAndEndsTheWait) {
  constexpr auto kLong = std::chrono::minutes(1);
  Wake wake;
  {
    // Given between the look and the wait: the wait returns at once.
    const std::uint32_t seen = wake.Seen();
    wake.WakeOne();
    const Clock::time_point from = Clock::now();
    wake.Wait(seen, std::chrono::duration_cast<milliseconds>(kLong));
    EXPECT_LT(Clock::now() - from, std::chrono::seconds(30));
  }
  {
    // Threads already waiting: WakeAll ends each wait.
    constexpr int kWaiters = 4;
    std::atomic<int> ended{0};
    std::vector<std::thread> waiters;
    std::vector<std::uint32_t> seen(kWaiters, wake.Seen());
    for (int i = 0; i < kWaiters; ++i)
      waiters.emplace_back([&, i] {
        wake.Wait(seen[static_cast<size_t>(i)], std::chrono::duration_cast<milliseconds>(kLong));
        ++ended;
      });
    // One wake ends them all, those whose wait has not begun too (they took the count
    // before it).
    const Clock::time_point from = Clock::now();
    wake.WakeAll();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(ended.load(), kWaiters);
    EXPECT_LT(Clock::now() - from, std::chrono::seconds(30));
  }
  {
    // None given: the time-out ends it.
    const Clock::time_point from = Clock::now();
    wake.Wait(wake.Seen(), milliseconds(50));
    EXPECT_GE(Clock::now() - from, milliseconds(45));
  }
}

}  // namespace
}  // namespace halvory::platform

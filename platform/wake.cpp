/*
 * Backs Wake with a Linux futex on the wake count. Give raises the count before it wakes anyone.
 * Wait sleeps in the kernel only while the count still equals the value its caller saw, so a wake
 * that lands between Seen and the sleep makes the kernel return at once.
 */
#include "platform/wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace halvory::platform {
namespace {

long Futex(const std::atomic<std::uint32_t>& word, int op, std::uint32_t value,
           const timespec* timeout) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), op, value, timeout,
                 nullptr, 0);
}

}  // namespace

void Wake::Wait(std::uint32_t seen, std::chrono::milliseconds timeout) const {
  const long ms = timeout.count() < 0 ? 0 : static_cast<long>(timeout.count());
  // 1500 ms becomes 1 s and 500000000 ns; a negative time-out waits zero.
  const timespec relative{static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
  waiting_.fetch_add(1);
  // Returns at once when the count moved on meanwhile: no wake given after `seen` is lost.
  if (count_.load(std::memory_order_seq_cst) == seen)
    Futex(count_, FUTEX_WAIT_PRIVATE, seen, &relative);
  waiting_.fetch_sub(1);
}

void Wake::Give(int threads) {
  count_.fetch_add(1, std::memory_order_seq_cst);
  Futex(count_, FUTEX_WAKE_PRIVATE, static_cast<std::uint32_t>(threads < 0 ? INT_MAX : threads),
        nullptr);
}

}  // namespace halvory::platform

#pragma once
// A wake-up that threads wait for with a time-out and that any thread gives without ever
// waiting itself. A condition variable's signal may wait until the threads it woke before
// have run (the C library's signal moves on to its next group of waiters only once the
// last group has left): on a loaded machine the window thread, handing items to 48 busy
// workers one after another, waited 123 ms in a signal. A wake given here is one atomic
// count and one call to the kernel, which wakes the thread and returns.
//
// A waiter takes the count (Seen) before it looks at what it waits for, and waits only if
// nothing is there: a wake given after that look ends its wait at once, so none is lost.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace halvory::platform {

class Wake {
 public:
  // The wakes given so far, taken before the waiter looks at its condition.
  std::uint32_t Seen() const { return count_.load(std::memory_order_seq_cst); }
  // Waits until a wake is given after `seen`, or `timeout` has passed; it may also return
  // early. The caller looks at its condition again either way.
  void Wait(std::uint32_t seen, std::chrono::milliseconds timeout) const;
  // Wakes one waiting thread, or every one.
  void WakeOne() { Give(1); }
  void WakeAll() { Give(-1); }
  // The threads in Wait now, each past its look at its condition: a wake given from now on
  // must end their wait. For a test that gives a wake only once a thread waits for it.
  int Waiting() const { return waiting_.load(); }

 private:
  void Give(int threads);
  std::atomic<std::uint32_t> count_{0};
  mutable std::atomic<int> waiting_{0};
};

}  // namespace halvory::platform

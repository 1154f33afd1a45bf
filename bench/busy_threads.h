#pragma once
// Busy threads beside a benchmark while they live: each works through a buffer of its
// own, so it takes a core and a share of the caches, as the other programs of a loaded
// desktop do. Four a core is the loaded machine of the benchmarks' goals.

#include <atomic>
#include <thread>
#include <vector>

namespace halvory {

class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~BusyThreads() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  BusyThreads(const BusyThreads&) = delete;
  BusyThreads& operator=(const BusyThreads&) = delete;

 private:
  void Work() {
    std::vector<unsigned> buffer(64 * 1024);  // 256 KiB
    unsigned x = 1;
    while (!stop_.load(std::memory_order_relaxed))
      for (unsigned& v : buffer) v = x = x * 1664525u + 1013904223u + v;
    sink_ += x;
  }
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> sink_{0};
  std::vector<std::thread> threads_;
};

}  // namespace halvory

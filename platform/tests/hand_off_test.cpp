// The hand-off list: values given from many threads at once are each taken once, in the
// order each thread gave them.

#include "platform/hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace halvory::platform {
namespace {

std::vector<int> Values(HandOff<std::unique_ptr<int>>::Chain& chain) {
  std::vector<int> values;
  for (; !chain.empty(); chain.PopFront()) values.push_back(*chain.front());
  return values;
}

TEST(HandOffTest, TakeGivesEveryValueOnceOldestFirst) {
  HandOff<std::unique_ptr<int>> handOff;
  EXPECT_TRUE(handOff.empty());
  for (int i = 1; i <= 3; ++i) handOff.Give(std::make_unique<int>(i));
  EXPECT_FALSE(handOff.empty());
  auto first = handOff.Take();
  EXPECT_TRUE(handOff.empty());
  EXPECT_EQ(first.size(), 3u);
  handOff.Give(std::make_unique<int>(4));
  // A chain appended to keeps both orders: the values taken first, then those taken after,
  // then one appended by itself.
  first.Splice(handOff.Take());
  first.PushBack(std::make_unique<int>(5));
  EXPECT_EQ(first.size(), 5u);
  EXPECT_EQ(Values(first), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(handOff.Take().size(), 0u);
  // What is left at the end is freed (the sanitizer's leak check sees it).
  handOff.Give(std::make_unique<int>(6));
  auto left = handOff.Take();
  handOff.Give(std::make_unique<int>(7));
}

// Threads give at once while another takes as it goes: each value is taken once, and the
// values of each thread come in the order it gave them.
TEST(HandOffTest, ThreadsGivingAtOnceKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  HandOff<std::unique_ptr<int>> handOff;
  std::atomic<int> giving{kThreads};
  std::vector<std::thread> givers;
  for (int t = 0; t < kThreads; ++t) {
    givers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) handOff.Give(std::make_unique<int>(t * kEach + i));
      --giving;
    });
  }
  std::vector<int> taken;
  for (bool last = false; !last;) {
    last = giving.load() == 0;  // a take after every give has ended takes the rest
    auto chain = handOff.Take();
    const std::vector<int> values = Values(chain);
    taken.insert(taken.end(), values.begin(), values.end());
  }
  for (auto& giver : givers) giver.join();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);  // each thread's next value
  for (const int value : taken) {
    const int thread = value / kEach;
    ASSERT_EQ(value % kEach, next[thread]) << "thread " << thread;
    ++next[thread];
  }
}

}  // namespace
}  // namespace halvory::platform

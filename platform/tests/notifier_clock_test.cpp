#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/notifier.h"
#include "tests/support/common.h"

namespace halvory::platform {

// Holds the lock of the notifier's registrations, as a thread put off the cores inside a
// Register() or Unregister() would.
struct NotifierTestAccess {
  static std::unique_lock<std::mutex> HoldRegistrations() {
    return std::unique_lock(Notifier::Instance().mutex_);
  }
};

namespace {

TEST(Notifier, PostsToUnknownSinksAreDropped) {
  auto& notifier = Notifier::Instance();
  EXPECT_FALSE(notifier.Post(0, 1));
  SinkId gone;
  {
    RecordingSink sink;
    gone = sink.id();
    EXPECT_TRUE(notifier.Post(gone, 7, 1, -2));
    EXPECT_EQ(sink.Messages(), (std::vector<Message>{{gone, 7, 1, -2}}));
  }
  EXPECT_FALSE(notifier.Post(gone, 7));
  EXPECT_FALSE(notifier.Post(gone + 1000, 7));  // never registered
}

// A sink whose delivery blocks until the test lets it go.
class GateSink : public Sink {
 public:
  void Deliver(const Message&) override { gate.Arrive(); }
  test_support::Gate gate;
};

TEST(Notifier, UnregisterWaitsForADeliveryInProgress) {
  auto& notifier = Notifier::Instance();
  GateSink sink;
  SinkId id = notifier.Register(&sink);
  std::thread poster([&] { notifier.Post(id, 1); });
  sink.gate.WaitArrived();
  std::atomic<bool> unregistered{false};
  std::thread closer([&] {
    notifier.Unregister(id);
    unregistered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(unregistered) << "Unregister returned while the sink was still in use";
  sink.gate.Open();
  poster.join();
  closer.join();
  EXPECT_TRUE(unregistered);
  EXPECT_FALSE(notifier.Post(id, 1));
}

TEST(Notifier, PostsFromManyThreadsAllArriveInOrderPerThread) {
  constexpr int kThreads = 8, kPosts = 2000;
  RecordingSink sink;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) Notifier::Instance().Post(sink.id(), 5, i, t);
    });
  for (auto& t : threads) t.join();
  auto messages = sink.Messages();
  ASSERT_EQ(messages.size(), size_t{kThreads * kPosts});
  std::vector<WParam> next(kThreads, 0);
  for (const auto& m : messages) {
    ASSERT_EQ(m.wParam, next[m.lParam]) << "thread " << m.lParam;
    ++next[m.lParam];
  }
}

// A post is made while another thread holds the registrations' lock (and would keep it for
// as long as that thread waits for a core): it takes no lock, so it is delivered then.
TEST(Notifier, APostTakesNoLockAnotherThreadMayHold) {
  RecordingSink sink;
  std::unique_lock held = NotifierTestAccess::HoldRegistrations();
  std::promise<bool> posted;
  std::thread poster([&] { posted.set_value(Notifier::Instance().Post(sink.id(), 3, 4, 5)); });
  std::future<bool> result = posted.get_future();
  // Generous: the limit only ends a post that waits for the lock.
  const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  held.unlock();
  poster.join();
  ASSERT_TRUE(done) << "the post waited for the lock another thread held";
  EXPECT_TRUE(result.get());
  EXPECT_EQ(sink.Messages(), (std::vector<Message>{{sink.id(), 3, 4, 5}}));
}

// A sink registered where an earlier one was gets none of the posts to the earlier one's
// id, from any thread, and no post reaches a sink once its Unregister has returned.
TEST(Notifier, APlaceGivenAgainTakesNoPostToTheIdItHadBefore) {
  auto& notifier = Notifier::Instance();
  class Counting : public Sink {
   public:
    void Deliver(const Message& m) override {
      if (gone.load()) late.fetch_add(1);
      if (m.sink != id.load()) wrong.fetch_add(1);
    }
    std::atomic<SinkId> id{0};
    std::atomic<bool> gone{false};
    std::atomic<int> late{0}, wrong{0};
  };
  std::vector<SinkId> earlier;
  {
    Counting first;
    first.id = notifier.Register(&first);
    earlier.push_back(first.id);
    notifier.Unregister(first.id);
  }
  const SinkId first = earlier.front();
  std::atomic<SinkId> current{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      while (!stop.load()) {
        notifier.Post(first, 1);
        notifier.Post(current.load(), 2);
      }
    });
  int late = 0, wrong = 0;
  for (int round = 0; round < 300; ++round) {
    Counting sink;
    sink.id = notifier.Register(&sink);
    ASSERT_EQ(std::count(earlier.begin(), earlier.end(), sink.id.load()), 0) << "an id given twice";
    earlier.push_back(sink.id);
    current = sink.id.load();
    std::this_thread::yield();
    notifier.Unregister(sink.id);
    sink.gone = true;
    notifier.Post(sink.id, 3);
    late += sink.late;
    wrong += sink.wrong;
  }
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_EQ(late, 0) << "posts delivered after Unregister returned";
  EXPECT_EQ(wrong, 0) << "posts to an earlier id delivered to the sink in its place";
}

TEST(Notifier, RegisterAndUnregisterGetThroughSteadyPosting) {
  // Worker threads posting without pause must not hold up the GUI thread's windows
  // coming and going.
  RecordingSink busy;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t)
    posters.emplace_back([&] {
      while (!stop) Notifier::Instance().Post(busy.id(), 1);
    });
  std::promise<void> done;
  std::thread windows([&] {
    for (int i = 0; i < 100; ++i) RecordingSink window;
    done.set_value();
  });
  // Starved by the posts, the windows would never end: ctest's limit would.
  done.get_future().wait();
  stop = true;
  for (auto& t : posters) t.join();
  windows.join();
}

TEST(Clock, ScopedClocksNestAndRestore) {
  std::time_t before = Now();
  {
    ScopedClock outer([] { return std::time_t{1000}; });
    EXPECT_EQ(Now(), 1000);
    {
      ScopedClock inner([] { return std::time_t{2000}; });
      EXPECT_EQ(Now(), 2000);
    }
    EXPECT_EQ(Now(), 1000);
  }
  EXPECT_GE(Now(), before);
  EXPECT_LT(Now() - before, 60);
  std::tm utc = UtcTime(86400 + 3661);
  EXPECT_EQ(utc.tm_year, 70);
  EXPECT_EQ(utc.tm_mday, 2);
  EXPECT_EQ(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec, 3661);
}

TEST(Clock, YesterdayIsTheCalendarDayBefore) {
  test_support::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    int year, month, day, hour, minute;  // now, local time
    int wantYear, wantMonth, wantDay;
  };
  const Case cases[] = {
      {2011, 1, 1, 0, 30, 2010, 12, 31},
      {2010, 3, 1, 23, 59, 2010, 2, 28},
      {2012, 3, 1, 0, 0, 2012, 2, 29},
      // After the 23-hour day of the spring change, and after the 25-hour autumn day.
      {2010, 3, 29, 0, 30, 2010, 3, 28},
      {2010, 11, 1, 23, 30, 2010, 10, 31},
  };
  for (const Case& c : cases) {
    std::tm now{};
    now.tm_year = c.year - 1900;
    now.tm_mon = c.month - 1;
    now.tm_mday = c.day;
    now.tm_hour = c.hour;
    now.tm_min = c.minute;
    now.tm_isdst = -1;
    const std::tm day = LocalYesterday(std::mktime(&now));
    EXPECT_EQ(day.tm_year + 1900, c.wantYear) << c.month << "/" << c.day;
    EXPECT_EQ(day.tm_mon + 1, c.wantMonth) << c.month << "/" << c.day;
    EXPECT_EQ(day.tm_mday, c.wantDay) << c.month << "/" << c.day;
  }
}

}  // namespace
}  // namespace halvory::platform

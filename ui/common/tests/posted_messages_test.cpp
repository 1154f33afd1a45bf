#include "ui/common/posted_messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "ui/common/tests/pending_messages_access.h"

namespace halvory::ui {
namespace {

// The window thread's queue, as the toolkit keeps it.
struct Queue {
  std::mutex mutex;
  std::vector<platform::Message> waiting;
  void Push(const platform::Message& m) {
    std::lock_guard lock(mutex);
    waiting.push_back(m);
  }
  std::vector<platform::Message> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(waiting, {});
  }
};

TEST(PostedMessagesTest, PostsFromWorkersRunOnTheWindowThreadInOrder) {
  Queue queue;
  PostedMessageTable table([&](const platform::Message& m) { queue.Push(m); });
  std::vector<platform::WParam> seen;
  const platform::SinkId frame =
      table.Add([&](const platform::Message& m) { seen.push_back(m.wParam); });
  std::thread worker([frame] {
    for (platform::WParam i = 0; i < 100; ++i)
      EXPECT_TRUE(platform::Notifier::Instance().Post(frame, 0x41F, i));
  });
  worker.join();
  EXPECT_TRUE(seen.empty());  // nothing runs on the worker
  for (const auto& m : queue.Take()) EXPECT_TRUE(table.Dispatch(m));
  ASSERT_EQ(seen.size(), 100u);
  for (platform::WParam i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(PostedMessagesTest, MessagesForAWindowThatWentAreDropped) {
  Queue queue;
  PostedMessageTable table([&](const platform::Message& m) { queue.Push(m); });
  int frameCalls = 0, viewCalls = 0;
  const platform::SinkId frame = table.Add([&](const platform::Message&) { ++frameCalls; });
  const platform::SinkId view = table.Add([&](const platform::Message&) { ++viewCalls; });
  platform::Notifier::Instance().Post(frame, 1);
  platform::Notifier::Instance().Post(view, 2);
  // The frame goes while its message waits in the queue.
  table.Remove(frame);
  for (const auto& m : queue.Take()) table.Dispatch(m);
  EXPECT_EQ(frameCalls, 0);
  EXPECT_EQ(viewCalls, 1);
  // Later posts to it are refused at once.
  EXPECT_FALSE(platform::Notifier::Instance().Post(frame, 1));
  EXPECT_TRUE(queue.Take().empty());
}

TEST(PostedMessagesTest, TheTableUnregistersWhatIsLeftWhenItGoes) {
  platform::SinkId id = 0;
  {
    PostedMessageTable table([](const platform::Message&) {});
    id = table.Add([](const platform::Message&) {});
  }
  EXPECT_FALSE(platform::Notifier::Instance().Post(id, 1));
}

}  // namespace
}  // namespace halvory::ui

namespace halvory::ui {

namespace {

// From another thread, then from the taker, in turns: a take hands on both in the order
// they were posted, each line dropping its own repeats.
TEST(PendingMessagesTest, TheTakersOwnPostsAndTheOthersComeInPostingOrder) {
  PendingMessages pending;
  using platform::Message;
  const auto fromAnother = [&](const Message& message) {
    bool first = false;
    std::thread([&] { first = pending.Add(message); }).join();
    return first;
  };
  EXPECT_TRUE(fromAnother({1, 10, 0, 0}));
  EXPECT_TRUE(pending.Add({2, 20, 0, 0}));  // the first of the taker's own line
  EXPECT_FALSE(fromAnother({1, 10, 0, 0}));  // a repeat
  EXPECT_FALSE(fromAnother({1, 11, 0, 0}));
  EXPECT_FALSE(pending.Add({2, 20, 0, 0}));  // a repeat
  EXPECT_FALSE(pending.Add({1, 10, 0, 0}));  // not a repeat of its own line's last
  EXPECT_EQ(pending.Take(), (std::vector<Message>{
                                {1, 10, 0, 0}, {2, 20, 0, 0}, {1, 11, 0, 0}, {1, 10, 0, 0}}));
  EXPECT_TRUE(pending.Take().empty());
  EXPECT_TRUE(fromAnother({1, 10, 0, 0}));  // after a take, each line wakes again
  EXPECT_TRUE(pending.Add({2, 20, 0, 0}));
}

// A worker holding the lock of the others' line: the taker's take returns at once with
// nothing (it comes again), its own posts go on, and once the lock is free one take hands
// on everything in posting order.
TEST(PendingMessagesTest, TheTakerNeverWaitsForAPostingThread) {
  PendingMessages pending;
  using platform::Message;
  std::thread([&] { pending.Add({1, 1, 0, 0}); }).join();
  std::vector<Message> taken;
  {
    test_support::LockHeldElsewhere worker(PendingMessagesTestAccess::Lock(pending));
    EXPECT_TRUE(pending.Add({2, 2, 0, 0}));
    taken.push_back({9, 9, 9, 9});
    EXPECT_FALSE(pending.Take(taken));
    EXPECT_FALSE(worker.GaveUp()) << "the take waited for the posting thread";
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(pending.Add({2, 3, 0, 0}));
  }
  EXPECT_TRUE(pending.Take(taken));
  EXPECT_EQ(taken, (std::vector<Message>{{1, 1, 0, 0}, {2, 2, 0, 0}, {2, 3, 0, 0}}));
}

TEST(PendingMessagesTest, RepeatsOfTheLastWaitingMessageAreDroppedOrderIsKept) {
  PendingMessages pending;
  using platform::Message;
  const Message changed{7, 100, 0, 0};
  EXPECT_TRUE(pending.Add(changed));  // the first wakes the window thread
  EXPECT_FALSE(pending.Add(changed));
  EXPECT_FALSE(pending.Add(Message{7, 200, 5, 0}));
  EXPECT_FALSE(pending.Add(Message{7, 200, 6, 0}));
  EXPECT_FALSE(pending.Add(Message{7, 200, 5, 0}));  // 5, 6, 5: the last 5 is news
  EXPECT_FALSE(pending.Add(Message{8, 100, 0, 0}));  // another window
  EXPECT_FALSE(pending.Add(changed));
  EXPECT_EQ(pending.Take(), (std::vector<Message>{changed, {7, 200, 5, 0}, {7, 200, 6, 0},
                                                   {7, 200, 5, 0}, {8, 100, 0, 0}}));
  EXPECT_TRUE(pending.Take().empty());
  EXPECT_TRUE(pending.Add(changed));  // after a take, a message wakes it again
}

}  // namespace
}  // namespace halvory::ui

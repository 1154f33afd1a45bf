#include "ui/common/posted_messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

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

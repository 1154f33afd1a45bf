// How the workers' messages come to the window thread: a post from a worker touches none
// of the toolkit's queues (the window thread queues its own take once it is woken), what
// workers post without a pause is taken at most once a frame, and a nested loop takes the
// messages as the main loop does; a take that finds a worker holding the messages leaves
// them to a take a frame later.

#include "ui/common/message_router.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/notifier.h"
#include "ui/common/tests/pending_messages_access.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {

struct MessageRouterTestAccess {
  static PendingMessages& Pending(MessageRouter& router) { return router.pending_; }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kChanged = 0x400;

void PostFrom(platform::SinkId sink, platform::WParam value) {
  std::thread([sink, value] { platform::Notifier::Instance().Post(sink, kChanged, value); })
      .join();
}

// The toolkit's own way in from a worker, an event queued on its thread, takes the
// toolkit's locks and wakes the window thread while holding them; the worker, which runs
// below the window thread, kept it waiting for them. A post leaves that to the window
// thread.
TEST(MessageRouterTest, APostFromAWorkerLeavesTheToolkitsQueuesToTheWindowThread) {
  MessageRouter router;
  std::vector<platform::WParam> seen;
  SinkLease lease = router.Lease([&](const platform::Message& m) { seen.push_back(m.wParam); });
  ASSERT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }));
  PostFrom(lease.Id(), 7);
  EXPECT_FALSE(wxTheApp->HasPendingEvents());
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<platform::WParam>{7});
}

// A worker that tells the window of a change without a pause (the same message, which
// waits once) has it taken at most once a frame: every take ends kLeastTakeGap or more
// before the next one begins, each taking the one message that waited.
TEST(MessageRouterTest, WhatWorkersPostWithoutAPauseIsTakenAtMostOnceAFrame) {
  MessageRouter router;
  std::vector<Clock::time_point> takes;
  SinkLease lease = router.Lease([&](const platform::Message&) { takes.push_back(Clock::now()); });
  std::atomic<bool> stop{false};
  std::thread worker([&stop, sink = lease.Id()] {
    while (!stop.load()) {
      platform::Notifier::Instance().Post(sink, kChanged, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool tookTen = PumpUntil([&] { return takes.size() >= 10; });
  stop = true;
  worker.join();
  ASSERT_TRUE(tookTen);
  for (size_t i = 1; i < takes.size(); ++i)
    EXPECT_GE(takes[i] - takes[i - 1], MessageRouter::kLeastTakeGap) << "take " << i;
}

// A worker put off the cores while it holds the messages waiting: the window thread goes
// on with its loop (its take finds them held and takes nothing), and once the worker lets
// go, a later take hands them on, with no new post to wake it.
TEST(MessageRouterTest, ATakeThatFindsAWorkerHoldingTheMessagesTakesThemLater) {
  MessageRouter router;
  std::vector<platform::WParam> seen;
  SinkLease lease = router.Lease([&](const platform::Message& m) { seen.push_back(m.wParam); });
  PostFrom(lease.Id(), 1);
  test_support::LockHeldElsewhere worker(
      PendingMessagesTestAccess::Lock(MessageRouterTestAccess::Pending(router)));
  // The window thread's own post, after the worker's: it takes no lock, and it waits for
  // the take that hands on the worker's first.
  platform::Notifier::Instance().Post(lease.Id(), kChanged, 2);
  Pump(40);
  EXPECT_FALSE(worker.GaveUp()) << "the window thread waited for the worker";
  EXPECT_TRUE(seen.empty());
  worker.Release();
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<platform::WParam>{1, 2}));
}

// A modal window's loop watches what wakes the window thread too: a worker's messages
// come to their window while it is up, in the order they were posted.
TEST(MessageRouterTest, AModalLoopTakesTheMessagesInTheirOrder) {
  MessageRouter router;
  std::vector<platform::WParam> seen;
  SinkLease lease = router.Lease([&](const platform::Message& m) { seen.push_back(m.wParam); });
  wxDialog dialog(nullptr, wxID_ANY, "Modal");
  wxTimer post, close;
  post.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (platform::WParam i = 1; i <= 3; ++i) PostFrom(lease.Id(), i);
  });
  // Ends the dialog once the messages came (or, only after a hang, a minute on).
  const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
  close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!dialog.IsModal()) return;
    if (seen.size() >= 3)
      dialog.EndModal(wxID_OK);
    else if (Clock::now() > limit)
      dialog.EndModal(wxID_CANCEL);
  });
  post.StartOnce(1);
  close.Start(5);
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  close.Stop();
  EXPECT_EQ(seen, (std::vector<platform::WParam>{1, 2, 3}));
}

}  // namespace
}  // namespace halvory::ui

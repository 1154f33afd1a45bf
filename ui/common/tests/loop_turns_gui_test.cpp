// The turns of the toolkit's loop, as the window's timed work tells them apart: timers that
// are due when the loop looks run in one turn, one after the other, and work the loop runs
// after it has looked again is in a later turn.

#include <gtest/gtest.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "ui/common/loop_turns.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {
namespace {

TEST(LoopTurnsTest, TimersDueTogetherShareATurnAndTheNextLookIsALaterOne) {
  LoopTurns::Count();
  std::vector<std::uint64_t> seen;
  wxTimer first, second, after;
  const auto note = [&](wxTimerEvent&) { seen.push_back(LoopTurns::Count()); };
  first.Bind(wxEVT_TIMER, [&](wxTimerEvent& event) {
    note(event);
    // Due at once, but only when the loop looks again.
    after.StartOnce(1);
  });
  second.Bind(wxEVT_TIMER, note);
  after.Bind(wxEVT_TIMER, note);
  first.StartOnce(1);
  second.StartOnce(1);
  // Both are due before the loop looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_GT(seen[2], seen[1]);
  // Nothing was due meanwhile: the loop has looked again.
  EXPECT_GT(LoopTurns::Count(), seen[2]);
}

// What ran in a turn before a timer, since the loop looked, is seen from the timer: the
// turn's time counts from the look, not from the timer; a later turn looked after it.
TEST(LoopTurnsTest, TheLookOfATurnIsBeforeEverythingRunInIt) {
  LoopTurns::Count();
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> looked, at;
  std::vector<std::uint64_t> turns;
  Clock::time_point busyEnd{};
  const auto note = [&] {
    turns.push_back(LoopTurns::Count());
    looked.push_back(LoopTurns::Looked());
    at.push_back(Clock::now());
  };
  wxTimer busy, second, later;
  busy.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    note();
    // Work of the turn that is no timed piece (the toolkit's, say).
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(12);
    while (Clock::now() < until) {
    }
    busyEnd = Clock::now();
    later.StartOnce(1);
  });
  second.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { note(); });
  later.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { note(); });
  busy.StartOnce(1);
  second.StartOnce(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(PumpUntil([&] { return turns.size() == 3; }));
  ASSERT_EQ(turns[0], turns[1]);
  // The second timer's turn looked before the first one ran, 12 ms of work ago and more.
  EXPECT_EQ(looked[1], looked[0]);
  EXPECT_LE(looked[1], at[0]);
  EXPECT_GE(at[1] - looked[1], std::chrono::milliseconds(12));
  // The timer started at the busy work's end runs in a turn that looked after it.
  ASSERT_GT(turns[2], turns[1]);
  EXPECT_GE(looked[2], busyEnd);
}

}  // namespace
}  // namespace halvory::ui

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

}  // namespace
}  // namespace halvory::ui

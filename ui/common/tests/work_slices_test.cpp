#include "ui/common/work_slices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace halvory::ui {
namespace {

using std::chrono::milliseconds;
using Clock = WorkSlices::Clock;

// The window's turns in a long loop: a slice ends when its work is done or its time is
// up, whichever comes first. Work beyond a full slice counts toward the next; a slice that
// ends on time starts the next empty. The clock is a counter the pieces move.
TEST(WorkSlicesTest, ASliceEndsOnItsWorkOrOnItsTimeWhicheverComesFirst) {
  struct Piece {
    long work;
    int ms;  // the time the piece took
  };
  struct Case {
    const char* name;
    long perSlice;
    int sliceMs;
    std::vector<Piece> pieces;
    std::vector<size_t> turnsAfter;  // pieces after which the window has its turn
  };
  const Case cases[] = {
      // No time passes: the work alone ends the slices.
      {"work", 10, 5, {{4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}}, {2, 4}},
      {"work beyond a slice", 10, 5, {{25, 0}, {1, 0}, {9, 0}}, {0, 2}},
      {"exact slices", 1000, 5, {{1000, 0}, {1000, 0}, {999, 0}, {1, 0}}, {0, 1, 3}},
      {"no work", 10, 5, {{0, 0}, {3, 0}, {0, 0}, {3, 0}}, {}},
      {"a slice of nothing", 0, 5, {{1, 0}, {1, 0}}, {0, 1}},
      // Slow pieces: the time ends the slices before the work does.
      {"time", 100, 5, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}}, {2, 5}},
      {"one slow piece", 100, 5, {{1, 1}, {1, 9}, {1, 1}}, {1}},
      {"a time end starts the next slice empty", 10, 5, {{9, 5}, {9, 0}, {1, 0}}, {0, 2}},
      // Whichever comes first, in one run.
      {"work then time", 10, 5, {{10, 0}, {2, 3}, {2, 3}, {5, 0}, {5, 0}}, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    Clock::time_point now{};
    WorkSlices slices(c.perSlice, milliseconds(c.sliceMs), [&] { return now; });
    std::vector<size_t> turns;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      now += milliseconds(c.pieces[i].ms);
      if (slices.Done(c.pieces[i].work)) turns.push_back(i);
    }
    EXPECT_EQ(turns, c.turnsAfter) << c.name;
  }
}

// The window's turn between two slices does not count toward the slice after it, once the
// slice is started again.
TEST(WorkSlicesTest, TheTurnItselfIsNotCountedInTheNextSlice) {
  Clock::time_point now{};
  WorkSlices slices(100, milliseconds(5), [&] { return now; });
  now += milliseconds(5);
  ASSERT_TRUE(slices.Done(1));
  now += milliseconds(40);  // the window's turn
  slices.Start();
  now += milliseconds(4);
  EXPECT_FALSE(slices.Done(1));
  now += milliseconds(1);
  EXPECT_TRUE(slices.Done(1));
}

// Work that counts its own amount asks only whether the slice's time is used up.
TEST(WorkSlicesTest, OutOfTimeSaysWhenTheSlicesTimeIsUsedUp) {
  Clock::time_point now{};
  const WorkSlices slice(100, milliseconds(5), [&] { return now; });
  EXPECT_FALSE(slice.OutOfTime());
  now += milliseconds(4);
  EXPECT_FALSE(slice.OutOfTime());
  now += milliseconds(1);
  EXPECT_TRUE(slice.OutOfTime());
}

// Input that waits for the window ends a slice once the slice has had its least time, by
// its time look (OutOfTime) and by its work count (Done) alike: the window answers after
// that least time, not after the whole slice. Without input, or before the least time,
// the slice goes on to its own end.
TEST(WorkSlicesTest, InputThatWaitsEndsASliceAfterItsLeastTime) {
  using std::chrono::microseconds;
  struct Case {
    const char* name;
    int inputFromUs;  // input waits from this time on (-1: none)
    int endsAtUs;     // the first look, every 250 us, that finds the slice over
  };
  const Case cases[] = {
      {"no input", -1, 6000},
      {"input from the start", 0, 1000},
      {"input after the least time", 2500, 2500},
      {"input just before the end", 5750, 5750},
  };
  for (const bool byWork : {false, true}) {
    for (const Case& c : cases) {
      Clock::time_point now{};
      const Clock::time_point start = now;
      bool waits = false;
      WorkSlices slice(
          1000000, milliseconds(6), [&] { return now; }, [&] { return waits; }, milliseconds(1));
      int endedAtUs = -1;
      for (int us = 250; us <= 8000 && endedAtUs < 0; us += 250) {
        now = start + microseconds(us);
        waits = c.inputFromUs >= 0 && us >= c.inputFromUs;
        if (byWork ? slice.Done(1) : slice.OutOfTime()) endedAtUs = us;
      }
      EXPECT_EQ(endedAtUs, c.endsAtUs) << c.name << (byWork ? " (by work)" : " (by time)");
    }
  }
}

// A slice ended by waiting input leaves nothing to the next: the next slice has its least
// time again before input ends it.
TEST(WorkSlicesTest, TheSliceAfterOneEndedByInputHasItsLeastTimeAgain) {
  Clock::time_point now{};
  WorkSlices slices(
      1000000, milliseconds(6), [&] { return now; }, [] { return true; }, milliseconds(1));
  now += milliseconds(1);
  ASSERT_TRUE(slices.Done(1));
  now += std::chrono::microseconds(900);
  EXPECT_FALSE(slices.Done(1));
  now += std::chrono::microseconds(100);
  EXPECT_TRUE(slices.Done(1));
}

}  // namespace
}  // namespace halvory::ui

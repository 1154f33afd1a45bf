#include "ui/common/turn_share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace halvory::ui {
namespace {

using std::chrono::milliseconds;
using Clock = TurnShare::Clock;

// Pieces of work in the loop's turns, each asking for its time, then taking some: the
// first piece of a turn has the whole turn's time, each one after it in the same turn what
// the pieces before it left, never less than the least; the next turn starts whole again.
TEST(TurnShareTest, ThePiecesOfOneTurnShareItsTime) {
  struct Piece {
    std::uint64_t turn;
    int waitMs;  // between the last piece's end and this one's beginning
    int takesMs;
    int timeMs;  // the time the piece is given
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"one piece a turn", {{1, 0, 6, 6}, {2, 1, 6, 6}, {3, 1, 2, 6}}},
      {"two in a turn", {{1, 0, 4, 6}, {1, 0, 1, 2}, {2, 1, 6, 6}}},
      {"three in a turn", {{1, 0, 2, 6}, {1, 0, 2, 4}, {1, 0, 2, 2}, {1, 0, 1, 1}, {2, 3, 0, 6}}},
      {"the least when the turn's time is used", {{1, 0, 6, 6}, {1, 0, 1, 1}, {1, 0, 1, 1}}},
      {"beyond the turn's time", {{1, 0, 20, 6}, {1, 0, 1, 1}, {2, 0, 1, 6}}},
      // Time between the pieces that no piece took (the loop's own work) is not counted.
      {"a gap in the turn", {{1, 0, 2, 6}, {1, 3, 1, 4}, {1, 3, 1, 3}}},
      {"a turn of nothing between", {{1, 0, 5, 6}, {3, 0, 5, 6}, {3, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    Clock::time_point now{};
    std::uint64_t turn = 0;
    TurnShare share(
        milliseconds(6), milliseconds(1), [&] { return now; }, [&] { return turn; });
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      now += milliseconds(p.waitMs);
      turn = p.turn;
      EXPECT_EQ(share.Begin(), milliseconds(p.timeMs)) << c.name << ", piece " << i;
      now += milliseconds(p.takesMs);
      share.End();
    }
  }
}

// A piece inside another one (a command's step of the rows, say) shares the outer one's
// time, and counts once, with the outer one, when it ends; a piece inside it in a later
// turn (a modal window's loop runs within the outer piece) has that turn's whole time.
TEST(TurnShareTest, APieceInsideAnotherSharesItsTimeUnlessTheLoopTurnedInBetween) {
  Clock::time_point now{};
  std::uint64_t turn = 1;
  TurnShare share(
      milliseconds(6), milliseconds(1), [&] { return now; }, [&] { return turn; });
  EXPECT_EQ(share.Begin(), milliseconds(6));  // a command
  now += milliseconds(2);
  EXPECT_EQ(share.Begin(), milliseconds(4));  // its step of the rows
  now += milliseconds(1);
  share.End();
  now += milliseconds(1);
  share.End();
  // 4 ms of the turn were used: the command's, its step's among them once.
  EXPECT_EQ(share.Begin(), milliseconds(2));
  now += milliseconds(1);
  share.End();

  turn = 2;
  EXPECT_EQ(share.Begin(), milliseconds(6));  // Properties, its window modal
  now += milliseconds(3);
  turn = 3;                                   // the modal window's loop
  EXPECT_EQ(share.Begin(), milliseconds(6));  // a walk's slice in it
  now += milliseconds(4);
  share.End();
  EXPECT_EQ(share.Begin(), milliseconds(2));  // a step in the same turn of it
  now += milliseconds(1);
  share.End();
  turn = 4;
  EXPECT_EQ(share.Begin(), milliseconds(6));
  now += milliseconds(1);
  share.End();
  share.End();  // Properties ends
  EXPECT_EQ(share.Begin(), milliseconds(5));
  share.End();
  // An end without a beginning changes nothing.
  share.End();
  EXPECT_EQ(share.Begin(), milliseconds(5));
  share.End();
}

// Where the loop's look is known, a turn's time counts from it: the toolkit's own work
// before a piece (a menu opened by a key the loop read in the same turn) and between two
// pieces leaves them less, never less than the least; a later turn starts whole again.
TEST(TurnShareTest, WhereTheLoopsLookIsKnownTheTurnCountsFromIt) {
  struct Piece {
    std::uint64_t turn;
    int lookedMs;  // when the loop looked in the turn
    int beginMs;   // when the piece begins
    int takesMs;
    int timeMs;  // the time the piece is given
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"first in the turn, at once", {{1, 0, 0, 6, 6}}},
      {"after the toolkit's work", {{1, 0, 4, 1, 2}}},
      {"after more than the turn's time", {{1, 0, 12, 1, 1}}},
      {"a gap between two pieces counts", {{1, 0, 1, 2, 5}, {1, 0, 5, 1, 1}}},
      {"inside another piece", {{1, 0, 0, 2, 6}, {1, 0, 2, 1, 4}}},
      {"the next turn", {{1, 0, 3, 6, 3}, {2, 20, 20, 1, 6}}},
  };
  for (const Case& c : cases) {
    Clock::time_point now{}, looked{};
    std::uint64_t turn = 0;
    TurnShare share(
        milliseconds(6), milliseconds(1), [&] { return now; }, [&] { return turn; },
        [&] { return looked; });
    const bool nested = std::string(c.name) == "inside another piece";
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      turn = p.turn;
      looked = Clock::time_point(milliseconds(p.lookedMs));
      now = Clock::time_point(milliseconds(p.beginMs));
      EXPECT_EQ(share.Begin(), milliseconds(p.timeMs)) << c.name << ", piece " << i;
      now += milliseconds(p.takesMs);
      if (!nested) share.End();
    }
  }
}

// Where the loop's turns cannot be told, every piece has a turn of its own, as before.
TEST(TurnShareTest, WithoutTheLoopsTurnsEveryPieceHasTheWholeTime) {
  Clock::time_point now{};
  TurnShare share(milliseconds(6), milliseconds(1), [&] { return now; });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(share.Begin(), milliseconds(6));
    now += milliseconds(5);
    share.End();
  }
}

}  // namespace
}  // namespace halvory::ui

#pragma once
// One slice's time for each turn of the window's loop, shared by the pieces of timed work
// that run in it. The loop runs every timer that is due when it looks, one after the
// other, before it reads input again: two pieces of work due together (a walk's slice and
// a step of the rows' update, say) would each take a slice's time, and the window answer
// after both. A piece asks how long it may take; the first of a turn has the whole slice,
// each one after it what is left, and never less than `least`, so that every piece goes on.
// Where the loop's look is known, the turn counts from it: what the loop ran in the turn
// before a piece (the toolkit's own work, a menu's opening, say) leaves it less too.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace halvory::ui {

class TurnShare {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Which turn of the loop this is: a number that grows each time the loop looks for input.
  using Turn = std::function<std::uint64_t()>;

  // `now` reads the clock (the steady clock when empty); `turn` tells the loop's turn
  // (when empty, every piece has a turn of its own); `looked`, when given, tells when the
  // loop looked in that turn, on the same clock.
  TurnShare(Clock::duration perTurn, Clock::duration least, Now now = {}, Turn turn = {},
            Now looked = {})
      : perTurn_(perTurn),
        least_(std::min(least, perTurn)),
        now_(now ? std::move(now) : Now(&Clock::now)),
        turn_(std::move(turn)),
        looked_(std::move(looked)) {}

  // A piece of work begins: the time it may take. A piece begun inside another one (a
  // command's, say) shares the outer one's time in the same turn; in a later turn (a modal
  // window's loop runs inside the outer piece) the turn is new to it.
  Clock::duration Begin() {
    const Clock::time_point at = now_();
    NoteTurn(at);
    if (open_++ == 0) begun_ = at;
    // All that ran since the loop looked counts, between the pieces too.
    if (looked_) return std::max(least_, perTurn_ - (at - std::min(at, looked_())));
    return std::max(least_, perTurn_ - used_ - (at - begun_));
  }

  // The piece that began last is over. The time of pieces inside another one counts with
  // the outer one's, when it ends.
  void End() {
    if (open_ == 0) return;
    const Clock::time_point at = now_();
    NoteTurn(at);
    if (--open_ == 0) used_ += at - begun_;
  }

  // Begins a piece for the life of a scope.
  class Piece {
   public:
    explicit Piece(TurnShare& share) : share_(share), time_(share.Begin()) {}
    ~Piece() { share_.End(); }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    Clock::duration Time() const { return time_; }

   private:
    TurnShare& share_;
    Clock::duration time_;
  };

 private:
  // A new turn of the loop: nothing of it is used yet; a piece still open counts from now.
  void NoteTurn(Clock::time_point at) {
    const std::uint64_t turn = turn_ ? turn_() : seen_ + 1;
    if (turn == seen_) return;
    seen_ = turn;
    used_ = Clock::duration::zero();
    begun_ = at;
  }

  Clock::duration perTurn_;
  Clock::duration least_;
  Now now_;
  Turn turn_;
  Now looked_;
  std::uint64_t seen_ = 0;
  Clock::duration used_{};
  Clock::time_point begun_{};
  int open_ = 0;
};

}  // namespace halvory::ui

#pragma once
// Long work of the window thread cut into slices, the window letting the user in between
// them. A slice ends when either its amount of work or its time is used up, whichever
// comes first: counting work keeps the turns from costing much beside the work on a quiet
// machine, and the clock keeps a slice short on a loaded one, where the same work takes
// longer.

#include <chrono>
#include <functional>
#include <utility>

namespace halvory::ui {

class WorkSlices {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // The time of a slice, when none is given: short beside a frame the user waits on.
  static constexpr Clock::duration kSliceTime = std::chrono::milliseconds(6);

  // The first slice starts now. `now` reads the clock (the steady clock when empty).
  explicit WorkSlices(long workPerSlice, Clock::duration timePerSlice = kSliceTime, Now now = {})
      : perSlice_(workPerSlice > 0 ? workPerSlice : 1),
        time_(timePerSlice),
        now_(now ? std::move(now) : Now(&Clock::now)),
        start_(now_()) {}

  // A new slice starts now: called when the window's turn is over, so the turn's own time
  // does not count toward the slice after it.
  void Start() { start_ = now_(); }

  // Whether the slice's time is used up, for work that counts its own amount.
  bool OutOfTime() const { return now_() - start_ >= time_; }

  // `work` more done: true when that filled the slice, by its work or by its time (the
  // window's turn), and the next slice starts now. Work beyond a full slice counts toward
  // the next; a slice ended by time leaves nothing to the next.
  bool Done(long work) {
    filled_ += work;
    const Clock::time_point at = now_();
    if (filled_ >= perSlice_) {
      filled_ %= perSlice_;
    } else if (at - start_ >= time_) {
      filled_ = 0;
    } else {
      return false;
    }
    start_ = at;
    return true;
  }

 private:
  long perSlice_;
  Clock::duration time_;
  Now now_;
  Clock::time_point start_;
  long filled_ = 0;
};

}  // namespace halvory::ui

#pragma once
// Long work of the window thread cut into slices, the window letting the user in between
// them. A slice ends when either its amount of work or its time is used up, whichever
// comes first: counting work keeps the turns from costing much beside the work on a quiet
// machine, and the clock keeps a slice short on a loaded one, where the same work takes
// longer. Where the window tells whether input waits for it (a key, a click, a menu to
// show), a slice that has had its least time ends as soon as input waits: the input is
// served after that least time, not after the whole slice.

#include <chrono>
#include <functional>
#include <utility>

namespace halvory::ui {

class WorkSlices {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Whether input waits for the window.
  using InputWaits = std::function<bool()>;
  // The time of a slice, when none is given: short beside a frame the user waits on.
  static constexpr Clock::duration kSliceTime = std::chrono::milliseconds(6);
  // A slice asks whether input waits at most this often: the asking costs a call to the
  // window system.
  static constexpr Clock::duration kInputLookEvery = std::chrono::microseconds(250);

  // The first slice starts now. `now` reads the clock (the steady clock when empty).
  // `inputWaits`, when given, ends a slice that has had `least` of its time as soon as it
  // says input waits.
  explicit WorkSlices(long workPerSlice, Clock::duration timePerSlice = kSliceTime, Now now = {},
                      InputWaits inputWaits = {}, Clock::duration least = {})
      : perSlice_(workPerSlice > 0 ? workPerSlice : 1),
        time_(timePerSlice),
        least_(least),
        now_(now ? std::move(now) : Now(&Clock::now)),
        inputWaits_(std::move(inputWaits)),
        start_(now_()),
        inputLooked_(start_) {}

  // A new slice starts now: called when the window's turn is over, so the turn's own time
  // does not count toward the slice after it.
  void Start() { inputLooked_ = start_ = now_(); }

  // Whether the slice's time is used up (or input waits after its least time), for work
  // that counts its own amount.
  bool OutOfTime() const { return Over(now_()); }

  // `work` more done: true when that filled the slice, by its work or by its time (the
  // window's turn), and the next slice starts now. Work beyond a full slice counts toward
  // the next; a slice ended by time leaves nothing to the next.
  bool Done(long work) {
    filled_ += work;
    const Clock::time_point at = now_();
    if (filled_ >= perSlice_) {
      filled_ %= perSlice_;
    } else if (Over(at)) {
      filled_ = 0;
    } else {
      return false;
    }
    inputLooked_ = start_ = at;
    return true;
  }

 private:
  // Whether the slice is over at `at`, by its time or by input waiting.
  bool Over(Clock::time_point at) const {
    const Clock::duration used = at - start_;
    if (used >= time_) return true;
    if (!inputWaits_ || used < least_ || at - inputLooked_ < kInputLookEvery) return false;
    inputLooked_ = at;
    return inputWaits_();
  }

  long perSlice_;
  Clock::duration time_;
  Clock::duration least_;
  Now now_;
  InputWaits inputWaits_;
  Clock::time_point start_;
  mutable Clock::time_point inputLooked_;  // when the slice last asked whether input waits
  long filled_ = 0;
};

}  // namespace halvory::ui

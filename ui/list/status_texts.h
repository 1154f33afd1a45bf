#pragma once
// Texts of the main window's eight status-bar panes.

#include <array>
#include <ctime>
#include <string>

namespace halvory::ui {

inline constexpr int kPaneCount = 8;
inline constexpr int kClockPane = 1;
inline constexpr int kBidCountPane = 2;
inline constexpr int kProgressPane = 7;

// The panes' first texts.
extern const std::array<const char*, kPaneCount> kInitialPaneTexts;

// The counters of panes 2 to 6.
enum class Counter { kBids, kOnTarget, kOffTarget, kPending, kInError };

// The pane of a counter (2 to 6).
int CounterPane(Counter counter);
// "%d bids", "%d on target", "%d off target", "%d pending", "%d in error".
std::string CounterText(Counter counter, long count);
// The widest text a pane is expected to show (a count of kRealisticCount, the longest
// weekday at the widest time); each pane is as wide as this or its first text, pane 0
// takes the rest.
inline constexpr long kRealisticCount = 99999;
std::string WidestPaneText(int pane);

// Pane 0 carries the menu prompts and the program's warnings: it keeps at least this
// many pixels however narrow the window.
inline constexpr int kMessagePaneFloor = 250;
inline constexpr int kProgressPaneMin = 40;
// The room a pane would like (its widest text and first text with margins) and the
// least it can show its widest text in.
struct PaneRoom {
  int want = 0;
  int need = 0;
};
// The panes' widths in a bar `total` pixels wide. Pane 0 takes the rest (-1) while that
// is at least kMessagePaneFloor; else it gets the floor, and the other panes give up
// room from the right, the progress pane down to kProgressPaneMin and the others down to
// what they need; what is still missing is cut off at the bar's right end.
std::array<int, kPaneCount> PaneWidths(int total, const std::array<PaneRoom, kPaneCount>& room);
// "%s %d:%0.2d": weekday, hour without padding, two-digit minute ("Monday 9:05").
std::string ClockText(const std::tm& local);

}  // namespace halvory::ui

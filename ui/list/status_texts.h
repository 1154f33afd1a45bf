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
// The widest text a pane is expected to show (a million items, the longest weekday at
// the widest time); each pane is as wide as this or its first text, pane 0 takes the rest.
std::string WidestPaneText(int pane);
// "%s %d:%0.2d": weekday, hour without padding, two-digit minute ("Monday 9:05").
std::string ClockText(const std::tm& local);

}  // namespace halvory::ui

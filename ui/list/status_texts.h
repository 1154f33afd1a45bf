#pragma once
// Texts of the main window's eight status-bar panes.

#include <array>
#include <ctime>
#include <string>
#include <vector>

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
// takes the rest. A pane that is shown a wider count grows to hold it.
inline constexpr long kRealisticCount = 99999;
std::string WidestPaneText(int pane);

// Pane 0 carries the idle message; a menu or tool prompt that it would cut is shown across
// the whole bar while it is up. Pane 0 keeps kMessagePaneFloor pixels while the other
// panes can give up their spare room, and no less than kMessagePaneLeast.
inline constexpr int kMessagePaneFloor = 250;
inline constexpr int kMessagePaneLeast = 100;
inline constexpr int kProgressPaneMin = 40;
// Pixels beside a pane's text: the bar's borders and margins and a gap to the next text.
inline constexpr int kPaneTextRoom = 16;
// The room a pane would like (its widest text and first text with margins) and the
// least it can show its widest text in (for the progress pane: the gauge's usual width).
struct PaneRoom {
  int want = 0;
  int need = 0;
};
// The room of a pane whose widest text is `widest` and first text `first` pixels wide.
PaneRoom RoomFor(int widest, int first);
// The panes' widths in a bar `total` pixels wide. Pane 0 takes the rest (-1) while that
// is at least kMessagePaneFloor. Else the other panes give up room from the right, each
// down to what it needs; then pane 0 comes down to kMessagePaneLeast, and then the
// progress pane down to kProgressPaneMin. Pane 0 takes the rest whenever that is at least
// kMessagePaneLeast; only a bar narrower than all of that is cut at its right end.
std::array<int, kPaneCount> PaneWidths(int total, const std::array<PaneRoom, kPaneCount>& room);
// "%s %d:%0.2d": weekday, hour without padding, two-digit minute ("Monday 9:05").
std::string ClockText(const std::tm& local);

// The message pane's note while commands wait their turn behind the walks before them:
// which wait (in line, the first kWaitNamesShown by name), for what (`goesOn`, empty when
// not known) and how far that is (`share`, from 0 to 1; negative when not known):
// "Delete waits for Start All, 42% done". Empty when none waits.
inline constexpr size_t kWaitNamesShown = 3;
std::string WaitText(const std::vector<std::string>& waiting, const std::string& goesOn,
                     double share);

}  // namespace halvory::ui

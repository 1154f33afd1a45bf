/*
 * Builds the status-bar texts and pane widths: counter and clock texts from formats, the widest
 * text each pane is sized for, a width split that shrinks the other panes before pane 0, and the
 * note for commands waiting their turn.
 */
#include "ui/list/status_texts.h"

#include <algorithm>

#include "platform/numbers.h"

namespace halvory::ui {

const std::array<const char*, kPaneCount> kInitialPaneTexts = {
    "",
    "                              ",  // 30 blanks
    "        0 bids",
    "        on target",
    "        off target",
    "        pending",
    "        in error",
    "                     ",  // 21 blanks
};

int CounterPane(Counter counter) {
  // Counters fill panes 2 to 6 in enum order: kBids is pane 2 and kInError is pane 6.
  return 2 + static_cast<int>(counter);
}

std::string CounterText(Counter counter, long count) {
  static constexpr const char* kFormats[] = {"%ld bids", "%ld on target", "%ld off target",
                                             "%ld pending", "%ld in error"};
  return platform::Format(kFormats[static_cast<int>(counter)], count);
}

std::string WidestPaneText(int pane) {
  if (pane == kClockPane) {
    std::tm widest{};
    widest.tm_wday = 3;  // Wednesday
    widest.tm_hour = 20;
    widest.tm_min = 58;
    return ClockText(widest);
  }
  if (pane >= kBidCountPane && pane < kBidCountPane + 5)
    return CounterText(static_cast<Counter>(pane - kBidCountPane), kRealisticCount);
  return pane >= 0 && pane < kPaneCount ? kInitialPaneTexts[static_cast<size_t>(pane)] : "";
}

PaneRoom RoomFor(int widest, int first) {
  // A pane with a 60-pixel widest text and an 80-pixel first text wants 80 + 16 + 8 = 104 pixels
  // and needs 60 + 16 = 76.
  return {std::max(first, widest) + kPaneTextRoom + 8, widest + kPaneTextRoom};
}

std::array<int, kPaneCount> PaneWidths(int total, const std::array<PaneRoom, kPaneCount>& room) {
  std::array<int, kPaneCount> widths{};
  int used = 0;
  // Pane 0 is left out; every other pane starts at what it wants, and used is their total.
  for (int pane = 1; pane < kPaneCount; ++pane) {
    widths[static_cast<size_t>(pane)] = room[static_cast<size_t>(pane)].want;
    used += room[static_cast<size_t>(pane)].want;
  }
  // Takes up to `missing` pixels from a pane, down to `least`.
  const auto give = [&](int pane, int least, int missing) {
    int& width = widths[static_cast<size_t>(pane)];
    const int given = std::clamp(width - least, 0, std::max(missing, 0));
    width -= given;
    used -= given;
  };
  for (int pane = kPaneCount - 1; pane >= 1; --pane)
    give(pane, room[static_cast<size_t>(pane)].need, kMessagePaneFloor - (total - used));
  // Only here does the progress pane go below its need, toward kProgressPaneMin, and only while
  // the rest is under kMessagePaneLeast.
  give(kProgressPane, kProgressPaneMin, kMessagePaneLeast - (total - used));
  // When the rest is still short, pane 0 is held at kMessagePaneLeast, so the bar runs past total.
  widths[0] = total - used >= kMessagePaneLeast ? -1 : kMessagePaneLeast;
  return widths;
}

std::string ClockText(const std::tm& local) {
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // A weekday out of range is shown as Sunday.
  const int day = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
  return platform::Format("%s %d:%02d", kDays[day], local.tm_hour, local.tm_min);
}

std::string WaitText(const std::vector<std::string>& waiting, const std::string& goesOn,
                     double share) {
  if (waiting.empty()) return {};
  const size_t named = std::min(waiting.size(), kWaitNamesShown);
  const size_t more = waiting.size() - named;
  std::string text;
  for (size_t i = 0; i < named; ++i) {
    // Five names give "A, B, C and 2 more"; three give "A, B and C".
    if (i > 0) text += i + 1 == named && more == 0 ? " and " : ", ";
    text += waiting[i];
  }
  if (more > 0) text += platform::Format(" and %zu more", more);
  const bool one = waiting.size() == 1;
  text += one ? " waits for " : " wait for ";
  text += !goesOn.empty() ? goesOn : one ? "the work before it" : "the work before them";
  if (share >= 0)
    text += platform::Format(", %d%% done", static_cast<int>(std::min(share, 1.0) * 100));
  return text;
}

}  // namespace halvory::ui

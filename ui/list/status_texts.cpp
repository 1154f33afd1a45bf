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

std::array<int, kPaneCount> PaneWidths(int total, const std::array<PaneRoom, kPaneCount>& room) {
  std::array<int, kPaneCount> widths{};
  int used = 0;
  for (int pane = 1; pane < kPaneCount; ++pane) {
    widths[static_cast<size_t>(pane)] = room[static_cast<size_t>(pane)].want;
    used += room[static_cast<size_t>(pane)].want;
  }
  if (total - used >= kMessagePaneFloor) {
    widths[0] = -1;
    return widths;
  }
  widths[0] = kMessagePaneFloor;
  int missing = kMessagePaneFloor - (total - used);
  for (int pane = kPaneCount - 1; pane >= 1 && missing > 0; --pane) {
    const int least = pane == kProgressPane ? kProgressPaneMin : room[static_cast<size_t>(pane)].need;
    int& width = widths[static_cast<size_t>(pane)];
    const int give = std::min(missing, std::max(0, width - least));
    width -= give;
    missing -= give;
  }
  return widths;
}

std::string ClockText(const std::tm& local) {
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  const int day = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
  return platform::Format("%s %d:%02d", kDays[day], local.tm_hour, local.tm_min);
}

}  // namespace halvory::ui

/*
 * Gives each logical column of the bid list its starting width. A stored width is only clamped to
 * kMinColumnWidth..kMaxColumnWidth; otherwise the column's default is widened to its measured
 * heading plus kHeadingPadding and, when the column has a sample, to that sample plus kCellPadding
 * and the icon's room.
 */
#include "ui/list/column_widths.h"

#include <algorithm>
#include <array>

#include "engine/texts.h"
#include "ui/list/bid_rows.h"

namespace halvory::ui {
namespace {

// Indexed by logical column number.
constexpr std::array<int, kColumnCount> kDefaultWidths = {
    150, 40, 75,  35, 35,  35,  35,  35, 35, 40, 50, 50, 80, 100, 100, 60,
    80,  80, 130, 54, 270, 270, 270, 35, 35, 35, 35, 35, 50, 35,  35};

}  // namespace

int DefaultColumnWidth(int column) {
  // A column outside the table gets 0, so StartColumnWidth's result comes from the bound alone,
  // kMinColumnWidth.
  return column >= 0 && column < kColumnCount ? kDefaultWidths[static_cast<size_t>(column)] : 0;
}

std::string WidestColumnSample(int column) {
  switch (column) {
    case 1:   // Rank
    case 19:  // # Auto-Changes
    case 30:  // Time Span (days)
      return "999";
    case 2:  // Rank Target
      return "10+10";
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 25:
    case 28:
    case 29:
      return "00.00";
    case 16:
      return "cm";
    // Free text, at the length most rows show.
    case 0:  // Keywords
      return "cheap flights to new york";
    case 18:  // Domain Name
      return "www.outdoor-shoes-online.example";
    // The sample is made by CellText from an item, so it follows that column's real format; the
    // countdown is 3598 seconds, 59 minutes 58.
    case 20: {  // Activity Status: the long failure after the countdown to the next pass
      BumpSnapshot item;
      item.startDelayArmed = 1;
      item.automationCountdown = 59 * 60 + 58;
      item.status = texts::kDomainNotFound;
      return CellText(item, column);
    }
    case 23:
    case 24:
    case 26:
      return "99999";
    default:
      return {};
  }
}

int BoundColumnWidth(int width) {
  return std::clamp(width, kMinColumnWidth, kMaxColumnWidth);
}

int StartColumnWidth(int column, std::optional<int> stored,
                     const std::function<int(const std::string&)>& textWidth, int imageWidth) {
  if (stored) return BoundColumnWidth(*stored);
  int width = DefaultColumnWidth(column);
  // kColumnNames is indexed only for a column in range.
  if (column >= 0 && column < kColumnCount)
    width = std::max(width, textWidth(kColumnNames[static_cast<size_t>(column)]) + kHeadingPadding);
  const std::string sample = WidestColumnSample(column);
  // For example, default 40, a heading of 30 giving 54, and "999" of 21 giving 35 without an
  // image: the width is 54.
  if (!sample.empty()) width = std::max(width, textWidth(sample) + kCellPadding + imageWidth);
  return BoundColumnWidth(width);
}

}  // namespace halvory::ui

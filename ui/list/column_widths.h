#pragma once
// How wide each column of the bid list starts: its stored width when there is one, kept
// within sane bounds, else its default width grown to hold its heading and the widest
// value it usually shows ("0.00", "999") in the list's own font.

#include <functional>
#include <optional>
#include <string>

#include "ui/common/settings.h"

namespace halvory::ui {

inline constexpr int kMinColumnWidth = 4;
inline constexpr int kMaxColumnWidth = 1200;

// Room beside the text: the header's margins and sort mark, a cell's margins.
inline constexpr int kHeadingPadding = 24;
inline constexpr int kCellPadding = 14;

// The default width of logical column `column` at the reference font.
int DefaultColumnWidth(int column);
// The widest text a cell of the column usually shows: a typical long value for the
// keyword, domain and status columns (the status with its countdown, as a running item
// shows it); empty for the other free text columns.
std::string WidestColumnSample(int column);

// The width of a column at start: `stored` (the profile's, when there is one) brought
// within kMinColumnWidth..kMaxColumnWidth, else the default width grown to the heading
// and the widest sample, measured by `textWidth`; `imageWidth` is room taken by the
// column's icon.
int StartColumnWidth(int column, std::optional<int> stored,
                     const std::function<int(const std::string&)>& textWidth,
                     int imageWidth = 0);
// A width to store: the same bounds.
int BoundColumnWidth(int width);

}  // namespace halvory::ui

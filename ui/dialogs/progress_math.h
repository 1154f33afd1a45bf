#pragma once
// Numbers of the progress window: its percentage title and where it opens.

#include <optional>
#include <string>

namespace halvory::ui {

// pos * 100 / (upper - lower), integer division; 0 when upper is not above lower.
int ProgressPercent(int pos, int lower, int upper);
// "%s  %d%%": the title and the percentage, two blanks between.
std::string ProgressTitle(const std::string& title, int percent);

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};
// The saved top-left corner when it lies on a screen of that size; nothing (centre the
// window) otherwise, also for the unset value -1.
std::optional<Point> SavedProgressPosition(int x, int y, int screenWidth, int screenHeight);

}  // namespace halvory::ui

/*
 * Arithmetic behind the progress window: the percentage in its title, the title text, and whether
 * a saved top-left corner may be reused.
 */
#include "ui/dialogs/progress_math.h"

#include "platform/numbers.h"

namespace halvory::ui {

int ProgressPercent(int pos, int lower, int upper) {
  if (upper <= lower) return 0;
  // Multiplied in 64 bits so that pos * 100 cannot overflow an int; for example, pos 50 with range
  // 0..200 gives 25.
  return static_cast<int>(static_cast<long long>(pos) * 100 /
                          (static_cast<long long>(upper) - lower));
}

std::string ProgressTitle(const std::string& title, int percent) {
  return platform::Format("%s  %d%%", title.c_str(), percent);
}

std::optional<Point> SavedProgressPosition(int x, int y, int screenWidth, int screenHeight) {
  if (x >= 0 && x < screenWidth && y >= 0 && y < screenHeight) return Point{x, y};
  return std::nullopt;
}

}  // namespace halvory::ui

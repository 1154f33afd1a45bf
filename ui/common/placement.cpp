/*
 * Stores a window placement under the profile's "Window" section and repairs it before use.
 * CentredPlacement puts the current size in the middle of the screen. ClampPlacement falls back to
 * the centred placement when the stored one misses the work area, otherwise shifts it onto the
 * area, and then chooses the show state. Each placement these functions build has its length set
 * to 44.
 */
#include "ui/common/placement.h"

#include <utility>

namespace halvory::ui {
namespace {

constexpr const char* kSection = "Window";

// Right and bottom are exclusive, so rectangles that only touch do not intersect.
bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const Rect& r, const Rect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

// Moves [low, high) into [areaLow, areaHigh), keeping its length unless it is longer,
// in which case its low end is pinned to areaLow.
void ShiftInto(int& low, int& high, int areaLow, int areaHigh) {
  if (low < areaLow) {
    high += areaLow - low;
    low = areaLow;
  }
  if (high > areaHigh) {
    low -= high - areaHigh;
    high = areaHigh;
  }
  // In [0, 1024), [-50, 750) becomes [0, 800), [900, 1300) becomes [624, 1024), and an over-long
  // [-10, 1100) ends as [0, 1024).
  if (low < areaLow) low = areaLow;
}

}  // namespace

WindowPlacement CentredPlacement(const WindowPlacement& current, int screenWidth,
                                 int screenHeight) {
  WindowPlacement centred = current;
  const int width = current.normal.Width();
  const int height = current.normal.Height();
  // Integer halving: a width of 800 on a 1920 screen gives left 560, and a window wider than the
  // screen gets a negative left.
  centred.normal.left = (screenWidth - width) / 2;
  centred.normal.top = (screenHeight - height) / 2;
  centred.normal.right = centred.normal.left + width;
  centred.normal.bottom = centred.normal.top + height;
  centred.length = 44;
  return centred;
}

WindowPlacement ClampPlacement(const WindowPlacement& stored, const WindowPlacement& centred,
                               const Rect& workArea) {
  WindowPlacement result = stored;
  result.length = 44;
  Rect& r = result.normal;
  // Reversed edges read from the profile are put in order first.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  if (!Intersects(r, workArea)) {
    // Every field is taken from the centred placement, not only the rectangle.
    result = centred;
    result.length = 44;
  } else if (!Inside(r, workArea)) {
    ShiftInto(r.left, r.right, workArea.left, workArea.right);
    ShiftInto(r.top, r.bottom, workArea.top, workArea.bottom);
  }
  // A stored minimized state comes back only while the current one is minimized; otherwise
  // maximized on either side wins over the stored state.
  if (stored.showCmd == kMinimize) {
    result.showCmd = centred.showCmd == kMinimize ? kMinimize : kRestore;
  } else if (stored.showCmd == kShowMaximized) {
    result.showCmd = kShowMaximized;
  } else if (centred.showCmd == kShowMaximized) {
    result.showCmd = kShowMaximized;
  } else {
    result.showCmd = stored.showCmd;
  }
  return result;
}

WindowPlacement ReadWindowPlacement(const platform::Profile& profile,
                                    const WindowPlacement& defaults) {
  WindowPlacement p;
  p.length = 44;
  p.showCmd = profile.GetInt(kSection, "show", defaults.showCmd);
  p.flags = profile.GetInt(kSection, "flags", defaults.flags);
  p.minPosX = profile.GetInt(kSection, "minposx", defaults.minPosX);
  p.minPosY = profile.GetInt(kSection, "minposy", defaults.minPosY);
  p.maxPosX = profile.GetInt(kSection, "maxposx", defaults.maxPosX);
  p.maxPosY = profile.GetInt(kSection, "maxposy", defaults.maxPosY);
  p.normal.left = profile.GetInt(kSection, "left", defaults.normal.left);
  p.normal.top = profile.GetInt(kSection, "top", defaults.normal.top);
  p.normal.right = profile.GetInt(kSection, "right", defaults.normal.right);
  p.normal.bottom = profile.GetInt(kSection, "bottom", defaults.normal.bottom);
  return p;
}

// Writes the same ten keys that ReadWindowPlacement reads; length is not stored.
void WriteWindowPlacement(platform::Profile& profile, const WindowPlacement& p) {
  profile.WriteInt(kSection, "show", p.showCmd);
  profile.WriteInt(kSection, "flags", p.flags);
  profile.WriteInt(kSection, "minposx", p.minPosX);
  profile.WriteInt(kSection, "minposy", p.minPosY);
  profile.WriteInt(kSection, "maxposx", p.maxPosX);
  profile.WriteInt(kSection, "maxposy", p.maxPosY);
  profile.WriteInt(kSection, "left", p.normal.left);
  profile.WriteInt(kSection, "top", p.normal.top);
  profile.WriteInt(kSection, "right", p.normal.right);
  profile.WriteInt(kSection, "bottom", p.normal.bottom);
}

}  // namespace halvory::ui

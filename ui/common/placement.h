#pragma once
// The main window's placement, kept in the profile section "Window" and brought back
// inside the work area at the next start.

#include "platform/profile.h"

namespace halvory::ui {

// Show commands of a placement.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kMinimize = 6;
inline constexpr int kRestore = 9;

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct WindowPlacement {
  int length = 44;
  int flags = 0;
  int showCmd = kShowNormal;
  int minPosX = -1;
  int minPosY = -1;
  int maxPosX = -1;
  int maxPosY = -1;
  Rect normal;
  bool operator==(const WindowPlacement&) const = default;
};

// `current` with its normal rectangle moved to the centre of a screen of that size.
WindowPlacement CentredPlacement(const WindowPlacement& current, int screenWidth, int screenHeight);

// The placement to apply at start: `stored` as read from the profile, `centred` the
// window's current placement centred on the screen, `currentShowCmd` the window's show
// command now. A stored rectangle that misses the work area gives `centred`; one that
// overlaps its edge is moved inside (and pinned to the left or top edge when larger);
// a minimised window comes back restored, a maximised one maximised.
WindowPlacement ClampPlacement(const WindowPlacement& stored, const WindowPlacement& centred,
                               const Rect& workArea);

// Reads the ten keys of "Window"; each missing key takes the field of `defaults`.
WindowPlacement ReadWindowPlacement(const platform::Profile& profile,
                                    const WindowPlacement& defaults);
// Writes the ten keys of "Window".
void WriteWindowPlacement(platform::Profile& profile, const WindowPlacement& placement);

}  // namespace halvory::ui

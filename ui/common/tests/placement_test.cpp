/*
 * Checks how a stored window placement is brought back onto the work area, which show state it
 * opens in, and that it round-trips through the profile's Window section. Stored builds the
 * placement read back from the profile. Centred builds the fallback for an 800 by 500 window on a
 * 1280 by 1024 screen, which ClampPlacement uses when the stored rectangle cannot be kept.
 */
#include "ui/common/placement.h"

#include <gtest/gtest.h>

namespace halvory::ui {
namespace {

const Rect kWork{0, 0, 1280, 984};  // a 1280 x 1024 screen with a 40-pixel panel

WindowPlacement Stored(Rect normal, int show = kShowNormal) {
  WindowPlacement p;
  p.normal = normal;
  p.showCmd = show;
  return p;
}

WindowPlacement Centred(int show = kShowNormal) {
  WindowPlacement now;
  now.showCmd = show;
  now.normal = {0, 0, 800, 500};
  return CentredPlacement(now, 1280, 1024);
}

TEST(PlacementTest, CentredKeepsTheSizeAndCentresOnTheScreen) {
  // Rectangles are left, top, right, bottom: (1280 - 800) / 2 = 240 and (1024 - 500) / 2 = 262,
  // centred on the whole screen rather than the work area.
  EXPECT_EQ(Centred().normal, (Rect{240, 262, 1040, 762}));
}

TEST(PlacementTest, RectanglesAreBroughtIntoTheWorkArea) {
  struct Case {
    const char* what;
    Rect stored;
    Rect expected;
  } cases[] = {
      {"inside stays", {100, 100, 900, 600}, {100, 100, 900, 600}},
      {"off-screen (a removed monitor) is centred", {2000, 100, 2800, 600}, {240, 262, 1040, 762}},
      {"touching the edge only is not inside", {1280, 0, 1500, 200}, {240, 262, 1040, 762}},
      {"over the right edge moves left", {1000, 100, 1400, 500}, {880, 100, 1280, 500}},
      {"over the top-left moves right and down", {-50, -20, 350, 280}, {0, 0, 400, 300}},
      {"over the bottom moves up", {100, 900, 500, 1100}, {100, 784, 500, 984}},
      {"wider than the area is pinned left", {-100, 10, 1500, 400}, {0, 10, 1280, 400}},
      {"taller than the area is pinned top", {10, -200, 400, 1200}, {10, 0, 400, 984}},
      {"inverted is normalised first", {900, 600, 100, 100}, {100, 100, 900, 600}},
  };
  // Each stored rectangle keeps its size when it fits. For example, 1000..1400 overhangs the right
  // edge at 1280 by 120, so it shifts to 880..1280, keeping its width of 400.
  for (const Case& c : cases) {
    EXPECT_EQ(ClampPlacement(Stored(c.stored), Centred(), kWork).normal, c.expected) << c.what;
  }
}

TEST(PlacementTest, ShowStates) {
  const Rect inside{100, 100, 900, 600};
  // Closed minimised: opens restored.
  EXPECT_EQ(ClampPlacement(Stored(inside, kMinimize), Centred(), kWork).showCmd, kRestore);
  // ... unless the window is minimised now.
  EXPECT_EQ(ClampPlacement(Stored(inside, kMinimize), Centred(kMinimize), kWork).showCmd,
            kMinimize);
  // Closed maximised: opens maximised, also when the rectangle had to be replaced.
  EXPECT_EQ(ClampPlacement(Stored(inside, kShowMaximized), Centred(), kWork).showCmd,
            kShowMaximized);
  EXPECT_EQ(ClampPlacement(Stored({3000, 0, 3100, 100}, kShowMaximized), Centred(), kWork).showCmd,
            kShowMaximized);
  // A window maximised now stays maximised.
  EXPECT_EQ(ClampPlacement(Stored(inside), Centred(kShowMaximized), kWork).showCmd, kShowMaximized);
  EXPECT_EQ(ClampPlacement(Stored(inside), Centred(), kWork).showCmd, kShowNormal);
}

TEST(PlacementTest, ProfileRoundTripAndDefaults) {
  platform::MemoryProfile profile;
  const WindowPlacement defaults = Centred();
  // An empty profile gives back the defaults unchanged.
  EXPECT_EQ(ReadWindowPlacement(profile, defaults), defaults);

  WindowPlacement p = Stored({11, 22, 333, 444}, kShowMaximized);
  // Fields beyond the rectangle and show state, a negative one among them, survive the round trip
  // too.
  p.flags = 2;
  p.minPosX = 5;
  p.maxPosY = -7;
  WriteWindowPlacement(profile, p);
  EXPECT_EQ(ReadWindowPlacement(profile, defaults), p);
  // All ten fields are written under Window with lower-case keys, listed here in alphabetical
  // order.
  EXPECT_EQ(profile.Keys("Window"),
            (std::vector<std::string>{"bottom", "flags", "left", "maxposx", "maxposy", "minposx",
                                      "minposy", "right", "show", "top"}));
}

}  // namespace
}  // namespace halvory::ui

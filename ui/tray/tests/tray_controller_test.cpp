/*
 * Drives TrayController through a Recorder that implements both the icon and the main window and
 * logs each call as a string. Each test can then compare the exact sequence of effects. The cases
 * cover the default command following the window, one toggle per double-click gesture however the
 * clicks arrive, the alert's image swapping, and running with no notification area or after losing
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/common/command_ids.h"
#include "ui/tray/tray_controller.h"

namespace halvory::ui {
namespace {

struct Recorder : TrayIcon, TrayFrame {
  std::vector<std::string> calls;
  void ShowImage(TrayImage image, const std::string& tooltip) override {
    // The image is logged by its enum value: 0 is normal, and 1 and 2 are the two alert pictures.
    calls.push_back("image " + std::to_string(static_cast<int>(image)) + " " + tooltip);
  }
  void StartAlertTimer() override { calls.push_back("timer on"); }
  void StopAlertTimer() override { calls.push_back("timer off"); }
  void Hide() override { calls.push_back("hide"); }
  void ShowRestored() override { calls.push_back("show"); }
  void Iconize() override { calls.push_back("iconize"); }
};

using Calls = std::vector<std::string>;

TEST(TrayControllerTest, DefaultCommandFollowsWhereTheWindowIs) {
  Recorder r;
  TrayController tray(&r, r);
  // The constructor already shows the normal image with the tool tip.
  EXPECT_EQ(r.calls, Calls{"image 0 HalvoryZavi"});
  EXPECT_EQ(tray.DefaultCommand(), cmd::kMinimizeToTray);  // also at start
  // Menu lists restore first and minimise second, so a default at index 1 means minimise.
  EXPECT_TRUE(tray.Menu()[1].isDefault);

  r.calls.clear();
  tray.OnDoubleClick(0);  // runs the default: to the tray
  EXPECT_TRUE(tray.Hidden());
  EXPECT_EQ(tray.DefaultCommand(), cmd::kRestoreFromTray);
  EXPECT_TRUE(tray.Menu()[0].isDefault);
  // 10000 ms is far outside the double-click time of the one at 0, so it counts as a new gesture
  // and restores the window.
  tray.OnDoubleClick(10000);  // and back
  EXPECT_FALSE(tray.Hidden());
  tray.RestoreFromTray();  // not hidden: nothing
  // Only the hide and the show reach the frame; the restore while the window is shown records
  // nothing.
  EXPECT_EQ(r.calls, (Calls{"hide", "show"}));
  EXPECT_EQ(tray.DefaultCommand(), cmd::kMinimizeToTray);
}

// One double click toggles once however the desktop reports it: as two clicks, as two
// clicks and a double click, or as a double click for each click.
TEST(TrayControllerTest, OneDoubleClickTogglesOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, long long>> events;  // 'c' click, 'd' double click
    int toggles;
  };
  // In "clicks and a double click", the click at 200 pairs with the one at 0 and toggles as a
  // double click at 200. The real double click at 210 falls within 500 ms of it and is dropped. In
  // "three clicks", the pairing resets the last click, so the click at 300 waits for a partner
  // that never comes.
  const Case cases[] = {
      {"two clicks", {{'c', 0}, {'c', 200}}, 1},
      {"clicks and a double click", {{'c', 0}, {'c', 200}, {'d', 210}}, 1},
      {"each click a double click", {{'d', 0}, {'d', 200}}, 1},
      {"two clicks far apart", {{'c', 0}, {'c', 2000}}, 0},
      {"three clicks", {{'c', 0}, {'c', 200}, {'c', 300}}, 1},
      {"two double clicks far apart", {{'c', 0}, {'c', 200}, {'c', 3000}, {'c', 3200}}, 2},
  };
  for (const Case& c : cases) {
    Recorder r;
    TrayController tray(&r, r);
    // Clearing drops the constructor's image call, so each remaining entry is one hide or show,
    // that is, one toggle.
    r.calls.clear();
    for (const auto& [kind, ms] : c.events) {
      if (kind == 'c')
        tray.OnClick(ms);
      else
        tray.OnDoubleClick(ms);
    }
    EXPECT_EQ(static_cast<int>(r.calls.size()), c.toggles) << c.name;
  }
}

TEST(TrayControllerTest, AlertSwapsTheTwoImagesAndStopBringsBackTheIcon) {
  Recorder r;
  TrayController tray(&r, r);
  r.calls.clear();
  tray.StartAlert();
  tray.StartAlert();  // already running
  tray.OnAlertTick();
  tray.OnAlertTick();
  tray.OnAlertTick();
  tray.StopAlert();
  tray.OnAlertTick();  // a late tick after the stop changes nothing
  // The first tick turns normal into alert image 1 and later ticks alternate. The stop turns the
  // timer off and shows the image from before the alert.
  EXPECT_EQ(r.calls, (Calls{"timer on", "image 1 HalvoryZavi", "image 2 HalvoryZavi",
                            "image 1 HalvoryZavi", "timer off", "image 0 HalvoryZavi"}));
}

TEST(TrayControllerTest, WithoutATrayTheWindowOnlyIconisesAndALostIconShowsTheWindow) {
  Recorder r;
  // A null icon means no notification area: minimise and alert do nothing, and only
  // start-minimised reaches the frame, as an iconise.
  TrayController none(nullptr, r);
  EXPECT_FALSE(none.Available());
  none.MinimizeToTray();
  none.StartAlert();
  none.StartMinimized();
  EXPECT_EQ(r.calls, Calls{"iconize"});

  Recorder r2;
  TrayController tray(&r2, r2);
  tray.StartMinimized();
  tray.StartAlert();
  r2.calls.clear();
  // Losing the icon stops the running alert's timer and shows the hidden window again, so the
  // window cannot be left unreachable.
  tray.OnIconLost();
  EXPECT_EQ(r2.calls, (Calls{"timer off", "show"}));
  EXPECT_FALSE(tray.Available());
  EXPECT_EQ(tray.DefaultCommand(), cmd::kMinimizeToTray);
}

}  // namespace
}  // namespace halvory::ui

// The tray icon in a real window.

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "platform/profile.h"
#include "ui/app/main_window.h"
#include "ui/common/command_ids.h"
#include "ui/common/messages.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_controller.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

// The start-up notices the program asks the desktop for, kept instead of shown.
struct NoticeRecorder {
  std::vector<std::string> notices;
  NoticeRecorder() {
    SetDesktopNotifier([this](const std::string& title, const std::string& text, int seconds) {
      notices.push_back(title + " | " + text + " | " + std::to_string(seconds));
      return true;
    });
  }
  ~NoticeRecorder() { SetDesktopNotifier({}); }
};

TEST_F(GuiTest, WithoutATrayMinimizeIsGreyedAndAStartToTheTrayIconises) {
  platform::FileProfile(profilePath_).WriteInt("Settings", "startMinimizedInTray", 1);
  NoticeRecorder recorder;
  ASSERT_TRUE(Start());
  if (Frame()->Tray().Available()) GTEST_SKIP() << "this desktop has a notification area";
  // The start-up notice belongs to the icon: without one, nothing is shown.
  EXPECT_TRUE(recorder.notices.empty());
  wxUpdateUIEvent minimize(WxId(cmd::kMinimizeToTray));
  Frame()->ProcessWindowEvent(minimize);
  EXPECT_FALSE(minimize.GetEnabled());
  // The window stays reachable: iconised (a request that this desktop, which has no
  // window manager, cannot carry out; the controller's table checks it), never hidden.
  Pump();
  EXPECT_TRUE(Frame()->IsShown());
  // The alerts of the view find no icon and change nothing.
  Frame()->Tray().Controller().StartAlert();
  EXPECT_FALSE(Frame()->Tray().Controller().Alerting());
}

// The alert's pictures keep the panel's colour around their mark; the mark is red.
TEST_F(GuiTest, TheAlertPicturesHaveAClearGround) {
  for (const TrayImage image : {TrayImage::kAlertA, TrayImage::kAlertB}) {
    const wxImage picture = TrayPicture(image).ConvertToImage();
    ASSERT_TRUE(picture.HasAlpha());
    EXPECT_EQ(picture.GetAlpha(0, 0), 0) << static_cast<int>(image);
    EXPECT_EQ(picture.GetAlpha(31, 0), 0) << static_cast<int>(image);
    EXPECT_EQ(picture.GetAlpha(22, 22), 255);
    EXPECT_EQ(picture.GetRed(22, 22), 255);
    EXPECT_EQ(picture.GetGreen(22, 22), 0);
  }
  // The first carries the program icon; the second only the mark.
  const wxImage first = TrayPicture(TrayImage::kAlertA).ConvertToImage();
  const wxImage second = TrayPicture(TrayImage::kAlertB).ConvertToImage();
  EXPECT_GT(first.GetAlpha(8, 8), 0);
  EXPECT_EQ(second.GetAlpha(8, 8), 0);
}

// A notification area on the private display (trayer, from scripts/deps).
TEST_F(GuiTest, WithATrayTheWindowGoesThereAndComesBackAndTheAlertSwapsImages) {
  const char* trayer = "/usr/bin/trayer";
  if (::access(trayer, X_OK) != 0) GTEST_SKIP() << "trayer is not installed";
  const pid_t tray = ::fork();
  if (tray == 0) {
    ::execl(trayer, "trayer", "--expand", "true", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(tray, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{tray};
  ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); }));

  NoticeRecorder recorder;
  ASSERT_TRUE(Start());
  SystemTray& systemTray = Frame()->Tray();
  ASSERT_TRUE(systemTray.Available());
  // With the icon comes its start-up notice, once.
  EXPECT_EQ(recorder.notices,
            std::vector<std::string>{"HalvoryZavi | Pay-per-click management software. | 20"});
  wxUpdateUIEvent minimize(WxId(cmd::kMinimizeToTray));
  Frame()->ProcessWindowEvent(minimize);
  EXPECT_TRUE(minimize.GetEnabled());

  // The icon's menu greys what cannot be done where the window is.
  const auto menuEnabled = [&](int command) {
    std::unique_ptr<wxMenu> menu(systemTray.MakeMenu());
    return menu && menu->IsEnabled(WxId(command));
  };
  EXPECT_TRUE(menuEnabled(cmd::kMinimizeToTray));
  EXPECT_FALSE(menuEnabled(cmd::kRestoreFromTray));

  Command(Frame(), cmd::kMinimizeToTray);
  EXPECT_FALSE(Frame()->IsShown());
  EXPECT_EQ(systemTray.Controller().DefaultCommand(), cmd::kRestoreFromTray);
  EXPECT_FALSE(menuEnabled(cmd::kMinimizeToTray));
  EXPECT_TRUE(menuEnabled(cmd::kRestoreFromTray));

  // A double click as this desktop delivers it: two clicks, each of which the toolkit
  // turns into a double click when nothing handles the click itself.
  ASSERT_NE(systemTray.IconEvents(), nullptr);
  const auto click = [&] {
    wxTaskBarIconEvent down(wxEVT_TASKBAR_LEFT_DOWN, nullptr);
    if (!systemTray.IconEvents()->SafelyProcessEvent(down)) {
      wxTaskBarIconEvent twice(wxEVT_TASKBAR_LEFT_DCLICK, nullptr);
      systemTray.IconEvents()->SafelyProcessEvent(twice);
    }
  };
  click();
  click();
  Pump();
  EXPECT_TRUE(Frame()->IsShown());
  EXPECT_EQ(systemTray.Controller().DefaultCommand(), cmd::kMinimizeToTray);

  // The view's alert messages: the images take turns until the stop.
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_TRAY_ALERT_START);
  std::set<TrayImage> seen;
  PumpUntil([&] {
    seen.insert(systemTray.Controller().Shown());
    return seen.count(TrayImage::kAlertA) && seen.count(TrayImage::kAlertB);
  });
  EXPECT_TRUE(seen.count(TrayImage::kAlertA) && seen.count(TrayImage::kAlertB));
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_TRAY_ALERT_STOP);
  EXPECT_TRUE(PumpUntil([&] { return !systemTray.Controller().Alerting(); }));
  EXPECT_EQ(systemTray.Controller().Shown(), TrayImage::kNormal);
  Stop();
}

}  // namespace
}  // namespace halvory::ui

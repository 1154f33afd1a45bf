#pragma once
// The tray (ui/tray/): the notification-area icon and its controller.
//
// The notification-area icon of the main window, made only where the desktop has a
// notification area. Its behaviour is the TrayController's; this class shows it with the
// toolkit's task-bar icon and feeds the icon's menu and double clicks back.

#include <functional>
#include <memory>
#include <string>

class wxBitmap;
class wxEvtHandler;
class wxFrame;
class wxMenu;

namespace halvory::ui {

class TrayController;
enum class TrayImage;

inline constexpr const char* kStartupNoticeText = "Pay-per-click management software.";
inline constexpr int kStartupNoticeSeconds = 20;

// Shows a desktop notification (title, text, seconds on screen); false when none shows.
using DesktopNotifier =
    std::function<bool(const std::string& title, const std::string& text, int seconds)>;
// Installs the notifier (an empty one brings back the desktop's own); returns the previous.
DesktopNotifier SetDesktopNotifier(DesktopNotifier notifier);

// The icon's pictures (32 x 32, with a transparent ground where the program icon has one).
wxBitmap TrayPicture(TrayImage image);

class SystemTray {
 public:
  explicit SystemTray(wxFrame* frame);
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  TrayController& Controller();
  bool Available() const;
  // The toolkit's icon, null without one (for tests that click it).
  wxEvtHandler* IconEvents();
  // The icon's menu as a right click shows it (null without an icon); the caller owns it.
  wxMenu* MakeMenu();
  // The start-up notice as a desktop notification, which belongs to the icon: nothing
  // where the desktop has no notification area (as without an icon) or shows no
  // notifications. True when it showed.
  bool ShowStartupNotice();

 private:
  class Icon;
  class Frame;
  std::unique_ptr<Frame> frame_;
  std::unique_ptr<Icon> icon_;
  std::unique_ptr<TrayController> controller_;
};

}  // namespace halvory::ui

#pragma once
// The tray (ui/tray/): the notification-area icon and its controller.
//
// The notification-area icon of the main window, made only where the desktop has a
// notification area. Its behaviour is the TrayController's; this class shows it with the
// toolkit's task-bar icon and feeds the icon's menu and double clicks back.

#include <memory>

class wxEvtHandler;
class wxFrame;

namespace halvory::ui {

class TrayController;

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

 private:
  class Icon;
  class Frame;
  std::unique_ptr<Frame> frame_;
  std::unique_ptr<Icon> icon_;
  std::unique_ptr<TrayController> controller_;
};

}  // namespace halvory::ui

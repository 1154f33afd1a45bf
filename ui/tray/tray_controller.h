#pragma once
// The notification-area icon's behaviour, without a window: its tool tip, the menu and
// its default command, the alert that swaps two images, and how the main window goes to
// the tray and comes back. The toolkit binding (ui/tray/tray_window.h) shows the icon and feeds
// its events in here; without a notification area there is no icon and the program runs
// as well, the window only minimising as usual.

#include <optional>
#include <string>
#include <vector>

namespace halvory::ui {

inline constexpr const char* kTrayTooltip = "HalvoryZavi";
inline constexpr int kTrayTooltipMax = 127;  // characters the tool tip may hold
inline constexpr int kTrayAlertMs = 500;      // each alert image shows this long

enum class TrayImage { kNormal, kAlertA, kAlertB };

// What the controller does to the icon.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void ShowImage(TrayImage image, const std::string& tooltip) = 0;
  // The alert's clock: OnAlertTick every kTrayAlertMs while it runs.
  virtual void StartAlertTimer() = 0;
  virtual void StopAlertTimer() = 0;
};

// What the controller does to the main window.
class TrayFrame {
 public:
  virtual ~TrayFrame() = default;
  virtual void Hide() = 0;
  // Shown, de-iconised and raised.
  virtual void ShowRestored() = 0;
  virtual void Iconize() = 0;
};

struct TrayMenuEntry {
  int command;
  const char* text;
  bool isDefault;
};

class TrayController {
 public:
  // A null icon: the desktop has no notification area.
  TrayController(TrayIcon* icon, TrayFrame& frame);

  bool Available() const { return icon_ != nullptr; }
  static std::string Tooltip();
  std::vector<TrayMenuEntry> Menu() const;
  int DefaultCommand() const { return defaultCommand_; }

  // The menu's two commands and the double click (which runs the default command).
  void MinimizeToTray();
  void RestoreFromTray();
  // The icon's clicks, at `ms` on any steady millisecond clock. Two clicks within the
  // double-click time are a double click. A desktop may report the one gesture both as
  // its clicks and as a double click, or each click as a double click of its own: a
  // double click within the double-click time of the last one is that same gesture.
  void OnClick(long long ms);
  void OnDoubleClick(long long ms);
  void SetDoubleClickMs(int ms) { doubleClickMs_ = ms > 0 ? ms : kDefaultDoubleClickMs; }
  bool Hidden() const { return hidden_; }

  // The bid-change alert.
  void StartAlert();
  void StopAlert();
  void OnAlertTick();
  bool Alerting() const { return alerting_; }
  TrayImage Shown() const { return shown_; }

  // Start-up with "start minimised in the tray": hidden to the tray, or iconised when
  // there is no tray.
  void StartMinimized();
  // The desktop's notification area went away: no icon from now on; a window hidden in
  // the tray is shown again.
  void OnIconLost();

 private:
  static constexpr int kDefaultDoubleClickMs = 500;
  TrayIcon* icon_;
  TrayFrame& frame_;
  int defaultCommand_;
  int doubleClickMs_ = kDefaultDoubleClickMs;
  std::optional<long long> lastClick_;
  std::optional<long long> lastDoubleClick_;
  bool hidden_ = false;
  bool alerting_ = false;
  TrayImage shown_ = TrayImage::kNormal;
  TrayImage beforeAlert_ = TrayImage::kNormal;
};

}  // namespace halvory::ui

#include "ui/tray/tray_window.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>

#include "ui/common/artwork.h"
#include "ui/common/command_ids.h"
#include "ui/tray/tray_controller.h"

namespace halvory::ui {
namespace {

constexpr int kIconSize = 32;
constexpr int kLostCheckMs = 2000;  // how often a hidden window looks for its icon

// A red mark with a white rim in the lower right corner.
void DrawAlertMark(wxImage& image) {
  const int cx = kIconSize - 10, cy = kIconSize - 10;
  for (int x = 0; x < kIconSize; ++x) {
    for (int y = 0; y < kIconSize; ++y) {
      const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d > 9 * 9) continue;
      const bool rim = d > 7 * 7;
      image.SetRGB(x, y, 255, rim ? 255 : 0, rim ? 255 : 0);
      image.SetAlpha(x, y, 255);
    }
  }
}

}  // namespace

wxBitmap TrayPicture(TrayImage image) {
  const wxBitmap program(ProgramIcons().GetIcon(wxSize(kIconSize, kIconSize)));
  if (image == TrayImage::kNormal) return program;
  // The alert's two pictures: the program icon with the mark, and the mark alone on
  // a clear ground, so the icon blinks its mark where the panel's colour shows through.
  wxImage picture;
  if (image == TrayImage::kAlertA) {
    picture = program.ConvertToImage();
    if (picture.GetWidth() != kIconSize || picture.GetHeight() != kIconSize)
      picture.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH);
  } else {
    picture.Create(kIconSize, kIconSize);
  }
  if (!picture.HasAlpha()) {
    const bool clear = image == TrayImage::kAlertB;
    picture.InitAlpha();
    if (clear)
      for (int x = 0; x < kIconSize; ++x)
        for (int y = 0; y < kIconSize; ++y) picture.SetAlpha(x, y, 0);
  }
  DrawAlertMark(picture);
  return wxBitmap(picture);
}

class SystemTray::Frame : public TrayFrame {
 public:
  explicit Frame(wxFrame* frame) : frame_(frame) {}
  void Hide() override { frame_->Hide(); }
  void ShowRestored() override {
    frame_->Show();
    frame_->Iconize(false);
    frame_->Raise();
  }
  void Iconize() override { frame_->Iconize(true); }

 private:
  wxFrame* frame_;
};

class SystemTray::Icon : public wxTaskBarIcon, public TrayIcon {
 public:
  explicit Icon(wxFrame* frame) : frame_(frame) {
    // Clicks are handled here, so a desktop that reports only single clicks does not
    // have each turned into a double click by the toolkit as well.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
      if (controller_) controller_->OnClick(NowMs());
    });
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
      if (controller_) controller_->OnDoubleClick(NowMs());
    });
    // The menu's commands go to the frame, as its own menus' do.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
      wxCommandEvent command(wxEVT_MENU, event.GetId());
      frame_->ProcessWindowEvent(command);
    });
    alertTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (controller_) controller_->OnAlertTick();
    });
    lostTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CheckStillThere(); });
    lostTimer_.Start(kLostCheckMs);
  }
  ~Icon() override {
    alertTimer_.Stop();
    lostTimer_.Stop();
  }
  void SetController(TrayController* controller) {
    controller_ = controller;
    if (controller_) controller_->SetDoubleClickMs(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC));
  }

  void ShowImage(TrayImage image, const std::string& tooltip) override {
    const wxString tip = wxString::FromUTF8(tooltip);
    switch (image) {
      case TrayImage::kNormal:
        SetIcon(ProgramIcons().GetIcon(wxSize(kIconSize, kIconSize)), tip);
        return;
      case TrayImage::kAlertA:
      case TrayImage::kAlertB: {
        wxIcon icon;
        icon.CopyFromBitmap(TrayPicture(image));
        SetIcon(icon, tip);
        return;
      }
    }
  }
  void StartAlertTimer() override { alertTimer_.Start(kTrayAlertMs); }
  void StopAlertTimer() override { alertTimer_.Stop(); }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;
    if (!controller_) return menu;
    // The toolkit's menus here cannot mark a default item; a double click runs it.
    // Each item is enabled as the frame's own rules say for its command.
    for (const TrayMenuEntry& entry : controller_->Menu()) {
      menu->Append(WxId(entry.command), wxString::FromUTF8(entry.text));
      wxUpdateUIEvent update(WxId(entry.command));
      update.SetEventObject(frame_);
      frame_->ProcessWindowEvent(update);
      if (update.GetSetEnabled()) menu->Enable(WxId(entry.command), update.GetEnabled());
    }
    return menu;
  }

 public:
  wxMenu* MakeMenu() { return CreatePopupMenu(); }

 private:
  static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The notification area can go away (the panel restarts or is removed): then the
  // window must not stay hidden with no way back.
  void CheckStillThere() {
    if (!controller_ || !controller_->Available() || wxTaskBarIcon::IsAvailable()) return;
    alertTimer_.Stop();
    lostTimer_.Stop();
    controller_->OnIconLost();
    RemoveIcon();
  }

  wxFrame* frame_;
  TrayController* controller_ = nullptr;
  wxTimer alertTimer_;
  wxTimer lostTimer_;
};

SystemTray::SystemTray(wxFrame* frame) : frame_(std::make_unique<Frame>(frame)) {
  if (wxTaskBarIcon::IsAvailable()) icon_ = std::make_unique<Icon>(frame);
  controller_ = std::make_unique<TrayController>(icon_.get(), *frame_);
  if (icon_) icon_->SetController(controller_.get());
}

wxMenu* SystemTray::MakeMenu() {
  return icon_ ? icon_->MakeMenu() : nullptr;
}

namespace {

bool ShowDesktopNotification(const std::string& title, const std::string& text, int seconds) {
  // Only where the desktop runs a message bus can it show notifications; elsewhere
  // nothing is shown (and nothing is started to show it).
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  wxNotificationMessage notice(wxString::FromUTF8(title), wxString::FromUTF8(text));
  notice.SetFlags(wxICON_WARNING);
  // A desktop without a notification service refuses it: no error box for that.
  wxLogNull quiet;
  return notice.Show(seconds);
}

DesktopNotifier& NotifierSlot() {
  static DesktopNotifier notifier;
  return notifier;
}

}  // namespace

DesktopNotifier SetDesktopNotifier(DesktopNotifier notifier) {
  DesktopNotifier previous = std::move(NotifierSlot());
  NotifierSlot() = std::move(notifier);
  return previous;
}

bool SystemTray::ShowStartupNotice() {
  if (!Available()) return false;
  const DesktopNotifier& notifier = NotifierSlot();
  return notifier ? notifier(kTrayTooltip, kStartupNoticeText, kStartupNoticeSeconds)
                  : ShowDesktopNotification(kTrayTooltip, kStartupNoticeText, kStartupNoticeSeconds);
}

SystemTray::~SystemTray() {
  if (icon_) {
    icon_->SetController(nullptr);
    icon_->RemoveIcon();
  }
}

TrayController& SystemTray::Controller() {
  return *controller_;
}

wxEvtHandler* SystemTray::IconEvents() {
  return icon_.get();
}

bool SystemTray::Available() const {
  return controller_->Available();
}

}  // namespace halvory::ui

#include "ui/tray/tray_icon.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include "ui/app/artwork.h"
#include "ui/app/command_ids.h"
#include "ui/tray/tray_controller.h"

namespace halvory::ui {
namespace {

constexpr int kIconSize = 32;
constexpr int kLostCheckMs = 2000;  // how often a hidden window looks for its icon

// The two alert pictures: the program icon with a red mark, and the same mark alone.
wxIcon AlertIcon(bool withProgramIcon) {
  wxBitmap bitmap(kIconSize, kIconSize, 32);
  bitmap.UseAlpha();
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (withProgramIcon) dc.DrawIcon(ProgramIcons().GetIcon(wxSize(kIconSize, kIconSize)), 0, 0);
    dc.SetBrush(*wxRED_BRUSH);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawCircle(kIconSize - 10, kIconSize - 10, 9);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace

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
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
      if (controller_) controller_->OnDoubleClick();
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
  void SetController(TrayController* controller) { controller_ = controller; }

  void ShowImage(TrayImage image, const std::string& tooltip) override {
    const wxString tip = wxString::FromUTF8(tooltip);
    switch (image) {
      case TrayImage::kNormal:
        SetIcon(ProgramIcons().GetIcon(wxSize(kIconSize, kIconSize)), tip);
        break;
      case TrayImage::kAlertA:
        SetIcon(AlertIcon(true), tip);
        break;
      case TrayImage::kAlertB:
        SetIcon(AlertIcon(false), tip);
        break;
    }
  }
  void StartAlertTimer() override { alertTimer_.Start(kTrayAlertMs); }
  void StopAlertTimer() override { alertTimer_.Stop(); }

 protected:
  wxMenu* CreatePopupMenu() override {
    auto* menu = new wxMenu;
    if (!controller_) return menu;
    // The toolkit's menus here cannot mark a default item; a double click runs it.
    for (const TrayMenuEntry& entry : controller_->Menu())
      menu->Append(WxId(entry.command), wxString::FromUTF8(entry.text));
    return menu;
  }

 private:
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

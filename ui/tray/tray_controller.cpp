/*
 * Keeps the tray's state: whether the window is hidden, which command a double click runs, click
 * timing, and the alert's image cycle. Every visible effect is passed on to the TrayIcon and
 * TrayFrame given at construction. With a null icon, hiding and the alert do nothing, so
 * start-minimised only iconises the window.
 */
#include "ui/tray/tray_controller.h"

#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"

namespace halvory::ui {

TrayController::TrayController(TrayIcon* icon, TrayFrame& frame)
    : icon_(icon), frame_(frame), defaultCommand_(cmd::kMinimizeToTray) {
  if (icon_) icon_->ShowImage(shown_, Tooltip());
}

std::string TrayController::Tooltip() {
  // Cut to kTrayTooltipMax characters; substr leaves a shorter text whole.
  return std::string(kTrayTooltip).substr(0, kTrayTooltipMax);
}

std::vector<TrayMenuEntry> TrayController::Menu() const {
  std::vector<TrayMenuEntry> menu;
  for (const int command : {cmd::kRestoreFromTray, cmd::kMinimizeToTray})
    menu.push_back({command, FindCommand(command)->label, defaultCommand_ == command});
  return menu;
}

void TrayController::MinimizeToTray() {
  // Without an icon nothing could bring a hidden window back, so the window stays shown.
  if (!icon_ || hidden_) return;
  frame_.Hide();
  hidden_ = true;
  defaultCommand_ = cmd::kRestoreFromTray;
}

void TrayController::RestoreFromTray() {
  // There is no icon check, so a window hidden earlier can still be shown after the icon has gone.
  if (!hidden_) return;
  frame_.ShowRestored();
  hidden_ = false;
  defaultCommand_ = cmd::kMinimizeToTray;
}

void TrayController::OnClick(long long ms) {
  // The test is inclusive: with 500 ms, clicks at 0 and 500 pair. Resetting lastClick_ keeps a
  // third click from pairing with the second.
  if (lastClick_ && ms - *lastClick_ <= doubleClickMs_) {
    lastClick_.reset();
    OnDoubleClick(ms);
    return;
  }
  lastClick_ = ms;
}

void TrayController::OnDoubleClick(long long ms) {
  // A double click within the time of the previous one is the same gesture reported again, and it
  // is dropped.
  if (lastDoubleClick_ && ms - *lastDoubleClick_ <= doubleClickMs_) return;
  lastDoubleClick_ = ms;
  lastClick_.reset();
  if (defaultCommand_ == cmd::kRestoreFromTray)
    RestoreFromTray();
  else
    MinimizeToTray();
}

void TrayController::StartAlert() {
  if (!icon_ || alerting_) return;
  alerting_ = true;
  // Remembered so StopAlert can put back the image that was shown before the swapping began.
  beforeAlert_ = shown_;
  icon_->StartAlertTimer();
}

void TrayController::StopAlert() {
  if (!alerting_) return;
  alerting_ = false;
  // The flag clears even without an icon, so Alerting() reads false afterwards.
  if (!icon_) return;
  icon_->StopAlertTimer();
  shown_ = beforeAlert_;
  icon_->ShowImage(shown_, Tooltip());
}

void TrayController::OnAlertTick() {
  if (!alerting_ || !icon_) return;
  // From kNormal, the first tick shows kAlertA.
  shown_ = shown_ == TrayImage::kAlertA ? TrayImage::kAlertB : TrayImage::kAlertA;
  icon_->ShowImage(shown_, Tooltip());
}

void TrayController::StartMinimized() {
  if (icon_)
    MinimizeToTray();
  else
    frame_.Iconize();
}

void TrayController::OnIconLost() {
  if (alerting_) {
    alerting_ = false;
    if (icon_) icon_->StopAlertTimer();
  }
  icon_ = nullptr;
  if (hidden_) {
    frame_.ShowRestored();
    hidden_ = false;
  }
  defaultCommand_ = cmd::kMinimizeToTray;
}

}  // namespace halvory::ui

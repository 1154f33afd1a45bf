#pragma once
// What holds the window thread's input besides a dialog's own loop: a popup menu's loop
// (the list's, the tray icon's, a menu bar's, any other) and a mouse capture (a column
// border being dragged). A close that is not the user's own (a signal to end) ends them
// first, the way the user would: a menu as Esc ends it, a capture as the button's release.

#include <wx/eventfilter.h>

#include <functional>
#include <vector>

class wxMenu;

namespace halvory::ui {

class InputHolds : public wxEventFilter {
 public:
  // Window thread; watches every menu's opening and closing from now until its end.
  // `allMenusClosed` runs as the last open menu closes.
  explicit InputHolds(std::function<void()> allMenusClosed);
  ~InputHolds() override;
  InputHolds(const InputHolds&) = delete;
  InputHolds& operator=(const InputHolds&) = delete;

  int FilterEvent(wxEvent& event) override;

  bool AnyMenuOpen() const { return !open_.empty(); }
  // Ends every open menu as Esc would; true when one was ended now (its loop ends once
  // the window thread is back in it).
  bool EndMenus();
  // Ends the mouse capture the program holds, if any, as the button's release would end
  // it, and lets go of what the window that held it keeps.
  static void EndMouseCapture();

 private:
  std::function<void()> allMenusClosed_;
  std::vector<wxMenu*> open_;
};

}  // namespace halvory::ui

#include "ui/app/input_holds.h"

#include <dlfcn.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <utility>

namespace halvory::ui {

InputHolds::InputHolds(std::function<void()> allMenusClosed)
    : allMenusClosed_(std::move(allMenusClosed)) {
  wxEvtHandler::AddFilter(this);
}

InputHolds::~InputHolds() {
  wxEvtHandler::RemoveFilter(this);
}

int InputHolds::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_MENU_OPEN && type != wxEVT_MENU_CLOSE) return Event_Skip;
  wxMenu* menu = static_cast<wxMenuEvent&>(event).GetMenu();
  if (!menu) return Event_Skip;
  const bool wasOpen = !open_.empty();
  std::erase(open_, menu);
  if (type == wxEVT_MENU_OPEN) open_.push_back(menu);
  if (wasOpen && open_.empty() && allMenusClosed_) allMenusClosed_();
  return Event_Skip;
}

namespace {

// The toolkit's calls, found in the libraries it runs on.
struct MenuCalls {
  void (*cancel)(void*) = nullptr;  // as its Esc key ends a menu
  void* (*grabbed)() = nullptr;     // the widget that holds the toolkit's grab
  unsigned long (*shellType)() = nullptr;
  int (*isA)(void*, unsigned long) = nullptr;
  void* (*child)(void*) = nullptr;
  unsigned long (*binType)() = nullptr;
  MenuCalls() {
    Find(cancel, "gtk_menu_shell_cancel");
    Find(grabbed, "gtk_grab_get_current");
    Find(shellType, "gtk_menu_shell_get_type");
    Find(isA, "g_type_check_instance_is_a");
    Find(child, "gtk_bin_get_child");
    Find(binType, "gtk_bin_get_type");
  }
  template <class F>
  static void Find(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  }
  // The menu that holds the grab (a menu the toolkit shows without a word to the program,
  // as the tray icon's), or null.
  void* GrabbingMenu() const {
    if (!grabbed || !shellType || !isA) return nullptr;
    void* widget = grabbed();
    if (!widget) return nullptr;
    if (isA(widget, shellType())) return widget;
    // The window a menu is shown in holds it, with the menu inside.
    if (child && binType && isA(widget, binType())) {
      void* inside = child(widget);
      if (inside && isA(inside, shellType())) return inside;
    }
    return nullptr;
  }
};

const MenuCalls& Calls() {
  static const MenuCalls calls;
  return calls;
}

}  // namespace

bool InputHolds::EndMenus() {
  const MenuCalls& calls = Calls();
  if (!calls.cancel) return false;
  bool endedNow = false;
  // The last opened first: a submenu goes before the menu it hangs from. Each cancel
  // takes its menu (and those below it) off the list as the toolkit says they closed.
  while (!open_.empty()) {
    wxMenu* menu = open_.back();
    open_.pop_back();
    if (!menu->m_menu) continue;
    calls.cancel(menu->m_menu);
    endedNow = true;
  }
  // And one the program was not told of; each cancel gives the grab back to the one below.
  for (int left = 8; left > 0; --left) {
    void* menu = calls.GrabbingMenu();
    if (!menu) break;
    calls.cancel(menu);
    endedNow = true;
  }
  return endedNow;
}

void InputHolds::EndMouseCapture() {
  // Each window on the toolkit's stack of captures is ended in turn (a release gives the
  // capture back to the one below); the stack is short, the bound only keeps a window
  // that takes the capture again from holding the close.
  for (int left = 8; left > 0; --left) {
    wxWindow* held = wxWindow::GetCapture();
    if (!held) return;
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(held->ScreenToClient(wxGetMousePosition()));
    up.SetEventObject(held);
    held->GetEventHandler()->SafelyProcessEvent(up);
    if (wxWindow::GetCapture() == held) held->ReleaseMouse();
  }
}

}  // namespace halvory::ui

/*
 * Records keys from wxKeyEvent as MenuKey values and later replays them into the toolkit's event
 * queue for a popup menu that has just shown. Calls finds the toolkit's functions through dlsym
 * once per process. For each key, HandKeysToMenu makes a press and then a release event, writes
 * the fields of the toolkit's event record directly, attaches the default seat's keyboard, and
 * puts and frees the event. MenuKeyOf uses the toolkit's own modifier bits, so the modifiers can
 * be copied into the event state as they are.
 */
#include "ui/list/menu_keys.h"

#include <dlfcn.h>
#include <wx/menu.h>

#include <cstdint>

namespace halvory::ui {
namespace {

// The toolkit's key event, as its library lays it out (a layout its version keeps).
struct ToolkitKeyEvent {
  int type;
  void* window;
  std::int8_t sendEvent;
  std::uint32_t time;
  unsigned state;
  unsigned keyval;
  int length;
  char* string;
  std::uint16_t hardwareKeycode;
  std::uint8_t group;
  unsigned isModifier : 1;
};
constexpr int kKeyPress = 8;
constexpr int kKeyRelease = 9;
// The modifiers' bits in its mask.
constexpr std::uint32_t kShiftMask = 1u << 0, kControlMask = 1u << 2, kAltMask = 1u << 3;

// The toolkit's calls, found in the libraries it runs on.
struct KeyCalls {
  void* (*newEvent)(int) = nullptr;
  void (*put)(void*) = nullptr;
  void (*freeEvent)(void*) = nullptr;
  void* (*toplevel)(void*) = nullptr;
  void* (*windowOf)(void*) = nullptr;
  void* (*ref)(void*) = nullptr;
  void (*setDevice)(void*, void*) = nullptr;
  void* (*display)() = nullptr;
  void* (*seat)(void*) = nullptr;
  void* (*keyboard)(void*) = nullptr;
  // The names are looked up in the constructor; the function-local static in Calls runs it only
  // once.
  KeyCalls() {
    Find(newEvent, "gdk_event_new");
    Find(put, "gdk_event_put");
    Find(freeEvent, "gdk_event_free");
    Find(toplevel, "gtk_widget_get_toplevel");
    Find(windowOf, "gtk_widget_get_window");
    Find(ref, "g_object_ref");
    Find(setDevice, "gdk_event_set_device");
    Find(display, "gdk_display_get_default");
    Find(seat, "gdk_display_get_default_seat");
    Find(keyboard, "gdk_seat_get_keyboard");
  }
  bool Usable() const {
    return newEvent && put && freeEvent && toplevel && windowOf && ref && setDevice && display &&
           seat && keyboard;
  }
  template <class F>
  static void Find(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  }
};

const KeyCalls& Calls() {
  static const KeyCalls calls;
  return calls;
}

}  // namespace

RowInputs::MenuKey MenuKeyOf(const wxKeyEvent& key) {
  // The raw key code becomes the event's keyval, and the raw flags become its hardware keycode.
  return {.value = key.GetRawKeyCode(),
          .code = key.GetRawKeyFlags(),
          .modifiers = (key.ShiftDown() ? kShiftMask : 0) |
                       (key.RawControlDown() ? kControlMask : 0) | (key.AltDown() ? kAltMask : 0),
          .at = static_cast<RowInputs::KeyTime>(key.GetTimestamp())};
}

void HandKeysToMenu(wxMenu& menu, const std::vector<RowInputs::MenuKey>& keys) {
  const KeyCalls& calls = Calls();
  // Nothing is sent unless every call was found and the menu has a native widget.
  if (keys.empty() || !calls.Usable() || !menu.m_menu) return;
  // The window the menu shows in, which takes its keys.
  void* window = calls.windowOf(calls.toplevel(menu.m_menu));
  void* display = calls.display();
  void* seat = display ? calls.seat(display) : nullptr;
  void* keyboard = seat ? calls.keyboard(seat) : nullptr;
  // Without a window or a keyboard the keys are silently dropped.
  if (!window || !keyboard) return;
  for (const RowInputs::MenuKey& key : keys)
    for (const int type : {kKeyPress, kKeyRelease}) {
      void* event = calls.newEvent(type);
      // A failed allocation drops this key and every key after it.
      if (!event) return;
      auto* fields = static_cast<ToolkitKeyEvent*>(event);
      fields->window = calls.ref(window);  // the event lets go of it when freed
      fields->sendEvent = 1;
      fields->time = key.at;
      fields->state = key.modifiers;
      fields->keyval = key.value;
      // The code is narrowed to the 16 bits the field holds.
      fields->hardwareKeycode = static_cast<std::uint16_t>(key.code);
      calls.setDevice(event, keyboard);
      // The queue keeps a copy.
      calls.put(event);
      calls.freeEvent(event);
    }
}

}  // namespace halvory::ui

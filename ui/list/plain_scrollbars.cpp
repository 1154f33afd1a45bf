/*
 * Finds the toolkit's scrolled window calls once through dlsym and applies them to a wxWindow's
 * native widget, after checking the widget's type. UsePlainScrollbars and HasOverlayScrollbars
 * visit the window and its direct children. KeepScrollbars acts on the window alone and also needs
 * the policy call, which Usable does not require. Without GTK 3 each function does nothing, and
 * HasOverlayScrollbars returns false.
 */
#include "ui/list/plain_scrollbars.h"

#include <wx/window.h>

#if defined(__WXGTK3__)
#include <dlfcn.h>
#endif

namespace halvory::ui {
namespace {

#if defined(__WXGTK3__)
// The few toolkit calls needed, found in the toolkit the program already runs on (its
// development headers are not needed for three functions).
struct ScrolledWindowCalls {
  using TypeGetter = unsigned long (*)();
  using IsA = int (*)(void* instance, unsigned long type);
  using SetOverlay = void (*)(void* scrolled, int overlay);
  using GetOverlay = int (*)(void* scrolled);
  using SetPolicy = void (*)(void* scrolled, int horizontal, int vertical);
  TypeGetter type = nullptr;
  IsA isA = nullptr;
  SetOverlay set = nullptr;
  GetOverlay get = nullptr;
  SetPolicy policy = nullptr;
  // The policy call is left out here, so KeepScrollbars checks for it on its own.
  bool Usable() const { return type && isA && set && get; }
};

const ScrolledWindowCalls& Calls() {
  static const ScrolledWindowCalls calls = [] {
    ScrolledWindowCalls c;
    c.type = reinterpret_cast<ScrolledWindowCalls::TypeGetter>(
        dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type"));
    c.isA = reinterpret_cast<ScrolledWindowCalls::IsA>(
        dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    c.set = reinterpret_cast<ScrolledWindowCalls::SetOverlay>(
        dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    c.get = reinterpret_cast<ScrolledWindowCalls::GetOverlay>(
        dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_overlay_scrolling"));
    c.policy = reinterpret_cast<ScrolledWindowCalls::SetPolicy>(
        dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_policy"));
    return c;
  }();
  return calls;
}

// The toolkit's scrolled window of `window`, or null.
void* ScrolledWidget(const wxWindow& window) {
  const ScrolledWindowCalls& calls = Calls();
  void* widget = window.GetHandle();
  // The type check keeps the scrolled window calls away from any widget of another kind.
  if (!calls.Usable() || !widget || !calls.isA(widget, calls.type())) return nullptr;
  return widget;
}

template <class Visit>
void ForWindowAndChildren(const wxWindow& window, Visit visit) {
  visit(window);
  // Only direct children are visited, not their children.
  for (const wxWindow* child : window.GetChildren()) visit(*child);
}
#endif

}  // namespace

void UsePlainScrollbars(wxWindow& window) {
#if defined(__WXGTK3__)
  ForWindowAndChildren(window, [](const wxWindow& w) {
    // Passing 0 turns overlay scrolling off.
    if (void* scrolled = ScrolledWidget(w)) Calls().set(scrolled, 0);
  });
#else
  (void)window;
#endif
}

void KeepScrollbars(wxWindow& window, bool horizontal, bool vertical) {
#if defined(__WXGTK3__)
  // The toolkit's policies: always 0, never 2.
  constexpr int kAlways = 0, kNever = 2;
  // Both the scrolled widget and the policy call must exist, or nothing is changed.
  if (void* scrolled = ScrolledWidget(window); scrolled && Calls().policy)
    Calls().policy(scrolled, horizontal ? kAlways : kNever, vertical ? kAlways : kNever);
#else
  (void)window;
  (void)horizontal;
  (void)vertical;
#endif
}

bool HasOverlayScrollbars(const wxWindow& window) {
  bool overlay = false;
#if defined(__WXGTK3__)
  ForWindowAndChildren(window, [&](const wxWindow& w) {
    // Once one widget reports overlay, the || skips the get call for the rest.
    if (void* scrolled = ScrolledWidget(w)) overlay = overlay || Calls().get(scrolled) != 0;
  });
#else
  (void)window;
#endif
  return overlay;
}

}  // namespace halvory::ui

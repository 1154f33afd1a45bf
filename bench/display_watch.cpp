#include "bench/display_watch.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace halvory::bench {
namespace {

// The calls of the XTest and Damage client libraries, which the toolkit loads (their
// headers need not be installed): looked up in them by name.
using FakeKey = int (*)(Display*, unsigned keycode, Bool press, unsigned long delay);
using DamageQuery = Bool (*)(Display*, int* eventBase, int* errorBase);
using DamageCreate = XID (*)(Display*, Drawable, int level);
using DamageDestroy = void (*)(Display*, XID);
constexpr int kDamageNotify = 0;        // the extension's event, from its event base
constexpr int kReportRawRectangles = 0;  // every drawing reported as it is made
// The Damage extension's event as its client library gives it.
struct DamageNotifyEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Drawable drawable;
  XID damage;
  int level;
  Bool more;
  Time timestamp;
  XRectangle area;
  XRectangle geometry;
};

template <typename Call>
Call Look(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<Call>(dlsym(handle, name)) : nullptr;
}

double MsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
      .count();
}

}  // namespace

struct DisplayWatch::Watch {
  Display* display = nullptr;
  FakeKey fakeKey = Look<FakeKey>("libXtst.so.6", "XTestFakeKeyEvent");
  DamageQuery damageQuery = Look<DamageQuery>("libXdamage.so.1", "XDamageQueryExtension");
  DamageCreate damageCreate = Look<DamageCreate>("libXdamage.so.1", "XDamageCreate");
  DamageDestroy damageDestroy = Look<DamageDestroy>("libXdamage.so.1", "XDamageDestroy");
  int damageEvents = 0;
  XID damage = 0;  // the root's drawing, watched from a key until its menu is drawn
  int wake = -1;  // an eventfd: a key asked for, or the end
  std::atomic<char> asked{0};
  std::atomic<bool> ending{false};
  std::atomic<double> mappedMs{-1}, drawnMs{-1};
  std::thread thread;

  // The watch's thread alone from here on.
  std::chrono::steady_clock::time_point keyAt;
  bool watching = false;   // a key was given and its menu not drawn yet
  Window menu = 0;         // the menu window mapped after the key
  XRectangle menuArea{};   // where it is, on the root

  bool Open() {
    if (!fakeKey || !damageQuery || !damageCreate || !damageDestroy) return false;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    int errors = 0;
    if (!damageQuery(display, &damageEvents, &errors)) return false;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    wake = eventfd(0, EFD_CLOEXEC);
    return wake >= 0;
  }

  void Press(char letter) {
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode key = XKeysymToKeycode(display, XK_a + (letter - 'a'));
    watching = true;
    menu = 0;
    mappedMs = drawnMs = -1;
    // The drawing is watched from before the key (the server takes the requests in turn)
    // to its menu drawn, and not between keys: a report of every drawing of a window that
    // goes on drawing costs the watch and the server work beside what it measures.
    if (damage == 0)
      damage = damageCreate(display, DefaultRootWindow(display), kReportRawRectangles);
    keyAt = std::chrono::steady_clock::now();
    fakeKey(display, alt, True, CurrentTime);
    fakeKey(display, key, True, CurrentTime);
    fakeKey(display, key, False, CurrentTime);
    fakeKey(display, alt, False, CurrentTime);
    XFlush(display);
  }

  void See(XEvent& event) {
    if (!watching) return;
    if (event.type == MapNotify && event.xmap.override_redirect && menu == 0) {
      XWindowAttributes at;
      if (!XGetWindowAttributes(display, event.xmap.window, &at)) return;
      menu = event.xmap.window;
      menuArea = {static_cast<short>(at.x), static_cast<short>(at.y),
                  static_cast<unsigned short>(at.width), static_cast<unsigned short>(at.height)};
      mappedMs = MsSince(keyAt);
    } else if (event.type == ConfigureNotify && event.xconfigure.window == menu && menu != 0) {
      // The toolkit may place or size its menu after mapping it: its drawing is looked
      // for where the window is now.
      menuArea = {static_cast<short>(event.xconfigure.x), static_cast<short>(event.xconfigure.y),
                  static_cast<unsigned short>(event.xconfigure.width),
                  static_cast<unsigned short>(event.xconfigure.height)};
    } else if (event.type == damageEvents + kDamageNotify && menu != 0) {
      const XRectangle& area = reinterpret_cast<const DamageNotifyEvent&>(event).area;
      const bool inMenu = area.x < menuArea.x + menuArea.width &&
                          menuArea.x < area.x + area.width &&
                          area.y < menuArea.y + menuArea.height &&
                          menuArea.y < area.y + area.height;
      if (!inMenu) return;
      drawnMs = MsSince(keyAt);
      watching = false;
      damageDestroy(display, damage);
      damage = 0;
      XFlush(display);
    }
  }

  void Run() {
    pollfd looks[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    while (!ending.load()) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        See(event);
      }
      if (const char letter = asked.exchange(0)) {
        Press(letter);
        continue;
      }
      poll(looks, 2, -1);
      if (looks[1].revents & POLLIN) {
        std::uint64_t count;
        if (read(wake, &count, sizeof count) < 0) continue;
      }
    }
  }

  void Wake() {
    const std::uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) return;
  }

  ~Watch() {
    if (thread.joinable()) {
      ending = true;
      Wake();
      thread.join();
    }
    if (display) {
      if (damage) damageDestroy(display, damage);
      XCloseDisplay(display);
    }
    if (wake >= 0) close(wake);
  }
};

DisplayWatch::DisplayWatch() : watch_(std::make_unique<Watch>()) {
  if (!watch_->Open()) return;
  watch_->thread = std::thread([watch = watch_.get()] { watch->Run(); });
}

DisplayWatch::~DisplayWatch() = default;

bool DisplayWatch::Ready() const {
  return watch_->thread.joinable();
}

void DisplayWatch::PressAlt(char letter) {
  watch_->mappedMs = -1;
  watch_->drawnMs = -1;
  watch_->asked = letter;
  watch_->Wake();
}

double DisplayWatch::KeyToMappedMs() const {
  return watch_->mappedMs.load();
}

double DisplayWatch::KeyToDrawnMs() const {
  return watch_->drawnMs.load();
}

}  // namespace halvory::bench

#pragma once
// What the display shows, seen from the X server's side: a connection of the benchmark's
// own, on a thread of its own, gives a key as the keyboard gives it (XTest) and sees the
// menu it opens come on screen, none of it through the loop of the window it measures.
// The toolkit's menus are windows of their own that no window manager places
// (override-redirect); the watch sees each such window mapped after the key, and where it
// is placed then and after (the root's substructure), and the first drawing into it there
// (the root's damage, as the server reports it: drawing into any window on it, watched
// from each key until its menu is drawn).

#include <memory>

namespace halvory::bench {

class DisplayWatch {
 public:
  // Connects to the display DISPLAY names; Ready() says whether it could, with the XTest
  // and Damage extensions.
  DisplayWatch();
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;
  bool Ready() const;

  // Presses and lets go of Alt and `letter` (a to z) on the keyboard, given to the window
  // that has the display's focus, and from then on watches for the menu it opens; returns
  // at once. Forgets what the last key saw.
  void PressAlt(char letter);
  // Since the last PressAlt: the time from the key until a menu window was mapped, and
  // until the first drawing into it, in ms; -1 while none has been.
  double KeyToMappedMs() const;
  double KeyToDrawnMs() const;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace halvory::bench

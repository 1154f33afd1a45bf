#pragma once
// Counts the turns of the toolkit's main loop on the window thread: the count grows each
// time the loop has looked for input and timers, so two pieces of work that read the same
// count run one after the other without the window taking input between them.

#include <chrono>
#include <cstdint>

namespace halvory::ui {

class LoopTurns {
 public:
  // The count so far; the first call (window thread) sets the counter up. Where the
  // toolkit's loop cannot be watched, each call gives a new count.
  static std::uint64_t Count();
  // When the loop looked for input and timers in the turn Count gives (the steady clock's
  // reading then): what ran in the turn since (the toolkit's own work too) is the time the
  // window has not answered in it. Where the loop cannot be watched, now.
  static std::chrono::steady_clock::time_point Looked();
  // Whether input from the window system waits for the loop: events the toolkit has read
  // and not handled yet, or that wait to be read (a key, a click, a menu's showing and
  // painting). Where it cannot be known, false.
  static bool InputWaits();
};

}  // namespace halvory::ui

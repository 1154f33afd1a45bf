#pragma once
// The threads of the program's own, each of a kind that says where it stands beside the
// window thread. The window goes before the program's own workers: a background thread
// (the bid workers, the changer) runs at a lower scheduling priority than the thread that
// made it, so that on a machine whose cores are all taken a key waits for a core behind
// other programs' work alone, never behind the program's own. Work the user waits on
// directly (a save, a read of the document, a report or a wizard's download) keeps the
// priority of the thread that made it.
//
// Only the new thread's own priority is ever lowered, from the thread itself: no
// privilege is needed for it, and no other thread, nor the process, is touched.

#include <functional>
#include <thread>

namespace halvory::platform {

enum class ThreadKind {
  kAttended,    // as the thread that makes it
  kBackground,  // below the thread that makes it
};

// Puts the calling thread where its kind stands; a lowering that the system refuses leaves
// it where it was (its work is done all the same).
void TakeThreadKind(ThreadKind kind);

// Starts `body` on a new thread of `kind`, which takes its kind before `body` runs. Throws
// std::system_error as std::thread does when no thread can be had.
std::thread StartThread(ThreadKind kind, std::function<void()> body);

}  // namespace halvory::platform

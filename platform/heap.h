#pragma once
// Room on the process heap for a large amount of small allocations that are about to be
// made, such as the items of a document being loaded.
//
// Every page of memory the process touches for the first time costs a page fault, and on
// a virtual machine a fault of a 4 KiB page costs tens of microseconds: a load of a
// million items took some 500 000 of them, more time than the load's own work. The
// kernel serves memory in 2 MiB pages instead, one fault each, where the program asks for
// it (transparent huge pages in "madvise" mode, the usual setting); the C library's
// allocator does not ask for it on its own.

#include <cstddef>

namespace halvory::platform {

// While it lives, the next `bytes` of allocations of the calling thread come from room on
// the heap that the kernel fills with huge pages where it has them. The room is taken
// from the C library's main heap (the one the main thread allocates from) in one step
// and given back to the allocator at once: the allocations fill it in order. Room that is
// not used is never touched, so it costs no memory; when the guard ends, the allocator
// again gives back free room at the top of the heap as it did before. Nothing is done
// for fewer than a few megabytes, nor when the thread's allocations do not come from the
// main heap; then the allocations are made as before.
class HeapRoom {
 public:
  explicit HeapRoom(std::size_t bytes);
  ~HeapRoom();
  HeapRoom(const HeapRoom&) = delete;
  HeapRoom& operator=(const HeapRoom&) = delete;

 private:
  bool tuned_ = false;  // the allocator's settings were changed
};

}  // namespace halvory::platform

#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace halvory::platform {
namespace {

// Less than this is not worth a step of its own: a few hundred small faults.
constexpr std::size_t kLeastRoom = std::size_t{8} << 20;
// The allocator's own default for M_TRIM_THRESHOLD (glibc).
constexpr int kDefaultTrimThreshold = 128 * 1024;
// The allocator's own default for M_MMAP_MAX (glibc).
constexpr int kDefaultMmapMax = 65536;

}  // namespace

HeapRoom::HeapRoom(std::size_t bytes) {
  if (bytes < kLeastRoom) return;
  // Free room at the top of the heap is kept, not given back, until the guard ends; and
  // no allocation gets a mapping of its own meanwhile (the one below would, and so would
  // the larger buffers of a load), so that all of them come from the room. Setting
  // either also stops the allocator's own adjustment of its mapping threshold, which
  // stays at its default of 128 KiB from here on.
  mallopt(M_TRIM_THRESHOLD, -1);
  mallopt(M_MMAP_MAX, 0);
  tuned_ = true;
  void* block = std::malloc(bytes);
  if (!block) return;
  // Only the main heap grows in place, and only a block inside it is advised: a thread
  // with a heap of its own (or a main heap that could not grow in place) got it
  // elsewhere, and its room would not be used by the allocations that follow.
  const auto* heapEnd = static_cast<const char*>(sbrk(0));
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const auto end = begin + bytes;
  if (end <= reinterpret_cast<std::uintptr_t>(heapEnd)) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    // Where the kernel does not offer huge pages the advice fails, and the room is
    // still used, in small pages, as before.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  // The block joins the free room at the top of the heap, which the next allocations
  // take from in order.
  std::free(block);
}

HeapRoom::~HeapRoom() {
  if (!tuned_) return;
  mallopt(M_MMAP_MAX, kDefaultMmapMax);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
}

}  // namespace halvory::platform

#include "ui/list/row_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/heap.h"

namespace halvory::ui {

void* AllocateRowMemory(std::size_t bytes) {
  if (bytes < kRowBlockOfItsOwn) return ::operator new(bytes);
  std::size_t mapped = 0;
  void* block = platform::MapLargePages(bytes, mapped);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeRowMemory(void* block, std::size_t bytes) {
  if (bytes < kRowBlockOfItsOwn) {
    ::operator delete(block);
    return;
  }
  platform::UnmapLargePages(block, bytes);
}

void TakeMemoryNow(void* block, std::size_t bytes) {
  TakeMemoryNow(block, bytes, [](void* address, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    return madvise(address, length, MADV_POPULATE_WRITE) == 0;
#else
    static_cast<void>(address);
    static_cast<void>(length);
    return false;
#endif
  });
}

void TakeMemoryNow(void* block, std::size_t bytes,
                   const std::function<bool(void* address, std::size_t bytes)>& request) {
  if (!block || bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t to = from + bytes;
  // Every page that holds a byte of the block is the process's own, so the pages around
  // it may be asked for whole: they are taken as if written, their contents unchanged.
  std::uintptr_t at = from & ~(page - 1);
  const std::uintptr_t end = (to + page - 1) & ~(page - 1);
  while (at < end) {
    const std::uintptr_t next =
        std::min<std::uintptr_t>(end, (at + kTakenPerRequest) & ~(kTakenPerRequest - 1));
    if (!request(reinterpret_cast<void*>(at), next - at)) break;
    at = next;
  }
  // What was refused (a kernel without that advice): a write to each page, of the byte
  // already there (the first of the block's own bytes in it).
  for (at = std::max(at, from); at < to; at = (at & ~(page - 1)) + page) {
    auto* byte = reinterpret_cast<volatile unsigned char*>(at);
    *byte = *byte;
  }
}

}  // namespace halvory::ui

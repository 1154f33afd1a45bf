#include "ui/list/row_memory.h"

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

}  // namespace halvory::ui

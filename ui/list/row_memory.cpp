#include "ui/list/row_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace halvory::ui {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* AllocateRowMemory(std::size_t bytes) {
  if (bytes < kRowBlockOfItsOwn) return ::operator new(bytes);
  // A huge page must start on a 2 MiB boundary: one huge page more is mapped, and what
  // lies outside the aligned block is given back at once.
  const std::size_t size = RoundUp(bytes);
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  // Where the kernel offers no huge pages the advice fails and small pages serve.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeRowMemory(void* block, std::size_t bytes) {
  if (bytes < kRowBlockOfItsOwn) {
    ::operator delete(block);
    return;
  }
  munmap(block, RoundUp(bytes));
}

}  // namespace halvory::ui

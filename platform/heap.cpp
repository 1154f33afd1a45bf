/*
 * Hands out pieces of one mapping per Region, advised for 2 MiB pages, and makes the plain and
 * large-page mappings that OwnMappingAllocator uses. Create puts the Region record at the
 * mapping's start. Allocate moves next_ forward and counts a reference for each piece. Seal unmaps
 * the large pages past the last piece, and the Release that drops the last reference unmaps all of
 * it. bytesMapped counts region mappings only, not the allocator's blocks.
 */
#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace halvory::platform {
namespace {

// The kernel's large page: the mapping starts on one, so that every 2 MiB of it can be
// served by one.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kMostAlign = 4096;

std::atomic<std::size_t> bytesMapped{0};

// `to` must be a power of two: RoundUp(100, 64) adds 63 to get 163 and clears the low six bits,
// giving 128.
std::uintptr_t RoundUp(std::uintptr_t value, std::size_t to) {
  return (value + to - 1) & ~static_cast<std::uintptr_t>(to - 1);
}

}  // namespace

// The first piece starts past the record, rounded up to 64 bytes, so no piece overlaps it.
Region::Region(char* base, std::size_t mapped)
    : base_(base), mapped_(mapped), next_(base + RoundUp(sizeof(Region), 64)) {}

Region* Region::Create(std::size_t capacity) {
  if (capacity > (std::size_t{1} << 46)) return nullptr;
  std::size_t size = 0;
  void* base = MapLargePages(capacity + sizeof(Region), size);
  if (!base) return nullptr;
  bytesMapped += size;
  return new (base) Region(static_cast<char*>(base), size);
}

void* Region::Allocate(std::size_t bytes, std::size_t align) {
  if (align > kMostAlign) return nullptr;
  const auto at = RoundUp(reinterpret_cast<std::uintptr_t>(next_), align);
  const auto end = reinterpret_cast<std::uintptr_t>(base_) + mapped_;
  // Testing at > end first keeps end - at from wrapping, and comparing bytes with it avoids
  // computing at + bytes, which could overflow.
  if (at > end || bytes > end - at) return nullptr;
  next_ = reinterpret_cast<char*>(at + bytes);
  references_.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<void*>(at);
}

bool Region::Contains(const void* p) const {
  const auto* c = static_cast<const char*>(p);
  return c >= base_ && c < base_ + mapped_;
}

void Region::Seal() {
  // With 3 MiB used of 64 MiB mapped, 4 MiB stay and 60 MiB are unmapped. next_ is then set to the
  // end, so no further piece of nonzero size fits.
  const std::size_t used = RoundUp(static_cast<std::size_t>(next_ - base_), kLargePage);
  if (used < mapped_) {
    munmap(base_ + used, mapped_ - used);
    bytesMapped -= mapped_ - used;
    mapped_ = used;
  }
  next_ = base_ + mapped_;
}

void Region::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Base and size are copied out first because the record lives inside the mapping and cannot be
  // read once it is destroyed.
  const std::size_t size = mapped_;
  char* base = base_;
  this->~Region();
  bytesMapped -= size;
  munmap(base, size);
}

void* MapLargePages(std::size_t bytes, std::size_t& mapped) {
  const std::size_t size = RoundUp(bytes, kLargePage);
  // Mapped with a large page of slack, then cut to start on a large page.
  void* whole = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (whole == MAP_FAILED) return nullptr;
  auto* raw = static_cast<char*>(whole);
  char* base = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(raw), kLargePage));
  if (base > raw) munmap(raw, static_cast<std::size_t>(base - raw));
  // For 3 MiB, size is 4 MiB and 6 MiB are mapped. When raw lies 1 MiB past a 2 MiB boundary, base
  // is raw + 1 MiB, that 1 MiB before it is unmapped, and after is 1 MiB.
  const std::size_t after = static_cast<std::size_t>(raw + size + kLargePage - (base + size));
  if (after > 0) munmap(base + size, after);
  // Where the kernel offers no huge pages the advice fails, and the room is used in small
  // pages.
  madvise(base, size, MADV_HUGEPAGE);
  mapped = size;
  return base;
}

void UnmapLargePages(void* block, std::size_t bytes) {
  munmap(block, RoundUp(bytes, kLargePage));
}

void* MapBlock(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void UnmapBlock(void* block, std::size_t bytes) {
  munmap(block, bytes);
}

std::size_t RegionBytesMapped() {
  return bytesMapped.load();
}

void ReturnFreeMemory() {
  malloc_trim(0);
}

}  // namespace halvory::platform

#pragma once
// Memory for the rows of the bid list. A rebuild fills 100 000 rows of about a kilobyte
// each right after it makes room for them, in memory the process has never touched: in
// pages of 4 KiB that is a page fault every four rows, more time than making the rows.
// A block as large as that gets pages of its own, advised for huge pages (a fault per
// 2 MiB where the kernel has them), and goes back to the system whole when it is freed;
// smaller blocks come from the heap as usual.

#include <cstddef>
#include <functional>

namespace halvory::ui {

// Blocks of this size or more get pages of their own.
inline constexpr std::size_t kRowBlockOfItsOwn = std::size_t{4} << 20;

// Room for `bytes`, aligned as operator new aligns; std::bad_alloc when there is none.
void* AllocateRowMemory(std::size_t bytes);
// Frees what AllocateRowMemory(bytes) gave.
void FreeRowMemory(void* block, std::size_t bytes);

// Takes the memory of `bytes` at `block` (room of this process, written or not) from the
// system now, leaving what it holds as it is: the page faults that its first writes
// would cost, and the kernel's clearing of its pages, are paid on this thread. A window
// that has another thread make the room for a million rows has it take the memory too,
// so that building the rows faults none of it in on the window thread.
//
// The memory is asked for kTakenPerRequest at a time: the system holds the process's map
// of its memory for the whole of one request, and a thread that maps or unmaps memory
// meanwhile (the window thread's heap growing) waits for it; a gigabyte in one request
// froze the window for seconds.
void TakeMemoryNow(void* block, std::size_t bytes);
inline constexpr std::size_t kTakenPerRequest = std::size_t{2} << 20;
// The same with `request(address, bytes)` asking for whole pages, aligned to
// kTakenPerRequest where it can be; when it refuses one (false), the pages from there on
// are taken by a write to each.
void TakeMemoryNow(void* block, std::size_t bytes,
                   const std::function<bool(void* address, std::size_t bytes)>& request);

template <class T>
struct RowAllocator {
  using value_type = T;
  RowAllocator() = default;
  template <class U>
  RowAllocator(const RowAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(AllocateRowMemory(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) { FreeRowMemory(block, count * sizeof(T)); }
  template <class U>
  bool operator==(const RowAllocator<U>&) const {
    return true;
  }
};

}  // namespace halvory::ui

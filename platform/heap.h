#pragma once
// Memory for a large number of objects built together, such as the items of a document
// being loaded, and the return of freed memory to the system.
//
// Every page of memory the process touches for the first time costs a page fault, and on
// a virtual machine a fault of a 4 KiB page costs tens of microseconds: a load of a
// million items took some 500 000 of them, more time than the load's own work. The
// kernel serves memory in 2 MiB pages instead, one fault each, where the program asks for
// it (transparent huge pages in "madvise" mode, the usual setting). A Region asks for it
// in a mapping of its own; the C library's allocator and its settings are left alone, so
// the rest of the process allocates as it always does.

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <string>

namespace halvory::platform {

// A mapping of its own, advised for huge pages, that pieces are carved from in order. A
// region is counted: its maker holds one reference and every piece carved holds one;
// when the last is released the whole mapping goes back to the system at once. Pieces
// are never freed one by one. Carving is for one thread at a time; releasing is safe on
// any thread.
class Region {
 public:
  // A region with room for `capacity` bytes of pieces, held by the caller; null when
  // the system gives no mapping. Room that is not used is never touched, so it costs
  // no memory.
  static Region* Create(std::size_t capacity);

  // A piece of `bytes` aligned to `align` (a power of two, at most 4096), which holds a
  // reference; null when the region is full or sealed (the caller then allocates
  // elsewhere).
  void* Allocate(std::size_t bytes, std::size_t align);
  // Whether `p` lies in the region's room.
  bool Contains(const void* p) const;
  // No more pieces are carved: the room that was never used is given back.
  void Seal();
  // Drops one reference: a piece's or the maker's.
  void Release();

  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

 private:
  Region(char* base, std::size_t mapped);
  ~Region() = default;

  char* const base_;    // the mapping; the region's own record is at its start
  std::size_t mapped_;  // bytes mapped from base_
  char* next_;          // the next free byte
  std::atomic<std::size_t> references_{1};
};

// The maker's reference to a region, released when the holder ends.
class RegionHold {
 public:
  explicit RegionHold(std::size_t capacity) : region_(Region::Create(capacity)) {}
  ~RegionHold() {
    if (region_) region_->Release();
  }
  RegionHold(const RegionHold&) = delete;
  RegionHold& operator=(const RegionHold&) = delete;
  Region* get() const { return region_; }

 private:
  Region* region_;
};

// A mapping of its own for `bytes`, rounded up to whole large pages of 2 MiB, starting on
// one and advised for huge pages (where the kernel offers none, small pages serve); the
// rounded size in `mapped`. Null when the system gives no mapping.
void* MapLargePages(std::size_t bytes, std::size_t& mapped);
// Unmaps what MapLargePages(bytes) gave.
void UnmapLargePages(void* block, std::size_t bytes);

// A block of `bytes` on a mapping of its own, in whole pages, that nothing else shares;
// null when the system gives none.
void* MapBlock(std::size_t bytes);
// Gives back to the system at once what MapBlock(bytes) gave.
void UnmapBlock(void* block, std::size_t bytes);

// Blocks from this size on get a mapping of their own from OwnMappingAllocator: the size
// from which the C library's allocator itself maps a block of its own, as it starts.
inline constexpr std::size_t kOwnMappingFrom = std::size_t{128} << 10;
// Blocks from this size on get theirs in large pages (MapLargePages): a block taken
// afresh costs a few faults of 2 MiB rather than one for every 4 KiB.
inline constexpr std::size_t kLargePagesFrom = std::size_t{1} << 20;

// The allocator of a buffer that may grow far past its usual size, such as a reply's body
// or tree: a block of kOwnMappingFrom bytes or more gets a mapping of its own (in large
// pages from kLargePagesFrom on) and goes back to the system the moment it is freed, on
// any thread; smaller ones come from the heap. Reusing such a block is for its owner to
// do: it keeps the buffer rather than free it (see ThreadLent). The C library's allocator, given
// back a large block, keeps its memory for the next blocks of that size in the heap of the thread
// that freed it, where a return of free memory (ReturnFreeMemory) does not reach it: the free room
// at the top of a worker thread's heap stays with the process. A block it never saw leaves nothing
// behind.
template <class T>
struct OwnMappingAllocator {
  using value_type = T;

  OwnMappingAllocator() = default;
  template <class U>
  OwnMappingAllocator(const OwnMappingAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnMappingFrom) return static_cast<T*>(::operator new(bytes));
    std::size_t mapped = 0;
    void* block = bytes < kLargePagesFrom ? MapBlock(bytes) : MapLargePages(bytes, mapped);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnMappingFrom)
      ::operator delete(p);
    else if (bytes < kLargePagesFrom)
      UnmapBlock(p, bytes);
    else
      UnmapLargePages(p, bytes);
  }

  friend bool operator==(const OwnMappingAllocator&, const OwnMappingAllocator&) { return true; }
};

// A text that may grow far past its usual size (a reply's body, or a copy of one): see
// OwnMappingAllocator.
using OwnMappedString = std::basic_string<char, std::char_traits<char>, OwnMappingAllocator<char>>;

// `count` units of a plain type, not initialised, from OwnMappingAllocator; empty when made
// or moved from. Reset frees what it holds, then takes `count` units.
template <class T>
class OwnMappedArray {
 public:
  OwnMappedArray() = default;
  ~OwnMappedArray() { Reset(); }
  OwnMappedArray(OwnMappedArray&& other) noexcept : units_(other.units_), count_(other.count_) {
    other.units_ = nullptr;
    other.count_ = 0;
  }
  OwnMappedArray& operator=(OwnMappedArray&& other) noexcept {
    if (this != &other) {
      Reset();
      units_ = other.units_;
      count_ = other.count_;
      other.units_ = nullptr;
      other.count_ = 0;
    }
    return *this;
  }

  void Reset(std::size_t count = 0) {
    if (units_) OwnMappingAllocator<T>().deallocate(units_, count_);
    units_ = nullptr;
    count_ = 0;
    if (count > 0) {
      units_ = OwnMappingAllocator<T>().allocate(count);
      count_ = count;
    }
  }
  T* get() const { return units_; }
  std::size_t size() const { return count_; }

 private:
  T* units_ = nullptr;
  std::size_t count_ = 0;
};

// Bytes mapped by the regions that live now: what they cost the process at most.
std::size_t RegionBytesMapped();

// Gives the memory that the C library's allocator holds free back to the system (the
// free room of every heap, not only at its top). Worth its cost after a large release;
// safe on any thread.
void ReturnFreeMemory();

}  // namespace halvory::platform

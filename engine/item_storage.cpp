#include "engine/item_storage.h"

#include <cstddef>
#include <new>

namespace halvory {
namespace {

// The region of the load that this thread is running, if any.
thread_local platform::Region* currentRegion = nullptr;

// Each item starts with a word that names the region it was carved from (none: the
// heap), padded to the alignment that new gives.
constexpr std::size_t kItemHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(kItemHeader >= sizeof(platform::Region*));

// The share count of an item, carved from its region while it has room.
template <typename T>
struct RegionAllocator {
  using value_type = T;
  explicit RegionAllocator(platform::Region* r) : region(r) {}
  template <typename U>
  RegionAllocator(const RegionAllocator<U>& other) : region(other.region) {}

  T* allocate(std::size_t n) {
    if (void* p = region->Allocate(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (region->Contains(p))
      region->Release();
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const RegionAllocator<U>& other) const {
    return region == other.region;
  }

  platform::Region* region;
};

}  // namespace

ItemRegionScope::ItemRegionScope(platform::Region* region) : previous_(currentRegion) {
  currentRegion = region;
}

ItemRegionScope::~ItemRegionScope() {
  currentRegion = previous_;
}

std::shared_ptr<Bump> ShareItem(std::unique_ptr<Bump> item, platform::Region* region) {
  if (!region) return std::shared_ptr<Bump>(std::move(item));
  return std::shared_ptr<Bump>(item.release(), std::default_delete<Bump>(),
                               RegionAllocator<Bump>(region));
}

void* Bump::operator new(std::size_t size) {
  platform::Region* region = currentRegion;
  void* block = region ? region->Allocate(size + kItemHeader, kItemHeader) : nullptr;
  if (!block) {
    region = nullptr;
    block = ::operator new(size + kItemHeader);
  }
  *static_cast<platform::Region**>(block) = region;
  return static_cast<char*>(block) + kItemHeader;
}

void Bump::operator delete(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kItemHeader;
  if (platform::Region* region = *static_cast<platform::Region**>(block))
    region->Release();
  else
    ::operator delete(block);
}

}  // namespace halvory

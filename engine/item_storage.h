#pragma once
// Where the items of a document being loaded live: a region of their own (platform/heap.h),
// built in order as the load reads them, in large pages, and given back to the system
// whole once the last of them is gone. Items built any other way come from the heap.

#include <memory>

#include "engine/bump.h"
#include "platform/heap.h"

namespace halvory {

// While it lives, the items that this thread builds with new are carved from `region`
// (null: from the heap), as long as it has room; then from the heap.
class ItemRegionScope {
 public:
  explicit ItemRegionScope(platform::Region* region);
  ~ItemRegionScope();
  ItemRegionScope(const ItemRegionScope&) = delete;
  ItemRegionScope& operator=(const ItemRegionScope&) = delete;

 private:
  platform::Region* previous_;
};

// `item` shared, its share count carved from `region` too when it has room.
std::shared_ptr<Bump> ShareItem(std::unique_ptr<Bump> item, platform::Region* region);

}  // namespace halvory

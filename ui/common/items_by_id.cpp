/*
 * Returns the items for the listed ids in the order of the ids, not of the items, and skips ids
 * that no item has.
 */
#include "ui/common/items_by_id.h"

#include <unordered_map>

namespace halvory::ui {

std::vector<std::shared_ptr<Bump>> ItemsWithIds(const BumpList& items,
                                                const std::vector<int>& ids) {
  // One pass over the items, each placed at its id's place in `ids`.
  std::unordered_map<int, size_t> slotOf;
  slotOf.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) slotOf.emplace(ids[i], i);
  std::vector<std::shared_ptr<Bump>> slots(ids.size());
  for (const auto& item : items) {
    const auto slot = slotOf.find(item->GetItemId());
    // Only the first item with an id fills its slot; a repeated id in `ids` keeps only its first
    // place.
    if (slot != slotOf.end() && !slots[slot->second]) slots[slot->second] = item;
  }
  std::vector<std::shared_ptr<Bump>> found;
  found.reserve(ids.size());
  for (auto& item : slots)
    if (item) found.push_back(std::move(item));
  return found;
}

}  // namespace halvory::ui

#include "ui/list/item_walk.h"

#include <atomic>

namespace halvory::ui {
namespace {

// Every walk takes a mark of its own; 0 is the mark of an item no walk has met.
std::uint32_t NewMark() {
  static std::atomic<std::uint32_t> last{0};
  std::uint32_t mark = last.fetch_add(1) + 1;
  if (mark == 0) mark = last.fetch_add(1) + 1;
  return mark;
}

}  // namespace

void ItemWalk::Begin() {
  mark_ = NewMark();
  going_ = true;
  next_ = 0;
  lastMet_.reset();
}

void ItemWalk::Clear() {
  going_ = false;
  next_ = 0;
  lastMet_.reset();
}

long ItemWalk::Step(const BumpList& items, long count, const Meet& meet,
                    const std::function<bool()>& outOfTime) {
  if (!going_) return 0;
  // The list was edited before the walk's place since the last step: the walk goes over it
  // again from the first item, passing over the items it met by their mark.
  if (next_ > 0 && (items.size() != size_ || items[next_ - 1] != lastMet_)) next_ = 0;
  long met = 0;
  std::size_t looked = 0;
  while (next_ < items.size() && (count < 0 || met < count)) {
    const std::shared_ptr<Bump>& item = items[next_++];
    if (item->WalkMark(kind_) != mark_) {
      item->SetWalkMark(kind_, mark_);
      meet(item);
      ++met;
    }
    if (outOfTime && ++looked % kItemsPerTimeLook == 0 && next_ < items.size() && outOfTime())
      break;
  }
  if (next_ >= items.size()) {
    Clear();
    return met;
  }
  lastMet_ = next_ > 0 ? items[next_ - 1] : nullptr;
  size_ = items.size();
  return met;
}

}  // namespace halvory::ui

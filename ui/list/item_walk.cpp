#include "ui/list/item_walk.h"

#include <atomic>

namespace halvory::ui {
// Every walk takes a mark of its own; 0 is the mark of an item no walk has met.
std::uint32_t ItemWalk::NewMark() {
  static std::atomic<std::uint32_t> last{0};
  std::uint32_t mark = last.fetch_add(1) + 1;
  if (mark == 0) mark = last.fetch_add(1) + 1;
  return mark;
}

void ItemWalk::Begin() {
  mark_ = NewMark();
  going_ = true;
  next_ = 0;
  looked_ = 0;
}

void ItemWalk::Clear() {
  going_ = false;
  next_ = 0;
}

long ItemWalk::Step(const BidList& items, long count, const Meet& meet,
                    const std::function<bool()>& outOfTime) {
  if (!going_) return 0;
  // The list was edited since the last step: the place follows the items taken out before
  // it; a list replaced whole is walked from its start, the items met passed over by their
  // mark.
  if (next_ > 0 && items.Edits() != edits_) next_ = items.PlaceAfter(edits_, next_).value_or(0);
  long met = 0;
  std::size_t looked = 0;
  while (next_ < items.size() && (count < 0 || met < count)) {
    const std::shared_ptr<Bump>& item = items[next_++];
    ++looked_;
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
  edits_ = items.Edits();
  return met;
}

}  // namespace halvory::ui

#pragma once
// A walk of the window thread over the document's items in their order, carried out a
// slice at a time so that the window answers between slices. The walk goes by its place
// in the document's own list (no copy of a million items is made), and meets each item
// exactly once: it marks every item it meets, so a list edited between two slices (items
// deleted, an edited item moved to the end, items added) costs it at most one look over
// the items it met already, never a second meeting or a missed item.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/halvory_doc.h"

namespace halvory::ui {

class ItemWalk {
 public:
  // The kinds of walk, each with its own mark on the items: walks of different kinds may
  // go on at the same time, walks of one kind one after another.
  enum Kind { kStartWalk = 0, kTickWalk = 1, kStopWalk = 2 };
  static_assert(kStopWalk < Bump::kWalkKinds);
  // A step looks at the clock every this many items.
  static constexpr std::size_t kItemsPerTimeLook = 64;

  using Meet = std::function<void(const std::shared_ptr<Bump>& item)>;

  explicit ItemWalk(Kind kind) : kind_(kind) {}

  // A new walk from the first item: every item is to be met again.
  void Begin();
  // Ends the walk: the items not met yet are left alone.
  void Clear();
  bool Done() const { return !going_; }

  // Meets up to `count` more items of `items` (every item left when negative), in the
  // list's order, each passed to `meet`; returns how many it met. `outOfTime`, asked every
  // kItemsPerTimeLook items looked at, ends the step early; the next step goes on from
  // there. The walk is done when it has reached the end of the list. `meet` must not
  // change the list.
  long Step(const BumpList& items, long count, const Meet& meet,
            const std::function<bool()>& outOfTime = {});
  // The item counts as met: the walk passes over it.
  void PassOver(Bump& item) const {
    if (going_) item.SetWalkMark(kind_, mark_);
  }

 private:
  Kind kind_;
  std::uint32_t mark_ = 0;
  bool going_ = false;
  std::size_t next_ = 0;  // the list's place where the walk goes on
  // The item before that place and the list's size when the last step ended: when the
  // item stands there no more or the size changed, the list was edited, and the walk goes
  // over it again from the first item, passing over what it met by its mark.
  std::shared_ptr<Bump> lastMet_;
  std::size_t size_ = 0;
};

}  // namespace halvory::ui

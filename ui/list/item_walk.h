#pragma once
// A walk of the window thread over the document's items in their order, carried out a
// slice at a time so that the window answers between slices. The walk goes by its place
// in the document's own list (no copy of a million items is made), and meets each item
// exactly once: after each gap it asks the list where its place stands now (the list
// counts its edits and keeps which places each took items from), so items deleted, moved
// to the end or added between two slices cost it nothing in proportion to the items it
// met already; its mark on every item it meets passes over an item met before that an
// edit moved ahead of it. A list replaced whole is walked from its start.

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
  // A command's take of the selected rows' items (TakeSelection) marks them with a kind of
  // its own.
  enum Kind { kStartWalk = 0, kTickWalk = 1, kStopWalk = 2, kStateWalk = 3, kSelectionWalk = 4 };
  static_assert(kSelectionWalk < Bump::kWalkKinds);
  // A step looks at the clock every this many items: few, as the rows' update looks at
  // its clock (BidRows::kRowsPerTimeLook), for an item whose memory misses every cache
  // costs many times its quiet time on a loaded machine.
  static constexpr std::size_t kItemsPerTimeLook = 16;

  using Meet = std::function<void(const std::shared_ptr<Bump>& item)>;

  explicit ItemWalk(Kind kind) : kind_(kind) {}

  // A mark no walk has used yet (never 0, the mark of an item no walk has met).
  static std::uint32_t NewMark();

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
  long Step(const BidList& items, long count, const Meet& meet,
            const std::function<bool()>& outOfTime = {});
  // How many places of the list the walk has looked at since it began: each item once,
  // and again only when an edit moved it past the walk's place.
  std::size_t Looked() const { return looked_; }
  // The item counts as met: the walk passes over it.
  void PassOver(Bump& item) const {
    if (going_) item.SetWalkMark(kind_, mark_);
  }

 private:
  Kind kind_;
  std::uint32_t mark_ = 0;
  bool going_ = false;
  std::size_t next_ = 0;  // the list's place where the walk goes on
  // The list's count of edits when the last step ended.
  std::uint64_t edits_ = 0;
  std::size_t looked_ = 0;
};

}  // namespace halvory::ui

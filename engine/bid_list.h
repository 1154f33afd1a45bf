#pragma once
// The document's list of bid items, edited only through its own calls, each of which it
// counts. A walk that goes over the list a slice at a time by its place in it (the window's
// start, stop and minute walks) asks the list after each gap where its place stands now:
// the list keeps, for its recent edits, which places each one took items from, so a walk's
// place follows every item taken out before it (deleted, or moved to the end) and the walk
// neither meets an item twice nor passes one by, whatever edits come between its slices,
// at no cost in proportion to the items it met already.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bump.h"

namespace halvory {

using BumpList = std::vector<std::shared_ptr<Bump>>;

class BidList {
 public:
  // The list keeps this many of its last edits that took items out, and the places of
  // this many items taken out at most; a walk whose last slice came before the edits kept
  // learns only that it must look again from the start.
  static constexpr std::size_t kKeptEdits = 4096;
  static constexpr std::size_t kKeptPlaces = std::size_t{1} << 20;

  BidList() = default;
  BidList(BumpList items) : items_(std::move(items)) {}  // NOLINT: a list as the items it holds
  // A list taken whole in place of the old one is one edit (every place is new).
  BidList& operator=(BumpList items);
  BidList(const BidList&) = delete;
  BidList& operator=(const BidList&) = delete;

  // --- Reading ---
  const BumpList& Items() const { return items_; }
  operator const BumpList&() const { return items_; }  // NOLINT: read as the items it holds
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::shared_ptr<Bump>& operator[](std::size_t at) const { return items_[at]; }
  const std::shared_ptr<Bump>& front() const { return items_.front(); }
  const std::shared_ptr<Bump>& back() const { return items_.back(); }
  BumpList::const_iterator begin() const { return items_.begin(); }
  BumpList::const_iterator end() const { return items_.end(); }

  // --- Editing: each call is one edit ---
  // Adds an item at the end (no place before it changes).
  void push_back(std::shared_ptr<Bump> item);
  // Moves the item to the end; false when the list does not hold it.
  bool MoveToEnd(const std::shared_ptr<Bump>& item);
  // Takes out every item `doomed` says so of, keeping the order of the others; returns how
  // many went.
  std::size_t RemoveIf(const std::function<bool(const Bump& item)>& doomed);
  // Takes `kept` in place of the list's items, `taken` holding the places (ascending) of
  // the items it leaves out, every other item in its order: one edit that takes those
  // items out, as RemoveIf does, the kept list made aside beforehand (a slice at a time,
  // with nothing else editing the list meanwhile). Hands the old items over. Throws
  // std::invalid_argument, the list left as it was, when the counts do not add up.
  BumpList RemoveTaken(BumpList kept, std::vector<std::size_t> taken);
  // Takes `items` in place of the list's and hands the old ones over.
  BumpList Replace(BumpList items);
  // Empties the list and hands its items over.
  BumpList Take() { return Replace({}); }
  void clear() { *this = BumpList{}; }

  // --- Walking ---
  // How many edits the list has had.
  std::uint64_t Edits() const { return edits_; }
  // A walk stood at `place` when the list had had `edits` edits, every item before it met:
  // the place where it stands now, with every item before it met and every item it had not
  // met at or after it. Nothing (look again from the start) when the list was replaced
  // since, or when edits that far back are no longer kept.
  std::optional<std::size_t> PlaceAfter(std::uint64_t edits, std::size_t place) const;

 private:
  struct Edit {
    std::uint64_t number = 0;
    // The places the edit took items from, in the order of the list as it was before it,
    // ascending; none for a list replaced whole.
    std::vector<std::size_t> taken;
    bool replaced = false;
  };
  void Log(Edit edit);

  BumpList items_;
  std::uint64_t edits_ = 0;
  std::deque<Edit> log_;
  std::size_t loggedPlaces_ = 0;
  // The edits up to this number are no longer kept.
  std::uint64_t forgotten_ = 0;
};

}  // namespace halvory

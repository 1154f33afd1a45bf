/*
 * Holds the bid items together with a bounded log of the edits that took items out, so that
 * PlaceAfter can carry a walk's place across later edits. Every editing call counts in edits_.
 * push_back logs nothing, since no earlier place moves. Removals log their old places in ascending
 * order, and Replace logs an edit that sends older walks back to the start.
 */
#include "engine/bid_list.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace halvory {

BidList& BidList::operator=(BumpList items) {
  Replace(std::move(items));
  return *this;
}

// The swap leaves the old items in the argument, which is handed back.
BumpList BidList::Replace(BumpList items) {
  items.swap(items_);
  Log(Edit{++edits_, {}, true});
  return items;
}

void BidList::push_back(std::shared_ptr<Bump> item) {
  items_.push_back(std::move(item));
  // No place before the end changes: nothing to keep for the walks.
  ++edits_;
}

bool BidList::MoveToEnd(const std::shared_ptr<Bump>& item) {
  const auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return false;
  const std::size_t at = static_cast<std::size_t>(found - items_.begin());
  // The rotate shifts every later item down by one, so the move is logged as taking out place
  // `at`, like a deletion.
  std::rotate(found, found + 1, items_.end());
  Log(Edit{++edits_, {at}, false});
  return true;
}

std::size_t BidList::RemoveIf(const std::function<bool(const Bump& item)>& doomed) {
  std::vector<std::size_t> taken;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < items_.size(); ++at) {
    if (doomed(*items_[at])) {
      taken.push_back(at);
      continue;
    }
    if (kept != at) items_[kept] = std::move(items_[at]);
    ++kept;
  }
  items_.resize(kept);
  const std::size_t removed = taken.size();
  // When nothing went, no edit is counted.
  if (removed > 0) Log(Edit{++edits_, std::move(taken), false});
  return removed;
}

BumpList BidList::RemoveTaken(BumpList kept, std::vector<std::size_t> taken) {
  // Checked before the swap, so a throw leaves the list as it was.
  if (kept.size() + taken.size() != items_.size() ||
      (!taken.empty() && taken.back() >= items_.size()))
    throw std::invalid_argument("the kept items and the places taken do not make the list");
  kept.swap(items_);
  if (!taken.empty()) Log(Edit{++edits_, std::move(taken), false});
  return kept;
}

void BidList::Log(Edit edit) {
  loggedPlaces_ += edit.taken.size();
  log_.push_back(std::move(edit));
  // The newest edit is always kept.
  while (log_.size() > 1 && (log_.size() > kKeptEdits || loggedPlaces_ > kKeptPlaces)) {
    loggedPlaces_ -= log_.front().taken.size();
    // Walks that stood before this number can no longer be followed.
    forgotten_ = log_.front().number;
    log_.pop_front();
  }
}

std::optional<std::size_t> BidList::PlaceAfter(std::uint64_t edits, std::size_t place) const {
  if (edits == edits_) return place;
  if (edits < forgotten_) return std::nullopt;
  // The edits since, oldest first: each takes its items out of the list the one before it
  // left.
  auto edit = std::upper_bound(log_.begin(), log_.end(), edits,
                               [](std::uint64_t n, const Edit& e) { return n < e.number; });
  for (; edit != log_.end(); ++edit) {
    if (edit->replaced) return std::nullopt;
    // Subtracts the taken places below `place`: for place 5 and taken {1,5,7}, two are at or
    // below, so the walk now stands at 4.
    place -= static_cast<std::size_t>(
        std::lower_bound(edit->taken.begin(), edit->taken.end(), place) - edit->taken.begin());
  }
  return place;
}

}  // namespace halvory

/*
 * Keeps the looks of the rows in the visible span. Span moves the span and keeps the rows it
 * shares with the old one, Drawn records one row's look, and Changed sets the span and then
 * compares each row's current look with the one drawn.
 */
#include "ui/list/row_looks.h"

#include <algorithm>

namespace halvory::ui {

void DrawnLooks::Span(int begin, int end) {
  end = std::max(begin, end);
  if (begin == begin_ && end - begin == static_cast<int>(looks_.size())) return;
  // A moved span keeps the rows both spans share. From [10, 20) to [15, 25), rows 15 to 19 keep
  // their looks and rows 20 to 24 start unknown (place -1).
  std::vector<RowLook> kept(static_cast<size_t>(end - begin));
  // What is known of the rows both spans hold stays.
  for (int row = std::max(begin, begin_); row < std::min(end, begin_ + static_cast<int>(looks_.size()));
       ++row)
    kept[static_cast<size_t>(row - begin)] = looks_[static_cast<size_t>(row - begin_)];
  begin_ = begin;
  looks_ = std::move(kept);
}

void DrawnLooks::Drawn(int row, const RowLook& look) {
  if (row >= begin_ && row < begin_ + static_cast<int>(looks_.size()))
    looks_[static_cast<size_t>(row - begin_)] = look;
}

std::vector<DrawnLooks::Change> DrawnLooks::Changed(
    int begin, int end, const std::function<RowLook(int row)>& look) {
  Span(begin, end);
  std::vector<Change> changed;
  for (int row = begin_; row < begin_ + static_cast<int>(looks_.size()); ++row) {
    const RowLook& drawn = looks_[static_cast<size_t>(row - begin_)];
    // A row not yet drawn whole (place -1) counts as changed, whatever its look is now.
    if (drawn.place < 0 || !(look(row) == drawn)) changed.push_back({row, drawn});
  }
  return changed;
}

}  // namespace halvory::ui

#include "ui/analytics/tree_rows.h"

#include <climits>

namespace halvory::ui {

int TreeRows::InsertItem(const std::string& text, int image, int level) {
  TreeRow row;
  row.level = level;
  row.image = image;
  row.cells.resize(static_cast<size_t>(columnCount_ > 0 ? columnCount_ : 1));
  row.cells[0] = text;
  rows_.push_back(std::move(row));
  return size() - 1;
}

void TreeRows::SetItemText(int index, int column, const std::string& text) {
  if (index < 0 || index >= size()) return;
  auto& cells = rows_[static_cast<size_t>(index)].cells;
  if (column < 0 || column >= static_cast<int>(cells.size())) return;
  cells[static_cast<size_t>(column)] = text;
}

bool TreeRows::HasChildren(int index) const {
  return index + 1 < size() && rows_[index + 1].level > rows_.at(index).level;
}

int TreeRows::Parent(int index) const {
  const int level = rows_.at(index).level;
  for (int i = index - 1; i >= 0; --i)
    if (rows_[i].level < level) return i;
  return -1;
}

void TreeRows::Expand(int index, bool recursive) {
  rows_.at(index).collapsed = false;
  if (!recursive) return;
  const int level = rows_[index].level;
  for (int i = index + 1; i < size() && rows_[i].level > level; ++i) rows_[i].collapsed = false;
}

void TreeRows::Collapse(int index) {
  rows_.at(index).collapsed = true;
}

std::vector<int> TreeRows::VisibleRows() const {
  std::vector<int> visible;
  int hiddenBelow = INT_MAX;  // rows deeper than this level are hidden
  for (int i = 0; i < size(); ++i) {
    if (rows_[i].level > hiddenBelow) continue;
    hiddenBelow = rows_[i].collapsed ? rows_[i].level : INT_MAX;
    visible.push_back(i);
  }
  return visible;
}

int TreeRows::OnLeft(int index) {
  if (index < 0 || index >= size()) return index;
  if (IsExpanded(index)) {
    Collapse(index);
    return index;
  }
  const int parent = Parent(index);
  return parent >= 0 ? parent : index;
}

int TreeRows::OnRight(int index) {
  if (index < 0 || index >= size()) return index;
  if (!IsExpanded(index)) {
    Expand(index);
    return index;
  }
  return HasChildren(index) ? index + 1 : index;
}

int TreeRows::OnExpandAll(int index) {
  if (index >= 0 && index < size() && !IsExpanded(index)) Expand(index, true);
  return index;
}

}  // namespace halvory::ui

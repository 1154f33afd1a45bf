/*
 * Keeps a tree as a flat list of rows in which a row's descendants are the rows right after it
 * with a greater level, each row with its own collapsed flag. ShownRows makes the visible lines
 * from it by one walk in model order, skipping every row deeper than the nearest collapsed row
 * above it. The walk runs at once (Update) or in steps (Begin, then Build until true). Each
 * replace, empty, copy or move gives new stamps, and lines whose stamp no longer matches their
 * rows' stamp count as none.
 */
#include "ui/analytics/tree_rows.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace halvory::ui {

std::uint64_t TreeRows::NewStamp() {
  // Rows are made on the report's worker as well as on the window thread.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// The copy's stamp comes from the member's initializer, so it is a new one.
TreeRows::TreeRows(const TreeRows& other) : columnCount_(other.columnCount_), rows_(other.rows_) {}

TreeRows::TreeRows(TreeRows&& other) noexcept
    : columnCount_(other.columnCount_), rows_(std::move(other.rows_)) {
  // A moved-from vector's contents are unspecified; clearing and restamping the source makes lines
  // made from it stop reading it.
  other.rows_.clear();
  other.stamp_ = NewStamp();
}

TreeRows& TreeRows::operator=(const TreeRows& other) {
  if (this == &other) return *this;
  columnCount_ = other.columnCount_;
  rows_ = other.rows_;
  stamp_ = NewStamp();
  return *this;
}

TreeRows& TreeRows::operator=(TreeRows&& other) noexcept {
  if (this == &other) return *this;
  columnCount_ = other.columnCount_;
  rows_ = std::move(other.rows_);
  other.rows_.clear();
  stamp_ = NewStamp();
  other.stamp_ = NewStamp();
  return *this;
}

void TreeRows::DeleteAllItems() {
  rows_.clear();
  stamp_ = NewStamp();
}

int TreeRows::InsertItem(const std::string& text, int image, int level) {
  TreeRow row;
  row.level = level;
  row.image = image;
  // A column count of zero or less still gets one cell, so cell 0 always exists.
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
  // Only the next row matters: with levels 0,1,1,0, row 0 has children and rows 1 and 2 do not.
  return index + 1 < size() && rows_[index + 1].level > rows_.at(index).level;
}

int TreeRows::Parent(int index) const {
  const int level = rows_.at(index).level;
  // With levels 0,1,2,1, Parent(3) walks back past row 2 to row 0.
  for (int i = index - 1; i >= 0; --i)
    if (rows_[i].level < level) return i;
  return -1;
}

void TreeRows::Expand(int index, bool recursive) {
  rows_.at(index).collapsed = false;
  if (!recursive) return;
  const int level = rows_[index].level;
  // The walk stops at the first row not deeper than `index`, the end of its subtree.
  for (int i = index + 1; i < size() && rows_[i].level > level; ++i) rows_[i].collapsed = false;
}

void TreeRows::Collapse(int index) {
  rows_.at(index).collapsed = true;
}

std::vector<int> TreeRows::VisibleRows() const {
  std::vector<int> visible;
  // With levels 0 (collapsed),1,2,0: row 0 is shown and sets the limit to 0, rows 1 and 2 are
  // skipped, row 3 is shown.
  int hiddenBelow = INT_MAX;  // rows deeper than this level are hidden
  for (int i = 0; i < size(); ++i) {
    if (rows_[i].level > hiddenBelow) continue;
    hiddenBelow = rows_[i].collapsed ? rows_[i].level : INT_MAX;
    visible.push_back(i);
  }
  return visible;
}

int TreeRows::OnLeft(int index) {
  // An index outside the rows is returned unchanged, so the selection stays.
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
  // An expanded row is left as it is, even when descendants under it are collapsed.
  if (index >= 0 && index < size() && !IsExpanded(index)) Expand(index, true);
  return index;
}

void ShownRows::Update(const TreeRows& rows, bool loading) {
  Begin(rows);
  if (loading) {
    loading_ = true;
    built_ = true;
    // -1 marks the loading line, which Text reads as kLoadingText in column 0.
    lines_.assign(1, -1);
    return;
  }
  // One Build(INT_MAX) walks every row; the loop also ends at once if the rows lost their stamp.
  while (!Build(INT_MAX)) {
  }
}

void ShownRows::Begin(const TreeRows& rows) {
  rows_ = &rows;
  stamp_ = rows.Stamp();
  lines_.clear();
  loading_ = false;
  built_ = false;
  next_ = 0;
  hiddenBelow_ = INT_MAX;
  deepest_ = 0;
  nested_ = false;
}

bool ShownRows::Build(int count) {
  if (built_) return true;
  // Rows replaced while the lines were being made: there is nothing to make any more.
  if (!rows_ || rows_->Stamp() != stamp_) return true;
  const std::vector<TreeRow>& rows = rows_->Rows();
  // The sum is taken in long long so next_ plus INT_MAX cannot overflow; a count below 1 still
  // walks one row.
  const int end = static_cast<int>(
      std::min<long long>(rows.size(), static_cast<long long>(next_) + std::max(count, 1)));
  for (; next_ < end; ++next_) {
    const TreeRow& row = rows[static_cast<size_t>(next_)];
    // Hidden rows count too, so Deepest covers levels that expanding can show.
    deepest_ = std::max(deepest_, row.level);
    if (row.level > hiddenBelow_) continue;
    hiddenBelow_ = row.collapsed ? row.level : INT_MAX;
    lines_.push_back(next_);
  }
  if (next_ < static_cast<int>(rows.size())) return false;
  nested_ = deepest_ > 0;
  built_ = true;
  return true;
}

void ShownRows::Clear() {
  rows_ = nullptr;
  lines_.clear();
  loading_ = false;
  built_ = false;
  deepest_ = 0;
  nested_ = false;
}

int ShownRows::RowAt(int line) const {
  return line >= 0 && line < Count() ? lines_[static_cast<size_t>(line)] : -1;
}

int ShownRows::LineOf(int row) const {
  // Lines that are not whole or whose rows were replaced find no row.
  if (loading_ || row < 0 || !Live()) return -1;
  // The lines are in model order.
  const auto found = std::lower_bound(lines_.begin(), lines_.end(), row);
  return found != lines_.end() && *found == row ? static_cast<int>(found - lines_.begin()) : -1;
}

std::string_view ShownRows::Text(int line, int column) const {
  if (line < 0 || line >= Count() || column < 0) return {};
  const int row = lines_[static_cast<size_t>(line)];
  if (row < 0) return column == 0 ? std::string_view(kLoadingText) : std::string_view();
  const auto& cells = rows_->Row(row).cells;
  return column < static_cast<int>(cells.size()) ? std::string_view(cells[static_cast<size_t>(column)])
                                                 : std::string_view();
}

int ShownRows::Level(int line) const {
  const int row = RowAt(line);
  // The loading line and lines outside are drawn at level 0.
  return row < 0 ? 0 : rows_->Row(row).level;
}

ShownRows::Marker ShownRows::MarkerAt(int line) const {
  const int row = RowAt(line);
  if (row < 0 || !rows_->HasChildren(row)) return kNoMarker;
  return rows_->IsExpanded(row) ? kExpanded : kCollapsed;
}

}  // namespace halvory::ui

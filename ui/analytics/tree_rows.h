#pragma once
// The rows of a tree list: every row has an indent level, and the rows that follow a row
// with a greater level are its descendants. Each row remembers whether its descendants
// are shown, so collapsing a row and expanding it again shows them as they were left.
// The window's tree list is built from this model and only mirrors it.

#include <string>
#include <vector>

namespace halvory::ui {

struct TreeRow {
  int level = 0;  // 0 = top level
  int image = 0;
  std::vector<std::string> cells;  // one per column; cell 0 is the label
  bool collapsed = true;           // new rows start collapsed
};

class TreeRows {
 public:
  explicit TreeRows(int columnCount = 1) : columnCount_(columnCount) {}

  int ColumnCount() const { return columnCount_; }
  int size() const { return static_cast<int>(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  const TreeRow& Row(int index) const { return rows_.at(index); }
  const std::vector<TreeRow>& Rows() const { return rows_; }

  // Appends a collapsed row with cell 0 = text; returns its index.
  int InsertItem(const std::string& text, int image, int level);
  // Sets one cell; an index or column outside the model changes nothing.
  void SetItemText(int index, int column, const std::string& text);
  void DeleteAllItems() { rows_.clear(); }

  bool HasChildren(int index) const;
  bool IsExpanded(int index) const { return !rows_.at(index).collapsed; }
  // The nearest preceding row with a smaller level; -1 for a top-level row.
  int Parent(int index) const;
  // Shows the row's children; with `recursive` every descendant is expanded too.
  void Expand(int index, bool recursive = false);
  // Hides the descendants; their own states stay.
  void Collapse(int index);
  // The rows a tree list shows, in model order: those whose ancestors are all expanded.
  std::vector<int> VisibleRows() const;

  // Keys on the selected row; each returns the row selected afterwards.
  // Left: collapses an expanded row, else moves to the parent (a top-level row stays).
  int OnLeft(int index);
  // Right: expands a collapsed row; on an expanded row with children, moves to the first
  // child.
  int OnRight(int index);
  // "*": expands a collapsed row and all its descendants.
  int OnExpandAll(int index);

 private:
  int columnCount_;
  std::vector<TreeRow> rows_;
};

}  // namespace halvory::ui

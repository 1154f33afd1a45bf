#pragma once
// The rows of a tree list: every row has an indent level, and the rows that follow a row
// with a greater level are its descendants. Each row remembers whether its descendants
// are shown, so collapsing a row and expanding it again shows them as they were left.
// The window's tree list shows the lines of this model (ShownRows) and asks for each line
// only as it draws it.

#include <string>
#include <string_view>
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

inline constexpr char kLoadingText[] = "Loading the report...";

// The lines a tree list shows: the visible rows in model order, each with its level and
// its marker (none for a row without children, else collapsed or expanded); or, while a
// report is loading, one line that says so. Made again after every change of the rows
// (a fill, an expand, a collapse), in time linear in the rows; each line is read when it
// is drawn. The rows must outlive the lines made from them.
class ShownRows {
 public:
  enum Marker { kNoMarker, kCollapsed, kExpanded };

  void Update(const TreeRows& rows, bool loading);

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Loading() const { return loading_; }
  // The model row of a line; -1 for the loading line and a line outside.
  int RowAt(int line) const;
  // The line of a model row; -1 when the row is hidden.
  int LineOf(int row) const;
  std::string_view Text(int line, int column) const;
  int Level(int line) const;
  Marker MarkerAt(int line) const;
  // The deepest level of the rows, and whether any row has children (a flat report
  // needs no room for markers).
  int Deepest() const { return deepest_; }
  bool Nested() const { return nested_; }

 private:
  const TreeRows* rows_ = nullptr;
  std::vector<int> lines_;  // model rows; -1 for the loading line
  bool loading_ = false;
  int deepest_ = 0;
  bool nested_ = false;
};

}  // namespace halvory::ui

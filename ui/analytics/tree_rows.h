#pragma once
// The rows of a tree list: every row has an indent level, and the rows that follow a row
// with a greater level are its descendants. Each row remembers whether its descendants
// are shown, so collapsing a row and expanding it again shows them as they were left.
// The window's tree list shows the lines of this model (ShownRows) and asks for each line
// only as it draws it.

#include <cstdint>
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
  // A copy, a move and an emptying are rows of their own: each takes a new stamp, on both
  // sides, so lines made from the rows before know they no longer point into them.
  TreeRows(const TreeRows& other);
  TreeRows(TreeRows&& other) noexcept;
  TreeRows& operator=(const TreeRows& other);
  TreeRows& operator=(TreeRows&& other) noexcept;

  int ColumnCount() const { return columnCount_; }
  int size() const { return static_cast<int>(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  const TreeRow& Row(int index) const { return rows_.at(index); }
  const std::vector<TreeRow>& Rows() const { return rows_; }

  // Appends a collapsed row with cell 0 = text; returns its index.
  int InsertItem(const std::string& text, int image, int level);
  // Sets one cell; an index or column outside the model changes nothing.
  void SetItemText(int index, int column, const std::string& text);
  void DeleteAllItems();
  // Changes whenever the rows are replaced or emptied (never when a row is added or
  // changed): what was made from the rows under one stamp points into them only while
  // they keep it.
  std::uint64_t Stamp() const { return stamp_; }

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
  static std::uint64_t NewStamp();

  int columnCount_;
  std::vector<TreeRow> rows_;
  std::uint64_t stamp_ = NewStamp();
};

inline constexpr char kLoadingText[] = "Loading the report...";

// Where a line of a nested tree is drawn, from the left of its first column: its label
// indented by its level, the marker (collapsed, expanded, or a dot for a row without
// children) in the room just before the label. The picture before the label spans the
// indentation and the marker, so the list starts the label where the picture ends.
struct TreeLineLayout {
  static constexpr int kLevelWidth = 16;  // one level's indentation, and the marker's room

  int level = 0;
  int MarkerLeft() const { return level * kLevelWidth; }
  int PictureWidth() const { return (level + 1) * kLevelWidth; }
  // Whether a click at `x` (unscrolled, from the list's left) is on the marker: its room,
  // with a pixel or two of the gap before the label.
  bool OnMarker(int x) const { return x >= MarkerLeft() && x < PictureWidth() + 2; }
};

// The lines a tree list shows: the visible rows in model order, each with its level and
// its marker (none for a row without children, else collapsed or expanded); or, while a
// report is loading, one line that says so. Made again after every change of the rows
// (a fill, an expand, a collapse), in time linear in the rows, at once (Update) or a
// slice at a time (Begin, then Build until it says the lines are whole); each line is
// read when it is drawn. Lines point into their rows only while the rows keep the stamp
// they had when the lines were begun: once the rows are replaced or emptied there are no
// lines (Count 0, every line outside), so no line, selection or marker of old rows is
// read from new ones. The rows must outlive the lines made from them.
class ShownRows {
 public:
  enum Marker { kNoMarker, kCollapsed, kExpanded };

  void Update(const TreeRows& rows, bool loading);
  // Starts the lines of `rows` anew; there are none until Build has walked every row.
  void Begin(const TreeRows& rows);
  // Walks up to `count` more rows (at least one); true once every row is walked and the
  // lines are whole.
  bool Build(int count);
  // No lines, pointing into nothing.
  void Clear();

  int Count() const { return Live() ? static_cast<int>(lines_.size()) : 0; }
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
  int Deepest() const { return Live() ? deepest_ : 0; }
  bool Nested() const { return Live() && nested_; }

 private:
  // The lines are whole and their rows still the ones they were made from.
  bool Live() const { return loading_ || (rows_ && built_ && rows_->Stamp() == stamp_); }

  const TreeRows* rows_ = nullptr;
  std::uint64_t stamp_ = 0;
  std::vector<int> lines_;  // model rows; -1 for the loading line
  bool loading_ = false;
  bool built_ = false;
  int next_ = 0;         // the next row Build walks
  int hiddenBelow_ = 0;  // rows deeper than this level are hidden
  int deepest_ = 0;
  bool nested_ = false;
};

}  // namespace halvory::ui

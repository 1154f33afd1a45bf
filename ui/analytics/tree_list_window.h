#pragma once
// The tree list of the analytics window: a report-style list of the shown lines of its
// rows. The rows stay in their model; the list is told only how many lines there are and
// asks for each line as it draws it, so a report of any size is shown at the cost of the
// lines on screen. A line's level indents its label, and a marker before it shows whether
// the row's children are shown; clicking the marker, the arrow keys, the keypad's plus
// and minus and "*" open and close rows.

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <cstdint>
#include <vector>

#include "ui/analytics/tree_rows.h"
#include "ui/common/work_slices.h"

namespace halvory::ui {

class TreeListCtrl : public wxListView {
 public:
  TreeListCtrl(wxWindow* parent, int id);

  // Shows `rows` anew (the caller keeps them, and calls again whenever it replaces or
  // empties them). First, at once, the list lets go of all it showed: no line, selection,
  // focus or scroll position of the rows before outlives them. Then every line is made
  // again and the columns after the first are widened to their headings and to the texts
  // of the first rows, a slice at a time with the window's turns between slices (the
  // loading line shows until the lines are whole); the list shows them from its top,
  // nothing selected. While `loading` (the report is not there yet), one line says so.
  void ShowRows(TreeRows& rows, bool loading);
  const ShownRows& Lines() const { return lines_; }
  // What the caller last said: the report is not there yet.
  bool AwaitsReport() const { return awaitsReport_; }
  // True while lines are being made or columns measured.
  bool Filling() const { return fill_ != Fill::kNone; }
  // The room a column's heading takes in the header: its text and the header's padding.
  int HeadingWidth(const wxString& heading) const;
  // The model row of the selected line; -1 for none.
  int SelectedRow() const;

  // The window the lines are drawn in (which takes the clicks).
  wxWindow* RowsWindow() const;

  // The room of one level's indentation and marker.
  static constexpr int kLevelWidth = TreeLineLayout::kLevelWidth;

 private:
  wxString OnGetItemText(long line, long column) const override;
  int OnGetItemImage(long line) const override;

  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  // After the rows' states changed: the lines made again, `row` selected and in view.
  void ShowChanged(int row);
  // One slice of the fill: the lines, then the columns' widths.
  void FillSlice();
  // The lines made are shown, from the top, nothing selected.
  void ShowLines();
  // The pictures of the markers at each level, made when the depth of the rows changes:
  // at each level one as wide as the level's indentation and its marker, so that each
  // label starts right after its marker.
  void MakeMarkers();

  TreeRows* rows_ = nullptr;
  ShownRows lines_;
  int markerLevels_ = 0;  // levels the marker pictures are made for; 0 for none
  bool awaitsReport_ = false;

  enum class Fill { kNone, kLines, kColumns };
  Fill fill_ = Fill::kNone;
  wxTimer fillTimer_;
  WorkSlices slices_;
  ShownRows fresh_;  // the lines being made
  // The columns being measured: the rows' stamp, the next cell, the widest text so far.
  std::uint64_t measuredStamp_ = 0;
  int measureColumn_ = 0;
  int measureRow_ = 0;
  std::vector<int> widest_;
};

}  // namespace halvory::ui

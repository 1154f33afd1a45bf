#pragma once
// The tree list of the analytics window: a report-style list of the shown lines of its
// rows. The rows stay in their model; the list is told only how many lines there are and
// asks for each line as it draws it, so a report of any size is shown at the cost of the
// lines on screen. A line's level indents its label, and a marker before it shows whether
// the row's children are shown; clicking the marker, the arrow keys, the keypad's plus
// and minus and "*" open and close rows.

#include <wx/listctrl.h>

#include "ui/analytics/tree_rows.h"

namespace halvory::ui {

class TreeListCtrl : public wxListView {
 public:
  TreeListCtrl(wxWindow* parent, int id);

  // Shows `rows` anew (the caller keeps them, and calls again whenever it replaces or
  // empties them). First the list lets go of all it showed: no line, selection, focus or
  // scroll position of the rows before outlives them. Then every line is made again, the
  // list at its top, nothing selected. While `loading`, one line says so.
  void ShowRows(TreeRows& rows, bool loading);
  const ShownRows& Lines() const { return lines_; }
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
  // The pictures of the markers at each level, made when the depth of the rows changes:
  // at each level one as wide as the level's indentation and its marker, so that each
  // label starts right after its marker.
  void MakeMarkers();

  TreeRows* rows_ = nullptr;
  ShownRows lines_;
  int markerLevels_ = 0;  // levels the marker pictures are made for; 0 for none
};

}  // namespace halvory::ui

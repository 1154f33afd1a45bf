#pragma once
// The bid list's Large Icons, Small Icons and List modes: a window that draws the rows the
// list keeps (one item each: the picture of its state and status, and its keyword as the
// label) where the layout (IconLayout) puts them, and only those on screen. The rows, their
// selection, the keyboard's focus and the anchor of a range stay the list's own, the same
// in every view mode: the window asks for the label, picture and mark of each item it
// draws and for the focus and the anchor, and hands what a key or a click makes of them
// (click_selection.h) back to the list. It keeps the scroll position, which the layout
// holds.

#include <wx/dc.h>
#include <wx/imaglist.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/list/click_selection.h"
#include "ui/list/icon_layout.h"
#include "ui/list/kept_layouts.h"
#include "ui/list/row_looks.h"

namespace halvory::ui {

class IconRowsWindow : public wxWindow {
 public:
  // What the window reads of the rows.
  struct Rows {
    std::function<int()> count;
    std::function<std::string(int row)> label;
    std::function<int(int row)> place;    // its place in item order, which no sort moves
    std::function<int(int row)> picture;  // the index of its picture in either list
    std::function<bool(int row)> selected;
    std::function<RowCursor()> cursor;  // the keyboard's focus and the anchor
    // Changes whenever the rows' selection or order may have: at its next idle pass after it
    // changed the window draws again the items whose look changed (ShowLooks).
    std::function<std::uint64_t()> stamp;
  };
  // What the window hands to the list.
  struct Owner {
    // Runs `act`, what a key or a click does with the rows, in that input's turn: it reads
    // the focus and the anchor as they stand then (a character typed before it may move
    // them), and a click's `row` (-1: none) is where its item stands then; a click whose
    // item is gone meanwhile does nothing. Null: at once.
    std::function<void(int row, std::function<void(int row)> act)> inTurn;
    // What a key or a click chose, and the focus and anchor after it.
    std::function<void(const RowChoice& choice, const RowCursor& cursor)> choose;
    std::function<void(int row)> stateClick;  // a click on an item's state disc
    std::function<void()> open;               // Enter, or a double click on an item
    std::function<void()> painted;
  };

  // `small` is the list's, kept by it; `large` is the window's own.
  IconRowsWindow(wxWindow* parent, Rows rows, Owner owner, wxImageList* small,
                 std::unique_ptr<wxImageList> large);

  void SetMode(IconMode mode);
  IconMode Mode() const { return layout_.Mode(); }
  const IconLayout& Layout() const { return layout_; }
  // The rows were built again: shown from the top.
  void RowsReplaced();
  // The rows were sorted: the focus row is shown.
  void RowsReordered();
  // These rows changed: those on screen are drawn again.
  void RefreshRows(const std::vector<int>& rows);
  // The selection, the focus or the order may have changed: the items on screen whose look
  // changed since they were drawn (RowLook) are drawn again, and only those.
  void ShowLooks();
  bool RowShown(int row) const { return layout_.Shown().Holds(row); }
  int Focus() const { return rows_.cursor().focus; }
  // Scrolls as little as needed to show `row`.
  void ShowRow(int row);
  // The item under a point of the window; -1 for none.
  int ItemAt(const wxPoint& point) const { return layout_.HitTest(point.x, point.y).item; }
  // Where a part of an item is drawn, in the window's pixels.
  wxRect PartRect(int row, IconPart part) const;
  // Labels asked for while painting, so far.
  long PaintedLabels() const { return paintedLabels_; }
  // Labels cut to their room and measured (to be drawn, or to size List's columns), so far.
  long MeasuredLabels() const { return labelCuts_.Made() + focusCuts_.Made(); }
  // Whether the labels' lines are laid out once and kept (KeptLayouts), and the layouts made
  // so far (of the lines, and of the whole labels their cuts were read from).
  bool KeepsLineLayouts() const { return lines_.On(); }
  long LaidOutLines() const { return lines_.Made(); }
  // The lines `row`'s label is drawn in now: whole, or cut with "..." where its room ends
  // (the focused item's room reaches past its cell).
  std::vector<std::string> LabelLines(int row);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnIdle(wxIdleEvent& event);
  // `act` for a key or a click on `row` (-1: none), in its turn (Owner::inTurn).
  void InTurn(int row, std::function<void(int row)> act);
  // The rows' count as the layout has it, taken again when it changed.
  void TakeCount();
  // The scroll bar of the lanes at the layout's position; the other one hidden.
  void ShowScrollPosition();
  // After input that moved the focus or scrolled: the view drawn again.
  void Moved();
  // The labels are measured in the window's font: in another one they are cut again.
  void TakeFont();
  // `row`'s label as drawn: cut for the room of every label, or, for the focused item when
  // that left something out, for the focused label's room (valid until the next cut).
  const LabelCuts::Cut& CutOf(int row, const std::string& label);
  // List: the widest of the labels of the rows [begin, end), as cut.
  int Widest(int begin, int end);
  // An item's label in its mark; `over` when it may lie over other cells.
  void DrawLabel(wxDC& dc, int item, const LabelCuts::Cut& cut, bool over, bool focused);
  // What an item on screen looks like now, beside its label's text.
  RowLook LookOf(int item) const;

  Rows rows_;
  Owner owner_;
  wxImageList* small_;
  std::unique_ptr<wxImageList> large_;
  IconLayout layout_;
  std::uint64_t drawnStamp_ = 0;
  // The items on screen as drawn.
  DrawnLooks looks_;
  long paintedLabels_ = 0;
  // The labels as drawn, in labelsFont_: every label's, and the focused one's where that
  // differs.
  LabelCuts labelCuts_;
  LabelCuts focusCuts_;
  wxFont labelsFont_;
  // The labels' lines as the text engine laid them out, in labelsFont_: a label's whole
  // text is laid out once to find its cut, and each line it is drawn in is kept.
  KeptLayouts lines_{*this};
  const LabelCuts::Places placeLine_ = [this](const std::string& text) {
    return lines_.Places(text);
  };
  const LabelCuts::Measure measureLine_ = [this](const std::string& text) {
    const wxSize size = lines_.Measure(text);
    return LabelCuts::Size{size.x, size.y};
  };
  wxSize laidSize_;    // the client size the layout has
  int wheelRest_ = 0;  // a wheel's rotation short of a notch
  // The scroll bars as last set: set again only when they change.
  int barOrient_ = 0, barPosition_ = -1, barThumb_ = -1, barRange_ = -1;
  bool barShown_ = false;
};

}  // namespace halvory::ui

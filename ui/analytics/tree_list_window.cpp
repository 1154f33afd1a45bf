#include "ui/analytics/tree_list_window.h"

#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

#include <algorithm>

namespace halvory::ui {
namespace {

constexpr int kMarkerHeight = 16;

// The fill's work, counted in rows walked: a text measured costs as much as some hundreds
// of rows walked. A slice is this much work or WorkSlices' time, whichever comes first.
constexpr long kTextMeasured = 400;
constexpr long kWorkPerSlice = 100000;
// Rows walked between two looks at the slice.
constexpr int kRowsPerStep = 2000;
// The window's turn between two slices.
constexpr int kTurnMs = 1;
// The columns are measured over the first rows, each to its widest text and a margin, and
// never narrower than its heading or kColumnWidth.
constexpr int kRowsMeasured = 500;
constexpr int kColumnWidth = 100;
constexpr int kTextMargin = 16;
constexpr int kHeaderPadding = 28;
// The markers' pictures: for each level, no marker, collapsed and expanded.
constexpr int kMarkersPerLevel = 3;

// The picture before a label at `level`: the level's indentation, transparent, and in
// the room after it a triangle for a row whose children are hidden (pointing right) or
// shown (pointing down), or a dot for a row without children. Drawn pixel by pixel on a
// transparent ground, so no edge is blended with a mask colour.
wxBitmap MarkerPicture(int level, ShownRows::Marker marker) {
  const TreeLineLayout layout{level};
  wxImage picture(layout.PictureWidth(), kMarkerHeight);
  picture.InitAlpha();
  std::fill_n(picture.GetAlpha(), picture.GetWidth() * picture.GetHeight(), 0);
  const int x = layout.MarkerLeft();
  const auto ink = [&](int px, int py, unsigned char grey) {
    picture.SetRGB(x + px, py, grey, grey, grey);
    picture.SetAlpha(x + px, py, 255);
  };
  constexpr unsigned char kDark = 70, kLight = 150;
  if (marker == ShownRows::kCollapsed) {
    for (int d = 0; d <= 5; ++d)
      for (int y = 3 + d; y <= 13 - d; ++y) ink(5 + d, y, kDark);
  } else if (marker == ShownRows::kExpanded) {
    for (int d = 0; d <= 5; ++d)
      for (int px = 3 + d; px <= 13 - d; ++px) ink(px, 5 + d, kDark);
  } else {
    for (int y = 7; y <= 9; ++y)
      for (int px = 7; px <= 9; ++px) ink(px, y, kLight);
  }
  return wxBitmap(picture);
}

}  // namespace

wxWindow* TreeListCtrl::RowsWindow() const {
  // The list's children are its header and the scrolled window of its lines.
  for (wxWindow* child : GetChildren())
    if (dynamic_cast<wxScrollHelper*>(child)) return child;
  return const_cast<TreeListCtrl*>(this);
}

TreeListCtrl::TreeListCtrl(wxWindow* parent, int id)
    : wxListView(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      fillTimer_(this),
      slices_(kWorkPerSlice) {
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { FillSlice(); }, fillTimer_.GetId());
  // The list's own window sends its keys to the list first.
  Bind(wxEVT_KEY_DOWN, &TreeListCtrl::OnKeyDown, this);
  Bind(wxEVT_CHAR, &TreeListCtrl::OnChar, this);
  RowsWindow()->Bind(wxEVT_LEFT_DOWN, &TreeListCtrl::OnLeftDown, this);
}

void TreeListCtrl::ShowRows(TreeRows& rows, bool loading) {
  fillTimer_.Stop();
  fill_ = Fill::kNone;
  // What the list points into goes first, before the list is asked for anything: the
  // rows it showed may be gone already.
  lines_.Clear();
  // A virtual list forgets its lines, selection and current line here, and tells no one
  // of any of them (no line is read).
  DeleteAllItems();
  rows_ = &rows;
  awaitsReport_ = loading;
  if (loading) {
    lines_.Update(rows, true);
    ShowLines();
    return;
  }
  fresh_.Begin(rows);
  fill_ = Fill::kLines;
  FillSlice();
  // Lines that are not whole after the first slice: the loading line meanwhile.
  if (fill_ == Fill::kLines) {
    lines_.Update(rows, true);
    ShowLines();
  }
}

void TreeListCtrl::FillSlice() {
  slices_.Start();
  const auto turn = [this] { fillTimer_.StartOnce(kTurnMs); };
  if (fill_ == Fill::kLines) {
    while (!fresh_.Build(kRowsPerStep))
      if (slices_.Done(kRowsPerStep)) return turn();
    // The loading line goes with whatever was done to it.
    DeleteAllItems();
    lines_ = std::move(fresh_);
    ShowLines();
    fill_ = Fill::kColumns;
    measuredStamp_ = rows_->Stamp();
    measureColumn_ = 1;
    measureRow_ = 0;
    widest_.assign(static_cast<size_t>(std::max(GetColumnCount(), 1)), kColumnWidth);
    for (int c = 1; c < GetColumnCount(); ++c) {
      wxListItem heading;
      heading.SetMask(wxLIST_MASK_TEXT);
      if (GetColumn(c, heading))
        widest_[static_cast<size_t>(c)] = std::max(kColumnWidth, HeadingWidth(heading.GetText()));
    }
    if (slices_.Done(kRowsPerStep)) return turn();
  }
  if (fill_ != Fill::kColumns) return;
  // Every column after the first holds its heading and its widest text among the first
  // rows (the first keeps its room for the levels' indentation).
  const int rows = std::min(rows_->size(), kRowsMeasured);
  for (; measureColumn_ < GetColumnCount() && rows_->Stamp() == measuredStamp_; ++measureColumn_) {
    const auto at = static_cast<size_t>(measureColumn_);
    for (; measureRow_ < rows; ++measureRow_) {
      const TreeRow& row = rows_->Row(measureRow_);
      if (at >= row.cells.size() || row.cells[at].empty()) continue;
      widest_[at] =
          std::max(widest_[at], GetTextExtent(wxString::FromUTF8(row.cells[at])).x + kTextMargin);
      if (slices_.Done(kTextMeasured)) {
        ++measureRow_;
        return turn();
      }
    }
    measureRow_ = 0;
  }
  fill_ = Fill::kNone;
  if (rows_->Stamp() != measuredStamp_) return;
  for (int c = 1; c < GetColumnCount(); ++c)
    if (GetColumnWidth(c) < widest_[static_cast<size_t>(c)])
      SetColumnWidth(c, widest_[static_cast<size_t>(c)]);
}

void TreeListCtrl::ShowLines() {
  MakeMarkers();
  SetItemCount(lines_.Count());
  if (lines_.Count() > 0) EnsureVisible(0);
  Refresh();
}

int TreeListCtrl::HeadingWidth(const wxString& heading) const {
  return GetTextExtent(heading).x + kHeaderPadding;
}

int TreeListCtrl::SelectedRow() const {
  return lines_.RowAt(static_cast<int>(GetFirstSelected()));
}

wxString TreeListCtrl::OnGetItemText(long line, long column) const {
  const std::string_view text = lines_.Text(static_cast<int>(line), static_cast<int>(column));
  return wxString::FromUTF8(text.data(), text.size());
}

int TreeListCtrl::OnGetItemImage(long line) const {
  if (markerLevels_ == 0) return -1;
  const int at = static_cast<int>(line);
  return std::min(lines_.Level(at), markerLevels_ - 1) * kMarkersPerLevel + lines_.MarkerAt(at);
}

void TreeListCtrl::MakeMarkers() {
  const int levels = lines_.Nested() ? lines_.Deepest() + 1 : 0;
  if (levels == markerLevels_) return;
  markerLevels_ = levels;
  // Pictures of several widths: the list starts each label where its own picture ends.
  wxVector<wxBitmapBundle> pictures;
  for (int level = 0; level < levels; ++level)
    for (const auto marker : {ShownRows::kNoMarker, ShownRows::kCollapsed, ShownRows::kExpanded})
      pictures.push_back(wxBitmapBundle(MarkerPicture(level, marker)));
  SetSmallImages(pictures);
}

void TreeListCtrl::ShowChanged(int row) {
  const long before = GetFirstSelected();
  if (before >= 0) SetItemState(before, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  lines_.Update(*rows_, false);
  SetItemCount(lines_.Count());
  const int line = lines_.LineOf(row);
  if (line >= 0) {
    SetItemState(line, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(line);
  }
  Refresh();
}

void TreeListCtrl::OnKeyDown(wxKeyEvent& event) {
  const int row = SelectedRow();
  if (row < 0 || !rows_) {
    event.Skip();
    return;
  }
  int selected = row;
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
      selected = rows_->OnLeft(row);
      break;
    case WXK_RIGHT:
      selected = rows_->OnRight(row);
      break;
    case WXK_NUMPAD_ADD:
      if (!rows_->IsExpanded(row)) rows_->Expand(row);
      break;
    case WXK_NUMPAD_SUBTRACT:
      if (rows_->IsExpanded(row)) rows_->Collapse(row);
      break;
    case WXK_NUMPAD_MULTIPLY:
      rows_->OnExpandAll(row);
      break;
    default:
      event.Skip();
      return;
  }
  ShowChanged(selected);
}

void TreeListCtrl::OnChar(wxKeyEvent& event) {
  const int row = SelectedRow();
  if (row < 0 || !rows_ || event.GetUnicodeKey() != '*') {
    event.Skip();
    return;
  }
  rows_->OnExpandAll(row);
  ShowChanged(row);
}

void TreeListCtrl::OnLeftDown(wxMouseEvent& event) {
  // The row is selected as the list does it; a click on the marker also opens or closes it.
  event.Skip();
  int flags = 0;
  const long line = HitTest(event.GetPosition(), flags);
  const int row = lines_.RowAt(static_cast<int>(line));
  if (row < 0 || lines_.MarkerAt(static_cast<int>(line)) == ShownRows::kNoMarker) return;
  // The marker's room: right of the level's indentation, left of the next level's.
  auto* scrolled = dynamic_cast<wxScrollHelper*>(RowsWindow());
  const int x = scrolled ? scrolled->CalcUnscrolledPosition(event.GetPosition()).x : event.GetX();
  if (!TreeLineLayout{lines_.Level(static_cast<int>(line))}.OnMarker(x)) return;
  if (rows_->IsExpanded(row))
    rows_->Collapse(row);
  else
    rows_->Expand(row);
  ShowChanged(row);
}

}  // namespace halvory::ui

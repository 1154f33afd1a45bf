#include "ui/list/bid_list_window.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/posted_call.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/status_texts.h"
#include "ui/list/view_parts.h"

// The bid list view: the Details rows drawn by the view, the list's pictures and
// what the list asks of each cell.

namespace halvory::ui {

using view_parts::kCountdownImage;
using view_parts::kImageTextGap;
using view_parts::kImageWidth;
using view_parts::kStatusImages;
using view_parts::LeftAligned;
using view_parts::Discs;
using view_parts::StatusPictures;

namespace view_parts {
namespace {

// Paints a disc of the given size at (x0, y0), a ring when `ring` is set.
void PaintDisc(wxImage& image, int x0, int y0, int size, const wxColour& colour, bool ring) {
  const int outer = size - 3, inner = size / 2 - 1;
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) {
      const int dx = 2 * x - (size - 1), dy = 2 * y - (size - 1);
      const int d = dx * dx + dy * dy;
      if (d > outer * outer || (ring && d < inner * inner)) continue;
      image.SetRGB(x0 + x, y0 + y, colour.Red(), colour.Green(), colour.Blue());
      image.SetAlpha(x0 + x, y0 + y, 255);
    }
  }
}

wxImage ClearImage(int width, int height) {
  wxImage image(width, height);
  image.InitAlpha();
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) image.SetAlpha(x, y, 0);
  return image;
}

// One picture of the list: a disc in each 16-pixel half (none where the colour is null).
}  // namespace

wxBitmap Discs(const wxColour* left, const wxColour* right, bool ringLeft) {

  wxImage image = ClearImage(kImageWidth, 16);
  if (left) PaintDisc(image, 0, 0, 16, *left, ringLeft);
  if (right) PaintDisc(image, 16 + kIconGap, 0, 16, *right, false);
  return wxBitmap(image);
}

namespace {

// The large picture of an item: its status as a large disc, its state as a small one in
// the lower left corner.
wxBitmap LargeDiscs(const wxColour& state, const wxColour* status, bool ringState) {
  wxImage image = ClearImage(32, 32);
  if (status) PaintDisc(image, 4, 0, 28, *status, false);
  PaintDisc(image, 0, 16, 16, state, ringState);
  return wxBitmap(image);
}

const wxColour& StateColour(int state) {
  static const wxColour colours[] = {wxColour(40, 160, 60), wxColour(230, 170, 20),
                                     wxColour(150, 150, 150)};
  return colours[state];
}

const wxColour* StatusColour(int status) {
  static const wxColour colours[] = {wxColour(255, 255, 255), wxColour(190, 190, 190),
                                     wxColour(40, 160, 60),   wxColour(240, 120, 20),
                                     wxColour(210, 40, 40),   wxColour(240, 120, 20)};
  return status == 0 ? nullptr : &colours[status];
}

}  // namespace

// The state and status pictures, 3 x 6, state by state; the large ones when `large`.
wxImageList* StatusPictures(bool large) {
  auto* images = large ? new wxImageList(32, 32, true) : new wxImageList(kImageWidth, 16, true);
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < kStatusImages; ++c)
      images->Add(large ? LargeDiscs(StateColour(s), StatusColour(c), s == 1)
                        : Discs(&StateColour(s), StatusColour(c), s == 1));
  return images;
}

}  // namespace view_parts

void CHalvoryView::BuildImages() {
  wxImageList* images = StatusPictures(false);
  const wxColour countdown[] = {wxColour(40, 90, 210), wxColour(130, 60, 190)};
  images->Add(Discs(&countdown[0], nullptr));
  images->Add(Discs(&countdown[1], nullptr));
  AssignImageList(images, wxIMAGE_LIST_SMALL);
}

void CHalvoryView::LeaveRowsToList(bool list) {
  rowsByList_ = list;
  if (!list || GetItemCount() == 0) return;
  // The list's own drawing reads the selection and the focus it keeps itself: it is given
  // those of the rows on screen, the only ones it draws.
  const long top = std::max(0L, GetTopItem());
  const long bottom = std::min<long>(std::min<long>(GetItemCount(), rows_.Count()) - 1,
                                     top + GetCountPerPage() + 1);
  wxListCtrl::SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  for (long row = top; row <= bottom; ++row)
    if (rows_.Selected(static_cast<int>(row)))
      wxListCtrl::SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  if (const int focus = rows_.Cursor().focus; focus >= 0 && focus < GetItemCount())
    wxListCtrl::SetItemState(focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

void CHalvoryView::RedrawRows(const std::vector<int>& rows) {
  // Each changed row on screen is invalidated across its whole width: a range refresh
  // of the list covers only the first client width of the lines, so with the list
  // scrolled sideways the columns on the right would keep their old texts. A slice goes
  // at once unless the last one is not yet painted or was painted just now.
  std::vector<int> onScreen;
  for (const int row : rows)
    if (RowOnScreen(row)) onScreen.push_back(row);
  if (onScreen.empty()) return;
  redraws_.Add(onScreen);
  if (!redrawTimer_.IsRunning()) RedrawSlice();
}

bool CHalvoryView::RowOnScreen(int row) const {
  const long top = GetTopItem();
  return row >= top && row <= top + GetCountPerPage() + 1 && row < GetItemCount();
}

void CHalvoryView::RedrawSlice() {
  if (redraws_.Empty()) return;
  const std::array<bool, kColumnCount> shown = ColumnsInView();
  const int columns = std::max(1, static_cast<int>(std::count(shown.begin(), shown.end(), true)));
  const std::vector<int> rows =
      redraws_.Take(std::max(1, kCellsPerRedraw / columns), [this](int row) { return RowOnScreen(row); });
  if (rows.empty()) return;
  for (const int row : rows) RefreshItem(row);
  ++redrawSlices_;
  // The next slice follows this one's paint; a slice that is never painted (the window
  // hidden) holds the others back no longer than a burst.
  sliceAwaitsPaint_ = true;
  redrawTimer_.StartOnce(kBurstMs);
}

void CHalvoryView::HoldRowsPaint() {
  // The header's paint lets held rows go: with the header not on screen (another view, the
  // window hidden) none are held.
  if (!rowsWindow_ || !headerWindow_ || !headerWindow_->IsShownOnScreen()) return;
  if (rowsPaint_.Hold()) rowsWindow_->Freeze();
  // Timers wait while a progress window pumps.
  rowsPaintTimer_.StartOnce(kRowsHeldMs);
}

void CHalvoryView::LetRowsPaint(bool now) {
  if (!(now ? rowsPaint_.ReleaseNow() : rowsPaint_.TakeRelease())) return;
  rowsPaintTimer_.Stop();
  rowsWindow_->Thaw();
}

void CHalvoryView::OnAroundRowsPainted() {
  if (!rowsPaint_.Held()) return;
  rowsPaint_.AroundPainted();
  // After this paint is over: the rows' paint comes in a later turn.
  PostCall(*this, "let the rows paint after the window around them",
           [this] { LetRowsPaint(false); });
}

void CHalvoryView::OnRowsPainted() {
  if (!sliceAwaitsPaint_) return;
  sliceAwaitsPaint_ = false;
  redrawTimer_.StartOnce(kRedrawSliceMs);
}

void CHalvoryView::OnRowsPaint(wxPaintEvent& event) {
  if (rowsByList_ || !rowsWindow_) {
    event.Skip();
    return;
  }
  wxPaintDC dc(rowsWindow_);
  PaintRows(dc, rowsWindow_->GetUpdateRegion());
}

// The list's own drawing of a line, with the same places, colours and cuts: the line's
// background (the selection's, or the shaded row's), then in each column its picture and
// its text, 2 pixels in from the column's left edge and 8 short of its right one, the
// text 5 pixels after a picture, in the middle of the line, placed by the column's
// alignment when it fits and cut with dots when it does not; last, the focus frame around
// the line with the focus. What the list spends on each text (a measure, a clip) is spent
// here once per text and room (CellCuts); only the cells in `region` are drawn, and the rows
// it holds whole on screen are noted as drawn with their looks (rowLooks_).
void CHalvoryView::PaintRows(wxDC& dc, const wxRegion& region) {
  const wxRect area = region.GetBox();
  constexpr int kLineInset = 2;   // the cells' left edge in the line
  constexpr int kCellMargin = 8;  // kept free at a cell's right edge
  constexpr int kImageGap = kImageTextGap;
  const long count = std::min<long>(GetItemCount(), rows_.Count());
  wxRect line;
  if (count <= 0 || area.IsEmpty() || !GetItemRect(0, line) || line.height <= 0) return;
  // Where the first line starts in the rows window (the list gives its lines in its own
  // pixels, below the header): the scroll position's.
  CalcScrolledPosition(0, 0, &line.x, &line.y);
  const int top = line.y;
  const long first =
      std::max(0L, static_cast<long>(std::floor(static_cast<double>(area.y - top) / line.height)));
  const long last = std::min(count - 1, static_cast<long>((area.GetBottom() - top) / line.height));
  if (first > last) return;
  const wxFont font = GetFont();
  if (!cellsFont_.IsOk() || font != cellsFont_) {
    cellCuts_.Forget();
    cellsFont_ = font;
  }
  dc.SetFont(font);
  // A text measured is laid out once (cellLines_): where it is drawn as it is, its paints
  // draw what was laid out; the parts measured only to find a cut are not kept.
  if (cellLines_) cellLines_->SetFont(font);
  const CellCuts::Measure measure = [&](const std::string& text) {
    if (cellLines_) {
      const wxSize size = cellLines_->MeasureAside(text);
      return CellCuts::Size{size.x, size.y};
    }
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(wxString::FromUTF8(text), &width, &height);
    return CellCuts::Size{width, height};
  };
  // The columns with a cell in the area: display position, the cell's left edge, its room.
  struct Cell {
    int position, x, room;
    bool left;
  };
  std::vector<Cell> cells;
  for (int p = 0, x = line.x + kLineInset; p < GetColumnCount() && p < kColumnCount; ++p) {
    const int width = GetColumnWidth(p);
    const int room = width - kCellMargin;
    if (room > 0 && x < area.GetRight() + 1 && x + room > area.x)
      cells.push_back({p, x, room, LeftAligned(logicalAt_[static_cast<size_t>(p)])});
    x += width;
  }
  // The texts as they were laid out when they were measured (cellLines_), else straight to
  // the paint's graphics context: the device context's DrawText would measure each text once
  // more only to grow a bounding box nothing reads. The context takes the font and colour
  // the device context is given.
  wxGraphicsContext* const graphics = dc.GetGraphicsContext();
  const auto draw = [&](const std::string& value, int x, int y) {
    if (cellLines_ && cellLines_->Draw(dc, value, x, y, dc.GetTextForeground())) return;
    if (graphics)
      graphics->DrawText(wxString::FromUTF8(value), x, y);
    else
      dc.DrawText(wxString::FromUTF8(value), x, y);
  };
  wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL);
  wxRendererNative& renderer = wxRendererNative::Get();
  const bool focused = HasFocus();
  const wxColour text = GetForegroundColour();
  std::optional<wxColour> selectedText;
  // The selection and the focus the rows keep.
  const long focus = rows_.Cursor().focus;
  long current = -1;
  bool currentSelected = false;
  const wxRect client(rowsWindow_->GetClientSize());
  const long shownEnd = std::min<long>(count, std::max(0L, GetTopItem()) + GetCountPerPage() + 2);
  rowLooks_.Span(static_cast<int>(std::max(0L, GetTopItem())), static_cast<int>(shownEnd));
  for (long row = first; row <= last; ++row) {
    const wxRect rect(line.x, top + static_cast<int>(row) * line.height, line.width, line.height);
    // A line the paint covers on screen is drawn whole, as it looks now.
    if (region.Contains(rect.Intersect(client)) == wxInRegion)
      rowLooks_.Drawn(static_cast<int>(row), RowLookOf(static_cast<int>(row)));
    const bool selected = rows_.Selected(static_cast<int>(row));
    if (row == focus) {
      current = row;
      currentSelected = selected;
    }
    const wxItemAttr* attr = OnGetItemAttr(row);
    if (selected) {
      if (!selectedText)
        selectedText = wxSystemSettings::GetColour(focused ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                           : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT);
      dc.SetTextForeground(*selectedText);
      renderer.DrawItemSelectionRect(rowsWindow_, dc, rect,
                                     wxCONTROL_SELECTED |
                                         (focused ? static_cast<int>(wxCONTROL_FOCUSED) : 0) |
                                         (row == focus ? static_cast<int>(wxCONTROL_CURRENT) : 0));
    } else {
      dc.SetTextForeground(attr && attr->HasTextColour() ? attr->GetTextColour() : text);
      if (attr && attr->HasBackgroundColour()) {
        dc.SetBrush(attr->GetBackgroundColour());
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
      }
    }
    const int middle = rect.y + rect.height / 2;
    for (const Cell& cell : cells) {
      int x = cell.x, room = cell.room;
      const int image = images ? CellImage(row, cell.position) : -1;
      if (image >= 0) {
        int width = 0, height = 0;
        images->GetSize(image, width, height);
        std::optional<wxDCClipper> clip;
        if (width > room) clip.emplace(dc, cell.x, rect.y, cell.room, rect.height);
        images->Draw(image, dc, x, middle - height / 2, wxIMAGELIST_DRAW_TRANSPARENT);
        x += width + kImageGap;
        room -= width + kImageGap;
      }
      ++paintedTexts_[static_cast<size_t>(cell.position)];
      const std::string value =
          rows_.Text(static_cast<int>(row), logicalAt_[static_cast<size_t>(cell.position)]);
      if (value.empty() || room <= 0) continue;
      const CellCuts::Cut& cut =
          cellCuts_.For(2 * cell.position + (image >= 0 ? 1 : 0), value, room, measure);
      const int y = middle - (cut.height + 1) / 2;
      if (cut.whole) {
        draw(cut.text, cell.left ? x : x + (room - cut.width) / 2, y);
        continue;
      }
      std::optional<wxDCClipper> clip;
      if (cut.Overhang(room) > 0) clip.emplace(dc, x, y, room, cut.height);
      if (!cut.text.empty()) draw(cut.text, x, y);
      if (!cut.dots.empty()) draw(cut.dots, x + cut.width, y);
    }
  }
  if (current >= 0)
    renderer.DrawFocusRect(
        rowsWindow_, dc,
        wxRect(line.x, top + static_cast<int>(current) * line.height, line.width, line.height),
        currentSelected ? static_cast<int>(wxCONTROL_SELECTED) : 0);
}

std::array<bool, kColumnCount> CHalvoryView::ColumnsInView() const {
  return ColumnsWithin(0, rowsWindow_ ? rowsWindow_->GetClientSize().x : 0);
}

std::array<bool, kColumnCount> CHalvoryView::ColumnsWithin(int left, int right) const {
  std::array<bool, kColumnCount> shown{};
  int unitX = 1, unitY = 1, startX = 0, startY = 0;
  GetScrollPixelsPerUnit(&unitX, &unitY);
  GetViewStart(&startX, &startY);
  // A few pixels either side: the list starts its lines a little right of the edge.
  constexpr int kSlack = 8;
  left += startX * unitX - kSlack;
  right += startX * unitX + kSlack;
  int x = 0;
  for (int p = 0; p < kColumnCount && p < GetColumnCount(); ++p) {
    const int width = GetColumnWidth(p);
    shown[static_cast<size_t>(p)] = x < right && x + width > left;
    x += width;
  }
  return shown;
}

wxString CHalvoryView::OnGetItemText(long row, long column) const {
  ++listTextsAsked_;
  if (row < 0 || row >= rows_.Count() || column < 0 || column >= kColumnCount) return {};
  if (painting_) {
    if (!paintColumns_[static_cast<size_t>(column)]) return {};
    ++paintedTexts_[static_cast<size_t>(column)];
  }
  return wxString::FromUTF8(
      rows_.Text(static_cast<int>(row), logicalAt_[static_cast<size_t>(column)]));
}

int CHalvoryView::OnGetItemImage(long row) const {
  return OnGetItemColumnImage(row, 0);
}

int CHalvoryView::OnGetItemColumnImage(long row, long column) const {
  if (row < 0 || row >= rows_.Count() || column < 0 || column >= kColumnCount) return -1;
  if (painting_ && !paintColumns_[static_cast<size_t>(column)]) return -1;
  return CellImage(row, column);
}

int CHalvoryView::CellImage(long row, long column) const {
  const BumpSnapshot& item = rows_.Shown(static_cast<int>(row)).item;
  const int logical = logicalAt_[static_cast<size_t>(column)];
  if (logical == kKeywordsColumn) return KeywordImage(static_cast<int>(row));
  if (logical == kActivityStatusColumn) {
    const int countdown = CountdownImage(item);
    return countdown < 0 ? -1 : kCountdownImage + countdown - 6;
  }
  return -1;
}

int CHalvoryView::KeywordImage(int row) const {
  const BumpSnapshot& item = rows_.Shown(row).item;
  const int state = std::clamp(static_cast<int>(item.state), 0, 2);
  return state * kStatusImages + std::clamp(StatusImage(item), 0, kStatusImages - 1);
}

wxItemAttr* CHalvoryView::OnGetItemAttr(long row) const {
  if (!settings_.alternateRowColors || row % 2 == 0) return nullptr;
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  shadedRow_.SetBackgroundColour(
      wxColour(ShadeByte(window.Red()), ShadeByte(window.Green()), ShadeByte(window.Blue())));
  return &shadedRow_;
}

}  // namespace halvory::ui

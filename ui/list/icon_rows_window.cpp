#include "ui/list/icon_rows_window.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <utility>

#include "ui/list/plain_scrollbars.h"

namespace halvory::ui {
namespace {

wxRect ToRect(const IconRect& r) {
  return wxRect(r.x, r.y, r.width, r.height);
}

}  // namespace

IconRowsWindow::IconRowsWindow(wxWindow* parent, Rows rows, Owner owner, wxImageList* small,
                               std::unique_ptr<wxImageList> large)
    : rows_(std::move(rows)), owner_(std::move(owner)), small_(small), large_(std::move(large)) {
  // Every pixel is drawn by the paint: the toolkit clears nothing before it.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
         wxWANTS_CHARS | wxHSCROLL | wxVSCROLL | wxBORDER_NONE);
  layout_.SetWidest([this](int begin, int end) { return Widest(begin, end); });
  layout_.SetMode(IconMode::kLarge, {GetCharWidth(), GetCharHeight()});
  laidSize_ = GetClientSize();
  layout_.Resize(laidSize_.x, laidSize_.y);
  Bind(wxEVT_PAINT, &IconRowsWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &IconRowsWindow::OnSize, this);
  Bind(wxEVT_KEY_DOWN, &IconRowsWindow::OnKeyDown, this);
  Bind(wxEVT_LEFT_DOWN, &IconRowsWindow::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &IconRowsWindow::OnMouse, this);
  Bind(wxEVT_RIGHT_DOWN, &IconRowsWindow::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &IconRowsWindow::OnWheel, this);
  Bind(wxEVT_IDLE, &IconRowsWindow::OnIdle, this);
  for (const auto& type :
       {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &IconRowsWindow::OnScroll, this);
  // The focus and the selection are drawn as the window has the keys or not.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
}

void IconRowsWindow::SetMode(IconMode mode) {
  if (mode == layout_.Mode() && barOrient_ != 0) return;
  layout_.SetMode(mode, {GetCharWidth(), GetCharHeight()});
  TakeCount();
  Moved();
}

void IconRowsWindow::RowsReplaced() {
  layout_.Reset(rows_.count());
  Moved();
}

void IconRowsWindow::RowsReordered() {
  TakeCount();
  layout_.LabelsChanged();
  layout_.EnsureShown(Focus());
  Moved();
}

void IconRowsWindow::ShowRow(int row) {
  TakeCount();
  if (layout_.EnsureShown(row)) Moved();
}

void IconRowsWindow::RefreshRows(const std::vector<int>& rows) {
  const IconLayout::Span shown = layout_.Shown();
  // A List column whose widest label changed moves the columns after it.
  int lane = -1;
  bool moved = false;
  for (const int row : rows) {
    if (!shown.Holds(row)) continue;
    if (layout_.Mode() == IconMode::kList && row / layout_.PerLane() != lane) {
      lane = row / layout_.PerLane();
      moved = layout_.LaneChanged(lane) || moved;
    }
    RefreshRect(ToRect(layout_.Cell(row)));
    if (row == Focus()) RefreshRect(ToRect(layout_.FocusReach(row)));
  }
  if (moved) Moved();
}

std::vector<std::string> IconRowsWindow::LabelLines(int row) {
  TakeCount();
  TakeFont();
  std::vector<std::string> lines;
  if (row < 0 || row >= layout_.Count()) return lines;
  for (const LabelCuts::Line& line : CutOf(row, rows_.label(row)).lines) lines.push_back(line.text);
  return lines;
}

void IconRowsWindow::TakeFont() {
  const wxFont font = GetFont();
  if (font == labelsFont_) return;
  labelCuts_.Forget();
  focusCuts_.Forget();
  labelsFont_ = font;
  lines_.SetFont(font);
  layout_.LabelsChanged();
}

const LabelCuts::Cut& IconRowsWindow::CutOf(int row, const std::string& label) {
  const LabelCuts::Cut& cut = labelCuts_.For(label, layout_.Room(), placeLine_, measureLine_);
  if (row != Focus() || cut.whole) return cut;
  return focusCuts_.For(label, layout_.FocusRoom(row), placeLine_, measureLine_);
}

int IconRowsWindow::Widest(int begin, int end) {
  const IconLayout::TextRoom room = layout_.Room();
  int widest = 0;
  for (int row = begin; row < end; ++row)
    widest = std::max(widest,
                      labelCuts_.For(rows_.label(row), room, placeLine_, measureLine_).size.width);
  return widest;
}

wxRect IconRowsWindow::PartRect(int row, IconPart part) const {
  switch (part) {
    case IconPart::kStateDisc:
      return ToRect(layout_.StateDisc(row));
    case IconPart::kPicture:
      return ToRect(layout_.Picture(row));
    case IconPart::kLabel:
      return ToRect(layout_.Label(row));
    case IconPart::kNone:
      break;
  }
  return ToRect(layout_.Cell(row));
}

void IconRowsWindow::TakeCount() {
  const int count = rows_.count();
  if (count != layout_.Count()) layout_.SetCount(count);
}

void IconRowsWindow::ShowScrollPosition() {
  const int orient = layout_.Lines() ? wxVERTICAL : wxHORIZONTAL;
  // Where every item fits whole without a bar (the window's whole size), nothing can
  // scroll: no bar shows. Where they do not, they do not with one either.
  const wxSize whole = GetSize();
  const bool shown = !layout_.AllFit(whole.x, whole.y);
  if (orient != barOrient_ || shown != barShown_) {
    SetScrollbar(orient == wxVERTICAL ? wxHORIZONTAL : wxVERTICAL, 0, 0, 0);
    KeepScrollbars(*this, shown && orient == wxHORIZONTAL, shown && orient == wxVERTICAL);
    barOrient_ = orient;
    barShown_ = shown;
    barPosition_ = barThumb_ = barRange_ = -1;
  }
  // The thumb is the lanes shown at the end, so that its last place is the last first lane.
  const int position = layout_.First(), range = layout_.Lanes();
  const int thumb = std::max(1, range - layout_.LastFirst());
  if (thumb != barThumb_ || range != barRange_)
    SetScrollbar(orient, position, thumb, range);
  else if (position != barPosition_)
    SetScrollPos(orient, position);
  barPosition_ = position;
  barThumb_ = thumb;
  barRange_ = range;
}

void IconRowsWindow::Moved() {
  ShowScrollPosition();
  Refresh();
}

void IconRowsWindow::OnSize(wxSizeEvent& event) {
  laidSize_ = GetClientSize();
  layout_.Resize(laidSize_.x, laidSize_.y);
  Moved();
  event.Skip();
}

void IconRowsWindow::OnIdle(wxIdleEvent& event) {
  event.Skip();
  // Hidden, nothing is drawn: a show draws it whole.
  if (!IsShown()) return;
  // A scroll bar shown or hidden changes the client area, with or without a size event.
  if (GetClientSize() != laidSize_) {
    laidSize_ = GetClientSize();
    layout_.Resize(laidSize_.x, laidSize_.y);
    Moved();
  }
  const std::uint64_t stamp = rows_.stamp ? rows_.stamp() : 0;
  if (rows_.count() != layout_.Count()) {
    TakeCount();
    drawnStamp_ = stamp;
    Moved();
  } else if (stamp != drawnStamp_) {
    drawnStamp_ = stamp;
    ShowLooks();
  }
}

RowLook IconRowsWindow::LookOf(int item) const {
  return {.place = rows_.place ? rows_.place(item) : item,
          .picture = rows_.picture(item),
          .selected = rows_.selected(item),
          .focus = item == Focus()};
}

void IconRowsWindow::ShowLooks() {
  TakeCount();
  const IconLayout::Span shown = layout_.Shown();
  const bool large = layout_.Mode() == IconMode::kLarge;
  for (const DrawnLooks::Change& change :
       looks_.Changed(shown.begin, shown.end, [this](int item) { return LookOf(item); })) {
    RefreshRect(ToRect(layout_.Cell(change.row)));
    // The focused label under a large picture lies over the cells below its own: where it
    // was drawn, or is to be, those are drawn again with it.
    if (large && (change.drawn.place < 0 || change.drawn.focus || change.row == Focus()))
      RefreshRect(ToRect(layout_.FocusReach(change.row)));
  }
}

void IconRowsWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  TakeCount();
  TakeFont();
  const wxSize client = GetClientSize();
  const wxRegion& region = GetUpdateRegion();
  wxRect box = region.GetBox();
  const bool whole = box.IsEmpty();
  if (whole) box = wxRect(client);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
  dc.DrawRectangle(box);
  dc.SetFont(labelsFont_);
  const bool focused = HasFocus();
  wxImageList* pictures = layout_.Mode() == IconMode::kLarge ? large_.get() : small_;
  const IconRect area{box.x, box.y, box.width, box.height};
  const IconLayout::Span span = layout_.Within(area);
  const int focus = Focus();
  looks_.Span(layout_.Shown().begin, layout_.Shown().end);
  // Only the items whose cells the paint covers: their labels, pictures and marks.
  for (int item = span.begin; item < span.end; ++item) {
    const wxRect cell = ToRect(layout_.Cell(item));
    const wxRegionContain covered = whole ? wxInRegion : region.Contains(cell);
    if (covered == wxOutRegion) continue;
    const RowLook look = LookOf(item);
    const IconRect picture = layout_.Picture(item);
    if (pictures)
      pictures->Draw(look.picture, dc, picture.x, picture.y, wxIMAGELIST_DRAW_TRANSPARENT);
    // An item whose cell the paint covers on screen is drawn whole, as it looks now.
    if (covered == wxInRegion || region.Contains(cell.Intersect(wxRect(client))) == wxInRegion)
      looks_.Drawn(item, look);
    // The focused label last: it may lie over the cells after its own.
    if (item == focus) continue;
    ++paintedLabels_;
    DrawLabel(dc, item, CutOf(item, rows_.label(item)), false, focused);
  }
  if (focus >= 0 && focus < layout_.Count() &&
      (whole || region.Contains(ToRect(layout_.FocusReach(focus))) != wxOutRegion)) {
    ++paintedLabels_;
    const LabelCuts::Cut& cut = CutOf(focus, rows_.label(focus));
    layout_.FocusDrawn(focus, cut.size.width, cut.size.height);
    DrawLabel(dc, focus, cut, true, focused);
  }
  if (owner_.painted) owner_.painted();
}

void IconRowsWindow::DrawLabel(wxDC& dc, int item, const LabelCuts::Cut& cut, bool over,
                               bool focused) {
  const wxRect mark = ToRect(layout_.Mark(item, cut.size.width, cut.size.height));
  const bool selected = rows_.selected(item);
  if (selected) {
    wxRendererNative::Get().DrawItemSelectionRect(
        this, dc, mark, wxCONTROL_SELECTED | (focused ? int{wxCONTROL_FOCUSED} : 0));
  } else if (over) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    dc.DrawRectangle(mark);
  }
  const wxColour text = wxSystemSettings::GetColour(!selected ? wxSYS_COLOUR_LISTBOXTEXT
                                                    : focused ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                              : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT);
  // Each line under a large picture centred in the mark; beside a small one at its left: the
  // line as it was laid out when it was measured (KeptLayouts), else straight through the
  // paint's graphics context (the device context's DrawText would measure each once more only
  // to grow a bounding box nothing reads).
  wxGraphicsContext* const graphics = dc.GetGraphicsContext();
  int y = mark.y + 1;
  for (const LabelCuts::Line& line : cut.lines) {
    const int x = layout_.Mode() == IconMode::kLarge ? mark.x + (mark.width - line.size.width) / 2
                                                     : mark.x + IconLayout::kTextPad;
    if (!lines_.Draw(dc, line.text, x, y, text)) {
      dc.SetTextForeground(text);
      if (graphics)
        graphics->DrawText(wxString::FromUTF8(line.text), x, y);
      else
        dc.DrawText(wxString::FromUTF8(line.text), x, y);
    }
    y += line.size.height;
  }
  if (focused && item == Focus()) wxRendererNative::Get().DrawFocusRect(this, dc, mark);
}

void IconRowsWindow::OnKeyDown(wxKeyEvent& event) {
  if (event.AltDown()) {
    event.Skip();
    return;
  }
  IconKey key;
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      key = IconKey::kLeft;
      break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      key = IconKey::kRight;
      break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      key = IconKey::kUp;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      key = IconKey::kDown;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      key = IconKey::kPageUp;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      key = IconKey::kPageDown;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      key = IconKey::kHome;
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      key = IconKey::kEnd;
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      InTurn(-1, [this](int) {
        if (owner_.open) owner_.open();
      });
      return;
    case WXK_SPACE:
      if (!event.ControlDown()) {
        event.Skip();
        return;
      }
      InTurn(-1, [this](int) {
        if (owner_.choose) owner_.choose(ToggleFocus(rows_.cursor()), rows_.cursor());
        ShowLooks();
      });
      return;
    default:
      // Ctrl+A and the menu key reach the frame's keys and the context menu.
      event.Skip();
      return;
  }
  InTurn(-1, [this, key, shift = event.ShiftDown(), ctrl = event.ControlDown()](int) {
    TakeCount();
    RowCursor cursor = rows_.cursor();
    const RowChoice choice = ChooseByKey(cursor, layout_.Moved(cursor.focus, key), shift, ctrl);
    const bool scrolled = layout_.EnsureShown(cursor.focus);
    if (owner_.choose) owner_.choose(choice, cursor);
    // Where the view stays, only the items whose look the key changed are drawn again.
    if (scrolled)
      Moved();
    else
      ShowLooks();
  });
}

void IconRowsWindow::InTurn(int row, std::function<void(int row)> act) {
  if (owner_.inTurn)
    owner_.inTurn(row, std::move(act));
  else
    act(row);
}

void IconRowsWindow::OnMouse(wxMouseEvent& event) {
  SetFocus();
  TakeCount();
  const wxPoint at = event.GetPosition();
  const IconHit hit = layout_.HitTest(at.x, at.y, Focus());
  const bool right = event.RightDown();
  // A left click or double click on a state disc cycles the item's state, and does
  // nothing else.
  if (!right && hit.part == IconPart::kStateDisc) {
    if (owner_.stateClick) owner_.stateClick(hit.item);
    return;
  }
  // A double click on an item opens its properties: its first press chose the selection.
  if (event.LeftDClick()) {
    if (hit.item >= 0)
      InTurn(hit.item, [this](int) {
        if (owner_.open) owner_.open();
      });
    return;
  }
  ListClick click;
  click.button = right ? ClickButton::kRight : ClickButton::kLeft;
  click.onRow = hit.item >= 0;
  click.onStatePicture = hit.part == IconPart::kStateDisc;
  click.ctrl = event.ControlDown();
  click.shift = event.ShiftDown();
  InTurn(hit.item, [this, click](int item) {
    ListClick on = click;
    on.rowSelected = item >= 0 && rows_.selected(item);
    RowCursor cursor = rows_.cursor();
    const RowChoice choice = ChooseByClick(cursor, on, item);
    if (owner_.choose) owner_.choose(choice, cursor);
    ShowLooks();
  });
  // The right button's press goes on to the toolkit, which then asks for the menu.
  if (right) event.Skip();
}

void IconRowsWindow::OnWheel(wxMouseEvent& event) {
  // Whole notches, a touchpad's small steps added up; either wheel scrolls the lanes.
  wheelRest_ += event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? -event.GetWheelRotation()
                                                                 : event.GetWheelRotation();
  const int delta = std::max(1, event.GetWheelDelta());
  const int notches = wheelRest_ / delta;
  wheelRest_ -= notches * delta;
  if (notches != 0 && layout_.ScrollTo(layout_.First() - notches * (layout_.Lines() ? 3 : 1)))
    Moved();
}

void IconRowsWindow::OnScroll(wxScrollWinEvent& event) {
  if (event.GetOrientation() != (layout_.Lines() ? wxVERTICAL : wxHORIZONTAL)) return;
  const wxEventType type = event.GetEventType();
  int lane = layout_.First();
  if (type == wxEVT_SCROLLWIN_TOP)
    lane = 0;
  else if (type == wxEVT_SCROLLWIN_BOTTOM)
    lane = layout_.LastFirst();
  else if (type == wxEVT_SCROLLWIN_LINEUP)
    --lane;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN)
    ++lane;
  else if (type == wxEVT_SCROLLWIN_PAGEUP)
    lane -= layout_.LanesShown();
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
    lane += layout_.LanesShown();
  else
    lane = event.GetPosition();
  layout_.ScrollTo(lane);
  Moved();
}

}  // namespace halvory::ui

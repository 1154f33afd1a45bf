#include "ui/list/bid_list_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/work_slices.h"
#include "ui/list/click_selection.h"
#include "ui/list/view_parts.h"

// The bid list view: the selection the rows keep beside the list's: a sort's hand-over,
// input to the rows window, Shift ranges taken in slices.

namespace halvory::ui {

using view_parts::TurnPiece;

void CHalvoryView::HandSelectionToList() {
  handOver_.reset();
  handOverTimer_.Stop();
  const int count = rows_.Count(), selected = rows_.SelectedCount();
  // The list keeps the rows that differ from the rest, so most rows selected are set as
  // all of them but the others, which costs what the others count.
  const bool most = 2 * selected > count;
  syncingList_ = true;
  if (GetItemCount() > 0) SetItemState(-1, most ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  syncingList_ = false;
  if (most ? selected == count : selected == 0) return;
  HandOver handOver;
  handOver.most = most;
  // The rows on screen first, now, so what the user sees is right at once; the others in
  // the slices of a walk down the rows, which hands over each that differs from the rest.
  handOver.screenFrom = std::max(0, static_cast<int>(GetTopItem()));
  handOver.screenTo = std::min(count - 1, handOver.screenFrom + GetCountPerPage() + 1);
  syncingList_ = true;
  for (int row = handOver.screenFrom; row <= handOver.screenTo; ++row)
    if (rows_.Selected(row) != most) HandOverRow(row);
  syncingList_ = false;
  handOver_ = handOver;
  HandOverSlice();
}

bool CHalvoryView::HandOverNext(HandOver& handOver) {
  while (handOver.next < rows_.Count()) {
    const int row = handOver.next++;
    if (row == handOver.screenFrom && handOver.screenTo >= row) {
      handOver.next = handOver.screenTo + 1;
      continue;
    }
    if (rows_.Selected(row) == handOver.most) return false;
    HandOverRow(row);
    return true;
  }
  return false;
}

void CHalvoryView::HandOverSlice() {
  if (!handOver_) return;
  if (HeldForRows(kHeldHandOver)) return;
  const TurnPiece piece(turns_, run_);
  WorkSlices slice(kHandOverRows, piece.Time());
  HandOver& handOver = *handOver_;
  syncingList_ = true;
  // A row handed over is work of the slice; a row passed over is looked at, a clock's look
  // every kRowsPerTimeLook of them.
  for (size_t looked = 1; handOver.next < rows_.Count(); ++looked) {
    if (HandOverNext(handOver) ? slice.Done(1)
                               : looked % BidRows::kRowsPerTimeLook == 0 && slice.OutOfTime())
      break;
  }
  syncingList_ = false;
  if (handOver.next < rows_.Count()) {
    handOverTimer_.StartOnce(kStartSliceMs);
    return;
  }
  handOver_.reset();
  SelectionToIcons();
}

void CHalvoryView::FinishHandOver() {
  if (!handOver_) return;
  handOverTimer_.Stop();
  HandOver& handOver = *handOver_;
  syncingList_ = true;
  while (handOver.next < rows_.Count()) HandOverNext(handOver);
  syncingList_ = false;
  handOver_.reset();
  SelectionToIcons();
}

void CHalvoryView::HandOverRow(int row) {
  // The rows' own state now: a click during the hand-over may have changed it. A row the
  // list set since, which the rows still take, already shows its state in the list.
  if (shiftRange_ &&
      std::any_of(shiftRange_->ranges.begin(), shiftRange_->ranges.end(),
                  [row](const RowRange& range) { return row >= range.from && row <= range.to; }))
    return;
  if (row < rows_.Count())
    SetItemState(row, rows_.Selected(row) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

namespace {

ListKey ListKeyOf(const wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  switch (code) {
    case WXK_UP:
      return ListKey::kUp;
    case WXK_DOWN:
      return ListKey::kDown;
    case WXK_PAGEUP:
      return ListKey::kPageUp;
    case WXK_PAGEDOWN:
      return ListKey::kPageDown;
    case WXK_HOME:
      return ListKey::kHome;
    case WXK_END:
      return ListKey::kEnd;
    case WXK_SPACE:
      return ListKey::kSpace;
    default:
      break;
  }
  // The characters the list finds a row by, typed with no Ctrl or Alt.
  const bool findable = (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
                        (code >= 'A' && code <= 'Z') || code == '_' || code == '+' || code == '*' ||
                        code == '-';
  return findable && !event.HasModifiers() ? ListKey::kFind : ListKey::kOther;
}

}  // namespace

CHalvoryView::RowsInput CHalvoryView::BeforeRowsInput(const wxEvent& event) {
  RowsInput input;
  input.type = event.GetEventType();
  input.focusBefore = FocusRow();
  input.anchorBefore = anchorRow_;
  if (input.type == wxEVT_KEY_DOWN || input.type == wxEVT_CHAR) {
    const auto& key = static_cast<const wxKeyEvent&>(event);
    input.shift = key.ShiftDown();
    input.cmd = key.ControlDown();
    if (input.type == wxEVT_CHAR) {
      ListKeyPress press;
      press.key = ListKeyOf(key);
      press.shift = input.shift;
      press.ctrl = input.cmd;
      press.focus = input.focusBefore;
      press.count = std::min<long>(GetItemCount(), rows_.Count());
      input.key = SelectionAfterKey(press);
    }
  } else {
    const auto& mouse = static_cast<const wxMouseEvent&>(event);
    input.shift = mouse.ShiftDown();
    input.cmd = mouse.CmdDown();
    int flags = 0;
    const long row = HitTest(mouse.GetPosition(), flags);
    if (row >= 0 && row < rows_.Count() && row < GetItemCount()) input.row = row;
  }
  if (handOver_) {
    HandOverForInput(input);
  } else if (input.anchorBefore >= 0 && input.focusBefore >= 0) {
    // A Shift range from a known anchor is taken as the list makes it.
    const bool press = input.type == wxEVT_LEFT_DOWN || input.type == wxEVT_LEFT_DCLICK;
    input.range = (press && input.row >= 0 && input.shift && !input.cmd) ||
                  (input.type == wxEVT_CHAR && input.key == KeySelection::kExtend);
  }
  rangeInput_ = input.range;
  return input;
}

void CHalvoryView::HandOverForInput(RowsInput& input) {
  // What the list reads of its own selection for each input, and what it changes:
  // - A click on a row with Ctrl, a right click, a release and Space read the state of one
  //   row (to toggle it, or to keep the selection under a menu): that row is handed over
  //   first, and its change comes back as an event that the rows take. A click that
  //   chooses its row alone clears the selection first (TakeClick).
  // - A Shift click or key sets the rows from the list's anchor to the new focus, and
  //   deselects those of the old range it no longer reaches, whatever their state: the
  //   rows take that range from the list after it (AfterRowsInput), and the rows it does
  //   not reach are handed over in their turn.
  // - A plain click beside the rows, and an arrow or page key with neither Shift nor Ctrl,
  //   leave no row or the new focus row alone: the selection is cleared first, which
  //   ends the hand-over. A key that finds a row by its label does the same when it finds
  //   one, which is known after it.
  const wxEventType type = input.type;
  if (type == wxEVT_CHAR) {
    switch (input.key) {
      case KeySelection::kOnlyFocus:
        ClearSelection();
        break;
      case KeySelection::kExtend:
        // Without a known anchor the range is the list's own business: it is given the
        // whole selection first.
        if (input.anchorBefore < 0) {
          FinishHandOver();
        } else {
          input.range = true;
        }
        break;
      case KeySelection::kToggleFocus:
        syncingList_ = true;
        HandOverRow(static_cast<int>(input.focusBefore));
        syncingList_ = false;
        break;
      case KeySelection::kFound:
        input.find = true;
        input.listedBefore = GetSelectedItemCount();
        input.focusListedBefore = GetItemState(input.focusBefore, wxLIST_STATE_SELECTED) != 0;
        break;
      case KeySelection::kKeep:
        break;
    }
    return;
  }
  if (type == wxEVT_KEY_DOWN) return;
  const bool press = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
  if (input.row < 0) {
    if (press && !input.shift && !input.cmd) ClearSelection();
    return;
  }
  if (press && input.shift && !input.cmd) {
    input.range = true;
    return;
  }
  syncingList_ = true;
  HandOverRow(static_cast<int>(input.row));
  syncingList_ = false;
}

void CHalvoryView::AfterRowsInput(const RowsInput& input) {
  rangeInput_ = false;
  const long focus = FocusRow();
  // The list's anchor moves to its focus on a release over a row that leaves one row
  // selected or has Ctrl, and on an arrow or page key with neither Shift nor Ctrl.
  if ((input.type == wxEVT_LEFT_UP && input.row >= 0 &&
       (GetSelectedItemCount() == 1 || input.cmd)) ||
      (input.type == wxEVT_CHAR && input.key == KeySelection::kOnlyFocus))
    anchorRow_ = focus;
  if (input.range) {
    // The list set these rows, each to the state it now shows, whatever they held: the
    // rows take them without asking the list for the state of each (a look that costs
    // what the list's selection counts), in slices.
    TakeShiftRanges(RowsAShiftRangeSets(input.anchorBefore, input.focusBefore, focus));
    return;
  }
  if (input.find && focus >= 0) {
    // A row found is selected alone: the list cleared every other first.
    const bool found =
        GetSelectedItemCount() == 1 && GetItemState(focus, wxLIST_STATE_SELECTED) != 0 &&
        (focus != input.focusBefore || input.listedBefore != 1 || !input.focusListedBefore);
    if (found) {
      ClearSelection();
      SetItemState(focus, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    return;
  }
  ReconcileSelection(input.focusBefore, focus, input.shift);
}

void CHalvoryView::TakeShiftRanges(const std::vector<RowRange>& ranges) {
  if (ranges.empty()) return;
  if (!shiftRange_) shiftRange_.emplace();
  shiftRange_->ranges.insert(shiftRange_->ranges.end(), ranges.begin(), ranges.end());
  ShiftRangeSlice();
}

void CHalvoryView::ShiftRangeSlice() {
  if (!shiftRange_) return;
  ++shiftRangeSlices_;
  const TurnPiece piece(turns_, run_);
  WorkSlices slice(kShiftRangeRows, piece.Time());
  ShiftRange& take = *shiftRange_;
  const long count = rows_.Count();
  // The ranges in the order the list set them, a clock's look every kRowsPerTimeLook rows.
  bool full = false;
  while (!full && take.at < take.ranges.size()) {
    const RowRange& range = take.ranges[take.at];
    const long to = std::min(range.to, count - 1);
    take.next = std::max(take.next, range.from);
    while (!full && take.next <= to) {
      const long end =
          std::min<long>(to, take.next + static_cast<long>(BidRows::kRowsPerTimeLook) - 1);
      for (long row = take.next; row <= end; ++row)
        rows_.Select(static_cast<int>(row), range.selected);
      full = slice.Done(end - take.next + 1);
      take.next = end + 1;
    }
    if (take.next > to) {
      ++take.at;
      take.next = 0;
    }
  }
  contextCache_.Invalidate();
  if (take.at < take.ranges.size()) {
    shiftRangeTimer_.StartOnce(kStartSliceMs);
    return;
  }
  shiftRange_.reset();
  // With the whole selection in the list, both count the same; a change the rows did not
  // follow has them take the list's selection again.
  if (!handOver_ && GetSelectedItemCount() != rows_.SelectedCount()) TakeSelectionFromList();
  LetHeldWorkGo();
}

void CHalvoryView::DropShiftRanges() {
  if (!shiftRange_) return;
  shiftRange_.reset();
  shiftRangeTimer_.Stop();
  LetHeldWorkGo();
}

void CHalvoryView::ClearSelection() {
  DropShiftRanges();
  handOver_.reset();
  handOverTimer_.Stop();
  // Row -1 is every row at once.
  syncingList_ = true;
  if (GetItemCount() > 0 && GetSelectedItemCount() > 0) SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  syncingList_ = false;
  rows_.SelectAll(false);
  contextCache_.Invalidate();
  SelectionToIcons();
}

void CHalvoryView::OnListFocus(wxListEvent& event) {
  event.Skip();
  focusRow_ = event.GetIndex();
}

void CHalvoryView::OnListSelection(wxListEvent& event) {
  // The view's own changes go no further: a hand-over sets many rows one by one.
  if (syncingList_) return;
  event.Skip();
  const bool selected = event.GetEventType() == wxEVT_LIST_ITEM_SELECTED;
  const long row = event.GetIndex();
  if (row >= 0 && shiftRange_) {
    // After the Shift ranges the rows still take, in its turn.
    shiftRange_->ranges.push_back({.from = row, .to = row, .selected = selected});
  } else if (row >= 0) {
    rows_.Select(static_cast<int>(row), selected);
  } else if (!selected && rangeInput_) {
    ;  // a Shift range deselected some rows: the rows take the range after it
  } else if (!selected) {
    DropShiftRanges();
    rows_.SelectAll(false);  // the list deselected every row
  } else {
    DropShiftRanges();
    TakeSelectionFromList();
  }
  contextCache_.Invalidate();
}

long CHalvoryView::FocusRow() const {
  if (IconsShown()) return iconRows_->Focus();
  return focusRow_ >= 0 && focusRow_ < GetItemCount() ? focusRow_ : -1;
}

void CHalvoryView::ReconcileSelection(long focusBefore, long focusAfter, bool shift) {
  // While the rows take a Shift range, the list's count is ahead of theirs: the last slice
  // compares them.
  if (syncingList_ || handOver_ || shiftRange_ || IconsShown()) return;
  const long count = std::min<long>(GetItemCount(), rows_.Count());
  // Without Shift the list sends an event for each row it changes, or one for all.
  if (!shift && GetSelectedItemCount() == rows_.SelectedCount()) return;
  if (focusBefore < 0 && focusAfter < 0) {
    TakeSelectionFromList();
    return;
  }
  // A range the list changed lies between the focus before and after, or reaches beyond
  // the one before to the list's anchor: the rows between them, then the rows next to
  // them that the list holds selected and the rows do not.
  long low = focusBefore < 0 ? focusAfter : focusAfter < 0 ? focusBefore : std::min(focusBefore, focusAfter);
  long high = std::max(focusBefore, focusAfter);
  low = std::clamp(low, 0L, std::max(0L, count - 1));
  high = std::clamp(high, 0L, std::max(0L, count - 1));
  const auto listHolds = [this](long row) { return GetItemState(row, wxLIST_STATE_SELECTED) != 0; };
  for (long row = low; row <= high && row < count; ++row)
    rows_.Select(static_cast<int>(row), listHolds(row));
  for (long row = low - 1; row >= 0 && listHolds(row) && !rows_.Selected(static_cast<int>(row)); --row)
    rows_.Select(static_cast<int>(row), true);
  for (long row = high + 1; row < count && listHolds(row) && !rows_.Selected(static_cast<int>(row)); ++row)
    rows_.Select(static_cast<int>(row), true);
  if (GetSelectedItemCount() != rows_.SelectedCount()) TakeSelectionFromList();
  contextCache_.Invalidate();
}

void CHalvoryView::SettleSelection() const {
  // The icons change the rows' selection only; the list is given it back in Details.
  if (handOver_ || shiftRange_ || syncingList_ || IconsShown()) return;
  if (GetSelectedItemCount() == rows_.SelectedCount()) return;
  // The rows are the view's own: the selection they keep is brought in line here.
  const_cast<CHalvoryView*>(this)->TakeSelectionFromList();
}

void CHalvoryView::TakeSelectionFromList() {
  const int count = std::min(static_cast<int>(GetItemCount()), rows_.Count());
  const int listed = GetSelectedItemCount();
  if (listed > 0 && listed == count) {
    rows_.SelectAll(true);
  } else {
    rows_.SelectAll(false);
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1 && row < count;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      rows_.Select(static_cast<int>(row), true);
  }
  contextCache_.Invalidate();
}

}  // namespace halvory::ui

#include "ui/list/bid_list_window.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/common/command_ids.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/posted_call.h"
#include "ui/list/click_selection.h"

// The bid list view: the selection, the focus and the anchor the rows keep for every view
// mode, as the keys and clicks in Details, the icons and the commands choose them.

namespace halvory::ui {

void CHalvoryView::Choose(const RowChoice& choice, const RowCursor& cursor) {
  // The focus and the anchor move at once: the next key goes on from them.
  rows_.SetCursor(cursor);
  if (choice.kind != RowChoice::kKeep) {
    // After what was given before it and reads or sets the selection (a Select Active, a
    // Delete, a range of many rows, a sort, a command that runs), in its turn, as the rows
    // it changes are those they leave, its rows taken now by their items' places (a sort
    // meanwhile moves them with their items); else at once, and a range of many rows in the
    // slices of a walk of its own.
    RowChoices::Placed placed = RowChoices::Place(rows_, choice);
    if (run_.Inputs().SelectionWaits())
      ChooseInTurn(std::move(placed));
    else if (choices_.Make(rows_, std::move(placed)))
      ChooseInTurn(std::nullopt);
  }
  contextCache_.Invalidate();
  ShowSelection();
}

// A choice waiting for its turn (none once made), counted among the choices' walks for as
// long as it lives: until its walk is done or dropped (a document that replaces the rows,
// a close).
struct CHalvoryView::ChoiceTurn {
  ChoiceTurn(CHalvoryView& owner, std::optional<RowChoices::Placed> made)
      : view(owner), choice(std::move(made)) {
    ++view.choiceWalks_;
  }
  ~ChoiceTurn() {
    --view.choiceWalks_;
  }
  ChoiceTurn(const ChoiceTurn&) = delete;
  ChoiceTurn& operator=(const ChoiceTurn&) = delete;
  CHalvoryView& view;
  std::optional<RowChoices::Placed> choice;
};

void CHalvoryView::ChooseInTurn(std::optional<RowChoices::Placed> choice) {
  GiveChoiceWalk(std::make_shared<ChoiceTurn>(*this, std::move(choice)));
}

void CHalvoryView::GiveChoiceWalk(std::shared_ptr<ChoiceTurn> turn) {
  // While the rows are held, the run's queue holds the walk until they are let go of.
  const bool more = run_.Walk([this, turn](const std::function<bool()>& outOfTime) {
    if (turn->choice) {
      choices_.Make(rows_, std::move(*turn->choice));
      turn->choice.reset();
    }
    if (choices_.Waiting()) {
      ++shiftRangeSlices_;
      choices_.Step(rows_, kShiftRangeRows, outOfTime);
    }
    contextCache_.Invalidate();
    ShowSelection();
    return !choices_.Waiting();
  });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::ClearSelection() {
  choices_.Drop();
  rows_.SelectAll(false);
  contextCache_.Invalidate();
  ShowSelection();
}

void CHalvoryView::ShowSelection() {
  if (IconsShown())
    iconRows_->Refresh();
  else if (rowsWindow_)
    rowsWindow_->Refresh();
}

int CHalvoryView::GetItemState(long row, long stateMask) const {
  if (row < 0 || row >= rows_.Count()) return 0;
  int state = 0;
  if ((stateMask & wxLIST_STATE_SELECTED) && rows_.Selected(static_cast<int>(row)))
    state |= wxLIST_STATE_SELECTED;
  if ((stateMask & wxLIST_STATE_FOCUSED) && rows_.Cursor().focus == row)
    state |= wxLIST_STATE_FOCUSED;
  return state;
}

bool CHalvoryView::SetItemState(long row, long state, long stateMask) {
  if (row < -1 || row >= rows_.Count()) return false;
  if (stateMask & wxLIST_STATE_SELECTED) {
    const bool on = (state & wxLIST_STATE_SELECTED) != 0;
    if (row < 0) {
      choices_.Drop();
      rows_.SelectAll(on && rows_.Count() > 0);
    } else {
      rows_.Select(static_cast<int>(row), on);
    }
  }
  if (stateMask & wxLIST_STATE_FOCUSED) {
    RowCursor cursor = rows_.Cursor();
    if (state & wxLIST_STATE_FOCUSED)
      cursor.focus = static_cast<int>(row);
    else if (row < 0 || cursor.focus == row)
      cursor.focus = -1;
    rows_.SetCursor(cursor);
  }
  contextCache_.Invalidate();
  ShowSelection();
  return true;
}

long CHalvoryView::GetNextItem(long row, int /*geometry*/, int state) const {
  const long count = rows_.Count(), first = std::max(-1L, row) + 1;
  if (state == wxLIST_STATE_DONTCARE) return first < count ? first : -1;
  const int focus = rows_.Cursor().focus;
  const bool focused = (state & wxLIST_STATE_FOCUSED) && focus >= first;
  // The focus alone is found without a look over the rows.
  if (!(state & wxLIST_STATE_SELECTED)) return focused ? focus : -1;
  for (long next = first; next < count; ++next)
    if ((focused && next == focus) || rows_.Selected(static_cast<int>(next))) return next;
  return -1;
}

}  // namespace halvory::ui

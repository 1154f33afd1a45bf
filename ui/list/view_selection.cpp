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
    if (run_.SelectionWaits())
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
  if (IconsShown()) {
    iconRows_->ShowLooks();
    return;
  }
  if (!rowsWindow_) return;
  // The list's own drawing keeps no looks: it draws the rows on screen again.
  if (rowsByList_) {
    rowsWindow_->Refresh();
    return;
  }
  // Only the rows on screen whose look changed since they were drawn.
  const long top = std::max(0L, GetTopItem());
  const long end = std::min<long>(std::min<long>(GetItemCount(), rows_.Count()),
                                  top + GetCountPerPage() + 2);
  for (const DrawnLooks::Change& change :
       rowLooks_.Changed(static_cast<int>(top), static_cast<int>(std::max(top, end)),
                         [this](int row) { return RowLookOf(row); }))
    RefreshItem(change.row);
}

RowLook CHalvoryView::RowLookOf(int row) const {
  return {.place = rows_.PlaceOf(row),
          .picture = KeywordImage(row),
          .selected = rows_.Selected(row),
          .focus = row == rows_.Cursor().focus};
}

namespace {

// The keys that move the focus in Details.
std::optional<ListKey> ListKeyOf(int code) {
  switch (code) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
      return ListKey::kUp;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      return ListKey::kDown;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      return ListKey::kPageUp;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      return ListKey::kPageDown;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      return ListKey::kHome;
    case WXK_END:
    case WXK_NUMPAD_END:
      return ListKey::kEnd;
    default:
      return std::nullopt;
  }
}

// The characters that find a row by its text, typed with no Ctrl or Alt.
bool Findable(const wxKeyEvent& key) {
  const int code = key.GetKeyCode();
  return !key.HasModifiers() &&
         ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
          (code >= 'A' && code <= 'Z') || code == '_' || code == '+' || code == '*' || code == '-');
}

// The list lets a typed prefix go this long after its last character.
constexpr auto kFindPrefixTime = std::chrono::milliseconds(500);

// Counted among the typed characters' looks and the inputs that wait for them
// (CHalvoryView::findsWaiting_) for as long as it lives.
struct FindHold {
  explicit FindHold(int& counted) : count(counted) { ++count; }
  ~FindHold() { --count; }
  FindHold(const FindHold&) = delete;
  FindHold& operator=(const FindHold&) = delete;
  int& count;
};

}  // namespace

void CHalvoryView::AfterFinds(std::function<void()> act) {
  if (findsWaiting_ == 0) {
    act();
    return;
  }
  // Counted while it waits, so that what comes after it waits for it too.
  run_.Follow([hold = std::make_shared<FindHold>(findsWaiting_), act = std::move(act)] { act(); });
}

void CHalvoryView::AfterFindsOn(int row, std::function<void(int at)> act) {
  if (row < 0) {
    AfterFinds([act = std::move(act)] { act(-1); });
  } else if (const std::shared_ptr<Bump> item = rows_.ItemOf(row)) {
    AfterFinds([this, act = std::move(act), id = item->GetItemId()] {
      if (const int at = rows_.RowOf(id); at >= 0) act(at);
    });
  } else {
    act(row);  // a row whose item is gone: at once, as before
  }
}

bool CHalvoryView::TakeRowsInput(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SET_FOCUS || type == wxEVT_KILL_FOCUS) {
    // The selection is drawn as the rows have the keys or not. Taking the keys gives no row
    // the focus: a key with none takes the first row (DetailsMoved), and a sort with no
    // focus row leaves the view where it is.
    if (rowsWindow_) rowsWindow_->Refresh();
    return false;
  }
  if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR) {
    auto& key = static_cast<wxKeyEvent&>(event);
    const std::optional<ListKey> move = ListKeyOf(key.GetKeyCode());
    const bool space = key.GetKeyCode() == WXK_SPACE;
    if (key.AltDown() || (!move && !space && !(type == wxEVT_CHAR && Findable(key)))) return false;
    // The keys are taken as they go down; their characters do nothing more.
    if (type == wxEVT_KEY_DOWN) {
      const bool shift = key.ShiftDown(), ctrl = key.ControlDown();
      const auto act = [this, move, space, shift, ctrl] {
        RowCursor cursor = rows_.Cursor();
        if (space) {
          Choose(ToggleFocus(cursor), cursor);
          return;
        }
        const int count = std::min(static_cast<int>(GetItemCount()), rows_.Count());
        const int to = DetailsMoved(cursor.focus, *move, count, GetCountPerPage());
        const RowChoice choice = ChooseByKey(cursor, to, shift, ctrl);
        Choose(choice, cursor);
        if (to >= 0) EnsureVisible(to);
      };
      // A character typed before it moves the focus when its look ends: the key goes on
      // from there, in its turn.
      AfterFinds(act);
      return true;
    }
    if (move || space) return true;
    FindRow(static_cast<char>(key.GetKeyCode()));
    return true;
  }
  const bool left = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
  if (!left && type != wxEVT_RIGHT_DOWN) return false;
  auto& mouse = static_cast<wxMouseEvent&>(event);
  if (left && rowsWindow_) rowsWindow_->SetFocus();
  long row = -1;
  const bool onStatePicture = OnStateIcon(mouse.GetPosition(), row);
  if (row >= rows_.Count() || row >= GetItemCount()) row = -1;
  ListClick click;
  click.button = left ? ClickButton::kLeft : ClickButton::kRight;
  click.onRow = row >= 0;
  click.onStatePicture = onStatePicture;
  click.ctrl = mouse.CmdDown();
  click.shift = mouse.ShiftDown();
  const bool doubleClick = type == wxEVT_LEFT_DCLICK;
  const auto choose = [this, click, doubleClick](int at) {
    ListClick on = click;
    on.rowSelected = at >= 0 && rows_.Selected(at);
    RowCursor cursor = rows_.Cursor();
    RowChoice choice = ChooseByClick(cursor, on, at);
    // A double click's first press has chosen: the second only leaves its row alone.
    if (doubleClick && choice.kind != RowChoice::kOnly) {
      choice = {};
      cursor = rows_.Cursor();
    }
    Choose(choice, cursor);
  };
  // A character typed before it moves the focus when its look ends: the click chooses
  // from there, on the item it was given on wherever its row stands then (nothing when
  // its row is gone).
  AfterFindsOn(static_cast<int>(row), choose);
  if (left && onStatePicture) {
    ToggleItemState(static_cast<int>(row));
  } else if (type == wxEVT_LEFT_DCLICK && row >= 0) {
    // A double click on a row's text opens Bid Properties for the selection.
    PostCall(*this, "open Bid Properties after a double click", [this] {
      contextCache_.Invalidate();
      if (IsCommandEnabled(cmd::kBidProperties, GetCommandContext()))
        OnCommand(cmd::kBidProperties);
    });
  } else if (!left) {
    // The menu, as the toolkit asks for it after a right press it is not given.
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, GetId(),
                            rowsWindow_->ClientToScreen(mouse.GetPosition()));
    menu.SetEventObject(this);
    GetEventHandler()->ProcessEvent(menu);
  }
  return true;
}

void CHalvoryView::FindRow(char typed) {
  // The prefix goes when the last character came long enough before this one; the look
  // itself is a walk in its turn after what was given before it and reads or sets the
  // selection (a character typed before it among them), in slices of rows, from the focus
  // as it stands when the turn comes.
  const auto now = std::chrono::steady_clock::now();
  const bool fresh = now - findAt_ > kFindPrefixTime;
  findAt_ = now;
  struct Find {
    explicit Find(int& counted) : hold(counted) {}
    FindHold hold;
    std::string prefix;
    bool keep = false;  // the prefix found becomes the one typed so far
    std::optional<PrefixFind> look;
    std::uint64_t order = 0;  // the rows' order and build the look began on
    std::uint64_t build = 0;
  };
  auto find = std::make_shared<Find>(findsWaiting_);
  const bool more = run_.Walk([this, find, typed, fresh](const std::function<bool()>& outOfTime) {
    if (!find->look) {
      if (fresh) findPrefix_.clear();
      // The same character again goes on to the next row it starts.
      find->keep = !(findPrefix_.size() == 1 && findPrefix_[0] == typed);
      find->prefix = find->keep ? findPrefix_ + typed : findPrefix_;
    }
    // Rows sorted or built again meanwhile are looked over again, from the focus.
    if (!find->look || rows_.OrderStamp() != find->order || rows_.BuildStamp() != find->build) {
      find->look.emplace(rows_.Cursor().focus,
                         std::min(static_cast<int>(GetItemCount()), rows_.Count()), find->prefix);
      find->order = rows_.OrderStamp();
      find->build = rows_.BuildStamp();
    }
    const int logical = logicalAt_[0];
    if (!find->look->Step(
            kFindRowsPerSlice, [this, logical](int row) { return rows_.Text(row, logical); },
            outOfTime))
      return false;
    const int found = find->look->Found();
    if (found < 0) return true;
    if (find->keep) findPrefix_ = find->prefix;
    // In its turn: what was given before it is done, and it is made at once.
    rows_.SetCursor({.focus = found, .anchor = found});
    choices_.Make(rows_, RowChoice{.kind = RowChoice::kOnly, .row = found});
    contextCache_.Invalidate();
    ShowSelection();
    EnsureVisible(found);
    return true;
  });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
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

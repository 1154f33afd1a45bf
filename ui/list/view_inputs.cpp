#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/command_ids.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/posted_call.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/click_selection.h"
#include "ui/list/menu_keys.h"
#include "ui/list/status_texts.h"
#include "ui/list/view_parts.h"

// The bid list view: its inputs. The keys, clicks and typed characters on the rows of
// Details, handed to the inputs on the rows (RowInputs) as the icons hand theirs, and the
// glue to the run's one queue of inputs (InputQueue): every input handed over in its order,
// the slices the walks it leaves go on in, and the note of what waits.

namespace halvory::ui {

using view_parts::TurnPiece;

void CHalvoryView::Give(int command, std::function<void()> run) {
  const TurnPiece piece(turns_, run_);
  try {
    // A second click of a command given just before, which has yet to begin, is left
    // out: the status bar says it waits.
    run_.Inputs().Give(command, run);
  } catch (...) {
    AfterInput();
    throw;
  }
  AfterInput();
}

void CHalvoryView::AfterInput() {
  if (run_.WalksGoOn() && !run_.ShuttingDown() && !startTimer_.IsRunning())
    startTimer_.StartOnce(kStartSliceMs);
  SayWhatWaits();
}

void CHalvoryView::StartSlice() {
  // The next slice when the loop has come round: paints and input that came meanwhile
  // go first. While the rows are held no slice runs; they ask for one when let go of.
  const TurnPiece piece(turns_, run_);
  bool more = false;
  try {
    more = run_.Slice();
  } catch (...) {
    // A walk whose slice failed has ended: the ones behind it go on.
    AfterInput();
    throw;
  }
  if (more) startTimer_.StartOnce(kStartSliceMs);
  SayWhatWaits();
}

bool CHalvoryView::FollowEdits(std::function<void()> command) {
  bool waits = false;
  {
    const InputQueue::ForCommand forExit(run_.Inputs(), cmd::kAppExit);
    waits = run_.Inputs().FollowEdits(std::move(command));
  }
  if (!waits) return false;
  if (!startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
  SayWhatWaits();
  return true;
}

void CHalvoryView::SayWhatWaits() {
  const InputQueue::WaitNote note = run_.Inputs().Note();
  // A header click's sort is named by its column.
  const auto name = [](int command) -> std::string {
    if (command >= 0) return CommandName(command);
    return std::string("Sort by ") + kColumnNames[static_cast<size_t>(SortCommand(command))];
  };
  std::vector<std::string> waiting;
  for (const int command : note.waiting) waiting.push_back(name(command));
  std::string text =
      WaitText(waiting, note.menuOpen ? "the open menu" : name(note.goesOn), note.share);
  if (text == waitNote_) return;
  waitNote_ = std::move(text);
  if (showWaitNote_) showWaitNote_(waitNote_);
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

}  // namespace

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
    if (TakeKey(key)) return true;
    const std::optional<ListKey> move = ListKeyOf(key.GetKeyCode());
    if (key.AltDown() || !move) return false;
    // The keys are taken as they go down; their characters do nothing more. Each moves
    // from the focus as it stands in its turn.
    if (type == wxEVT_KEY_DOWN)
      rowInputs_.Key(
          [this, key = *move](int focus) {
            const int count = std::min(static_cast<int>(GetItemCount()), rows_.Count());
            return DetailsMoved(focus, key, count, GetCountPerPage());
          },
          key.ShiftDown(), key.ControlDown());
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
  // On the item under the pointer, wherever its row stands in the click's turn (nothing
  // when its row is gone by then), from the focus and the anchor then.
  rowInputs_.Click(static_cast<int>(row), click, type == wxEVT_LEFT_DCLICK);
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

bool CHalvoryView::TakeKey(const wxKeyEvent& key) {
  // When the user typed it, as the toolkit says: what a prefix is made of is fixed then.
  const auto at = static_cast<RowInputs::KeyTime>(key.GetTimestamp());
  if (key.GetEventType() == wxEVT_KEY_DOWN) {
    if (rowInputs_.MenuWaits()) {
      rowInputs_.KeyForMenu(MenuKeyOf(key));
      return true;
    }
    if (key.GetKeyCode() != WXK_SPACE || key.AltDown()) return false;
    rowInputs_.Space(key.ShiftDown(), key.ControlDown(), at);
    return true;
  }
  if (key.GetEventType() != wxEVT_CHAR || key.ControlDown() || key.AltDown()) return false;
  const auto typed = static_cast<char32_t>(key.GetUnicodeKey());
  if (key.GetUnicodeKey() == WXK_NONE || !IsPrintable(typed)) return false;
  if (typed == U' ')
    rowInputs_.Space(key.ShiftDown(), false, at);
  else
    rowInputs_.Type(typed, at);
  return true;
}

}  // namespace halvory::ui

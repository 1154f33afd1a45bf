#pragma once
// The bid list (ui/list/): the view, its run side, rows, row memory, commands, column
// widths, item counts, status texts, and the icon modes' layout and window.
//
// The bid list: the frame's client area, one row per bid item of the document. The view
// holds the run side of the list (BidRun: the work queue and its threads, the minute
// ticks, the start slices and each command's change to the items with the recheck of
// their rows), drives it from its timers and commands, and shows what it changed. Rows
// live in a BidRows table, with the selection, the keyboard's focus and the anchor of a
// range, the same for every view mode; the list control is virtual (its header and
// scrolling are its own), the view takes the keys and clicks that choose rows in Details as
// the window of the icon modes (IconRowsWindow) takes them in the others, and draws the rows
// on screen into the list itself, as that window draws its own.
//
// The view's code is in files by concern: bid_list_window.cpp (its making, the columns,
// the rows' update from the workers' messages, the minute ticks and the close),
// view_inputs.cpp (the keys and clicks on the rows, a typed character's look, and the glue
// to the run's queue of inputs: every input handed over in its order, the slices the walks
// go on in, the note of what waits), view_commands.cpp (the commands), view_clicks.cpp (the
// state picture and the context menu), view_selection.cpp (the selection, the focus and
// the anchor the rows keep, as the inputs choose them), view_sort.cpp (a header click's
// sort), view_rows_paint.cpp (the Details rows' drawing) and view_icon_modes.cpp (the icon
// modes' window); view_parts.h holds what they share.
//
// Worker threads reach the view only by posted messages; the view gathers them and
// rewrites the changed rows in one burst a little later, so a flood of messages never
// holds up the window thread.

#include <wx/listctrl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/named.h"
#include "platform/notifier.h"
#include "ui/common/command_rules.h"
#include "ui/common/held_timer.h"
#include "ui/common/message_router.h"
#include "ui/common/settings.h"
#include "ui/common/turn_share.h"
#include "ui/list/bid_commands.h"
#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/cell_cuts.h"
#include "ui/list/click_selection.h"
#include "ui/list/icon_rows_window.h"
#include "ui/list/item_counts.h"
#include "ui/list/row_inputs.h"
#include "ui/list/row_looks.h"
#include "ui/list/rows_update.h"

namespace halvory::ui {

class BidSheetModel;
class DocumentController;
class MessageRouter;

class CHalvoryView : public wxListCtrl {
 public:
  static constexpr int kTickMs = 60000;      // automation and autosave
  static constexpr int kBurstMs = 100;       // item messages gathered before the rows are redrawn
  static constexpr int kRowsPerBurst = 200;  // rows rewritten by one burst at most
  // Rows a burst looks at, at most: with more rows than this, a sweep over all of them
  // goes on over the next bursts.
  static constexpr int kItemsPerBurst = 20000;
  // A burst looks at its rows in steps of this many, each step when the loop has come
  // round after the last one, so no step holds the window thread for long.
  static constexpr int kItemsPerStep = 5000;
  static constexpr int kStepMs = 1;
  // Changed rows on screen are drawn again in slices of at most this many cells (rows
  // times the columns in view), the next slice kRedrawSliceMs after the list painted the
  // last one (or kBurstMs after it, when no paint came), so no paint of the list holds
  // the window thread for more than a few milliseconds.
  static constexpr int kCellsPerRedraw = 120;
  static constexpr int kRedrawSliceMs = 20;
  // Rows held while the window around them is drawn again (RowsPaintTurn) paint this long
  // after the loop is back at the latest, also when that window is not drawn again.
  static constexpr int kRowsHeldMs = 1000;
  // An idle pass drops the command context when it is older than this (the context is
  // read from counts the rows keep, so a build costs the same whatever the rows and the
  // selection).
  static constexpr int kContextIdleMs = 100;
  // A header click on this many rows or more sorts them as a walk of its own
  // (RowsSortAside): the keys taken in slices, ordered on another thread while the window
  // goes on, the order put in place when that thread is done.
  static constexpr int kSortAsideRows = 20000;
  // A Shift range of more than kItemsPerSelectSlice rows, in any view mode, is selected in
  // slices of this many rows at most (or a slice's time, whichever ends first).
  static constexpr int kShiftRangeRows = 20000;
  // Typing to find a row looks at this many rows at most in a slice (or a slice's time,
  // whichever ends first).
  static constexpr int kFindRowsPerSlice = 20000;
  // A full refresh of this many items or more shows "Refreshing the display...".
  static constexpr int kProgressItems = 20000;
  // The next slice of a start (BidRun::kItemsPerStartSlice items) follows this long
  // after the last one, when the window has answered what came in meanwhile.
  static constexpr int kStartSliceMs = 1;
  // A slice of Select Active, Watch or Inactive looks at this many items at most (most are
  // a look each); a range of more rows than this, chosen with Shift, is selected in slices
  // too (kShiftRangeRows).
  static constexpr int kItemsPerSelectSlice = 20000;
  // The list's timed work (a walk's slice, a step of a burst, a command) shares one slice's
  // time in each turn of the window's loop; a piece that follows others in the same turn is
  // given at least this long, so it goes on.
  static constexpr std::chrono::milliseconds kLeastPieceTime{1};

  CHalvoryView(wxWindow* parent, DocumentController& documents, MessageRouter& router);
  ~CHalvoryView() override;

  // The frame that the status messages go to.
  void SetMainFrame(platform::SinkId frame) { mainFrame_ = frame; }
  // The program's help, which F1 in the properties sheet asks for.
  void SetHelp(std::function<void()> help) { help_ = std::move(help); }
  // Where the note of the commands that wait their turn goes (the status bar's message
  // pane): each new note as it changes, empty once none waits.
  void SetWaitNote(std::function<void(const std::string&)> show) {
    showWaitNote_ = std::move(show);
  }
  platform::SinkId Sink() const { return sink_; }
  // First update: the clock, zeroed counters, the rows.
  void OnInitialUpdate();
  // The document was made new, loaded or renamed: the rows are rebuilt.
  void OnDocumentChanged();
  // Posts the bid count and the four status counts to the frame.
  void OnUpdateCounts();
  void OnPreferences();

  // Stops every bid and brings every thread down (the progress window shows the wait;
  // "Exit Now" ends only the waiting display). Runs once; the destructor runs it when
  // nothing did before.
  void Shutdown();
  // A bid change counted by this or another running copy since the last burst marks the
  // document modified now (a close asks about it or says it was not saved).
  void TakeCountedBidChanges();

  // The bid commands; false for a command that the view does not carry out.
  bool HandlesCommand(int command) const;
  bool OnCommand(int command);
  // Hands an input to the run's queue (InputQueue::Give): the frame's command `command`, or
  // with 0 one of no command of its own (a drop), carried out by `run` in the order given:
  // a command that needs the items or the selection as the walks leave them follows them,
  // slice by slice, rather than finishing them in one piece. The status bar says what
  // waits.
  void Give(int command, std::function<void()> run);
  // An input of no command of its own (Give with 0).
  void Follow(std::function<void()> command) { Give(0, std::move(command)); }
  // The close's turn (InputQueue::FollowEdits): true when `command` waits for the walks and
  // commands that may change what a save writes, false (and `command` dropped) when none
  // waits.
  bool FollowEdits(std::function<void()> command);
  // Check mark and menu text of a command (view modes, the search page).
  bool IsChecked(int command) const;
  std::string CommandText(int command) const;

  // Rebuilds every row from the document and sorts them.
  void RefreshList();
  // Rewrites the rows whose item reported a change and redraws those on screen.
  void UpdateItems();
  // A dialog is about to open over the list: the rows on screen whose item reported a
  // change are rewritten and drawn again now, so that the rows behind it show what came
  // before it, not what they showed before the rows' update came by them (at a million
  // rows a sweep takes seconds). Only the rows on screen are looked at.
  void ShowChangedRowsOnScreen();
  // The item messages and the ticks (also reached by posted messages).
  void OnBumpMessage();
  void OnAutomationTick();
  void OnAutosaveTick();

  const Settings& GetSettings() const { return settings_; }
  // The command rules' view of the items and the selection; built at most once per idle
  // pass, command, selection change or row update, however many tools ask.
  CommandContext GetCommandContext() const;
  int CommandContextBuilds() const { return contextCache_.Builds(); }
  // The commands that wait their turn, what for and how far that is, as the status bar says
  // it (empty when none waits).
  const std::string& WaitNote() const { return waitNote_; }
  // Slices of changed rows sent to the screen so far, and whether rows still wait.
  int RedrawSlices() const { return redrawSlices_; }
  bool RedrawsWaiting() const { return !redraws_.Empty(); }
  // Texts the rows window drew, by display position.
  const std::array<int, kColumnCount>& PaintedTexts() const { return paintedTexts_; }
  // Cell texts cut to their room and measured while the rows were drawn, so far.
  long MeasuredCells() const { return cellCuts_.Made(); }
  // The view draws the Details rows itself (the default), or leaves them to the list's own
  // drawing, which draws the same picture at a higher cost: the window tests and the
  // benchmark compare the two. The list is given the selection and the focus of the rows
  // on screen for it.
  void LeaveRowsToList(bool list);
  const BidRows& Rows() const { return rows_; }
  // The list column (display position) that shows a logical column.
  int PositionOf(int logical) const { return positionOf_[static_cast<size_t>(logical)]; }
  // Whether a key, a click, a typed character or the row menu still waits its turn on the
  // rows, or the rows of a Shift range of many rows are still being selected (in the slices
  // of a walk in its turn); the commands that read the selection follow them.
  bool TakingShiftRange() const { return rowInputs_.Waiting(); }
  // Slices of Shift ranges the rows took so far.
  int ShiftRangeSlices() const { return rowInputs_.RangeSlices(); }
  // Whether a header click waits its turn, or its sort of many rows goes on (its order not
  // yet in place).
  bool Sorting() const { return sortClicks_ > 0 || run_.Sorts() > 0; }
  // Whether walks (a start, a stop, a Set All To, the minute, ...) or commands waiting for
  // them are left.
  bool WalksGoOn() const { return run_.WalksGoOn(); }
  CBumpQueue& WorkQueue() { return run_.WorkQueue(); }
  int BidThreadCount() const { return run_.BidThreadCount(); }
  // Sort by a display column as a header click does, an input in its turn; the selected
  // items stay selected and the focus stays with its item (on screen when it was). Many
  // rows are sorted aside (kSortAsideRows, BidRun::SortRows): their order is in place once
  // Sorting() is over.
  void SortByColumn(int position);
  // The number a header click's sort by logical column `column` is given and noted with
  // (InputQueue::Giving): below every command's.
  static constexpr int SortCommand(int column) { return -1 - column; }
  // The state-icon click on a row.
  void ToggleItemState(int row);
  // The command of the view mode shown (Details, Large Icons, Small Icons or List).
  int ViewMode() const { return settings_.viewMode; }
  // The window that shows the rows in the icon modes (null until one was chosen): one item
  // per row, in the rows' order, drawn for the rows on screen, with the rows' selection.
  IconRowsWindow* IconRows() const { return iconRows_; }
  // Where the last context menu opened, on screen.
  wxPoint MenuAt() const { return menuAt_; }
  // Texts the list asked of the view (OnGetItemText) so far: the view draws the rows
  // itself, so the list asks none unless it draws them (LeaveRowsToList).
  long ListTextsAsked() const { return listTextsAsked_; }

  // The list's own calls for the selection, answered from the rows and made on them: the
  // rows keep the selection, the focus and the anchor for every view mode, and the list
  // keeps none of them (its own drawing, LeaveRowsToList, is given those of the rows on
  // screen). Row -1 of SetItemState is every row.
  int GetSelectedItemCount() const { return rows_.SelectedCount(); }
  int GetItemState(long row, long stateMask) const;
  bool SetItemState(long row, long state, long stateMask);
  long GetNextItem(long row, int geometry = wxLIST_NEXT_ALL,
                   int state = wxLIST_STATE_DONTCARE) const;

 protected:
  wxString OnGetItemText(long row, long column) const override;
  int OnGetItemImage(long row) const override;
  int OnGetItemColumnImage(long row, long column) const override;
  wxItemAttr* OnGetItemAttr(long row) const override;

 private:
  // The handler of a command that the view carries out; null for the others.
  struct Handler;
  static const Handler* HandlerOf(int command);
  // One burst: the next part of the sweep over the rows (a new sweep when items reported
  // changes since the last one).
  void UpdateRows();
  // One step of the burst (RowsUpdate); the burst's last step posts the counts.
  void UpdateRowsStep();
  void ScheduleBurst();
  // Says again what waits (InputQueue::Note), when that changed.
  void SayWhatWaits();
  // After an input, however it ended: the walks it left go on in the loop's turns, and the
  // status bar says what waits.
  void AfterInput();
  void Post(unsigned message, long wParam) const;
  void PostCounts(const ItemCounts& counts);
  void OnPosted(const platform::Message& message);
  void SetupColumns();
  void SaveColumnWidths();
  void BuildImages();
  void ApplyTrayRule(bool needChange);
  // While the rows are replaced or filled in a progress window's loop of the view's own,
  // or a save writes the items on another thread (DocumentController::SetWriteHold), the
  // rows are held: the run's queue holds every input, walk and close given meanwhile in
  // its line (BidRun::Window::rowsHeld), and the view's own work on the rows (a step of the
  // rows' update) does nothing: its handler notes its kind here (true while the rows are
  // held) and returns, and each kind noted comes again once, in a turn of its own, when
  // the rows are let go of. The view's own state holds it, not a loop: a progress window's
  // pump runs every due timer whatever it is given to take.
  enum HeldWork : unsigned {
    kHeldRowsStep = 1u << 0,
  };
  bool RowsHeld() const { return rowsLoops_ > 0; }
  bool HeldForRows(unsigned kind);
  void LetHeldWorkGo();
  // The rows held for the life of a scope: a progress window's loop of the view's own, or
  // a save's.
  class RowsLoop;
  // A header click's sort by logical column `column` in its turn: the direction after the
  // last one's, in place for few rows, else aside (BidRun::SortRows).
  void SortInTurn(int column);
  // Puts a new order in place by `sort` (false: it put none), then shows it: the focus row
  // kept on screen when it was and rows are chosen, the rows drawn again.
  void ShowSorted(const std::function<bool()>& sort);
  void Start(StartFamily family);
  void StartSlice();
  void StopSelectedCommand();
  void StopAllCommand(bool ask);
  // Add Keyword(s) or the New Keywords Wizard.
  void KeywordWizardCommand(int command);
  void DeleteCommand();
  void PropertiesCommand();
  // Bid Properties over the selected items taken (and their ids, in the same order).
  void EditSelection(std::shared_ptr<const std::vector<std::shared_ptr<Bump>>> selectedItems,
                     std::vector<int> selected);
  void NewBidCommand();
  // The Bid Properties sheet over the list, the rows it uncovers as it closes painted in a
  // turn of their own.
  bool RunSheet(BidSheetModel& model);
  void SearchEngineCommand();
  void InfoCommand();
  void RefreshKeywordIds(bool all);
  void SelectByState(int which);
  void SelectAll();
  void RedrawRows(const std::vector<int>& rows);
  void RedrawSlice();
  void OnRowsPainted();
  // Draws the rows of the Details view that lie in `area` of the rows window, as the list
  // draws them, with each cell's text cut and measured once (CellCuts).
  void OnRowsPaint(wxPaintEvent& event);
  void PaintRows(wxDC& dc, const wxRegion& region);
  // What a row of the Details view looks like now, beside its texts.
  RowLook RowLookOf(int row) const;
  // The picture of a cell (-1 for none), for every column.
  int CellImage(long row, long column) const;
  // The rows' paint in a turn of its own beside the window around them drawn again whole
  // (RowsPaintTurn): held from before, let go (`now`: whether or not the window around
  // was painted) in a turn after that window's paint.
  void HoldRowsPaint();
  void LetRowsPaint(bool now);
  void OnAroundRowsPainted();
  bool RowOnScreen(int row) const;
  void SetAllStates(ItemState state);
  // The wait at a close while workers finish their step ("Exit Now" ends the display).
  void ShowClosingWait();
  // Keys and clicks in Details (the rows window's, before the list sees them): those that
  // choose rows (the arrows, the page keys, Home and End, Space, a typed prefix, a click
  // left or right, a double click) are taken here, each an input on the rows (RowInputs)
  // worked out in its turn, and not given to the list; a click on a row's state picture
  // cycles the item's state; true for input taken. The list is told nothing of the
  // selection, the focus or the anchor, which the rows keep.
  bool TakeRowsInput(wxEvent& event);
  // A character typed on the rows, in any view mode: one that finds a row by its text
  // (RowInputs::Type) is taken, and true returned.
  bool TypeToFind(const wxKeyEvent& key);
  void ClearSelection();
  // What shows the selection is drawn again: the rows on screen, or the icons, whose look
  // changed since they were drawn, and only those.
  void ShowSelection();
  void OnContextMenu(wxContextMenuEvent& event);
  // The menu over the rows at `at` on screen (wxDefaultPosition: from the keyboard, at the
  // focus row when it is selected, else at the first selected row).
  void OpenContextMenu(wxPoint at);
  // The row under a point of the rows window (-1: none), as the list's hit test finds it,
  // from the rows' places alone: the list's own makes the texts of the row it looks at.
  long RowAt(const wxPoint& point) const;
  bool OnStateIcon(const wxPoint& point, long& row) const;
  // The display positions whose column lies at least partly within the rows window.
  std::array<bool, kColumnCount> ColumnsInView() const;
  // The same for the columns at least partly between `left` and `right`, in the rows
  // window's own pixels.
  std::array<bool, kColumnCount> ColumnsWithin(int left, int right) const;
  class RowsWindowScope;
  // Watches the header: after each of its events, every column is held at
  // kMinColumnWidth at least, whatever the header set (a drag's steps and end, a press on
  // a border, the width the header applies at its next idle pass).
  class HeaderScope;
  void HoldLeastWidths();
  // Repaints the header whole when the rows stand at a new horizontal position.
  void KeepHeaderOverColumns();
  // The icon modes: a window of their own in place of the rows window and the header,
  // which draws the rows on screen and reads the selection, the focus and the anchor the
  // rows keep. A switch changes none of them.
  void SetViewMode(int command);
  bool IconsShown() const;
  void CreateIconRows();
  // The changed rows among those the icons show are drawn again.
  void UpdateIconItems(const std::vector<int>& rows);
  int KeywordImage(int row) const;

  DocumentController& documents_;
  std::function<void()> help_;
  std::function<void(const std::string&)> showWaitNote_;
  std::string waitNote_;
  MessageRouter& router_;
  Settings settings_;
  platform::SinkId mainFrame_ = 0;
  SinkLease sinkLease_;  // removed also when the router went first
  platform::SinkId sink_ = 0;

  std::unique_ptr<Bump> templateItem_;  // the values the next new bid starts from
  platform::SharedSignal bidChangedEvent_;

  HeldTimer automationTimer_;
  HeldTimer autosaveTimer_;
  HeldTimer burstTimer_;
  HeldTimer redrawTimer_;
  HeldTimer startTimer_;    // the next slice of a start or of the minute tick
  HeldTimer stepTimer_;     // the next step of a burst
  TurnShare turns_;
  RowsUpdate update_{kItemsPerBurst, kItemsPerStep, kRowsPerBurst};
  RowRedraws redraws_;
  int redrawSlices_ = 0;
  bool sliceAwaitsPaint_ = false;
  bool documentReplaced_ = false;  // the refresh follows a document that replaced another

  BidRows rows_;
  std::array<int, kColumnCount> logicalAt_{};   // display position -> logical column
  std::array<int, kColumnCount> positionOf_{};  // logical column -> display position
  int sortColumn_ = 0;                          // display position
  bool sortAscending_ = true;
  int trayAlertActive_ = 0;
  bool needChange_ = false;  // the last pass found an item that needs a change
  mutable wxItemAttr shadedRow_;
  // The window that shows the rows (the list's own child), and while it paints, the
  // columns within the area it paints: cells of the others get no text or picture.
  wxWindow* rowsWindow_ = nullptr;
  bool painting_ = false;
  std::array<bool, kColumnCount> paintColumns_{};
  mutable std::array<int, kColumnCount> paintedTexts_{};
  // The cell texts as drawn, in cellsFont_, each laid out once (cellLines_, made with the
  // rows window), and the rows on screen as drawn.
  CellCuts cellCuts_;
  std::unique_ptr<KeptLayouts> cellLines_;
  DrawnLooks rowLooks_;
  wxFont cellsFont_;
  bool rowsByList_ = false;
  mutable CommandContextCache contextCache_;
  std::chrono::steady_clock::time_point contextDroppedAt_{};
  bool initialUpdateDone_ = false;
  wxWindow* headerWindow_ = nullptr;
  int headerScrollX_ = 0;  // the rows' horizontal position the header was last drawn at
  wxPoint menuAt_ = wxDefaultPosition;
  IconRowsWindow* iconRows_ = nullptr;  // a child of the view, shown in the icon modes
  mutable long listTextsAsked_ = 0;
  int rowsLoops_ = 0;                    // RowsLoop scopes open
  int sortClicks_ = 0;                   // header clicks waiting their turn or in it
  unsigned heldKinds_ = 0;               // HeldWork kinds noted
  RowsPaintTurn rowsPaint_;
  // Held rows paint within kRowsHeldMs.
  HeldTimer rowsPaintTimer_;
  // The keys, clicks and typed characters on the rows, each an input in the run's queue
  // (made before the run, whose queue holds them, and gone after it).
  RowInputs rowInputs_;
  // The run side, over the document and the rows above; its threads are brought down by
  // Shutdown, before the rows go.
  BidRun run_;
};

}  // namespace halvory::ui

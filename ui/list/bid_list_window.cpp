#include "ui/list/bid_list_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/profile.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_menus.h"
#include "ui/common/loop_turns.h"
#include "ui/common/message_router.h"
#include "ui/common/messages.h"
#include "ui/common/prompter.h"
#include "ui/common/work_slices.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/background_release.h"
#include "ui/document/document_controller.h"
#include "ui/list/click_selection.h"
#include "ui/list/column_widths.h"
#include "ui/list/item_counts.h"
#include "ui/list/plain_scrollbars.h"
#include "ui/list/status_texts.h"
#include "ui/list/view_parts.h"

namespace halvory::ui {

using view_parts::kImageTextGap;
using view_parts::kImageWidth;
using view_parts::LeftAligned;
using view_parts::StatusPictures;
using view_parts::TurnPiece;

// Sees every event of the rows window first, and has the rest of the window's handlers
// (the list's own among them) run inside it. It is the only handler the view pushes on
// the rows window: the handlers below the top one each run alone, so the work of a
// second one around the chain would run before the paint it was meant to hold.
//
// - Paints. The view draws the rows itself (OnRowsPaint), only the cells in the area being
//   painted. Left to the list (LeaveRowsToList), the list would draw every column of each
//   line it paints, measuring and clipping every text, also the columns scrolled out of
//   view or outside the area being painted; while it paints, the view gives the cells
//   outside that area no text or picture, so the cost of a paint follows what is drawn
//   (an exposure of part of the list, when a window that stood over it has gone, asks for
//   the columns under that part). Everywhere else (GetItemText, typing to find a row)
//   the cells keep their texts.
// - Input. The keys and clicks that choose rows are the view's (TakeRowsInput): the list
//   never sees them, and keeps no selection, focus or anchor of its own.
// - The header. After a sideways scroll by the wheel or the touchpad the list's header
//   repaints from the scroll position of the step before, so it lags the rows by a step;
//   once the rows stand at a new horizontal position after an event, the header is
//   repainted whole from the new one.
class CHalvoryView::RowsWindowScope : public wxEvtHandler {
 public:
  explicit RowsWindowScope(CHalvoryView& view) : view_(view) {}
  bool ProcessEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    const bool paint = type == wxEVT_PAINT && !view_.painting_;
    if (view_.TakeRowsInput(event)) {
      view_.KeepHeaderOverColumns();
      return true;
    }
    if (paint) {
      const wxRect box = view_.rowsWindow_->GetUpdateRegion().GetBox();
      view_.paintColumns_ =
          box.IsEmpty() ? view_.ColumnsInView() : view_.ColumnsWithin(box.x, box.x + box.width);
      view_.painting_ = true;
    }
    bool done = false;
    try {
      done = wxEvtHandler::ProcessEvent(event);
    } catch (...) {
      // A paint that fails leaves the cells their texts for everything after it.
      if (paint) view_.painting_ = false;
      throw;
    }
    if (paint) {
      view_.painting_ = false;
      view_.OnRowsPainted();
    }
    view_.KeepHeaderOverColumns();
    return done;
  }

 private:
  CHalvoryView& view_;
};

class CHalvoryView::HeaderScope : public wxEvtHandler {
 public:
  explicit HeaderScope(CHalvoryView& view) : view_(view) {}
  bool ProcessEvent(wxEvent& event) override {
    const bool done = wxEvtHandler::ProcessEvent(event);
    view_.HoldLeastWidths();
    if (event.GetEventType() == wxEVT_PAINT) view_.OnAroundRowsPainted();
    return done;
  }

 private:
  CHalvoryView& view_;
};

// Every width the header sets passes here before the list is drawn again. The header's
// drag stops a few pixels above the least width, but a press on a border released
// without a move makes the column as wide as the press was far from the column's left
// edge, up to two pixels narrower at each click, down to nothing; and the header applies
// that width once more at its next idle pass, before the idle event reaches this scope.
// Held here, a column's border always stays where a press takes it.
void CHalvoryView::HoldLeastWidths() {
  for (int p = 0; p < GetColumnCount(); ++p)
    if (GetColumnWidth(p) < kMinColumnWidth) SetColumnWidth(p, kMinColumnWidth);
}

void CHalvoryView::KeepHeaderOverColumns() {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  if (x == headerScrollX_) return;
  headerScrollX_ = x;
  if (headerWindow_) headerWindow_->Refresh();
}

CHalvoryView::CHalvoryView(wxWindow* parent, DocumentController& documents, MessageRouter& router)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL),
      documents_(documents),
      router_(router),
      settings_(LoadSettings(platform::AppProfile())),
      sinkLease_(router_.Lease([this](const platform::Message& m) { OnPosted(m); })),
      sink_(sinkLease_.Id()),
      bidChangedEvent_(kBidChangedEventName),
      automationTimer_(this),
      autosaveTimer_(this),
      burstTimer_(this),
      redrawTimer_(this),
      startTimer_(this),
      stepTimer_(this),
      turns_(WorkSlices::kSliceTime, kLeastPieceTime, {}, &LoopTurns::Count, &LoopTurns::Looked),
      rowsPaintTimer_(this),
      rowInputs_(run_, rows_,
                 {.count = [this] { return GetItemCount(); },
                  .findText = [this](int row) { return rows_.Text(row, logicalAt_[0]); },
                  .chosen =
                      [this] {
                        contextCache_.Invalidate();
                        ShowSelection();
                      },
                  .show =
                      [this](int row) {
                        if (IconsShown())
                          iconRows_->ShowRow(row);
                        else
                          EnsureVisible(row);
                      },
                  .walksGiven = [this] { AfterInput(); }},
                 kShiftRangeRows, kFindRowsPerSlice),
      run_(documents.Doc(), rows_,
           {.sink = sink_,
            .post = [this](unsigned message, long value) { Post(message, value); },
            .itemsReported = [this] { OnBumpMessage(); },
            .rebuildRows = [this] { RefreshList(); },
            .turnBegins = [this] { SayWhatWaits(); },
            .rowsHeld = [this] { return RowsHeld(); }}) {
  logicalAt_ = LogicalAtPositions(settings_.ColumnOrder());
  for (int p = 0; p < kColumnCount; ++p)
    positionOf_[static_cast<size_t>(logicalAt_[static_cast<size_t>(p)])] = p;
  BuildImages();
  SetupColumns();
  UsePlainScrollbars(*this);
  for (wxWindow* child : GetChildren())
    if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin))
      rowsWindow_ = child;
    else if (static_cast<const void*>(child) == static_cast<const void*>(m_headerWin))
      headerWindow_ = child;
  if (rowsWindow_) {
    cellLines_ = std::make_unique<KeptLayouts>(*rowsWindow_);
    rowsWindow_->PushEventHandler(new RowsWindowScope(*this));
    // Before the list's own paint, which comes from its class's table.
    rowsWindow_->Bind(wxEVT_PAINT, &CHalvoryView::OnRowsPaint, this);
  }
  if (headerWindow_) headerWindow_->PushEventHandler(new HeaderScope(*this));

  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OnAutomationTick(); }, automationTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OnAutosaveTick(); }, autosaveTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { UpdateRows(); }, burstTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { RedrawSlice(); }, redrawTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { StartSlice(); }, startTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { UpdateRowsStep(); }, stepTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { LetRowsPaint(true); }, rowsPaintTimer_.GetId());
  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortByColumn(e.GetColumn()); });
  // The command context is built again at the next idle pass and after the selection
  // changed; the tool bar's update events in between share one build.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    // What the workers change shows in the tools within kContextIdleMs; commands, the
    // selection and the row updates drop the context at once.
    const auto now = std::chrono::steady_clock::now();
    if (now - contextDroppedAt_ >= std::chrono::milliseconds(kContextIdleMs)) {
      contextCache_.Invalidate();
      contextDroppedAt_ = now;
    }
    e.Skip();
  });
  Bind(wxEVT_CONTEXT_MENU, &CHalvoryView::OnContextMenu, this);
  // Clicks given to the list itself are taken as those of its rows window (which the rows
  // window's scope takes before the list sees them).
  for (const wxEventTypeTag<wxMouseEvent>& type :
       {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN})
    Bind(type, [this](wxMouseEvent& event) {
      if (!TakeRowsInput(event)) event.Skip();
    });

  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    if (iconRows_) iconRows_->SetSize(GetClientSize());
    e.Skip();
  });
  if (settings_.viewMode != cmd::kViewDetails) SetViewMode(settings_.viewMode);
  // A save reads the items on another thread while the window's loop turns: the rows are
  // held meanwhile, so every input, walk and close given waits its turn in the run's queue.
  documents_.SetWriteHold([this](const std::function<void()>& wait) {
    const RowsLoop held(*this);
    wait();
  });

  run_.StartThreads(settings_.threadCount);
}

CHalvoryView::~CHalvoryView() {
  documents_.SetWriteHold({});
  if (headerWindow_) headerWindow_->PopEventHandler(true);  // the header scope
  if (rowsWindow_) {
    rowsWindow_->Unbind(wxEVT_PAINT, &CHalvoryView::OnRowsPaint, this);
    rowsWindow_->PopEventHandler(true);  // the rows window scope
    cellLines_.reset();
  }
  Shutdown();
  sinkLease_.Release();
  SaveSettings(platform::AppProfile(), settings_);
  // The rows' snapshots are freed while the window goes: with 100 000 rows that is a
  // tenth of a second of giving memory back that nothing waits for.
  ReleaseInBackground(std::exchange(rows_, BidRows{}));
}

void CHalvoryView::SetupColumns() {
  platform::Profile& profile = platform::AppProfile();
  const auto textWidth = [this](const std::string& text) {
    return GetTextExtent(wxString::FromUTF8(text)).GetWidth();
  };
  for (int p = 0; p < kColumnCount; ++p) {
    const int k = logicalAt_[static_cast<size_t>(p)];
    const char* name = kColumnNames[static_cast<size_t>(k)];
    constexpr int kNone = std::numeric_limits<int>::min();
    std::optional<int> stored;
    if (const int width = profile.GetInt("ColumnWidths", name, kNone); width != kNone) stored = width;
    // A cell's picture and the list's margin between it and the text.
    const int image =
        k == kKeywordsColumn || k == kActivityStatusColumn ? kImageWidth + kImageTextGap : 0;
    InsertColumn(p, wxString::FromUTF8(name),
                 LeftAligned(k) ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_CENTRE,
                 StartColumnWidth(k, stored, textWidth, image));
  }
}

void CHalvoryView::SaveColumnWidths() {
  platform::Profile::KeyValues widths;
  for (int k = 0; k < kColumnCount; ++k) {
    const int width = GetColumnWidth(positionOf_[static_cast<size_t>(k)]);
    if (width > 0)
      widths.emplace_back(kColumnNames[static_cast<size_t>(k)], std::to_string(BoundColumnWidth(width)));
  }
  StoreStrings(platform::AppProfile(), "ColumnWidths", widths);
}

void CHalvoryView::Post(unsigned message, long wParam) const {
  platform::Notifier::Instance().Post(mainFrame_, message, static_cast<platform::WParam>(wParam));
}

void CHalvoryView::OnPosted(const platform::Message& message) {
  switch (message.id) {
    case msg::WM_BUMP_DONE:
    case msg::WM_AUTOMATION_TICK:
      OnBumpMessage();
      break;
    case msg::WM_REFRESH_TIME_PANE:
      Post(msg::WM_SHOW_TIME_PANE, 0);
      break;
    case msg::WM_REFRESH_COUNTS:
      OnUpdateCounts();
      break;
    default:
      break;
  }
}

void CHalvoryView::OnInitialUpdate() {
  Post(msg::WM_SHOW_TIME_PANE, 0);
  initialUpdateDone_ = true;
  RefreshList();
  Post(msg::WM_SHOW_ON_TARGET_COUNT, 0);
  Post(msg::WM_SHOW_OFF_TARGET_COUNT, 0);
  Post(msg::WM_SHOW_PENDING_COUNT, 0);
  Post(msg::WM_SHOW_ERROR_COUNT, 0);
  automationTimer_.Start(kTickMs);
  autosaveTimer_.Start(kTickMs);
  // Counted while the rows were built: a walk over a million items is a long step.
  PostCounts(rows_.Counts());
}

void CHalvoryView::OnDocumentChanged() {
  // The document opened at start is shown by the first update, built once.
  if (!initialUpdateDone_) return;
  // The rows of the document let go of hold its items: their memory goes back with them.
  documentReplaced_ = true;
  // The walks given before the new items came end with the old ones; those given after
  // the open and the commands waiting stay in turn.
  run_.Inputs().ItemsReplaced();
  SayWhatWaits();
  RefreshList();
  documentReplaced_ = false;
  // Counted while the rows were built: a walk over a million items is a long step.
  PostCounts(rows_.Counts());
}

void CHalvoryView::OnUpdateCounts() {
  // The counts the rows keep of their items (after a build, every item's now): no walk
  // over a million items in one piece.
  PostCounts(rows_.Counts());
}

void CHalvoryView::PostCounts(const ItemCounts& counts) {
  Post(msg::WM_SHOW_BID_COUNT, counts.bids);
  Post(msg::WM_SHOW_ON_TARGET_COUNT, counts.onTarget);
  Post(msg::WM_SHOW_OFF_TARGET_COUNT, counts.offTarget);
  Post(msg::WM_SHOW_PENDING_COUNT, counts.pending);
  Post(msg::WM_SHOW_ERROR_COUNT, counts.inError);
}

// --- Rows ---

void CHalvoryView::RefreshList() {
  const BumpList& items = documents_.Doc().GetBidList();
  ClearSelection();
  contextCache_.Invalidate();
  Post(msg::WM_SHOW_BID_COUNT, static_cast<long>(items.size()));
  const int count = static_cast<int>(items.size());
  bool needChange = false;
  if (count >= kProgressItems) {
    // Long enough to be noticed: say so. "Hide" only hides the window.
    // The progress window disables the window around the list, which draws it again
    // whole: the rows paint in a turn after that.
    HoldRowsPaint();
    {
      // The new rows are made, built and sorted on another thread, the window painting
      // and taking input meanwhile (the list shows the old rows), and take the old ones'
      // place at once; the old ones are freed on the release thread. A million rows'
      // blocks are then neither taken nor freed on the window thread, nor merged in its
      // heap. Nothing changes the document's items meanwhile, which the other thread
      // reads: the other windows are disabled, posted calls wait in the toolkit's queue,
      // the program's timers are held while the progress window shows, and whatever the
      // progress window's pump runs, the inputs and walks wait in the run's queue and the
      // view's own work on the rows waits for them (RowsLoop).
      const RowsLoop held(*this);
      CProgressWnd progress(this, "Refreshing the display...", true);
      progress.SetRange(0, count, 1);
      progress.SetText(" ");
      progress.SetCancelLabel("Hide");
      progress.SetPos(0);
      progress.PeekAndPump(true);
      needChange = ReplaceRowsAside(
          rows_, items, logicalAt_[static_cast<size_t>(sortColumn_)], sortAscending_,
          [&](int built) {
            LetRowsPaint(false);
            progress.SetPos(built);
            progress.PeekAndPump(true);
          },
          documentReplaced_);
    }
    // The window around the list is drawn again when the progress window goes: the new
    // rows' first paint comes in a turn after that.
    HoldRowsPaint();
  } else {
    // The rows of a large document that a small one replaces are freed away from the
    // window thread, with the items they still hold.
    if (rows_.Count() >= kProgressItems)
      ReleaseInBackground(std::exchange(rows_, BidRows{}), documentReplaced_);
    needChange = rows_.Rebuild(items);
    if (!items.empty()) rows_.Sort(logicalAt_[static_cast<size_t>(sortColumn_)], sortAscending_);
  }
  SetItemCount(rows_.Count());
  Refresh();
  redraws_.Clear();
  if (iconRows_) iconRows_->RowsReplaced();
  if (items.empty()) {
    trayAlertActive_ = 0;
    needChange_ = false;
    Post(msg::WM_TRAY_ALERT_STOP, 0);
    return;
  }
  ApplyTrayRule(needChange);
  if (documents_.Doc().TakeAutoRunFlag()) Start(StartFamily::All);
}

void CHalvoryView::UpdateItems() {
  update_.Reported();
  UpdateRows();
}

void CHalvoryView::UpdateRows() {
  if (run_.ShutDown()) return;
  TakeCountedBidChanges();
  stepTimer_.Stop();
  update_.BeginBurst();
  UpdateRowsStep();
}

void CHalvoryView::TakeCountedBidChanges() {
  // A counted bid change, in this or any other running copy, is an unsaved change.
  if (bidChangedEvent_.TestAndReset()) documents_.Doc().SetModifiedFlag();
}

void CHalvoryView::UpdateRowsStep() {
  if (run_.ShutDown()) return;
  // Held, the step comes again once the rows are let go of; what it was to serve stays
  // asked (RowsUpdate).
  if (HeldForRows(kHeldRowsStep)) return;
  const TurnPiece piece(turns_, run_);
  // The step ends after its rows or the time left in the loop's turn, whichever comes
  // first; and after its least time once input waits (a key, a menu to show), so that the
  // window answers it before the rest of the step.
  WorkSlices slice(kItemsPerStep, piece.Time(), {}, &LoopTurns::InputWaits, kLeastPieceTime);
  // Only the changed rows on screen (in the view mode shown) are rewritten now: the others
  // take their item's snapshot when they are shown.
  const auto onScreen = [this](int row) {
    return IconsShown() ? iconRows_->RowShown(row) : RowOnScreen(row);
  };
  const RowsUpdate::Step step = update_.Take(rows_, [&] { return slice.OutOfTime(); }, onScreen);
  const BidRows::Pass& pass = step.pass;
  RedrawRows(pass.changedRows);
  UpdateIconItems(pass.changedRows);
  contextCache_.Invalidate();
  if (step.again) {
    stepTimer_.StartOnce(kStepMs);
    return;
  }
  if (pass.more) ScheduleBurst();
  ApplyTrayRule(pass.needChange);
  Post(msg::WM_PROGRESS_POS, pass.running);
  // The pass has counted the rows' items already.
  ItemCounts counts = pass.counts;
  counts.bids = static_cast<int>(documents_.Doc().GetBidList().size());
  PostCounts(counts);
}

void CHalvoryView::ShowChangedRowsOnScreen() {
  // Rows held are another loop's: what changed comes with the next step once they are let go.
  if (run_.ShutDown() || RowsHeld()) return;
  int begin = 0;
  int end = 0;
  if (IconsShown()) {
    const IconLayout::Span shown = iconRows_->Layout().Shown();
    begin = shown.begin;
    end = shown.end;
  } else {
    // The rows RowOnScreen holds for.
    begin = static_cast<int>(std::max(0L, GetTopItem()));
    end = std::min(begin + GetCountPerPage() + 2, GetItemCount());
  }
  const std::vector<int> rewritten = rows_.RewriteChanged(begin, end);
  if (rewritten.empty()) return;
  RedrawRows(rewritten);
  UpdateIconItems(rewritten);
  contextCache_.Invalidate();
}

void CHalvoryView::ApplyTrayRule(bool needChange) {
  needChange_ = needChange;
  if (const unsigned message =
          TrayAlertStep(needChange, settings_.alertBidChange != 0, trayAlertActive_))
    Post(message, 0);
}

void CHalvoryView::OnBumpMessage() {
  update_.Reported();
  ScheduleBurst();
}

void CHalvoryView::ScheduleBurst() {
  if (run_.ShuttingDown()) return;
  if (!burstTimer_.IsRunning()) burstTimer_.StartOnce(kBurstMs);
}

// --- The rows held ---

bool CHalvoryView::HeldForRows(unsigned kind) {
  if (!RowsHeld()) return false;
  heldKinds_ |= kind;
  return true;
}

void CHalvoryView::LetHeldWorkGo() {
  if (RowsHeld()) return;
  // Each kind noted comes again once, in a turn of its own; the walks and inputs that
  // waited in the run's queue go on in theirs.
  const unsigned held = std::exchange(heldKinds_, 0);
  if (held & kHeldRowsStep) stepTimer_.StartOnce(kStepMs);
  AfterInput();
}

// --- Ticks ---

void CHalvoryView::OnAutomationTick() {
  // The minute's walk over the items goes on in slices, as a start's does; while the rows
  // are held it begins once they are let go of.
  const TurnPiece piece(turns_, run_);
  if (run_.AutomationTick()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::OnAutosaveTick() {
  // While the rows are held the save waits its turn in the run's queue.
  const TurnPiece piece(turns_, run_);
  if (run_.AutosaveTick([this] { documents_.AutoSave(); }) && !startTimer_.IsRunning())
    startTimer_.StartOnce(kStartSliceMs);
}

// --- Shutdown ---

void CHalvoryView::Shutdown() {
  run_.Shutdown({.begun =
                     [this] {
                       automationTimer_.Stop();
                       autosaveTimer_.Stop();
                       burstTimer_.Stop();
                       redrawTimer_.Stop();
                       startTimer_.Stop();
                       stepTimer_.Stop();
                       // A sort still ordering ends on another thread as its walk goes.
                       rowInputs_.DropRange();
                       heldKinds_ = 0;
                     },
                 .itemsStopped = [this] { SaveColumnWidths(); },
                 .workersSlow =
                     [this] {
                       if (IsShownOnScreen()) ShowClosingWait();
                     }});
}

void CHalvoryView::ShowClosingWait() {
  CProgressWnd progress(this, "Halvory is closing...", true);
  const int threads = run_.BidThreadCount();
  progress.SetRange(0, threads, 1);
  progress.SetText("Shutting down running bids...");
  progress.SetCancelLabel("Exit Now");
  progress.SetPos(threads);
  progress.PeekAndPump();
  // The wait is shown while threads finish the step they are in; "Exit Now" ends the
  // display only, every thread is still joined after it.
  while (!progress.Cancelled()) {
    const int count = run_.WorkersAlive();
    if (count == 0) break;
    progress.SetPos(count);
    progress.PeekAndPump();
    run_.AwaitWorkerEnd(std::chrono::milliseconds(200));
  }
}

void CHalvoryView::OnPreferences() {
  // The dialog writes the column order straight into the view's columns on OK.
  const Settings before = settings_;
  PreferencesDlg dialog(this, settings_, &settings_.columns);
  if (dialog.ShowModal() != wxID_OK) return;
  const Settings& edited = dialog.Values();
  settings_.threadCount = edited.threadCount;
  settings_.autoRun = edited.autoRun;
  settings_.connection = edited.connection;
  settings_.alternateRowColors = edited.alternateRowColors;
  settings_.alertBidChange = edited.alertBidChange;
  settings_.logBids = edited.logBids;
  settings_.logPath = edited.logPath;
  settings_.logBidsType = edited.logBidsType;
  settings_.retrieveActivityReports = edited.retrieveActivityReports;
  settings_.reportPath = edited.reportPath;
  settings_.logEvents = edited.logEvents;
  settings_.logEventsPath = edited.logEventsPath;
  settings_.startMinimizedInTray = edited.startMinimizedInTray;
  Refresh();  // the row shading changes at once
  ApplyTrayRule(needChange_);  // and the tray alert
  if (ChangesNeedRestart(before, settings_))
    ShowMessage("The settings changes will not take effect until you restart Halvory. ",
                wxOK | wxICON_INFORMATION, this);
  SaveSettings(platform::AppProfile(), settings_);
}

}  // namespace halvory::ui

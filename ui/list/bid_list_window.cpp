#include "ui/list/bid_list_window.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/profile.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_menus.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/launcher.h"
#include "ui/common/loop_turns.h"
#include "ui/common/message_router.h"
#include "ui/common/messages.h"
#include "ui/common/posted_call.h"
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
#include "ui/sheet/bid_sheet.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/wizard/keyword_wizard_window.h"

namespace halvory::ui {
namespace {

// A piece of the list's timed work: it, and the run's slices it calls, take what is left
// of the loop's turn.
class TurnPiece {
 public:
  TurnPiece(TurnShare& turns, BidRun& run) : piece_(turns), run_(run), before_(run.SliceTime()) {
    run_.SetSliceTime(piece_.Time());
  }
  ~TurnPiece() { run_.SetSliceTime(before_); }
  TurnPiece(const TurnPiece&) = delete;
  TurnPiece& operator=(const TurnPiece&) = delete;
  WorkSlices::Clock::duration Time() const { return piece_.Time(); }

 private:
  TurnShare::Piece piece_;
  BidRun& run_;
  WorkSlices::Clock::duration before_;
};

constexpr int kStatusImages = 6;     // status codes 0 to 5
constexpr int kCountdownImage = 18;  // after the 3 x 6 state and status pictures
constexpr int kIconGap = 2;
constexpr int kImageWidth = 16 + kIconGap + 16;
constexpr int kImageTextGap = 5;

bool LeftAligned(int column) {
  return column == 18 || (column >= 20 && column <= 22);
}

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
wxBitmap Discs(const wxColour* left, const wxColour* right, bool ringLeft = false) {
  wxImage image = ClearImage(kImageWidth, 16);
  if (left) PaintDisc(image, 0, 0, 16, *left, ringLeft);
  if (right) PaintDisc(image, 16 + kIconGap, 0, 16, *right, false);
  return wxBitmap(image);
}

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

// The state and status pictures, 3 x 6, state by state; the large ones when `large`.
wxImageList* StatusPictures(bool large) {
  auto* images = large ? new wxImageList(32, 32, true) : new wxImageList(kImageWidth, 16, true);
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < kStatusImages; ++c)
      images->Add(large ? LargeDiscs(StateColour(s), StatusColour(c), s == 1)
                        : Discs(&StateColour(s), StatusColour(c), s == 1));
  return images;
}

}  // namespace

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
    // Input that can change the selection: the list reads its own selection to take it,
    // so the rows it reads of a hand-over still going are handed over first; a change to
    // a range of rows sends no event, so the rows the list changed are taken after it.
    const bool input = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP ||
                       type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN ||
                       type == wxEVT_KEY_DOWN || type == wxEVT_CHAR;
    std::optional<RowsInput> rowsInput;
    if (input) rowsInput = view_.BeforeRowsInput(event);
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
      view_.rangeInput_ = false;
      throw;
    }
    if (paint) {
      view_.painting_ = false;
      view_.OnRowsPainted();
    }
    if (rowsInput) view_.AfterRowsInput(*rowsInput);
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

class CHalvoryView::RowsLoop {
 public:
  explicit RowsLoop(CHalvoryView& view) : view_(view) { ++view_.rowsLoops_; }
  ~RowsLoop() {
    --view_.rowsLoops_;
    view_.LetHeldWorkGo();
  }
  RowsLoop(const RowsLoop&) = delete;
  RowsLoop& operator=(const RowsLoop&) = delete;

 private:
  CHalvoryView& view_;
};

bool CHalvoryView::HeldForRows(unsigned kind, std::function<void()> again) {
  if (!RowsHeld()) return false;
  if (kind == 0 || !(heldKinds_ & kind)) {
    heldKinds_ |= kind;
    heldWork_.push_back(std::move(again));
  }
  return true;
}

void CHalvoryView::LetHeldWorkGo() {
  if (RowsHeld() || heldWork_.empty()) return;
  heldKinds_ = 0;
  for (std::function<void()>& again : std::exchange(heldWork_, {}))
    PostCall(*this, "do the list's work that waited for its rows", std::move(again));
}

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
      sortTimer_(this),
      handOverTimer_(this),
      shiftRangeTimer_(this),
      rowsPaintTimer_(this),
      run_(documents.Doc(), rows_,
           {.sink = sink_,
            .post = [this](unsigned message, long value) { Post(message, value); },
            .itemsReported = [this] { OnBumpMessage(); },
            .rebuildRows = [this] { RefreshList(); },
            .turnBegins = [this] { SayWhatWaits(); }}) {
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
      wxEVT_TIMER, [this](wxTimerEvent&) { UpdateRowsStep(false); }, stepTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { HandOverSlice(); }, handOverTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { ShiftRangeSlice(); }, shiftRangeTimer_.GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { SortSlice(); }, sortTimer_.GetId());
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
    SettleSelection();
    e.Skip();
  });
  // Unbound by the destructor: the list sends them while it goes too.
  Bind(wxEVT_LIST_ITEM_SELECTED, &CHalvoryView::OnListSelection, this);
  Bind(wxEVT_LIST_ITEM_DESELECTED, &CHalvoryView::OnListSelection, this);
  Bind(wxEVT_LIST_ITEM_FOCUSED, &CHalvoryView::OnListFocus, this);
  Bind(wxEVT_LEFT_DOWN, &CHalvoryView::OnLeftClick, this);
  Bind(wxEVT_LEFT_DCLICK, &CHalvoryView::OnLeftClick, this);
  Bind(wxEVT_RIGHT_DOWN, &CHalvoryView::OnRightClick, this);
  Bind(wxEVT_CONTEXT_MENU, &CHalvoryView::OnContextMenu, this);

  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    if (iconRows_) iconRows_->SetSize(GetClientSize());
    e.Skip();
  });
  if (settings_.viewMode != cmd::kViewDetails) SetViewMode(settings_.viewMode);

  run_.StartThreads(settings_.threadCount);
}

CHalvoryView::~CHalvoryView() {
  Unbind(wxEVT_LIST_ITEM_SELECTED, &CHalvoryView::OnListSelection, this);
  Unbind(wxEVT_LIST_ITEM_DESELECTED, &CHalvoryView::OnListSelection, this);
  Unbind(wxEVT_LIST_ITEM_FOCUSED, &CHalvoryView::OnListFocus, this);
  if (headerWindow_) headerWindow_->PopEventHandler(true);  // the header scope
  if (rowsWindow_) {
    rowsWindow_->Unbind(wxEVT_PAINT, &CHalvoryView::OnRowsPaint, this);
    rowsWindow_->PopEventHandler(true);  // the rows window scope
  }
  Shutdown();
  sinkLease_.Release();
  SaveSettings(platform::AppProfile(), settings_);
  // The rows' snapshots are freed while the window goes: with 100 000 rows that is a
  // tenth of a second of giving memory back that nothing waits for.
  ReleaseInBackground(std::exchange(rows_, BidRows{}));
}

void CHalvoryView::BuildImages() {
  wxImageList* images = StatusPictures(false);
  const wxColour countdown[] = {wxColour(40, 90, 210), wxColour(130, 60, 190)};
  images->Add(Discs(&countdown[0], nullptr));
  images->Add(Discs(&countdown[1], nullptr));
  AssignImageList(images, wxIMAGE_LIST_SMALL);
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
  run_.ItemsReplaced();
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
  // Rows built again while they are sorted aside or replaced are built after that.
  if (HeldForRows(kHeldRefresh, [this, replaced = documentReplaced_] {
        documentReplaced_ = replaced;
        RefreshList();
        documentReplaced_ = false;
      }))
    return;
  const BumpList& items = documents_.Doc().GetBidList();
  ClearSelection();
  focusRow_ = -1;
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
      // the program's timers are held while the progress window shows, and the view's own
      // work on rows, items and the queue waits for the rows (RowsLoop) whatever the
      // progress window's pump runs.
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
  // The list keeps its anchor within the rows.
  anchorRow_ = std::min<long>(anchorRow_, rows_.Count() - 1);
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
  rowsChanged_ = true;
  UpdateRows();
}

void CHalvoryView::UpdateRows() {
  if (run_.ShutDown()) return;
  TakeCountedBidChanges();
  stepTimer_.Stop();
  burstLooked_ = burstRewritten_ = 0;
  UpdateRowsStep(std::exchange(rowsChanged_, false));
}

void CHalvoryView::TakeCountedBidChanges() {
  // A counted bid change, in this or any other running copy, is an unsaved change.
  if (bidChangedEvent_.TestAndReset()) documents_.Doc().SetModifiedFlag();
}

void CHalvoryView::UpdateRowsStep(bool newSweep) {
  if (run_.ShutDown()) return;
  if (HeldForRows(kHeldRowsStep, [this, newSweep] { UpdateRowsStep(newSweep); })) return;
  const TurnPiece piece(turns_, run_);
  const int look = std::min(kItemsPerStep, kItemsPerBurst - burstLooked_);
  // The step ends after its rows or the time left in the loop's turn, whichever comes
  // first.
  WorkSlices slice(look, piece.Time());
  // Only the changed rows on screen (in the view mode shown) are rewritten now: the others
  // take their item's snapshot when they are shown.
  const auto onScreen = [this](int row) {
    return IconsShown() ? iconRows_->RowShown(row) : RowOnScreen(row);
  };
  const BidRows::Pass pass = rows_.Update(
      kRowsPerBurst - burstRewritten_, look, newSweep, [&] { return slice.OutOfTime(); }, onScreen);
  burstLooked_ += pass.looked;
  burstRewritten_ += static_cast<int>(pass.changedRows.size());
  RedrawRows(pass.changedRows);
  UpdateIconItems(pass.changedRows);
  contextCache_.Invalidate();
  if (pass.sweepGoesOn && burstLooked_ < kItemsPerBurst) {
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
  PaintRows(dc, rowsWindow_->GetUpdateRegion().GetBox());
}

// The list's own drawing of a line, with the same places, colours and cuts: the line's
// background (the selection's, or the shaded row's), then in each column its picture and
// its text, 2 pixels in from the column's left edge and 8 short of its right one, the
// text 5 pixels after a picture, in the middle of the line, placed by the column's
// alignment when it fits and cut with dots when it does not; last, the focus frame around
// the line with the focus. What the list spends on each text (a measure, a clip) is spent
// here once per text and room (CellCuts); only the cells in `area` are drawn.
void CHalvoryView::PaintRows(wxDC& dc, const wxRect& area) {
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
  const CellCuts::Measure measure = [&dc](const std::string& text) {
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
  // The texts go straight to the paint's graphics context: the device context's DrawText
  // would measure each text once more only to grow a bounding box nothing reads. The
  // context takes the font and colour the device context is given.
  wxGraphicsContext* const graphics = dc.GetGraphicsContext();
  const auto draw = [&](const std::string& value, int x, int y) {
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
  long current = -1;
  bool currentSelected = false;
  for (long row = first; row <= last; ++row) {
    const wxRect rect(line.x, top + static_cast<int>(row) * line.height, line.width, line.height);
    const int state = GetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    const bool selected = (state & wxLIST_STATE_SELECTED) != 0;
    if (state & wxLIST_STATE_FOCUSED) {
      current = row;
      currentSelected = selected;
    }
    const wxItemAttr* attr = OnGetItemAttr(row);
    if (selected) {
      if (!selectedText)
        selectedText = wxSystemSettings::GetColour(focused ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                           : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT);
      dc.SetTextForeground(*selectedText);
      renderer.DrawItemSelectionRect(
          rowsWindow_, dc, rect,
          wxCONTROL_SELECTED | (focused ? static_cast<int>(wxCONTROL_FOCUSED) : 0) |
              (state & wxLIST_STATE_FOCUSED ? static_cast<int>(wxCONTROL_CURRENT) : 0));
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
      std::string value =
          rows_.Text(static_cast<int>(row), logicalAt_[static_cast<size_t>(cell.position)]);
      if (value.empty() || room <= 0) continue;
      std::replace(value.begin(), value.end(), '\n', ' ');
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

void CHalvoryView::ApplyTrayRule(bool needChange) {
  needChange_ = needChange;
  if (const unsigned message =
          TrayAlertStep(needChange, settings_.alertBidChange != 0, trayAlertActive_))
    Post(message, 0);
}

void CHalvoryView::OnBumpMessage() {
  rowsChanged_ = true;
  ScheduleBurst();
}

void CHalvoryView::ScheduleBurst() {
  if (run_.ShuttingDown()) return;
  if (!burstTimer_.IsRunning()) burstTimer_.StartOnce(kBurstMs);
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

void CHalvoryView::SortByColumn(int position) {
  if (position < 0 || position >= kColumnCount) return;
  // A click while the rows are sorted aside or replaced sorts them after that.
  if (HeldForRows(0, [this, position] { SortByColumn(position); })) return;
  sortAscending_ = position == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = position;
  SettleSelection();
  const int column = logicalAt_[static_cast<size_t>(position)];
  if (rows_.Count() < kSortAsideRows) {
    ShowSorted([&] {
      rows_.Sort(column, sortAscending_);
      return true;
    });
    return;
  }
  // A walk of its own: the keys are taken in slices (the first now), then ordered on
  // another thread while the window paints and takes input, and the slice that finds the
  // order made puts it in place. The view's work that changes rows, items, the selection
  // or the queue waits for it meanwhile (HeldForRows), and comes after it.
  sort_ = std::make_unique<RowsSortAside>(rows_, column, sortAscending_);
  SortSlice();
}

void CHalvoryView::SortSlice() {
  if (!sort_) return;
  if (!sort_->KeysTaken()) {
    // The keys' memory is taken on another thread first: the slices fault none of it in.
    if (!sort_->RoomTaken()) {
      sortTimer_.StartOnce(kAsidePumpMs);
      return;
    }
    const TurnPiece piece(turns_, run_);
    WorkSlices slice(std::numeric_limits<long>::max(), piece.Time());
    sort_->TakeKeys(rows_, -1, [&] { return slice.OutOfTime(); });
    // The order is looked for in a later slice, never in the one that takes the last key.
    sortTimer_.StartOnce(sort_->KeysTaken() ? kAsidePumpMs : kStartSliceMs);
    return;
  }
  // The order is put in place once the rows took every Shift range the list set in the
  // order before it.
  if (!sort_->Ordered() || shiftRange_) {
    sortTimer_.StartOnce(kAsidePumpMs);
    return;
  }
  // The rows are let go of however the order's putting in place ends.
  const std::unique_ptr<RowsSortAside> sort = std::move(sort_);
  struct LetGo {
    CHalvoryView& view;
    ~LetGo() { view.LetHeldWorkGo(); }
  } letGo{*this};
  ShowSorted([&] { return sort->PutInPlace(rows_); });
}

void CHalvoryView::ShowSorted(const std::function<bool()>& sort) {
  // The selection stays with its rows' items through the sort (the rows keep it); the
  // focus goes with its item, and a focus row on screen stays on screen, when the user
  // has chosen rows: with none selected the view stays where it is.
  const long focus = FocusRow();
  const int focusId = focus >= 0 && focus < rows_.Count() ? rows_.Row(static_cast<int>(focus)).itemId : -1;
  const bool keepFocusShown = focusId >= 0 && rows_.SelectedCount() > 0 && RowOnScreen(static_cast<int>(focus));
  if (!sort()) return;
  HandSelectionToList();
  if (focusId >= 0) {
    const int after = rows_.RowOf(focusId);
    if (after >= 0) {
      SetItemState(after, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
      focusRow_ = after;
      if (keepFocusShown) EnsureVisible(after);
    }
  }
  contextCache_.Invalidate();
  Refresh();
  redraws_.Clear();
  if (iconRows_) iconRows_->RowsReordered(focusId >= 0 ? rows_.RowOf(focusId) : -1);
}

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
  if (HeldForRows(kHeldHandOver, [this] { HandOverSlice(); })) return;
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

// --- Ticks ---

void CHalvoryView::OnAutomationTick() {
  if (HeldForRows(kHeldMinute, [this] { OnAutomationTick(); })) return;
  // The minute's walk over the items goes on in slices, as a start's does.
  const TurnPiece piece(turns_, run_);
  if (run_.AutomationTick()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::OnAutosaveTick() {
  if (HeldForRows(kHeldAutosave, [this] { OnAutosaveTick(); })) return;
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
                       handOverTimer_.Stop();
                       shiftRangeTimer_.Stop();
                       sortTimer_.Stop();
                       // A sort still ordering ends on another thread; the work held for
                       // it is dropped with the rest.
                       if (sort_) ReleaseInBackground(std::exchange(sort_, nullptr));
                       shiftRange_.reset();
                       heldWork_.clear();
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

// --- Commands ---

// The commands the view carries out; the frame's are in CMainFrame::HandlerOf.
struct CHalvoryView::Handler {
  int command;
  void (*run)(CHalvoryView& view);
};

const CHalvoryView::Handler* CHalvoryView::HandlerOf(int command) {
  using namespace cmd;
  using View = CHalvoryView;
  static constexpr Handler kHandlers[] = {
      {kStartAll, [](View& v) { v.Start(StartFamily::All); }},
      {kStartActive, [](View& v) { v.Start(StartFamily::Active); }},
      {kStartWatch, [](View& v) { v.Start(StartFamily::Watch); }},
      {kStartSelected, [](View& v) { v.Start(StartFamily::Selected); }},
      {kStopAll, [](View& v) { v.StopAllCommand(true); }},
      {kStopSelected, [](View& v) { v.StopSelectedCommand(); }},
      {kSetAllActive, [](View& v) { v.SetAllStates(ItemState::Active); }},
      {kSetAllWatch, [](View& v) { v.SetAllStates(ItemState::Watch); }},
      {kSetAllInactive, [](View& v) { v.SetAllStates(ItemState::Inactive); }},
      {kSelectAll, [](View& v) { v.SelectAll(); }},
      {kSelectActive, [](View& v) { v.SelectByState(0); }},
      {kSelectWatch, [](View& v) { v.SelectByState(1); }},
      {kSelectInactive, [](View& v) { v.SelectByState(2); }},
      {kDeleteBid, [](View& v) { v.DeleteCommand(); }},
      {kSearchEngine, [](View& v) { v.SearchEngineCommand(); }},
      {kRefreshKeywordIdsAll, [](View& v) { v.RefreshKeywordIds(true); }},
      {kRefreshKeywordIdsSelected, [](View& v) { v.RefreshKeywordIds(false); }},
      {kRefresh, [](View& v) { v.RefreshList(); }},
      {kViewDetails, [](View& v) { v.SetViewMode(kViewDetails); }},
      {kViewLargeIcons, [](View& v) { v.SetViewMode(kViewLargeIcons); }},
      {kViewSmallIcons, [](View& v) { v.SetViewMode(kViewSmallIcons); }},
      {kViewList, [](View& v) { v.SetViewMode(kViewList); }},
      {kItemInfo, [](View& v) { v.InfoCommand(); }},
      {kBidProperties, [](View& v) { v.PropertiesCommand(); }},
      {kNewBid, [](View& v) { v.NewBidCommand(); }},
      {kAddKeywords, [](View& v) { v.KeywordWizardCommand(kAddKeywords); }},
      {kNewKeywordsWizard, [](View& v) { v.KeywordWizardCommand(kNewKeywordsWizard); }},
  };
  for (const Handler& handler : kHandlers)
    if (handler.command == command) return &handler;
  return nullptr;
}

bool CHalvoryView::HandlesCommand(int command) const {
  return HandlerOf(command) != nullptr;
}

bool CHalvoryView::IsChecked(int command) const {
  return command == settings_.viewMode;
}

std::string CHalvoryView::CommandText(int command) const {
  if (command != cmd::kSearchEngine) return {};
  SettleSelection();
  const long row = rows_.FirstSelected();
  const std::shared_ptr<Bump> item = row < 0 ? nullptr : rows_.ItemOf(static_cast<int>(row));
  if (!item) return FindCommand(cmd::kSearchEngine)->label;
  return "Search " + Bump::GetEngineDisplayName(item->GetEngineId());
}

CommandContext CHalvoryView::GetCommandContext() const {
  SettleSelection();
  return contextCache_.Get([this] {
    // From the counts the rows keep of their items and of the selection: the same cost
    // whatever the rows and the selection.
    CommandContext context;
    context.hasDocument = true;
    context.itemCount = static_cast<int>(documents_.Doc().GetBidList().size());
    rows_.ApplyItemCounts(context);
    context.rowCount = GetItemCount();
    rows_.ApplySelection(context);
    return context;
  });
}

bool CHalvoryView::OnCommand(int command) {
  const Handler* handler = HandlerOf(command);
  if (!handler) return false;
  if (HeldForRows(0, [this, command] { OnCommand(command); })) return true;
  const TurnPiece piece(turns_, run_);
  // A second click of a command that waits its turn is not queued again: the status bar
  // says it waits.
  if (run_.Waits(command)) return true;
  const BidRun::Giving giving(run_, command);
  SettleSelection();
  const auto run = [this, handler] {
    handler->run(*this);
    // What the command did shows in the rules at once.
    contextCache_.Invalidate();
  };
  // A start, a stop and a state or selection walk go on in their slices: a walk joins them
  // in its turn, Stop All ends the starts, a command that reads no item runs at once, and
  // every other command follows them.
  if (TurnOf(command, selectionWalks_ > 0) == CommandTurn::kFollows)
    Follow(run);
  else
    run();
  SayWhatWaits();
  return true;
}

void CHalvoryView::KeywordWizardCommand(int command) {
  const MessagePort port{
      [this](PostedMessageTable::Handler handler) { return router_.Add(std::move(handler)); },
      [this](platform::SinkId id) { router_.Remove(id); }};
  const auto refresh = [this] { RefreshList(); };
  if (command == cmd::kAddKeywords)
    AddWizardKeywords(this, documents_, port, refresh);
  else
    OnNewKeywordFile(this, documents_, port, refresh);
}

void CHalvoryView::Start(StartFamily family) {
  // Start Selected takes the selection the rows keep in slices of its own, then starts
  // its items in slices.
  if (run_.Start(family)) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::StartSlice() {
  if (HeldForRows(kHeldStartSlice, [this] { StartSlice(); })) return;
  // The next slice when the loop has come round: paints and input that came meanwhile
  // go first.
  const TurnPiece piece(turns_, run_);
  if (run_.Slice()) startTimer_.StartOnce(kStartSliceMs);
  SayWhatWaits();
}

void CHalvoryView::Follow(std::function<void()> command) {
  if (HeldForRows(0, [this, command] { Follow(command); })) return;
  if (run_.Follow(std::move(command)) && !startTimer_.IsRunning())
    startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::Follow(int command, std::function<void()> run) {
  // Held with the rows, it comes back with its command's name.
  if (HeldForRows(0, [this, command, run] { Follow(command, run); })) return;
  {
    const BidRun::Giving giving(run_, command);
    Follow(std::move(run));
  }
  SayWhatWaits();
}

bool CHalvoryView::FollowEdits(std::function<void()> command) {
  // Held with the rows, it comes back as given now: in its turn, or at once.
  if (HeldForRows(0, [this, command] {
        if (!FollowEdits(command)) command();
      }))
    return true;
  bool waits = false;
  {
    const BidRun::Giving giving(run_, cmd::kAppExit);
    waits = run_.FollowEdits(std::move(command));
  }
  if (!waits) return false;
  if (!startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
  SayWhatWaits();
  return true;
}

void CHalvoryView::SayWhatWaits() {
  const BidRun::WaitNote note = run_.Note();
  std::vector<std::string> waiting;
  for (const int command : note.waiting) waiting.push_back(CommandName(command));
  std::string text = WaitText(waiting, CommandName(note.goesOn), note.share);
  if (text == waitNote_) return;
  waitNote_ = std::move(text);
  if (showWaitNote_) showWaitNote_(waitNote_);
}

void CHalvoryView::StopSelectedCommand() {
  // The selection is taken and its items stopped in slices of a walk in its turn; each
  // slice reports the rows it stopped.
  const bool more = run_.StopSelected();
  UpdateItems();
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::StopAllCommand(bool ask) {
  if (documents_.Doc().GetBidList().empty()) return;
  if (ask && !run_.ShuttingDown() &&
      ShowMessage(kStopAllQuestion, wxYES_NO | wxICON_QUESTION, this) != wxYES)
    return;
  if (!run_.StopAll()) return;
  UpdateItems();
  if (run_.WalksGoOn()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::SetAllStates(ItemState state) {
  // Each slice rechecks the rows it changed; the rows show it with the next burst.
  if (run_.SetAllStates(state)) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::SelectAll() {
  DropShiftRanges();
  handOver_.reset();
  handOverTimer_.Stop();
  // Row -1 is every row at once: one selection range, one redraw.
  syncingList_ = true;
  if (GetItemCount() > 0) SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  syncingList_ = false;
  if (GetItemCount() > 0) rows_.SelectAll(true);
  contextCache_.Invalidate();
  SelectionToIcons();
}

void CHalvoryView::SelectByState(int which) {
  const ItemState state =
      which == 0 ? ItemState::Active : which == 1 ? ItemState::Watch : ItemState::Inactive;
  // The rows are chosen in slices, in their turn after the walks before, in the rows'
  // order (the list adds each to the end of its selection); a sort meanwhile starts the
  // look again.
  // Counted until the walk is done or dropped (a document that replaces the rows): the
  // count goes down when the walk lets go of its state.
  ++selectionWalks_;
  auto select = std::make_shared<SelectRun>(state);
  auto cleared = std::shared_ptr<bool>(new bool(false), [this](bool* done) {
    --selectionWalks_;
    delete done;
  });
  auto step = [this, select, cleared](const std::function<bool()>& outOfTime) {
    if (!*cleared) {
      ClearSelection();
      *cleared = true;
    }
    select->Step(
        rows_, kItemsPerSelectSlice,
        [this](int row) { SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); },
        outOfTime);
    if (!select->Done()) return false;
    contextCache_.Invalidate();
    SelectionToIcons();
    return true;
  };
  const bool more = run_.Walk(std::move(step), false, [this, select] {
    return ShareDone(static_cast<size_t>(select->Looked()), static_cast<size_t>(rows_.Count()));
  });
  if (more) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::DeleteCommand() {
  // The selected rows' items are taken and checked in slices, the questions asked in a
  // turn of their own, and the list without the doomed items made in slices and put in
  // place at once; the commands given meanwhile follow.
  SettleSelection();
  const bool more = run_.DeleteSelection(
      [this](const std::string& question, bool several) {
        if (!several) {
          return ShowMessage(question, wxYES_NO | wxICON_QUESTION, this) == wxYES ? kChoiceYes
                                                                                  : kChoiceNoToAll;
        }
        YesNoAllDlg dialog(this);
        dialog.SetText(question);
        dialog.ShowModal();
        return dialog.GetChoice();
      },
      [this](const DeleteOutcome& outcome) {
        contextCache_.Invalidate();
        if (outcome.blocked) {
          ShowMessage(kDeleteRunningMessage, wxOK | wxICON_INFORMATION, this);
          return;
        }
        // The run has built the rows again; the status bar follows.
        if (outcome.removed > 0) OnUpdateCounts();
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::PropertiesCommand() {
  // The selected rows' items from the selection the rows keep, taken and checked in slices
  // of a walk in its turn; the sheet opens in a turn of its own after it.
  SettleSelection();
  const bool more = run_.TakeSelection(
      [](Bump& item) { return CanEditItem(item); },
      [this](BidRun::Selection& selection) {
        if (selection.refused || selection.items.empty()) return;
        // The last hold on a large selection goes with the walk that carries the edit: it
        // is let go of on another thread.
        using Items = std::vector<std::shared_ptr<Bump>>;
        std::shared_ptr<const Items> items(
            new Items(std::move(selection.items)), [](const Items* held) {
              ReleaseInBackground(std::unique_ptr<const Items>(held));
            });
        EditSelection(std::move(items), std::move(selection.ids));
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::EditSelection(
    std::shared_ptr<const std::vector<std::shared_ptr<Bump>>> selectedItems,
    std::vector<int> selected) {
  // The sheet's answer is taken once; it is carried into the items, and their rows taken
  // again, in slices, each slice's rows redrawn as it goes. Only the edited items' rows
  // change, where they stand: the order, the selection and the focus stay as the user
  // left them, in every view mode.
  const BidRun::Edited edited = run_.EditItems(
      std::move(selected),
      [&]() -> std::optional<BidRun::Edit> {
        std::optional<StoredEdit> stored = TakeEdit(
            *selectedItems, [this](BidSheetModel& model) { return RunSheet(model); },
            [this](const std::string& question) {
              return ShowMessage(question, wxYES_NO | wxICON_QUESTION, this) == wxYES;
            });
        if (!stored) return std::nullopt;
        auto edit = std::make_shared<StoredEdit>(std::move(*stored));
        BidRun::Edit carried;
        if (edit->Copies())
          carried.each = [edit, selectedItems](size_t index) {
            edit->Into(*(*selectedItems)[index]);
          };
        carried.last = [this, edit] { edit->Finish(documents_.Doc().GetBidList()); };
        return carried;
      },
      [this](const std::vector<int>& rows) {
        RedrawRows(rows);
        UpdateIconItems(rows);
      },
      [this] { UpdateItems(); });
  contextCache_.Invalidate();
  if (edited.slicesLeft && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

bool CHalvoryView::RunSheet(BidSheetModel& model) {
  // The rows the closed sheet uncovers paint in a turn after the window around them: held
  // as it hides, let go once the header has painted, or when it is gone.
  return RunBidSheet(this, model, help_, [this](SheetClosing closing) {
    if (closing == SheetClosing::kHiding)
      HoldRowsPaint();
    else
      LetRowsPaint(closing == SheetClosing::kGone);
  });
}

void CHalvoryView::NewBidCommand() {
  ShowMessage(kNewBidWarning, wxOK | wxICON_EXCLAMATION, this);
  if (!templateItem_) templateItem_ = std::make_unique<Bump>();
  BidList& items = documents_.Doc().GetBidList();
  size_t shown = items.size();
  NewItems(items, *templateItem_, [&](BidSheetModel& model) {
    if (items.size() > shown) {
      // The item of the last sheet shows before the next one opens.
      shown = items.size();
      run_.ItemsAdded();
    }
    return RunSheet(model);
  });
  // A sheet cancelled at once leaves the document, its list and its selection alone.
  if (items.size() == shown) return;
  run_.ItemsAdded();
  OnUpdateCounts();
}

void CHalvoryView::SearchEngineCommand() {
  // The first selected row's engine, as the menu text names it.
  const long row = rows_.FirstSelected();
  const std::shared_ptr<Bump> item = row < 0 ? nullptr : rows_.ItemOf(static_cast<int>(row));
  if (!item) return;
  const SearchPage page = ItemSearchPage(*item);
  if (page.url.empty()) {
    ShowMessage(page.message, wxOK | wxICON_INFORMATION, this);
    return;
  }
  OpenInBrowser(page.url, this);
}

void CHalvoryView::InfoCommand() {
  // The selected rows' items are taken in slices of a walk in its turn, as Delete's are;
  // their boxes come in a turn of their own after it.
  SettleSelection();
  const bool more = run_.TakeSelection(
      [](Bump&) { return true; },
      [this](BidRun::Selection& selection) {
        for (const auto& item : selection.items) {
          const std::string password = item->GetPassword();
          const std::string token = item->GetDeveloperToken();
          const std::string client = item->GetClientUserName();
          const int answer =
              ShowMessage(InfoText(password, token, client, false) +
                              "\n\nShow the password and the token in clear?",
                          wxYES_NO | wxNO_DEFAULT | wxICON_INFORMATION, this);
          if (answer != wxYES) continue;
          InfoDlg dialog(this);
          dialog.SetText(InfoText(password, token, client, true));
          dialog.ShowModal();
        }
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::RefreshKeywordIds(bool all) {
  if (ShowMessage(kRefreshKeywordIdsQuestion, wxYES_NO | wxICON_QUESTION, this) != wxYES) return;
  const bool more = all ? run_.RefreshAllKeywordIds() : run_.RefreshSelectedKeywordIds();
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::ToggleItemState(int row) {
  if (RowsHeld()) {
    // The item clicked, wherever its row stands once the rows are let go of.
    if (const std::shared_ptr<Bump> item = rows_.ItemOf(row))
      HeldForRows(0, [this, id = item->GetItemId()] {
        if (const int at = rows_.RowOf(id); at >= 0) ToggleItemState(at);
      });
    return;
  }
  // The click follows the walks and commands before it, as every command that edits items.
  const bool clicked = run_.ToggleState(row, [this](int shown) {
    RefreshItem(shown);
    UpdateIconItems({shown});
    contextCache_.Invalidate();
  });
  if (clicked && run_.CommandsWait() && !startTimer_.IsRunning())
    startTimer_.StartOnce(kStartSliceMs);
}

bool CHalvoryView::OnStateIcon(const wxPoint& point, long& row) const {
  int flags = 0;
  row = HitTest(point, flags);
  if (row < 0 || row >= rows_.Count()) return false;
  wxRect rect;
  if (!GetSubItemRect(row, positionOf_[kKeywordsColumn], rect, wxLIST_RECT_BOUNDS)) return false;
  return point.x >= rect.x && point.x < rect.x + 18;
}

void CHalvoryView::OnLeftClick(wxMouseEvent& event) {
  long row = -1;
  const bool onStatePicture = OnStateIcon(event.GetPosition(), row);
  if (row >= rows_.Count()) row = -1;
  TakeClick(*this, event, row, onStatePicture);
  if (onStatePicture) {
    ToggleItemState(static_cast<int>(row));
    return;
  }
  event.Skip();
  // A double click on a row's text opens Bid Properties once the list has selected.
  if (event.GetEventType() == wxEVT_LEFT_DCLICK && row >= 0)
    PostCall(*this, "open Bid Properties after a double click", [this] {
      contextCache_.Invalidate();
      if (IsCommandEnabled(cmd::kBidProperties, GetCommandContext())) OnCommand(cmd::kBidProperties);
    });
}

void CHalvoryView::TakeClick(wxListCtrl& list, const wxMouseEvent& event, long row,
                             bool onStatePicture) {
  ListClick click;
  click.button = event.RightDown() ? ClickButton::kRight : ClickButton::kLeft;
  click.onRow = row >= 0 && row < list.GetItemCount();
  click.onStatePicture = onStatePicture;
  click.rowSelected = click.onRow && list.GetItemState(row, wxLIST_STATE_SELECTED) != 0;
  click.ctrl = event.CmdDown();
  click.shift = event.ShiftDown();
  if (SelectionAfterClick(click) != ClickSelection::kOnlyClicked) return;
  // The row alone before the list takes the click: the list itself clears only the row
  // that had its focus, and keeps any other it finds selected (while the selection is
  // still being handed to the list, it holds only part of it).
  const bool handingOver = &list == this && handOver_;
  if (handingOver || list.GetSelectedItemCount() != 1 || !click.rowSelected) {
    if (&list == this) {
      ClearSelection();
    } else {
      list.SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    }
    list.SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  contextCache_.Invalidate();
}

void CHalvoryView::OnRightClick(wxMouseEvent& event) {
  int flags = 0;
  TakeClick(*this, event, HitTest(event.GetPosition(), flags), false);
  event.Skip();
}

void CHalvoryView::OnContextMenu(wxContextMenuEvent& event) {
  // The menu's rules read the whole selection: it opens once the rows took the Shift
  // range.
  if (shiftRange_) {
    HeldForRows(0, [this, at = event.GetPosition()] {
      wxContextMenuEvent again(wxEVT_CONTEXT_MENU, GetId(), at);
      OnContextMenu(again);
    });
    return;
  }
  const bool icons = IconsShown();
  wxWindow& list = icons ? static_cast<wxWindow&>(*iconRows_) : *this;
  wxPoint point = event.GetPosition();
  long row = -1;
  if (point != wxDefaultPosition) {
    point = list.ScreenToClient(point);
    int flags = 0;
    row = icons ? iconRows_->ItemAt(point) : HitTest(point, flags);
  } else {
    // From the keyboard: at the row that has the focus when it is selected, else at the
    // first selected row; at the list's corner when none is. From the selection the rows
    // keep: no look over the list's rows.
    point = wxPoint(0, 0);
    row = FocusRow();
    if (row < 0 || !rows_.Selected(static_cast<int>(row))) row = rows_.FirstSelected();
    wxRect rect;
    if (row >= 0) {
      if (icons) {
        iconRows_->ShowRow(static_cast<int>(row));
        rect = iconRows_->PartRect(static_cast<int>(row), IconPart::kLabel);
      } else {
        EnsureVisible(row);
        if (!GetItemRect(row, rect, wxLIST_RECT_LABEL)) rect = wxRect();
      }
      if (!rect.IsEmpty()) {
        const int width = list.GetClientSize().x;
        point = wxPoint(std::clamp(rect.x + std::min(rect.width / 2, rect.height), 0, std::max(0, width - 1)),
                        rect.y + rect.height / 2);
      }
    }
  }
  menuAt_ = list.ClientToScreen(point);
  wxMenu menu;
  FillContextMenu(menu, row >= 0 ? RowMenuLayout() : ListMenuLayout());
  list.PopupMenu(&menu, point);
}

// --- Icon modes ---

bool CHalvoryView::IconsShown() const {
  return iconRows_ && settings_.viewMode != cmd::kViewDetails;
}

void CHalvoryView::SetViewMode(int command) {
  const bool icons = command != cmd::kViewDetails;
  const bool iconsBefore = IconsShown();
  // The focus Details had, before the icons take it.
  const long listFocus = iconsBefore ? -1 : FocusRow();
  if (icons && !iconRows_) CreateIconRows();
  settings_.viewMode = command;
  if (headerWindow_) headerWindow_->Show(!icons);
  if (rowsWindow_) rowsWindow_->Show(!icons);
  // The hidden rows keep no scroll bars on screen: the icons, which scroll by themselves,
  // take the whole area.
  ShowScrollbars(icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                 icons ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
  if (icons) {
    iconRows_->SetMode(command == cmd::kViewLargeIcons   ? IconMode::kLarge
                       : command == cmd::kViewSmallIcons ? IconMode::kSmall
                                                         : IconMode::kList);
    iconRows_->SetSize(GetClientSize());
    if (!iconsBefore) {
      // The keys need an item with the focus: the one Details had, else the first
      // selected, else the first; the icons open on it.
      long focus = listFocus;
      if (focus < 0) focus = std::max(0, rows_.FirstSelected());
      iconRows_->RowsReplaced();
      iconRows_->SetFocusRow(static_cast<int>(focus));
    }
    iconRows_->Show();
    iconRows_->SetFocus();
  } else if (iconRows_) {
    // The rows shown again paint in a turn after the header's.
    HoldRowsPaint();
    // Details takes the focus the icons had and the selection the rows keep, which the
    // list is given in slices, the rows on screen first.
    const int focus = iconRows_->Focus();
    iconRows_->Hide();
    if (focus >= 0 && focus < GetItemCount()) {
      syncingList_ = true;
      SetItemState(focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
      syncingList_ = false;
      focusRow_ = focus;
      EnsureVisible(focus);
    }
    HandSelectionToList();
    if (rowsWindow_) rowsWindow_->SetFocus();
    Refresh();
  }
  contextCache_.Invalidate();
}

void CHalvoryView::CreateIconRows() {
  IconRowsWindow::Rows rows{
      .count = [this] { return rows_.Count(); },
      .label = [this](int row) { return rows_.Text(row, kKeywordsColumn); },
      .picture = [this](int row) { return KeywordImage(row); },
      .selected = [this](int row) { return rows_.Selected(row); },
      // Both stamps only grow: their sum changes whenever either does.
      .stamp = [this] { return rows_.SelectionStamp() + rows_.OrderStamp(); }};
  IconRowsWindow::Owner owner{
      .select = [this](const IconSelection& change) { SelectFromIcons(change); },
      // A click on an item's state disc cycles its state, as in the rows.
      .stateClick = [this](int row) { ToggleItemState(row); },
      // A double click or Enter on an item opens the selected items' properties.
      .open =
          [this] {
            contextCache_.Invalidate();
            if (IsCommandEnabled(cmd::kBidProperties, GetCommandContext()))
              OnCommand(cmd::kBidProperties);
          },
      .painted = [this] { OnRowsPainted(); }};
  iconRows_ =
      new IconRowsWindow(this, std::move(rows), std::move(owner), GetImageList(wxIMAGE_LIST_SMALL),
                         std::unique_ptr<wxImageList>(StatusPictures(true)));
  iconRows_->Hide();
  iconRows_->Move(0, 0);
  UsePlainScrollbars(*iconRows_);
}

void CHalvoryView::UpdateIconItems(const std::vector<int>& rows) {
  if (IconsShown()) iconRows_->RefreshRows(rows);
}

void CHalvoryView::SelectionToIcons() {
  if (IconsShown()) iconRows_->Refresh();
}

void CHalvoryView::SelectFromIcons(const IconSelection& change) {
  if (change.kind == IconSelection::kKeep) return;
  // A range still being selected in slices ends here.
  ++iconSelections_;
  switch (change.kind) {
    case IconSelection::kKeep:
      break;
    case IconSelection::kClear:
      ClearSelection();
      break;
    case IconSelection::kOnly:
      if (rows_.SelectedCount() != 1 || !rows_.Selected(change.row)) {
        ClearSelection();
        rows_.Select(change.row, true);
      }
      break;
    case IconSelection::kToggle:
      rows_.Select(change.row, !rows_.Selected(change.row));
      break;
    case IconSelection::kRange:
      SelectIconRange(change.from, change.to, change.add);
      break;
  }
  contextCache_.Invalidate();
  SelectionToIcons();
}

void CHalvoryView::SelectIconRange(int from, int to, bool add) {
  from = std::max(0, from);
  to = std::min(to, rows_.Count() - 1);
  if (to < from) return;
  if (to - from < kItemsPerSelectSlice) {
    if (!add) ClearSelection();
    for (int row = from; row <= to; ++row) rows_.Select(row, true);
    return;
  }
  // A long range: in the slices of a walk in its turn, as Select Active chooses its rows,
  // what was selected cleared by the first. A later change of the selection in the icons,
  // or new rows or a new order, ends it. Counted until the walk is done or dropped (a
  // document that replaces the rows): the count goes down when the walk lets go of its state.
  ++selectionWalks_;
  struct Range {
    int next;
    bool cleared;
  };
  auto range = std::shared_ptr<Range>(new Range{from, add}, [this](Range* done) {
    --selectionWalks_;
    delete done;
  });
  const std::uint64_t change = iconSelections_, order = rows_.OrderStamp();
  const bool more =
      run_.Walk([this, range, change, order, to](const std::function<bool()>& outOfTime) {
        if (change != iconSelections_ || order != rows_.OrderStamp()) return true;
        if (!std::exchange(range->cleared, true)) ClearSelection();
        for (int rows = 1; range->next <= to; ++rows) {
          rows_.Select(range->next++, true);
          if (rows % 64 == 0 && outOfTime()) break;
        }
        contextCache_.Invalidate();
        SelectionToIcons();
        return range->next > to;
      });
  if (more) startTimer_.StartOnce(kStartSliceMs);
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

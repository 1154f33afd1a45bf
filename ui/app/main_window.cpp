#include "ui/app/main_window.h"

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/tokenzr.h>
#include <wx/toolbar.h>

#include <utility>
#include <vector>

#if defined(__WXGTK__)
#include <dlfcn.h>
#endif

#include "engine/http/transfers.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/floating_note.h"
#include "ui/common/app_info.h"
#include "ui/common/artwork.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_menus.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/message_router.h"
#include "ui/common/messages.h"
#include "ui/common/posted_call.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/csv/csv_items.h"
#include "ui/dialogs/about_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/document/document_controller.h"
#include "ui/list/bid_list_window.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/tray/tray_controller.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

#if defined(__WXGTK__)
// The toolkit drops the window manager's close of a frame that another window holds
// disabled. A hook on the toolkit's close signal, which runs before any handler, sees it
// first. The few calls are found in the toolkit the program already runs on.
struct CloseSignalCalls {
  using Hook = int (*)(void* hint, unsigned count, const void* values, void* data);
  unsigned (*lookup)(const char* name, unsigned long type) = nullptr;
  unsigned long (*widgetType)() = nullptr;
  unsigned long (*add)(unsigned signal, unsigned detail, Hook hook, void* data,
                       void (*destroy)(void*)) = nullptr;
  void (*remove)(unsigned signal, unsigned long hook) = nullptr;
  void* (*object)(const void* value) = nullptr;
  unsigned signal = 0;
};

const CloseSignalCalls& CloseCalls() {
  static const CloseSignalCalls calls = [] {
    CloseSignalCalls c;
    c.lookup = reinterpret_cast<decltype(c.lookup)>(dlsym(RTLD_DEFAULT, "g_signal_lookup"));
    c.widgetType = reinterpret_cast<decltype(c.widgetType)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_type"));
    c.add = reinterpret_cast<decltype(c.add)>(dlsym(RTLD_DEFAULT, "g_signal_add_emission_hook"));
    c.remove =
        reinterpret_cast<decltype(c.remove)>(dlsym(RTLD_DEFAULT, "g_signal_remove_emission_hook"));
    c.object = reinterpret_cast<decltype(c.object)>(dlsym(RTLD_DEFAULT, "g_value_get_object"));
    if (c.lookup && c.widgetType && c.add && c.remove && c.object)
      c.signal = c.lookup("delete-event", c.widgetType());
    return c;
  }();
  return calls;
}
#endif

using namespace cmd;

// The prompt or the tip of a command (ui/common/command_table.h).
wxString PromptOf(int command) {
  const CommandRow* row = FindCommand(command);
  return wxString::FromUTF8(row ? row->prompt : "");
}
wxString TipOf(int command) {
  const CommandRow* row = FindCommand(command);
  return wxString::FromUTF8(row ? row->tip : "");
}

// The keys of the commands that reach them without a menu ("F1 Shift+F1").
std::vector<wxAcceleratorEntry> CommandKeys() {
  std::vector<wxAcceleratorEntry> keys;
  for (const CommandRow& row : Commands()) {
    wxStringTokenizer words(wxString::FromUTF8(row.keys), " ");
    while (words.HasMoreTokens()) {
      wxAcceleratorEntry key;
      if (key.FromString(words.GetNextToken())) {
        key.Set(key.GetFlags(), key.GetKeyCode(), WxId(row.id));
        keys.push_back(key);
      }
    }
  }
  return keys;
}

class DropOpener : public wxFileDropTarget {
 public:
  explicit DropOpener(std::function<void(const std::string& path)> open) : open_(std::move(open)) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    // The Properties sheet being made refuses a drop, as the frame it holds does once it shows.
    if (files.empty() || BidSheetBuilding()) return false;
    const std::string path = files[0].utf8_string();
    // After the drop has finished: opening may ask questions.
    PostCall(*wxTheApp, "open a dropped document", [open = open_, path] { open(path); });
    return true;
  }

 private:
  std::function<void(const std::string& path)> open_;
};

}  // namespace

CMainFrame::CMainFrame(FrameHost host)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kDocWindowTitle), wxDefaultPosition,
              wxSize(900, 560)),
      app_(std::move(host)) {
  SetIcons(ProgramIcons());
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  view_ = new CHalvoryView(this, app_.Documents(), *app_.router());
  // The list fills the frame; the note floats over it, placed by the frame.
  auto* fill = new wxBoxSizer(wxVERTICAL);
  fill->Add(view_, 1, wxEXPAND);
  SetSizer(fill);
  floatingNote_ = new FloatingNote(this);
  view_->SetHelp(app_.showHelpIndex);
  view_->SetWaitNote([this](const std::string& note) { ShowWaitNote(note); });
  sink_ = app_.router()->Add([this](const platform::Message& m) { OnPosted(m); });
  view_->SetMainFrame(sink_);
  normalRect_ = GetRect();

  Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    RememberNormalRect();
    e.Skip();
  });
  Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
    if (e.GetMenu() == fileMenu_) RefreshRecentFiles();
    e.Skip();
  });
  SetDropTarget(new DropOpener(app_.openDocument));
  tray_ = std::make_unique<SystemTray>(this);
  tray_->ShowStartupNotice();

  // A close held while a progress window, a dialog or a menu had the frame is done once
  // the frame is free.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    e.Skip();
    KeepFocusInside();
    if (!closeHeld_ || Held() || closing_) return;
    closeHeld_ = false;
    Close();
  });
#if defined(__WXGTK__)
  if (const CloseSignalCalls& calls = CloseCalls(); calls.signal != 0) {
    closeHook_ = calls.add(
        calls.signal, 0,
        [](void*, unsigned count, const void* values, void* data) -> int {
          auto* frame = static_cast<CMainFrame*>(data);
          if (count > 0 && CloseCalls().object(values) == frame->GetHandle()) frame->HoldClose();
          return 1;  // stay
        },
        this, nullptr);
  }
#endif
}

CMainFrame::~CMainFrame() {
#if defined(__WXGTK__)
  if (closeHook_ != 0) CloseCalls().remove(CloseCalls().signal, closeHook_);
#endif
  if (MessageRouter* router = app_.router()) router->Remove(sink_);
  app_.frameGone(this);
}

void CMainFrame::BuildMenus() {
  SetMenuBar(BuildMenuBar(MenuBarLayout(), [this](wxMenu& menu, int position) {
    fileMenu_ = &menu;
    recentFilesAt_ = position;
  }));
  RefreshRecentFiles();
  const std::vector<wxAcceleratorEntry> keys = CommandKeys();
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));
}

void CMainFrame::BuildToolBar() {
  wxToolBar* bar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_DOCKABLE, WxId(kViewToolbar));
  bar->SetToolBitmapSize(wxSize(16, 16));
  for (int command : ToolBarLayout()) {
    if (command == 0) {
      bar->AddSeparator();
      continue;
    }
    const CommandRow* row = FindCommand(command);
    bar->AddTool(WxId(command), TipOf(command), ToolbarGlyph(static_cast<int>(row->glyph)),
                 TipOf(command));
    bar->SetToolLongHelp(WxId(command), PromptOf(command));
  }
  bar->Realize();
}

// The status bar. The toolkit's draws a pane at once whenever its text changes; the
// counters change several at a time with every row update, so a changed pane here is
// drawn with the window's next paint instead, all changed panes in one. The bar lays its
// panes out for its own width whenever that changes (the frame learns of a new size
// before its bars do), keeps the progress gauge within the progress pane, widens a pane
// for a text that needs more room, and shows pane 0's text (a prompt, or the note of the
// commands that wait) across the whole bar while pane 0 would cut it.
//
// The bar has no font of its own: asked for one, it works the theme's font out again, and
// every measure asked of the bar itself does so. The texts are measured with the font the
// bar had when it was set up, taken again when the theme or the system's colours change,
// and a pane's text is measured only when it differs from the one last measured there.
class CMainFrame::StatusBar : public wxStatusBar {
 public:
  StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
      : wxStatusBar(parent, id, style, name) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      event.Skip();
      LayOut();
    });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
      event.Skip();
      TakeFont();
    });
  }

  // Sizes the panes for their first and widest texts and shows the first texts.
  void SetUpPanes() {
    TakeFont();
    SetFieldsCount(kPaneCount);
    for (int pane = 1; pane < kPaneCount; ++pane) {
      room_[static_cast<size_t>(pane)] = RoomFor(TextWidth(WidestPaneText(pane)),
                                                 TextWidth(kInitialPaneTexts[pane]));
      SetStatusText(kInitialPaneTexts[pane], pane);
    }
    LayOut();
  }

  // Shows `text` in `pane`, first widening the pane when the text needs more room.
  void ShowPaneText(int pane, const std::string& text) {
    const wxString shown = wxString::FromUTF8(text);
    wxString& measured = measured_[static_cast<size_t>(pane)];
    if (shown != measured) {
      measured = shown;
      PaneRoom& room = room_[static_cast<size_t>(pane)];
      const int need = TextWidth(shown) + kPaneTextRoom;
      if (need > room.need) {
        room.want += need - room.need;
        room.need = need;
        LayOut();
        Refresh();
      }
    }
    SetStatusText(shown, pane);
  }

  void SetGauge(wxWindow* gauge) {
    gauge_ = gauge;
    PlaceGauge();
  }

  // Whether pane 0's text is drawn across the whole bar.
  bool Spanning() const { return span_; }

 protected:
  void DoUpdateStatusText(int number) override {
    if (number == 0) FitMessage();
    // Across the bar only pane 0's text shows.
    wxRect rect;
    if (span_) {
      if (number == 0) Refresh();
    } else if (GetFieldRect(number, rect)) {
      Refresh(true, &rect);
    }
  }
  void DrawField(wxDC& dc, int i, int textHeight) override {
    if (!span_) {
      wxStatusBar::DrawField(dc, i, textHeight);
      return;
    }
    if (i != 0) return;
    const wxSize size = GetClientSize();
    wxRect all(GetBorderX(), GetBorderY(), size.x - 2 * GetBorderX(), size.y - 2 * GetBorderY());
    if (ShowsSizeGrip()) all.width -= GetSizeGripRect().width;
    DrawFieldText(dc, all, 0, textHeight);
  }

 private:
  void TakeFont() {
    font_ = GetFont();
    for (wxString& text : measured_) text.clear();
  }
  int TextWidth(const wxString& text) const {
    int width = 0;
    GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font_);
    return width;
  }
  int TextWidth(const std::string& text) const { return TextWidth(wxString::FromUTF8(text)); }
  int TextWidth(const char* text) const { return TextWidth(std::string(text)); }

  void LayOut() {
    // The bar's panes share its width less the size grip's.
    const int grip = ShowsSizeGrip() ? GetSizeGripRect().width : 0;
    const std::array<int, kPaneCount> widths = PaneWidths(GetClientSize().x - grip, room_);
    SetStatusWidths(kPaneCount, widths.data());
    PlaceGauge();
    FitMessage();
  }

  // Pane 0's text, or the bar's width, changed: the text is drawn across the whole bar (the
  // other panes and the gauge hidden) while pane 0 would cut it, and in its pane again
  // once it fits there or is gone.
  void FitMessage() {
    bool span = false;
    wxRect pane;
    if (const wxString text = GetStatusText(0); !text.empty() && GetFieldRect(0, pane))
      span = TextWidth(text) > pane.width - 6;
    if (span == span_) return;
    span_ = span;
    if (gauge_) gauge_->Show(!span_);
    Refresh();
  }

  void PlaceGauge() {
    wxRect rect;
    if (!gauge_ || !GetFieldRect(kProgressPane, rect)) return;
    // Clear of the size grip, and within the bar where a narrow window cuts the pane.
    if (ShowsSizeGrip()) rect.width = std::min(rect.width, GetSizeGripRect().x - rect.x - 2);
    rect.width = std::min(rect.width, GetClientSize().x - rect.x);
    rect.width = std::max(rect.width, 0);
    gauge_->SetSize(rect);
  }

  std::array<PaneRoom, kPaneCount> room_{};
  wxFont font_;
  // The text each pane was last measured for, with font_.
  std::array<wxString, kPaneCount> measured_;
  wxWindow* gauge_ = nullptr;
  bool span_ = false;
};

wxStatusBar* CMainFrame::OnCreateStatusBar(int number, long style, wxWindowID id,
                                           const wxString& name) {
  statusBar_ = new StatusBar(this, id, style, name);
  statusBar_->SetFieldsCount(number);
  return statusBar_;
}

void CMainFrame::BuildStatusBar() {
  CreateStatusBar(kPaneCount, wxSTB_DEFAULT_STYLE, WxId(kViewStatusBar));
  statusBar_->SetUpPanes();
  SetStatusBarPane(0);
}

void CMainFrame::DoGiveHelp(const wxString& text, bool show) {
  wxFrame::DoGiveHelp(text, show);
  promptUp_ = show;
  // The toolkit puts back what pane 0 showed before the prompt: the note may have changed
  // since.
  if (!show) ShowWaitNote(waitNote_);
}

void CMainFrame::ShowWaitNote(const std::string& note) {
  waitNote_ = note;
  if (closing_) return;
  // Without the status bar, the note floats over the list.
  if (floatingNote_) floatingNote_->Say(statusBar_ && statusBar_->IsShown() ? "" : note);
  if (promptUp_ || !statusBar_) return;
  statusBar_->SetStatusText(wxString::FromUTF8(note), 0);
}

FloatingNote* CMainFrame::WaitNoteOverList() const {
  return floatingNote_;
}

bool CMainFrame::MessageSpansStatusBar() const {
  return statusBar_ && statusBar_->Spanning();
}

std::string CMainFrame::PaneText(int pane) const {
  return GetStatusBar() ? GetStatusBar()->GetStatusText(pane).utf8_string() : std::string();
}

void CMainFrame::RefreshRecentFiles() {
  if (!fileMenu_) return;
  for (int i = 0; i < recentFileItems_; ++i)
    fileMenu_->Destroy(fileMenu_->FindItemByPosition(recentFilesAt_));
  const wxFileHistory& history = app_.Documents().History();
  recentFileItems_ = 0;
  const auto insert = [this](int command, const wxString& label) {
    fileMenu_->Insert(recentFilesAt_ + recentFileItems_++, WxId(command), label,
                      PromptOf(kFileMru1));
  };
  if (history.GetCount() == 0) {
    insert(kFileMru1, "Recent File");
    return;
  }
  for (size_t i = 0; i < history.GetCount() && i < 7; ++i) {
    wxString path = history.GetHistoryFile(i);
    path.Replace("&", "&&");
    insert(kFileMru1 + static_cast<int>(i), wxString::Format("&%zu %s", i + 1, path));
  }
}

bool CMainFrame::IsImplemented(int command) const {
  if (command >= kFileMru1 && command <= kFileMruLast) return true;
  return HandlerOf(command) || view_->HandlesCommand(command);
}

// The commands the frame carries out; the view's are in CHalvoryView::HandlerOf.
struct CMainFrame::Handler {
  int command;
  void (*run)(CMainFrame& frame);
};

const CMainFrame::Handler* CMainFrame::HandlerOf(int command) {
  static constexpr Handler kHandlers[] = {
      {kFileOpen, [](CMainFrame& f) { f.app_.Documents().OpenWithDialog(); }},
      {kFileSave, [](CMainFrame& f) { f.app_.Documents().Save(); }},
      {kFileSaveAs, [](CMainFrame& f) { f.app_.Documents().SaveAs(); }},
      {kAppExit, [](CMainFrame& f) { f.Close(); }},
      {kViewToolbar,
       [](CMainFrame& f) {
         f.GetToolBar()->Show(!f.GetToolBar()->IsShown());
         f.SendSizeEvent();
       }},
      {kViewStatusBar,
       [](CMainFrame& f) {
         f.GetStatusBar()->Show(!f.GetStatusBar()->IsShown());
         f.SendSizeEvent();
         // The note goes to the bar, or over the list without it.
         f.ShowWaitNote(f.waitNote_);
       }},
      {kPreferences, [](CMainFrame& f) { f.view_->OnPreferences(); }},
      {kApiKey, [](CMainFrame& f) { OnApiKey(&f); }},
      {kViewReports, [](CMainFrame& f) { f.app_.showReports(); }},
      {kAnalyticsSetup, [](CMainFrame& f) { OnAnalyticsSetup(&f); }},
      {kHelpTopics, [](CMainFrame& f) { f.app_.showHelpIndex(); }},
      {kImport,
       [](CMainFrame& f) {
         OnImportFile(&f, f.app_.Documents(), [&f] { f.view_->RefreshList(); });
       }},
      {kMerge,
       [](CMainFrame& f) {
         ImportFile(&f, f.app_.Documents(), [&f] { f.view_->RefreshList(); });
       }},
      {kExport,
       [](CMainFrame& f) {
         const FrameHost& app = f.app_;
         const std::string stopped = OnExportFile(&f, app.Documents(), app.endAsked);
         if (!stopped.empty()) app.stoppedByEnd(NotExportedText(stopped));
       }},
      {kAbout, [](CMainFrame& f) { OnAppAbout(&f); }},
      {kUserGuide, [](CMainFrame& f) { f.app_.showUserGuide(); }},
      {kNewsInfo, [](CMainFrame& f) { OnNewsInfo(&f); }},
      {kMinimizeToTray, [](CMainFrame& f) { f.tray_->Controller().MinimizeToTray(); }},
      {kRestoreFromTray, [](CMainFrame& f) { f.tray_->Controller().RestoreFromTray(); }},
  };
  for (const Handler& handler : kHandlers)
    if (handler.command == command) return &handler;
  return nullptr;
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event) {
  const int command = CommandOf(event.GetId());
  if (!FindCommand(command)) {
    event.Skip();
    return;
  }
  CommandContext context = view_->GetCommandContext();
  const size_t mru = static_cast<size_t>(command - kFileMru1);
  context.recentFileExists = mru < app_.Documents().History().GetCount();
  context.frameMinimized = IsIconized();
  context.frameVisible = IsShown();
  context.trayAvailable = tray_->Available();
  const bool enabled = IsImplemented(command) && IsCommandEnabled(command, context);
  event.Enable(enabled);
  if (command == kSearchEngine && enabled) event.SetText(wxString::FromUTF8(view_->CommandText(command)));
  if (command == kViewToolbar) event.Check(GetToolBar() && GetToolBar()->IsShown());
  if (command == kViewStatusBar) event.Check(GetStatusBar() && GetStatusBar()->IsShown());
  if (command == kViewDetails || command == kViewLargeIcons || command == kViewList ||
      command == kViewSmallIcons)
    event.Check(view_->IsChecked(command));
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  const int command = CommandOf(event.GetId());
  if (view_->HandlesCommand(command)) {
    view_->OnCommand(command);
    return;
  }
  const bool recent = command >= kFileMru1 && command <= kFileMruLast;
  const Handler* handler = HandlerOf(command);
  if (!recent && !handler) {
    event.Skip();
    return;
  }
  // A recent file is the file its menu item names when the user chooses it: its path goes
  // with the input, whatever the list holds when its turn comes.
  std::string path;
  if (recent) {
    const wxFileHistory& history = app_.Documents().History();
    const size_t index = static_cast<size_t>(command - kFileMru1);
    if (index >= history.GetCount()) return;
    path = history.GetHistoryFile(index).utf8_string();
  }
  const auto run = [this, path, recent, handler] {
    if (recent) {
      app_.Documents().OpenRecent(path);
      RefreshRecentFiles();
      return;
    }
    handler->run(*this);
  };
  // Every command is an input in the one order the view's queue keeps: a command on the
  // document follows the walks over its items still going slice by slice, as the view's
  // own do; the others run at once.
  view_->Give(command, run);
}

void CMainFrame::OnPosted(const platform::Message& message) {
  const long w = static_cast<long>(message.wParam);
  switch (message.id) {
    case msg::WM_SHOW_BID_COUNT:
      OnShowCount(Counter::kBids, w);
      break;
    case msg::WM_SHOW_ON_TARGET_COUNT:
      OnShowCount(Counter::kOnTarget, w);
      break;
    case msg::WM_SHOW_OFF_TARGET_COUNT:
      OnShowCount(Counter::kOffTarget, w);
      break;
    case msg::WM_SHOW_PENDING_COUNT:
      OnShowCount(Counter::kPending, w);
      break;
    case msg::WM_SHOW_ERROR_COUNT:
      OnShowCount(Counter::kInError, w);
      break;
    case msg::WM_SHOW_TIME_PANE:
      OnShowTimePane();
      break;
    case msg::WM_PROGRESS_START:
      OnProgressStart(w);
      break;
    case msg::WM_PROGRESS_POS:
      OnProgressPos(w);
      break;
    case msg::WM_TRAY_ALERT_START:
      tray_->Controller().StartAlert();
      break;
    case msg::WM_TRAY_ALERT_STOP:
      tray_->Controller().StopAlert();
      break;
    default:
      break;
  }
}

void CMainFrame::OnShowCount(Counter counter, long count) {
  if (closing_) return;
  statusBar_->ShowPaneText(CounterPane(counter), CounterText(counter, count));
}

void CMainFrame::OnShowTimePane() {
  if (closing_) return;
  statusBar_->ShowPaneText(kClockPane, ClockText(platform::LocalTime(platform::Now())));
  // A damaged profile is said once, whole, in a box of its own (and on standard error);
  // what comes of the same damage later (the repair at the first write) only there.
  if (const std::string warning = platform::TakeProfileWarning(); !warning.empty() && !profileWarned_) {
    profileWarned_ = true;
    PostCall(*this, "show the damaged profile's warning", [this, warning] {
      if (!closing_) ShowMessage(warning, wxOK | wxICON_WARNING, this);
    });
  }
  // So is the first write of the profile that failed: the program goes on without it.
  if (const std::string failure = platform::TakeProfileWriteFailure(); !failure.empty()) {
    PostCall(*this, "show the profile's write failure", [this, failure] {
      if (!closing_) ShowMessage(failure, wxOK | wxICON_WARNING, this);
    });
  }
}

void CMainFrame::OnProgressStart(long count) {
  if (!progressCreated_) {
    wxRect rect;
    GetStatusBar()->GetFieldRect(kProgressPane, rect);
    progressBar_ = new wxGauge(GetStatusBar(), 1, 100, rect.GetPosition(), rect.GetSize(),
                               wxGA_HORIZONTAL | wxGA_SMOOTH);
    progressBar_->Show(!statusBar_->Spanning());
    statusBar_->SetGauge(progressBar_);
    progressCreated_ = 1;
  }
  progressBar_->SetRange(count > 0 ? static_cast<int>(count) : 1);
  progressBar_->SetValue(0);
}

void CMainFrame::OnProgressPos(long running) {
  if (!progressCreated_ || closing_) return;
  const int value = static_cast<int>(running);
  progressBar_->SetValue(std::clamp(value, 0, progressBar_->GetRange()));
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  RememberNormalRect();
  if (floatingNote_) floatingNote_->Place();
  event.Skip();
}

void CMainFrame::RememberNormalRect() {
  if (IsShown() && !IsMaximized() && !IsIconized()) normalRect_ = GetRect();
}

WindowPlacement CMainFrame::CurrentPlacement() const {
  WindowPlacement p;
  p.showCmd = IsIconized() ? kShowMinimized : IsMaximized() ? kShowMaximized : kShowNormal;
  p.normal = {normalRect_.GetLeft(), normalRect_.GetTop(), normalRect_.GetRight() + 1,
              normalRect_.GetBottom() + 1};
  return p;
}

void CMainFrame::ApplyPlacement(const WindowPlacement& placement) {
  const Rect& r = placement.normal;
  SetSize(r.left, r.top, r.Width(), r.Height());
  normalRect_ = wxRect(r.left, r.top, r.Width(), r.Height());
  if (placement.showCmd == kShowMaximized) Maximize();
}

void CMainFrame::HoldClose() {
  // An enabled frame takes its close itself; one held by a modal dialog drops it, as
  // before; one held by a progress window keeps it and cancels the progress (a read,
  // an import) so that the close comes soon.
  if (IsEnabled() || closing_) return;
  CProgressWnd* progress = nullptr;
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* shown = dynamic_cast<CProgressWnd*>(window); shown && shown->IsShown()) progress = shown;
  if (!progress) return;
  closeHeld_ = true;
  progress->OnCancel();
  wxWakeUpIdle();
}

void CMainFrame::KeepFocusInside() {
#if defined(__WXGTK__)
  using FocusOf = void* (*)(void* window);
  static const auto focusOf = reinterpret_cast<FocusOf>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
  if (!focusOf || closing_ || !view_ || !IsShown() || Held() || focusOf(GetHandle())) return;
  // The rows the user sees: the icons' window in the icon modes, else the list.
  wxWindow* icons = view_->IconRows();
  if (icons && icons->IsShown())
    icons->SetFocus();
  else
    view_->SetFocus();
#endif
}

bool CMainFrame::Held() const {
  return !IsEnabled() || app_.dialogOrMenuOpen() || BidSheetBuilding();
}

void CMainFrame::CloseInTurn() {
  closeFollows_ = false;
  if (closing_) return;
  closeInTurn_ = true;
  if (!Held()) {
    Close();
    return;
  }
  // Its turn came while a window of its own loop held the frame (a dialog opened
  // meanwhile, whose timers let the walks go on): it asks, and the frame goes, only once
  // the frame is free.
  closeHeld_ = true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The window manager's close while the Properties sheet's pages are made is dropped,
  // as it is while the sheet is shown: it never runs inside the command.
  if (event.CanVeto() && BidSheetBuilding()) {
    event.Veto();
    return;
  }
  // A close that may be refused waits for the walks and commands before it that change
  // what the document saves (a Set All To, a Properties copy), each going on in its own
  // slices, and comes again in its turn: the save question then sees the document they
  // leave, as it would with them done first. A second close meanwhile is the same close.
  const bool inTurn = std::exchange(closeInTurn_, false);
  if (event.CanVeto() && !inTurn &&
      (closeFollows_ || view_->FollowEdits([this] { CloseInTurn(); }))) {
    closeFollows_ = true;
    event.Veto();
    return;
  }
  // The save question comes first: a cancelled close leaves the frame fully working.
  // It counts the bid changes made since the last burst.
  view_->TakeCountedBidChanges();
  if (event.CanVeto() && !app_.Documents().SaveModified()) {
    event.Veto();
    return;
  }
  closing_ = 1;
  app_.closeGoesAhead(CurrentPlacement());
  // Transfers in flight end now, so the bid list never waits out a time-out below.
  AbortAllTransfers();
  app_.closeReports();
  view_->Shutdown();
  Destroy();
}

}  // namespace halvory::ui

#include "ui/app/main_window.h"

#include <wx/accel.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "engine/http_session.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/document_controller.h"
#include "ui/app/halvory_app.h"
#include "ui/common/app_info.h"
#include "ui/common/artwork.h"
#include "ui/common/command_ids.h"
#include "ui/common/message_router.h"
#include "ui/common/messages.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/dialogs/about_window.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/command_rules.h"
#include "ui/tray/tray_controller.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

using namespace cmd;

// The status-bar prompt and the tool tip of a command ("prompt\ntip").
struct Prompt {
  int command;
  const char* text;
};
constexpr Prompt kPrompts[] = {
    {kNewKeywordsWizard,
     "Use Keyword Wizard to build a new file with keywords.\nNew Keywords Wizard"},
    {kFileOpen, "Open an existing bid document\nOpen"},
    {kFileSave, "Save the active bid document\nSave"},
    {kFileSaveAs, "Save the active bid document with a new name\nSave As"},
    {kExport, "Export File\nExport to a file in \".csv\" format."},
    {kImport, "Import File\nImport a file that is not in \".bid\" format."},
    {kMerge, "Merge File\nMerge a file that is not in \".bid\" format."},
    {kFileMru1, "Open this document"},
    {kAppExit, "Quit the application; prompts to save modified bid documents\nExit"},
    {kAddKeywords, "Use Keyword Wizard to add keywords.\nAdd Keywords Wizard"},
    {kNewBid, "Display bid properties for new bid creation.\nNew Bid"},
    {kDeleteBid, "Delete the currently selected bid. (NOTE: Bid must not be running)\nDelete Bid"},
    {kSelectAll, "Select all.\nSelect All"},
    {kSelectActive, "Select all that are marked as Active.\nSelect Active"},
    {kSelectWatch, "Select all that are marked as Watch.\nSelect Watch"},
    {kSelectInactive, "Select all that are marked as Inactive.\nSelect Inactive"},
    {kSetAllActive, "Set all bids states to Active\nSet All Bids Active"},
    {kSetAllWatch, "Set all bids states to Watch\nSet All To Watch"},
    {kSetAllInactive, "Set all bids states to Inactive\nSet All To Inactive"},
    {kRefreshKeywordIdsAll, "Refresh the keyword id for all keywords.\nRefresh All Keyword Ids"},
    {kRefreshKeywordIdsSelected,
     "Refresh the keyword id for the selected keywords.\nRefresh Selected Keyword Ids"},
    {kSearchEngine, "Open the search engine using given keyword(s).\nOpen Search Engine"},
    {kBidProperties, "Open the bid properties dialog.\nBid Properties"},
    {kViewToolbar, "Show or hide the toolbar\nToggle ToolBar"},
    {kViewStatusBar, "Show or hide the status bar\nToggle StatusBar"},
    {kViewLargeIcons, "Display bids as large icons\nLarge Icons View"},
    {kViewSmallIcons, "Display bids as small icons\nSmall Icons View"},
    {kViewList, "Display bids in a list\nList View"},
    {kViewDetails, "Display bids in a detailed list\nDetail View"},
    {kRefresh, "Refresh List\nRefresh the list using current sort."},
    {kMinimizeToTray, "Minimize to System Tray\nMinimize to the System Tray while running."},
    {kPreferences, "Halvory Preferences\nEdit program preferences for Halvory."},
    {kStartSelected, "Start all bid items that are selected; Start delay timers\nStart Selected"},
    {kStartActive, "Start all bid items that are active; Start delay timers\nStart Active Only"},
    {kStartWatch, "Start all bid items that are watch; Start delay timers\nStart Watch Only"},
    {kStartAll, "Start all bid items that are active or watch; Start delay timers\nStart All"},
    {kStopSelected,
     "Stop all selected bid items and automation timers that have been started\nStop Selected"},
    {kStopAll, "Stop all bid items and automation timers that have been started\nStop All"},
    {kRetrieveActivityReports,
     "Retrieve the activity reports from supported Search Engines\nRetrieve Activity Reports"},
    {kHelpTopics, "List Help topics\nHelp Topics"},
    {kUserGuide, "Open the User Guide\nUser Guide"},
    {kNewsInfo, "Halvory News & Information\nNews && Information"},
    {kViewReports, "View listing tracking reports.\nView Reports"},
    {kAnalyticsSetup, "Setup Halvory Analytics.\nAnalytics Setup"},
    {kAbout, "Display program information, version number and copyright\nAbout"},
};

std::string PromptOf(int command, bool tip) {
  for (const Prompt& p : kPrompts) {
    if (p.command != command) continue;
    const std::string text = p.text;
    const auto cut = text.find('\n');
    if (cut == std::string::npos) return tip ? "" : text;
    return tip ? text.substr(cut + 1) : text.substr(0, cut);
  }
  return "";
}

// The commands that have a handler so far; every other one is greyed.
constexpr int kImplemented[] = {kFileOpen,      kFileSave,    kFileSaveAs, kAppExit,   kViewToolbar,
                                kViewStatusBar, kPreferences, kApiKey,     kHelpTopics,
                                kImport,        kMerge,       kExport,     kAbout,     kUserGuide,
                                kNewsInfo,      kMinimizeToTray, kRestoreFromTray, kViewReports,
                                kAnalyticsSetup};

class DropOpener : public wxFileDropTarget {
 public:
  explicit DropOpener(CHalvoryApp& app) : app_(app) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    if (files.empty()) return false;
    const std::string path = files[0].utf8_string();
    // After the drop has finished: opening may ask questions.
    app_.CallAfter([this, path] { app_.OpenDocumentFile(path); });
    return true;
  }

 private:
  CHalvoryApp& app_;
};

}  // namespace

CMainFrame::CMainFrame(CHalvoryApp& app)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kDocWindowTitle), wxDefaultPosition,
              wxSize(900, 560)),
      app_(app) {
  SetIcons(ProgramIcons());
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  view_ = new CHalvoryView(this, app_.Documents(), app_.Router());
  view_->SetHelp([this] { app_.OnHelpIndex(); });
  sink_ = app_.Router().Add([this](const platform::Message& m) { OnPosted(m); });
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
  SetDropTarget(new DropOpener(app_));
  tray_ = std::make_unique<SystemTray>(this);
  tray_->ShowStartupNotice();
}

CMainFrame::~CMainFrame() {
  if (app_.HasRouter()) app_.Router().Remove(sink_);
  app_.OnFrameDestroyed(this);
}

void CMainFrame::BuildMenus() {
  const auto add = [this](wxMenu* menu, int command, const char* text,
                          wxItemKind kind = wxITEM_NORMAL) {
    commands_.insert(command);
    menu->Append(WxId(command), wxString::FromUTF8(text),
                 wxString::FromUTF8(PromptOf(command, false)), kind);
  };
  auto* file = new wxMenu;
  add(file, kNewKeywordsWizard, "&New\tCtrl+N");
  add(file, kFileOpen, "&Open...\tCtrl+O");
  add(file, kFileSave, "&Save\tCtrl+S");
  add(file, kFileSaveAs, "Save &As...");
  file->AppendSeparator();
  add(file, kExport, "&Export...");
  add(file, kImport, "&Import...");
  add(file, kMerge, "&Merge...");
  file->AppendSeparator();
  recentFilesAt_ = static_cast<int>(file->GetMenuItemCount());
  for (int command = kFileMru1; command <= kFileMruLast; ++command) commands_.insert(command);
  file->AppendSeparator();
  add(file, kAppExit, "E&xit");
  fileMenu_ = file;

  auto* edit = new wxMenu;
  add(edit, kAddKeywords, "Add &Keyword(s)\tCtrl+K");
  add(edit, kFind, "&Find");
  add(edit, kDeleteBid, "&Delete");
  edit->AppendSeparator();
  auto* select = new wxMenu;
  add(select, kSelectAll, "A&ll\tCtrl+A");
  add(select, kSelectActive, "&Active");
  add(select, kSelectWatch, "&Watch");
  add(select, kSelectInactive, "&Inactive");
  edit->AppendSubMenu(select, "Se&lect");
  edit->AppendSeparator();
  add(edit, kSetAllActive, "Set All To &Active");
  add(edit, kSetAllWatch, "Set All To &Watch");
  add(edit, kSetAllInactive, "Set All To &Inactive");
  auto* refreshIds = new wxMenu;
  add(refreshIds, kRefreshKeywordIdsAll, "&All");
  add(refreshIds, kRefreshKeywordIdsSelected, "&Selected");
  edit->AppendSubMenu(refreshIds, "&Refresh Keyword Ids");
  edit->AppendSeparator();
  add(edit, kSearchEngine, "&Search Engine");
  edit->AppendSeparator();
  add(edit, kBidProperties, "&Properties");

  auto* view = new wxMenu;
  add(view, kViewToolbar, "&Toolbar", wxITEM_CHECK);
  add(view, kViewStatusBar, "&Status Bar", wxITEM_CHECK);
  view->AppendSeparator();
  add(view, kViewLargeIcons, "Lar&ge Icons", wxITEM_RADIO);
  add(view, kViewSmallIcons, "S&mall Icons", wxITEM_RADIO);
  add(view, kViewList, "&List", wxITEM_RADIO);
  add(view, kViewDetails, "&Details", wxITEM_RADIO);
  view->AppendSeparator();
  add(view, kRefresh, "&Refresh");
  view->AppendSeparator();
  add(view, kMinimizeToTray, "Mi&nimize to Tray");
  add(view, kPreferences, "&Preferences...");

  auto* run = new wxMenu;
  add(run, kStartSelected, "Start &Selected");
  add(run, kStartActive, "Start A&ctive Only");
  add(run, kStartWatch, "Start &Watch Only");
  add(run, kStartAll, "Start &All");
  run->AppendSeparator();
  add(run, kStopSelected, "Sto&p Selected");
  add(run, kStopAll, "S&top All");
  run->AppendSeparator();
  add(run, kRetrieveActivityReports, "&Retrieve Activity Reports");

  auto* tools = new wxMenu;
  add(tools, kApiKey, "API &Key");
  tools->AppendSeparator();
  add(tools, kViewReports, "View &Reports");
  add(tools, kAnalyticsSetup, "&Analytics Setup");

  auto* help = new wxMenu;
  add(help, kHelpTopics, "&Help Topics");
  add(help, kUserGuide, "&User Guide");
  help->AppendSeparator();
  add(help, kNewsInfo, "&News && Information");
  help->AppendSeparator();
  add(help, kAbout, "&About Halvory...");

  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(run, "&Run");
  bar->Append(tools, "&Tools");
  bar->Append(help, "&Help");
  SetMenuBar(bar);
  RefreshRecentFiles();

  // Keys that have no menu text of their own.
  commands_.insert(kNewBid);
  commands_.insert(kItemInfo);
  // The tray icon's menu asks the frame's rules too.
  commands_.insert(kRestoreFromTray);
  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'M', WxId(kNewBid)},
      {wxACCEL_CTRL | wxACCEL_SHIFT, 'P', WxId(kItemInfo)},
      {wxACCEL_CTRL, 'F', WxId(kFind)},
      {wxACCEL_NORMAL, WXK_F1, WxId(kHelpTopics)},
      {wxACCEL_SHIFT, WXK_F1, WxId(kHelpTopics)},
      {wxACCEL_NORMAL, WXK_F6, WxId(kNextPane)},
      {wxACCEL_SHIFT, WXK_F6, WxId(kPrevPane)},
  };
  SetAcceleratorTable(wxAcceleratorTable(std::size(keys), keys));
}

void CMainFrame::BuildToolBar() {
  wxToolBar* bar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_DOCKABLE, WxId(kViewToolbar));
  bar->SetToolBitmapSize(wxSize(16, 16));
  const int kTools[] = {kNewKeywordsWizard, kFileOpen,      kFileSave,   0,
                        kAddKeywords,       kBidProperties, kDeleteBid,  0,
                        kStartSelected,     kStartActive,   kStartWatch, kStartAll,
                        kStopSelected,      kStopAll,       0,           kAbout,
                        kNewsInfo,          kUserGuide,     0,           kMinimizeToTray};
  int glyph = 0;
  for (int command : kTools) {
    if (command == 0) {
      bar->AddSeparator();
      continue;
    }
    commands_.insert(command);
    bar->AddTool(WxId(command), wxString::FromUTF8(PromptOf(command, true)), ToolbarGlyph(glyph++),
                 wxString::FromUTF8(PromptOf(command, true)));
    bar->SetToolLongHelp(WxId(command), wxString::FromUTF8(PromptOf(command, false)));
  }
  bar->Realize();
}

// The status bar. The toolkit's draws a pane at once whenever its text changes; the
// counters change several at a time with every row update, so a changed pane here is
// drawn with the window's next paint instead, all changed panes in one. The bar lays its
// panes out for its own width whenever that changes (the frame learns of a new size
// before its bars do), keeps the progress gauge within the progress pane, widens a pane
// for a text that needs more room, and shows a prompt that pane 0 would cut across the
// whole bar while it is up.
class CMainFrame::StatusBar : public wxStatusBar {
 public:
  StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
      : wxStatusBar(parent, id, style, name) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      event.Skip();
      LayOut();
    });
  }

  // Sizes the panes for their first and widest texts and shows the first texts.
  void SetUpPanes() {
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
    PaneRoom& room = room_[static_cast<size_t>(pane)];
    const int need = TextWidth(text) + kPaneTextRoom;
    if (need > room.need) {
      room.want += need - room.need;
      room.need = need;
      LayOut();
      Refresh();
    }
    SetStatusText(wxString::FromUTF8(text), pane);
  }

  void SetGauge(wxWindow* gauge) {
    gauge_ = gauge;
    PlaceGauge();
  }

  // A prompt is up (or gone): while one is up that pane 0 would cut, pane 0's text is
  // drawn across the whole bar.
  void PromptShown(bool shown) {
    bool span = false;
    wxRect pane;
    if (shown && GetFieldRect(0, pane)) span = TextWidth(GetStatusText(0)) > pane.width - 6;
    if (span == span_) return;
    span_ = span;
    if (gauge_) gauge_->Show(!span_);
    Refresh();
  }
  bool Spanning() const { return span_; }

 protected:
  void DoUpdateStatusText(int number) override {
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
  int TextWidth(const wxString& text) const { return GetTextExtent(text).GetWidth(); }
  int TextWidth(const std::string& text) const { return TextWidth(wxString::FromUTF8(text)); }
  int TextWidth(const char* text) const { return TextWidth(std::string(text)); }

  void LayOut() {
    // The bar's panes share its width less the size grip's.
    const int grip = ShowsSizeGrip() ? GetSizeGripRect().width : 0;
    const std::array<int, kPaneCount> widths = PaneWidths(GetClientSize().x - grip, room_);
    SetStatusWidths(kPaneCount, widths.data());
    PlaceGauge();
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
  if (statusBar_) statusBar_->PromptShown(show && !text.empty());
}

bool CMainFrame::PromptSpansStatusBar() const {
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
                      wxString::FromUTF8(PromptOf(kFileMru1, false)));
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
  if (view_->HandlesCommand(command)) return true;
  return std::find(std::begin(kImplemented), std::end(kImplemented), command) !=
         std::end(kImplemented);
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event) {
  const int command = CommandOf(event.GetId());
  if (!commands_.count(command)) {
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
  // A start still going slice by slice ends before anything else is done.
  view_->FinishStart();
  DocumentController& docs = app_.Documents();
  if (command >= kFileMru1 && command <= kFileMruLast) {
    docs.OpenRecent(static_cast<size_t>(command - kFileMru1));
    RefreshRecentFiles();
    return;
  }
  switch (command) {
    case kFileOpen:
      docs.OpenWithDialog();
      break;
    case kFileSave:
      docs.Save();
      break;
    case kFileSaveAs:
      docs.SaveAs();
      break;
    case kAppExit:
      Close();
      break;
    case kViewToolbar:
      GetToolBar()->Show(!GetToolBar()->IsShown());
      SendSizeEvent();
      break;
    case kViewStatusBar:
      GetStatusBar()->Show(!GetStatusBar()->IsShown());
      SendSizeEvent();
      break;
    case kPreferences:
      view_->OnPreferences();
      break;
    case kApiKey:
      OnApiKey(this);
      break;
    case kViewReports:
      app_.OnAnalytics();
      break;
    case kAnalyticsSetup:
      OnAnalyticsSetup(this);
      break;
    case kHelpTopics:
      app_.OnHelpIndex();
      break;
    case kImport:
      OnImportFile(this, docs, [this] { view_->RefreshList(); });
      break;
    case kMerge:
      ImportFile(this, docs, [this] { view_->RefreshList(); });
      break;
    case kExport:
      OnExportFile(this, docs);
      break;
    case kAbout:
      OnAppAbout(this);
      break;
    case kUserGuide:
      app_.OnUserGuide();
      break;
    case kNewsInfo:
      OnNewsInfo(this);
      break;
    case kMinimizeToTray:
      tray_->Controller().MinimizeToTray();
      break;
    case kRestoreFromTray:
      tray_->Controller().RestoreFromTray();
      break;
    default:
      if (!view_->OnCommand(command)) event.Skip();
  }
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
    CallAfter([this, warning] {
      if (!closing_) ShowMessage(warning, wxOK | wxICON_WARNING, this);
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

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The save question comes first: a cancelled close leaves the frame fully working.
  if (event.CanVeto() && !app_.Documents().SaveModified()) {
    event.Veto();
    return;
  }
  closing_ = 1;
  app_.SetPlacement(CurrentPlacement());
  // Transfers in flight end now, so the bid list never waits out a time-out below.
  AbortAllTransfers();
  app_.CloseAnalytics();
  view_->Shutdown();
  Destroy();
}

}  // namespace halvory::ui

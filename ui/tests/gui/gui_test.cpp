/*
 * Drives the whole application under gtest. The tests start it through the GuiTest fixture's
 * Start, act on the main frame, the document, the view and the profile, and check what a user
 * would see. Modal dialogs are answered by DialogScript callbacks. Message boxes are answered by
 * prompter_, which takes its queued answers in order and records each question in asked. Worker
 * messages arrive through platform::Notifier, so most checks wait with PumpUntil rather than read
 * at once. Documents are prepared with WriteDocument or WriteServedDocument and read back with
 * ItemsInFile, and AnalyticsGuiTest adds a running analytics service for the report window and its
 * setup dialog.
 */
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/taskbar.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "engine/program_statics.h"
#include "platform/named.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "ui/about_dlg.h"
#include "ui/analytics_dlg.h"
#include "ui/api_key_dlg.h"
#include "ui/bid_ps.h"
#include "ui/hyperlink_ctrl.h"
#include "ui/launcher.h"
#include "ui/column_widths.h"
#include "ui/held_timer.h"
#include "ui/app_info.h"
#include "ui/command_ids.h"
#include "ui/csv_commands.h"
#include "ui/csv_items.h"
#include "ui/document_controller.h"
#include "ui/halvory_app.h"
#include "ui/halvory_view.h"
#include "ui/item_counts.h"
#include "ui/main_frame.h"
#include "ui/messages.h"
#include "ui/preferences_dlg.h"
#include "ui/progress_wnd.h"
#include "ui/prompter.h"
#include "ui/screenshot.h"
#include "ui/small_dialogs.h"
#include "ui/status_texts.h"
#include "ui/tray_controller.h"
#include "ui/tray_icon.h"
#include "ui/tools/sample_items.h"
#include "tests/fakes/analytics_fake.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {
namespace {

// Writes `items` bumps with the keywords "keyword 0", "keyword 1", and so on, in that order, all
// on one domain. A count of 0 writes an empty list, which the Save As test later reads back as 0
// items.
void WriteDocument(const std::string& path, int items) {
  BumpList list;
  for (int i = 0; i < items; ++i) {
    Bump source;
    source.SetKeyword("keyword " + std::to_string(i));
    source.SetDomain("example.test");
    // Engine id 29 is the id that the import test expects to find again after an export and import
    // round trip.
    list.push_back(CreateBumpForEngine(29, source));
  }
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the caller starts the application on it.
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

// Counts the items that ReadBidList finds in the file. It returns -1 when ReadBidList refuses the
// bytes, so 0 means a readable empty list, not a failure.
int ItemsInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // Copies the whole file through rdbuf so that ReadBidList gets every byte in one string.
  bytes << in.rdbuf();
  BumpList list;
  std::string error;
  if (!ReadBidList(bytes.str(), list, error)) return -1;
  return static_cast<int>(list.size());
}

// Checks the first screen: title, menu order, tool bar size, status panes, command greying and the
// splash window.
TEST_F(GuiTest, StartsWithTitleMenusStatusBarAndSplash) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  EXPECT_EQ(frame->GetTitle().utf8_string(), "Halvory Zavi version 5.51");

  wxMenuBar* menus = frame->GetMenuBar();
  ASSERT_NE(menus, nullptr);
  std::vector<std::string> titles;
  for (size_t i = 0; i < menus->GetMenuCount(); ++i)
    titles.push_back(menus->GetMenuLabel(i).utf8_string());
  EXPECT_EQ(titles,
            (std::vector<std::string>{"&File", "&Edit", "&View", "&Run", "&Tools", "&Help"}));
  EXPECT_NE(menus->FindItem(WxId(cmd::kApiKey)), nullptr);
  // The tool count includes separators, so 16 buttons and 4 separators give 20.
  EXPECT_EQ(frame->GetToolBar()->GetToolsCount(), 20u);  // 16 buttons, 4 separators

  ASSERT_EQ(frame->GetStatusBar()->GetFieldsCount(), 8);
  // The bid count pane is waited for rather than read at once, because PumpUntil is what lets
  // queued updates reach the status bar.
  ASSERT_TRUE(PumpUntil([&] { return frame->PaneText(2) == "0 bids"; }));
  EXPECT_EQ(frame->PaneText(3), "0 on target");
  EXPECT_EQ(frame->PaneText(6), "0 in error");
  // Pane 1 holds the clock, so only the separator is checked, never a time that changes while the
  // test runs.
  EXPECT_NE(frame->PaneText(1).find(':'), std::string::npos);  // the clock

  // Greying: Open works, Find and the not yet built commands do not.
  wxUpdateUIEvent open(WxId(cmd::kFileOpen)), find(WxId(cmd::kFind));
  // Processing a wxUpdateUIEvent runs the frame's update handler, which sets the enabled flag read
  // below, without opening any menu.
  frame->ProcessWindowEvent(open);
  frame->ProcessWindowEvent(find);
  EXPECT_TRUE(open.GetEnabled());
  EXPECT_FALSE(find.GetEnabled());

  // The splash is up; a click on it closes it at once.
  CMySplashWnd* splash = GetHalvoryApp().Splash();
  ASSERT_NE(splash, nullptr);
  Pump();
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  splash->ProcessWindowEvent(click);
  // Splash becomes null once the click has been handled, which PumpUntil waits for.
  EXPECT_TRUE(PumpUntil([] { return GetHalvoryApp().Splash() == nullptr; }));

  // A picture of the main window for review (the only one of this run: the toolkit keeps
  // the first picture of the screen that it takes).
  Pump(20);
  Pump(40);
  EXPECT_TRUE(SaveWindowScreenshot(frame, HALVORY_GUI_SCREENSHOT_DIR "/main_window.png"));
}

// A document named on the command line opens, then Save writes the added item back to the same
// file.
TEST_F(GuiTest, DocumentOnTheCommandLineOpensAndSaveWritesIt) {
  const std::string path = folder_ + "/three.bid";
  WriteDocument(path, 3);
  ASSERT_TRUE(Start(path));
  EXPECT_EQ(Doc().GetPathName(), path);
  EXPECT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "3 bids"; }));

  Bump source;
  source.SetKeyword("added");
  // The item is pushed straight into the document's list, so the test sets the modified flag
  // itself; IsModified afterwards then proves that Save cleared it.
  Doc().GetBidList().push_back(CreateBumpForEngine(30, source));
  Doc().SetModifiedFlag();
  Command(Frame(), cmd::kFileSave);
  EXPECT_FALSE(Doc().IsModified());
  // Three items were written and one added, so the saved file holds 4.
  EXPECT_EQ(ItemsInFile(path), 4);
  // The document already has a path, so Save asks nothing and the prompter has no questions.
  EXPECT_TRUE(prompter_->asked.empty());

  // Stop shuts the application down, and only then are the recent file list, the view settings and
  // the window placement in the profile.
  Stop();
  EXPECT_EQ(Profile().GetString("Recent File List", "File1", ""), path);
  // The view wrote its settings, the application its placement.
  EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 16);
  // The window placement is stored as 10 keys in the "Window" section.
  EXPECT_EQ(Profile().Keys("Window").size(), 10u);
}

// Covers a close vetoed by Cancel, a frame that keeps working afterwards, and a close answered No.
TEST_F(GuiTest, ModifiedDocumentAsksBeforeClosingAndCancelKeepsItWorking) {
  const std::string path = folder_ + "/two.bid";
  WriteDocument(path, 2);
  ASSERT_TRUE(Start(path));
  Doc().GetBidList().pop_back();
  Doc().SetModifiedFlag();

  // Answers are consumed in order; Cancel makes Close return false and leaves the frame open.
  prompter_->answers = {wxCANCEL};
  EXPECT_FALSE(Frame()->Close());
  // Exactly one question was asked, naming the document's path.
  ASSERT_EQ(prompter_->asked, std::vector<std::string>{"Save changes to " + path + "?"});
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->IsClosing());

  // The counters still follow what workers post.
  const platform::SinkId target = Frame()->PostTarget();
  // Both posts come from another thread, and join makes sure they are queued before the pumping
  // starts.
  std::thread([target] {
    platform::Notifier::Instance().Post(target, msg::WM_SHOW_BID_COUNT, 42);
    platform::Notifier::Instance().Post(target, msg::WM_SHOW_ERROR_COUNT, 7);
  }).join();
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "42 bids"; }));
  EXPECT_EQ(Frame()->PaneText(6), "7 in error");

  // No: the window goes without saving, and its messages are no longer taken.
  prompter_->answers = {wxNO};
  EXPECT_TRUE(Frame()->Close());
  EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  // Only the two items written before the start are in the file, because the pop_back was never
  // saved.
  EXPECT_EQ(ItemsInFile(path), 2);
  // Once the frame is destroyed its sink no longer exists, and Post reports the failure with
  // false.
  EXPECT_FALSE(platform::Notifier::Instance().Post(target, msg::WM_SHOW_BID_COUNT, 1));
}

TEST_F(GuiTest, DroppedDocumentOpens) {
  const std::string path = folder_ + "/dropped.bid";
  WriteDocument(path, 5);
  ASSERT_TRUE(Start());
  // The frame's drop target must be a wxFileDropTarget. Calling OnDropFiles directly at (10, 10)
  // stands for a finished drag without any real mouse input.
  auto* target = dynamic_cast<wxFileDropTarget*>(Frame()->GetDropTarget());
  ASSERT_NE(target, nullptr);
  wxArrayString files;
  files.Add(wxString::FromUTF8(path));
  EXPECT_TRUE(target->OnDropFiles(10, 10, files));
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "5 bids"; }));
  EXPECT_EQ(Doc().GetPathName(), path);
  EXPECT_EQ(Frame()->GetTitle().utf8_string(), "dropped.bid - Halvory");
}

// With one item on file and one added, Yes saves before closing, so the file then holds 2.
TEST_F(GuiTest, SaveQuestionYesSavesBeforeClosing) {
  const std::string path = folder_ + "/one.bid";
  WriteDocument(path, 1);
  ASSERT_TRUE(Start(path));
  Bump source;
  Doc().GetBidList().push_back(CreateBumpForEngine(29, source));
  Doc().SetModifiedFlag();
  prompter_->answers = {wxYES};
  EXPECT_TRUE(Frame()->Close());
  EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  EXPECT_EQ(ItemsInFile(path), 2);
}

// A file that ReadBidList cannot parse makes Start fail before any frame exists, after a single
// message.
TEST_F(GuiTest, DamagedDocumentOnTheCommandLineEndsTheStart) {
  const std::string path = folder_ + "/damaged.bid";
  // Plain text without binary mode, and deliberately not in the bid document format.
  std::ofstream(path) << "this is not a bid document";
  EXPECT_FALSE(Start(path));
  EXPECT_EQ(Frame(), nullptr);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  // The Part's text, then the file and what was wrong; over the main window.
  const std::string opening = std::string(kUnexpectedFileFormat) + "\n" + path + ": not a bid";
  // Only the start of the message is compared: the Part's text, a newline, then the path and the
  // reason. Anything after that is left free.
  EXPECT_EQ(prompter_->asked[0].substr(0, opening.size()), opening);
  // The flag records that the message box was raised over a shown window.
  EXPECT_TRUE(prompter_->overShownWindow[0]);
  // Start failed, so the test ends the application instance itself instead of going through Stop.
  GetHalvoryApp().ExitInstance();
}

// Save on an untitled document acts as Save As and takes the path from prompter_->document.
TEST_F(GuiTest, NewDocumentSavedThroughSaveAsJoinsTheRecentFiles) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Doc().GetPathName().empty());
  prompter_->document = folder_ + "/new.bid";
  Command(Frame(), cmd::kFileSave);  // untitled: Save is Save As
  EXPECT_EQ(Doc().GetPathName(), folder_ + "/new.bid");
  // ItemsInFile returns 0 rather than -1, so the new file is a readable empty list.
  EXPECT_EQ(ItemsInFile(folder_ + "/new.bid"), 0);
  EXPECT_EQ(Frame()->GetTitle().utf8_string(), "new.bid - Halvory");
  // The saved name enters the document manager's history, and from there the first recent file
  // menu item.
  EXPECT_EQ(GetHalvoryApp().Documents().History().GetCount(), 1u);
  wxMenuItem* recent = Frame()->GetMenuBar()->FindItem(WxId(cmd::kFileMru1));
  ASSERT_NE(recent, nullptr);
  EXPECT_NE(recent->GetItemLabel().utf8_string().find("new.bid"), std::string::npos);
}

// Window placement is clamped onto a 1280 by 1024 screen at start, written back at Stop, and a
// minimized state is not restored.
TEST_F(GuiTest, PlacementIsRestoredInsideTheScreenAndSavedAtClose) {
  {
    // The profile object is scoped so that it is written and closed before Start reads the same
    // file.
    platform::FileProfile profile(profilePath_);
    WindowPlacement off;
    off.normal = {5000, 5000, 5600, 5400};  // a monitor that is gone
    WriteWindowPlacement(profile, off);
  }
  ASSERT_TRUE(Start());
  wxRect rect = Frame()->GetRect();
  // The four checks place the whole frame inside the 1280 by 1024 screen, whatever the stored
  // coordinates were.
  EXPECT_GE(rect.x, 0);
  EXPECT_GE(rect.y, 0);
  EXPECT_LE(rect.GetRight(), 1280);
  EXPECT_LE(rect.GetBottom(), 1024);
  Stop();
  // An empty WindowPlacement is passed as the default, so a missing entry would show up as a
  // failed comparison.
  WindowPlacement saved = ReadWindowPlacement(Profile(), WindowPlacement{});
  EXPECT_LT(saved.normal.left, 1280);
  EXPECT_EQ(saved.showCmd, kShowNormal);

  {
    platform::FileProfile profile(profilePath_);
    WindowPlacement over;
    over.normal = {1100, 100, 1500, 400};  // over the right edge
    over.showCmd = kMinimize;
    WriteWindowPlacement(profile, over);
  }
  ASSERT_TRUE(Start());
  EXPECT_TRUE(PumpUntil([] { return Frame()->GetRect().x == 880; }));
  // The stored minimized state is not carried into the new start; the frame comes up not iconized.
  EXPECT_FALSE(Frame()->IsIconized());
}

// Cancel after a refused OK must throw away the column move made earlier in the same dialog
// session.
TEST_F(GuiTest, PreferencesCancelAfterFailedValidationKeepsTheColumnOrder) {
  ASSERT_TRUE(Start());
  const std::vector<int> before = Frame()->View()->GetSettings().ColumnOrder();
  DialogScript script([](wxDialog* dialog) {
    auto* prefs = dynamic_cast<PreferencesDlg*>(dialog);
    ASSERT_NE(prefs, nullptr);
    Click(prefs, pref::kDown);  // "Rank" moves below "Rank Target"
    // A thread count of 0 is below the allowed 1 to 48, so OK is refused with the range message
    // checked below.
    static_cast<wxTextCtrl*>(prefs->FindWindow(pref::kThreadCount))->SetValue("0");
    Click(prefs, wxID_OK);  // refused: the range message, the dialog stays
    EXPECT_TRUE(prefs->IsModal());
    Click(prefs, wxID_CANCEL);
  });
  Command(Frame(), cmd::kPreferences);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{"Please enter an integer between 1 and 48."});
  // The earlier Down click changed the order only in the dialog, so Cancel leaves the view's order
  // as it was.
  EXPECT_EQ(Frame()->View()->GetSettings().ColumnOrder(), before);
  // The refused value 0 never reached the settings; the stored thread count stays at 16.
  EXPECT_EQ(Frame()->View()->GetSettings().threadCount, 16);
}

// OK writes every setting and the new column order into the profile and warns that a restart is
// needed.
TEST_F(GuiTest, PreferencesOkStoresTheSettingsAndTheColumnOrder) {
  ASSERT_TRUE(Start());
  DialogScript script([](wxDialog* dialog) {
    auto* threads = static_cast<wxTextCtrl*>(dialog->FindWindow(pref::kThreadCount));
    Click(dialog, pref::kDown);
    threads->SetValue("7");
    // The chosen folder goes in, and typed values not yet taken return to theirs.
    Click(dialog, pref::kEventBrowse);
    // Browse reloads the fields from the stored values, so the unsaved "7" goes back to the stored
    // 16 before "5" is typed.
    EXPECT_EQ(threads->GetValue(), "16");
    threads->SetValue("5");
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kPreferences);
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{
                "The settings changes will not take effect until you restart Halvory. "});
  EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 5);
  // "/chosen/folder" is the folder that Browse receives in this fixture.
  EXPECT_EQ(Profile().GetString("Settings", "logEventsPath", ""), "/chosen/folder");
  // One Down click on "Rank" swaps it with "Rank Target", giving positions 2 and 1.
  EXPECT_EQ(Profile().GetInt("ColumnOrder", "Rank", -1), 2);
  EXPECT_EQ(Profile().GetInt("ColumnOrder", "Rank Target", -1), 1);
}

// Leading and trailing white space, tab included, is removed before the key is stored.
TEST_F(GuiTest, ApiKeyIsStoredTrimmed) {
  ASSERT_TRUE(Start());
  DialogScript script([](wxDialog* dialog) {
    // Typing goes to the key at once.
    EXPECT_EQ(wxWindow::FindFocus(), dialog->FindWindow(kApiKeyEdit));
    static_cast<wxTextCtrl*>(dialog->FindWindow(kApiKeyEdit))->SetValue("  abc-123 \t");
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kApiKey);
  // "  abc-123 \t" is stored as "abc-123".
  EXPECT_EQ(Profile().GetString("Settings", "APIKey", "?"), "abc-123");
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{"The new API Key will not take effect until you restart "
                                     "Halvory. "});
}

// --- The analytics window and its setup dialog, against the fake reporting service ---

class AnalyticsGuiTest : public GuiTest {
 protected:
  // The base SetUp runs first, and the service is started against the same profile file so that
  // its settings are there before Start reads them. The report folder is placed inside the test's
  // folder.
  void SetUp() override {
    GuiTest::SetUp();
    platform::FileProfile profile(profilePath_);
    engines_ = fakes::StartEngineFakes({fakes::AnalyticsServiceFake()}, profile);
    profile.WriteString("Analytics", "reportPath", folder_ + "/reports");
  }
  // The application is torn down before the service is cleared, so nothing is still talking to the
  // service when it stops.
  void TearDown() override {
    GuiTest::TearDown();
    engines_.clear();
  }
  // The application keeps a single analytics window, or null when none exists.
  static AnalyticsDisplayDlg* Window() { return GetHalvoryApp().Analytics(); }
  // Opens the window with View Reports and waits for the report of `type`.
  static AnalyticsDisplayDlg* ViewReports(int type = kPaidSearchReport) {
    // The window is reached through the frame's command, just as a user would open it.
    Command(Frame(), cmd::kViewReports);
    AnalyticsDisplayDlg* window = Window();
    // No window means the command did not open one, and callers assert on the null.
    if (!window) return nullptr;
    // The PumpUntil result is ignored, so a timeout still returns the window and the callers' own
    // checks then fail.
    PumpUntil([&] { return window->IsShown() && window->List(type)->GetFirstItem().IsOk(); });
    return window;
  }
  static std::string Text(wxTreeListCtrl* list, wxTreeListItem item, unsigned column = 0) {
    return list->GetItemText(item, column).utf8_string();
  }
  // Keys are sent to the tree list's inner view window, because that is where its keyboard
  // handling runs. m_uniChar is filled so that wxEVT_CHAR events such as '*' carry the character
  // too.
  static void Key(wxTreeListCtrl* list, int code, wxEventType type = wxEVT_KEY_DOWN) {
    wxKeyEvent key(type);
    key.m_keyCode = code;
    key.m_uniChar = static_cast<wxChar>(code);
    list->GetView()->ProcessWindowEvent(key);
  }

  // The services started in SetUp stay alive for the whole test and are stopped in TearDown.
  std::vector<fakes::RunningEngineFake> engines_;
};

// Walks the report window through tree navigation, the detail report, reopening, and a shutdown
// during a stalled download.
TEST_F(AnalyticsGuiTest, ViewReportsShowsTheServicesTreeAndSwitchesToDetail) {
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetTitle().utf8_string(), "Halvory Analytics : analyst : 4711");
  // No parent: the window is top level, not owned by the main frame.
  EXPECT_EQ(window->GetParent(), nullptr);
  EXPECT_EQ(window->PeriodLabel()->GetLabel().utf8_string(), "Day: 2003-08-07");
  wxTreeListCtrl* list = window->List(kPaidSearchReport);
  ASSERT_TRUE(list->IsShown());
  EXPECT_FALSE(window->List(kDetailReport)->IsShown());
  EXPECT_EQ(list->GetColumnCount(), 9u);
  // The trailing seven-day period control stays hidden for this period type.
  EXPECT_FALSE(window->FindWindow(kPeriodTrailing7)->IsShown());
  const wxTreeListItem agency = list->GetFirstItem();
  EXPECT_EQ(Text(list, agency), "Harbor Media");
  EXPECT_EQ(Text(list, list->GetNextSibling(agency)), "Lantern & Co");
  EXPECT_FALSE(list->IsExpanded(agency));

  // Left on a collapsed top row changes nothing; Right expands; "*" opens the subtree.
  list->Select(agency);
  Key(list, WXK_LEFT);
  EXPECT_FALSE(list->IsExpanded(agency));
  EXPECT_EQ(list->GetSelection(), agency);
  Key(list, WXK_RIGHT);
  EXPECT_TRUE(list->IsExpanded(agency));
  const wxTreeListItem campaign = list->GetFirstChild(agency);
  EXPECT_EQ(Text(list, campaign), "Campaign");
  EXPECT_EQ(Text(list, campaign, 1), "Spring");
  list->Select(campaign);
  // '*' is sent as a character event, not a key down, to expand the whole subtree under the
  // campaign.
  Key(list, '*', wxEVT_CHAR);
  EXPECT_TRUE(list->IsExpanded(campaign));
  const wxTreeListItem creative = list->GetFirstChild(campaign);
  EXPECT_TRUE(list->IsExpanded(creative));
  EXPECT_EQ(Text(list, list->GetFirstChild(creative)), "Referral Type");  // the fourth level
  EXPECT_FALSE(list->GetFirstChild(list->GetFirstChild(creative)).IsOk());  // no fifth
  // Collapsing the agency and opening it again shows the campaign as it was left.
  list->Select(agency);
  Key(list, WXK_LEFT);
  EXPECT_FALSE(list->IsExpanded(agency));
  Key(list, WXK_RIGHT);
  // Re-expanding the agency restores the campaign's expansion, and that may only show after
  // pumping.
  EXPECT_TRUE(PumpUntil([&] { return list->IsExpanded(campaign); }));
  // Left on a collapsed row moves to its parent.
  list->Select(list->GetNextSibling(campaign));
  Key(list, WXK_LEFT);
  EXPECT_EQ(list->GetSelection(), agency);
  // Pumping first lets the expanded rows paint before the picture is taken.
  Pump(20);
  EXPECT_TRUE(SaveWindowScreenshot(window, HALVORY_GUI_SCREENSHOT_DIR "/analytics_window.png"));

  // Detail shows its own list with its own columns.
  auto* detail = static_cast<wxRadioButton*>(window->FindWindow(kReportDetail));
  // SetValue on a radio button sends no event, so the selection event is built and processed by
  // hand.
  detail->SetValue(true);
  wxCommandEvent choose(wxEVT_RADIOBUTTON, kReportDetail);
  choose.SetEventObject(detail);
  detail->ProcessWindowEvent(choose);
  wxTreeListCtrl* detailList = window->List(kDetailReport);
  // The detail report is filled once its download arrives, so the test waits for the first row.
  ASSERT_TRUE(PumpUntil([&] { return detailList->GetFirstItem().IsOk(); }));
  EXPECT_TRUE(detailList->IsShown());
  EXPECT_FALSE(list->IsShown());
  EXPECT_EQ(detailList->GetColumnCount(), 18u);
  EXPECT_EQ(Text(detailList, detailList->GetFirstItem()), "Harbor Media");

  // Closing hides the window; View Reports shows the same one again.
  window->Close();
  EXPECT_FALSE(window->IsShown());
  Command(Frame(), cmd::kViewReports);
  EXPECT_EQ(Window(), window);
  EXPECT_TRUE(window->IsShown());
  // Two requests so far, one for each report type shown. Showing the window again fetched nothing
  // new.
  EXPECT_EQ(engines_[0].server->Requests().size(), 2u);

  // Leaving during a download that does not come is prompt; nothing is kept of it.
  engines_[0].server->SetFault(fakes::Fault::Delay, std::chrono::seconds(60));
  window->Calendar()->SetDate(wxDateTime(6, wxDateTime::Aug, 2003));
  // A calendar selection event is built and processed by hand, the same way the radio button was,
  // to start the third download.
  wxCalendarEvent pick(window->Calendar(), window->Calendar()->GetDate(),
                       wxEVT_CALENDAR_SEL_CHANGED);
  window->Calendar()->ProcessWindowEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return engines_[0].server->Requests().size() == 3u; }));
  // Stop must return with that request still pending, and the window must be gone afterwards.
  Stop();
  EXPECT_EQ(GetHalvoryApp().Analytics(), nullptr);
  // The detail report type and the picked day are saved even though the download never finished.
  EXPECT_EQ(Profile().GetInt("Analytics", "reportType", -1), 1);
  EXPECT_EQ(Profile().GetInt("Analytics", "day", -1), 6);
  // Nothing is kept for the stalled day, while the detail file downloaded earlier stays in the
  // report folder.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/reports/Detail4711Day2003-08-06.xml"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/reports/Detail4711Day2003-08-07.xml"));
}

// The list takes all extra dialog width, and both sizes survive a restart. Stored coordinates off
// the screen are pulled back onto it.
TEST_F(AnalyticsGuiTest, WideningWidensTheListsAndTheLayoutReturns) {
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  const wxSize size = window->GetSize();
  const int listWidth = window->List(kPaidSearchReport)->GetSize().x;
  // The dialog becomes 100 pixels wider and 40 taller, at y 40.
  window->SetSize(window->GetPosition().x, 40, size.x + 100, size.y + 40);
  ASSERT_TRUE(PumpUntil([&] { return window->List(kPaidSearchReport)->GetSize().x > listWidth; }));
  // All 100 extra pixels go to the list: listCX in the profile must equal listWidth + 100.
  EXPECT_EQ(window->List(kPaidSearchReport)->GetSize().x, listWidth + 100);
  const wxRect placed = window->GetScreenRect();
  Stop();
  EXPECT_EQ(Profile().GetInt("Analytics", "dlgCX", -1), placed.width);
  EXPECT_EQ(Profile().GetInt("Analytics", "listCX", -1), listWidth + 100);

  ASSERT_TRUE(Start());
  window = ViewReports();
  ASSERT_NE(window, nullptr);
  // After a restart the dialog comes back at the stored width, and the list keeps its wider size.
  EXPECT_TRUE(PumpUntil([&] { return window->GetScreenRect().width == placed.width; }));
  EXPECT_EQ(window->List(kPaidSearchReport)->GetSize().x, listWidth + 100);
  Stop();

  // A layout beyond the screen comes back inside it.
  {
    platform::FileProfile profile(profilePath_);
    // A position of 5000 by 5000 is far outside the 1280 by 1024 screen the checks below use.
    profile.WriteInt("Analytics", "dlgX", 5000);
    profile.WriteInt("Analytics", "dlgY", 5000);
  }
  ASSERT_TRUE(Start());
  window = ViewReports();
  ASSERT_NE(window, nullptr);
  Pump(10);
  const wxRect inside = window->GetScreenRect();
  EXPECT_LE(inside.GetRight(), 1280);
  EXPECT_LE(inside.GetBottom(), 1024);
}

// Cancel writes nothing; OK writes user, password, group and report path and warns about the
// restart.
TEST_F(AnalyticsGuiTest, SetupWritesItsKeysOnOkAndNothingOnCancel) {
  ASSERT_TRUE(Start());
  {
    DialogScript cancel([](wxDialog* dialog) {
      static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupUserName))->SetValue("someone");
      Click(dialog, wxID_CANCEL);
    });
    Command(Frame(), cmd::kAnalyticsSetup);
  }
  // "analyst" is the user already in the profile, and Cancel left it in place.
  EXPECT_EQ(Profile().GetString("Analytics", "u", ""), "analyst");
  EXPECT_TRUE(prompter_->asked.empty());

  std::string caption;
  std::vector<std::string> boxes;
  DialogScript ok([&](wxDialog* dialog) {
    caption = dialog->GetTitle().utf8_string();
    // Only the dialog's direct children are searched for static boxes.
    for (wxWindow* child : dialog->GetChildren())
      if (auto* box = dynamic_cast<wxStaticBox*>(child)) boxes.push_back(box->GetLabel().utf8_string());
    auto* password = static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupPassword));
    // The dialog shows the stored password, in a field that masks it.
    EXPECT_EQ(password->GetValue().utf8_string(), "fake-analytics-pass");
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupUserName))->SetValue("beth");
    password->SetValue("new pass&1");
    static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupGroupId))->SetValue("77");
    Click(dialog, kSetupBrowse);
    EXPECT_EQ(static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupReportPath))->GetValue(),
              "/chosen/folder");
    Pump(20);
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/analytics_setup.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kAnalyticsSetup);
  EXPECT_EQ(caption, "Halvory Analytics Setup");
  // The label is compared exactly as the dialog spells it.
  EXPECT_EQ(boxes, std::vector<std::string>{"Account Infomation"});
  EXPECT_EQ(Profile().GetString("Analytics", "u", ""), "beth");
  // The ampersand and the space survive the write to the profile unchanged.
  EXPECT_EQ(Profile().GetString("Analytics", "p", ""), "new pass&1");
  EXPECT_EQ(Profile().GetString("Analytics", "groupId", ""), "77");
  EXPECT_EQ(Profile().GetString("Analytics", "reportPath", ""), "/chosen/folder");
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{
                "The settings changes will not take effect until you restart Halvory. "});
}

// While a CProgressWnd lives, its frame is disabled, worker messages wait, Esc only counts inside
// its pump, and its position is saved when it goes away.
TEST_F(GuiTest, ProgressWindowKeepsEverythingElseStill) {
  ASSERT_TRUE(Start());
  const platform::SinkId target = Frame()->PostTarget();
  ASSERT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "0 bids"; }));
  {
    // Creating the progress window with the frame as parent disables the frame until the window is
    // destroyed.
    CProgressWnd progress(Frame(), "Exporting...", true);
    progress.SetRange(0, 3);
    progress.SetText("Exporting...");
    EXPECT_FALSE(Frame()->IsEnabled());
    progress.StepIt();
    // One step of the 0 to 3 range is 1/3, shown as "33%" after two spaces; three steps give
    // "100%".
    EXPECT_EQ(progress.GetTitle().utf8_string(), "Exporting...  33%");
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetTitle().utf8_string(), "Exporting...  100%");

    // A worker's message waits while the loop runs; so do commands of other windows.
    platform::Notifier::Instance().Post(target, msg::WM_SHOW_BID_COUNT, 9);
    // Even 20 passes of PeekAndPump leave the posted count unapplied, so pane 2 still reads "0
    // bids".
    for (int i = 0; i < 20; ++i) progress.PeekAndPump();
    EXPECT_EQ(Frame()->PaneText(2), "0 bids");

    // Esc cancels and hides; the next position shows it again.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    progress.ProcessWindowEvent(esc);  // outside a pump Esc does not count
    EXPECT_FALSE(progress.Cancelled());
    // The click on control 10 is handled inside the window's pump and does count: Cancelled turns
    // true and the window hides.
    Click(&progress, 10);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_FALSE(progress.IsShown());
    // A new position shows the hidden window again without clearing the cancel.
    progress.SetPos(1);
    EXPECT_TRUE(progress.IsShown());
    // The moved position is what gets saved as Xprogress and Yprogress when the window is
    // destroyed at the end of the scope.
    progress.Move(40, 50);
  }
  // Leaving the scope destroyed the progress window: the frame is enabled again and the held count
  // of 9 arrives.
  EXPECT_TRUE(Frame()->IsEnabled());
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "9 bids"; }));
  EXPECT_EQ(Profile().GetInt("Settings", "Xprogress", -1), 40);
  EXPECT_EQ(Profile().GetInt("Settings", "Yprogress", -1), 50);
}

// OnProgressPos before any OnProgressStart creates no bar. A second start keeps the same gauge and
// only resets its range.
TEST_F(GuiTest, ProgressPositionFirstAndRepeatedStart) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  frame->OnProgressPos(3);  // before any start: nothing
  EXPECT_EQ(frame->ProgressBar(), nullptr);
  frame->OnProgressStart(10);
  wxGauge* bar = frame->ProgressBar();
  ASSERT_NE(bar, nullptr);
  frame->OnProgressPos(4);
  EXPECT_EQ(bar->GetValue(), 4);
  frame->OnProgressStart(20);  // only the range changes
  EXPECT_EQ(frame->ProgressBar(), bar);
  EXPECT_EQ(bar->GetRange(), 20);
}

// Each button of the dialog maps to one choice. Esc and the state before ShowModal both give
// kChoiceNoToAll.
TEST_F(GuiTest, YesNoAllAnswers) {
  ASSERT_TRUE(Start());
  const struct {
    int button;
    YesNoAllChoice choice;
  } cases[] = {{kIdYes, kChoiceYes},
               {kIdNo, kChoiceNo},
               {kIdYesToAll, kChoiceYesToAll},
               {kIdNoToAll, kChoiceNoToAll},
               {0, kChoiceNoToAll}};  // Esc
  for (const auto& c : cases) {
    YesNoAllDlg dialog(Frame());
    dialog.SetText("Delete this bid?");
    // Before the dialog is shown the choice is already kChoiceNoToAll, and Yes is the default
    // button.
    EXPECT_EQ(dialog.GetChoice(), kChoiceNoToAll);
    EXPECT_EQ(static_cast<wxButton*>(dialog.GetDefaultItem())->GetId(), kIdYes);
    // c is captured by reference; the script runs during ShowModal, while the loop variable is
    // still alive.
    DialogScript script([&c](wxDialog* d) {
      if (c.button) {
        Click(d, c.button);
      } else {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        d->ProcessWindowEvent(esc);
      }
    });
    dialog.ShowModal();
    // The button id is printed on failure, to show which case went wrong.
    EXPECT_EQ(dialog.GetChoice(), c.choice) << c.button;
  }
  // InfoDlg shows its text in a read-only text control.
  InfoDlg info(Frame());
  info.SetText("secret, token, client");
  auto* text = static_cast<wxTextCtrl*>(info.FindWindow(kInfoText));
  EXPECT_EQ(text->GetValue().utf8_string(), "secret, token, client");
  EXPECT_FALSE(text->IsEditable());
}

// A document of Watch items of an engine that the fake engines serve.
void WriteServedDocument(const std::string& path, const std::vector<std::string>& keywords) {
  // Each keyword becomes one Watch item for engine 14, with the same domain and account. The list
  // keeps the order of `keywords`, and the view sorts it later.
  BumpList list;
  for (const std::string& keyword : keywords) {
    Bump source;
    source.SetKeyword(keyword);
    source.SetDomain("shop.halvory.example");
    source.SetUserName("ann");
    source.SetPassword("pw");
    source.SetState(ItemState::Watch);
    list.push_back(CreateBumpForEngine(14, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

// Runs every row against the served engine, then checks the counters, the row status texts, the
// modified mark, Stop All, Delete, sorting and state toggling.
TEST_F(GuiTest, StartAllRunsTheRowsAgainstTheFakeEngineAndStopAllStopsThem) {
  std::vector<fakes::RunningEngineFake> engines;
  {
    platform::FileProfile profile(profilePath_);
    // The service writes its settings into the profile, and the scope closes the file before Start
    // reads it.
    engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
  }
  const std::string path = folder_ + "/served.bid";
  WriteServedDocument(path, {"red shoes", "blue widgets", "keyword 4", "no such phrase"});
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  ASSERT_EQ(view->GetItemCount(), 4);
  ASSERT_GT(view->BidThreadCount(), 0);
  // Sorted by "Keywords", A to Z.
  EXPECT_EQ(view->Rows().Text(0, kKeywordsColumn), "blue widgets");
  // A to Z, the four keywords run "blue widgets", "keyword 4", "no such phrase", "red shoes", so
  // row 3 is "red shoes".
  EXPECT_EQ(view->GetItemText(3, 0).utf8_string(), "red shoes");

  Command(Frame(), cmd::kStartAll);
  // Settled means that no item is running and no row still shows "Pending...", a single space or
  // an empty status.
  const auto settled = [&] {
    for (const auto& item : Doc().GetBidList())
      if (item->GetRunning()) return false;
    for (int row = 0; row < view->Rows().Count(); ++row) {
      const std::string status = view->Rows().Text(row, kActivityStatusColumn);
      if (status == "Pending..." || status == " " || status.empty()) return false;
    }
    return true;
  };
  // The longer limit of 2000 covers four checks against the engine.
  ASSERT_TRUE(PumpUntil(settled, 2000));
  const ItemCounts counts = CountItems(Doc().GetBidList());
  // Every item ends in exactly one of the three counts, so together they make 4.
  EXPECT_EQ(counts.onTarget + counts.offTarget + counts.inError, 4);
  EXPECT_GT(counts.onTarget + counts.offTarget, 0);
  EXPECT_TRUE(PumpUntil([&] {
    // Panes 3, 4 and 6 show the on target, off target and in error counts in CounterText's
    // wording.
    return Frame()->PaneText(3) == CounterText(Counter::kOnTarget, counts.onTarget) &&
           Frame()->PaneText(4) == CounterText(Counter::kOffTarget, counts.offTarget) &&
           Frame()->PaneText(6) == CounterText(Counter::kInError, counts.inError);
  }));
  // The rows show each item's status after the countdown to its next automated pass.
  for (int row = 0; row < view->Rows().Count(); ++row) {
    const auto item = view->Rows().ItemOf(row);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->GetStartDelayArmed());
    // The cell of column 20 must show exactly what CellText makes of the item's snapshot for the
    // activity status column.
    const std::string text = view->GetItemText(row, 20).utf8_string();
    EXPECT_EQ(text, CellText(item->Snapshot(), kActivityStatusColumn));
    EXPECT_NE(text.find("   " + item->GetStatus()), std::string::npos) << text;
  }

  // A bid change counted by any running copy marks the document modified at the next burst.
  Doc().SetModifiedFlag(false);
  // Setting the shared signal and then posting WM_BUMP_DONE produces the burst in which the change
  // is counted.
  platform::SharedSignal(kBidChangedEventName).Set();
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  EXPECT_TRUE(PumpUntil([] { return Doc().IsModified(); }));

  // Stop All asks first, and No leaves everything as it is.
  prompter_->answers = {wxNO, wxYES};
  Command(Frame(), cmd::kStopAll);
  // The first answer, No, leaves the countdowns armed.
  EXPECT_TRUE(Doc().GetBidList()[0]->GetStartDelayArmed());
  Command(Frame(), cmd::kStopAll);
  ASSERT_EQ(prompter_->asked.size(), 2u);
  EXPECT_EQ(prompter_->asked[1], kStopAllQuestion);
  // The second answer, Yes, disarms every item's countdown.
  for (const auto& item : Doc().GetBidList()) EXPECT_FALSE(item->GetStartDelayArmed());

  // Delete of one selected row, answered No, then Yes.
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  prompter_->answers = {wxNO, wxYES};
  Command(Frame(), cmd::kDeleteBid);
  EXPECT_EQ(Doc().GetBidList().size(), 4u);
  Command(Frame(), cmd::kDeleteBid);
  EXPECT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_EQ(view->GetItemCount(), 3);
  // Row 0 was "blue widgets" under the A to Z sort, so the question names it. After Yes the list
  // holds 3 items.
  EXPECT_EQ(prompter_->asked.back(), "Are you sure you want to delete \"blue widgets\" ?");
  EXPECT_TRUE(Doc().IsModified());

  // A header click sorts by that column; the state icon cycles the state.
  view->SortByColumn(0);
  EXPECT_EQ(view->Rows().Text(0, kKeywordsColumn), "red shoes");
  const ItemState before = view->Rows().ItemOf(0)->GetState();
  // ToggleItemState moves row 0's item to the next state in the order that NextState gives.
  view->ToggleItemState(0);
  EXPECT_EQ(view->Rows().ItemOf(0)->GetState(), NextState(before));

  // A picture of the list for review, without the splash over it.
  if (CMySplashWnd* splash = GetHalvoryApp().Splash()) {
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    splash->ProcessWindowEvent(click);
    PumpUntil([] { return GetHalvoryApp().Splash() == nullptr; });
  }
  Pump(40);
  {
    // From the window itself: a picture of the whole screen would repeat the first one.
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxClientDC window(view);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &window, 0, 0);
    // The bitmap is released from the memory DC before it is converted, so the blit is complete in
    // the image.
    memory.SelectObject(wxNullBitmap);
    bitmap.ConvertToImage().SaveFile(HALVORY_GUI_SCREENSHOT_DIR "/bid_list.png", wxBITMAP_TYPE_PNG);
  }
  // The modified flag is cleared so that Stop meets no save question.
  Doc().SetModifiedFlag(false);
  Stop();
  // The Keywords column width, 150, is stored at Stop.
  EXPECT_EQ(Profile().GetInt("ColumnWidths", "Keywords", 0), 150);
}

// The pixels of a rectangle of the window as the screen shows them.
wxImage Grab(wxWindow* window, const wxRect& rect) {
  // Copies `rect` from the window's client area into a 24-bit bitmap and converts it. Only the
  // part shown on screen is captured, so callers clip rectangles to the client width.
  wxBitmap bitmap(rect.width, rect.height, 24);
  wxClientDC screen(window);
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  // The bitmap must be released from the memory DC before ConvertToImage reads it.
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

// The size is compared first, so std::equal never reads past the end of b. The data is compared at
// 3 bytes per pixel, RGB only.
bool SamePixels(const wxImage& a, const wxImage& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// A status change must repaint its cell even when the list is scrolled sideways past the first
// client width.
TEST_F(GuiTest, ChangedRowsRepaintWhileTheListIsScrolledSideways) {
  const std::string path = folder_ + "/wide.bid";
  WriteDocument(path, 30);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  // Far enough right that "Activity Status" stands beyond the first client width.
  wxRect cell;
  ASSERT_TRUE(view->GetSubItemRect(2, kActivityStatusColumn, cell));
  ASSERT_GT(cell.x, view->GetClientSize().x);
  // The units default to 1, and std::max guards the division if the list reports 0 pixels per
  // unit.
  int unit = 1, unused = 1;
  view->GetScrollPixelsPerUnit(&unit, &unused);
  // Scrolls so that the cell's left edge sits about 100 pixels inside the client area: with cell.x
  // 1500 and 10 pixels per unit, that is 140 units.
  view->Scroll((cell.x - 100) / std::max(unit, 1), -1);
  Pump(20);
  view->Update();
  ASSERT_TRUE(view->GetSubItemRect(2, kActivityStatusColumn, cell));
  ASSERT_GT(cell.x, 0);
  // At least 40 pixels of the cell must be on screen for the comparison to mean anything.
  ASSERT_LT(cell.x + 40, view->GetClientSize().x);
  // The width is clipped to the visible part, because Grab reads only what the screen shows.
  cell.width = std::min(cell.width, view->GetClientSize().x - cell.x);
  const wxImage before = Grab(view, cell);

  // A burst of item messages changes row 2's status.
  view->Rows().ItemOf(2)->SetStatus("Checked and changed: WWWWWWWWWW");
  // Posting WM_BUMP_DONE makes the view pick up the changed item, which the wait below confirms.
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  ASSERT_TRUE(PumpUntil([&] {
    return view->Rows().Text(2, kActivityStatusColumn) == "Checked and changed: WWWWWWWWWW";
  }));
  // Pump lets the redraw be scheduled, and Update forces the paint before the pixels are read
  // again.
  Pump(5);
  view->Update();
  EXPECT_FALSE(SamePixels(before, Grab(view, cell))) << "the status cell was not redrawn";
}

// A burst that changes more rows than one slice can hold is repainted over several slices, and
// every visible row ends up changed on screen.
TEST_F(GuiTest, ABurstThatChangesEveryRowOnScreenRepaintsThemAllInSlices) {
  const std::string path = folder_ + "/slices.bid";
  WriteDocument(path, 60);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  Pump(20);
  view->Update();
  const int top = static_cast<int>(view->GetTopItem());
  const int shown = view->GetCountPerPage();
  // More than 5 visible rows are needed for the burst to exceed one slice.
  ASSERT_GT(shown, 5);
  std::vector<wxRect> cells;
  std::vector<wxImage> before;
  for (int row = top; row < top + shown; ++row) {
    wxRect cell;
    ASSERT_TRUE(view->GetSubItemRect(row, kKeywordsColumn, cell));
    // Each cell is clipped to the client width, the same as in the sideways test.
    cell.width = std::min(cell.width, view->GetClientSize().x - cell.x);
    cells.push_back(cell);
    before.push_back(Grab(view, cell));
  }

  // One burst rewrites every row: more than one slice's worth of cells on screen.
  for (const auto& item : Doc().GetBidList()) {
    item->SetKeyword("WWWWWWWW " + item->GetKeyword());
    item->SetStatus("changed");
  }
  // The slice counter is read before the burst, so only the slices for this burst are counted.
  const int slices = view->RedrawSlices();
  platform::Notifier::Instance().Post(view->Sink(), msg::WM_BUMP_DONE);
  // Waits until the last visible row shows the new keyword, at least one slice has run, and no
  // redraw is waiting.
  ASSERT_TRUE(PumpUntil([&] {
    return view->Rows().Text(top + shown - 1, kKeywordsColumn).rfind("WWWWWWWW", 0) == 0 &&
           view->RedrawSlices() > slices && !view->RedrawsWaiting();
  }));
  // Two or more slices since the baseline shows that the repaint was split.
  EXPECT_GE(view->RedrawSlices() - slices, 2) << "the burst fitted in one slice";
  Pump(5);
  view->Update();
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_FALSE(SamePixels(before[i], Grab(view, cells[i]))) << "row " << top + static_cast<int>(i);
}

// With 3000 rows selected, tool bar update passes must not rebuild the command context for each
// command.
TEST_F(GuiTest, SelectAllOnThousandsOfRowsKeepsTheToolBarUpdateCheap) {
  const std::string path = folder_ + "/many.bid";
  WriteDocument(path, 3000);
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  Command(Frame(), cmd::kSelectAll);
  EXPECT_EQ(view->GetSelectedItemCount(), 3000);

  // Update passes of the tool bar's 16 commands build the rules' view at most once.
  Pump();
  // The baseline is taken after a pump, so any rebuild caused by the selection itself is already
  // counted.
  const int before = view->CommandContextBuilds();
  Frame()->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
  Frame()->GetToolBar()->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
  // Two full update passes over the tool bar may build the context at most once, because it is
  // reused while the selection is unchanged.
  EXPECT_LE(view->CommandContextBuilds() - before, 1);
  // The tool's enabled state agrees with IsCommandEnabled on the same context.
  EXPECT_TRUE(Frame()->GetToolBar()->GetToolEnabled(WxId(cmd::kStartSelected)) ==
              IsCommandEnabled(cmd::kStartSelected, view->GetCommandContext()));
  EXPECT_TRUE(view->GetCommandContext().anySelectedStartable);

  // A selection change is seen at once.
  view->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  // Deselecting row 0 is seen at once: 3000 - 1 = 2999.
  EXPECT_EQ(view->GetCommandContext().selectedRowCount, 2999);
}

// Every default column is wide enough for its heading and its widest sample. A stored width of
// 100000 is cut to kMaxColumnWidth and written back that way.
TEST_F(GuiTest, DefaultColumnsHoldTheirHeadingsAndValuesAndStoredWidthsStaySane) {
  {
    platform::FileProfile profile(profilePath_);
    // The width is written into the profile file before Start reads it.
    profile.WriteInt("ColumnWidths", "Comment", 100000);
  }
  ASSERT_TRUE(Start());
  CHalvoryView* view = Frame()->View();
  for (int p = 0; p < kColumnCount; ++p) {
    const int k = p;  // a fresh profile keeps the logical order
    const int width = view->GetColumnWidth(p);
    // Each column must be at least as wide as its heading text, measured with the view's own font.
    EXPECT_GE(width, view->GetTextExtent(wxString::FromUTF8(kColumnNames[static_cast<size_t>(k)])).x)
        << kColumnNames[static_cast<size_t>(k)];
    const std::string sample = WidestColumnSample(k);
    if (!sample.empty()) {
      // Columns that have a sample must also fit "0.00" plus 4 pixels, and the sample itself.
      EXPECT_GE(width, view->GetTextExtent("0.00").x + 4) << kColumnNames[static_cast<size_t>(k)];
      EXPECT_GE(width, view->GetTextExtent(wxString::FromUTF8(sample)).x)
          << kColumnNames[static_cast<size_t>(k)];
    }
  }
  EXPECT_EQ(view->GetColumnWidth(21), kMaxColumnWidth);  // "Comment", stored 100 000

  // The counters' panes hold a large count.
  wxStatusBar* bar = Frame()->GetStatusBar();
  for (Counter counter : {Counter::kBids, Counter::kOffTarget, Counter::kInError}) {
    wxRect pane;
    ASSERT_TRUE(bar->GetFieldRect(CounterPane(counter), pane));
    // Each counter pane must fit its text for a count of 10000.
    EXPECT_GE(pane.width, bar->GetTextExtent(wxString::FromUTF8(CounterText(counter, 10000))).x)
        << CounterText(counter, 10000);
  }
  Stop();
  // The clamped width, not the stored 100000, is what Stop writes back.
  EXPECT_EQ(Profile().GetInt("ColumnWidths", "Comment", 0), kMaxColumnWidth);
}

// A HeldTimer delivers no ticks while a progress window runs its loop; the ticks that fell due
// come afterwards.
TEST_F(GuiTest, TimersHoldWhileAProgressWindowRunsItsLoop) {
  ASSERT_TRUE(Start());
  wxEvtHandler handler;
  int ticks = 0;
  handler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  HeldTimer timer(&handler);
  // At 10 ms per tick, the 30 passes of 5 ms below span about 15 periods, yet ticks must stay 0.
  timer.Start(10);
  {
    CProgressWnd progress(Frame(), "Exporting...", true);
    for (int i = 0; i < 30; ++i) {
      progress.PeekAndPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ticks, 0);
  }
  // What fell due during the loop comes once it is over.
  EXPECT_TRUE(PumpUntil([&] { return ticks > 0; }));
  timer.Stop();
}

TEST_F(GuiTest, TheSampleDocumentBidsAgainstTheFakeEngines) {
  // The sample reads the addresses the fakes chose from the profile, as
  // halvory-sample-document --profile does.
  auto profile = std::make_shared<platform::FileProfile>(profilePath_);
  platform::SetAppProfile(profile);
  std::vector<fakes::RunningEngineFake> engines =
      fakes::StartEngineFakes(fakes::EngineFakes(), *profile);
  const std::string path = folder_ + "/sample.bid";
  // The document is SampleItems written straight into a bid file.
  std::ofstream(path, std::ios::binary) << WriteBidList(SampleItems());
  ASSERT_TRUE(Start(path));
  // A run pause of 0 lets the change lists proceed without waiting between passes.
  ProgramStatics::Current().changeLists.SetRunPause(std::chrono::milliseconds(0));
  Command(Frame(), cmd::kStartAll);
  // Checked, changed where below target, checked again.
  ASSERT_TRUE(PumpUntil([] { return RunShowsProgress(Doc().GetBidList()); }, 3000));
  // Settled here also needs no queued change, because a change follows the first check.
  const auto settled = [] {
    for (const auto& item : Doc().GetBidList())
      if (item->GetRunning() || item->GetChangeQueued()) return false;
    return true;
  };
  // The limit of 12000 covers checking, changing and checking again across all the services.
  ASSERT_TRUE(PumpUntil(settled, 12000));
  // Every Active item ends on target, changed where it stood below; no Watch item fails.
  std::string wrong;
  for (const auto& item : Doc().GetBidList()) {
    const StatusCode code = item->GetStatusCode();
    // An Active item must end OnTarget; any other item only must not have failed.
    if (item->GetState() == ItemState::Active ? code != StatusCode::OnTarget
                                              : code == StatusCode::Failed)
      wrong += item->GetEngineName() + " " + item->GetKeyword() + ": " + item->GetStatus() + "\n";
  }
  // The wrong string lists each failed item with its engine, keyword and status, so a failure
  // shows all of them at once.
  EXPECT_EQ(wrong, "");
  // Yes is queued for the Stop All question, and the modified flag is cleared so that teardown
  // asks nothing.
  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kStopAll);
  Doc().SetModifiedFlag(false);
}

TEST_F(GuiTest, ADamagedProfileIsReportedOnceInTheStatusBar) {
  platform::TakeProfileWarning();  // nothing left over from earlier tests
  // The profile file is overwritten with content that cannot be parsed as a profile.
  std::ofstream(profilePath_) << "\x01\x02 this is not a profile\n[unclosed\n";
  ASSERT_TRUE(Start());
  // The warning appears in pane 0 and names the profile's path.
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(0).find("not a profile") != std::string::npos; }));
  EXPECT_NE(Frame()->PaneText(0).find(profilePath_), std::string::npos);
  // TakeProfileWarning returns "" because the frame already took the warning.
  EXPECT_EQ(platform::TakeProfileWarning(), "");  // taken by the window, shown once
}

// Exports three items to CSV, imports them into a new document as equal items, and merges the same
// file to append three more.
TEST_F(GuiTest, ExportThenImportGivesTheSameItemsAndMergeAppends) {
  const std::string document = folder_ + "/three.bid";
  WriteDocument(document, 3);
  ASSERT_TRUE(Start(document));
  ASSERT_EQ(Doc().GetBidList().size(), 3u);

  // Export: Browse picks a name without any dot, which gets ".csv".
  prompter_->file = folder_ + "/bids";
  std::vector<std::string> captions;
  DialogScript exportScript([&](wxDialog* dialog) {
    captions.push_back(dialog->GetTitle().utf8_string());
    // Captions are recorded for every dialog, but only the export dialog is driven.
    if (!dynamic_cast<FileExportDlg*>(dialog)) return;
    Click(dialog, kCsvBrowse);
    // The chosen name "bids" has no dot, so ".csv" is appended: "bids" becomes "bids.csv".
    EXPECT_EQ(static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->GetValue().utf8_string(),
              folder_ + "/bids.csv");
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/export_dialog.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kExport);
  EXPECT_EQ(captions.front(), "File Export");
  // Exactly one file chooser was opened, with this title.
  EXPECT_EQ(prompter_->fileChoosers, std::vector<std::string>{"Select file to export to"});
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/bids.csv"));
  // Exporting does not change the document, so it stays unmodified.
  EXPECT_FALSE(Doc().IsModified());
  // Item 1's CSV line is kept, to compare after the round trip.
  const std::string exported = FormatCsvLine(*Doc().GetBidList()[1]);

  // Import: the document is made new first (it is not modified, so nothing is asked).
  captions.clear();
  DialogScript importScript([&](wxDialog* dialog) {
    captions.push_back(dialog->GetTitle().utf8_string());
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))
        ->SetValue(wxString::FromUTF8(folder_ + "/bids.csv"));
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/import_dialog.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kImport);
  ASSERT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_TRUE(Doc().IsModified());
  // Item 1 comes back with the same CSV line and the engine id 29 that WriteDocument gave it.
  EXPECT_EQ(FormatCsvLine(*Doc().GetBidList()[1]), exported);
  EXPECT_EQ(Doc().GetBidList()[1]->GetEngineId(), 29);
  // The wait lets the view catch up, and the check below reports if it never did.
  PumpUntil([] { return Frame()->View()->GetItemCount() == 3; });
  EXPECT_EQ(Frame()->View()->GetItemCount(), 3);

  // Merge appends, in the merge wording.
  Command(Frame(), cmd::kMerge);
  EXPECT_EQ(Doc().GetBidList().size(), 6u);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "File Merge"), captions.end());
  // Merging appends without asking anything.
  EXPECT_TRUE(prompter_->asked.empty());
}

TEST_F(GuiTest, ImportOfABadLineKeepsTheItemsBeforeItAndSaysWhere) {
  ASSERT_TRUE(Start());
  const std::string path = folder_ + "/bad.csv";
  // The third line has one value fewer than the first two, so the import stops there and keeps the
  // 2 items read before it.
  std::ofstream(path, std::ios::binary) << "Google,a,p,d,one,1,1\r\nGoogle,b,p,d,two,1,1\r\n"
                                           "Google,c,p,d,three,1\r\n";
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->SetValue(wxString::FromUTF8(path));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kImport);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  // The message names the line number and the path, and says the file was not fully imported.
  EXPECT_EQ(prompter_->asked[0],
            "Error: Not enough values at line 3 in " + path + "!\nFile not fully imported.");
}

// The About box's product link, the news command and the user guide command all go through the
// browser launcher set below.
TEST_F(GuiTest, AboutLinksGuideAndNewsReachTheBrowserLauncher) {
  {
    // Both addresses are written into the profile before Start reads it.
    platform::FileProfile profile(profilePath_);
    profile.WriteString("Links", "Product", "http://product.test/");
    profile.WriteString("Endpoints", "news", "http://127.0.0.1:9/");
  }
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  // The launcher records each URL and reports success, so nothing outside the test is opened.
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  DialogScript script([](wxDialog* dialog) {
    EXPECT_EQ(dialog->GetTitle(), "About Halvory");
    EXPECT_EQ(dialog->FindWindow(kAboutVersionLine)->GetLabel(), "Halvory Zavi  version 5.51");
    // The maker's address is not set: its line is plain text.
    EXPECT_EQ(dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutMakerLink)), nullptr);
    auto* product = dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutProductLink));
    EXPECT_NE(product, nullptr);
    // OpenLink passes the product address to the launcher, which records it as opened[0].
    if (product) EXPECT_TRUE(product->OpenLink());
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/about_box.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kAbout);
  EXPECT_EQ(script.shown, 1);

  // The news command builds its URL from the "news" endpoint in the profile.
  Command(Frame(), cmd::kNewsInfo);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "http://product.test/");
  EXPECT_EQ(opened[1], "http://127.0.0.1:9/cgi-bin/hvnews.cgi?Zavi__Desktop__5.51");

  // The test program has no guide beside it: the message names the file.
  Command(Frame(), cmd::kUserGuide);
  // The guide file is missing, so the launcher is not called and the count stays at 2.
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  EXPECT_NE(prompter_->asked[0].find("/help/guide.html"), std::string::npos);
  // The launcher is reset because its lambda holds a reference to the local `opened`.
  SetBrowserLauncher({});
}

// Without a notification area, Minimize to Tray is greyed out, a start to the tray leaves the
// window shown, and alerts change nothing.
TEST_F(GuiTest, WithoutATrayMinimizeIsGreyedAndAStartToTheTrayIconises) {
  // The temporary profile writes the setting and closes at the end of this statement, before
  // Start.
  platform::FileProfile(profilePath_).WriteInt("Settings", "startMinimizedInTray", 1);
  ASSERT_TRUE(Start());
  // With a tray present this test does not apply and is skipped.
  if (Frame()->Tray().Available()) GTEST_SKIP() << "this desktop has a notification area";
  wxUpdateUIEvent minimize(WxId(cmd::kMinimizeToTray));
  Frame()->ProcessWindowEvent(minimize);
  EXPECT_FALSE(minimize.GetEnabled());
  // The window stays reachable: iconised (a request that this desktop, which has no
  // window manager, cannot carry out; the controller's table checks it), never hidden.
  Pump();
  EXPECT_TRUE(Frame()->IsShown());
  // The alerts of the view find no icon and change nothing.
  Frame()->Tray().Controller().StartAlert();
  // With no icon to show, StartAlert leaves Alerting false.
  EXPECT_FALSE(Frame()->Tray().Controller().Alerting());
}

// Bid Properties from a double click, the Get Traffic links and New Bid with Next->.
TEST_F(GuiTest, BidPropertiesEditsARowAndNewBidChainsWithNext) {
  // Double-clicking a row edits its item through the sheet. The traffic link reaches the launcher,
  // Advanced rank is checked, and Cancel on a later sheet stores nothing.
  std::vector<fakes::RunningEngineFake> engines;
  {
    platform::FileProfile profile(profilePath_);
    engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
    // The address stored under "Links" for "411web" is what makes that row a link on the Traffic
    // page.
    profile.WriteString("Links", "411web", "http://127.0.0.1:9/?partner=halvory");
  }
  const std::string path = folder_ + "/edited.bid";
  WriteServedDocument(path, {"red shoes", "blue widgets"});
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  // The view is sorted A to Z, so "red shoes" is row 1. In the file it is item 0, as the next
  // check shows.
  ASSERT_EQ(view->Rows().Text(1, kKeywordsColumn), "red shoes");
  const auto edited = view->Rows().ItemOf(1);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(Doc().GetBidList().front(), edited);
  Doc().SetModifiedFlag(false);

  std::vector<std::string> opened;
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  int sheets = 0;
  // The script and the timer share the open sheet through this pointer.
  BidPS* sheet = nullptr;
  // The second sheet takes a picture of its first page for review, from a timer of its own
  // loop so that the page is on the screen, then is cancelled.
  wxTimer pictures;
  pictures.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    EXPECT_TRUE(SaveWindowScreenshot(sheet, HALVORY_GUI_SCREENSHOT_DIR "/bid_sheet_standard.png"));
    // The timer ends the second sheet, which the script left open so that the picture could be
    // taken.
    sheet->EndModal(wxID_CANCEL);
  });
  DialogScript script([&](wxDialog* dialog) {
    sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->NextButton()->IsShown());  // Bid Properties shows no Next->
    // The second sheet only starts the picture timer and returns, leaving the modal loop to run
    // until the timer fires.
    if (++sheets > 1) {
      pictures.StartOnce(300);
      return;
    }
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    // The 2.75 typed into control 1013 of the standard page comes back as the item's GetBidMax.
    static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1013))->SetValue("2.75");
    book->SetSelection(kSheetTraffic);
    // The 411web row has an address in "Links"; the rows without one are plain captions.
    wxWindow* traffic = sheet->Page(kSheetTraffic);
    // The link with offset 8 is the 411web row. The first traffic control is a plain caption, not
    // a CHyperLink.
    auto* link = dynamic_cast<CHyperLink*>(traffic->FindWindow(kFirstTrafficLinkId + 8));
    EXPECT_EQ(dynamic_cast<CHyperLink*>(traffic->FindWindow(kFirstTrafficLinkId)), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->OpenLink());
    book->SetSelection(kSheetAdvanced);
    auto* rank = static_cast<wxTextCtrl*>(sheet->Page(kSheetAdvanced)->FindWindow(1014));
    rank->SetValue("41");
    EXPECT_FALSE(sheet->TryOk(false));  // the new check on the Advanced rank
    rank->SetValue("5");
    // With the rank at 5 the check passes, and TryOk(false) closes the sheet.
    EXPECT_TRUE(sheet->TryOk(false));
  });
  wxRect rect;
  ASSERT_TRUE(view->GetItemRect(1, rect));
  view->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxMouseEvent doubleClick(wxEVT_LEFT_DCLICK);
  // A point on the row's text, as the list's own hit test sees it.
  wxPoint point(rect.x + 80, 0);
  int flags = 0;
  while (point.y < rect.GetBottom() + 60 && view->HitTest(point, flags) != 1) ++point.y;
  // Moves to about the middle of the row, so that the double click lands inside it.
  point.y += rect.height / 2 - 1;
  ASSERT_EQ(view->HitTest(point, flags), 1);
  doubleClick.SetPosition(point);
  view->ProcessWindowEvent(doubleClick);
  // After the edit the item sits at the back of the document's list, which the wait checks
  // together with the sheet count.
  ASSERT_TRUE(PumpUntil([&] { return sheets == 1 && Doc().GetBidList().back() == edited; }));
  Pump(10);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:9/?partner=halvory"}));
  EXPECT_EQ(edited->GetTargetRank(), 5);
  EXPECT_DOUBLE_EQ(edited->GetBidMax(), 2.75);
  EXPECT_EQ(Doc().GetBidList().back(), edited);
  EXPECT_TRUE(Doc().IsModified());
  // The row is found again by item id, because the position of the item in the document has
  // changed.
  const int row = view->Rows().RowOf(edited->GetItemId());
  ASSERT_GE(row, 0);
  EXPECT_EQ(view->Rows().Row(row).item.targetRank, 5);

  // A check runs with the new values; an armed countdown leaves the row editable.
  Command(Frame(), cmd::kStartAll);
  ASSERT_TRUE(PumpUntil([&] {
    const std::string status = edited->GetStatus();
    return !edited->GetRunning() && status != "Pending..." && status != " ";
  }, 2000));
  EXPECT_EQ(edited->GetTargetRank(), 5);
  // -1 applies to every row, so this clears the whole selection before selecting the edited row
  // alone.
  view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  view->SetItemState(view->Rows().RowOf(edited->GetItemId()), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_TRUE(IsCommandEnabled(cmd::kBidProperties, view->GetCommandContext()));
  // A picture of the sheet for review; Cancel stores nothing.
  Command(Frame(), cmd::kBidProperties);
  EXPECT_EQ(sheets, 2);
  EXPECT_EQ(edited->GetTargetRank(), 5);
  // Yes is queued for the Stop All question so that the countdowns end before teardown.
  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kStopAll);
  // The launcher is reset because its lambda refers to the local `opened`.
  SetBrowserLauncher({});
}

// New Bid with Next twice and Cancel on the third sheet adds exactly two rows.
TEST_F(GuiTest, NewBidWithNextTwiceThenCancelAddsTwoRows) {
  ASSERT_TRUE(Start());
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  const int before = view->GetItemCount();
  int sheets = 0;
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->NextButton()->IsShown());
    // The third sheet is cancelled without adding anything.
    if (++sheets == 3) {
      sheet->EndModal(wxID_CANCEL);
      return;
    }
    // Control 1012 of the standard page takes the text that comes back as the item's keyword, "new
    // bid 1" and then "new bid 2".
    static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1012))
        ->SetValue(wxString::Format("new bid %d", sheets));
    // TryOk(true) stores the bid and asks for the next sheet, which is why NextButton is shown.
    EXPECT_TRUE(sheet->TryOk(true));
  });
  Command(Frame(), cmd::kNewBid);
  EXPECT_EQ(sheets, 3);
  ASSERT_FALSE(prompter_->asked.empty());
  // The first question is kNewBidWarning.
  EXPECT_EQ(prompter_->asked.front(), kNewBidWarning);
  EXPECT_EQ(view->GetItemCount(), before + 2);
  ASSERT_EQ(Doc().GetBidList().size(), static_cast<size_t>(before + 2));
  // The last item added is "new bid 2", at the back of the document's list.
  EXPECT_EQ(Doc().GetBidList().back()->GetKeyword(), "new bid 2");
  EXPECT_TRUE(Doc().IsModified());
  Doc().SetModifiedFlag(false);
}

// A notification area on the private display (trayer, from scripts/deps).
TEST_F(GuiTest, WithATrayTheWindowGoesThereAndComesBackAndTheAlertSwapsImages) {
  // The test needs the tray program to exist and be executable; otherwise it is skipped.
  const char* trayer = "/usr/bin/trayer";
  if (::access(trayer, X_OK) != 0) GTEST_SKIP() << "trayer is not installed";
  // The child process replaces itself with the tray program; if execl fails, it leaves with 127
  // through _exit.
  const pid_t tray = ::fork();
  if (tray == 0) {
    ::execl(trayer, "trayer", "--expand", "true", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(tray, 0);
  // The Reaper stops and waits for the tray process when the test leaves, including an early
  // return from a failed ASSERT.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{tray};
  // The tray needs time to come up; the test waits up to 1000 for wxTaskBarIcon to report it.
  ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); }, 1000));

  ASSERT_TRUE(Start());
  SystemTray& systemTray = Frame()->Tray();
  ASSERT_TRUE(systemTray.Available());
  wxUpdateUIEvent minimize(WxId(cmd::kMinimizeToTray));
  Frame()->ProcessWindowEvent(minimize);
  EXPECT_TRUE(minimize.GetEnabled());

  // Minimizing to the tray hides the frame, and the icon's default command becomes restore.
  Command(Frame(), cmd::kMinimizeToTray);
  EXPECT_FALSE(Frame()->IsShown());
  EXPECT_EQ(systemTray.Controller().DefaultCommand(), cmd::kRestoreFromTray);
  ASSERT_NE(systemTray.IconEvents(), nullptr);
  // A double-click event on the icon's handler restores the frame and switches the default back to
  // minimize.
  wxTaskBarIconEvent doubleClick(wxEVT_TASKBAR_LEFT_DCLICK, nullptr);
  systemTray.IconEvents()->ProcessEvent(doubleClick);
  EXPECT_TRUE(Frame()->IsShown());
  EXPECT_EQ(systemTray.Controller().DefaultCommand(), cmd::kMinimizeToTray);

  // The view's alert messages: the images take turns until the stop.
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_TRAY_ALERT_START);
  std::set<TrayImage> seen;
  // The shown images are collected until both alert images have been seen, or the limit of 600
  // passes.
  PumpUntil([&] {
    seen.insert(systemTray.Controller().Shown());
    return seen.count(TrayImage::kAlertA) && seen.count(TrayImage::kAlertB);
  }, 600);
  EXPECT_TRUE(seen.count(TrayImage::kAlertA) && seen.count(TrayImage::kAlertB));
  platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_TRAY_ALERT_STOP);
  EXPECT_TRUE(PumpUntil([&] { return !systemTray.Controller().Alerting(); }));
  // After the stop message the tray shows the normal image again.
  EXPECT_EQ(systemTray.Controller().Shown(), TrayImage::kNormal);
  Stop();
}

}  // namespace
}  // namespace halvory::ui

// The application in a real window: start, documents, placement, preferences and the API key.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/support/common.h"
#include "tests/support/slow_disk.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/command_ids.h"
#include "ui/common/launcher.h"
#include "ui/common/messages.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/document_controller.h"
#include "ui/document/document_reader.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/bid_run.h"
#include "ui/sheet/bid_sheet.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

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
  EXPECT_EQ(frame->GetToolBar()->GetToolsCount(), 20u);  // 16 buttons, 4 separators

  ASSERT_EQ(frame->GetStatusBar()->GetFieldsCount(), 8);
  ASSERT_TRUE(PumpUntil([&] { return frame->PaneText(2) == "0 bids"; }));
  EXPECT_EQ(frame->PaneText(3), "0 on target");
  EXPECT_EQ(frame->PaneText(6), "0 in error");
  EXPECT_NE(frame->PaneText(1).find(':'), std::string::npos);  // the clock

  // Greying: Open works, Find and the not yet built commands do not.
  wxUpdateUIEvent open(WxId(cmd::kFileOpen)), find(WxId(cmd::kFind));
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
  EXPECT_TRUE(PumpUntil([] { return GetHalvoryApp().Splash() == nullptr; }));

  // A picture of the main window for review (the only one of this run: the toolkit keeps
  // the first picture of the screen that it takes).
  Pump(20);
  Pump(40);
  EXPECT_TRUE(SaveWindowScreenshot(frame, HALVORY_GUI_SCREENSHOT_DIR "/main_window.png"));
}

// On an empty document (File > New, the keyword wizard cancelled), the frame's keys work
// whatever has the focus, as the menus' keys (Ctrl+K, Ctrl+N) do, also where the dialog
// before left it with no window of the frame: real F1 and Shift+F1 open the help, Ctrl+M
// the warning and the sheet of a new item, and F1 again after that sheet.
TEST_F(GuiTest, TheFramesKeysWorkOnAnEmptyDocument) {
  const std::string document = folder_ + "/two.bid";
  WriteDocument(document, 2);
  ASSERT_TRUE(Start(document));
  CloseSplash();
  std::vector<std::string> opened;
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  DialogScript script([&](wxDialog* dialog) { dialog->EndModal(wxID_CANCEL); });
  Command(Frame(), cmd::kNewKeywordsWizard);
  ASSERT_EQ(script.shown, 1);
  ASSERT_TRUE(Doc().GetBidList().empty());
  // The help opens, or its missing file is named (test trees have none).
  const std::string help = GetHalvoryApp().HelpFile();
  const auto helpAsked = [&](size_t times) {
    size_t said = 0;
    for (const std::string& text : prompter_->asked)
      if (text == "The file could not be found:\n" + help) ++said;
    return opened.size() + said == times;
  };
  wxUIActionSimulator keys;
  Pump(10);
  keys.Char(WXK_F1);
  EXPECT_TRUE(PumpUntil([&] { return helpAsked(1); }));
  Pump(10);
  keys.Char(WXK_F1, wxMOD_SHIFT);
  EXPECT_TRUE(PumpUntil([&] { return helpAsked(2); }));
  Pump(10);
  keys.Char('m', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 2; }));
  EXPECT_NE(std::find(prompter_->asked.begin(), prompter_->asked.end(), kNewBidWarning),
            prompter_->asked.end());
  EXPECT_TRUE(Doc().GetBidList().empty());
  Pump(10);
  keys.Char(WXK_F1);
  EXPECT_TRUE(PumpUntil([&] { return helpAsked(3); }));
}

TEST_F(GuiTest, DocumentOnTheCommandLineOpensAndSaveWritesIt) {
  const std::string path = folder_ + "/three.bid";
  WriteDocument(path, 3);
  ASSERT_TRUE(Start(path));
  EXPECT_EQ(Doc().GetPathName(), path);
  EXPECT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "3 bids"; }));

  Bump source;
  source.SetKeyword("added");
  Doc().GetBidList().push_back(CreateBumpForEngine(30, source));
  Doc().SetModifiedFlag();
  Command(Frame(), cmd::kFileSave);
  EXPECT_FALSE(Doc().IsModified());
  EXPECT_EQ(ItemsInFile(path), 4);
  EXPECT_TRUE(prompter_->asked.empty());

  Stop();
  EXPECT_EQ(Profile().GetString("Recent File List", "File1", ""), path);
  // The view wrote its settings, the application its placement.
  EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 16);
  EXPECT_EQ(Profile().Keys("Window").size(), 10u);
}

TEST_F(GuiTest, ModifiedDocumentAsksBeforeClosingAndCancelKeepsItWorking) {
  const std::string path = folder_ + "/two.bid";
  WriteDocument(path, 2);
  ASSERT_TRUE(Start(path));
  Doc().GetBidList().RemoveIf(
      [last = Doc().GetBidList().back().get()](const Bump& item) { return &item == last; });
  Doc().SetModifiedFlag();

  prompter_->answers = {wxCANCEL};
  EXPECT_FALSE(Frame()->Close());
  ASSERT_EQ(prompter_->asked, std::vector<std::string>{"Save changes to " + path + "?"});
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->IsClosing());

  // The counters still follow what workers post.
  const platform::SinkId target = Frame()->PostTarget();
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
  EXPECT_EQ(ItemsInFile(path), 2);
  EXPECT_FALSE(platform::Notifier::Instance().Post(target, msg::WM_SHOW_BID_COUNT, 1));
}

// The states of a document file's items, in their order; empty when it does not read.
std::vector<ItemState> StatesInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  BumpList list;
  std::string error;
  std::vector<ItemState> states;
  if (!ReadBidList(bytes.str(), list, error)) return states;
  for (const auto& item : list) states.push_back(item->GetState());
  return states;
}

// A close or a dropped document while Set All To goes on in its slices waits for the walk:
// the save question comes when every item has its new state, and Yes saves them all. A
// second close meanwhile asks nothing more; Cancel leaves the window working; a close whose
// turn comes under a dialog asks after it; a walk given after the close comes after it.
TEST_F(GuiTest, ACloseOrADropDuringSetAllToSavesTheWholeWalk) {
  // More items than a slice of the walk takes.
  constexpr int kItems = 2 * BidRun::kItemsPerTickSlice + 5000;
  const std::string first = folder_ + "/first.bid";
  const std::string second = folder_ + "/second.bid";
  WriteDocument(first, kItems);
  WriteDocument(second, kItems);
  ASSERT_TRUE(Start(first));
  const auto inState = [](ItemState state) {
    const BidList& items = Doc().GetBidList();
    return std::count_if(items.begin(), items.end(),
                         [state](const auto& item) { return item->GetState() == state; });
  };
  const std::vector<ItemState> allWatch(kItems, ItemState::Watch);
  const std::vector<ItemState> allInactive(kItems, ItemState::Inactive);

  // Exit, then the window's close button, while the walk goes on: one question, after it.
  Command(Frame(), cmd::kSetAllWatch);
  ASSERT_LT(inState(ItemState::Watch), kItems);  // the walk goes on in its slices
  prompter_->answers = {wxCANCEL};
  Command(Frame(), cmd::kAppExit);
  EXPECT_FALSE(Frame()->Close());
  EXPECT_TRUE(prompter_->asked.empty());
  ASSERT_TRUE(PumpUntil([&] { return !prompter_->asked.empty(); }));
  EXPECT_EQ(inState(ItemState::Watch), kItems);
  Pump();
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{"Save changes to " + first + "?"});
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->IsClosing());

  // A document dropped meanwhile (the drop posts this open): Yes saves the whole walk
  // before the other opens.
  Command(Frame(), cmd::kSetAllInactive);
  ASSERT_LT(inState(ItemState::Inactive), kItems);
  prompter_->answers = {wxYES};
  GetHalvoryApp().OpenDocumentFile(second);
  EXPECT_EQ(prompter_->asked.size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return Doc().GetPathName() == second; }));
  EXPECT_EQ(prompter_->asked.size(), 2u);
  EXPECT_TRUE(StatesInFile(first) == allInactive);

  // A close given before a window opened at once waits for that window to be gone: the
  // walk before the close goes on meanwhile, and the close asks after the window, not
  // over it.
  Command(Frame(), cmd::kSetAllInactive);
  ASSERT_LT(inState(ItemState::Inactive), kItems);
  prompter_->answers = {wxCANCEL};
  EXPECT_FALSE(Frame()->Close());
  {
    DialogScript script([&](wxDialog* dialog) {
      EXPECT_TRUE(PumpUntil([&] { return inState(ItemState::Inactive) == kItems; }));
      Pump();
      EXPECT_TRUE(Frame()->CloseWaits());
      EXPECT_EQ(prompter_->asked.size(), 2u);
      Click(dialog, wxID_CANCEL);
    });
    Command(Frame(), cmd::kApiKey);
    EXPECT_EQ(script.shown, 1);
  }
  ASSERT_TRUE(PumpUntil([&] { return prompter_->asked.size() == 3u; }));
  ASSERT_NE(Frame(), nullptr);
  EXPECT_FALSE(Frame()->IsClosing());

  // A close with Yes: the file holds every item's new state. A walk given after the close
  // neither holds it nor is saved.
  Command(Frame(), cmd::kSetAllWatch);
  ASSERT_LT(inState(ItemState::Watch), kItems);
  prompter_->answers = {wxYES};
  EXPECT_FALSE(Frame()->Close());
  Command(Frame(), cmd::kSetAllInactive);
  ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  EXPECT_EQ(prompter_->asked.size(), 4u);
  EXPECT_TRUE(StatesInFile(second) == allWatch);
}

// A question shows over rows that show what came before it: Exit given right after a Set
// All To, with the document's last rows on screen (the walk changes them last, and the
// close's question comes right after its last slice): when the save question's window
// opens, every row on screen shows its item's new state, though the rows' update has not
// come by them, in Details and in an icon mode alike.
TEST_F(GuiTest, TheSaveQuestionShowsOverRowsThatShowTheWalkBeforeIt) {
  constexpr int kItems = 2 * BidRun::kItemsPerTickSlice + 5000;
  const std::string path = folder_ + "/rows.bid";
  WriteDocument(path, kItems);
  auto messages = std::make_unique<ModalMessages>();
  prompter_ = messages.get();
  SetPrompter(std::move(messages));
  ASSERT_TRUE(Start(path));
  CHalvoryView* view = Frame()->View();
  struct Case {
    int mode;
    int command;
    ItemState state;
  } cases[] = {{cmd::kViewDetails, cmd::kSetAllInactive, ItemState::Inactive},
               {cmd::kViewLargeIcons, cmd::kSetAllWatch, ItemState::Watch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Command(Frame(), c.mode);
    const auto onScreen = [&] {
      if (c.mode != cmd::kViewDetails) {
        const IconLayout::Span shown = view->IconRows()->Layout().Shown();
        return std::pair{shown.begin, shown.end};
      }
      const int top = static_cast<int>(view->GetTopItem());
      return std::pair{top, std::min(top + view->GetCountPerPage(), kItems)};
    };
    if (c.mode == cmd::kViewDetails)
      view->EnsureVisible(kItems - 1);
    else
      view->IconRows()->ShowRow(kItems - 1);
    // Bounded, as every wait of this test: a fault fails it within a minute.
    constexpr int kRounds = 6000;
    ASSERT_TRUE(PumpUntil([&] { return onScreen().second == kItems; }, kRounds));
    Pump();
    std::vector<int> otherState;  // rows on screen with another state when the question came
    int rowsSeen = 0;
    DialogScript script([&](wxDialog* dialog) {
      const auto [begin, end] = onScreen();
      rowsSeen = end - begin;
      for (int row = begin; row < end; ++row)
        if (view->Rows().Shown(row).item.state != c.state) otherState.push_back(row);
      dialog->EndModal(wxID_CANCEL);
    });
    prompter_->answers = {wxCANCEL};
    Command(Frame(), c.command);
    Command(Frame(), cmd::kAppExit);
    ASSERT_TRUE(PumpUntil(
        [&] { return script.shown == 1 && !GetHalvoryApp().DialogOrMenuOpen(); }, kRounds));
    EXPECT_GT(rowsSeen, 0);
    EXPECT_EQ(otherState, std::vector<int>{});
    ASSERT_NE(Frame(), nullptr);
  }
}

TEST_F(GuiTest, DroppedDocumentOpens) {
  const std::string path = folder_ + "/dropped.bid";
  WriteDocument(path, 5);
  ASSERT_TRUE(Start());
  auto* target = dynamic_cast<wxFileDropTarget*>(Frame()->GetDropTarget());
  ASSERT_NE(target, nullptr);
  wxArrayString files;
  files.Add(wxString::FromUTF8(path));
  EXPECT_TRUE(target->OnDropFiles(10, 10, files));
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "5 bids"; }));
  EXPECT_EQ(Doc().GetPathName(), path);
  EXPECT_EQ(Frame()->GetTitle().utf8_string(), "dropped.bid - Halvory");
}

// Clicks Cancel on a progress window as soon as it shows, and keeps the titles of the
// progress windows it saw.
class CancelOpening : public wxEventFilter {
 public:
  CancelOpening() { wxEvtHandler::AddFilter(this); }
  ~CancelOpening() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    auto* progress = dynamic_cast<CProgressWnd*>(event.GetEventObject());
    if (!progress || event.GetEventType() != wxEVT_SHOW || !progress->IsShown()) return Event_Skip;
    titles.push_back(progress->GetTitle().utf8_string());
    // The held read runs to its end first: the Cancel comes before its result is taken.
    if (readEndsFirst) DocumentReader::FinishHeldReads();
    if (cancel) {
      for (wxWindow* child : progress->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child)) {
          wxCommandEvent click(wxEVT_BUTTON, button->GetId());
          click.SetEventObject(button);
          button->ProcessWindowEvent(click);
        }
      }
    }
    return Event_Skip;
  }
  bool cancel = true;
  bool readEndsFirst = false;
  std::vector<std::string> titles;
};

TEST_F(GuiTest, ALongReadShowsItsProgressAndCancelKeepsTheOpenDocument) {
  const std::string small = folder_ + "/small.bid", big = folder_ + "/big.bid";
  WriteDocument(small, 2);
  // Long enough to read that the progress window shows over it.
  WriteDocument(big, 30000);
  ASSERT_TRUE(Start(small));
  ASSERT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "2 bids"; }));
  prompter_->document = big;
  const wxString title = Frame()->GetTitle();
  {
    // The read is still going when Cancel comes, whatever the machine's speed.
    const auto quiet = DocumentController::SetQuietRead(std::chrono::milliseconds(0));
    DocumentReader::HoldReads(true);
    CancelOpening watch;
    Command(Frame(), cmd::kFileOpen);
    DocumentReader::HoldReads(false);
    DocumentController::SetQuietRead(quiet);
    ASSERT_FALSE(watch.titles.empty());
    EXPECT_EQ(watch.titles[0].substr(0, 10), "Opening...");
  }
  // Cancelled: the document, its title and its rows as they were, and nothing said.
  EXPECT_EQ(Doc().GetPathName(), small);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  EXPECT_EQ(Frame()->GetTitle(), title);
  EXPECT_EQ(Frame()->View()->GetItemCount(), 2);
  EXPECT_TRUE(prompter_->asked.empty());
  EXPECT_EQ(GetHalvoryApp().Documents().History().GetHistoryFile(0).utf8_string(), small);

  // Let through, the same open replaces the document.
  Command(Frame(), cmd::kFileOpen);
  EXPECT_EQ(Doc().GetPathName(), big);
  EXPECT_EQ(Frame()->GetTitle().utf8_string(), "big.bid - Halvory");
  EXPECT_EQ(Doc().GetBidList().size(), 30000u);
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "30000 bids"; }));
  EXPECT_EQ(Frame()->View()->GetItemCount(), 30000);
  EXPECT_TRUE(prompter_->asked.empty());
}

// A Cancel that comes once the read has ended, before the window has taken its result,
// still keeps the open document.
TEST_F(GuiTest, ACancelAfterTheReadEndedKeepsTheOpenDocument) {
  const std::string small = folder_ + "/small.bid", big = folder_ + "/big.bid";
  WriteDocument(small, 2);
  WriteDocument(big, 300);
  ASSERT_TRUE(Start(small));
  ASSERT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "2 bids"; }));
  prompter_->document = big;
  const wxString title = Frame()->GetTitle();
  {
    const auto quiet = DocumentController::SetQuietRead(std::chrono::milliseconds(0));
    DocumentReader::HoldReads(true);
    CancelOpening watch;
    watch.readEndsFirst = true;
    Command(Frame(), cmd::kFileOpen);
    DocumentReader::HoldReads(false);
    DocumentController::SetQuietRead(quiet);
    ASSERT_FALSE(watch.titles.empty());
    EXPECT_EQ(watch.titles[0].substr(0, 10), "Opening...");
  }
  EXPECT_TRUE(GetHalvoryApp().Documents().LastReadCancelled());
  EXPECT_EQ(Doc().GetPathName(), small);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  EXPECT_EQ(Frame()->GetTitle(), title);
  EXPECT_EQ(Frame()->View()->GetItemCount(), 2);
  EXPECT_TRUE(prompter_->asked.empty());
}

// The toolkit's "delete-event" (the window manager's close as it reaches the program),
// seen before any handler of the program, whatever the program then does with it. (The
// calls are found in the toolkit the program runs on.)
class DeleteEventWatch {
 public:
  explicit DeleteEventWatch(std::function<void(void* widget)> seen) : seen_(std::move(seen)) {
    auto lookup = reinterpret_cast<unsigned (*)(const char*, unsigned long)>(
        dlsym(RTLD_DEFAULT, "g_signal_lookup"));
    auto widgetType =
        reinterpret_cast<unsigned long (*)()>(dlsym(RTLD_DEFAULT, "gtk_widget_get_type"));
    auto add =
        reinterpret_cast<unsigned long (*)(unsigned, unsigned, Hook, void*, void (*)(void*))>(
            dlsym(RTLD_DEFAULT, "g_signal_add_emission_hook"));
    remove_ =
        reinterpret_cast<decltype(remove_)>(dlsym(RTLD_DEFAULT, "g_signal_remove_emission_hook"));
    object_ = reinterpret_cast<decltype(object_)>(dlsym(RTLD_DEFAULT, "g_value_get_object"));
    if (!lookup || !widgetType || !add || !remove_ || !object_) return;
    signal_ = lookup("delete-event", widgetType());
    if (signal_ != 0) hook_ = add(signal_, 0, &Seen, this, nullptr);
  }
  ~DeleteEventWatch() {
    if (hook_ != 0) remove_(signal_, hook_);
  }
  DeleteEventWatch(const DeleteEventWatch&) = delete;
  DeleteEventWatch& operator=(const DeleteEventWatch&) = delete;
  bool Ready() const { return hook_ != 0; }

 private:
  using Hook = int (*)(void*, unsigned, const void*, void*);
  static int Seen(void*, unsigned count, const void* values, void* data) {
    auto* self = static_cast<DeleteEventWatch*>(data);
    if (count > 0) self->seen_(self->object_(values));
    return 1;  // stay
  }
  std::function<void(void*)> seen_;
  void (*remove_)(unsigned, unsigned long) = nullptr;
  void* (*object_)(const void*) = nullptr;
  unsigned signal_ = 0;
  unsigned long hook_ = 0;
};

// The window manager's close of the main window while the start-up document is read (the
// progress window holds the window) is taken: the read stops and the window closes. The
// read is held until the toolkit has handed the close to the program, so the close always
// meets a read that is still going.
TEST_F(GuiTest, ACloseDuringTheStartUpReadClosesTheWindow) {
  XUser user;
  if (!user.Ready()) GTEST_SKIP() << "no X test extension";
  const std::string big = folder_ + "/big.bid";
  WriteDocument(big, 3000);
  bool taken = false;
  DeleteEventWatch watch([&](void* widget) {
    if (taken || !Frame() || widget != Frame()->GetHandle()) return;
    taken = true;
    DocumentReader::HoldReads(false);
  });
  if (!watch.Ready()) GTEST_SKIP() << "no toolkit signal hooks";
  const auto quiet = DocumentController::SetQuietRead(std::chrono::milliseconds(0));
  DocumentReader::HoldReads(true);
  // As soon as "Opening..." shows, the close is sent.
  class CloseOnOpening : public wxEventFilter {
   public:
    explicit CloseOnOpening(XUser& user) : user_(user) { wxEvtHandler::AddFilter(this); }
    ~CloseOnOpening() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      auto* progress = dynamic_cast<CProgressWnd*>(event.GetEventObject());
      if (sent || !progress || event.GetEventType() != wxEVT_SHOW || !progress->IsShown())
        return Event_Skip;
      sent = true;
      user_.Close(GetHalvoryApp().MainFrame());
      return Event_Skip;
    }
    bool sent = false;

   private:
    XUser& user_;
  } closer(user);
  // The read is held until the close reaches the program, however long that takes (a close
  // that never does ends at ctest's limit).
  const bool started = Start(big);
  DocumentReader::HoldReads(false);
  DocumentController::SetQuietRead(quiet);
  EXPECT_TRUE(closer.sent);
  EXPECT_TRUE(taken);
  // The close cancelled the read: the program began on a new document, and then closed.
  EXPECT_TRUE(GetHalvoryApp().Documents().LastReadCancelled());
  if (started) {
    EXPECT_TRUE(Doc().GetPathName().empty());
  }
  EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  if (started && Frame() == nullptr) {
    GetHalvoryApp().ExitInstance();
    started_ = false;
  }
  EXPECT_TRUE(prompter_->asked.empty());
}

// A save writes its file and waits for the disk on another thread while the window's loop
// turns: on a disk whose every flush waits for the loop to turn, File > Save returns with
// the file whole and in its place, the document not modified and the version it wrote
// noted (the saves after it ask nothing). Inputs given while it waits (Set All To Inactive,
// Save again, a close) wait for it in the list's queue, said in the note, and come after
// it in their order: the file it wrote holds none of them, the file at the close all.
TEST_F(GuiTest, ASaveWaitsForTheDiskWhileTheLoopTurnsAndInputsGivenMeanwhileComeAfterIt) {
  constexpr int kItems = 50;
  const std::string path = folder_ + "/saved.bid";
  WriteDocument(path, kItems);
  ASSERT_TRUE(Start(path));
  Doc().GetBidList().front()->SetKeyword("edited");
  Doc().SetModifiedFlag();
  const std::string written = WriteBidList(Doc().GetBidList());
  test_support::SlowDisk disk;
  // The loop's turns, from a timer of the test's own (the program's hold still during a
  // save); the inputs, given once a flush waits.
  bool given = false;
  bool closed = true;
  std::string note;
  wxTimer turns;
  turns.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    disk.Look();
    if (given || !disk.Flushing() || !Frame()) return;
    given = true;
    Command(Frame(), cmd::kSetAllInactive);
    Command(Frame(), cmd::kFileSave);
    closed = Frame()->Close();
    note = Frame()->View()->WaitNote();
  });
  turns.Start(1);
  Command(Frame(), cmd::kFileSave);
  // The save's own, apart from those of the profile's writer.
  const std::vector<test_support::SlowDisk::Flush> flushes = disk.FlushesFrom("/saved.bid.");
  ASSERT_TRUE(given) << "no turn of the loop while the save waited for the disk";
  ASSERT_GE(flushes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "the file's flush" : "the folder's flush");
    EXPECT_EQ(flushes[i].folder, i == 1);
    EXPECT_FALSE(flushes[i].onLookingThread);
    EXPECT_GE(flushes[i].looks, test_support::SlowDisk::kTurns);
  }
  EXPECT_FALSE(closed);
  EXPECT_EQ(note, "Set All To Inactive, Save and Exit wait for Save");
  EXPECT_TRUE(test_support::ReadWhole(path) == written);
  EXPECT_FALSE(Doc().IsModified());
  EXPECT_TRUE(std::none_of(Doc().GetBidList().begin(), Doc().GetBidList().end(),
                           [](const auto& item) { return item->GetState() == ItemState::Inactive; }));
  ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  turns.Stop();
  EXPECT_TRUE(StatesInFile(path) == std::vector<ItemState>(kItems, ItemState::Inactive));
  EXPECT_TRUE(prompter_->asked.empty()) << prompter_->asked.front();
}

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

TEST_F(GuiTest, DamagedDocumentOnTheCommandLineEndsTheStart) {
  const std::string path = folder_ + "/damaged.bid";
  std::ofstream(path) << "this is not a bid document";
  EXPECT_FALSE(Start(path));
  EXPECT_EQ(Frame(), nullptr);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  // The program's own text, then the file and what was wrong; over the main window.
  const std::string opening = std::string(kUnexpectedFileFormat) + "\n" + path + ": not a bid";
  EXPECT_EQ(prompter_->asked[0].substr(0, opening.size()), opening);
  EXPECT_TRUE(prompter_->overShownWindow[0]);
  GetHalvoryApp().ExitInstance();
}

TEST_F(GuiTest, NewDocumentSavedThroughSaveAsJoinsTheRecentFiles) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Doc().GetPathName().empty());
  prompter_->document = folder_ + "/new.bid";
  Command(Frame(), cmd::kFileSave);  // untitled: Save is Save As
  EXPECT_EQ(Doc().GetPathName(), folder_ + "/new.bid");
  EXPECT_EQ(ItemsInFile(folder_ + "/new.bid"), 0);
  EXPECT_EQ(Frame()->GetTitle().utf8_string(), "new.bid - Halvory");
  EXPECT_EQ(GetHalvoryApp().Documents().History().GetCount(), 1u);
  wxMenuItem* recent = Frame()->GetMenuBar()->FindItem(WxId(cmd::kFileMru1));
  ASSERT_NE(recent, nullptr);
  EXPECT_NE(recent->GetItemLabel().utf8_string().find("new.bid"), std::string::npos);
}

// Recent files over a document whose header click sorts its rows aside: the program
// started on `named` (3 items), then `many` opened from the File menu, so that `named` is
// the second recent file ("2" on the File menu); a third document of 4 items waits beside.
class RecentFilesTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    many = folder_ + "/many.bid";
    named = folder_ + "/named.bid";
    third = folder_ + "/third.bid";
  }
  std::string many, named, third;
  // The view of `many`, opened; null when the program did not start.
  CHalvoryView* StartOnManyAfterNamed() {
    WriteDocument(many, CHalvoryView::kSortAsideRows + 500);
    WriteDocument(named, 3);
    WriteDocument(third, 4);
    if (!Start(named)) return nullptr;
    CloseSplash();
    prompter_->document = many;
    Command(Frame(), cmd::kFileOpen);
    CHalvoryView* view = Frame()->View();
    const wxFileHistory& history = GetHalvoryApp().Documents().History();
    if (!PumpWithin([&] { return Doc().GetPathName() == many && !view->WalksGoOn(); }) ||
        history.GetCount() < 2 || history.GetHistoryFile(1).utf8_string() != named)
      return nullptr;
    return view;
  }
};

// A recent file is the file its menu item named when the user chose it: given while a
// header click's sort goes on, after an Open answered with a third file (which moves the
// list before the recent file's turn), the file opened last is the one the item named. One
// that fails to open is taken off the list.
TEST_F(RecentFilesTest, ARecentFileGivenDuringASortOpensTheFileItsMenuItemNamed) {
  CHalvoryView* view = StartOnManyAfterNamed();
  ASSERT_NE(view, nullptr);
  const wxFileHistory& history = GetHalvoryApp().Documents().History();
  view->SortByColumn(view->PositionOf(kKeywordsColumn));
  ASSERT_TRUE(view->Sorting());
  prompter_->document = third;
  Command(Frame(), cmd::kFileOpen);
  Command(Frame(), cmd::kFileMru1 + 1);  // "2 .../named.bid" on the menu now
  ASSERT_TRUE(PumpWithin([&] { return !view->Sorting() && view->WaitNote().empty(); }, std::chrono::seconds(50)));
  EXPECT_EQ(Doc().GetPathName(), named);
  EXPECT_EQ(history.GetHistoryFile(0).utf8_string(), named);
  EXPECT_EQ(history.GetHistoryFile(1).utf8_string(), third);
  // A recent file that cannot be opened any more is taken off the list, by its path; the
  // document stays as it was.
  std::filesystem::remove(third);
  Command(Frame(), cmd::kFileMru1 + 1);
  ASSERT_TRUE(PumpWithin([&] { return view->WaitNote().empty(); }));
  EXPECT_EQ(Doc().GetPathName(), named);
  for (size_t i = 0; i < history.GetCount(); ++i)
    EXPECT_NE(history.GetHistoryFile(i).utf8_string(), third) << i;
  EXPECT_EQ(history.GetHistoryFile(0).utf8_string(), named);
}

// A file chooser in a modal window of its own, as the toolkit's is, with a field that takes
// the keys; whether a menu was open as it came up is noted.
class ModalChooser : public ScriptedPrompter {
 public:
  std::vector<bool> overAMenu;
  std::string ChooseDocument(bool, const std::string&, wxWindow* parent) override {
    overAMenu.push_back(GetHalvoryApp().DialogOrMenuOpen());
    wxDialog box(parent, wxID_ANY, "Open");
    (new wxTextCtrl(&box, wxID_ANY))->SetFocus();
    return box.ShowModal() == wxID_OK ? document : std::string();
  }
};

// A header click's sort of many rows on `many`, Ctrl+O and Alt+F: the Open waits for the
// sort, and its turn comes while the File menu is open. Its file chooser, modal as the
// toolkit's, is answered with the third file.
class WaitingOpenTest : public RecentFilesTest {
 protected:
  void TearDown() override {
    if (GetHalvoryApp().DialogOrMenuOpen()) user_.Char(WXK_ESCAPE);
    script_.reset();
    RecentFilesTest::TearDown();
  }
  // True once the Open's turn has come with the menu open and it waits for it, noted so,
  // its chooser not shown.
  bool OpenWaitsForTheFileMenu() {
    view_ = StartOnManyAfterNamed();
    if (!view_) return false;
    auto owned = std::make_unique<ModalChooser>();
    chooser_ = owned.get();
    chooser_->document = third;
    SetPrompter(std::move(owned));
    prompter_ = nullptr;
    script_ = std::make_unique<DialogScript>([](wxDialog* dialog) { dialog->EndModal(wxID_OK); });
    // The keys go to the main window, its list under the pointer.
    const wxRect list = view_->GetScreenRect();
    user_.MouseMove(list.GetPosition() + wxPoint(list.width / 2, list.height / 2));
    if (!PumpWithin([&] { return XUser().HasFocus(Frame()); })) return false;
    view_->SortByColumn(view_->PositionOf(kKeywordsColumn));
    if (!view_->Sorting()) return false;
    Command(Frame(), cmd::kFileOpen);  // Ctrl+O
    user_.Char('f', wxMOD_ALT);
    if (!PumpWithin([&] { return GetHalvoryApp().DialogOrMenuOpen() || script_->shown > 0; }))
      return false;
    // The sort ends and the Open's turn comes: its chooser waits for the menu (or comes up).
    return PumpWithin(
               [&] {
                 return script_->shown > 0 ||
                        (!view_->Sorting() && view_->WaitNote() == "Open waits for the open menu");
               },
               std::chrono::seconds(50)) &&
           script_->shown == 0 && GetHalvoryApp().DialogOrMenuOpen();
  }
  // The chooser has come and gone, nothing waits and no menu is open.
  bool OpenDone() {
    return PumpWithin(
        [&] {
          return script_->shown > 0 && view_->WaitNote().empty() &&
                 !GetHalvoryApp().DialogOrMenuOpen();
        },
        std::chrono::seconds(50));
  }
  CHalvoryView* view_ = nullptr;
  ModalChooser* chooser_ = nullptr;
  std::unique_ptr<DialogScript> script_;
  wxUIActionSimulator user_;
};

// A waiting command's dialog does not open while a menu of the window is open: the Open's
// file chooser is held back while the File menu is open, and the menu's "2" (a recent file)
// is the menu's: it joins the line behind the Open. The chooser opens once the menu is
// closed: the file chosen (the third) opens, then the recent file.
TEST_F(WaitingOpenTest, AWaitingOpenLeavesTheFileMenuItsKeysAndTheRecentFileFollowsIt) {
  ASSERT_TRUE(OpenWaitsForTheFileMenu());
  user_.Char('2');
  ASSERT_TRUE(OpenDone());
  const wxFileHistory& history = GetHalvoryApp().Documents().History();
  EXPECT_EQ(chooser_->overAMenu, std::vector<bool>{false});
  EXPECT_EQ(Doc().GetPathName(), named);
  EXPECT_EQ(history.GetHistoryFile(0).utf8_string(), named);
  EXPECT_EQ(history.GetHistoryFile(1).utf8_string(), third);
}

// The menu the waiting Open's turn came in, closed with no choice (Esc): the Open goes on
// at once, its chooser over no menu, and opens the file chosen.
TEST_F(WaitingOpenTest, AWaitingOpenGoesOnOnceTheMenuIsClosedWithNoChoice) {
  ASSERT_TRUE(OpenWaitsForTheFileMenu());
  user_.Char(WXK_ESCAPE);
  ASSERT_TRUE(OpenDone());
  EXPECT_EQ(chooser_->overAMenu, std::vector<bool>{false});
  EXPECT_EQ(Doc().GetPathName(), third);
}

TEST_F(GuiTest, PlacementIsRestoredInsideTheScreenAndSavedAtClose) {
  {
    platform::FileProfile profile(profilePath_);
    WindowPlacement off;
    off.normal = {5000, 5000, 5600, 5400};  // a monitor that is gone
    WriteWindowPlacement(profile, off);
  }
  ASSERT_TRUE(Start());
  wxRect rect = Frame()->GetRect();
  EXPECT_GE(rect.x, 0);
  EXPECT_GE(rect.y, 0);
  EXPECT_LE(rect.GetRight(), 1280);
  EXPECT_LE(rect.GetBottom(), 1024);
  Stop();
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
  EXPECT_FALSE(Frame()->IsIconized());
}

// A picture's run takes the whole screen for its picture; the placement the user left
// stays stored.
TEST_F(GuiTest, AScreenshotRunKeepsTheStoredPlacement) {
  WindowPlacement before;
  before.normal = {40, 30, 640, 430};
  {
    platform::FileProfile profile(profilePath_);
    WriteWindowPlacement(profile, before);
  }
  CommandLine line;
  line.profilePath = profilePath_;
  line.screenshotPath = folder_ + "/picture.png";
  started_ = GetHalvoryApp().InitInstance(line);
  ASSERT_TRUE(started_);
  CloseSplash();
  // The run closes its window once the picture is saved.
  ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/picture.png"));
  Stop();
  EXPECT_EQ(ReadWindowPlacement(Profile(), WindowPlacement{}), before);
}

// A document named on the command line by a relative path is kept in the recent files by
// its absolute path, so that it opens from any folder.
TEST_F(GuiTest, ARelativeCommandLineDocumentIsRecentByItsAbsolutePath) {
  WriteDocument(folder_ + "/relative.bid", 2);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const std::string absolute = (std::filesystem::current_path() / "relative.bid").string();
  const bool started = Start("relative.bid");
  std::filesystem::current_path(was);
  ASSERT_TRUE(started);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  Stop();
  EXPECT_EQ(Profile().GetString("Recent File List", "File1", ""), absolute);
}

// A document named on the command line by a relative path is named by its absolute path
// in the messages, as the recent files name it and as a document opened any other way is
// named: the save question, and the report of one that does not open.
TEST_F(GuiTest, ARelativeCommandLineDocumentIsNamedByItsAbsolutePath) {
  std::filesystem::create_directories(folder_ + "/run");
  WriteDocument(folder_ + "/run/rel.bid", 2);
  const std::filesystem::path was = std::filesystem::current_path();
  const auto startIn = [&](const std::string& folder, const std::string& document) {
    std::filesystem::current_path(folder);
    const bool started = Start(document);
    std::filesystem::current_path(was);
    return started;
  };
  const std::string absolute = (std::filesystem::path(folder_) / "run" / "rel.bid").lexically_normal();
  ASSERT_TRUE(startIn(folder_, "run/rel.bid"));
  Doc().GetBidList().RemoveIf(
      [last = Doc().GetBidList().back().get()](const Bump& item) { return &item == last; });
  Doc().SetModifiedFlag();
  prompter_->answers = {wxCANCEL};
  EXPECT_FALSE(Frame()->Close());
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{"Save changes to " + absolute + "?"});
  // Saved where it was read, whatever the working folder is now.
  Command(Frame(), cmd::kFileSave);
  EXPECT_EQ(ItemsInFile(absolute), 1);
  Stop();

  prompter_->asked.clear();
  EXPECT_FALSE(startIn(folder_ + "/run", "./sub/../missing.bid"));
  ASSERT_EQ(prompter_->asked.size(), 1u);
  const std::string opening =
      std::string(kFailedToOpenDocument) + "\n" + folder_ + "/run/missing.bid: ";
  EXPECT_EQ(prompter_->asked[0].substr(0, opening.size()), opening) << prompter_->asked[0];
  GetHalvoryApp().ExitInstance();
}

TEST_F(GuiTest, PreferencesCancelAfterFailedValidationKeepsTheColumnOrder) {
  ASSERT_TRUE(Start());
  const std::vector<int> before = Frame()->View()->GetSettings().ColumnOrder();
  DialogScript script([](wxDialog* dialog) {
    auto* prefs = dynamic_cast<PreferencesDlg*>(dialog);
    ASSERT_NE(prefs, nullptr);
    Click(prefs, pref::kDown);  // "Rank" moves below "Rank Target"
    static_cast<wxTextCtrl*>(prefs->FindWindow(pref::kThreadCount))->SetValue("0");
    Click(prefs, wxID_OK);  // refused: the range message, the dialog stays
    EXPECT_TRUE(prefs->IsModal());
    // The refused field has the focus, as the bid sheet's refused fields do.
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == prefs->FindWindow(pref::kThreadCount); }));
    // The words at the slider's ends keep clear of the group's frame.
    wxWindow* fast = prefs->FindWindow(pref::kFastLabel);
    wxWindow* slow = prefs->FindWindow(pref::kSlowLabel);
    ASSERT_TRUE(fast && slow);
    const wxSize inside = slow->GetParent()->GetClientSize();
    EXPECT_GE(inside.x - slow->GetRect().GetRight(), 6) << inside.x << " " << slow->GetRect().GetRight();
    EXPECT_GE(fast->GetRect().GetLeft(), 6);
    Click(prefs, wxID_CANCEL);
  });
  Command(Frame(), cmd::kPreferences);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{"Run Thread Count: Please enter an integer between 1 and 48."});
  EXPECT_EQ(Frame()->View()->GetSettings().ColumnOrder(), before);
  EXPECT_EQ(Frame()->View()->GetSettings().threadCount, 16);
}

TEST_F(GuiTest, PreferencesOkStoresTheSettingsAndTheColumnOrder) {
  ASSERT_TRUE(Start());
  DialogScript script([](wxDialog* dialog) {
    auto* threads = static_cast<wxTextCtrl*>(dialog->FindWindow(pref::kThreadCount));
    Click(dialog, pref::kDown);
    threads->SetValue("7");
    // The chosen folder goes in, and typed values not yet taken return to theirs.
    Click(dialog, pref::kEventBrowse);
    EXPECT_EQ(threads->GetValue(), "16");
    threads->SetValue("5");
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kPreferences);
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{
                "The settings changes will not take effect until you restart Halvory. "});
  EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 5);
  EXPECT_EQ(Profile().GetString("Settings", "logEventsPath", ""), "/chosen/folder");
  EXPECT_EQ(Profile().GetInt("ColumnOrder", "Rank", -1), 2);
  EXPECT_EQ(Profile().GetInt("ColumnOrder", "Rank Target", -1), 1);
}

TEST_F(GuiTest, PreferencesSayARestartIsNeededExactlyWhenAStartSettingChanged) {
  // The column order alone is taken at the next start; the row shading at once.
  const std::string restart = "The settings changes will not take effect until you restart Halvory. ";
  struct Case {
    const char* name;
    std::function<void(wxDialog*)> edit;
    std::vector<std::string> asked;
  } cases[] = {
      {"column order", [](wxDialog* d) { Click(d, pref::kDown); }, {restart}},
      {"row shading",
       [](wxDialog* d) {
         auto* check = static_cast<wxCheckBox*>(d->FindWindow(pref::kAlternateRows));
         check->SetValue(!check->GetValue());
       },
       {}},
      {"nothing", [](wxDialog*) {}, {}},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    prompter_->asked.clear();
    DialogScript script([&](wxDialog* dialog) {
      c.edit(dialog);
      Click(dialog, wxID_OK);
    });
    Command(Frame(), cmd::kPreferences);
    EXPECT_EQ(prompter_->asked, c.asked) << c.name;
  }
  EXPECT_EQ(Profile().GetInt("ColumnOrder", "Rank", -1), 2);
}

TEST_F(GuiTest, ApiKeyIsStoredTrimmed) {
  ASSERT_TRUE(Start());
  DialogScript script([](wxDialog* dialog) {
    // Typing goes to the key at once.
    EXPECT_EQ(wxWindow::FindFocus(), dialog->FindWindow(kApiKeyEdit));
    static_cast<wxTextCtrl*>(dialog->FindWindow(kApiKeyEdit))->SetValue("  abc-123 \t");
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kApiKey);
  EXPECT_EQ(Profile().GetString("Settings", "APIKey", "?"), "abc-123");
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{"The new API Key will not take effect until you restart "
                                     "Halvory. "});
}

// A damaged profile is told whole, in one box however often the clock ticks, and the
// program's first write repairs it (the file as it was is kept beside it).
TEST_F(GuiTest, ADamagedProfileIsReportedOnceInABoxAndRepaired) {
  platform::TakeProfileWarning();  // nothing left over from earlier tests
  const std::string damaged = "\x01\x02 this is not a profile\n[unclosed\n";
  std::ofstream(profilePath_) << damaged;
  ASSERT_TRUE(Start());
  const auto boxes = [&] {
    return std::count_if(prompter_->asked.begin(), prompter_->asked.end(), [&](const std::string& text) {
      return text.find("not a profile") != std::string::npos && text.find(profilePath_) != std::string::npos;
    });
  };
  EXPECT_TRUE(PumpUntil([&] { return boxes() == 1; }));
  for (int tick = 0; tick < 5; ++tick)
    platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_SHOW_TIME_PANE);
  Pump(20);
  EXPECT_EQ(boxes(), 1);
  Stop();
  std::ifstream repaired(profilePath_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(repaired)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("not a profile"), std::string::npos);
  std::ifstream kept(profilePath_ + ".corrupt", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
            damaged);
  platform::TakeProfileWarning();  // the repair's word stays with this test
}

}  // namespace
}  // namespace halvory::ui

// The application against its own faults, in a real window: a fault that escapes a
// handler is caught at the event loop, logged with what was being handled and said once,
// and the document can still be saved; the end takes every window down before what the
// windows use, whatever the program was doing.

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/timer.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/fakes/analytics_fake.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/common/command_ids.h"
#include "ui/common/internal_errors.h"
#include "ui/common/message_router.h"
#include "ui/common/posted_call.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {
namespace {

// The faults thrown in a burst: a standard exception, then one of no standard type.
void ThrowFault(int number) {
  if (number == 0) throw std::runtime_error("the handler broke");
  throw 7;
}

// The event log's day files in `folder`.
std::vector<std::string> EventLogFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("HalvoryZavi_Event_Log_", 0) == 0)
      files.push_back(entry.path().string());
  return files;
}

// The lines of `files` that tell of an internal error.
std::vector<std::string> InternalErrorLines(const std::vector<std::string>& files) {
  std::vector<std::string> lines;
  for (const std::string& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (line.find("Internal error while handling") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// The user's state folder of a test, put back when the test ends.
class StateFolder {
 public:
  explicit StateFolder(const std::string& path) {
    if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~StateFolder() {
    if (old_)
      setenv("XDG_STATE_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

 private:
  std::optional<std::string> old_;
};

// Each way a handler runs: from the X server (a paint), from the toolkit's timer, as a
// menu command, as a message posted from a worker thread, as a call posted to the window
// thread. Each throws twice in a row; the program goes on, says it once naming the event
// log's file, logs both with what was being handled (a command by its menu text, a posted
// call by what it was posted for), and saves the whole document.
TEST_F(GuiTest, AFaultInAnyHandlerIsLoggedSaidOnceAndTheDocumentStillSaves) {
  struct Route {
    const char* name;
    std::string place;  // what the log names as being handled
    // Arms the handler that throws `throws` times (counted in `thrown`).
    std::function<void(int& thrown)> arm;
  };
  std::vector<std::unique_ptr<wxTimer>> timers;
  Route routes[] = {
      {"paint", "a paint in wxWindow:",
       [](int& thrown) {
         auto* pane = new wxWindow(Frame(), wxID_ANY, wxPoint(0, 0), wxSize(40, 40));
         pane->Bind(wxEVT_PAINT, [&thrown](wxPaintEvent& event) {
           wxPaintDC dc(static_cast<wxWindow*>(event.GetEventObject()));
           if (thrown < 2) ThrowFault(thrown++);
         });
         pane->Refresh();
         // Drawn again after the first fault: the second comes from the next paint.
         pane->Bind(wxEVT_IDLE, [pane, &thrown](wxIdleEvent&) {
           if (thrown == 1) pane->Refresh();
         });
       }},
      {"timer", "a timer (id ",
       [&timers](int& thrown) {
         timers.push_back(std::make_unique<wxTimer>(Frame()));
         wxTimer* timer = timers.back().get();
         Frame()->Bind(
             wxEVT_TIMER,
             [timer, &thrown](wxTimerEvent&) {
               if (thrown == 2) timer->Stop();
               if (thrown < 2) ThrowFault(thrown++);
             },
             timer->GetId());
         timer->Start(10);
       }},
      {"posted message", "posted message 4242 (",
       [](int& thrown) {
         const platform::SinkId sink = GetHalvoryApp().Router().Add(
             [&thrown](const platform::Message&) { ThrowFault(thrown++); });
         std::thread([sink] {
           platform::Notifier::Instance().Post(sink, 4242, 1);
           platform::Notifier::Instance().Post(sink, 4242, 2);
         }).join();
       }},
      {"menu command", "the command \"View Reports\" (32837) in halvory::ui::CMainFrame",
       [](int& thrown) {
         // Before the frame's own handling of the command, as a handler of it that fails.
         Frame()->Bind(
             wxEVT_MENU, [&thrown](wxCommandEvent&) { ThrowFault(thrown++); },
             WxId(cmd::kViewReports));
         for (int i = 0; i < 2; ++i)
           Frame()->GetEventHandler()->QueueEvent(
               new wxCommandEvent(wxEVT_MENU, WxId(cmd::kViewReports)));
       }},
      {"posted call", "a posted call to the test's call",
       [](int& thrown) {
         PostCall(*Frame(), "the test's call", [&thrown] { ThrowFault(thrown++); });
         PostCall(*Frame(), "the test's call", [&thrown] { ThrowFault(thrown++); });
       }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const std::string logs = folder_ + "/log-" + route.name;
    std::filesystem::create_directories(logs);
    {
      platform::FileProfile profile(profilePath_);
      profile.WriteInt("Settings", "logEvents", 1);
      profile.WriteString("Settings", "logEventsPath", logs);
    }
    const std::string path = folder_ + "/three.bid";
    WriteDocument(path, 3);
    prompter_->asked.clear();
    ASSERT_TRUE(Start(path));
    CloseSplash();

    int thrown = 0;
    route.arm(thrown);
    ASSERT_TRUE(PumpUntil([&] { return thrown == 2 && !prompter_->asked.empty(); }));
    Pump(20);

    // The program runs and said it once, naming the event log's file.
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->IsShown());
    const std::vector<std::string> files = EventLogFiles(logs);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(prompter_->asked, std::vector<std::string>{InternalErrorText(files[0])});
    // Both faults are in the event log, with what was being handled.
    const std::vector<std::string> lines = InternalErrorLines(files);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
      EXPECT_NE(line.find("while handling " + route.place), std::string::npos) << line;
    EXPECT_NE(lines[0].find("std::runtime_error: the handler broke"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("an exception of an unknown type"), std::string::npos) << lines[1];

    // The document is still there and is saved whole.
    Bump source;
    source.SetKeyword("added after the fault");
    Doc().GetBidList().push_back(CreateBumpForEngine(30, source));
    Doc().SetModifiedFlag();
    Command(Frame(), cmd::kFileSave);
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_EQ(ItemsInFile(path), 4);
    EXPECT_EQ(prompter_->asked.size(), 1u);
    timers.clear();
    Stop();
  }
}

// With the default settings (the event log off) an internal error still goes to a file the
// user can find, the error file in the user's state folder, and the box names it. A paint
// that throws on every paint is written its first few times and counted once at the end;
// a posted call's fault names what the call was posted for.
TEST_F(GuiTest, WithTheEventLogOffAFaultGoesToTheErrorFileTheBoxNamesAndRepeatsAreCounted) {
  const StateFolder state(folder_ + "/state");
  const std::string errorFile = folder_ + "/state/halvory/HalvoryZavi_Errors.txt";
  ASSERT_TRUE(Start());
  CloseSplash();
  ASSERT_EQ(Profile().GetInt("Settings", "logEvents", 0), 0);

  constexpr int kPaints = 10;
  int thrown = 0;
  auto* pane = new wxWindow(Frame(), wxID_ANY, wxPoint(0, 0), wxSize(40, 40));
  pane->Bind(wxEVT_PAINT, [&thrown](wxPaintEvent& event) {
    wxPaintDC dc(static_cast<wxWindow*>(event.GetEventObject()));
    if (thrown < kPaints) {
      ++thrown;
      throw std::runtime_error("the paint broke");
    }
  });
  pane->Bind(wxEVT_IDLE, [pane, &thrown](wxIdleEvent&) {
    if (thrown < kPaints) pane->Refresh();
  });
  pane->Refresh();
  ASSERT_TRUE(PumpUntil([&] { return thrown == kPaints && !prompter_->asked.empty(); }));
  PostCall(*Frame(), "the test's own call", [] { throw std::logic_error("the call broke"); });
  Pump(20);
  pane->Destroy();

  // The box names the file, which holds the paint's first few lines and the call's.
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{InternalErrorText(errorFile)});
  EXPECT_NE(prompter_->asked.at(0).find(errorFile), std::string::npos);
  std::vector<std::string> lines = InternalErrorLines({errorFile});
  EXPECT_EQ(Containing(lines, "while handling a paint in wxWindow:").size(),
            static_cast<size_t>(InternalErrorRepeats::kWrittenRepeats));
  EXPECT_EQ(Containing(lines, "while handling a posted call to the test's own call: "
                              "std::logic_error: the call broke")
                .size(),
            1u);
  // Nothing went to an event log.
  EXPECT_TRUE(EventLogFiles(folder_ + "/state/halvory").empty());

  // At the end, one line counts the paint's repeats.
  Stop();
  lines = InternalErrorLines({errorFile});
  EXPECT_EQ(lines.size(), InternalErrorRepeats::kWrittenRepeats + 2u);
  const std::vector<std::string> counted = Containing(lines, " more times, not written each time.");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_NE(counted[0].find("a paint in wxWindow: std::runtime_error: the paint broke. The "
                            "program went on. It happened " +
                            std::to_string(kPaints - InternalErrorRepeats::kWrittenRepeats) +
                            " more times"),
            std::string::npos)
      << counted[0];
}

// A toolkit assertion (a window let go of the mouse it never held) shows no box of the
// toolkit's, which would stop the program until someone answers it: it is an internal
// error, written to the file the program's own box names (said once), and the program
// goes on.
TEST_F(GuiTest, AToolkitAssertionIsWrittenAsAnInternalErrorAndShowsNoBoxOfItsOwn) {
  const StateFolder state(folder_ + "/state");
  const std::string errorFile = folder_ + "/state/halvory/HalvoryZavi_Errors.txt";
  ASSERT_TRUE(Start());
  CloseSplash();
  // The program's own handling, as it runs outside the tests.
  const wxAssertHandler_t tests = wxTheAssertHandler;
  wxSetDefaultAssertHandler();
  Frame()->View()->ReleaseMouse();
  wxSetAssertHandler(tests);
  ASSERT_TRUE(PumpUntil([&] { return !prompter_->asked.empty(); }));
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{InternalErrorText(errorFile)});
  // Each of the toolkit's checks that failed on the way is a line.
  const std::vector<std::string> lines = InternalErrorLines({errorFile});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Containing(lines, "a toolkit assertion failed").size(), lines.size());
  EXPECT_EQ(static_cast<size_t>(GetHalvoryApp().InternalErrorCount()), lines.size());
  // The program goes on.
  EXPECT_TRUE(Frame()->IsShown() && !Frame()->IsClosing());
}

// The states the end must handle, each reached from a started program whose engine and
// reporting service are fakes (engines[0] the engine, engines[1] the service).
struct ExitState {
  const char* name;
  std::function<void(std::vector<fakes::RunningEngineFake>& engines)> reach;
};

AnalyticsDisplayDlg* ViewReports() {
  Command(GetHalvoryApp().MainFrame(), cmd::kViewReports);
  return GetHalvoryApp().Analytics();
}

bool ReportShown(AnalyticsDisplayDlg* window) {
  TreeListCtrl* list = window->List(window->ReportType());
  return list->GetItemCount() > 0 && !list->Lines().Loading();
}

std::vector<ExitState> ExitStates() {
  return {
      {"idle", [](auto&) {}},
      {"items running",
       [](auto& engines) {
         engines[0].server->SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
         Command(GetHalvoryApp().MainFrame(), cmd::kStartAll);
         ASSERT_TRUE(PumpUntil([&] { return !engines[0].server->Requests().empty(); }));
       }},
      {"report being read",
       [](auto& engines) {
         engines[1].server->SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
         ASSERT_NE(ViewReports(), nullptr);
         ASSERT_TRUE(PumpUntil([&] { return !engines[1].server->Requests().empty(); }));
       }},
      {"analytics open",
       [](auto&) {
         AnalyticsDisplayDlg* window = ViewReports();
         ASSERT_NE(window, nullptr);
         ASSERT_TRUE(PumpUntil([&] { return ReportShown(window); }));
       }},
      {"analytics hidden",
       [](auto&) {
         AnalyticsDisplayDlg* window = ViewReports();
         ASSERT_NE(window, nullptr);
         ASSERT_TRUE(PumpUntil([&] { return ReportShown(window); }));
         window->Hide();
       }},
      {"analytics closed",
       [](auto&) {
         AnalyticsDisplayDlg* window = ViewReports();
         ASSERT_NE(window, nullptr);
         ASSERT_TRUE(PumpUntil([&] { return ReportShown(window); }));
         window->Close();
         Pump();
       }},
      {"in the tray",
       [](auto&) {
         Command(GetHalvoryApp().MainFrame(), cmd::kMinimizeToTray);
         Pump(10);
       }},
  };
}

// Starts the fakes in `engines` for the profile in `folder` and writes a document they
// serve; its path.
std::string ServedDocument(const std::string& folder, const std::string& profilePath,
                           std::vector<fakes::RunningEngineFake>& engines) {
  {
    platform::FileProfile profile(profilePath);
    engines = fakes::StartEngineFakes(
        {*fakes::FindEngineFake("411web"), fakes::AnalyticsServiceFake()}, profile);
    profile.WriteString("Analytics", "reportPath", folder + "/reports");
  }
  const std::string path = folder + "/served.bid";
  WriteServedDocument(path, {"red shoes", "blue widgets"});
  return path;
}

// The program started on a document the fakes serve, taken to one of the end's states.
class ExitStateTest : public GuiTest {
 protected:
  void Reach(const ExitState& state) {
    engines_.clear();
    ASSERT_TRUE(Start(ServedDocument(folder_, profilePath_, engines_)));
    CloseSplash();
    state.reach(engines_);
  }
  std::vector<fakes::RunningEngineFake> engines_;
};

// The end as the toolkit runs it when its loop ends with windows still up (OnExit, then
// the toolkit's own cleanup of what is left): every top-level window is closed and
// destroyed before the router, the document and the statics go, whatever the program
// was doing. Under the sanitizers a window that outlived them fails the whole program.
TEST_F(ExitStateTest, TheEndTakesEveryWindowDownFirstInEveryState) {
  for (const ExitState& state : ExitStates()) {
    SCOPED_TRACE(state.name);
    Reach(state);
    if (HasFatalFailure()) return;

    GetHalvoryApp().ExitInstance();
    started_ = false;
    EXPECT_TRUE(wxTopLevelWindows.empty());
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_EQ(GetHalvoryApp().Analytics(), nullptr);
    EXPECT_FALSE(GetHalvoryApp().HasRouter());
    // The view's and the window's own ends ran: their settings were written.
    EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 16);
  }
}

// A signal to end, taken by the program's own handler, closes the main window as a close
// without the save question does in every state (the analytics window's too), with a
// modified document left unsaved; the end then takes every window down first. (The
// program itself, asked by a signal from outside, is tried in end_signal_gui_test.cpp.)
TEST_F(ExitStateTest, ASignalToEndClosesTheMainWindowWithoutTheQuestionInEveryState) {
  for (const ExitState& state : ExitStates()) {
    SCOPED_TRACE(state.name);
    Reach(state);
    if (HasFatalFailure()) return;
    Doc().SetModifiedFlag();
    prompter_->asked.clear();

    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
    EXPECT_EQ(GetHalvoryApp().Analytics(), nullptr);
    EXPECT_TRUE(prompter_->asked.empty());
    EXPECT_EQ(ItemsInFile(folder_ + "/served.bid"), 2);
    GetHalvoryApp().ExitInstance();
    started_ = false;
    EXPECT_TRUE(wxTopLevelWindows.empty());
    EXPECT_EQ(Profile().GetInt("Settings", "threadCount", 0), 16);
    EXPECT_NE(Profile().GetInt("Window", "right", -1), -1);
  }

  // With a dialog up, its own loop running, the dialog ends first as a Cancel would end
  // it (nothing it would store is stored), then the main window closes.
  SCOPED_TRACE("a dialog up");
  Reach(ExitStates().front());
  if (HasFatalFailure()) return;
  prompter_->asked.clear();
  int answer = 0;
  DialogScript script([&](wxDialog*) { answer = raise(SIGTERM) == 0 ? 1 : -1; });
  Command(Frame(), cmd::kApiKey);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(answer, 1);
  ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }));
  GetHalvoryApp().ExitInstance();
  started_ = false;
  EXPECT_TRUE(wxTopLevelWindows.empty());
  EXPECT_TRUE(prompter_->asked.empty());  // no "will not take effect" after an OK
}

}  // namespace
}  // namespace halvory::ui

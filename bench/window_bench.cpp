// The desktop program itself under load, in a real window on a private X server: the
// application object, its frame, tool bar and bid list, the main loop with its idle and
// update-UI passes and painting, 48 bid workers and the fake engines on 127.0.0.1.
//
// A 5 ms probe timer on the main loop records the longest gap between two of its ticks:
// the longest the window could not answer (goal: 16 ms, one frame, at 10 000 items).
// Reported per scenario:
//   run_*         Start All on 10 000 items until every item was checked: longest_gap_ms,
//                 ticks (probe ticks seen), seconds; with no row selected and with all
//   open          start to the window showing every row of the document: open_ms
//                 (goal: 1 s at 100 000 items)
//   stop_all      the Stop All command while the items run: stop_all_ms (window-thread
//                 time; goal: 100 ms at 100 000 items)
//   close         closing the window while the items run, until it is gone: close_ms
//                 (goal: 100 ms at 100 000 items)
//
// Run by hand: build/bench/window_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "engine/program_statics.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/command_ids.h"
#include "ui/halvory_app.h"
#include "ui/halvory_view.h"
#include "ui/main_frame.h"
#include "ui/prompter.h"
#include "ui/tests/gui/x_server.h"

namespace halvory {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Every question is answered Yes.
class YesPrompter : public ui::Prompter {
 public:
  int MessageBox(const std::string&, long, wxWindow*) override { return wxYES; }
  std::string ChooseDocument(bool, const std::string&, wxWindow*) override { return {}; }
  std::string ChooseFolder(const std::string&, const std::string&, wxWindow*) override {
    return {};
  }
};

// The main loop, run until `done` holds (looked at every 50 ms) or `limit` passes, with
// the probe timer measuring it.
struct LoopFigures {
  double longestGapMs = 0;
  long ticks = 0;
  double seconds = 0;
};
LoopFigures RunLoop(const std::function<bool()>& done, std::chrono::seconds limit) {
  wxGUIEventLoop loop;
  LoopFigures figures;
  wxTimer probe;
  Clock::time_point last = Clock::now();
  const Clock::time_point start = last;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const Clock::time_point now = Clock::now();
    figures.longestGapMs = std::max(figures.longestGapMs, Ms(now - last));
    last = now;
    ++figures.ticks;
  });
  wxTimer check;
  check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (done() || Clock::now() - start > limit) loop.Exit();
  });
  probe.Start(5);
  check.Start(50);
  loop.Run();
  probe.Stop();
  check.Stop();
  figures.seconds = Ms(Clock::now() - start) / 1000;
  return figures;
}

class Session {
 public:
  explicit Session(int items) {
    folder_ = std::string(std::getenv("HALVORY_GUI_HOME")) + "/s" + std::to_string(++count_);
    std::filesystem::create_directories(folder_);
    profile_ = folder_ + "/profile.ini";
    {
      platform::FileProfile profile(profile_);
      profile.WriteInt("Settings", "threadCount", 48);
      engines_ = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
    }
    document_ = folder_ + "/items.bid";
    BumpList list;
    for (int i = 0; i < items; ++i) {
      Bump source;
      source.SetKeyword(i % 3 == 0 ? "blue widgets" : "keyword " + std::to_string(4 + i % 200));
      source.SetDomain("shop.halvory.example");
      source.SetUserName("ann");
      source.SetPassword("pw");
      source.SetState(ItemState::Watch);
      source.SetTargetRank(1);
      source.SetBidMax(1.00);
      list.push_back(CreateBumpForEngine(14, source));
    }
    std::ofstream(document_, std::ios::binary) << WriteBidList(list);
  }
  ~Session() {
    if (auto* frame = ui::GetHalvoryApp().MainFrame()) {
      frame->Close(true);
      RunLoop([] { return ui::GetHalvoryApp().MainFrame() == nullptr; }, std::chrono::seconds(60));
    }
    if (started_) ui::GetHalvoryApp().ExitInstance();
    platform::SetAppProfile(nullptr);
  }

  // Start to a window that shows every row; the figure is its time.
  double Open() {
    ui::CommandLine line;
    line.profilePath = profile_;
    line.documentPath = document_;
    const Clock::time_point start = Clock::now();
    started_ = ui::GetHalvoryApp().InitInstance(line);
    if (!started_) return -1;
    const double ms = Ms(Clock::now() - start);
    ProgramStatics::Current().changeLists.SetRunPause(std::chrono::milliseconds(0));
    return ms;
  }
  static ui::CMainFrame* Frame() { return ui::GetHalvoryApp().MainFrame(); }
  static bool Checked() {
    for (const auto& item : ui::GetHalvoryApp().Documents().Doc().GetBidList())
      if (item->GetRunning()) return false;
    return true;
  }
  static void Command(int command) {
    wxCommandEvent event(wxEVT_MENU, ui::WxId(command));
    Frame()->ProcessWindowEvent(event);
  }

 private:
  static inline int count_ = 0;
  std::string folder_, profile_, document_;
  std::vector<fakes::RunningEngineFake> engines_;
  bool started_ = false;
};

void Run(benchmark::State& state, bool selectAll) {
  for (auto _ : state) {
    Session session(static_cast<int>(state.range(0)));
    if (session.Open() < 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    RunLoop([] { return false; }, std::chrono::seconds(1));  // splash, first paints
    if (selectAll) Session::Command(ui::cmd::kSelectAll);
    Session::Command(ui::cmd::kStartAll);
    const LoopFigures figures = RunLoop(&Session::Checked, std::chrono::seconds(120));
    state.counters["longest_gap_ms"] = figures.longestGapMs;
    state.counters["ticks"] = static_cast<double>(figures.ticks);
    state.counters["seconds"] = figures.seconds;
    state.counters["checked"] = Session::Checked();
  }
}

void BM_RunNothingSelected(benchmark::State& state) {
  Run(state, false);
}
void BM_RunAllSelected(benchmark::State& state) {
  Run(state, true);
}

void BM_OpenStopAllClose(benchmark::State& state) {
  for (auto _ : state) {
    Session session(static_cast<int>(state.range(0)));
    const double open = session.Open();
    if (open < 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    const LoopFigures shown = RunLoop([] { return false; }, std::chrono::seconds(1));
    Session::Command(ui::cmd::kSelectAll);
    Session::Command(ui::cmd::kStartAll);
    RunLoop([] { return false; }, std::chrono::seconds(2));
    Clock::time_point start = Clock::now();
    Session::Command(ui::cmd::kStopAll);
    const double stopAll = Ms(Clock::now() - start);
    Session::Command(ui::cmd::kStartAll);
    RunLoop([] { return false; }, std::chrono::seconds(2));
    start = Clock::now();
    Session::Frame()->Close(true);
    RunLoop([] { return Session::Frame() == nullptr; }, std::chrono::seconds(60));
    const double close = Ms(Clock::now() - start);
    state.counters["open_ms"] = open;
    state.counters["first_second_longest_gap_ms"] = shown.longestGapMs;
    state.counters["stop_all_ms"] = stopAll;
    state.counters["close_ms"] = close;
  }
}

BENCHMARK(BM_RunNothingSelected)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RunAllSelected)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OpenStopAllClose)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace halvory

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  halvory::testing::PrivateDesktop desktop;
  if (!desktop.Start("/tmp/")) {
    std::cerr << "Could not start Xvfb (is it installed?)\n";
    return 2;
  }
  halvory::ui::SetPrompter(std::make_unique<halvory::YesPrompter>());
  wxApp::SetInstance(new halvory::ui::CHalvoryApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv)) return 2;
  delete wxLog::SetActiveTarget(new wxLogStderr);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  halvory::ui::SetPrompter(nullptr);
  wxEntryCleanup();
  return 0;
}

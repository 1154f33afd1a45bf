// The desktop program itself under load, in a real window on a private X server: the
// application object, its frame, tool bar and bid list, the main loop with its idle and
// update-UI passes and painting, 48 bid workers and the fake engines on 127.0.0.1.
//
// A 5 ms probe timer on the main loop records the longest gap between two of its ticks:
// the longest the window could not answer (goal: 16 ms, one frame, at 10 000 items), and
// the most CPU time the window thread itself used between two ticks (the part of a gap
// that is the program's own work, not the machine's other load).
// Reported per scenario:
//   run_*         Start All on 10 000 items until every item was checked: longest_gap_ms,
//                 longest_busy_ms, ticks (probe ticks seen), seconds; with no row selected
//                 and with all (select_all_*: the repaint of Ctrl+A itself, just before)
//   first_second_ the first second after the window opened (its first paints)
//   open          start to the window showing every row of the document: open_ms
//                 (goal: 1 s at 100 000 items)
//   refresh       the Refresh command (every row rebuilt and sorted): refresh_ms (goal:
//                 30 ms at 10 000 items)
//   stop_all      the Stop All command while the items run: stop_all_ms, stop_all_cpu_ms
//                 (the window thread's CPU time; goal: 100 ms at 100 000 items)
//   close         closing the window while the items run, until it is gone: close_ms
//                 (wall, with the wait for the workers' last steps), close_cpu_ms (the
//                 window thread's own time; goal: 100 ms at 100 000 items)
// The *_cpu_ms figures count the window thread's own work; the wall figures also hold
// whatever else the machine was doing.
//
// Run by hand: build/bench/window_bench [--benchmark_filter=...]
// With WINDOW_BENCH_STRETCHES=1 in the environment each loop also prints, to standard
// error, the CLOCK_MONOTONIC times (s) of its longest busy stretch and its longest gap
// (and the close its own), to pick them out of `perf record -k CLOCK_MONOTONIC` samples
// of the window thread (`perf script --tid <pid> --time <from>,<to>`).

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "ui/app/command_ids.h"
#include "ui/app/document_controller.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_frame.h"
#include "ui/dialogs/prompter.h"
#include "ui/list/halvory_view.h"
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
  double longestGapMs = 0;     // wall time between two ticks
  double longestBusyMs = 0;    // the window thread's own CPU time between two ticks
  long ticks = 0;
  double seconds = 0;
  Clock::time_point busyFrom{}, busyTo{};  // the longest busy stretch
  Clock::time_point gapFrom{}, gapTo{};    // the longest gap
};

// The CPU time the calling thread has used.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}
LoopFigures RunLoop(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  wxGUIEventLoop loop;
  LoopFigures figures;
  wxTimer probe;
  Clock::time_point last = Clock::now();
  double lastCpu = ThreadCpuMs();
  const Clock::time_point start = last;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const Clock::time_point now = Clock::now();
    const double cpu = ThreadCpuMs();
    if (Ms(now - last) > figures.longestGapMs) {
      figures.longestGapMs = Ms(now - last);
      figures.gapFrom = last;
      figures.gapTo = now;
    }
    if (cpu - lastCpu > figures.longestBusyMs) {
      figures.longestBusyMs = cpu - lastCpu;
      figures.busyFrom = last;
      figures.busyTo = now;
    }
    last = now;
    lastCpu = cpu;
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
  if (std::getenv("WINDOW_BENCH_STRETCHES")) {
    const auto at = [](Clock::time_point t) {
      return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    std::fprintf(stderr, "longest busy stretch %.3f ms CPU: %.6f .. %.6f\n",
                 figures.longestBusyMs, at(figures.busyFrom), at(figures.busyTo));
    std::fprintf(stderr, "longest gap %.3f ms: %.6f .. %.6f\n", figures.longestGapMs,
                 at(figures.gapFrom), at(figures.gapTo));
  }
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
    if (selectAll) {
      // Ctrl+A repaints every row on screen at once: its own figure, before the run.
      Session::Command(ui::cmd::kSelectAll);
      const LoopFigures selected = RunLoop([] { return false; }, std::chrono::milliseconds(300));
      state.counters["select_all_gap_ms"] = selected.longestGapMs;
      state.counters["select_all_busy_ms"] = selected.longestBusyMs;
    }
    Session::Command(ui::cmd::kStartAll);
    const LoopFigures figures = RunLoop(&Session::Checked, std::chrono::seconds(120));
    state.counters["longest_gap_ms"] = figures.longestGapMs;
    state.counters["longest_busy_ms"] = figures.longestBusyMs;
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

// Runs `step` and returns its wall time; `cpuMs` gets the window thread's CPU time of it.
double Timed(const std::function<void()>& step, double& cpuMs) {
  const double cpu = ThreadCpuMs();
  const Clock::time_point start = Clock::now();
  step();
  cpuMs = ThreadCpuMs() - cpu;
  return Ms(Clock::now() - start);
}

void BM_OpenStopAllClose(benchmark::State& state) {
  for (auto _ : state) {
    Session session(static_cast<int>(state.range(0)));
    double openCpu = 0, refreshCpu = 0, stopCpu = 0, closeCpu = 0;
    double open = -1;
    Timed([&] { open = session.Open(); }, openCpu);
    if (open < 0) {
      state.SkipWithError("the program did not start");
      return;
    }
    const LoopFigures shown = RunLoop([] { return false; }, std::chrono::seconds(1));
    const double refresh = Timed([] { Session::Command(ui::cmd::kRefresh); }, refreshCpu);
    Session::Command(ui::cmd::kSelectAll);
    Session::Command(ui::cmd::kStartAll);
    RunLoop([] { return false; }, std::chrono::seconds(2));
    const double stopAll = Timed([] { Session::Command(ui::cmd::kStopAll); }, stopCpu);
    Session::Command(ui::cmd::kStartAll);
    RunLoop([] { return false; }, std::chrono::seconds(2));
    // Close: the window thread's time from the close to the frame gone, the wait for
    // the workers' last steps included in the wall figure only.
    const double cpuBefore = ThreadCpuMs();
    const Clock::time_point start = Clock::now();
    Session::Frame()->Close(true);
    RunLoop([] { return Session::Frame() == nullptr; }, std::chrono::seconds(60));
    closeCpu = ThreadCpuMs() - cpuBefore;
    const double close = Ms(Clock::now() - start);
    if (std::getenv("WINDOW_BENCH_STRETCHES"))
      std::fprintf(stderr, "close: %.6f .. %.6f\n",
                   std::chrono::duration<double>(start.time_since_epoch()).count(),
                   std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    state.counters["open_ms"] = open;
    state.counters["open_cpu_ms"] = openCpu;
    state.counters["first_second_longest_gap_ms"] = shown.longestGapMs;
    state.counters["first_second_longest_busy_ms"] = shown.longestBusyMs;
    state.counters["refresh_ms"] = refresh;
    state.counters["refresh_cpu_ms"] = refreshCpu;
    state.counters["stop_all_ms"] = stopAll;
    state.counters["stop_all_cpu_ms"] = stopCpu;
    state.counters["close_ms"] = close;
    state.counters["close_cpu_ms"] = closeCpu;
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

// The bid list under load, without a screen: 10 000 items of an engine that the fake
// engines serve, 48 bid workers, and the window thread's side of the list as the view
// runs it (item messages gathered, then one pass over the rows every burst).
//
// Reported per run:
//   longest_stall_ms  the longest single pass of the window thread over the rows (a row
//                     update burst): the longest the window thread is kept from its
//                     main loop by the list (goal: under 50 ms)
//   full_refresh_ms   one rebuild of every row from the items and its sort
//   bursts            passes made while the items ran

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "adapters/all_adapters.h"
#include "engine/engine_factory.h"
#include "engine/http_session.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/bid_commands.h"
#include "ui/bid_rows.h"

namespace halvory {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The view's side of the item messages: only notes that some arrived.
class DirtySink : public platform::Sink {
 public:
  DirtySink() : id_(platform::Notifier::Instance().Register(this)) {}
  ~DirtySink() override { platform::Notifier::Instance().Unregister(id_); }
  void Deliver(const platform::Message&) override { dirty_ = true; }
  bool Take() { return dirty_.exchange(false); }
  platform::SinkId id() const { return id_; }

 private:
  std::atomic<bool> dirty_{false};
  platform::SinkId id_;
};

void BM_ViewRefresh(benchmark::State& state) {
  constexpr int kItems = 10000;
  constexpr int kWorkers = 48;
  constexpr int kRowsPerBurst = 500;  // as the view
  auto profile = std::make_shared<platform::MemoryProfile>();
  platform::SetAppProfile(profile);
  InitHttpPlatform();
  XmlPlatform::Initialize();
  RegisterAllAdapters();
  auto engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, *profile);

  for (auto _ : state) {
    ProgramStatics statics;
    CBumpQueue queue;
    queue.SetEnabled(1);
    std::vector<std::unique_ptr<CBumpThread>> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.push_back(std::make_unique<CBumpThread>(&queue));
      workers.back()->Start();
    }
    BumpList items;
    for (int i = 0; i < kItems; ++i) {
      Bump source;
      source.SetKeyword(i % 3 == 0 ? "blue widgets" : "keyword " + std::to_string(4 + i % 200));
      source.SetDomain("shop.halvory.example");
      source.SetUserName("ann");
      source.SetPassword("pw");
      source.SetState(ItemState::Watch);
      source.SetPrimaryEnabled(0);
      items.push_back(CreateBumpForEngine(14, source));
    }
    ui::BidRows rows;
    DirtySink sink;

    const Clock::time_point refreshStart = Clock::now();
    rows.Rebuild(items);
    rows.Sort(0, true);
    const double fullRefresh = Ms(Clock::now() - refreshStart);

    ui::StartItems(items, ui::StartFamily::All, {}, queue, sink.id());
    double longest = 0;
    bool more = false;
    int bursts = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!sink.Take() && !more) continue;
      const Clock::time_point start = Clock::now();
      const ui::BidRows::Pass pass = rows.Update(kRowsPerBurst);
      more = pass.more;
      longest = std::max(longest, Ms(Clock::now() - start));
      ++bursts;
      if (pass.running == 0 && queue.GetCount() == 0 && !more) break;
    }
    for (auto& worker : workers) worker->Stop();
    queue.Clear();
    state.counters["longest_stall_ms"] = longest;
    state.counters["full_refresh_ms"] = fullRefresh;
    state.counters["bursts"] = bursts;
  }
  engines.clear();
  XmlPlatform::Terminate();
  platform::SetAppProfile(nullptr);
}
BENCHMARK(BM_ViewRefresh)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvory

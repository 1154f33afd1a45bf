// Items checked per second through the whole road of a check: the work queue, the worker
// threads, one HTTP session per request, the XML reply and the bid decision, against a
// loopback fake engine that answers after a fixed latency.
//
// Reported per run:
//   items_per_s   items checked per second
//   ratio         items_per_s over the ideal, workers / latency (target >= 0.95)
//   cpu_us        CPU time of the workers per check: the check, its request and parse
//   request_us    the part of cpu_us spent in the request and the parse of its reply
//   process_us    CPU time of the whole process per check, the fake engine included
// At zero latency cpu_us is the program's own cost of one check (target <= 100 us).

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/bump.h"
#include "engine/http_session.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "tests/fakes/fake_server.h"

namespace halvory {
namespace {

std::atomic<std::int64_t> checkCpuNs{0};
std::atomic<std::int64_t> requestCpuNs{0};
std::atomic<std::int64_t> checks{0};

std::int64_t CpuNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Adds the CPU time of the calling thread over its own life to `total`.
class ThreadCpu {
 public:
  explicit ThreadCpu(std::atomic<std::int64_t>& total)
      : total_(total), start_(CpuNs(CLOCK_THREAD_CPUTIME_ID)) {}
  ~ThreadCpu() { total_ += CpuNs(CLOCK_THREAD_CPUTIME_ID) - start_; }

 private:
  std::atomic<std::int64_t>& total_;
  std::int64_t start_;
};

// A landscape of ten bidders; the item's own listing is fourth.
std::string LandscapeXml() {
  std::string xml = "<?xml version=\"1.0\"?><landscape>";
  for (int rank = 1; rank <= 10; ++rank) {
    std::string domain = rank == 4 ? "own.example" : "bidder.example";
    xml += "<listing bid=\"";
    xml += platform::Money(2.0 - rank * 0.1);
    xml += "\" domain=\"";
    xml += domain;
    xml += "\"/>";
  }
  return xml + "</landscape>";
}

// An engine adapter whose rank check GETs the landscape and reads it with the XML parser.
class BenchAdapter : public Bump {
 public:
  explicit BenchAdapter(std::string url) : url_(std::move(url)) {
    SetState(ItemState::Watch);  // checked only
    SetDomain("own.example");
    SetTargetRank(2);
    SetBidMax(5.0);
  }

  void CheckStatus(int bidChanged, int deferLog) override {
    {
      ThreadCpu cpu(checkCpuNs);
      Bump::CheckStatus(bidChanged, deferLog);
    }
    ++checks;
  }

  bool Execute(int op) override {
    if (op != OpCheckRank) return Bump::Execute(op);
    ThreadCpu cpu(requestCpuNs);
    HttpRequest request;
    request.url = url_;
    return SendEngineRequest(*this, request, [this](const HttpReply& reply) {
             return ParseXmlReply(*this, reply.body, [this](const XmlReply& doc) {
               int count = 0;
               FillLandscape([&](LandscapeWriter& landscape) {
                 for (const XmlNode& listing : doc.ElementsByTagName("listing")) {
                   landscape.Append(platform::ParseDouble(listing.Attribute("bid")),
                                    listing.Attribute("domain"), "");
                   ++count;
                 }
               });
               return count > 0 ? 1 : 0;
             });
           }) != 0;
  }

 private:
  std::string url_;
};

void Setup() {
  static bool done = [] {
    platform::SetAppProfile(std::make_shared<platform::MemoryProfile>());
    InitHttpPlatform();
    XmlPlatform::Initialize();
    return true;
  }();
  (void)done;
}

// Arguments: workers, engine latency in ms, items per iteration.
void BM_CheckThroughput(benchmark::State& state) {
  Setup();
  const int workers = static_cast<int>(state.range(0));
  const auto latency = std::chrono::milliseconds(state.range(1));
  const int itemCount = static_cast<int>(state.range(2));

  ProgramStatics statics;
  fakes::FakeServer server;
  server.On("GET", "/landscape", fakes::ScriptedReply{200, "text/xml", LandscapeXml(), {}});
  if (latency.count() > 0) server.SetFault(fakes::Fault::Delay, latency);

  CBumpQueue queue;
  queue.SetEnabled(1);
  std::vector<std::unique_ptr<CBumpThread>> threads;
  for (int i = 0; i < workers; ++i) {
    threads.push_back(std::make_unique<CBumpThread>(&queue));
    threads.back()->Start();
  }
  std::vector<std::shared_ptr<BenchAdapter>> items;
  for (int i = 0; i < itemCount; ++i)
    items.push_back(std::make_shared<BenchAdapter>(server.BaseUrl() + "/landscape"));

  double seconds = 0.0;
  std::int64_t processNs = 0;
  checkCpuNs = 0;
  requestCpuNs = 0;
  checks = 0;
  for (auto _ : state) {
    std::int64_t processStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    auto start = std::chrono::steady_clock::now();
    for (auto& item : items) {
      item->SetRunning(1);
      queue.Push(item);
    }
    for (auto& item : items)
      while (item->GetRunning()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    processNs += CpuNs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    // The own listing is fourth at 1.60; reaching rank 2 needs a change.
    if (items.back()->GetStatusCode() != StatusCode::ChangeNeeded)
      state.SkipWithError(("unexpected check result: " + items.back()->GetStatus()).c_str());
  }
  for (auto& thread : threads) thread->Stop();

  const double done = static_cast<double>(checks.load());
  const double perSecond = done / seconds;
  state.counters["items_per_s"] = perSecond;
  if (latency.count() > 0)
    state.counters["ratio"] = perSecond / (workers / (latency.count() / 1000.0));
  state.counters["cpu_us"] = checkCpuNs.load() / 1000.0 / done;
  state.counters["request_us"] = requestCpuNs.load() / 1000.0 / done;
  state.counters["process_us"] = processNs / 1000.0 / done;
}

BENCHMARK(BM_CheckThroughput)
    ->ArgNames({"workers", "latency_ms", "items"})
    ->Args({16, 50, 640})
    ->Args({48, 50, 1920})
    ->Args({16, 0, 4000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace halvory

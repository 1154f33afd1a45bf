// Items checked per second through the whole road of a check: the work queue, the worker
// threads, one HTTP session per request, the XML reply and the bid decision, against a
// loopback fake engine that answers after a fixed latency with a landscape of a real
// engine's size (0.5, 5, 20 or 100 KB) and keeps connections alive as an engine does
// (keep_alive 1), or closes each after its reply (keep_alive 0).
//
// Reported per run:
//   items_per_s   items checked per second
//   ratio         items_per_s over the ideal, workers / latency (target >= 0.98 at 20 KB)
//   cpu_us        CPU time of the workers per check: the check, its request and parse
//                 (targets at zero latency: <= 50 us at 0.5 KB, <= 150 us at 20 KB,
//                 <= 500 us at 100 KB)
//   request_us    the part of cpu_us spent in the request and the parse of its reply
//   process_us    CPU time of the whole process per check, the fake engine included
// BM_ParseLandscape is the reply's part alone: one thread parses the same landscapes and
// reads them as the check does (parse_us, CPU time per reply).
// The reference, BM_PlainCurlLoop, runs the same requests on the same fake from as many
// threads, each a bare loop of libcurl transfers that only receives the bytes: its
// cpu_us is what a request costs before any work on the reply.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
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

// A landscape reply of about `bytes` bytes, as an engine sends it: 6 listings in the
// smallest, up to 100, each with its rank, bid and domain, and from 5 KB on a title, a
// description and a link. The item's own listing is fourth.
std::string LandscapeXml(std::size_t bytes) {
  const bool small = bytes < 2048;
  const std::size_t each = small ? 70 : 200;
  const int listings = static_cast<int>(std::clamp<std::size_t>(bytes / each, 6, 100));
  const std::size_t text = bytes > each * listings ? (bytes - each * listings) / listings : 0;
  std::string xml = "<?xml version=\"1.0\"?><landscape>\n";
  for (int rank = 1; rank <= listings; ++rank) {
    std::string domain = rank == 4 ? "own.example" : "bidder" + std::to_string(rank) + ".example";
    xml += "<listing rank=\"" + std::to_string(rank) + "\">";
    xml += "<bid>" + platform::Money(2.0 - rank * 0.01) + "</bid>";
    xml += "<domain>" + domain + "</domain>";
    if (!small) {
      xml += "<title>Blue widgets &amp; more</title><description>";
      for (std::size_t i = 0; i < text; ++i) xml += "widget offer "[i % 13];
      xml += "</description><url>http://www." + domain + "/landing?kw=blue+widgets</url>";
    }
    xml += "</listing>\n";
  }
  return xml + "</landscape>\n";
}

// What the rank check reads of a parsed landscape: each listing's rank, bid, domain and
// title, handed to `place`. Gives the number of listings.
template <class Place>
int ReadListings(const XmlReply& doc, Place&& place) {
  int count = 0;
  for (const XmlNode& listing : doc.ElementsByTagName("listing")) {
    place(platform::ParseInt(listing.Attribute("rank")),
          platform::ParseDouble(listing.FirstChildElement("bid").Text()),
          listing.FirstChildElement("domain").Text(), listing.FirstChildElement("title").Text());
    ++count;
  }
  return count;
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
                 count = ReadListings(doc, [&](int rank, double bid, const std::string& domain,
                                               const std::string& title) {
                   landscape.Place(rank, bid, domain, title);
                 });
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

// Arguments: workers, engine latency in ms, items per iteration, connections kept alive,
// reply bytes.
void BM_CheckThroughput(benchmark::State& state) {
  Setup();
  const int workers = static_cast<int>(state.range(0));
  const auto latency = std::chrono::milliseconds(state.range(1));
  const int itemCount = static_cast<int>(state.range(2));
  const bool keepAlive = state.range(3) != 0;
  const auto replyBytes = static_cast<std::size_t>(state.range(4));

  ProgramStatics statics;
  fakes::FakeServer server(keepAlive ? fakes::Connections::kKeptAlive
                                     : fakes::Connections::kOnePerRequest);
  const std::string reply = LandscapeXml(replyBytes);
  server.On("GET", "/landscape", fakes::ScriptedReply{200, "text/xml", reply, {}});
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
    // The own listing is fourth at 1.96; reaching rank 2 needs a change.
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
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

// The runs of the checks and of their reference: the cost alone at each reply size, then
// the throughput against the ideal with 20 KB replies.
void ReplyRuns(benchmark::internal::Benchmark* runs) {
  runs->Args({16, 0, 4000, 1, 512})
      ->Args({16, 0, 4000, 1, 5 << 10})
      ->Args({16, 0, 2000, 1, 20 << 10})
      ->Args({16, 0, 1000, 1, 100 << 10})
      ->Args({16, 50, 640, 1, 20 << 10})
      ->Args({48, 50, 1920, 1, 20 << 10})
      ->Args({128, 50, 5120, 1, 20 << 10});
}

// Then connections closed after each reply.
BENCHMARK(BM_CheckThroughput)
    ->ArgNames({"workers", "latency_ms", "items", "keep_alive", "reply_bytes"})
    ->Apply(ReplyRuns)
    ->Args({16, 0, 4000, 0, 512})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reply's share of a check alone: one thread parses the landscape and reads its
// listings as the check does, over and over. parse_us is its CPU time per reply.
void BM_ParseLandscape(benchmark::State& state) {
  Setup();
  const std::string reply = LandscapeXml(static_cast<std::size_t>(state.range(0)));
  std::int64_t cpuNs = 0;
  std::int64_t parses = 0;
  for (auto _ : state) {
    const std::int64_t start = CpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < 100; ++i) {
      XmlReply doc;
      if (!doc.Parse(reply)) state.SkipWithError(doc.error().c_str());
      double sum = 0;
      ReadListings(doc,
                   [&](int, double bid, const std::string&, const std::string&) { sum += bid; });
      benchmark::DoNotOptimize(sum);
    }
    cpuNs += CpuNs(CLOCK_THREAD_CPUTIME_ID) - start;
    parses += 100;
  }
  state.counters["parse_us"] = cpuNs / 1000.0 / static_cast<double>(parses);
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

BENCHMARK(BM_ParseLandscape)
    ->ArgName("reply_bytes")
    ->Arg(512)
    ->Arg(5 << 10)
    ->Arg(20 << 10)
    ->Arg(100 << 10)
    ->Unit(benchmark::kMicrosecond);

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// The reference: as many threads, each a bare libcurl loop on one kept connection that
// receives the same replies from the same fake and does nothing with them.
void BM_PlainCurlLoop(benchmark::State& state) {
  Setup();
  const int threads = static_cast<int>(state.range(0));
  const auto latency = std::chrono::milliseconds(state.range(1));
  const int requests = static_cast<int>(state.range(2));
  const auto replyBytes = static_cast<std::size_t>(state.range(4));

  fakes::FakeServer server(fakes::Connections::kKeptAlive);
  server.On("GET", "/landscape",
            fakes::ScriptedReply{200, "text/xml", LandscapeXml(replyBytes), {}});
  if (latency.count() > 0) server.SetFault(fakes::Fault::Delay, latency);
  const std::string url = server.BaseUrl() + "/landscape";

  std::atomic<std::int64_t> cpuNs{0};
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  double seconds = 0.0;
  for (auto _ : state) {
    next = 0;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        ThreadCpu cpu(cpuNs);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // A kept connection the fake closed as the request went out is tried once more:
        // the reference measures transfers, not the fake's connection handling.
        while (next.fetch_add(1) < requests) {
          CURLcode code = curl_easy_perform(curl);
          if (code != CURLE_OK) code = curl_easy_perform(curl);
          if (code != CURLE_OK && !failures++)
            std::fprintf(stderr, "plain loop: %s\n", curl_easy_strerror(code));
        }
        curl_easy_cleanup(curl);
      });
    }
    for (auto& thread : pool) thread.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (failures > 0) state.SkipWithError("requests failed");
  const double done = static_cast<double>(requests) * static_cast<double>(state.iterations());
  const double perSecond = done / seconds;
  state.counters["items_per_s"] = perSecond;
  if (latency.count() > 0)
    state.counters["ratio"] = perSecond / (threads / (latency.count() / 1000.0));
  state.counters["cpu_us"] = cpuNs.load() / 1000.0 / done;
}

BENCHMARK(BM_PlainCurlLoop)
    ->ArgNames({"threads", "latency_ms", "requests", "keep_alive", "reply_bytes"})
    ->Apply(ReplyRuns)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace halvory

// What a check costs and how many items a second the program checks, each beside a plain
// libcurl loop that does the least any check must do, measured in the same run.
//
// Every run of every case starts new processes: the loopback fake engine in one (so its
// work is not counted), the program's checks in another, the reference in a third, so no
// case profits from memory or connections an earlier case left behind. A fake answers
// after a fixed latency with a landscape of a real engine's size (0.5, 5, 20 or 100 KB),
// over http with connections kept alive as an engine keeps them (an idle one is closed
// after about 10 ms), over http closing each after its reply, or over https (each request
// on a new connection, verified against the system's CAs and the fake's own CA named in
// Settings/extraCaFile).
//
// The checks run through the program's whole road: the work queue, the worker threads,
// the request routine, the XML reply and the bid decision. The reference is as many
// threads, each a bare libcurl loop that receives the same replies into a buffer of its
// own and scans each as it arrives with a plain SAX2 scan by the XML library, with its own
// defaults and the C library's allocator, and that sends a request once more only when
// its connection broke before any byte of its reply (as the request routine does); over
// https it verifies against a bundle of the same CAs that libcurl parses once and keeps.
// Like the checks it runs two rounds and its figures are the second round's, so neither
// side's figure holds the first connection of a thread. The reference shares no code
// with the program's reader, so a cost the reader adds (page faults of memory taken
// afresh for every reply) shows in the ratio. Beside it, the same loop without the scan
// (curl_us) and the scan alone, over and over in one thread with everything in the
// processor's caches (parse_us).
//
// Cases and what they print (min, median of three runs; load1 is the load average as
// the run began):
//   BM_CheckCost     cpu_us: CPU time of the program's process per check, all in, over
//                    a second round of checks of the same items (a running program's
//                    figure); first_round_cpu_us the same over the first round, which
//                    also fills every item's landscape for the first time
//                    ref_us: the reference's CPU time per request, its scan included
//                    cost_ratio = cpu_us / ref_us (goal <= 1.3 at every reply size, 0.5 KB
//                    to 1 MiB), first_round_ratio; faults_per_check the page faults of the
//                    process per check of the second round (getrusage minflt),
//                    ref_faults_per_request the reference's per request; hot_ratio =
//                    cpu_us / (curl_us + parse_us), the reference's parts taken apart
//   BM_HttpsCost     the same over https (goal cost_ratio <= 2)
//   BM_CheckAfterLoad the same over http in a process that first loaded a document of
//                    100 000 items and keeps it open, as the program checks once a
//                    document is open: cpu_us, and beside it, in the same run,
//                    unloaded_cpu_us of the same checks in a process without the
//                    document; after_load_ratio = cpu_us / unloaded_cpu_us (goal <= 1.1),
//                    faults_per_check and unloaded_faults_per_check the page faults
//                    per check of the second round
//   BM_Throughput    ratio: items per second over the ideal, workers / latency
//                    ref_ratio: the same of the reference
//                    ratio_gap = ref_ratio - ratio (goal <= 0.01)
// BM_ParseLandscape is the parse alone in this process (parse_us, CPU per reply).
// BM_MemoryAfterLargeReplies: workers that checked small replies, then one large reply
//                    each at once, once or four times (shape 0 a landscape of long texts,
//                    1 one of many small listings, 2 nothing but empty listing elements,
//                    the element the reader looks up), and the memory the process keeps:
//                    kept_mb
//                    is the resident memory after the large replies and the allocator's
//                    return of its free memory (malloc_trim) over the same after the small
//                    ones (goal: under 2 MB a worker, not a large reply's worth); peak_mb
//                    the resident memory over that base right after the replies;
//                    in_use_mb and free_mb what the allocator holds in use and free at
//                    the end.
//
// --load-threads=N starts that many busy threads beside the cases for the whole run (4 a
// core is the loaded goal), so a loaded machine's figures can be had again on any machine.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "adapters/all_adapters.h"
#include "bench/busy_threads.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "engine/http/request.h"
#include "engine/http/transfers.h"
#include "engine/program_statics.h"
#include "engine/texts.h"
#include "engine/work_queue.h"
#include "engine/xml_reply.h"
#include "platform/heap.h"
#include "platform/named.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "tests/fakes/fake_server.h"

extern char** environ;

namespace halvory {
namespace {

std::int64_t CpuNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Page faults of the process that the kernel served without reading from disk.
long MinorFaults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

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

// A landscape of about `bytes` bytes made of many small listings (rank, bid and domain
// each), as far larger than an engine's page as the reply limit lets it be.
std::string ListingsXml(std::size_t bytes) {
  std::string xml = "<?xml version=\"1.0\"?><landscape>\n";
  for (int rank = 1; xml.size() + 100 < bytes; ++rank) {
    const std::string domain =
        rank == 4 ? "own.example" : "bidder" + std::to_string(rank) + ".example";
    xml += "<listing rank=\"" + std::to_string(rank) + "\"><bid>" +
           platform::Money(2.0 - std::min(rank, 100) * 0.01) + "</bid><domain>" + domain +
           "</domain></listing>\n";
  }
  return xml + "</landscape>\n";
}

// A landscape of about `bytes` bytes of nothing but empty listing elements: the most
// elements of the name the reader looks up that the reply limit lets a reply hold.
std::string EmptyListingsXml(std::size_t bytes) {
  constexpr std::string_view kHead = "<?xml version=\"1.0\"?><landscape>";
  constexpr std::string_view kEach = "<listing/>";
  constexpr std::string_view kTail = "</landscape>\n";
  std::string xml(kHead);
  xml.reserve(bytes);
  while (xml.size() + kEach.size() + kTail.size() <= bytes) xml += kEach;
  return xml += kTail;
}

// What the rank check reads of a parsed landscape: each listing's rank, bid, domain and
// title, handed to `place`. Gives the number of listings.
template <class Place>
int ReadListings(const XmlReply& doc, Place&& place) {
  int count = 0;
  for (const XmlNode& listing : doc.ElementsByTagName("listing")) {
    place(listing.Attribute("rank").AsInt(), listing.FirstChildElement("bid").Text().AsDouble(),
          listing.FirstChildElement("domain").Text().Compared(),
          listing.FirstChildElement("title").Text().Compared());
    ++count;
  }
  return count;
}

// How many times a reply of `bytes` is parsed for a per-parse figure: some 64 MiB of
// replies, 20 to 200 parses.
int ParsesFor(std::size_t bytes) {
  return static_cast<int>(
      std::clamp<std::size_t>((std::size_t{64} << 20) / std::max<std::size_t>(bytes, 1), 20, 200));
}

// CPU time of one thread per parse of `reply` and reading of its listings, one document
// parsed again and again, after a first parse that is not counted.
double ParseUs(const std::string& reply) {
  const int kParses = ParsesFor(reply.size());
  XmlReply doc;
  if (!doc.Parse(reply)) return -1;
  const std::int64_t start = CpuNs(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < kParses; ++i) {
    if (!doc.Parse(reply)) return -1;
    double sum = 0;
    ReadListings(doc, [&](int, double bid, const std::string&, const std::string&) { sum += bid; });
    benchmark::DoNotOptimize(sum);
  }
  return (CpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / 1000.0 / kParses;
}

// A plain SAX2 scan by the XML library: its own reader with its default handler and
// memory (the C library's allocator), checking what the program's parse checks:
// well-formedness, with no grammar to validate against and namespaces off. It shares
// nothing with the program's reader. One thread's, made once and used for every reply;
// the library is initialised by the caller.
class SaxScan {
 public:
  SaxScan() : parser_(xercesc::XMLReaderFactory::createXMLReader()) {
    using xercesc::XMLUni;
    parser_->setFeature(XMLUni::fgSAX2CoreValidation, false);
    parser_->setFeature(XMLUni::fgXercesSchema, false);
    parser_->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    parser_->setContentHandler(&handler_);
    parser_->setErrorHandler(&handler_);
  }
  // Whether `reply` is well-formed.
  bool operator()(std::string_view reply) {
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(reply.data()), reply.size(),
                                      "reply", false);
    try {
      parser_->parse(source);
    } catch (...) {
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<xercesc::SAX2XMLReader> parser_;
  xercesc::DefaultHandler handler_;
};

// CPU time of one thread per SaxScan of `reply` over and over, after a first scan that is
// not counted: the scan with everything it reads in the processor's caches.
double SaxScanUs(const std::string& reply) {
  const int parses = ParsesFor(reply.size());
  SaxScan scan;
  if (!scan(reply)) return -1;
  const std::int64_t start = CpuNs(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < parses; ++i)
    if (!scan(reply)) return -1;
  return (CpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / 1000.0 / parses;
}

// Counts the checks that ended; the thread that waits for a number of them sleeps until
// then instead of looking again and again (its looks would count as the checks' CPU).
class CheckCount {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    if (++count_ >= wanted_) reached_.notify_all();
  }
  void WaitFor(int wanted) {
    std::unique_lock lock(mutex_);
    wanted_ = wanted;
    reached_.wait(lock, [&] { return count_ >= wanted_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_ = 0;
  int wanted_ = 0;
};
CheckCount checksDone;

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
    Bump::CheckStatus(bidChanged, deferLog);
    checksDone.Add();
  }

  bool Execute(int op) override {
    if (op != OpCheckRank) return Bump::Execute(op);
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

// --- the child processes ---------------------------------------------------------------

// "--fake https keepAlive latencyMs replyBytes certDir": serves the landscape on
// 127.0.0.1, prints its base URL and serves until its standard input ends.
int FakeChild(char** argv) {
  const bool https = std::atoi(argv[0]) != 0;
  const bool keepAlive = std::atoi(argv[1]) != 0;
  const auto latency = std::chrono::milliseconds(std::atoi(argv[2]));
  const auto replyBytes = static_cast<std::size_t>(std::atol(argv[3]));
  const std::string certDir = argv[4];
  std::unique_ptr<fakes::FakeServer> server;
  if (https) {
    fakes::TestCertificates certificates;
    certificates.dir = certDir;
    certificates.caFile = certDir + "/ca.pem";
    certificates.certFile = certDir + "/server.pem";
    certificates.keyFile = certDir + "/server.key";
    server = std::make_unique<fakes::FakeServer>(certificates);
  } else {
    server = std::make_unique<fakes::FakeServer>(keepAlive ? fakes::Connections::kKeptAlive
                                                           : fakes::Connections::kOnePerRequest);
  }
  server->On("GET", "/landscape",
             fakes::ScriptedReply{200, "text/xml", LandscapeXml(replyBytes), {}});
  server->On("GET", "/listings",
             fakes::ScriptedReply{200, "text/xml", ListingsXml(replyBytes), {}});
  server->On("GET", "/empty-listings",
             fakes::ScriptedReply{200, "text/xml", EmptyListingsXml(replyBytes), {}});
  server->On("GET", "/small", fakes::ScriptedReply{200, "text/xml", LandscapeXml(20 << 10), {}});
  if (latency.count() > 0) server->SetFault(fakes::Fault::Delay, latency);
  std::printf("%s\n", server->BaseUrl().c_str());
  std::fflush(stdout);
  char ignored[64];
  while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  return 0;
}

// `workers` worker threads started on `queue`, which is enabled.
std::vector<std::unique_ptr<CBumpThread>> StartWorkers(CBumpQueue& queue, int workers) {
  queue.SetEnabled(1);
  std::vector<std::unique_ptr<CBumpThread>> threads;
  for (int i = 0; i < workers; ++i) {
    threads.push_back(std::make_unique<CBumpThread>(&queue));
    threads.back()->Start();
  }
  return threads;
}

// "--check url workers items caFile document": checks `items` items twice with `workers`
// worker threads, after opening `document` ("-": none) and keeping it open; prints items
// per second and CPU microseconds of the process per check of the second round, the
// number of checks that failed, the CPU microseconds per check of the first round, the
// page faults per check of the second round and the first failure's status text.
int CheckChild(char** argv) {
  const std::string url = argv[0];
  const int workers = std::atoi(argv[1]);
  const int itemCount = std::atoi(argv[2]);
  const std::string caFile = argv[3];
  const std::string document = argv[4];
  auto profile = std::make_shared<platform::MemoryProfile>();
  if (caFile != "-") profile->WriteString("Settings", "extraCaFile", caFile);
  // Transport failures go to an event log of the run's own, shown when a check failed.
  std::string logDir =
      (std::filesystem::temp_directory_path() / "halvory-bench-log-XXXXXX").string();
  if (!mkdtemp(logDir.data())) std::abort();
  profile->WriteInt("Settings", "logEvents", 1);
  profile->WriteString("Settings", "logEventsPath", logDir);
  platform::SetAppProfile(profile);
  InitHttpPlatform();
  XmlPlatform::Initialize();
  CHalvoryDoc doc;
  if (document != "-") {
    RegisterAllAdapters();
    if (!doc.OnOpenDocument(document)) return 1;
  }

  ProgramStatics statics;
  CBumpQueue queue;
  std::vector<std::unique_ptr<CBumpThread>> threads = StartWorkers(queue, workers);
  std::vector<std::shared_ptr<BenchAdapter>> items;
  for (int i = 0; i < itemCount; ++i) items.push_back(std::make_shared<BenchAdapter>(url));

  // Two rounds over the items, as a running program checks them again and again: the
  // first fills each item's landscape for the first time, the second is the figure.
  double seconds = 0;
  double cpuUs = 0;
  double firstCpuUs = 0;
  double faultsPerCheck = 0;
  for (int round = 1; round <= 2; ++round) {
    const long faultsStart = MinorFaults();
    const std::int64_t cpuStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    for (auto& item : items) {
      item->SetRunning(1);
      queue.Push(item);
    }
    checksDone.WaitFor(round * itemCount);
    for (auto& item : items)
      while (item->GetRunning()) std::this_thread::yield();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuUs = (CpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 1000.0 / itemCount;
    faultsPerCheck = static_cast<double>(MinorFaults() - faultsStart) / itemCount;
    if (round == 1) firstCpuUs = cpuUs;
  }
  for (auto& thread : threads) thread->Stop();

  // The own listing is fourth at 1.96; reaching rank 2 needs a change.
  int failures = 0;
  std::string firstFailure = "-";
  for (auto& item : items) {
    if (item->GetStatusCode() == StatusCode::ChangeNeeded) continue;
    if (failures++ == 0) firstFailure = item->GetStatus();
  }
  std::error_code ignored;
  if (failures > 0)
    for (const auto& entry : std::filesystem::directory_iterator(logDir, ignored))
      std::cerr << std::ifstream(entry.path()).rdbuf();
  std::filesystem::remove_all(logDir, ignored);
  std::printf("%f %f %d %f %f %s\n", itemCount / seconds, cpuUs, failures, firstCpuUs,
              faultsPerCheck, firstFailure.c_str());
  std::fflush(stdout);
  _exit(0);
}

// The resident memory of this process now, in bytes.
double ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// "--memory base workers path rounds": `workers` worker threads check one small reply
// each at once, then `rounds` times one reply of `path` each at once (the fake answers
// after a delay, so that every worker takes one); prints the resident bytes after the
// small replies and the allocator's return of its free memory, after the large ones,
// after the return again, and the bytes the allocator holds in use and free at the end.
int MemoryChild(char** argv) {
  const std::string base = argv[0];
  const int workers = std::atoi(argv[1]);
  const std::string path = argv[2];
  const int rounds = std::atoi(argv[3]);
  platform::SetAppProfile(std::make_shared<platform::MemoryProfile>());
  InitHttpPlatform();
  XmlPlatform::Initialize();
  ProgramStatics statics;
  CBumpQueue queue;
  std::vector<std::unique_ptr<CBumpThread>> threads = StartWorkers(queue, workers);
  int checked = 0;
  int failures = 0;
  // A landscape of empty listings has no own listing to find: its checks end otherwise,
  // but the reply is read.
  const bool listingsHaveTexts = path != "/empty-listings";
  const auto round = [&](const std::string& url) {
    std::vector<std::shared_ptr<BenchAdapter>> items;
    for (int i = 0; i < workers; ++i) items.push_back(std::make_shared<BenchAdapter>(url));
    for (auto& item : items) {
      item->SetRunning(1);
      queue.Push(item);
    }
    checked += workers;
    checksDone.WaitFor(checked);
    for (auto& item : items) {
      while (item->GetRunning()) std::this_thread::yield();
      const bool expected = item->GetStatusCode() == StatusCode::ChangeNeeded ||
                            (!listingsHaveTexts && url != base + "/small" &&
                             item->GetStatus() != texts::kCorruptData);
      if (!expected && failures++ == 0)
        std::fprintf(stderr, "check failed: %s\n", item->GetStatus().c_str());
    }
  };
  round(base + "/small");
  platform::ReturnFreeMemory();
  const double small = ResidentBytes();
  for (int i = 0; i < rounds; ++i) round(base + path);
  const double peak = ResidentBytes();
  platform::ReturnFreeMemory();
  const double kept = ResidentBytes();
  const struct mallinfo2 heap = mallinfo2();
  std::printf("%f %f %f %f %f %d\n", small, peak, kept,
              static_cast<double>(heap.uordblks + heap.hblkhd), static_cast<double>(heap.fordblks),
              failures);
  std::fflush(stdout);
  for (auto& thread : threads) thread->Stop();
  _exit(0);
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

size_t Keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// "--curl url threads requests bundle mode": the reference; prints requests per second,
// CPU microseconds of the process per request, the number that failed, the hot scan's
// parse_us of the reply (SaxScanUs) and the page faults per request of the second round.
// Mode "discard": each thread's loop receives the replies and does nothing with them;
// "scan": it keeps each reply in a buffer of its own (its room kept from one reply to the
// next) and scans it (SaxScan) as it arrives, as a check reads its reply.
int CurlChild(char** argv) {
  const std::string url = argv[0];
  const int threads = std::atoi(argv[1]);
  const int requests = std::atoi(argv[2]);
  const std::string bundle = argv[3];
  const bool scanEach = std::strcmp(argv[4], "scan") == 0;
  curl_global_init(CURL_GLOBAL_ALL);
  xercesc::XMLPlatformUtils::Initialize();

  // Two rounds of `requests`, as the checks run them; the figures are the second's.
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::barrier roundEnd(threads + 1);
  std::barrier secondStart(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::string body;
      std::optional<SaxScan> scan;
      if (scanEach) scan.emplace();
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      if (scanEach) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
      }
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      if (bundle != "-") {
        // One CA file and no folder: libcurl parses it once and keeps the store.
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
      }
      for (int round = 1; round <= 2; ++round) {
        if (round == 2) {
          roundEnd.arrive_and_wait();
          secondStart.arrive_and_wait();
        }
        while (next.fetch_add(1) < requests) {
          body.clear();
          CURLcode code = curl_easy_perform(curl);
          // Once more only when the connection broke before any byte of the reply.
          curl_off_t received = -1;
          curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
          long headerBytes = -1;
          curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerBytes);
          if ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING) &&
              received == 0 && headerBytes == 0) {
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
            body.clear();
            code = curl_easy_perform(curl);
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
          }
          if (code != CURLE_OK && failures++ == 0)
            std::fprintf(stderr, "plain loop: %s\n", curl_easy_strerror(code));
          if (code == CURLE_OK && scan && !(*scan)(body) && failures++ == 0)
            std::fprintf(stderr, "plain loop: a reply that does not scan\n");
        }
      }
      curl_easy_cleanup(curl);
    });
  }
  roundEnd.arrive_and_wait();
  next = 0;
  failures = 0;
  const long faultsStart = MinorFaults();
  const std::int64_t cpuStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  secondStart.arrive_and_wait();
  for (auto& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuUs = (CpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / 1000.0 / requests;
  const double faultsPerRequest = static_cast<double>(MinorFaults() - faultsStart) / requests;

  // The reply itself, fetched once more (a few tries: the fake closes a connection that
  // stays idle for 10 ms, which a loaded machine may let happen), for the parse's share.
  std::string reply;
  for (int attempt = 0; attempt < 5 && (reply.empty() || reply.back() != '\n'); ++attempt) {
    reply.clear();
    CURL* curl = curl_easy_init();
    if (!curl) break;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
          static_cast<std::string*>(user)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (bundle != "-") curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }
  const double parseUs = SaxScanUs(reply);
  if (parseUs < 0) return 1;
  std::printf("%f %f %d %f %f\n", requests / seconds, cpuUs, failures.load(), parseUs,
              faultsPerRequest);
  std::fflush(stdout);
  _exit(0);
}

// --- the parent ------------------------------------------------------------------------

// A child of this program with its standard output read back; with `keepInput` its
// standard input stays open until Close() (the fake serves until then).
class Child {
 public:
  explicit Child(const std::vector<std::string>& args, bool keepInput = false) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
    if (!keepInput) {
      close(in_);
      in_ = -1;
    }
  }
  ~Child() { Close(); }

  // The next line of its output; "" at its end.
  std::string Line() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Ends its input and waits for it; true when it exited with 0.
  bool Close() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (pid_ <= 0) return true;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int in_ = -1;
};

// The test CA and server certificate, and a bundle of the system's CAs and the test CA
// for the reference; made once per run of the benchmark program.
struct Tls {
  Tls() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvory-bench-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern + "/certs";
    certificates = fakes::MakeTestCertificates(dir);
    bundle = pattern + "/bundle.pem";
    char* system = nullptr;
    CURL* handle = curl_easy_init();
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &system);
    std::ofstream out(bundle, std::ios::binary);
    out << std::ifstream(system ? system : "", std::ios::binary).rdbuf() << '\n'
        << std::ifstream(certificates.caFile, std::ios::binary).rdbuf();
    curl_easy_cleanup(handle);
    root = pattern;
  }
  ~Tls() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::string dir;
  std::string bundle;
  fakes::TestCertificates certificates;
};

Tls& TheTls() {
  static Tls tls;
  return tls;
}

struct Figures {
  double perSecond = 0;
  double cpuUs = 0;
  int failures = 0;
  std::string rest;  // the rest of the line: parse_us, or the first round, faults and failure
};

Figures Parse(const std::string& line) {
  Figures f;
  std::istringstream in(line);
  in >> f.perSecond >> f.cpuUs >> f.failures;
  std::getline(in, f.rest);
  if (!f.rest.empty() && f.rest.front() == ' ') f.rest.erase(0, 1);
  return f;
}

double Load1() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// One run of a case: a fake engine, the checks and the reference against the same fake.
// Arguments: https, keep alive, latency ms, reply bytes, workers, items.
void RunCase(benchmark::State& state, bool https, bool keepAlive, int latencyMs, long replyBytes,
             int workers, int items) {
  const double load1 = Load1();
  Figures check;
  Figures plain;
  Figures scanned;
  for (auto _ : state) {
    const std::string certDir = https ? TheTls().dir : "-";
    Child fake({"--fake", https ? "1" : "0", keepAlive ? "1" : "0", std::to_string(latencyMs),
                std::to_string(replyBytes), certDir},
               true);
    const std::string url = fake.Line() + "/landscape";
    if (url == "/landscape") {
      state.SkipWithError("the fake engine did not start");
      return;
    }
    const auto runCheck = [&] {
      Child child({"--check", url, std::to_string(workers), std::to_string(items),
                   https ? TheTls().certificates.caFile : "-", "-"});
      check = Parse(child.Line());
    };
    const auto runPlain = [&] {
      Child child({"--curl", url, std::to_string(workers), std::to_string(items),
                   https ? TheTls().bundle : "-", "discard"});
      plain = Parse(child.Line());
      // The cost cases' reference also scans every reply it receives.
      if (latencyMs == 0) {
        Child scanning({"--curl", url, std::to_string(workers), std::to_string(items),
                        https ? TheTls().bundle : "-", "scan"});
        scanned = Parse(scanning.Line());
      }
    };
    // The sides take turns to go first, so that a machine whose load drifts during a run
    // does not favour one side in every run.
    static int runs = 0;
    if (runs++ % 2 == 0) {
      runCheck();
      runPlain();
    } else {
      runPlain();
      runCheck();
    }
  }
  if (check.perSecond <= 0 || plain.perSecond <= 0 || (latencyMs == 0 && scanned.perSecond <= 0)) {
    state.SkipWithError("a child gave no figures");
    return;
  }
  if (check.failures > 0)
    std::fprintf(stderr, "%d checks failed: %s\n", check.failures, check.rest.c_str());
  if (plain.failures + scanned.failures > 0)
    std::fprintf(stderr, "%d reference requests failed\n", plain.failures + scanned.failures);
  state.counters["load1"] = load1;
  state.counters["failed"] = check.failures;
  state.counters["ref_failed"] = plain.failures + scanned.failures;
  if (latencyMs > 0) {
    const double ideal = workers / (latencyMs / 1000.0);
    state.counters["ratio"] = check.perSecond / ideal;
    state.counters["ref_ratio"] = plain.perSecond / ideal;
    state.counters["ratio_gap"] = (plain.perSecond - check.perSecond) / ideal;
  } else {
    double parseUs = 0;
    double refFaults = 0;
    std::istringstream(scanned.rest) >> parseUs >> refFaults;
    double firstCpuUs = 0;
    double faults = 0;
    std::istringstream(check.rest) >> firstCpuUs >> faults;
    state.counters["faults_per_check"] = faults;
    state.counters["ref_faults_per_request"] = refFaults;
    state.counters["cpu_us"] = check.cpuUs;
    state.counters["ref_us"] = scanned.cpuUs;
    state.counters["cost_ratio"] = check.cpuUs / scanned.cpuUs;
    state.counters["curl_us"] = plain.cpuUs;
    state.counters["parse_us"] = parseUs;
    state.counters["hot_ratio"] = check.cpuUs / (plain.cpuUs + parseUs);
    state.counters["items_per_s"] = check.perSecond;
    state.counters["first_round_cpu_us"] = firstCpuUs;
    state.counters["first_round_ratio"] = firstCpuUs / scanned.cpuUs;
  }
}

double Min(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Three runs, each of new processes; min, median and mean of each figure.
void ThreeRuns(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(3)
      ->ComputeStatistics("min", Min)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Arguments: reply bytes, items; 16 workers, no latency, connections kept alive (1) or
// closed after each reply (0).
void BM_CheckCost(benchmark::State& state) {
  RunCase(state, false, state.range(2) != 0, 0, state.range(0), 16,
          static_cast<int>(state.range(1)));
}
BENCHMARK(BM_CheckCost)
    ->ArgNames({"reply_bytes", "items", "keep_alive"})
    ->Args({512, 4000, 1})
    ->Args({5 << 10, 4000, 1})
    ->Args({20 << 10, 2000, 1})
    ->Args({100 << 10, 1000, 1})
    ->Args({300 << 10, 500, 1})
    ->Args({1 << 20, 200, 1})
    ->Args({512, 4000, 0})
    ->Apply(ThreeRuns);

// Every request on a new https connection. Arguments: reply bytes, items.
void BM_HttpsCost(benchmark::State& state) {
  RunCase(state, true, false, 0, state.range(0), 16, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_HttpsCost)
    ->ArgNames({"reply_bytes", "items"})
    ->Args({5 << 10, 1000})
    ->Apply(ThreeRuns);

// A document of `items` items as a user keeps them, written once per run.
const std::string& DocumentOf(int items) {
  static std::string path;
  if (!path.empty()) return path;
  path = TheTls().root + "/document.bid";
  CHalvoryDoc doc;
  static const int engines[] = {29, 31, 500, 2, 507};
  BumpList list;
  list.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
    Bump source;
    source.SetKeyword("blue widget " + std::to_string(i));
    source.SetDomain("www.widgets-shop.example");
    source.SetUserName("advertiser@widgets-shop.example");
    source.SetAccountId(std::to_string(1000000 + i % 50));
    list.push_back(CreateBumpForEngine(engines[i % 5], source));
  }
  doc.GetBidList() = std::move(list);
  if (!doc.OnSaveDocument(path)) std::abort();
  return path;
}

// The checks of BM_CheckCost in a process that opened a document of `documentItems`
// first, beside the same checks in a process without it, then the reference; all three
// against one fake engine. Arguments: reply bytes, items, document items.
void BM_CheckAfterLoad(benchmark::State& state) {
  const long replyBytes = state.range(0);
  const int items = static_cast<int>(state.range(1));
  const std::string& document = DocumentOf(static_cast<int>(state.range(2)));
  const double load1 = Load1();
  Figures loaded;
  Figures unloaded;
  Figures plain;
  for (auto _ : state) {
    Child fake({"--fake", "0", "1", "0", std::to_string(replyBytes), "-"}, true);
    const std::string url = fake.Line() + "/landscape";
    if (url == "/landscape") {
      state.SkipWithError("the fake engine did not start");
      return;
    }
    auto run = [&](const std::vector<std::string>& args) { return Parse(Child(args).Line()); };
    unloaded = run({"--check", url, "16", std::to_string(items), "-", "-"});
    loaded = run({"--check", url, "16", std::to_string(items), "-", document});
    plain = run({"--curl", url, "16", std::to_string(items), "-", "scan"});
  }
  if (loaded.perSecond <= 0 || unloaded.perSecond <= 0 || plain.perSecond <= 0) {
    state.SkipWithError("a child gave no figures");
    return;
  }
  double firstCpuUs = 0;
  double faults = 0;
  double unloadedFaults = 0;
  std::istringstream(loaded.rest) >> firstCpuUs >> faults;
  std::istringstream(unloaded.rest) >> firstCpuUs >> unloadedFaults;
  const double refUs = plain.cpuUs;
  state.counters["load1"] = load1;
  state.counters["failed"] = loaded.failures + unloaded.failures;
  state.counters["cpu_us"] = loaded.cpuUs;
  state.counters["unloaded_cpu_us"] = unloaded.cpuUs;
  state.counters["after_load_ratio"] = loaded.cpuUs / unloaded.cpuUs;
  state.counters["faults_per_check"] = faults;
  state.counters["unloaded_faults_per_check"] = unloadedFaults;
  state.counters["ref_us"] = refUs;
  state.counters["cost_ratio"] = loaded.cpuUs / refUs;
}
BENCHMARK(BM_CheckAfterLoad)
    ->ArgNames({"reply_bytes", "items", "document_items"})
    ->Args({20 << 10, 2000, 100000})
    ->Args({300 << 10, 500, 100000})
    ->Apply(ThreeRuns);

// 50 ms of engine latency, 20 KB replies, connections kept alive. Argument: workers (40
// checks each).
void BM_Throughput(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  RunCase(state, false, true, 50, 20 << 10, workers, workers * 40);
}
BENCHMARK(BM_Throughput)->ArgName("workers")->Arg(16)->Arg(48)->Arg(128)->Apply(ThreeRuns);

// The reply's share of a check alone, in this process: one thread parses the landscape
// and reads its listings as the check does, over and over.
void BM_ParseLandscape(benchmark::State& state) {
  XmlPlatform::Initialize();
  const std::string reply = LandscapeXml(static_cast<std::size_t>(state.range(0)));
  double us = 0;
  for (auto _ : state) us = ParseUs(reply);
  state.counters["parse_us"] = us;
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ParseLandscape)
    ->ArgName("reply_bytes")
    ->Arg(512)
    ->Arg(5 << 10)
    ->Arg(20 << 10)
    ->Arg(100 << 10)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The memory a process keeps after large replies. Arguments: reply bytes, workers, the
// reply's shape (0 a landscape of long texts, 1 one of many small listings, 2 one of
// nothing but empty listing elements), rounds of large replies (each worker one a round).
void BM_MemoryAfterLargeReplies(benchmark::State& state) {
  const long replyBytes = state.range(0);
  const int workers = static_cast<int>(state.range(1));
  double small = 0, peak = 0, kept = 0, inUse = 0, free = 0;
  int failures = 0;
  for (auto _ : state) {
    Child fake({"--fake", "0", "1", "100", std::to_string(replyBytes), "-"}, true);
    const std::string base = fake.Line();
    if (base.empty()) {
      state.SkipWithError("the fake engine did not start");
      return;
    }
    static const char* const kShapes[] = {"/landscape", "/listings", "/empty-listings"};
    Child child({"--memory", base, std::to_string(workers), kShapes[state.range(2)],
                 std::to_string(state.range(3))});
    std::istringstream(child.Line()) >> small >> peak >> kept >> inUse >> free >> failures;
  }
  if (small <= 0) {
    state.SkipWithError("the child gave no figures");
    return;
  }
  constexpr double kMb = 1e6;
  state.counters["failed"] = failures;
  state.counters["kept_mb"] = (kept - small) / kMb;
  state.counters["peak_mb"] = (peak - small) / kMb;
  state.counters["in_use_mb"] = inUse / kMb;
  state.counters["free_mb"] = free / kMb;
}
BENCHMARK(BM_MemoryAfterLargeReplies)
    ->ArgNames({"reply_bytes", "workers", "shape", "rounds"})
    ->Args({(4 << 20) - (64 << 10), 8, 0, 1})
    ->Args({(4 << 20) - (64 << 10), 8, 1, 1})
    ->Args({(4 << 20) - (64 << 10), 8, 2, 1})
    ->Args({(4 << 20) - (64 << 10), 8, 0, 4})
    ->Args({(4 << 20) - (64 << 10), 8, 1, 4})
    ->Args({(4 << 20) - (64 << 10), 8, 2, 4})
    ->Apply(ThreeRuns);

}  // namespace
}  // namespace halvory

int main(int argc, char** argv) {
  using namespace halvory;
  signal(SIGPIPE, SIG_IGN);
  if (argc == 7 && std::strcmp(argv[1], "--fake") == 0) return FakeChild(argv + 2);
  if (argc == 7 && std::strcmp(argv[1], "--check") == 0) return CheckChild(argv + 2);
  if (argc == 7 && std::strcmp(argv[1], "--curl") == 0) return CurlChild(argv + 2);
  if (argc == 6 && std::strcmp(argv[1], "--memory") == 0) return MemoryChild(argv + 2);
  // The run's named objects are its own; the children it starts share them, and their
  // files go when the run and its children have ended.
  platform::EnterOwnNamespace("bench-check");
  // --load-threads=N: that many busy threads beside the cases for the whole run.
  int loadThreads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--load-threads=", 15) != 0) continue;
    loadThreads = std::atoi(argv[i] + 15);
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("load_threads", std::to_string(loadThreads));
  const BusyThreads load(loadThreads);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

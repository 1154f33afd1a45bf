// What the program spends on a change answer of 1 to 16 MiB that the reply parser refuses,
// beside a reference that receives the same answer and looks at each of its bytes once.
//
// Each run of a case starts two processes against one fake engine in this one (so its
// work is not counted): the change, and the reference. The change goes the program's
// whole road: a Xuppa item is checked and queued against the partner fake, and the
// changer thread sends its change, whose answer is the case's body; the child counts its
// CPU time and the most memory it held resident over the change run alone, and says what
// the change came to. The reference is a bare libcurl GET of the same body into a buffer
// of its room, after a small GET on the same connection as the change's check made one
// before it, and a search of the answer for the attribute a change answer is read for,
// with the C library's search; it shares no code with the program.
//
// Cases (argument: the answer's shape) and what they print (min, median of three runs;
// load1 is the load average as the run began):
//   shape 0: the response element with as many empty attributes as fit before its
//            refusal (success="false"), which the parser refuses for their number;
//   shape 1: a document type, then listings of texts and figures, and the refusal with its
//            reason last, which the parser refuses at the document type;
//   shapes 2 to 4: an answer that declares TSCII (which the parser refuses, and which is
//            read through the system's converter as well), a note, then the refusal
//            without a reason (so that every reading is read to its end): the note of
//            1 MiB (shape 2) or 16 MiB (shape 3) of the byte TSCII makes four characters
//            of, or 16 MiB of ASCII text (shape 4). Answers of 16 MiB are read with
//            Settings/maxReplyKB at its top.
//   cpu_ms     the change's CPU time, its check before not counted
//   peak_mb    the most memory the change held resident, over what it held before
//   ref_cpu_ms, ref_peak_mb  the same of the reference
//   cpu_ratio = cpu_ms / ref_cpu_ms, peak_ratio = peak_mb / ref_peak_mb
// A run counts only when the change came to the refusal the answer states (the item
// failed with the refusal's text, or with "Error: Corrupt data from SE." where its reading
// needs more room than its size allows and it is not read whole; no change counted) and
// reached the engine exactly once.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/partner/partner_engines.h"
#include "engine/bump.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/http/transfers.h"
#include "engine/program_statics.h"
#include "engine/xml_reply.h"
#include "platform/named.h"
#include "platform/profile.h"
#include "tests/fakes/fake_server.h"
#include "tests/fakes/partner_fake.h"

namespace halvory {
namespace {

constexpr int kXuppa = 13;
constexpr std::size_t kAnswerBytes = kDefaultMaxXmlReplyBytes - 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The most Settings/maxReplyKB may say.
constexpr long kTopReplyKB = 16 * 1024;

// The reply limit, in kilobytes, that the case's answer is read with; 0: the default.
long ReplyKB(int shape) {
  return shape == 3 || shape == 4 ? kTopReplyKB : 0;
}

// The case's answer, just under the reply limit, and the status text it must leave.
std::string Answer(int shape, std::string* status) {
  if (shape >= 2) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"TSCII\"?><AccountResponse success=\"true\"><Note>";
    const std::string end = "</Note><SetKeywordResponse success=\"false\"/></AccountResponse>";
    const std::size_t size = (shape == 2 ? kMiB : 16 * kMiB) - 1024;
    if (shape == 4) {
      const std::string text = "Blue widgets for every season, shipped free. ";
      while (body.size() + text.size() + end.size() <= size) body += text;
    }
    body.resize(size - end.size(), shape == 4 ? ' ' : '\x82');
    // The converter's reading of 0x82 needs more room than the answer's size allows: the
    // answer is not read whole.
    *status = shape == 4 ? "(sk)SE:" : "Error: Corrupt data from SE.";
    return body + end;
  }
  std::string body = "<?xml version=\"1.0\"?>";
  if (shape == 0) {
    body += "<AccountResponse success=\"true\"><SetKeywordResponse";
    const std::string end = " success=\"false\"/></AccountResponse>";
    while (body.size() + end.size() + 5 <= kAnswerBytes) body += " a=\"\"";
    *status = "(sk)SE:";
    return body + end;
  }
  body += "<!DOCTYPE AccountResponse><AccountResponse success=\"true\">";
  const std::string end =
      "<SetKeywordResponse success=\"false\" reason=\"over budget\"/></AccountResponse>";
  for (int rank = 1; body.size() + end.size() + 200 <= kAnswerBytes; ++rank) {
    body += "<Listing rank=\"" + std::to_string(rank) + "\" url=\"www.bidder" +
            std::to_string(rank % 97) +
            ".example/landing?kw=blue+widgets\" bid=\"0.50\">Blue widgets for every "
            "season, shipped free</Listing>\n";
  }
  *status = "(sk)SE:over budget";
  return body + end;
}

std::int64_t CpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name)) return std::stol(line.substr(std::strlen(name))) * 1024;
  return 0;
}

// From here on, the most memory held resident is counted afresh.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// --- the child processes ---------------------------------------------------------------

// "--change base kb": checks and queues a Xuppa item against the fake at `base`, with
// Settings/maxReplyKB at `kb` where it is not 0, then runs the changer thread; prints the
// change run's CPU ms and its peak resident bytes over those before, the changes counted
// and the item's status.
int ChangeChild(char** argv) {
  auto profile = std::make_shared<platform::MemoryProfile>();
  profile->WriteString("Endpoints", "xuppaXml", argv[0]);
  if (const long kb = std::strtol(argv[1], nullptr, 10); kb > 0)
    profile->WriteInt("Settings", "maxReplyKB", static_cast<int>(kb));
  platform::SetAppProfile(profile);
  InitHttpPlatform();
  XmlPlatform::Initialize();
  partner::RegisterPartnerAdapters();
  ProgramStatics statics;
  statics.changeLists.SetRunPause(std::chrono::milliseconds(0));
  Bump source;
  source.SetKeyword("blue widgets");
  source.SetDomain("shop.halvory.example");
  source.SetTargetRank(1);
  source.SetBidMax(1.00);
  source.SetState(ItemState::Active);
  source.SetUserName("ann");
  source.SetPassword("pw");
  source.SetKeywordId("1001", 1);
  std::shared_ptr<Bump> item = CreateBumpForEngine(kXuppa, source);
  item->SetAutomatedRun(1);
  item->QueueChange();
  if (item->GetStatus() != "Change pending...") {
    std::printf("0 0 0 not queued: %s\n", item->GetStatus().c_str());
    return 0;
  }
  ChangerThread changer(nullptr, [](int id, const Bump& from) {
    return std::shared_ptr<Bump>(CreateBumpForEngine(id, from));
  });
  changer.SetSleep(std::chrono::milliseconds(0));

  ResetPeakResident();
  const long before = StatusField("VmRSS:");
  const std::int64_t cpuStart = CpuNs();
  for (int step = 0; step < 8; ++step) changer.Step();  // every fourth step runs the lists
  const double cpuMs = (CpuNs() - cpuStart) / 1e6;
  const long peak = StatusField("VmHWM:") - before;
  std::printf("%f %ld %d %s\n", cpuMs, peak, item->GetChangesToday(), item->GetStatus().c_str());
  std::fflush(stdout);
  _exit(0);
}

// "--reference base bytes": GETs a small body from the fake at `base`, as the change's
// check did before it, then on the same connection the answer, of `bytes` bytes, into a
// buffer of that room, and searches it for "success"; prints the CPU ms and the peak
// resident bytes of the second over those before, and the places found.
int ReferenceChild(char** argv) {
  const std::string base = argv[0];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  if (!curl) return 1;
  std::string body;
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/small").c_str());
  if (curl_easy_perform(curl) != CURLE_OK) return 1;
  body.clear();
  body.shrink_to_fit();
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/answer").c_str());

  ResetPeakResident();
  const long before = StatusField("VmRSS:");
  const std::int64_t cpuStart = CpuNs();
  body.reserve(std::strtoul(argv[1], nullptr, 10));
  const CURLcode code = curl_easy_perform(curl);
  int places = 0;
  for (const char* at = body.data();
       (at = static_cast<const char*>(memmem(at, body.data() + body.size() - at, "success", 7)));
       at += 7)
    ++places;
  const double cpuMs = (CpuNs() - cpuStart) / 1e6;
  const long peak = StatusField("VmHWM:") - before;
  curl_easy_cleanup(curl);
  std::printf("%f %ld %d\n", cpuMs, peak, code == CURLE_OK ? places : -1);
  std::fflush(stdout);
  _exit(0);
}

// --- the parent ------------------------------------------------------------------------

// A child of this program; its first line of output.
std::string RunChild(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  while (read(out[0], &c, 1) == 1) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return line;
}

double Load1() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void BM_ChangeAnswer(benchmark::State& state) {
  const double load1 = Load1();
  std::string status;
  const std::string answer = Answer(static_cast<int>(state.range(0)), &status);
  fakes::ScriptedReply reply;
  reply.body = answer;
  const auto isChange = [](const fakes::CapturedRequest& r) {
    return r.Param("xml").find("<SetKeyword ") != std::string::npos;
  };
  double cpuMs = 0, peak = 0, refCpuMs = 0, refPeak = 0;
  for (auto _ : state) {
    fakes::FakeServer fake;
    fakes::InstallPartnerFake(fake, "Xuppa", fakes::DefaultPartnerAccount());
    fake.AnswerFor(isChange, reply);
    fake.On("GET", "/answer", reply);
    fakes::ScriptedReply small;
    small.body = "<ok/>";
    fake.On("GET", "/small", small);

    const int shape = static_cast<int>(state.range(0));
    std::istringstream change(
        RunChild({"--change", fake.BaseUrl(), std::to_string(ReplyKB(shape))}));
    int changes = -1;
    std::string text;
    change >> cpuMs >> peak >> changes;
    std::getline(change >> std::ws, text);
    int arrivals = 0;
    for (const fakes::CapturedRequest& request : fake.Requests()) arrivals += isChange(request);
    if (changes != 0 || text != status || arrivals != 1) {
      state.SkipWithError(("the change came to " + std::to_string(changes) + " changes, \"" + text +
                           "\", " + std::to_string(arrivals) + " arrivals")
                              .c_str());
      return;
    }
    int places = -1;
    std::istringstream(RunChild({"--reference", fake.BaseUrl(), std::to_string(answer.size())})) >>
        refCpuMs >> refPeak >> places;
    if (places <= 0) {
      state.SkipWithError("the reference did not receive the answer");
      return;
    }
  }
  constexpr double kMb = 1 << 20;
  state.counters["answer_mb"] = answer.size() / kMb;
  state.counters["cpu_ms"] = cpuMs;
  state.counters["peak_mb"] = peak / kMb;
  state.counters["ref_cpu_ms"] = refCpuMs;
  state.counters["ref_peak_mb"] = refPeak / kMb;
  state.counters["cpu_ratio"] = refCpuMs > 0 ? cpuMs / refCpuMs : 0;
  state.counters["peak_ratio"] = refPeak > 0 ? peak / refPeak : 0;
  state.counters["load1"] = load1;
}
BENCHMARK(BM_ChangeAnswer)
    ->ArgName("shape")
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return *std::min_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvory

int main(int argc, char** argv) {
  using namespace halvory;
  signal(SIGPIPE, SIG_IGN);
  if (argc == 4 && std::strcmp(argv[1], "--change") == 0) return ChangeChild(argv + 2);
  if (argc == 4 && std::strcmp(argv[1], "--reference") == 0) return ReferenceChild(argv + 2);
  // The run's named objects are its own; the children it starts share them, and their
  // files go when the run and its children have ended.
  platform::EnterOwnNamespace("bench-change-answer");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Loading and saving a bid document of 100 000 and 1 000 000 items: time, the memory each
// item costs, and the references of the same run: the raw read and the raw write of the
// same bytes (written to a temporary file, flushed to disk and renamed over the file, as
// a save is). The figures that count are measured as a new process of the program meets
// them, on both sides alike: a load in a fresh process beside a raw read in a fresh
// process, and a save by a fresh process that loaded the document beside a raw write by
// a fresh process that read its bytes; the two of a pair run one after the other, the
// side that goes first alternating from pair to pair (the disk's flushes swing over
// minutes, and the first of two writes can pay for the other's), and their ratio is
// taken per pair (the median of the pairs' ratios is reported). The items are the
// engines' real adapter classes, as the program builds them. Memory figures count every
// allocation of the process and the item regions it maps, all in; nothing is subtracted.
// A release case loads a document in a fresh process, releases it and opens a small one,
// and reports the resident memory before, with and after the big document.
//
// Targets: heap_per_item <= 2048; fresh_over_raw <= 2 (fresh_load_ms over
// fresh_raw_read_ms); fresh_save_over_raw <= 2; resident memory after the release within
// 16 MB of before the load (kept_mb); load and save linear in the item count
// (load_ns_per_item and fresh_ns_per_item alike at both sizes).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "adapters/all_adapters.h"
#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/named.h"
#include "platform/profile.h"

extern char** environ;

namespace {

std::atomic<bool> counting{true};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Count(void* p) {
  long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) Count(p);
  return p;
}

void Free(void* p) {
  if (!p) return;
  if (counting.load(std::memory_order_relaxed))
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Free(p);
}
void operator delete[](void* p) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p);
}

namespace halvory {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the process in milliseconds: on a machine shared with other work, the part
// of a figure that is the program's own.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The kernel's share of this process's CPU time in milliseconds, and the page faults it
// served without reading from disk: the fresh load's cost of the memory it takes.
void KernelUse(double& sysMs, long& faults) {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  sysMs = use.ru_stime.tv_sec * 1e3 + use.ru_stime.tv_usec / 1e3;
  faults = use.ru_minflt;
}

// The peak resident memory of this process in KiB.
long PeakRssKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(status);
  return kb;
}

// The resident memory of this process now, in KiB.
long RssKb() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long pages = 0;
  long resident = 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The median of a few figures (of an even number, the mean of the middle two).
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 != 0 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// Runs the two sides of pair number `pair`, the first side first in even pairs and the
// second first in odd ones; false when either failed.
bool RunPair(int pair, const std::function<bool()>& first, const std::function<bool()>& second) {
  if (pair % 2 == 0) return first() && second();
  return second() && first();
}

// A profile file of its own and a folder for the documents, removed at exit.
struct Setup {
  Setup() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvory-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    platform::EnterOwnNamespace("bench");
    fileProfile = std::make_shared<platform::FileProfile>(dir + "/profile.ini");
    platform::SetAppProfile(fileProfile);
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // 0: the profile file, as the program has it; 1: a profile in memory, which shows what
  // the per-item profile reads of the item constructors cost.
  void UseProfile(int inMemory) {
    if (inMemory)
      platform::SetAppProfile(std::make_shared<platform::MemoryProfile>());
    else
      platform::SetAppProfile(fileProfile);
  }
  std::string Path(int items) const { return dir + "/bench-" + std::to_string(items) + ".bid"; }

  std::string dir;
  std::shared_ptr<platform::Profile> fileProfile;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Items as a user keeps them: one account, a keyword, a domain, a few settings.
BumpList MakeItems(int count) {
  BumpList items;
  items.reserve(static_cast<size_t>(count));
  static const int engines[] = {29, 31, 500, 2, 507};
  for (int i = 0; i < count; ++i) {
    Bump source;
    source.SetKeyword("blue widget " + std::to_string(i));
    source.SetDomain("www.widgets-shop.example");
    source.SetUserName("advertiser@widgets-shop.example");
    source.SetPassword("secret");
    source.SetAccountId(std::to_string(1000000 + i % 50));
    source.SetCampaignName("Spring campaign");
    source.SetBidMax(1.25);
    items.push_back(CreateBumpForEngine(engines[i % 5], source));
  }
  return items;
}

// The document of `items` items on disk, written once per run.
const std::string& DocumentOf(int items) {
  static std::map<int, std::string> written;
  auto it = written.find(items);
  if (it != written.end()) return it->second;
  Setup& setup = TheSetup();
  CHalvoryDoc doc;
  doc.GetBidList() = MakeItems(items);
  if (!doc.OnSaveDocument(setup.Path(items))) std::abort();
  return written[items] = setup.Path(items);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !platform::ReadAll(fd, bytes)) std::abort();
  close(fd);
  return bytes;
}

// The references: the fastest of three raw reads, and of three raw writes flushed to disk.
double RawReadMs(const std::string& path) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(ReadFile(path));
    best = std::min(best, MsSince(start));
  }
  return best;
}

// A raw write as a save makes it: a temporary file beside the file, flushed, renamed over
// the file, then the folder flushed.
double RawWriteMs(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".new";
  const std::string folder = platform::DirName(path);
  Clock::time_point start = Clock::now();
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !platform::WriteAll(fd, bytes) || fsync(fd) != 0) std::abort();
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) std::abort();
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) std::abort();
  close(dir);
  return MsSince(start);
}

void BM_SaveDocument(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Setup& setup = TheSetup();
  setup.UseProfile(0);
  CHalvoryDoc doc;
  doc.GetBidList() = MakeItems(items);
  const std::string path = setup.dir + "/saved.bid";
  long long before = liveBytes;
  peakBytes = before;
  double best = 1e300;
  double bestCpu = 1e300;
  double bestRaw = 1e300;
  std::vector<double> ratios;
  std::string bytes;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    double cpu = CpuMs();
    if (!doc.OnSaveDocument(path)) state.SkipWithError("save failed");
    const double ms = MsSince(start);
    best = std::min(best, ms);
    bestCpu = std::min(bestCpu, CpuMs() - cpu);
    // Its pair: the raw write of the same bytes, right after it.
    state.PauseTiming();
    if (bytes.empty()) bytes = ReadFile(path);
    const double raw = RawWriteMs(setup.dir + "/raw.bin", bytes);
    bestRaw = std::min(bestRaw, raw);
    ratios.push_back(ms / raw);
    state.ResumeTiming();
  }
  unlink((setup.dir + "/raw.bin").c_str());
  state.counters["file_bytes_per_item"] =
      static_cast<double>(std::filesystem::file_size(path)) / items;
  state.counters["save_peak_heap_per_item"] = static_cast<double>(peakBytes - before) / items;
  state.counters["save_ms"] = best;
  state.counters["save_cpu_ms"] = bestCpu;
  state.counters["raw_write_ms"] = bestRaw;
  state.counters["save_over_raw"] = Median(ratios);
  state.counters["save_ns_per_item"] = best * 1e6 / items;
}
BENCHMARK(BM_SaveDocument)
    ->ArgName("items")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LoadDocument(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  Setup& setup = TheSetup();
  setup.UseProfile(static_cast<int>(state.range(1)));
  const std::string& path = DocumentOf(items);
  long long before = liveBytes + static_cast<long long>(platform::RegionBytesMapped());
  long long held = 0;
  long long peak = 0;
  double best = 1e300;
  double bestCpu = 1e300;
  for (auto _ : state) {
    CHalvoryDoc doc;
    peakBytes = liveBytes.load();
    Clock::time_point start = Clock::now();
    double cpu = CpuMs();
    if (!doc.OnOpenDocument(path)) state.SkipWithError("load failed");
    best = std::min(best, MsSince(start));
    bestCpu = std::min(bestCpu, CpuMs() - cpu);
    const auto mapped = static_cast<long long>(platform::RegionBytesMapped());
    held = liveBytes + mapped - before;
    peak = peakBytes + mapped - before;
    state.PauseTiming();
    doc.DeleteContents();
    state.ResumeTiming();
  }
  const double raw = RawReadMs(path);
  state.counters["heap_per_item"] = static_cast<double>(held) / items;
  state.counters["load_peak_heap_per_item"] = static_cast<double>(peak) / items;
  state.counters["sizeof_item"] = sizeof(TableBump);
  state.counters["load_ms"] = best;
  state.counters["load_cpu_ms"] = bestCpu;
  state.counters["raw_read_ms"] = raw;
  state.counters["load_over_raw"] = best / raw;
  state.counters["load_ns_per_item"] = best * 1e6 / items;
}
BENCHMARK(BM_LoadDocument)
    ->ArgNames({"items", "memory_profile"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What a child of this program reports: milliseconds, CPU milliseconds, the kernel's
// part of those, page faults and peak resident KiB; the release child reports resident
// KiB before the load, with the document, after its release and after a small document,
// and the release's milliseconds.
struct ChildFigures {
  double ms = 0;
  double cpu = 0;
  double sys = 0;
  long faults = 0;
  long rssKb = 0;
};

// Runs this program with `mode` on the document at `path` (and `extra`); the line it
// printed, empty when it failed.
std::string RunChild(const char* mode, const std::string& path, const std::string& extra = "-") {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string profile = TheSetup().dir + "/profile.ini";
  char* argv[] = {const_cast<char*>(self.c_str()),  const_cast<char*>(mode),
                  const_cast<char*>(path.c_str()),  profile.data(),
                  const_cast<char*>(extra.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char text[256] = {};
  ssize_t n = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return text;
}

bool RunChild(const char* mode, const std::string& path, ChildFigures& figures,
              const std::string& extra = "-") {
  const std::string line = RunChild(mode, path, extra);
  return std::sscanf(line.c_str(), "%lf %lf %lf %ld %ld", &figures.ms, &figures.cpu, &figures.sys,
                     &figures.faults, &figures.rssKb) == 5;
}

// The load as the program's start-up does it: a new process opens the document. The
// child reports its load time, the CPU time of it (and the kernel's part of that), the
// page faults of the load and its peak resident memory. Its reference, beside it (before
// it in every other pair): a new process that reads the same bytes into memory.
void BM_LoadInFreshProcess(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string& path = DocumentOf(items);
  double load1[1] = {0};
  getloadavg(load1, 1);
  double best = 1e300;
  double bestCpu = 1e300;
  double bestSys = 1e300;
  double bestRaw = 1e300;
  long fewestFaults = 0;
  long maxRssKb = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    ChildFigures load;
    ChildFigures raw;
    if (!RunPair(
            static_cast<int>(ratios.size()), [&] { return RunChild("--load-child", path, load); },
            [&] { return RunChild("--read-child", path, raw); })) {
      state.SkipWithError("the child did not load the document");
      break;
    }
    best = std::min(best, load.ms);
    bestCpu = std::min(bestCpu, load.cpu);
    bestSys = std::min(bestSys, load.sys);
    bestRaw = std::min(bestRaw, raw.ms);
    ratios.push_back(load.ms / raw.ms);
    fewestFaults = fewestFaults == 0 ? load.faults : std::min(fewestFaults, load.faults);
    maxRssKb = std::max(maxRssKb, load.rssKb);
  }
  state.counters["load1"] = load1[0];
  state.counters["fresh_load_ms"] = best;
  state.counters["fresh_raw_read_ms"] = bestRaw;
  state.counters["fresh_over_raw"] = Median(ratios);
  state.counters["fresh_ns_per_item"] = best * 1e6 / items;
  state.counters["fresh_load_cpu_ms"] = bestCpu;
  state.counters["fresh_load_sys_ms"] = bestSys;
  state.counters["fresh_page_faults"] = static_cast<double>(fewestFaults);
  state.counters["fresh_peak_rss_per_item"] = maxRssKb * 1024.0 / items;
}
// An even number of pairs: each side goes first as often as the other.
BENCHMARK(BM_LoadInFreshProcess)
    ->ArgName("items")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// The save as a new process of the program makes it: a fresh process loads the document
// and saves it (the save is timed). Its reference, beside it (before it in every other
// pair): a fresh process reads the same bytes and writes them as a save does (the write
// is timed).
void BM_SaveInFreshProcess(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string& path = DocumentOf(items);
  const std::string out = TheSetup().dir + "/fresh-save.bid";
  double load1[1] = {0};
  getloadavg(load1, 1);
  double best = 1e300;
  double bestCpu = 1e300;
  double bestRaw = 1e300;
  std::vector<double> ratios;
  for (auto _ : state) {
    ChildFigures save;
    ChildFigures raw;
    if (!RunPair(
            static_cast<int>(ratios.size()),
            [&] { return RunChild("--save-child", path, save, out); },
            [&] { return RunChild("--write-child", path, raw, out); })) {
      state.SkipWithError("the child did not save the document");
      break;
    }
    best = std::min(best, save.ms);
    bestCpu = std::min(bestCpu, save.cpu);
    bestRaw = std::min(bestRaw, raw.ms);
    ratios.push_back(save.ms / raw.ms);
  }
  unlink(out.c_str());
  state.counters["load1"] = load1[0];
  state.counters["fresh_save_ms"] = best;
  state.counters["fresh_save_cpu_ms"] = bestCpu;
  state.counters["fresh_raw_write_ms"] = bestRaw;
  state.counters["fresh_save_over_raw"] = Median(ratios);
}
BENCHMARK(BM_SaveInFreshProcess)
    ->ArgName("items")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// A big document closed and a small one opened, in a fresh process: the resident memory
// before the big document (the reference), with it, after its release and after the
// small one; kept_mb is what the big document left behind.
void BM_ReleaseDocument(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string& path = DocumentOf(items);
  const std::string& small = DocumentOf(100);
  long before = 0;
  long loaded = 0;
  long released = 0;
  long after = 0;
  double releaseMs = 0;
  std::vector<double> kept;
  for (auto _ : state) {
    const std::string line = RunChild("--release-child", path, small);
    if (std::sscanf(line.c_str(), "%ld %ld %ld %ld %lf", &before, &loaded, &released, &after,
                    &releaseMs) != 5) {
      state.SkipWithError("the child did not release the document");
      break;
    }
    kept.push_back((after - before) / 1024.0);
  }
  state.counters["rss_before_mb"] = before / 1024.0;
  state.counters["rss_loaded_mb"] = loaded / 1024.0;
  state.counters["rss_released_mb"] = released / 1024.0;
  state.counters["rss_small_after_mb"] = after / 1024.0;
  state.counters["kept_mb"] = Median(kept);
  state.counters["release_ms"] = releaseMs;
}
BENCHMARK(BM_ReleaseDocument)
    ->ArgName("items")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A child's start: the program's profile, the adapters and a namespace of its own.
void StartChild(const char* profile) {
  counting = false;
  platform::EnterOwnNamespace("bench-child");
  platform::SetAppProfile(std::make_shared<platform::FileProfile>(profile));
  RegisterAllAdapters();
}

// Prints the figures of ChildFigures for the work since `start`, `cpu` and the kernel's
// figures `sysBefore` and `faultsBefore`, and ends the process.
[[noreturn]] void ReportAndExit(Clock::time_point start, double cpu, double sysBefore,
                                long faultsBefore) {
  double ms = MsSince(start);
  cpu = CpuMs() - cpu;
  double sys = 0;
  long faults = 0;
  KernelUse(sys, faults);
  std::printf("%.3f %.3f %.3f %ld %ld\n", ms, cpu, sys - sysBefore, faults - faultsBefore,
              PeakRssKb());
  std::fflush(stdout);
  platform::LeaveOwnNamespace();
  _exit(0);  // the item list goes with the process, as at the program's end
}

// The file's bytes, read as the least a read takes: the file's size in one allocation,
// read into it.
bool ReadWhole(const char* path, std::string& bytes) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  const bool ok = platform::ReadAll(fd, bytes, size, size);
  close(fd);
  return ok;
}

// The children of BM_LoadInFreshProcess: the load of the document (or only the read of
// its bytes into memory, `readOnly`).
int LoadChild(const char* path, const char* profile, bool readOnly) {
  StartChild(profile);
  CHalvoryDoc doc;
  double sysBefore = 0;
  long faultsBefore = 0;
  KernelUse(sysBefore, faultsBefore);
  Clock::time_point start = Clock::now();
  double cpu = CpuMs();
  if (readOnly) {
    std::string bytes;
    if (!ReadWhole(path, bytes)) return 1;
    benchmark::DoNotOptimize(bytes);
  } else if (!doc.OnOpenDocument(path)) {
    return 1;
  }
  ReportAndExit(start, cpu, sysBefore, faultsBefore);
}

// The children of BM_SaveInFreshProcess: the document loaded and saved to `out` (or its
// bytes read and written to `out` as a save writes them, `rawWrite`).
int SaveChild(const char* path, const char* profile, const char* out, bool rawWrite) {
  StartChild(profile);
  CHalvoryDoc doc;
  std::string bytes;
  if (rawWrite ? !ReadWhole(path, bytes) : !doc.OnOpenDocument(path)) return 1;
  double sysBefore = 0;
  long faultsBefore = 0;
  KernelUse(sysBefore, faultsBefore);
  Clock::time_point start = Clock::now();
  double cpu = CpuMs();
  if (rawWrite)
    RawWriteMs(out, bytes);
  else if (!doc.OnSaveDocument(out))
    return 1;
  ReportAndExit(start, cpu, sysBefore, faultsBefore);
}

// The child of BM_ReleaseDocument: resident KiB before the big document, with it, after
// its release and after the small one is opened, and the release's milliseconds.
int ReleaseChild(const char* path, const char* profile, const char* small) {
  StartChild(profile);
  CHalvoryDoc doc;
  const long before = RssKb();
  if (!doc.OnOpenDocument(path)) return 1;
  const long loaded = RssKb();
  Clock::time_point start = Clock::now();
  doc.DeleteContents();
  const double releaseMs = MsSince(start);
  const long released = RssKb();
  if (!doc.OnOpenDocument(small)) return 1;
  std::printf("%ld %ld %ld %ld %.3f\n", before, loaded, released, RssKb(), releaseMs);
  std::fflush(stdout);
  platform::LeaveOwnNamespace();
  _exit(0);
}

}  // namespace
}  // namespace halvory

int main(int argc, char** argv) {
  using halvory::LoadChild;
  using halvory::ReleaseChild;
  using halvory::SaveChild;
  if (argc == 5) {
    const std::string mode = argv[1];
    if (mode == "--load-child") return LoadChild(argv[2], argv[3], false);
    if (mode == "--read-child") return LoadChild(argv[2], argv[3], true);
    if (mode == "--save-child") return SaveChild(argv[2], argv[3], argv[4], false);
    if (mode == "--write-child") return SaveChild(argv[2], argv[3], argv[4], true);
    if (mode == "--release-child") return ReleaseChild(argv[2], argv[3], argv[4]);
  }
  halvory::RegisterAllAdapters();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

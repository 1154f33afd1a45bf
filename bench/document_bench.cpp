// Loading and saving a bid document of 100 000 items: time, and the heap each item
// costs. Heap figures come from counting every allocation of the process.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/profile.h"

namespace {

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
  Count(p);
  return p;
}

void Free(void* p) {
  if (!p) return;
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

constexpr int kItems = 100000;

// A profile file of its own and a folder for the document, removed at exit.
struct Setup {
  Setup() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvory-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    setenv("HALVORY_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 1);
    fileProfile = std::make_shared<platform::FileProfile>(dir + "/profile.ini");
    platform::SetAppProfile(fileProfile);
    path = dir + "/bench.bid";
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Argument 0: the profile file, as the program has it; 1: a profile in memory, which
  // shows what the per-item profile reads of the item constructors cost.
  void UseProfile(int inMemory) {
    if (inMemory)
      platform::SetAppProfile(std::make_shared<platform::MemoryProfile>());
    else
      platform::SetAppProfile(fileProfile);
  }
  std::string dir;
  std::string path;
  std::shared_ptr<platform::Profile> fileProfile;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Items as a user keeps them: one account, a keyword, a domain, a few settings.
BumpList MakeItems() {
  BumpList items;
  items.reserve(kItems);
  static const int engines[] = {29, 31, 500, 2, 507};
  for (int i = 0; i < kItems; ++i) {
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

void BM_SaveDocument(benchmark::State& state) {
  Setup& setup = TheSetup();
  setup.UseProfile(0);
  CHalvoryDoc doc;
  doc.GetBidList() = MakeItems();
  long long before = liveBytes;
  peakBytes = before;
  for (auto _ : state) {
    if (!doc.OnSaveDocument(setup.path)) state.SkipWithError("save failed");
  }
  state.counters["items"] = kItems;
  state.counters["file_bytes_per_item"] =
      static_cast<double>(std::filesystem::file_size(setup.path)) / kItems;
  state.counters["save_peak_heap_per_item"] = static_cast<double>(peakBytes - before) / kItems;
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadDocument(benchmark::State& state) {
  Setup& setup = TheSetup();
  setup.UseProfile(static_cast<int>(state.range(0)));
  {
    CHalvoryDoc doc;
    doc.GetBidList() = MakeItems();
    if (!doc.OnSaveDocument(setup.path)) state.SkipWithError("save failed");
  }
  long long before = liveBytes;
  long long held = 0;
  long long peak = 0;
  for (auto _ : state) {
    CHalvoryDoc doc;
    peakBytes = liveBytes.load();
    if (!doc.OnOpenDocument(setup.path)) state.SkipWithError("load failed");
    held = liveBytes - before;
    peak = peakBytes - before;
    state.PauseTiming();
    doc.DeleteContents();
    state.ResumeTiming();
  }
  state.counters["items"] = kItems;
  state.counters["heap_per_item"] = static_cast<double>(held) / kItems;
  state.counters["load_peak_heap_per_item"] = static_cast<double>(peak) / kItems;
  state.counters["sizeof_item"] = sizeof(TableBump);
}
BENCHMARK(BM_LoadDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace halvory

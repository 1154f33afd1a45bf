#include "ui/common/loop_turns.h"

#include <dlfcn.h>

#include <atomic>

namespace halvory::ui {
namespace {

// The toolkit's loop asks each of its sources, after each look for input, whether it has
// something to do: this one counts the asking and never has.
struct SourceCalls {
  int (*prepare)(void*, int*);
  int (*check)(void*);
  int (*dispatch)(void*, void*, void*);
  void (*finalize)(void*);
  void* closureCallback;
  void* closureMarshal;
};

std::atomic<std::uint64_t> turns{0};
// The steady clock's reading at the last look, in its own ticks.
std::atomic<std::chrono::steady_clock::rep> lookedAt{0};

int Prepare(void*, int* timeout) {
  *timeout = -1;  // it wakes the loop for nothing
  return 0;
}

int Check(void*) {
  lookedAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                 std::memory_order_relaxed);
  turns.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int Dispatch(void*, void*, void*) {
  return 1;
}

constexpr SourceCalls kCalls{&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
// Above every other source, so the loop asks it on every turn.
constexpr int kHighPriority = -100;
// The size the loop's own record of a source takes, with room to spare.
constexpr unsigned kSourceSize = 256;

bool Watch() {
  using New = void* (*)(const SourceCalls*, unsigned);
  using SetPriority = void (*)(void*, int);
  using Attach = unsigned (*)(void*, void*);
  using Unref = void (*)(void*);
  auto make = reinterpret_cast<New>(::dlsym(RTLD_DEFAULT, "g_source_new"));
  auto priority = reinterpret_cast<SetPriority>(::dlsym(RTLD_DEFAULT, "g_source_set_priority"));
  auto attach = reinterpret_cast<Attach>(::dlsym(RTLD_DEFAULT, "g_source_attach"));
  auto unref = reinterpret_cast<Unref>(::dlsym(RTLD_DEFAULT, "g_source_unref"));
  if (!make || !priority || !attach || !unref) return false;
  void* source = make(&kCalls, kSourceSize);
  if (!source) return false;
  priority(source, kHighPriority);
  // The default context: the one the toolkit's loop runs. It keeps the source.
  attach(source, nullptr);
  unref(source);
  return true;
}

bool Watched() {
  static const bool watched = Watch();
  return watched;
}

// The toolkit's own test for events that wait, on every display it has open.
using EventsPending = int (*)();
EventsPending PendingCall() {
  static const auto pending =
      reinterpret_cast<EventsPending>(::dlsym(RTLD_DEFAULT, "gdk_events_pending"));
  return pending;
}

}  // namespace

std::uint64_t LoopTurns::Count() {
  if (!Watched()) return turns.fetch_add(1, std::memory_order_relaxed) + 1;
  return turns.load(std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point LoopTurns::Looked() {
  const auto now = std::chrono::steady_clock::now();
  if (!Watched()) return now;
  const std::chrono::steady_clock::time_point at{
      std::chrono::steady_clock::duration(lookedAt.load(std::memory_order_relaxed))};
  // Before the loop's first look since the watch began: now.
  return at.time_since_epoch().count() == 0 ? now : at;
}

bool LoopTurns::InputWaits() {
  const EventsPending pending = PendingCall();
  return pending && pending() != 0;
}

}  // namespace halvory::ui

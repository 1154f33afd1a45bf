#include "platform/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace halvory::platform {
namespace {

// How far a background thread's niceness stands above (its priority below) that of the
// thread that made it: a thread ten steps nicer gets about a tenth of a core's time where
// both wait for it, and a key's wake goes before it.
constexpr int kBackgroundNicenessStep = 10;
// The most niceness there is.
constexpr int kNicest = 19;

}  // namespace

void TakeThreadKind(ThreadKind kind) {
  if (kind != ThreadKind::kBackground) return;
  // On Linux a thread's niceness is its own, named by its thread id: the process's other
  // threads keep theirs.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, self);
  if (niceness == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, self, std::min(niceness + kBackgroundNicenessStep, kNicest));
}

std::thread StartThread(ThreadKind kind, std::function<void()> body) {
  return std::thread([kind, body = std::move(body)] {
    TakeThreadKind(kind);
    body();
  });
}

}  // namespace halvory::platform

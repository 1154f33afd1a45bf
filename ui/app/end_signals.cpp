#include "ui/app/end_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace halvory::ui {
namespace {

// The pipe's writing end, for the handler (lock-free, so safe in a signal handler).
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// From the first line of main until the watch is in place: the first signal to end that
// came (0 while none).
std::atomic<int> heldSignal{0};
std::atomic<bool> holding{false};

extern "C" void HoldEndSignal(int number) {
  int none = 0;
  heldSignal.compare_exchange_strong(none, number, std::memory_order_relaxed);
}

extern "C" void OnEndSignal(int number) {
  const int saved = errno;
  const int fd = signalPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

class EndSignals::Watch : public wxEventLoopSourceHandler {
 public:
  explicit Watch(EndSignals& owner) : owner_(owner) {}
  void OnReadWaiting() override {
    unsigned char numbers[16];
    ssize_t got;
    while ((got = read(owner_.pipe_[0], numbers, sizeof numbers)) > 0)
      for (ssize_t i = 0; i < got; ++i) {
        try {
          owner_.ended_(numbers[i]);
        } catch (...) {
          // The toolkit's watch is no handler of ours: nothing may leave it.
        }
      }
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  EndSignals& owner_;
};

void EndSignals::HoldFromStart() {
  struct sigaction action = {};
  action.sa_handler = HoldEndSignal;
  sigemptyset(&action.sa_mask);
  // As the watch's own: a second signal of a kind that came ends the program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  holding.store(true);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

EndSignals::EndSignals(std::function<void(int)> ended) : ended_(std::move(ended)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("halvory: the end signals are not watched: pipe");
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  watch_ = new Watch(*this);
  source_ = wxEventLoopBase::AddSourceForFD(pipe_[0], watch_, wxEVENT_SOURCE_INPUT);
  if (!source_) {
    std::fprintf(stderr, "halvory: the end signals are not watched\n");
    return;
  }
  signalPipe.store(pipe_[1]);
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // A second signal of the kind finds the default again and ends the program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  // The hand-over from the hold is made with the signals held back, so none falls between.
  sigset_t ends, before;
  sigemptyset(&ends);
  for (int signal : kSignals) sigaddset(&ends, signal);
  pthread_sigmask(SIG_BLOCK, &ends, &before);
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &before_[i]);
    if (before_[i].sa_handler == HoldEndSignal) {
      // What the program had before the hold is the default.
      before_[i].sa_handler = SIG_DFL;
    } else if (holding.load() && before_[i].sa_handler == SIG_DFL) {
      // This kind came while held: its next signal ends the program at once.
      continue;
    }
    sigaction(kSignals[i], &action, nullptr);
  }
  holding.store(false);
  // A signal held from the start is taken as if it came now.
  if (const int held = heldSignal.exchange(0)) OnEndSignal(held);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

EndSignals::~EndSignals() {
  if (source_) {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &before_[i], nullptr);
    signalPipe.store(-1);
    delete source_;
  }
  delete watch_;
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

const char* EndSignals::Name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "a signal";
  }
}

}  // namespace halvory::ui

#include "ui/app/end_signals.h"

#include <fcntl.h>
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
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &before_[i]);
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

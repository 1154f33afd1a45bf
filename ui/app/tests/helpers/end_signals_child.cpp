// A program that the end-signal test starts (end_signals_test.cpp). It watches the signals
// that ask a program to end as the desktop program does, in an event loop of the toolkit's
// base library, and prints "watching". On a signal it prints "ended <number>" and then
// stays inside that close until its standard input ends, as a close that hangs would; then
// it ends with status 0.
//
// Started with "held", it holds the signals from its first line as the desktop program
// does, prints "holding" and waits for a line (or the end) of its standard input, while
// the test sends its signals. Then it makes the watch, takes whatever the watch has ready,
// prints "watching" and waits for its input again; then it takes what is ready once more,
// prints "settled" and ends with status 0. A signal taken so prints "ended <number>" and
// nothing more.

#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ui/app/end_signals.h"

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Waits for a line of standard input, or its end.
void AwaitLine() {
  char c = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool held = argc > 1 && std::strcmp(argv[1], "held") == 0;
  if (held) {
    halvory::ui::EndSignals::HoldFromStart();
    Say("holding");
    AwaitLine();
  }
  wxInitializer toolkit(argc, argv);
  if (!toolkit.IsOk()) return 2;
  std::unique_ptr<wxEventLoopBase> loop(wxApp::GetValidTraits().CreateEventLoop());
  wxEventLoopActivator active(loop.get());
  halvory::ui::EndSignals signals([&](int number) {
    std::printf("ended %d\n", number);
    std::fflush(stdout);
    if (held) return;
    char ignored;
    while (read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    loop->Exit(0);
  });
  if (!held) {
    Say("watching");
    return loop->Run();
  }
  // What the watch has ready is handed on now.
  const auto settle = [&] {
    while (loop->Pending()) loop->Dispatch();
  };
  settle();
  Say("watching");
  AwaitLine();
  settle();
  Say("settled");
  return 0;
}

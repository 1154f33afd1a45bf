// A program that the end-signal test starts (end_signals_test.cpp). It watches the signals
// that ask a program to end as the desktop program does, in an event loop of the toolkit's
// base library, and prints "watching". On a signal it prints "ended <number>" and then
// stays inside that close until its standard input ends, as a close that hangs would; then
// it ends with status 0.

#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>
#include <memory>

#include "ui/app/end_signals.h"

int main(int argc, char** argv) {
  wxInitializer toolkit(argc, argv);
  if (!toolkit.IsOk()) return 2;
  std::unique_ptr<wxEventLoopBase> loop(wxApp::GetValidTraits().CreateEventLoop());
  wxEventLoopActivator active(loop.get());
  halvory::ui::EndSignals signals([&](int number) {
    std::printf("ended %d\n", number);
    std::fflush(stdout);
    char ignored;
    while (read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    loop->Exit(0);
  });
  std::printf("watching\n");
  std::fflush(stdout);
  return loop->Run();
}

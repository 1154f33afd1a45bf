// halvory: the desktop program.

#include <wx/app.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ui/app/command_line.h"
#include "ui/app/end_signals.h"
#include "ui/app/halvory_app.h"

wxIMPLEMENT_APP_NO_MAIN(halvory::ui::CHalvoryApp);

int main(int argc, char** argv) {
  // A signal to end that comes before the window thread watches for it is kept for then.
  halvory::ui::EndSignals::HoldFromStart();
  // Help and wrong arguments are answered before any window or display is needed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const halvory::ui::CommandLine line =
      halvory::ui::ParseCommandLine(args, std::getenv("HALVORY_PROFILE"));
  if (!line.error.empty()) {
    std::cerr << "halvory: " << line.error << '\n' << halvory::ui::kUsage;
    return 2;
  }
  if (line.help) {
    std::cout << halvory::ui::kUsage;
    return 0;
  }
  return wxEntry(argc, argv);
}

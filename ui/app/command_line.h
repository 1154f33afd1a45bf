#pragma once
// The program's command line:
//   halvory [--profile PATH] [--start-all] [--screenshot PNG] [DOCUMENT.bid]
// --profile (or the environment variable HALVORY_PROFILE) names the profile file to use
// instead of the user's; --start-all runs Start All once the window is up; --screenshot
// saves a picture of the main window once it is up (after --start-all, once the first
// items were checked and changed) and ends the program (for machines without a screen).

#include <string>
#include <vector>

namespace halvory::ui {

struct CommandLine {
  std::string profilePath;     // empty: the user's profile
  std::string screenshotPath;  // empty: run normally
  std::string documentPath;    // empty: a new document
  bool startAll = false;
  std::string error;           // not empty when the arguments make no sense
  bool help = false;
};

inline constexpr const char* kUsage =
    "usage: halvory [--profile PATH] [--start-all] [--screenshot PNG] [DOCUMENT.bid]\n"
    "  --profile PATH    use the profile file PATH (also HALVORY_PROFILE)\n"
    "  --start-all       start every Active and Watch item once the window is up\n"
    "  --screenshot PNG  save a picture of the main window to PNG, then exit\n";

// `args` without the program name; `profileFromEnvironment` is HALVORY_PROFILE or null.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const char* profileFromEnvironment);

}  // namespace halvory::ui

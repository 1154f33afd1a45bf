/*
 * Turns the program's arguments into a CommandLine, reading them left to right; the first one that
 * makes no sense sets `error` and ends the parse at once.
 */
#include "ui/app/command_line.h"

namespace halvory::ui {

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const char* profileFromEnvironment) {
  CommandLine line;
  // Set before the loop, so a `--profile` argument overrides the environment's path.
  if (profileFromEnvironment) line.profilePath = profileFromEnvironment;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--start-all") {
      line.startAll = true;
    } else if (arg == "--profile" || arg == "--screenshot") {
      // With ["--profile"] alone, i + 1 == 1 == size, so the result is "--profile needs a path".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        line.error = arg + " needs a path";
        return line;
      }
      (arg == "--profile" ? line.profilePath : line.screenshotPath) = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" fails the size test and is taken as the document path.
      line.error = "unknown option " + arg;
      return line;
    } else if (line.documentPath.empty()) {
      line.documentPath = arg;
    } else {
      line.error = "only one document can be opened";
      return line;
    }
  }
  return line;
}

}  // namespace halvory::ui

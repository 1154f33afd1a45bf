/*
 * Builds the version, edition and window-title strings and the path of the help page shipped
 * beside the program file.
 */
#include "ui/app_info.h"

#include "platform/numbers.h"

namespace halvory::ui {

std::string GetVersionString() {
  // Formatted once, on the first call; %02d pads the minor part to two digits.
  static const std::string version = platform::Format("%d.%02d", 5, 51);
  return version;
}

std::string GetEditionName() {
  static const std::string edition = "Zavi";
  return edition;
}

std::string MainWindowTitle() {
  return platform::Format("Halvory %s version %s", GetEditionName().c_str(),
                          GetVersionString().c_str());
}

std::string DocumentWindowTitle(const std::string& documentName) {
  return documentName + " - " + kDocWindowTitle;
}

std::string HelpFilePath(const std::string& programPath) {
  const auto slash = programPath.rfind('/');
  // A bare program name has no slash, so the help is sought under the working folder.
  if (slash == std::string::npos) return "./help/index.html";
  return programPath.substr(0, slash) + "/help/index.html";
}

}  // namespace halvory::ui

/*
 * Builds the program's names, version string and window titles, plus the local help, guide and
 * news addresses. The titles, the About line and the news query all read the version and edition
 * that the first two functions build once and keep.
 */
#include "ui/common/app_info.h"

#include <cstring>

#include "engine/bump.h"
#include "platform/numbers.h"

namespace halvory::ui {

std::string GetVersionString() {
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
  if (slash == std::string::npos) return "./help/index.html";
  return programPath.substr(0, slash) + "/help/index.html";
}

std::string UserGuidePath(const std::string& programPath) {
  std::string path = HelpFilePath(programPath);
  // HelpFilePath always ends in "/help/index.html", so the last slash is always found and only
  // "index.html" is swapped: "/opt/x/prog" gives "/opt/x/help/guide.html".
  return path.replace(path.rfind('/') + 1, std::string::npos, "guide.html");
}

std::string FileUrl(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool letter = (c | 32) >= 'a' && (c | 32) <= 'z';
    // The c guard is needed because strchr also matches the terminating NUL, which would let a
    // zero byte through unencoded.
    if (letter || (c >= '0' && c <= '9') || (c && std::strchr("/-._~", c))) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High nibble first: a blank (0x20) becomes "%20", and byte 0xE9 becomes "%E9".
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string AboutVersionLine() {
  return "Halvory " + GetEditionName() + "  version " + GetVersionString();
}

std::string NewsUrl(const std::string& base, const std::string& label) {
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();
  // A base made only of slashes is empty once they are stripped, so no address is made.
  if (root.empty()) return {};
  return root + "/cgi-bin/hvnews.cgi?" +
         Bump::UrlEncode(GetEditionName() + "__" + label + "__" + GetVersionString());
}

}  // namespace halvory::ui

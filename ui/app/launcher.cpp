#include "ui/app/launcher.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>

#include "ui/app/app_info.h"
#include "ui/dialogs/prompter.h"
#include "ui/list/bid_commands.h"

namespace halvory::ui {
namespace {

BrowserLauncher& Installed() {
  static BrowserLauncher launcher;
  return launcher;
}

}  // namespace

BrowserLauncher SetBrowserLauncher(BrowserLauncher launcher) {
  BrowserLauncher previous = std::move(Installed());
  Installed() = std::move(launcher);
  return previous;
}

bool LaunchBrowser(const std::string& url) {
  const BrowserLauncher& launcher = Installed();
  if (launcher) return launcher(url);
  // The toolkit would add a box of its own, with a reason that is often not the real one;
  // the callers say what failed.
  wxLogNull quiet;
  return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
}

bool OpenInBrowser(const std::string& url, wxWindow* parent) {
  const bool opened = LaunchBrowser(url);
  if (!opened) ShowMessage(std::string(kNoBrowser) + "\n" + url, wxOK | wxICON_EXCLAMATION, parent);
  return opened;
}

bool OpenFileInBrowser(const std::string& path, wxWindow* parent) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    ShowMessage("The file could not be found:\n" + path, wxOK | wxICON_EXCLAMATION, parent);
    return false;
  }
  return OpenInBrowser(FileUrl(path), parent);
}

}  // namespace halvory::ui

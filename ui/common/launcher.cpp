#include "ui/common/launcher.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ui/common/app_info.h"
#include "ui/common/browser_url.h"
#include "ui/common/prompter.h"

namespace halvory::ui {
namespace {

BrowserLauncher& Installed() {
  static BrowserLauncher launcher;
  return launcher;
}

// The desktop's opener on the search path; empty when there is none.
std::string FindOpener() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
    const std::string candidate = folder + "/xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

// The opener's process: its exit status says whether the page opened. It is told on the
// window thread when the process ends, and deletes itself.
class OpenerProcess : public wxProcess {
 public:
  explicit OpenerProcess(LaunchDone done) : done_(std::move(done)) {}
  void OnTerminate(int, int status) override {
    LaunchDone done = std::move(done_);
    delete this;
    if (done) done(status == 0);
  }

 private:
  LaunchDone done_;
};

}  // namespace

BrowserLauncher SetBrowserLauncher(BrowserLauncher launcher) {
  BrowserLauncher previous = std::move(Installed());
  Installed() = std::move(launcher);
  return previous;
}

void LaunchBrowser(const std::string& url, LaunchDone done) {
  if (!done) done = [](bool) {};
  const BrowserLauncher& launcher = Installed();
  if (launcher) {
    done(launcher(url));
    return;
  }
  // The toolkit's own launch answers true as soon as the opener started, even when it
  // then fails (no browser behind it): the opener is run here and its status read.
  const std::string opener = FindOpener();
  if (opener.empty()) {
    // The toolkit would add a box of its own, with a reason that is often not the real
    // one; the callers say what failed.
    wxLogNull quiet;
    done(wxLaunchDefaultBrowser(wxString::FromUTF8(url)));
    return;
  }
  auto* process = new OpenerProcess(done);
  const wxString program = wxString::FromUTF8(opener);
  const wxString address = wxString::FromUTF8(url);
  const wchar_t* argv[] = {program.wc_str(), address.wc_str(), nullptr};
  wxLogNull quiet;
  if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0) {
    delete process;
    done(false);
  }
}

void OpenInBrowser(const std::string& url, wxWindow* parent) {
  wxWeakRef<wxWindow> owner(parent);
  LaunchBrowser(url, [url, owner](bool opened) {
    if (!opened) ShowMessage(std::string(kNoBrowser) + "\n" + url, wxOK | wxICON_EXCLAMATION, owner.get());
  });
}

void OpenFileInBrowser(const std::string& path, wxWindow* parent) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    ShowMessage("The file could not be found:\n" + path, wxOK | wxICON_EXCLAMATION, parent);
    return;
  }
  OpenInBrowser(FileUrl(path), parent);
}

}  // namespace halvory::ui

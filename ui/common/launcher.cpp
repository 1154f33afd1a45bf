#include "ui/common/launcher.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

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

std::chrono::milliseconds& Grace() {
  static std::chrono::milliseconds grace = kLaunchGrace;
  return grace;
}

std::size_t& Running() {
  static std::size_t running = 0;
  return running;
}

// The opener's process. Both its end and the end of its grace are told on the window
// thread; the first decides the launch's outcome, once: an end within the grace by its
// exit status, the grace's end as opened. It deletes itself when the process ends.
class OpenerProcess : public wxProcess {
 public:
  OpenerProcess(LaunchDone done, std::chrono::milliseconds grace) : done_(std::move(done)) {
    ++Running();
    grace_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (LaunchDone done = Take()) done(true);
    });
    grace_.StartOnce(static_cast<int>(grace.count()));
  }
  ~OpenerProcess() override { --Running(); }
  void OnTerminate(int, int status) override {
    grace_.Stop();
    LaunchDone done = Take();
    delete this;
    if (done) done(status == 0);
  }

 private:
  LaunchDone Take() { return std::exchange(done_, nullptr); }

  LaunchDone done_;
  wxTimer grace_;
};

}  // namespace

std::chrono::milliseconds SetLaunchGrace(std::chrono::milliseconds grace) {
  return std::exchange(Grace(), std::max(grace, std::chrono::milliseconds(1)));
}

std::size_t OpenersRunning() {
  return Running();
}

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
  auto* process = new OpenerProcess(done, Grace());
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

// The window tests: a private X server (Xvfb, on a display number it picks itself, so
// parallel runs never meet), private XDG folders, the program's application object, and
// the GoogleTest cases, which drive the windows by events and answer every question
// through a scripted prompter.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ui/halvory_app.h"

namespace {

pid_t StartXServer(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // Quiet: the server's start-up chatter is not ours.
    freopen("/dev/null", "w", stderr);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  char buffer[32];
  std::string number;
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    number.append(buffer, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (pid < 0 || number.empty()) return -1;
  display = ":" + number;
  return pid;
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "toolkit assertion " << cond << " in " << func << ": " << msg;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);

  std::string home = ::testing::TempDir() + "halvory-gui-XXXXXX";
  if (!mkdtemp(home.data())) return 2;
  for (const char* name : {"config", "cache", "data", "runtime"})
    std::filesystem::create_directory(home + "/" + name);
  std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("HALVORY_GUI_HOME", home.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  unsetenv("HALVORY_PROFILE");

  std::string display;
  const pid_t server = StartXServer(display);
  if (server < 0) {
    std::cerr << "Could not start Xvfb (is it installed?)\n";
    return 2;
  }
  setenv("DISPLAY", display.c_str(), 1);

  int result = 2;
  {
    wxApp::SetInstance(new halvory::ui::CHalvoryApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (wxEntryStart(wxArgc, wxArgv)) {
      wxSetAssertHandler(FailOnAssert);
      delete wxLog::SetActiveTarget(new wxLogStderr);
      result = RUN_ALL_TESTS();
      wxEntryCleanup();
    } else {
      std::cerr << "The toolkit could not start on " << display << '\n';
    }
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}

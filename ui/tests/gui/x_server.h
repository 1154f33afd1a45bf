#pragma once
// A private X server (Xvfb, on a display number it picks itself, so parallel runs never
// meet) and private XDG folders, for the window tests and the window benchmark.

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace halvory::testing {

class PrivateDesktop {
 public:
  // `temp` is where the home folder goes ("/tmp/"); false from Start when Xvfb or the
  // folders cannot be had.
  bool Start(const std::string& temp) {
    home_ = temp + "halvory-gui-XXXXXX";
    if (!mkdtemp(home_.data())) return false;
    for (const char* name : {"config", "cache", "data", "state", "runtime"})
      std::filesystem::create_directory(home_ + "/" + name);
    std::filesystem::permissions(home_ + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ + "/runtime").c_str(), 1);
    setenv("HALVORY_GUI_HOME", home_.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    // No session bus: with none named, GIO starts one when a window asks for it (the file
    // chooser does), and that bus's watcher signals its whole process group, this program
    // among it, once the X server goes away. The address names a socket nobody listens on
    // (connections fail, nothing is started); local file access and settings kept in
    // memory need no bus, and every program started here inherits all three.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_ + "/runtime/no-bus").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("HALVORY_PROFILE");
    server_ = StartXServer(display_);
    if (server_ < 0) return false;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  ~PrivateDesktop() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }
  const std::string& Home() const { return home_; }
  const std::string& Display() const { return display_; }

  // Starts an X server; its process, its display name in `display`. -1 when none started.
  static pid_t StartXServer(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // The server ends with this program, also when the program crashes or is killed
      // (with the thread that starts it, strictly: Start is called from the main thread).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // Quiet: the server's start-up chatter is not ours.
      if (!freopen("/dev/null", "w", stderr)) _exit(127);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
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

 private:
  std::string home_;
  std::string display_;
  pid_t server_ = -1;
};

// An X server of its own, for a program a test starts: nothing that program does on its
// display (the keyboard's focus, its windows) reaches the display of the window tests.
class OwnXServer {
 public:
  OwnXServer() : server_(PrivateDesktop::StartXServer(display_)) {}
  ~OwnXServer() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  bool Ready() const { return server_ > 0; }
  const std::string& Display() const { return display_; }
  pid_t Pid() const { return server_; }

 private:
  std::string display_;
  pid_t server_ = -1;
};

}  // namespace halvory::testing

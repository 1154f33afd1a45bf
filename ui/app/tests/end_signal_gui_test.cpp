// The program itself, started as a user starts it, asked to end by a signal in each state
// the end must handle: it ends as a close without the save question does, writing its
// settings and placement, stopping its items and joining its threads, and says when the
// document's changes were not saved; the document file is left as it was.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bump.h"
#include "platform/named.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/common/app_info.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tests/gui/x_server.h"

namespace halvory::ui {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A process's top-level windows on an X server, found by the process id the toolkit puts
// on each, and their titles. The X calls are found in the libraries the toolkit runs on.
class XWindows {
 public:
  explicit XWindows(const std::string& display) {
    Find(open_, "XOpenDisplay");
    Find(close_, "XCloseDisplay");
    Find(root_, "XDefaultRootWindow");
    Find(tree_, "XQueryTree");
    Find(atom_, "XInternAtom");
    Find(property_, "XGetWindowProperty");
    Find(free_, "XFree");
    Find(sync_, "XSync");
    Find(handler_, "XSetErrorHandler");
    if (open_) display_ = open_(display.c_str());
  }
  ~XWindows() {
    if (display_ && close_) close_(display_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  bool Ready() const {
    return display_ && close_ && root_ && tree_ && atom_ && property_ && free_ && sync_ && handler_;
  }
  // Whether `pid` has a top-level window whose title `titled` takes.
  template <class Titled>
  bool HasWindow(pid_t pid, Titled titled) const {
    // A window that goes while it is looked at is no fault.
    const auto before = handler_([](void*, void*) { return 0; });
    const unsigned long pidAtom = atom_(display_, "_NET_WM_PID", 0);
    const unsigned long nameAtom = atom_(display_, "_NET_WM_NAME", 0);
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (tree_(display_, root_(display_), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && !found; ++i) {
        const std::string owner = Property(children[i], pidAtom, 1);
        if (owner.size() != sizeof(long) || *reinterpret_cast<const long*>(owner.data()) != pid)
          continue;
        found = titled(Property(children[i], nameAtom, 64));
      }
      if (children) free_(children);
    }
    sync_(display_, 0);
    handler_(before);
    return found;
  }

 private:
  // The bytes of a window's property (at most `longs` 32-bit items, as the X library
  // hands them: one long each).
  std::string Property(unsigned long window, unsigned long name, long longs) const {
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    constexpr unsigned long kAnyType = 0;
    if (property_(display_, window, name, 0, longs, 0, kAnyType, &type, &format, &items, &after,
                  &data) == 0 &&
        data) {
      const size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      bytes.assign(reinterpret_cast<const char*>(data), items * size);
    }
    if (data) free_(data);
    return bytes;
  }
  template <class F>
  static void Find(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  }
  using ErrorHandler = int (*)(void*, void*);
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned long (*root_)(void*) = nullptr;
  int (*tree_)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
               unsigned*) = nullptr;
  unsigned long (*atom_)(void*, const char*, int) = nullptr;
  int (*property_)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                   unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*free_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  ErrorHandler (*handler_)(ErrorHandler) = nullptr;
};

// The program, started with `args` on the X server `display`, its standard error kept in
// `errors`. It has folders of its own in `home` (what it and the toolkit keep there, recent
// files among them, never reaches the windows of the tests after); the runtime folder is
// shared.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& display,
                   const std::string& errors, const std::string& home) {
  // Made before the fork: the child of a process with threads only makes safe calls.
  std::vector<char*> argv{const_cast<char*>(HALVORY_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> settings;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    std::filesystem::create_directories(home + "/" + name);
    settings.push_back(std::string(name) + "=" + home + "/" + name);
  }
  settings.push_back("DISPLAY=" + display);
  for (char** variable = environ; *variable; ++variable) {
    const std::string setting = *variable;
    if ((setting.rfind("XDG_", 0) != 0 && setting.rfind("DISPLAY=", 0) != 0) ||
        setting.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      settings.push_back(setting);
  }
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) _exit(126);
    execve(HALVORY_PROGRAM, argv.data(), environment.data());
    _exit(127);
  }
  return pid;
}

// Waits a bounded time (for a hang, not for speed) until `done` holds.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Asked to end by SIGTERM (and by SIGHUP and SIGINT) in each state the end handles, the
// program ends with status 0 as its own close ends it: settings and placement written,
// items stopped, standard error and the event log saying why it ended and, for a modified
// document, that its changes were not saved; the document file stays as it was, and the
// sanitizers say nothing.
TEST_F(GuiTest, ASignalToEndIsACloseWithoutTheSaveQuestionInEveryState) {
  const testing::OwnXServer server;
  ASSERT_TRUE(server.Ready()) << "no X server for the program";
  const XWindows windows(server.Display());
  if (!windows.Ready()) GTEST_SKIP() << "no X calls to find the program's windows";
  struct Case {
    const char* name;
    int signal;
    const char* signalName;
    bool itemsRunning;  // Start All, the engine holding every reply
    bool modified;      // a bid change counted by another running copy
    bool inTray;
    bool messageBox;  // a message box up (a damaged profile's), its own loop running
  } cases[] = {
      {"idle", SIGTERM, "SIGTERM", false, false, false, false},
      {"idle, hang-up", SIGHUP, "SIGHUP", false, false, false, false},
      {"idle, interrupt", SIGINT, "SIGINT", false, false, false, false},
      {"items running", SIGTERM, "SIGTERM", true, false, false, false},
      {"modified", SIGTERM, "SIGTERM", false, true, false, false},
      {"items running and modified", SIGTERM, "SIGTERM", true, true, false, false},
      {"in the tray", SIGTERM, "SIGTERM", false, false, true, false},
      {"a message box up", SIGTERM, "SIGTERM", false, false, false, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = folder_ + "/run" + std::to_string(++run);
    std::filesystem::create_directories(dir + "/log");
    const std::string profilePath = dir + "/profile.ini";
    std::vector<fakes::RunningEngineFake> engines;
    if (c.messageBox) {
      std::ofstream(profilePath) << "\x01\x02 this is not a profile\n[unclosed\n";
    } else {
      platform::FileProfile profile(profilePath);
      engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
      profile.WriteInt("Settings", "logEvents", 1);
      profile.WriteString("Settings", "logEventsPath", dir + "/log");
      if (c.inTray) profile.WriteInt("Settings", "startMinimizedInTray", 1);
    }
    if (c.itemsRunning) engines[0].server->SetFault(fakes::Fault::Delay, std::chrono::seconds(60));
    const std::string document = dir + "/served.bid";
    WriteServedDocument(document, {"red shoes", "blue widgets"});
    const std::string before = ReadFile(document);

    std::vector<std::string> args{"--profile", profilePath};
    if (c.itemsRunning) args.push_back("--start-all");
    args.push_back(document);
    const pid_t pid = StartProgram(args, server.Display(), dir + "/stderr.txt", dir + "/home");
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    // Up: its main window is on the X server (its signals are watched from before); the
    // message box, titled by the program's name alone, too.
    const auto up = [&] {
      return windows.HasWindow(pid, [](const std::string& title) {
        return title.find("Halvory") != std::string::npos;
      }) && (!c.messageBox || windows.HasWindow(pid, [](const std::string& title) {
        return title == kAppName;
      }));
    };
    ASSERT_TRUE(WaitFor([&] { return up() || ended(); }));
    ASSERT_EQ(kill(pid, 0), 0) << "the program ended by itself";
    if (c.itemsRunning)
      ASSERT_TRUE(WaitFor([&] { return !engines[0].server->Requests().empty(); }));
    if (c.modified) platform::SharedSignal(kBidChangedEventName).Set();

    kill(pid, c.signal);
    if (!WaitFor(ended)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));

    const std::string errors = ReadFile(dir + "/stderr.txt");
    const std::string said = std::string("Asked to end by ") + c.signalName +
                             ": the program closes without the save question.";
    const std::string notSaved = "The changes to served.bid were not saved.";
    EXPECT_NE(errors.find("halvory: " + said), std::string::npos) << errors;
    EXPECT_EQ(errors.find(notSaved) != std::string::npos, c.modified) << errors;
    for (const char* fault : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      EXPECT_EQ(errors.find(fault), std::string::npos) << errors;
    if (!c.messageBox) {  // the damaged profile has no logging on
      std::string log;
      for (const auto& entry : std::filesystem::directory_iterator(dir + "/log"))
        log += ReadFile(entry.path().string());
      EXPECT_NE(log.find(said), std::string::npos) << log;
      EXPECT_EQ(log.find(notSaved) != std::string::npos, c.modified) << log;
    }

    // The close's writes: the list's settings and the window's placement.
    platform::FileProfile profile(profilePath);
    EXPECT_EQ(profile.GetInt("Settings", "threadCount", 0), 16);
    EXPECT_NE(profile.GetInt("Window", "right", -1), -1);
    EXPECT_EQ(ReadFile(document), before);
  }
}

}  // namespace
}  // namespace halvory::ui

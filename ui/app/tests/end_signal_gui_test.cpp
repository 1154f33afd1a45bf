// The program itself, started as a user starts it, asked to end by a signal in each state
// the end must handle: it ends as a close without the save question does, writing its
// settings and placement, stopping its items and joining its threads, and says when the
// document's changes were not saved; the document file is left as it was.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bump.h"
#include "platform/named.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/support/spawned_program.h"
#include "ui/common/app_info.h"
#include "ui/csv/csv_items.h"
#include "ui/document/recent_files.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tests/gui/x_server.h"

namespace halvory::ui {
namespace {

using test_support::Catches;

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
    Find(translate_, "XTranslateCoordinates");
    Find(geometry_, "XGetGeometry");
    Find(setFocus_, "XSetInputFocus");
    Find(keycode_, "XKeysymToKeycode");
    Find(selectionOwner_, "XGetSelectionOwner");
    Find(attributes_, "XGetWindowAttributes");
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW);
    if (xtst_) {
      fakeKey_ = reinterpret_cast<decltype(fakeKey_)>(::dlsym(xtst_, "XTestFakeKeyEvent"));
      fakeButton_ = reinterpret_cast<decltype(fakeButton_)>(::dlsym(xtst_, "XTestFakeButtonEvent"));
      fakeMotion_ = reinterpret_cast<decltype(fakeMotion_)>(::dlsym(xtst_, "XTestFakeMotionEvent"));
    }
    if (open_) display_ = open_(display.c_str());
  }
  ~XWindows() {
    if (display_ && close_) close_(display_);
    if (xtst_) ::dlclose(xtst_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  bool Ready() const {
    return display_ && close_ && root_ && tree_ && atom_ && property_ && free_ && sync_ &&
           handler_ && translate_ && geometry_ && setFocus_ && keycode_ && selectionOwner_ && attributes_ && fakeKey_ && fakeButton_ && fakeMotion_;
  }
  // Whether `pid` has a top-level window whose title `titled` takes.
  template <class Titled>
  bool HasWindow(pid_t pid, Titled titled) const {
    return FindWindow(pid, titled) != 0;
  }
  // The first top-level window of `pid` whose title `titled` takes, 0 when none.
  template <class Titled>
  unsigned long FindWindow(pid_t pid, Titled titled) const {
    return FindWindow(pid, titled, [](unsigned long) {});
  }
  // The same, showing each of `pid`'s windows to `visit` on the way.
  template <class Titled, class Visit>
  unsigned long FindWindow(pid_t pid, Titled titled, Visit visit) const {
    // A window that goes while it is looked at is no fault.
    const auto before = handler_([](void*, void*) { return 0; });
    const unsigned long pidAtom = atom_(display_, "_NET_WM_PID", 0);
    const unsigned long nameAtom = atom_(display_, "_NET_WM_NAME", 0);
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (tree_(display_, root_(display_), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && !found; ++i) {
        const std::string owner = Property(children[i], pidAtom, 1);
        if (owner.size() != sizeof(long) || *reinterpret_cast<const long*>(owner.data()) != pid)
          continue;
        visit(children[i]);
        if (titled(Property(children[i], nameAtom, 64))) found = children[i];
      }
      if (children) free_(children);
    }
    sync_(display_, 0);
    handler_(before);
    return found;
  }
  // The titles of `pid`'s top-level windows.
  std::vector<std::string> Titles(pid_t pid) const {
    std::vector<std::string> titles;
    FindWindow(pid, [&](const std::string& title) {
      titles.push_back(title);
      return false;
    });
    return titles;
  }
  // A window in the tree under `top` (itself included) that has the property `name`.
  unsigned long FindWithProperty(unsigned long top, const char* name) const {
    const auto before = handler_([](void*, void*) { return 0; });
    const unsigned long found = FindBelow(top, atom_(display_, name, 0));
    sync_(display_, 0);
    handler_(before);
    return found;
  }
  // Where `window` is on the screen, and its size.
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box Where(unsigned long window) const {
    Box box;
    unsigned long root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (geometry_(display_, window, &root, &x, &y, &width, &height, &border, &depth) != 0) {
      box.width = static_cast<int>(width);
      box.height = static_cast<int>(height);
      translate_(display_, window, root_(display_), 0, 0, &box.x, &box.y, &child);
    }
    return box;
  }
  // A menu of `pid` is on the screen (a popup menu, or one dropped from its menu bar).
  bool MenuUp(pid_t pid) const {
    const unsigned long typeAtom = atom_(display_, "_NET_WM_WINDOW_TYPE", 0);
    const unsigned long kinds[] = {atom_(display_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", 0),
                                   atom_(display_, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 0)};
    bool up = false;
    FindWindow(pid, [&](const std::string&) { return false; }, [&](unsigned long window) {
      const std::string type = Property(window, typeAtom, 1);
      if (type.size() != sizeof(long)) return;
      const unsigned long kind = *reinterpret_cast<const unsigned long*>(type.data());
      if ((kind == kinds[0] || kind == kinds[1]) && Viewable(window)) up = true;
    });
    return up;
  }
  unsigned long Root() const { return root_(display_); }
  // The window is on the screen (mapped, and its parents too), so input reaches it.
  bool Viewable(unsigned long window) const {
    // The X library's window attributes on this platform: map_state is the int at 92.
    alignas(8) unsigned char attributes[256] = {};
    constexpr int kMapStateAt = 92, kIsViewable = 2;
    if (attributes_(display_, window, attributes) == 0) return false;
    int state = 0;
    std::memcpy(&state, attributes + kMapStateAt, sizeof state);
    return state == kIsViewable;
  }
  // The selection's owner, 0 when none.
  unsigned long SelectionOwner(const char* selection) const {
    return selectionOwner_(display_, atom_(display_, selection, 0));
  }

  // The user at the X server: the keys to `window`, the pointer moved, pressed, released,
  // each made sure of by a round trip.
  void Focus(unsigned long window) const {
    constexpr int kRevertToParent = 2;
    setFocus_(display_, window, kRevertToParent, 0);
    sync_(display_, 0);
  }
  void MoveTo(int x, int y) const {
    fakeMotion_(display_, -1, x, y, 0);
    sync_(display_, 0);
  }
  void Button(unsigned button, bool down) const {
    fakeButton_(display_, button, down ? 1 : 0, 0);
    sync_(display_, 0);
  }
  static constexpr unsigned long kShift = 0xffe1, kControl = 0xffe3, kAlt = 0xffe9, kF10 = 0xffc7, kReturn = 0xff0d;
  void KeyState(unsigned long keysym, bool down) const {
    fakeKey_(display_, keycode_(display_, keysym), down ? 1 : 0, 0);
    sync_(display_, 0);
  }
  void Key(unsigned long keysym, unsigned long modifier = 0) const {
    if (modifier) KeyState(modifier, true);
    KeyState(keysym, true);
    KeyState(keysym, false);
    if (modifier) KeyState(modifier, false);
  }
  // Text of letters, digits and "/.-_" typed as on a US keyboard.
  void Type(const std::string& text) const {
    for (const char c : text) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isupper(u))
        Key(static_cast<unsigned long>(std::tolower(u)), kShift);
      else if (c == '_')
        Key('-', kShift);
      else
        Key(u);
    }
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
  unsigned long FindBelow(unsigned long window, unsigned long name) const {
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    constexpr unsigned long kAnyType = 0;
    const bool has = property_(display_, window, name, 0, 1, 0, kAnyType, &type, &format, &items,
                               &after, &data) == 0 &&
                     type != 0;
    if (data) free_(data);
    if (has) return window;
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (tree_(display_, window, &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && !found; ++i) found = FindBelow(children[i], name);
      if (children) free_(children);
    }
    return found;
  }
  template <class F>
  static void Find(F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  }
  using ErrorHandler = int (*)(void*, void*);
  void* xtst_ = nullptr;
  int (*translate_)(void*, unsigned long, unsigned long, int, int, int*, int*,
                    unsigned long*) = nullptr;
  int (*geometry_)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*,
                   unsigned*, unsigned*) = nullptr;
  int (*setFocus_)(void*, unsigned long, int, unsigned long) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  unsigned long (*selectionOwner_)(void*, unsigned long) = nullptr;
  int (*attributes_)(void*, unsigned long, void*) = nullptr;
  int (*fakeKey_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fakeButton_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion_)(void*, int, int, int, unsigned long) = nullptr;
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
// shared. Returned once the program file runs (its main is next), and ended with this
// process should the test itself end first.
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
  // Closed by the program file's start (or the child's end): its end of file says so.
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open("/dev/null", O_WRONLY);
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) _exit(126);
    execve(HALVORY_PROGRAM, argv.data(), environment.data());
    _exit(127);
  }
  close(started[1]);
  char byte;
  while (pid > 0 && read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(started[0]);
  return pid;
}

// Waits until `done` holds (a hang is ended by the test's own time limit).
template <class Done>
void WaitFor(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Does `act` until `done` holds: input that comes while the program is still starting
// (its window up, its loop not yet running) may find no taker, so it is given again when
// it has had no effect for a while.
template <class Act, class Done>
void RepeatUntil(Act act, Done done) {
  for (;;) {
    act();
    for (int look = 0; look < 100; ++look) {
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// The sockets a process holds (the X server's: one per client).
int Sockets(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0)
      ++count;
  }
  return count;
}

// Follows the first thread of `pid` (a child of this process: the program's window
// thread) and every thread it starts from now on, one system call at a time, until one of
// them asks to flush a file whose path holds `marker` to the disk: held there, as it asks,
// while every other thread followed is let go and the window thread is sent `signal`, then
// let go itself, so that the signal comes during that very flush whatever the machine's
// speed. `followed`, when given, runs once the program is followed (the input that starts
// the work whose flush is waited for, whichever thread the work starts). False when the
// program ended first (`ended`, with its `status`), put the file in place with no flush
// followed (it flushed before it was followed), flushed no such file within 10 minutes, or
// could not be followed (`why` says so; `untraceable` where the machine lets no process be
// followed, as a container may).
bool SignalAtFlush(pid_t pid, const std::string& marker, int signal, int& status, bool& ended,
                   bool& untraceable, std::string& why,
                   const std::function<void()>& followed = {}) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE) != 0) {
    untraceable = errno == EPERM || errno == ENOSYS;
    why = std::string("the program cannot be followed: ") + std::strerror(errno);
    return false;
  }
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    why = std::string("the program cannot be stopped: ") + std::strerror(errno);
    return false;
  }
  if (followed) followed();
  // A limit for a program that goes on without ever flushing the file, never for a slow
  // machine: followed one system call at a time, the export of 200 000 items beside 4 busy
  // threads per core took over a minute to reach its flush.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::vector<pid_t> threads{pid};
  const auto isFollowed = [&](pid_t tid) {
    return std::find(threads.begin(), threads.end(), tid) != threads.end();
  };
  // Lets every thread followed go but `held`: each is stopped first (a thread is let go
  // only in a stop), and a signal it was stopped for is its own.
  const auto letGo = [&](pid_t held) {
    for (const pid_t tid : threads) {
      if (tid == held || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) continue;
      int stop = 0;
      if (waitpid(tid, &stop, __WALL) != tid || !WIFSTOPPED(stop)) continue;
      const bool forTheThread = WSTOPSIG(stop) != (SIGTRAP | 0x80) && stop >> 16 == 0;
      ptrace(PTRACE_DETACH, tid, nullptr, forTheThread ? WSTOPSIG(stop) : 0);
    }
  };
  for (;;) {
    int got = 0;
    const pid_t tid = waitpid(-1, &got, __WALL);
    if (tid < 0) {
      why = std::string("waitpid: ") + std::strerror(errno);
      return false;
    }
    if (!isFollowed(tid)) {
      if (!WIFSTOPPED(got)) continue;  // no thread of the program
      threads.push_back(tid);  // a thread it started, before its start was told
    }
    if (WIFEXITED(got) || WIFSIGNALED(got)) {
      if (tid == pid) {
        status = got;
        ended = true;
        why = "the program ended before it flushed the file";
        return false;
      }
      std::erase(threads, tid);
      continue;
    }
    int deliver = 0;
    if (WSTOPSIG(got) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info call{};
      const bool entry = ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof call, &call) > 0 &&
                         call.op == PTRACE_SYSCALL_INFO_ENTRY;
      // The file put in place: its old path, from the program's memory.
      const auto renamed = [&](unsigned long long address) {
        char path[4096] = {};
        const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
        if (memory < 0) return false;
        const ssize_t read = pread(memory, path, sizeof path - 1, static_cast<off_t>(address));
        close(memory);
        return read > 0 && std::string(path).find(marker) != std::string::npos;
      };
#ifdef SYS_rename
      const bool renameOld = entry && call.entry.nr == SYS_rename && renamed(call.entry.args[0]);
#else
      const bool renameOld = false;
#endif
      if (renameOld || (entry && (call.entry.nr == SYS_renameat || call.entry.nr == SYS_renameat2) &&
                        renamed(call.entry.args[1]))) {
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        letGo(tid);
        why = "the file was flushed before the program was followed";
        return false;
      }
      if (entry && (call.entry.nr == SYS_fsync || call.entry.nr == SYS_fdatasync)) {
        std::error_code error;
        const std::string file = std::filesystem::read_symlink(
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.entry.args[0]), error);
        if (file.find(marker) != std::string::npos) {
          letGo(tid);
          syscall(SYS_tgkill, pid, pid, signal);
          ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
          return true;
        }
      }
    } else if (got >> 16 == PTRACE_EVENT_CLONE) {
      unsigned long started = 0;
      ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &started);
      if (!isFollowed(static_cast<pid_t>(started))) threads.push_back(static_cast<pid_t>(started));
    } else if (got >> 16 != PTRACE_EVENT_STOP) {
      deliver = WSTOPSIG(got);  // a signal for the program: it has it
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      ptrace(PTRACE_DETACH, tid, nullptr, deliver);
      letGo(tid);
      why = "no flush of the file came within 10 minutes";
      return false;
    }
    ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
  }
}

// The percentage a progress window's title shows ("Importing...  37%"), -1 for another.
int TitlePercent(const std::string& title, const std::string& start) {
  if (title.rfind(start, 0) != 0 || title.empty() || title.back() != '%') return -1;
  const size_t space = title.find_last_of(' ');
  try {
    return std::stoi(title.substr(space + 1));
  } catch (...) {
    return -1;
  }
}

// Where the list's first column border is, from the main window's corner: measured on the
// tests' own main window, which the program builds the same way from the same settings.
wxPoint FirstColumnBorder(CMainFrame* frame) {
  CHalvoryView* view = frame->View();
  wxWindow* header = nullptr;
  for (wxWindow* child : view->GetChildren())
    if (child != view->IconRows() && child->IsShown() &&
        (!header || child->GetPosition().y < header->GetPosition().y))
      header = child;
  if (!header) return wxDefaultPosition;
  const wxPoint corner = header->GetScreenPosition() - frame->GetScreenPosition();
  return corner + wxPoint(view->GetColumnWidth(0), header->GetSize().y / 2);
}

// What holds the window thread when the signal comes.
enum class Hold {
  kNone,
  kProfileBox,   // a message box up (a damaged profile's), its own loop running
  kStartupBox,   // the start's message box for a damaged document
  kFirstMoment,  // the program has only just started
  kMenuByClick,  // the list's context menu, from a right-click
  kMenuByKeys,   // the list's context menu, from Shift+F10
  kTrayMenu,     // the tray icon's menu
  kColumnDrag,   // a column border held with the mouse
  kLargeOpen,    // a document being read under its progress window
  kImport,       // a CSV file being imported under its progress window
  kExport,       // the document being exported to a CSV file under its progress window
  kExportLast,   // the same, in its last step: every line written, the file being flushed
  kSaveLast,     // File > Save, its new file being flushed
};
// A state the end handles: the signal, what runs and what holds the window thread.
struct EndCase {
  const char* name;
  int signal;
  const char* signalName;
  bool itemsRunning;  // Start All, the engine holding every reply
  bool modified;      // a bid change counted by another running copy
  bool inTray;
  Hold hold;
};
const EndCase kEndCases[] = {
    {"idle", SIGTERM, "SIGTERM", false, false, false, Hold::kNone},
    {"idle, hang-up", SIGHUP, "SIGHUP", false, false, false, Hold::kNone},
    {"idle, interrupt", SIGINT, "SIGINT", false, false, false, Hold::kNone},
    {"items running", SIGTERM, "SIGTERM", true, false, false, Hold::kNone},
    {"modified", SIGTERM, "SIGTERM", false, true, false, Hold::kNone},
    {"items running and modified", SIGTERM, "SIGTERM", true, true, false, Hold::kNone},
    {"in the tray", SIGTERM, "SIGTERM", false, false, true, Hold::kNone},
    {"a message box up", SIGTERM, "SIGTERM", false, false, false, Hold::kProfileBox},
    {"a start-up message box", SIGTERM, "SIGTERM", false, false, false, Hold::kStartupBox},
    {"the first moment", SIGTERM, "SIGTERM", false, false, false, Hold::kFirstMoment},
    {"a context menu by a right-click", SIGTERM, "SIGTERM", false, true, false,
     Hold::kMenuByClick},
    {"a context menu by Shift+F10", SIGHUP, "SIGHUP", false, false, false, Hold::kMenuByKeys},
    {"the tray icon's menu", SIGINT, "SIGINT", false, false, false, Hold::kTrayMenu},
    {"a column border held", SIGTERM, "SIGTERM", false, false, false, Hold::kColumnDrag},
    {"a large document being opened", SIGTERM, "SIGTERM", false, false, false, Hold::kLargeOpen},
    {"an import", SIGTERM, "SIGTERM", false, false, false, Hold::kImport},
    {"an export", SIGHUP, "SIGHUP", false, false, false, Hold::kExport},
    {"an export's last step", SIGTERM, "SIGTERM", false, false, false, Hold::kExportLast},
    {"a save's flush", SIGTERM, "SIGTERM", false, false, false, Hold::kSaveLast},
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// Asked to end by SIGTERM (and by SIGHUP and SIGINT) in each state the end handles, the
// program ends with status 0 as its own close ends it: settings and placement written,
// items stopped, standard error and the event log saying why it ended and, for a modified
// document, that its changes were not saved (by the document's full path); the document
// file stays as it was, and the sanitizers say nothing. Whatever holds the window thread
// when the signal comes is ended first, as the user would end it: a message box, at the
// start too; a popup menu (the list's, from a right-click or Shift+F10, and the tray
// icon's); a column border held with the mouse; a long open, cancelled (the document is
// not opened); an import, cancelled (it goes no further); an export, stopped (it goes no
// further, the file it was to replace stays as it was, and the line says that the items
// were not exported), also in its last step, with every line written and the file being
// flushed to the disk before it takes the old one's place. A signal that comes before the
// window thread watches for signals is held for it.
class EndSignalGuiTest : public GuiTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndSignalGuiTest, ASignalToEndIsACloseWithoutTheSaveQuestion) {
  const EndCase& c = GetParam();
  const testing::OwnXServer server;
  ASSERT_TRUE(server.Ready()) << "no X server for the program";
  const XWindows windows(server.Display());
  if (!windows.Ready()) GTEST_SKIP() << "no X calls to find and drive the program's windows";
  // The list's first column border, measured on a main window of this process.
  wxPoint border = wxDefaultPosition;
  if (c.hold == Hold::kColumnDrag) {
    ASSERT_TRUE(Start());
    CloseSplash();
    border = FirstColumnBorder(Frame());
    Stop();
    ASSERT_NE(border, wxDefaultPosition);
  }
  const std::string dir = folder_ + "/run";
  std::filesystem::create_directories(dir + "/log");
  const std::string profilePath = dir + "/profile.ini";
  std::vector<fakes::RunningEngineFake> engines;
  if (c.hold == Hold::kProfileBox) {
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
  const bool exporting = c.hold == Hold::kExport || c.hold == Hold::kExportLast;
  if (c.hold == Hold::kStartupBox)
    std::ofstream(document) << "this is no bid document";
  else if (c.hold == Hold::kLargeOpen || exporting)
    WriteDocument(document, 200000);
  else
    WriteServedDocument(document, {"red shoes", "blue widgets"});
  std::string before = ReadFile(document);
  struct stat written {};
  ::stat(document.c_str(), &written);
  // The import's file: lines enough to take a while.
  const std::string csv = dir + "/items.csv";
  if (c.hold == Hold::kImport) {
    BumpList items;
    for (int i = 0; i < 100000; ++i) {
      Bump source;
      source.SetKeyword("keyword " + std::to_string(i));
      source.SetDomain("example.test");
      items.push_back(CreateBumpForEngine(29, source));
    }
    std::string reason;
    ASSERT_EQ(ExportCsv(items, csv, reason), CsvExport::kWritten) << reason;
  }
  // The export's file, there already: the export is to replace it.
  const std::string csvBefore = "the user's own file\r\n";
  if (exporting) std::ofstream(csv, std::ios::binary) << csvBefore;
  // The title of the progress window of an import or an export.
  const char* progressTitle = c.hold == Hold::kImport ? "Importing..." : "Exporting...";
  // A notification area on the program's display, for its tray icon.
  pid_t tray = -1;
  if (c.hold == Hold::kTrayMenu) {
    const char* trayer = "/usr/bin/trayer";
    if (::access(trayer, X_OK) != 0) {
      ADD_FAILURE() << "trayer is not installed";
      return;
    }
    const std::string displaySetting = "DISPLAY=" + server.Display();
    tray = fork();
    if (tray == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      putenv(const_cast<char*>(displaySetting.c_str()));
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, 1);
        dup2(quiet, 2);
      }
      execl(trayer, "trayer", "--expand", "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(tray, 0);
    WaitFor([&] { return windows.SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; });
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  } trayReaper{tray};

  std::vector<std::string> args{"--profile", profilePath};
  if (c.itemsRunning) args.push_back("--start-all");
  if (c.hold != Hold::kImport) args.push_back(document);
  const int clientsBefore = Sockets(server.Pid());
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;  // its end was taken while it was followed
  const auto ended = [&] { return reaped || waitpid(pid, &status, WNOHANG) == pid; };
  // A follow that failed: the program, still running unless its end was taken, is ended.
  const auto followFailed = [&](const std::string& why) {
    ADD_FAILURE() << why;
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  const auto mainWindow = [&] {
    return windows.FindWindow(pid, [](const std::string& title) {
      return title.find("Halvory") != std::string::npos && title != kAppName;
    });
  };
  const auto titled = [&](const std::string& start) {
    return windows.FindWindow(pid, [&](const std::string& title) { return title.rfind(start, 0) == 0; });
  };
  // Up: its main window is on the X server (its signals are watched from before); a
  // message box, titled by the program's name alone, too.
  const auto up = [&] {
    const unsigned long main = mainWindow();
    return main != 0 && windows.Viewable(main) &&
           ((c.hold != Hold::kProfileBox && c.hold != Hold::kStartupBox) ||
            windows.HasWindow(pid, [](const std::string& title) { return title == kAppName; }));
  };
  // A large document's read is caught under its progress window: held there while it
  // is looked at. One read before the look could see it is done again with a document
  // twice as large, so the row holds at any speed.
  const auto opened = [&] {
    return windows.FindWindow(pid, [](const std::string& title) {
      return title.find("served.bid") != std::string::npos;
    });
  };
  for (int items = 200000;; items *= 2) {
    if (items > 1600000) {
      ADD_FAILURE() << "every read was done before it could be seen";
      break;
    }
    if (c.hold == Hold::kLargeOpen && items > 200000) {
      WriteDocument(document, items);
      before = ReadFile(document);
    }
    pid = StartProgram(args, server.Display(), dir + "/stderr.txt", dir + "/home");
    ASSERT_GT(pid, 0);
    if (c.hold != Hold::kLargeOpen) break;
    WaitFor([&] { return titled("Opening...") != 0 || opened() != 0 || ended(); });
    kill(pid, SIGSTOP);
    if (titled("Opening...") != 0 || ended()) break;
    kill(pid, SIGKILL);
    kill(pid, SIGCONT);
    waitpid(pid, nullptr, 0);
  }
  int percentAtSignal = -1;
  if (c.hold == Hold::kFirstMoment) {
    // As soon as the program has a handler in place, or has gone as far as its first
    // connection to the X server.
    WaitFor([&] { return Catches(pid, SIGTERM) || Sockets(server.Pid()) > clientsBefore || ended(); });
  } else if (c.hold == Hold::kLargeOpen) {
    // Held under its progress window above.
  } else {
    WaitFor([&] { return up() || ended(); });
  }
  ASSERT_EQ(kill(pid, 0), 0) << "the program ended by itself";
  if (c.itemsRunning) WaitFor([&] { return !engines[0].server->Requests().empty(); });
  if (c.modified) platform::SharedSignal(kBidChangedEventName).Set();

  const unsigned long top = c.hold == Hold::kFirstMoment || c.hold == Hold::kLargeOpen ? 0 : mainWindow();
  const XWindows::Box frame = top ? windows.Where(top) : XWindows::Box{};
  switch (c.hold) {
    case Hold::kMenuByClick:
      // Low in the list, clear of the splash picture in the middle of the screen.
      RepeatUntil([&] {
        windows.Focus(top);
        windows.MoveTo(frame.x + 40, frame.y + frame.height - 60);
        windows.Button(3, true);
        windows.Button(3, false);
      }, [&] { return windows.MenuUp(pid); });
      break;
    case Hold::kMenuByKeys:
      RepeatUntil([&] {
        windows.Focus(top);
        windows.Key(XWindows::kF10, XWindows::kShift);
      }, [&] { return windows.MenuUp(pid); });
      break;
    case Hold::kTrayMenu: {
      unsigned long icon = 0;
      WaitFor([&] {
        const unsigned long area = windows.SelectionOwner("_NET_SYSTEM_TRAY_S0");
        icon = area ? windows.FindWithProperty(windows.Root(), "_XEMBED_INFO") : 0;
        return icon != 0;
      });
      const XWindows::Box at = windows.Where(icon);
      RepeatUntil([&] {
        windows.MoveTo(at.x + at.width / 2, at.y + at.height / 2);
        windows.Button(3, true);
        windows.Button(3, false);
      }, [&] { return windows.MenuUp(pid); });
      break;
    }
    case Hold::kColumnDrag:
      // Held down on the border and moved: the header holds the mouse for the drag.
      windows.MoveTo(frame.x + border.x, frame.y + border.y);
      windows.Button(1, true);
      windows.MoveTo(frame.x + border.x + 10, frame.y + border.y);
      windows.MoveTo(frame.x + border.x + 20, frame.y + border.y);
      break;
    case Hold::kLargeOpen:
      // Still reading when the signal comes: the program is held (above) while it is
      // looked at.
      ASSERT_NE(titled("Opening..."), 0u);
      break;
    case Hold::kImport:
    case Hold::kExport:
    case Hold::kExportLast: {
      // File > Import... (Alt+F, I) or File > Export... (Alt+F, E), the file's path, and
      // the progress window.
      const bool import = c.hold == Hold::kImport;
      const char* dialog = import ? "File Import" : "File Export";
      RepeatUntil([&] {
        windows.Focus(top);
        windows.Key('f', XWindows::kAlt);
      }, [&] { return windows.MenuUp(pid); });
      RepeatUntil([&] { windows.Key(import ? 'i' : 'e'); }, [&] { return titled(dialog) != 0; });
      // Typed over whatever the field holds.
      windows.Focus(titled(dialog));
      windows.Key('a', XWindows::kControl);
      windows.Type(csv);
      windows.Key(XWindows::kReturn);
      // The export asks before it replaces the file (a box titled by the program's name
      // alone): Yes.
      if (!import)
        RepeatUntil(
            [&] {
              if (const unsigned long box = windows.FindWindow(
                      pid, [](const std::string& title) { return title == kAppName; })) {
                windows.Focus(box);
                windows.Key('y', XWindows::kAlt);
              }
            },
            [&] { return titled(progressTitle) != 0 || ended(); });
      // Once its title shows how far it is; for its last step, once it is 90 % through:
      // a program followed one system call at a time is slow, the more so on a loaded
      // machine, and it need only be followed for the rest of the lines and the flush.
      const int followFrom = c.hold == Hold::kExportLast ? 90 : 0;
      WaitFor([&] {
        for (const std::string& title : windows.Titles(pid))
          if (TitlePercent(title, progressTitle) >= followFrom) return true;
        return ended();
      });
      if (c.hold == Hold::kExportLast) {
        // Followed to the flush of the export's file, every line written: the signal
        // comes there.
        std::string why;
        bool untraceable = false;
        if (!SignalAtFlush(pid, "/items.csv.~halvory-", c.signal, status, reaped, untraceable,
                           why)) {
          if (untraceable) {
            // The signal cannot be timed to the last step here: it comes now, and what
            // it leaves is checked as for any step of the export.
            std::cout << c.name << ": " << why << "; the signal is sent at once\n";
            kill(pid, c.signal);
            break;
          }
          followFailed(why);
          return;
        }
        break;
      }
      kill(pid, SIGSTOP);
      for (const std::string& title : windows.Titles(pid))
        percentAtSignal = std::max(percentAtSignal, TitlePercent(title, progressTitle));
      break;
    }
    case Hold::kSaveLast: {
      // File > Save (Alt+F, S), followed from before the S: the signal comes during the
      // flush of the document's new file, on whichever thread the save flushes it.
      RepeatUntil([&] {
        windows.Focus(top);
        windows.Key('f', XWindows::kAlt);
      }, [&] { return windows.MenuUp(pid); });
      const auto save = [&] { windows.Key('s'); };
      std::string why;
      bool untraceable = false;
      if (!SignalAtFlush(pid, "/served.bid.~halvory-", c.signal, status, reaped, untraceable,
                         why, save)) {
        if (untraceable) {
          std::cout << c.name << ": " << why << "; the signal is sent after the S\n";
          save();
          kill(pid, c.signal);
          break;
        }
        followFailed(why);
        return;
      }
      break;
    }
    default:
      break;
  }

  if (c.hold != Hold::kExportLast && c.hold != Hold::kSaveLast) kill(pid, c.signal);
  const bool csvJob = c.hold == Hold::kImport || c.hold == Hold::kExport;
  if (c.hold == Hold::kLargeOpen || csvJob) kill(pid, SIGCONT);
  // The import goes no further than the line it was in, and the export no further than
  // the item it was at: at most one step more than its window showed (and the import's
  // closing 100 %).
  int furthest = -1;
  WaitFor([&] {
    if (csvJob)
      for (const std::string& title : windows.Titles(pid))
        if (const int percent = TitlePercent(title, progressTitle);
            percent != 100 || c.hold == Hold::kExport)
          furthest = std::max(furthest, percent);
    return ended();
  });
  if (c.hold == Hold::kColumnDrag) windows.Button(1, false);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status)));

  const std::string errors = ReadFile(dir + "/stderr.txt");
  std::string said = std::string("Asked to end by ") + c.signalName +
                     ": the program closes without the save question.";
  // An export stopped says so on the same line.
  if (exporting) said += " " + NotExportedText(csv);
  const std::string notSaved = "The changes to " + document + " were not saved.";
  EXPECT_NE(errors.find("halvory: " + said), std::string::npos) << errors;
  EXPECT_EQ(errors.find(notSaved) != std::string::npos, c.modified) << errors;
  for (const char* fault :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "assertion"})
    EXPECT_EQ(errors.find(fault), std::string::npos) << errors;
  if (c.hold != Hold::kProfileBox) {  // the damaged profile has no logging on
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
  if (c.hold == Hold::kSaveLast) {
    // The save was not cut short: its file took the old one's place, and nothing of it
    // is left beside it.
    struct stat now {};
    ASSERT_EQ(::stat(document.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, written.st_ino);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().rfind("served.bid.", 0), std::string::npos)
          << entry.path();
  }
  if (c.hold == Hold::kLargeOpen) {
    // Cancelled: the program went on with a new document, so it is no recent file.
    const std::vector<std::string> recent = LoadRecentFiles(profile, 4);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), document), 0) << document;
  }
  if (csvJob) {
    EXPECT_GE(percentAtSignal, 0);
    EXPECT_LE(furthest, percentAtSignal + 2);
  }
  if (exporting) {
    // The file is as it was, and nothing of the export is left beside it.
    EXPECT_TRUE(ReadFile(csv) == csvBefore) << ReadFile(csv).substr(0, 80);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().rfind("items.csv.", 0), std::string::npos)
          << entry.path();
  }
  if (c.hold == Hold::kImport) {
    // The items read before the signal stay, in the new document that was not saved.
    EXPECT_NE(errors.find("The changes to Untitled were not saved."), std::string::npos) << errors;
  }
}

// Each state is a test of its own, named by its state ("items running and modified" is
// "ItemsRunningAndModified").
std::string EndCaseName(const ::testing::TestParamInfo<EndCase>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(info.param.name)) {
    if (c == '\'') continue;  // "icon's" is one word
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryState, EndSignalGuiTest, ::testing::ValuesIn(kEndCases), EndCaseName);

}  // namespace
}  // namespace halvory::ui

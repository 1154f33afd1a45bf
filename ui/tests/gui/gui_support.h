#pragma once
// What the window tests share: pumping the toolkit, the scripted prompter and dialog
// script, and the fixture that starts and ends the program.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <dlfcn.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/halvory_doc.h"
#include "platform/profile.h"
#include "ui/app/command_line.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/common/command_ids.h"
#include "ui/common/prompter.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/splash_window.h"
#include "ui/document/document_controller.h"

namespace halvory::ui {

// Lets the toolkit and the X server do their work until `done` holds, for at most `limit`:
// a test that waits for something that never comes fails within it, not by ctest's limit.
inline bool PumpWithin(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    wxYield();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
// The same for up to a minute, or for `rounds` rounds where a caller only looks.
inline bool PumpUntil(const std::function<bool()>& done, int rounds = -1) {
  if (rounds < 0) return PumpWithin(done, std::chrono::minutes(1));
  for (int i = 0; i < rounds; ++i) {
    wxYield();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
inline void Pump(int rounds = 5) {
  PumpUntil([] { return false; }, rounds);
}

// Answers the program's questions from a script and keeps what it was asked.
class ScriptedPrompter : public Prompter {
 public:
  std::deque<int> answers;
  std::vector<std::string> asked;
  std::vector<bool> overShownWindow;  // per question: its parent was on screen
  std::vector<bool> underProgress;    // per question: a progress window was up beside it
  std::string document;  // what the file chooser returns
  int MessageBox(const std::string& text, long, wxWindow* parent) override {
    asked.push_back(text);
    overShownWindow.push_back(parent && parent->IsShown());
    bool progress = false;
    for (wxWindow* window : wxTopLevelWindows)
      if (dynamic_cast<CProgressWnd*>(window) && window->IsShown()) progress = true;
    underProgress.push_back(progress);
    if (answers.empty()) return wxOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string ChooseDocument(bool, const std::string&, wxWindow*) override { return document; }
  std::string ChooseFolder(const std::string&, const std::string&, wxWindow*) override {
    return "/chosen/folder";
  }
  std::string file;  // what the chooser of a file of one kind returns
  std::vector<std::string> fileChoosers;  // their titles
  std::string ChooseFile(bool, const std::string& title, const std::string&, const std::string&,
                         wxWindow*) override {
    fileChoosers.push_back(title);
    return file;
  }
};

// Messages in a modal window of their own (the text its title), as the toolkit's message
// box is, closed by the test's dialog script; each with the window that had the keys when
// it came up. Each answers as the script of answers says.
class ModalMessages : public ScriptedPrompter {
 public:
  std::vector<wxWindow*> focusAtMessage;
  int MessageBox(const std::string& text, long style, wxWindow* parent) override {
    focusAtMessage.push_back(wxWindow::FindFocus());
    const int answer = ScriptedPrompter::MessageBox(text, style, parent);
    wxDialog box(parent, wxID_ANY, wxString::FromUTF8(text));
    box.ShowModal();
    return answer;
  }
};

// Runs `script` on each modal dialog once its own loop has started.
class DialogScript : public wxModalDialogHook {
 public:
  explicit DialogScript(std::function<void(wxDialog*)> script) : script_(std::move(script)) {
    Register();
  }
  ~DialogScript() override { Unregister(); }
  int Enter(wxDialog* dialog) override {
    ++shown;
    dialog->CallAfter([this, dialog] {
      script_(dialog);
      // A script stopped by a failed assertion leaves no dialog hanging.
      if (::testing::Test::HasFatalFailure() && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  int shown = 0;

 private:
  std::function<void(wxDialog*)> script_;
};

// The user at the X server, through the program's own connection: keys typed and the
// window manager's close, each sent and then made sure of by a round trip, so that it
// waits in the program's queue of events before the next one it reads. (The X calls are
// found in the libraries the toolkit runs on.)
class XUser {
 public:
  XUser() {
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW);
    display_ = wxGetDisplay();
    if (xtst_) Find(fakeKey_, xtst_, "XTestFakeKeyEvent");
    Find(sync_, RTLD_DEFAULT, "XSync");
    Find(focus_, RTLD_DEFAULT, "XGetInputFocus");
    Find(keycode_, RTLD_DEFAULT, "XKeysymToKeycode");
    Find(atom_, RTLD_DEFAULT, "XInternAtom");
    Find(send_, RTLD_DEFAULT, "XSendEvent");
    Find(gdkWindow_, RTLD_DEFAULT, "gtk_widget_get_window");
    Find(xid_, RTLD_DEFAULT, "gdk_x11_window_get_xid");
  }
  ~XUser() {
    if (xtst_) ::dlclose(xtst_);
  }
  XUser(const XUser&) = delete;
  XUser& operator=(const XUser&) = delete;
  bool Ready() const {
    return display_ && fakeKey_ && sync_ && focus_ && keycode_ && atom_ && send_ && gdkWindow_ &&
           xid_;
  }
  unsigned long WindowOf(wxWindow* top) const {
    void* window = top->GetHandle() ? gdkWindow_(top->GetHandle()) : nullptr;
    return window ? xid_(window) : 0;
  }
  // The X server gives the keys to `top`.
  bool HasFocus(wxWindow* top) const {
    unsigned long focus = 0;
    int revert = 0;
    focus_(display_, &focus, &revert);
    return focus != 0 && focus == WindowOf(top);
  }
  static constexpr unsigned long kEscape = 0xff1b;
  void Key(unsigned long keysym) {
    const unsigned code = keycode_(display_, keysym);
    fakeKey_(display_, code, 1, 0);
    fakeKey_(display_, code, 0, 0);
    sync_(display_, 0);
  }
  // What a window manager sends when the user closes `top` from its title bar.
  void Close(wxWindow* top) {
    ClientMessage event;
    event.window = WindowOf(top);
    event.messageType = atom_(display_, "WM_PROTOCOLS", 0);
    event.data[0] = static_cast<long>(atom_(display_, "WM_DELETE_WINDOW", 0));
    send_(display_, event.window, 0, 0, &event);
    sync_(display_, 0);
  }

 private:
  // The X library's client message, in its event's room.
  struct ClientMessage {
    int type = 33;  // ClientMessage
    unsigned long serial = 0;
    int sendEvent = 0;
    void* display = nullptr;
    unsigned long window = 0;
    unsigned long messageType = 0;
    int format = 32;
    long data[5] = {};
    long room[24 - 12] = {};
  };
  template <class F>
  static void Find(F& function, void* library, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
  }
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  int (*fakeKey_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*focus_)(void*, unsigned long*, int*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  unsigned long (*atom_)(void*, const char*, int) = nullptr;
  int (*send_)(void*, unsigned long, int, long, void*) = nullptr;
  void* (*gdkWindow_)(void*) = nullptr;
  unsigned long (*xid_)(void*) = nullptr;
};

inline void Click(wxWindow* window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(window->FindWindow(id));
  window->FindWindow(id)->ProcessWindowEvent(event);
}

inline void Command(wxFrame* frame, int command) {
  wxCommandEvent event(wxEVT_MENU, WxId(command));
  frame->ProcessWindowEvent(event);
}

inline std::string Home() {
  return std::getenv("HALVORY_GUI_HOME");
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    folder_ = Home() + "/t" + std::to_string(++run);
    std::filesystem::create_directories(folder_);
    profilePath_ = folder_ + "/profile.ini";
    auto prompter = std::make_unique<ScriptedPrompter>();
    prompter_ = prompter.get();
    SetPrompter(std::move(prompter));
  }
  void TearDown() override {
    Stop();
    SetPrompter(nullptr);
    platform::SetAppProfile(nullptr);
  }

  bool Start(const std::string& document = "") {
    CommandLine line;
    line.profilePath = profilePath_;
    line.documentPath = document;
    started_ = GetHalvoryApp().InitInstance(line);
    // Until the main window is up, or gone again (a close during the start-up).
    if (started_) PumpUntil([] { return !Frame() || Frame()->IsShown(); });
    return started_;
  }
  void Stop() {
    if (!started_) return;
    if (Frame()) {
      Frame()->Close(true);
      PumpUntil([] { return Frame() == nullptr; });
    }
    GetHalvoryApp().ExitInstance();
    started_ = false;
  }
  static CMainFrame* Frame() { return GetHalvoryApp().MainFrame(); }
  static CHalvoryDoc& Doc() { return GetHalvoryApp().Documents().Doc(); }
  // The profile file as another copy of the program would read it, once the program's
  // writes are made (they are made on a thread of their own).
  platform::FileProfile Profile() const {
    platform::AppProfile().Flush();
    return platform::FileProfile(profilePath_);
  }

  std::string folder_;
  std::string profilePath_;
  ScriptedPrompter* prompter_ = nullptr;
  bool started_ = false;
};

inline void CloseSplash() {
  if (CMySplashWnd* splash = GetHalvoryApp().Splash()) {
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    splash->ProcessWindowEvent(click);
    PumpUntil([] { return GetHalvoryApp().Splash() == nullptr; });
  }
}

inline void WriteDocument(const std::string& path, int items) {
  BumpList list;
  for (int i = 0; i < items; ++i) {
    Bump source;
    source.SetKeyword("keyword " + std::to_string(i));
    source.SetDomain("example.test");
    list.push_back(CreateBumpForEngine(29, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

// A document of one item, made for engine `engine` from `source`, at `path`.
inline void WriteOneItemDocument(const std::string& path, const Bump& source, int engine = 14) {
  BumpList list;
  list.push_back(CreateBumpForEngine(engine, source));
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

inline int ItemsInFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  BumpList list;
  std::string error;
  if (!ReadBidList(bytes.str(), list, error)) return -1;
  return static_cast<int>(list.size());
}

// A document of Watch items of an engine that the fake engines serve.
inline void WriteServedDocument(const std::string& path, const std::vector<std::string>& keywords) {
  BumpList list;
  for (const std::string& keyword : keywords) {
    Bump source;
    source.SetKeyword(keyword);
    source.SetDomain("shop.halvory.example");
    source.SetUserName("ann");
    source.SetPassword("pw");
    source.SetState(ItemState::Watch);
    list.push_back(CreateBumpForEngine(14, source));
  }
  std::ofstream(path, std::ios::binary) << WriteBidList(list);
}

}  // namespace halvory::ui

#pragma once
// The main window: menus, tool bar, the eight-pane status bar (clock, five counters,
// progress bar) and the bid list as its client area. The view and the bid items drive
// it with posted messages; it does no bid work itself.

#include <wx/frame.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/notifier.h"
#include "ui/common/placement.h"
#include "ui/list/status_texts.h"

class wxGauge;

namespace halvory::ui {

class CMainFrame;
class CHalvoryView;
class DocumentController;
class FloatingNote;
class MessageRouter;
class SystemTray;

// What the main window asks of the program that makes it: the program fills it in, and the
// window names nothing of the program.
struct FrameHost {
  explicit FrameHost(DocumentController& documents) : documents_(documents) {}
  DocumentController& Documents() const { return documents_; }
  // The program's router; null once it is gone (the window may outlive it at the end).
  std::function<MessageRouter*()> router;
  // A dialog or a menu holds the window thread in a loop of its own.
  std::function<bool()> dialogOrMenuOpen;
  // A signal to end came; a job it stopped says in `sentence` what it did not do.
  std::function<bool()> endAsked;
  std::function<void(const std::string& sentence)> stoppedByEnd;
  // Commands the program carries out.
  std::function<void()> showHelpIndex;
  std::function<void()> showUserGuide;
  std::function<void()> showReports;
  std::function<void(const std::string& path)> openDocument;
  // The window's close goes ahead, with its placement as the profile keeps it; the reports'
  // window ends with it.
  std::function<void(const WindowPlacement& placement)> closeGoesAhead;
  std::function<void()> closeReports;
  // The window is being destroyed.
  std::function<void(CMainFrame* frame)> frameGone;

 private:
  DocumentController& documents_;
};

class CMainFrame : public wxFrame {
 public:
  explicit CMainFrame(FrameHost host);
  ~CMainFrame() override;

  CHalvoryView* View() const { return view_; }
  // Where the view and the items post the frame's messages.
  platform::SinkId PostTarget() const { return sink_; }
  bool IsClosing() const { return closing_ != 0; }
  // A close waits for the walks that change the document before it.
  bool CloseWaits() const { return closeFollows_; }
  std::string PaneText(int pane) const;
  wxGauge* ProgressBar() const { return progressBar_; }
  // Whether pane 0's text (a menu or tool prompt, or the note of the commands that wait)
  // is drawn across the whole status bar, since pane 0 would cut it.
  bool MessageSpansStatusBar() const;
  // The note of the commands that wait as it floats over the list while the status bar is
  // hidden (shown only then).
  FloatingNote* WaitNoteOverList() const;
  // The placement as the profile keeps it.
  WindowPlacement CurrentPlacement() const;
  void ApplyPlacement(const WindowPlacement& placement);
  // Rebuilds the recent-file entries of the File menu.
  void RefreshRecentFiles();
  // The notification-area icon (it may have none; see SystemTray).
  SystemTray& Tray() { return *tray_; }

  // Message handlers.
  void OnShowCount(Counter counter, long count);
  void OnShowTimePane();
  void OnProgressStart(long count);
  void OnProgressPos(long running);

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id,
                                 const wxString& name) override;
  // A menu or tool prompt: shown across the whole status bar when pane 0 would cut it.
  // When it goes, pane 0 shows the note of the waiting commands again.
  void DoGiveHelp(const wxString& text, bool show) override;
  // The view's note of the commands that wait their turn: in pane 0 unless a prompt is up
  // (across the whole bar where pane 0 would cut it); over the list while the status bar
  // is hidden.
  void ShowWaitNote(const std::string& note);
  void OnPosted(const platform::Message& message);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateCommand(wxUpdateUIEvent& event);
  void OnClose(wxCloseEvent& event);
  // A close that came while a progress window held the frame (the toolkit drops it):
  // the progress is cancelled and the frame closes once it is free again.
  void HoldClose();
  // The close that waited for the walks before it, in its turn.
  void CloseInTurn();
  // A progress window, a dialog (also the Properties sheet being made) or a menu holds the
  // frame.
  bool Held() const;
  // The frame's own keys (F1, Shift+F1, Ctrl+M) reach it only through a window of its own
  // that has the keyboard focus, whatever has it; the toolkit leaves none where the window
  // that had it was disabled (under a dialog) or hidden. At each idle pass of a free frame
  // with none, the rows the user sees take it, as a click on them would give it.
  void KeepFocusInside();
  void OnSize(wxSizeEvent& event);
  void RememberNormalRect();
  bool IsImplemented(int command) const;
  // The handler of a command that the frame carries out; null for the others.
  struct Handler;
  static const Handler* HandlerOf(int command);

  const FrameHost app_;  // the program, as the window sees it
  wxGauge* progressBar_ = nullptr;
  CHalvoryView* view_ = nullptr;
  int closing_ = 0;
  int progressCreated_ = 0;
  platform::SinkId sink_ = 0;
  wxRect normalRect_;
  class StatusBar;
  StatusBar* statusBar_ = nullptr;
  FloatingNote* floatingNote_ = nullptr;  // the note over the list without the status bar
  bool profileWarned_ = false;  // the damaged-profile box was shown
  std::string waitNote_;        // the view's note of the waiting commands
  bool promptUp_ = false;       // a menu or tool prompt is in pane 0
  wxMenu* fileMenu_ = nullptr;
  int recentFilesAt_ = 0;  // position of the first recent-file entry in the File menu
  int recentFileItems_ = 0;
  std::unique_ptr<SystemTray> tray_;
  bool closeHeld_ = false;
  bool closeFollows_ = false;  // a close waits for the walks that change the document
  bool closeInTurn_ = false;   // the close that comes now is the one that waited
  unsigned long closeHook_ = 0;  // the toolkit's hook that sees a close first
};

}  // namespace halvory::ui

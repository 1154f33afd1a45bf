#pragma once
// The application (ui/app/, the shell): start and end, the main window, documents, the
// command line, recent files, the API-key dialog and the screenshot.
//
// The application object: brings the program up (profile, engine libraries, recent
// files, the document, the main window in its saved place, the splash picture) and
// takes it down in the reverse order.

#include <wx/app.h>
#include <wx/event.h>
#include <wx/weakref.h>

#include <exception>
#include <memory>
#include <string>

#include "ui/analytics/analytics_window.h"
#include "ui/app/command_line.h"
#include "ui/app/end_signals.h"
#include "ui/app/input_holds.h"
#include "ui/common/internal_errors.h"
#include "ui/common/placement.h"
#include "ui/dialogs/splash_window.h"

namespace halvory {
class ProgramStatics;
}

namespace halvory::ui {

class AnalyticsDisplayDlg;
class CMainFrame;
class DocumentController;
class MessageRouter;

class CHalvoryApp : public wxApp {
 public:
  CHalvoryApp();
  ~CHalvoryApp() override;

  bool OnInit() override;
  int OnExit() override;
  // A fault that escapes a handler is caught at the event loop, reported and survived:
  // the toolkit's hook for handlers run from its events and timers, the pending events'
  // run for queued events and posted calls, and each handler's call, which notes what
  // was being handled.
  bool OnExceptionInMainLoop() override;
  void ProcessPendingEvents() override;
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                        wxEvent& event) const override;
  // Writes the fault with what was being handled to standard error and to a file the user
  // can find (the event log when logging is on, else the error file in the user's state
  // folder), and tells the user once a run where it was written (later faults only go to
  // the file). A fault that repeats is written its first few times, then counted.
  void ReportInternalError(std::exception_ptr thrown, const std::string& fallbackPlace) noexcept;
  int InternalErrorCount() const { return internalErrors_; }
  // A toolkit assertion is no box: it is an internal error, written as one.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override;

  // The start-up sequence; false ends the program (the frame is not kept).
  bool InitInstance(const CommandLine& commandLine);
  // The shutdown sequence: every window still up is closed and destroyed first, then
  // what the start made goes in the reverse order of its making.
  void ExitInstance();
  // A signal to end (EndSignals) came: whatever holds the window thread is ended as the
  // user would end it (a dialog or message box as its Cancel, a popup menu as Esc, a
  // long job whose progress window's Cancel stops it as that Cancel, a mouse capture as
  // the button's release), and once the start is done and no such loop runs, the main
  // window is closed without the save question and the program ends by the shutdown
  // sequence. Standard error and the event log say so, and that a modified document's
  // changes were not saved. A CSV export, whose Cancel does not stop it, is stopped too
  // (it asks EndAsked), leaving its file as it was, and the line says what it did not
  // write (NoteStoppedByEnd). A save is waited for.
  void OnEndSignal(int signal);
  // A signal to end came (its close may still wait).
  bool EndAsked() const { return endSignal_ != 0; }
  // A job that a signal to end stopped: `sentence` ends the close's line.
  void NoteStoppedByEnd(const std::string& sentence);
  // A dialog or a menu holds the window thread in a loop of its own.
  bool DialogOrMenuOpen() const;

  void LoadWindowPlacement();
  void SaveWindowPlacement();
  // The frame's close goes ahead: the frame hands over its placement, and the settings
  // the close writes from now on are made together once it is over (ExitInstance).
  void CloseGoesAhead(const WindowPlacement& placement);
  void OnFrameDestroyed(CMainFrame* frame) {
    if (frame_ == frame) frame_ = nullptr;
  }

  // Commands of the application.
  void OnHelpIndex();
  void OnUserGuide();
  void OpenDocumentFile(const std::string& path);
  // View Reports: makes the analytics window once and shows it.
  void OnAnalytics();
  // The analytics window's end, with the main window's: its download is joined.
  void CloseAnalytics();
  AnalyticsDisplayDlg* Analytics() const { return analytics_; }

  CMainFrame* MainFrame() const { return frame_; }
  DocumentController& Documents() { return *documents_; }
  MessageRouter& Router() { return *router_; }
  bool HasRouter() const { return router_ != nullptr; }
  CMySplashWnd* Splash() const { return splash_.get(); }
  const std::string& HelpFile() const { return helpFile_; }

 private:
  void TakeScreenshotWhenReady();
  // Closes the main window (without the save question) and the analytics window and
  // destroys every top-level window.
  void DestroyAllWindows();
  // Brings the rows' status column into view (for the picture of the window).
  void ShowStatusColumn();
  // At the end of the run: one line per internal error that repeated, with its count.
  void WriteInternalErrorCounts() noexcept;
  // Carries out a signal's end when the program is ready for it.
  void EndOnSignalWhenReady(wxIdleEvent& event);

  // Lives from before the first thread starts until after the last one is joined.
  std::unique_ptr<ProgramStatics> statics_;
  std::unique_ptr<MessageRouter> router_;
  std::unique_ptr<DocumentController> documents_;
  CMainFrame* frame_ = nullptr;
  wxWeakRef<CMySplashWnd> splash_;
  wxWeakRef<AnalyticsDisplayDlg> analytics_;
  WindowPlacement placement_;
  std::string helpFile_;
  std::string screenshotPath_;
  bool startAll_ = false;
  bool started_ = false;
  // The dialogs whose own loop runs (the toolkit's message boxes among them), for the
  // signal's close to end first.
  class OpenDialogs;
  std::unique_ptr<OpenDialogs> openDialogs_;
  std::unique_ptr<InputHolds> inputHolds_;
  std::unique_ptr<EndSignals> endSignals_;
  int endSignal_ = 0;      // the signal to end that came, 0 while none
  std::string stoppedByEnd_;  // what jobs the signal stopped did not do, for the line
  bool endClosed_ = false;  // its close was made
  int internalErrors_ = 0;  // reported this run
  InternalErrorRepeats errorRepeats_;
};

CHalvoryApp& GetHalvoryApp();

}  // namespace halvory::ui

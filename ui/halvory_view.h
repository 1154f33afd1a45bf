#pragma once
// The bid list: the frame's client area. It holds the settings that it loads when it is
// made and writes back when it goes, tells the frame the counts of the document's items
// and the time, and runs the preferences. The rows come with the bid list's commands.

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <functional>

#include "platform/notifier.h"
#include "ui/command_rules.h"
#include "ui/settings.h"

namespace halvory::ui {

class DocumentController;

class CHalvoryView : public wxListCtrl {
 public:
  CHalvoryView(wxWindow* parent, DocumentController& documents);
  ~CHalvoryView() override;

  // The frame that the status messages go to.
  void SetMainFrame(platform::SinkId frame) { mainFrame_ = frame; }
  // First update: the clock and zeroed counters go to the frame.
  void OnInitialUpdate();
  // The document was made new, loaded or renamed: the counts go to the frame.
  void OnDocumentChanged();
  // Posts the bid count and the four status counts to the frame.
  void OnUpdateCounts();

  void OnPreferences();

  const Settings& GetSettings() const { return settings_; }
  // What the command rules need of the document and the list.
  CommandContext GetCommandContext() const;

 private:
  void Post(unsigned message, long wParam) const;
  void SetupColumns();
  void OnClockTimer(wxTimerEvent& event);

  DocumentController& documents_;
  Settings settings_;
  platform::SinkId mainFrame_ = 0;
  wxTimer clockTimer_;
};

}  // namespace halvory::ui

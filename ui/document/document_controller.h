#pragma once
// The one bid document of the window and the file commands around it: new, open, save,
// save as, the recent-file list and the question to save before the document goes.
// Like the single-document programs of old, the document object lives as long as the
// window; opening a file loads it into the same document.

#include <wx/filehistory.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/halvory_doc.h"
#include "ui/document/document_reader.h"

class wxWindow;

namespace halvory::ui {

class DocumentController {
 public:
  // `changed` runs after the document was made new, loaded or renamed.
  DocumentController(wxWindow* owner, std::function<void()> changed);
  ~DocumentController();

  CHalvoryDoc& Doc() { return *doc_; }
  const CHalvoryDoc& Doc() const { return *doc_; }
  wxFileHistory& History() { return *history_; }
  void SetOwner(wxWindow* owner) { owner_ = owner; }

  // The document's name: its file name, or "Untitled".
  std::string Title() const;

  // File New: asks to save a modified document first; false when the user cancels.
  bool NewDocument();
  // Opens `path` into the document after the save question; the document is named by
  // its full path (FullDocumentPath) from then on, in every message. Opening the file that is
  // already open does nothing more. On failure the document stays as it was. The file is
  // read on a thread of its own; a read that takes longer than a moment shows its
  // progress over the window, with Cancel, and the window keeps painting meanwhile.
  bool OpenDocumentFile(const std::string& path);
  // Starts reading `path` now, for the OpenDocumentFile of it that follows (the program's
  // start reads its document while it builds its window).
  void ReadAhead(const std::string& path);
  // The last open ended because the user cancelled its read.
  bool LastReadCancelled() const { return lastReadCancelled_; }
  // How long a read may take before its progress window shows, for every controller; 0
  // shows it for every read (window tests see it so at any speed). Gives the one before.
  static std::chrono::milliseconds SetQuietRead(std::chrono::milliseconds time);
  // File Open: the save question, then a chosen file.
  bool OpenWithDialog();
  // Opens the recent file `path`, as the recent-file list named it when it was chosen; when
  // it fails (not cancelled), its entry is taken off the list, wherever it stands by then.
  bool OpenRecent(const std::string& path);
  // File Save: to the document's file, or as Save As when it has none. A file another
  // program changed since the document read or wrote it is replaced only after the
  // question "<path> was changed by another program since it was opened. Replace it with
  // this copy?"; No leaves it, and the document modified.
  bool Save();
  // The save the program makes by itself, to the document's file when it has one: it
  // never asks; a file another program changed is left as it is, and that is said once.
  bool AutoSave();
  bool SaveAs();
  // Every save writes its file, and waits for the disk and for its writer thread, on
  // another thread while the window's loop turns (painting and input), and returns when
  // the file is in place. Meanwhile the program's timers are held (HeldTimer) and the
  // items are held still by `hold` (the list holds its rows: every input, walk and close
  // given waits its turn in its queue), which runs the wait it is given; a close on a
  // signal to end waits for the save (Saving).
  using WriteHold = std::function<void(const std::function<void()>& wait)>;
  void SetWriteHold(WriteHold hold) { writeHold_ = std::move(hold); }
  bool Saving() const { return saving_ > 0; }
  // "Save changes to <name>?" when the document is modified: Yes saves, No goes on
  // without saving, Cancel stops. True when the caller may go on.
  bool SaveModified();

  void LoadHistory();
  // Writes the recent-file list as the profile holds it then, with the entries this copy
  // opened or saved first and those it took off left out (SaveRecentFiles): two copies on
  // one profile keep each other's entries.
  void SaveHistory() const;

 private:
  bool Load(const std::string& path);
  // The document's way of reading a file: on another thread, the window waiting with the
  // progress window once the read takes longer than kQuietReadMs.
  bool ReadFile(const std::string& path, BumpList& items, std::string& error,
                platform::FileVersion& version);
  // The document's way of writing a file (CHalvoryDoc::Host::writeAside).
  void WriteAside(const std::function<void()>& write);
  void Changed();

  wxWindow* owner_;
  std::function<void()> changed_;
  std::unique_ptr<wxFileHistory> history_;
  std::unique_ptr<CHalvoryDoc> doc_;
  std::unique_ptr<DocumentReader> ahead_;
  // Recent-file entries this copy put on its list, and those it took off.
  std::set<std::string> added_;
  std::set<std::string> dropped_;
  bool lastReadCancelled_ = false;
  WriteHold writeHold_;
  int saving_ = 0;  // saves under way
};

}  // namespace halvory::ui

#include "ui/document/document_controller.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <utility>

#include "platform/profile.h"
#include "ui/common/app_info.h"
#include "ui/common/command_ids.h"
#include "ui/common/held_timer.h"
#include "ui/common/prompter.h"
#include "ui/common/run_aside.h"
#include "ui/common/yield_for.h"
#include "ui/dialogs/progress_window.h"
#include "ui/document/recent_files.h"

namespace halvory::ui {
namespace {

// A read that ends within this time shows no progress window: the window thread waits
// for it as for any short step.
constexpr std::chrono::milliseconds kQuietRead{20};
std::chrono::milliseconds quietRead = kQuietRead;
// The progress window looks at the read this often, letting painting and input through.
constexpr std::chrono::milliseconds kReadPump{10};
// While a save writes its file, the window's loop turns this often.
constexpr std::chrono::milliseconds kWritePump{10};

}  // namespace

DocumentController::DocumentController(wxWindow* owner, std::function<void()> changed)
    : owner_(owner),
      changed_(std::move(changed)),
      history_(std::make_unique<wxFileHistory>(kRecentFileCount, WxId(cmd::kFileMru1))) {
  CHalvoryDoc::Host host;
  host.showError = [this](const std::string& message) {
    ShowMessage(message, wxOK | wxICON_EXCLAMATION, owner_);
  };
  host.addToRecentFiles = [this](const std::string& path) {
    const std::string full = FullDocumentPath(path);
    history_->AddFileToHistory(wxString::FromUTF8(full));
    added_.insert(full);
    dropped_.erase(full);
  };
  host.readFile = [this](const std::string& path, BumpList& items, std::string& error,
                         platform::FileVersion& version) {
    return ReadFile(path, items, error, version);
  };
  host.confirmReplace = [this](const std::string& question) {
    return ShowMessage(question, wxYES_NO | wxICON_EXCLAMATION, owner_) == wxYES;
  };
  host.releaseItems = ReleaseDocumentItems;
  host.writeAside = [this](const std::function<void()>& write) { WriteAside(write); };
  doc_ = std::make_unique<CHalvoryDoc>(std::move(host));
}

DocumentController::~DocumentController() = default;

std::string DocumentController::Title() const {
  const std::string& path = doc_->GetPathName();
  if (path.empty()) return "Untitled";
  return wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string();
}

void DocumentController::Changed() {
  if (changed_) changed_();
}

bool DocumentController::SaveModified() {
  if (!doc_->IsModified()) return true;
  std::string name = doc_->GetPathName();
  if (name.empty()) name = Title();
  switch (ShowMessage("Save changes to " + name + "?", wxYES_NO | wxCANCEL | wxICON_EXCLAMATION,
                      owner_)) {
    case wxYES:
      return Save();
    case wxNO:
      return true;
    default:
      return false;
  }
}

bool DocumentController::NewDocument() {
  if (!SaveModified()) return false;
  doc_->OnNewDocument();
  Changed();
  return true;
}

std::chrono::milliseconds DocumentController::SetQuietRead(std::chrono::milliseconds time) {
  return std::exchange(quietRead, time);
}

void DocumentController::ReadAhead(const std::string& path) {
  ahead_ = std::make_unique<DocumentReader>(FullDocumentPath(path));
}

bool DocumentController::ReadFile(const std::string& path, BumpList& items, std::string& error,
                                  platform::FileVersion& version) {
  std::unique_ptr<DocumentReader> reader = std::move(ahead_);
  if (!reader || reader->Path() != path) reader = std::make_unique<DocumentReader>(path);
  if (quietRead.count() <= 0 || !reader->WaitFor(quietRead)) {
    CProgressWnd progress(owner_, "Opening...", true);
    progress.SetStoppedByEnd();
    progress.SetRange(0, 100, 1);
    progress.SetText(path);
    progress.SetPos(reader->Percent());
    progress.PeekAndPump(true);
    while (!reader->WaitFor(kReadPump)) {
      if (progress.Cancelled()) {
        reader->Cancel();
        continue;
      }
      progress.SetPos(reader->Percent());
      progress.PeekAndPump(true);
    }
    // Input that came before the result is taken counts: a Cancel or Esc of the user
    // while the read was ending keeps the open document (the reader decides it).
    progress.PeekAndPump(true);
    if (progress.Cancelled()) reader->Cancel();
  }
  lastReadCancelled_ = reader->Cancelled();
  error = reader->Error();
  if (!reader->Succeeded()) return false;
  items = reader->TakeItems();
  version = reader->Version();
  return true;
}

void DocumentController::WriteAside(const std::function<void()>& write) {
  // Counted among the saves under way while it runs, however it ends.
  struct CountedSave {
    int& savesUnderWay;
    explicit CountedSave(int& count) : savesUnderWay(count) { ++savesUnderWay; }
    ~CountedSave() {
      --savesUnderWay;
      // A close on a signal that waited for the save comes at the next idle pass.
      wxWakeUpIdle();
    }
  } countedSave(saving_);
  // No tick handler (automation, autosave, the rows' update) runs in the middle of a save:
  // its ticks come once it is over.
  const TimerHold timers;
  const auto wait = [&write] {
    RunAside(write, [] { YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT); }, kWritePump);
  };
  if (writeHold_)
    writeHold_(wait);
  else
    wait();
}

bool DocumentController::Load(const std::string& path) {
  if (!doc_->OnOpenDocument(path)) return false;
  Changed();
  return true;
}

bool DocumentController::OpenDocumentFile(const std::string& given) {
  // The document is named by its full path from here on, however it was given.
  const std::string path = FullDocumentPath(given);
  lastReadCancelled_ = false;
  if (!doc_->GetPathName().empty() &&
      wxFileName(wxString::FromUTF8(path)).SameAs(wxString::FromUTF8(doc_->GetPathName())))
    return true;
  if (!SaveModified()) return false;
  return Load(path);
}

bool DocumentController::OpenWithDialog() {
  const std::string path = CurrentPrompter().ChooseDocument(false, "", owner_);
  if (path.empty()) return false;
  return OpenDocumentFile(path);
}

bool DocumentController::OpenRecent(const std::string& path) {
  if (OpenDocumentFile(path)) return true;
  if (lastReadCancelled_) return false;
  for (size_t index = 0; index < history_->GetCount(); ++index)
    if (history_->GetHistoryFile(index).utf8_string() == path) {
      history_->RemoveFileFromHistory(index);
      dropped_.insert(path);
      added_.erase(path);
      break;
    }
  return false;
}

bool DocumentController::Save() {
  if (doc_->GetPathName().empty()) return SaveAs();
  return doc_->OnSaveDocument(doc_->GetPathName());
}

bool DocumentController::AutoSave() {
  if (doc_->GetPathName().empty()) return false;
  return doc_->OnSaveDocument(doc_->GetPathName(), CHalvoryDoc::SaveKind::kAutomatic);
}

bool DocumentController::SaveAs() {
  std::string proposal = doc_->GetPathName();
  if (proposal.empty()) proposal = Title() + kDocExtension;
  const std::string path = FullDocumentPath(CurrentPrompter().ChooseDocument(true, proposal, owner_));
  if (path.empty()) return false;
  if (!doc_->OnSaveDocument(path)) return false;
  doc_->SetPathName(path);
  Changed();
  return true;
}

void DocumentController::LoadHistory() {
  const auto files = LoadRecentFiles(platform::AppProfile(), kRecentFileCount);
  // Added oldest first, so the first entry ends up on top. Only to the menu's list: the
  // toolkit's own list of the user's recent files (which wxFileHistory also feeds on GTK,
  // rewriting it and counting the file as used now) learns a document when it is opened or
  // saved under a new name, not at every start.
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    history_->wxFileHistoryBase::AddFileToHistory(wxString::FromUTF8(*it));
}

void DocumentController::SaveHistory() const {
  std::vector<std::string> mine;
  for (size_t i = 0; i < history_->GetCount(); ++i)
    if (std::string file = history_->GetHistoryFile(i).utf8_string(); added_.contains(file))
      mine.push_back(std::move(file));
  SaveRecentFiles(platform::AppProfile(), mine,
                  std::vector<std::string>(dropped_.begin(), dropped_.end()), kRecentFileCount);
}

}  // namespace halvory::ui

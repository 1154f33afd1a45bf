#include "ui/csv/csv_commands.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "ui/common/prompter.h"
#include "ui/common/settings.h"
#include "ui/common/yield_for.h"
#include "ui/csv/csv_items.h"
#include "ui/dialogs/progress_window.h"
#include "ui/document/document_controller.h"

namespace halvory::ui {
namespace {

constexpr const char* kCsvFilterName = "Comma Separated Values";
constexpr const char* kCsvPattern = "*.csv";

// Label, path edit and Browse in a row, then the message, then OK and Cancel.
wxTextCtrl* BuildPathDialog(wxDialog* dialog, const char* label, const char* okText,
                            const char* note) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(dialog, kCsvPathLabel, wxString::FromUTF8(label)), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  auto* path = new wxTextCtrl(dialog, kCsvPathEdit, wxEmptyString, wxDefaultPosition,
                              wxSize(320, -1));
  row->Add(path, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(new wxButton(dialog, kCsvBrowse, "&Browse"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 8);
  if (note) top->Add(new wxStaticText(dialog, wxID_ANY, wxString::FromUTF8(note)), 0,
                     wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(dialog, wxID_OK, wxString::FromUTF8(okText));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  dialog->SetSizerAndFit(top);
  path->SetFocus();
  return path;
}

// Whether a dialog's file field names a file; when it does not (empty, or blanks alone),
// the dialog says so and the field has the focus again.
bool NamesAFile(wxDialog* dialog, wxTextCtrl* path, const char* noFileName) {
  if (!TrimBlanks(path->GetValue().utf8_string()).empty()) return true;
  ShowMessage(noFileName, wxOK | wxICON_EXCLAMATION, dialog);
  path->SetFocus();
  return false;
}

// The import as the window shows it: the progress window, and the messages kept for the
// end. Every message of an import tells how it ended, so it comes once the progress window
// has gone (which stays above the other windows), over the list that holds what was read.
class ProgressImportHost : public CsvImportHost {
 public:
  explicit ProgressImportHost(CProgressWnd& progress) : progress_(progress) {}
  bool Cancelled() override { return progress_.Cancelled(); }
  void SetProgress(int percent) override {
    progress_.SetPos(percent);
    progress_.PeekAndPump(true);
  }
  void Message(const std::string& text, bool stop) override { messages.emplace_back(text, stop); }

  std::vector<std::pair<std::string, bool>> messages;  // text, stop icon

 private:
  CProgressWnd& progress_;
};

}  // namespace

FileImportDlg::FileImportDlg(wxWindow* parent, bool merge)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(WordingFor(merge).caption)), merge_(merge) {
  const ImportWording& words = WordingFor(merge);
  path_ = BuildPathDialog(this, words.label, words.button, nullptr);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kCsvBrowse);
  // A field left empty names no file: the dialog says so and stays open.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (NamesAFile(this, path_, WordingFor(merge_).noFileName)) event.Skip();
  }, wxID_OK);
}

std::string FileImportDlg::GetPathName() const {
  return path_->GetValue().utf8_string();
}

void FileImportDlg::OnBrowse() {
  const std::string path = CurrentPrompter().ChooseFile(false, WordingFor(merge_).chooserTitle,
                                                        kCsvFilterName, kCsvPattern, this);
  if (!path.empty()) path_->SetValue(wxString::FromUTF8(path));
}

FileExportDlg::FileExportDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "File Export") {
  path_ = BuildPathDialog(this, "Export File:", "&Export",
                          "The file holds the passwords and developer tokens of the items;\n"
                          "it is made readable by you alone. Keep it safe.");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kCsvBrowse);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (MayWrite()) event.Skip();
  }, wxID_OK);
}

bool FileExportDlg::MayWrite() {
  if (!NamesAFile(this, path_, kExportNoFileName)) return false;
  const std::string path = GetPathName();
  std::error_code error;
  if (path == browsed_ || !std::filesystem::exists(path, error) ||
      std::filesystem::is_directory(path, error))
    return true;
  if (ShowMessage(ReplaceQuestion(path), wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION, this) == wxYES)
    return true;
  path_->SetFocus();
  path_->SelectAll();
  return false;
}

std::string FileExportDlg::GetPathName() const {
  return path_->GetValue().utf8_string();
}

void FileExportDlg::OnBrowse() {
  const std::string path = CurrentPrompter().ChooseFile(true, "Select file to export to",
                                                        kCsvFilterName, kCsvPattern, this);
  if (path.empty()) return;
  const std::string shown = WithCsvExtension(path);
  browsed_ = shown == path ? path : std::string();
  path_->SetValue(wxString::FromUTF8(shown));
}

void ImportFile(wxWindow* parent, DocumentController& documents,
                const std::function<void()>& refresh) {
  CHalvoryDoc& doc = documents.Doc();
  const bool merge = !doc.GetBidList().empty();
  std::string path;
  {
    FileImportDlg dialog(parent, merge);
    if (dialog.ShowModal() != wxID_OK) return;
    path = dialog.GetPathName();
  }
  CsvFileSource source(path);
  if (!source.IsOpen()) {
    // The same report as for a document: a folder, a pipe or a device is no file to read.
    ShowMessage(source.Refused()
                    ? FileErrorMessage(kUnexpectedFileFormat, path, source.Refused())
                    : FileErrorMessage(kFailedToOpenDocument, path, std::strerror(source.Error())),
                wxOK | wxICON_ERROR, parent);
    return;
  }
  CsvImportResult result;
  std::vector<std::pair<std::string, bool>> messages;
  {
    CProgressWnd progress(parent, WordingFor(merge).progressTitle, true);
    // Cancel keeps the items read so far, and so does a signal to end.
    progress.SetStoppedByEnd();
    progress.SetRange(0, 100, 1);
    progress.SetText(path);
    progress.SetPos(0);
    progress.PeekAndPump(true);
    ProgressImportHost host(progress);
    result = ImportCsv(source, source.Length(), path, doc.GetBidList(), host,
                       MaxCsvLineBytes(platform::AppProfile()));
    progress.PeekAndPump(true);
    messages = std::move(host.messages);
  }
  if (refresh) refresh();
  // A file that gave no item leaves the document as it was.
  if (result.added > 0) doc.SetModifiedFlag();
  for (const auto& [text, stop] : messages)
    ShowMessage(text, stop ? wxOK | wxICON_STOP : wxOK, parent);
}

void OnImportFile(wxWindow* parent, DocumentController& documents,
                  const std::function<void()>& refresh) {
  if (!documents.NewDocument()) return;
  if (!documents.Doc().GetBidList().empty()) return;
  ImportFile(parent, documents, refresh);
}

std::string OnExportFile(wxWindow* parent, DocumentController& documents,
                         const std::function<bool()>& endAsked) {
  const BumpList& items = documents.Doc().GetBidList();
  if (items.empty()) return {};
  std::string path;
  {
    FileExportDlg dialog(parent);
    if (dialog.ShowModal() != wxID_OK) return {};
    path = dialog.GetPathName();
  }
  CsvExport result = CsvExport::kFailed;
  std::string reason;
  {
    CProgressWnd progress(parent, "Exporting...", true);
    progress.SetRange(0, static_cast<int>(items.size()), 1);
    progress.SetText(path);
    progress.SetPos(0);
    progress.SetStep(1);
    progress.PeekAndPump(true);
    // Once started, every item is written; cancelling only hides the window. Between the
    // pieces of the writing, while the file and its folder go to the disk, and once more
    // before the file is put in place, the loop turns, and a signal to end, taken there,
    // stops it: the window pumps no more once cancelled, so the loop is let look on.
    result = ExportCsv(items, path, reason, [&](std::size_t done) {
      progress.SetPos(static_cast<int>(done));
      if (progress.Cancelled())
        YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
      else
        progress.PeekAndPump(true);
      return !endAsked();
    });
  }
  if (result == CsvExport::kStopped) return path;
  if (result == CsvExport::kFailed)
    ShowMessage(ExportFailedText(path, reason), wxOK | wxICON_ERROR, parent);
  return {};
}

}  // namespace halvory::ui

#pragma once
// CSV exchange (ui/csv/): the codec and the Export, Import and Merge commands.
//
// Export, Import and Merge of bid items as comma-separated files: the two small dialogs
// and the commands around the codec (ui/csv/csv_items.h).

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxTextCtrl;

namespace halvory::ui {

class DocumentController;

inline constexpr int kCsvPathEdit = 1060;
inline constexpr int kCsvBrowse = 1061;
inline constexpr int kCsvPathLabel = 1064;

// "File Import", or "File Merge" in merge mode: a path typed or chosen.
class FileImportDlg : public wxDialog {
 public:
  FileImportDlg(wxWindow* parent, bool merge);
  std::string GetPathName() const;

 private:
  void OnBrowse();
  bool merge_;
  wxTextCtrl* path_;
};

// "File Export": a path typed or chosen (a chosen name without any "." gets ".csv").
class FileExportDlg : public wxDialog {
 public:
  explicit FileExportDlg(wxWindow* parent);
  std::string GetPathName() const;

 private:
  void OnBrowse();
  // Export: a field that names no file is refused with kExportNoFileName; a file that
  // exists is replaced only when the user says so; the chooser asked already for the path
  // it gave.
  bool MayWrite();
  wxTextCtrl* path_;
  std::string browsed_;  // the path the chooser gave, replacing agreed there
};

// Reads a file into the document: Merge when it holds items already, else Import.
// `refresh` rebuilds the list afterwards.
void ImportFile(wxWindow* parent, DocumentController& documents,
                const std::function<void()>& refresh);
// The Import command: File New first; the import runs only when the document is empty.
void OnImportFile(wxWindow* parent, DocumentController& documents,
                  const std::function<void()>& refresh);
// The Export command: every item to a chosen file; the document is not changed. Cancel
// only hides the progress window, and the export goes on; `endAsked` telling of a signal
// to end stops it, and the chosen file stays as it was. A file that cannot be written is
// said in a box (ExportFailedText), and stays as it was too. The chosen path when the
// export was stopped by a signal, else "".
std::string OnExportFile(wxWindow* parent, DocumentController& documents,
                         const std::function<bool()>& endAsked);

}  // namespace halvory::ui

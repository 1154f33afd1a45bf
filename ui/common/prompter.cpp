/*
 * Holds the one installed prompter, a WxPrompter until SetPrompter replaces it, and implements the
 * toolkit's message box, folder chooser and file choosers. ChooseDocument and ChooseFile each
 * build a wildcard and an extension and share one chooser loop. Before replacing an existing file,
 * that loop asks through the prompter passed in, so an installed prompter answers that question
 * too.
 */
#include "ui/common/prompter.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "ui/common/app_info.h"

namespace halvory::ui {
namespace {

std::unique_ptr<Prompter>& Installed() {
  // Built on first use. SetPrompter swaps the pointer held in this slot, so callers keep reaching
  // whichever prompter is installed now.
  static std::unique_ptr<Prompter> prompter = std::make_unique<WxPrompter>();
  return prompter;
}

// The toolkit's chooser. A file to write gets `extension` when its name has none, and a
// file of the name that will be written is replaced only when the user says so: the
// toolkit's own question would be about the name as typed. "No" opens the chooser again.
std::string RunChooser(Prompter& prompter, const std::string& title, const wxString& wildcard,
                       const std::string& extension, bool save, const std::string& defaultPath,
                       wxWindow* parent) {
  wxFileName name(wxString::FromUTF8(defaultPath));
  for (;;) {
    // After a "No" the chooser reopens in the folder and with the name of the path just chosen,
    // added extension included.
    wxFileDialog dialog(parent, wxString::FromUTF8(title), name.GetPath(), name.GetFullName(),
                        wildcard, save ? wxFD_SAVE : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // A cancel gives an empty string, for open and save alike.
    if (dialog.ShowModal() != wxID_OK) return {};
    wxString path = dialog.GetPath();
    if (!save) return path.utf8_string();
    // Only a name with no extension at all gets one: "bids" gets the extension added, while
    // "bids.txt" stays as it is.
    if (wxFileName(path).GetExt().empty()) path += wxString::FromUTF8(extension);
    // The existence test uses the name with its added extension, the one that will actually be
    // written.
    if (!wxFileName::Exists(path) ||
        prompter.MessageBox(ReplaceQuestion(path.utf8_string()),
                            wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION, parent) == wxYES)
      return path.utf8_string();
    name = wxFileName(path);
  }
}

}  // namespace

int WxPrompter::MessageBox(const std::string& text, long style, wxWindow* parent) {
  return wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(kAppName), style, parent);
}

std::string WxPrompter::ChooseDocument(bool save, const std::string& defaultPath,
                                       wxWindow* parent) {
  const wxString wildcard = wxString::FromUTF8(kDocFilterName) + "|*.bid|All Files (*.*)|*";
  return RunChooser(*this, save ? "Save As" : "Open", wildcard, kDocExtension, save, defaultPath,
                    parent);
}

std::string WxPrompter::ChooseFolder(const std::string& title, const std::string& start,
                                     wxWindow* parent) {
  wxDirDialog dialog(parent, wxString::FromUTF8(title), wxString::FromUTF8(start));
  if (dialog.ShowModal() != wxID_OK) return {};
  return dialog.GetPath().utf8_string();
}

std::string Prompter::ChooseFile(bool save, const std::string& title,
                                 const std::string& filterName, const std::string& pattern,
                                 wxWindow* parent) {
  const wxString wildcard = wxString::FromUTF8(filterName + " (" + pattern + ")|" + pattern);
  // "*.csv": a name typed without an extension is written with ".csv".
  const std::string extension =
      pattern.size() > 2 && pattern.starts_with("*.") ? pattern.substr(1) : std::string();
  // No default path: the chooser opens with an empty folder and an empty name.
  return RunChooser(*this, title, wildcard, extension, save, "", parent);
}

std::string ReplaceQuestion(const std::string& path) {
  return wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string() +
         " already exists.\nDo you want to replace it?";
}

Prompter& CurrentPrompter() {
  return *Installed();
}

std::unique_ptr<Prompter> SetPrompter(std::unique_ptr<Prompter> prompter) {
  // A null prompter is replaced by a new WxPrompter, so the slot is never left empty.
  if (!prompter) prompter = std::make_unique<WxPrompter>();
  std::swap(Installed(), prompter);
  return prompter;
}

int ShowMessage(const std::string& text, long style, wxWindow* parent) {
  // A style of 0 means the default; any other style is passed on as given.
  if (style == 0) style = wxOK | wxICON_INFORMATION;
  return CurrentPrompter().MessageBox(text, style, parent);
}

}  // namespace halvory::ui

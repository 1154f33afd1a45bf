/*
 * Routes the program's message boxes and file and folder choices through one replaceable Prompter,
 * and WxPrompter, the default, shows the toolkit's own dialogs. CurrentPrompter returns the
 * installed one. SetPrompter swaps in another and hands back the one it replaced, and ShowMessage
 * fills in a default style. Every chooser here returns an empty string when its dialog is not
 * confirmed.
 */
#include "ui/dialogs/prompter.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "ui/app/app_info.h"

namespace halvory::ui {
namespace {

std::unique_ptr<Prompter>& Installed() {
  // Made on first use as a function-local static, so a Prompter is installed before anything asks
  // for one.
  static std::unique_ptr<Prompter> prompter = std::make_unique<WxPrompter>();
  return prompter;
}

}  // namespace

int WxPrompter::MessageBox(const std::string& text, long style, wxWindow* parent) {
  return wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(kAppName), style, parent);
}

std::string WxPrompter::ChooseDocument(bool save, const std::string& defaultPath,
                                       wxWindow* parent) {
  const wxString wildcard = wxString::FromUTF8(kDocFilterName) + "|*.bid|All Files (*.*)|*";
  const wxFileName name(wxString::FromUTF8(defaultPath));
  // The start folder and file name are split out of defaultPath. Saving asks before overwriting a
  // file, and opening requires the file to exist.
  wxFileDialog dialog(parent, save ? "Save As" : "Open", name.GetPath(), name.GetFullName(),
                      wildcard,
                      save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  wxString path = dialog.GetPath();
  // A name typed without an extension gets the document's.
  if (save && wxFileName(path).GetExt().empty()) path += kDocExtension;
  return path.utf8_string();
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
  // For example, filterName "Text" and pattern "*.txt" give "Text (*.txt)|*.txt", a single filter
  // with no all-files entry.
  const wxString wildcard = wxString::FromUTF8(filterName + " (" + pattern + ")|" + pattern);
  wxFileDialog dialog(parent, wxString::FromUTF8(title), wxEmptyString, wxEmptyString, wildcard,
                      save ? wxFD_SAVE : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return dialog.GetPath().utf8_string();
}

Prompter& CurrentPrompter() {
  return *Installed();
}

std::unique_ptr<Prompter> SetPrompter(std::unique_ptr<Prompter> prompter) {
  // A null argument reinstalls the default, so Installed never holds null and CurrentPrompter can
  // dereference it.
  if (!prompter) prompter = std::make_unique<WxPrompter>();
  // The previous prompter goes back to the caller, who can pass it to SetPrompter again to restore
  // it.
  std::swap(Installed(), prompter);
  return prompter;
}

int ShowMessage(const std::string& text, long style, wxWindow* parent) {
  // A style of 0 means a plain OK box with the information icon.
  if (style == 0) style = wxOK | wxICON_INFORMATION;
  return CurrentPrompter().MessageBox(text, style, parent);
}

}  // namespace halvory::ui

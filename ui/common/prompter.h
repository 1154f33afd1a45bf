#pragma once
// Every question and message box of the program, and the file and folder choosers, go
// through the installed Prompter, so that tests answer them without a person.

#include <memory>
#include <string>

class wxWindow;

namespace halvory::ui {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A message box; `style` is the toolkit's (wxOK, wxYES_NO, wxCANCEL, wxICON_...).
  // Returns wxOK, wxYES, wxNO or wxCANCEL.
  virtual int MessageBox(const std::string& text, long style, wxWindow* parent) = 0;
  // A file to open (save false) or to save to; empty when the user cancels. A file to
  // save to is the name with ".bid" added when it has no extension, and an existing one
  // is chosen only after the user agreed to replace it (ReplaceQuestion).
  virtual std::string ChooseDocument(bool save, const std::string& defaultPath,
                                     wxWindow* parent) = 0;
  // A folder; empty when the user cancels.
  virtual std::string ChooseFolder(const std::string& title, const std::string& start,
                                   wxWindow* parent) = 0;
  // A file of one kind (`filterName`, `pattern` such as "*.csv") to open (it must exist)
  // or to write (it need not; its name gets the pattern's extension when it has none, and
  // an existing one is replaced only after the user agreed); empty when the user cancels.
  // The toolkit's chooser unless a prompter answers otherwise.
  virtual std::string ChooseFile(bool save, const std::string& title,
                                 const std::string& filterName, const std::string& pattern,
                                 wxWindow* parent);
};

// The toolkit's dialogs.
class WxPrompter : public Prompter {
 public:
  int MessageBox(const std::string& text, long style, wxWindow* parent) override;
  std::string ChooseDocument(bool save, const std::string& defaultPath, wxWindow* parent) override;
  std::string ChooseFolder(const std::string& title, const std::string& start,
                           wxWindow* parent) override;
};

// The question before a chooser replaces an existing file: "<name> already exists.\n
// Do you want to replace it?".
std::string ReplaceQuestion(const std::string& path);

Prompter& CurrentPrompter();
// Installs a prompter (nullptr brings back the toolkit's); returns the previous one.
std::unique_ptr<Prompter> SetPrompter(std::unique_ptr<Prompter> prompter);

// A message box with the program's caption; the default is an information box with OK.
int ShowMessage(const std::string& text, long style = 0, wxWindow* parent = nullptr);

}  // namespace halvory::ui

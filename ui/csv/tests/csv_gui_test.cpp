// CSV import, merge and export in a real window.

#include <gtest/gtest.h>
#include <signal.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/halvory_doc.h"
#include "platform/named.h"
#include "platform/profile.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/command_ids.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/csv/csv_items.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/document_controller.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

TEST_F(GuiTest, ExportThenImportGivesTheSameItemsAndMergeAppends) {
  const std::string document = folder_ + "/three.bid";
  WriteDocument(document, 3);
  ASSERT_TRUE(Start(document));
  ASSERT_EQ(Doc().GetBidList().size(), 3u);

  // Export: Browse picks a name without any dot, which gets ".csv".
  prompter_->file = folder_ + "/bids";
  std::vector<std::string> captions;
  DialogScript exportScript([&](wxDialog* dialog) {
    captions.push_back(dialog->GetTitle().utf8_string());
    if (!dynamic_cast<FileExportDlg*>(dialog)) return;
    Click(dialog, kCsvBrowse);
    EXPECT_EQ(static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->GetValue().utf8_string(),
              folder_ + "/bids.csv");
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/export_dialog.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kExport);
  EXPECT_EQ(captions.front(), "File Export");
  EXPECT_EQ(prompter_->fileChoosers, std::vector<std::string>{"Select file to export to"});
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/bids.csv"));
  EXPECT_FALSE(Doc().IsModified());
  const std::string exported = FormatCsvLine(*Doc().GetBidList()[1]);

  // Import: the document is made new first (it is not modified, so nothing is asked).
  captions.clear();
  DialogScript importScript([&](wxDialog* dialog) {
    captions.push_back(dialog->GetTitle().utf8_string());
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))
        ->SetValue(wxString::FromUTF8(folder_ + "/bids.csv"));
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/import_dialog.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kImport);
  ASSERT_EQ(Doc().GetBidList().size(), 3u);
  EXPECT_TRUE(Doc().IsModified());
  EXPECT_EQ(FormatCsvLine(*Doc().GetBidList()[1]), exported);
  EXPECT_EQ(Doc().GetBidList()[1]->GetEngineId(), 29);
  PumpUntil([] { return Frame()->View()->GetItemCount() == 3; });
  EXPECT_EQ(Frame()->View()->GetItemCount(), 3);

  // Merge appends, in the merge wording.
  Command(Frame(), cmd::kMerge);
  EXPECT_EQ(Doc().GetBidList().size(), 6u);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "File Merge"), captions.end());
  EXPECT_TRUE(prompter_->asked.empty());
}

TEST_F(GuiTest, ImportOfABadLineKeepsTheItemsBeforeItAndSaysWhere) {
  ASSERT_TRUE(Start());
  const std::string path = folder_ + "/bad.csv";
  std::ofstream(path, std::ios::binary) << "Google,a,p,d,one,1,1\r\nGoogle,b,p,d,two,1,1\r\n"
                                           "Google,c,p,d,three,1\r\n";
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->SetValue(wxString::FromUTF8(path));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kImport);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  EXPECT_EQ(prompter_->asked[0],
            "Error: Not enough values at line 3 in " + path + "!\nFile not fully imported.");
  // The message comes over the shown window once the progress window, which stays above
  // every other, has gone: nothing covers it, and the list behind holds what was read.
  EXPECT_TRUE(prompter_->overShownWindow[0]);
  EXPECT_FALSE(prompter_->underProgress[0]);
}

// Merge's stop message (the one that came up under "Merging... 100%") likewise.
TEST_F(GuiTest, MergeStopMessageIsNotUnderItsProgressWindow) {
  const std::string document = folder_ + "/one.bid";
  WriteDocument(document, 1);
  ASSERT_TRUE(Start(document));
  const std::string path = folder_ + "/shifted.csv";
  std::ofstream(path, std::ios::binary)
      << "Google,a,p,d,one,1,1\r\nGoogle,b,p,d,red,shoes,1,1" << std::string(55, ',') << "1\r\n";
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->SetValue(wxString::FromUTF8(path));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kMerge);
  EXPECT_EQ(Doc().GetBidList().size(), 2u);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  EXPECT_EQ(prompter_->asked[0],
            "Error: Too many values at line 2 in " + path + "!\nFile not fully imported.");
  EXPECT_TRUE(prompter_->overShownWindow[0]);
  EXPECT_FALSE(prompter_->underProgress[0]);
}

TEST_F(GuiTest, ImportThatGivesNoItemLeavesTheDocumentAsItWas) {
  const std::string document = folder_ + "/one.bid";
  WriteDocument(document, 1);
  ASSERT_TRUE(Start(document));
  std::string path;
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileImportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->SetValue(wxString::FromUTF8(path));
    Click(dialog, wxID_OK);
  });
  // A folder is no file to read; a file whose read fails is told with its line.
  path = folder_;
  Command(Frame(), cmd::kMerge);
  path = "/proc/self/mem";
  Command(Frame(), cmd::kMerge);
  EXPECT_EQ(Doc().GetBidList().size(), 1u);
  EXPECT_FALSE(Doc().IsModified());
  ASSERT_EQ(prompter_->asked.size(), 2u);
  EXPECT_EQ(prompter_->asked[0], "Unexpected file format.\n" + folder_ + ": not a plain file");
  EXPECT_EQ(prompter_->asked[1], "Error: Read failure at line 1 in /proc/self/mem: "
                                 "Input/output error!\nFile not fully imported.");
}

// An export whose file cannot be made says that the items were not exported, the file and
// the system's reason; nothing is made, and the document is as it was.
TEST_F(GuiTest, AnExportThatCannotBeWrittenSaysTheItemsWereNotExportedAndWhy) {
  const std::string document = folder_ + "/one.bid";
  WriteDocument(document, 1);
  ASSERT_TRUE(Start(document));
  const std::string path = folder_ + "/no such folder/bids.csv";
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileExportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))->SetValue(wxString::FromUTF8(path));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kExport);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{"The items were not exported.\n" + path +
                                                       ": No such file or directory"});
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/no such folder"));
  EXPECT_FALSE(Doc().IsModified());
}

// OK (Return) in Export, Merge or Import with nothing in the file field, or blanks alone:
// the dialog says that no file name was given and stays open; the document is untouched.
TEST_F(GuiTest, AFileDialogWithAnEmptyFileFieldSaysNoFileNameWasGiven) {
  const std::string document = folder_ + "/one.bid";
  WriteDocument(document, 1);
  ASSERT_TRUE(Start(document));
  CloseSplash();
  struct Case {
    int command;
    const char* typed;
    std::string said;
    size_t items;  // in the document afterwards (Import makes it new first)
  };
  const Case cases[] = {
      {cmd::kExport, "", kExportNoFileName, 1},
      {cmd::kExport, " \t", kExportNoFileName, 1},
      {cmd::kMerge, "", WordingFor(true).noFileName, 1},
      {cmd::kMerge, "   ", WordingFor(true).noFileName, 1},
      {cmd::kImport, "", WordingFor(false).noFileName, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.said.rfind("No file name was given.\n", 0), 0u);
    prompter_->asked.clear();
    bool stayedOpen = false;
    DialogScript script([&](wxDialog* dialog) {
      auto* edit = static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit));
      ASSERT_NE(edit, nullptr);
      edit->SetValue(c.typed);
      edit->SetFocus();
      Pump();
      wxUIActionSimulator keys;
      keys.Char(WXK_RETURN);
      ASSERT_TRUE(PumpUntil([&] { return prompter_->asked.size() == 1; }));
      Pump(10);
      stayedOpen = dialog->IsModal();
      keys.Char(WXK_ESCAPE);
      EXPECT_TRUE(PumpUntil([&] { return !dialog->IsModal(); }));
    });
    Command(Frame(), c.command);
    EXPECT_EQ(script.shown, 1) << c.command << " '" << c.typed << "'";
    EXPECT_TRUE(stayedOpen) << c.command << " '" << c.typed << "'";
    EXPECT_EQ(prompter_->asked, std::vector<std::string>{c.said}) << c.command;
    EXPECT_EQ(Doc().GetBidList().size(), c.items);
    EXPECT_FALSE(Doc().IsModified());
  }
}

// A path typed into the Export dialog over an existing file is replaced only when the user
// says so, as the chooser asks: "No" keeps the dialog open and the file as it was.
TEST_F(GuiTest, ExportOverATypedExistingPathAsksFirst) {
  const std::string document = folder_ + "/two.bid";
  WriteDocument(document, 2);
  ASSERT_TRUE(Start(document));
  CloseSplash();
  const std::string target = folder_ + "/old.csv";
  std::ofstream(target) << "kept\n";
  const auto content = [&] {
    std::ifstream in(target);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  prompter_->answers = {wxNO, wxYES};
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileExportDlg*>(dialog)) return;
    auto* edit = static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit));
    edit->SetValue(wxString::FromUTF8(target));
    edit->SetFocus();
    Pump();
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return prompter_->asked.size() == 1; }));
    Pump(20);
    EXPECT_TRUE(dialog->IsModal());
    EXPECT_EQ(content(), "kept\n");
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return !dialog->IsModal(); }));
  });
  Command(Frame(), cmd::kExport);
  EXPECT_EQ(script.shown, 1);
  EXPECT_EQ(prompter_->asked, std::vector<std::string>(2, ReplaceQuestion(target)));
  EXPECT_EQ(content(), EncodeCsvFile({FormatCsvLine(*Doc().GetBidList()[0]),
                                      FormatCsvLine(*Doc().GetBidList()[1])}));
}

// A signal to end that comes during an export stops it, also once its progress window was
// cancelled (which only hides the window, and its pump with it): the file it was to
// replace stays as it was, and the line of the close says that the items were not
// exported.
TEST_F(GuiTest, ASignalToEndStopsAnExportAlsoAfterItsCancel) {
  const std::string document = folder_ + "/many.bid";
  WriteDocument(document, 20000);
  ASSERT_TRUE(Start(document));
  CloseSplash();
  const std::string target = folder_ + "/kept.csv";
  std::ofstream(target) << "kept\n";
  const auto content = [&] {
    std::ifstream in(target);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The program's own handling is in place, so the signal does not end the tests.
  struct sigaction handling {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &handling), 0);
  ASSERT_NE(handling.sa_handler, SIG_DFL);
  // In the export's pumps: its Cancel first, then, once the export has gone on past the
  // pump of the Cancel, the signal.
  wxTimer inside;
  bool cancelled = false, signalled = false;
  inside.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* progress = dynamic_cast<CProgressWnd*>(window);
      if (!progress) continue;
      if (!cancelled) {
        progress->OnCancel();
        cancelled = true;
      } else if (progress->Percent() > 0) {
        inside.Stop();
        signalled = true;
        raise(SIGHUP);
      }
      return;
    }
  });
  prompter_->answers = {wxYES};
  DialogScript script([&](wxDialog* dialog) {
    if (!dynamic_cast<FileExportDlg*>(dialog)) return;
    static_cast<wxTextCtrl*>(dialog->FindWindow(kCsvPathEdit))
        ->SetValue(wxString::FromUTF8(target));
    inside.Start(1);
    Click(dialog, wxID_OK);
  });
  ::testing::internal::CaptureStderr();
  Command(Frame(), cmd::kExport);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(content() == "kept\n") << content().substr(0, 80);
  // The close follows, back in the loop.
  PumpUntil([] { return Frame() == nullptr; });
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The line of the close (which may say too that changes other copies counted were not
  // saved) ends so.
  const size_t line = errors.find("halvory: Asked to end by SIGHUP: the program closes");
  ASSERT_NE(line, std::string::npos) << errors;
  const std::string closing = errors.substr(line, errors.find('\n', line) - line);
  EXPECT_TRUE(closing.ends_with(" " + NotExportedText(target))) << closing;
  EXPECT_TRUE(content() == "kept\n") << content().substr(0, 80);
}

}  // namespace
}  // namespace halvory::ui

// The toolkit's file choosers in a real window, typed into as a user types: a file is
// replaced only after the user agreed, whatever name was typed.

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/app/command_ids.h"
#include "ui/app/document_controller.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_frame.h"
#include "ui/dialogs/prompter.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {
namespace {

// The toolkit's choosers, with the program's questions answered from a script.
class RealChoosers : public WxPrompter {
 public:
  std::deque<int> answers;
  std::vector<std::string> asked;
  int MessageBox(const std::string& text, long, wxWindow*) override {
    asked.push_back(text);
    if (answers.empty()) return wxNO;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ChooserGuiTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    auto choosers = std::make_unique<RealChoosers>();
    choosers_ = choosers.get();
    SetPrompter(std::move(choosers));
  }
  RealChoosers* choosers_ = nullptr;
};

// The chooser's own widgets are the toolkit's: they are reached by the keys alone.
void TypeIntoChooser(const std::string& name) {
  Pump(40);
  wxUIActionSimulator keys;
  // The name field has the focus and its text is selected: typing replaces it.
  keys.Char('a', wxMOD_CONTROL);
  keys.Text(name.c_str());
  Pump(10);
  keys.Char(WXK_RETURN);
}

TEST_F(ChooserGuiTest, SaveAsTypedWithoutTheExtensionAsksBeforeReplacingTheDocument) {
  const std::string victim = folder_ + "/victim.bid";
  const std::string other = folder_ + "/other.bid";
  WriteDocument(victim, 3);
  WriteDocument(other, 1);
  const std::string before = Contents(victim);
  ASSERT_TRUE(Start(other));
  CloseSplash();

  // "No" to the question brings the chooser back; Esc there ends the Save As.
  choosers_->answers = {wxNO};
  int round = 0;
  {
    DialogScript script([&](wxDialog* dialog) {
      ASSERT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
      if (round++ == 0)
        TypeIntoChooser(folder_ + "/victim");
      else
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    Command(Frame(), cmd::kFileSaveAs);
  }
  EXPECT_EQ(round, 2);
  EXPECT_EQ(choosers_->asked,
            std::vector<std::string>{"victim.bid already exists.\nDo you want to replace it?"});
  EXPECT_EQ(Contents(victim), before);
  EXPECT_EQ(Doc().GetPathName(), other);

  // "Yes" replaces it: the document now has that name.
  choosers_->asked.clear();
  choosers_->answers = {wxYES};
  round = 0;
  DialogScript replace([&](wxDialog*) {
    ++round;
    TypeIntoChooser(folder_ + "/victim");
  });
  Command(Frame(), cmd::kFileSaveAs);
  EXPECT_EQ(choosers_->asked.size(), 1u);
  EXPECT_EQ(round, 1);
  EXPECT_EQ(Doc().GetPathName(), victim);
  EXPECT_EQ(ItemsInFile(victim), 1);
}

TEST_F(ChooserGuiTest, AFileChooserForWritingAsksBeforeReplacingAFile) {
  const std::string existing = folder_ + "/bids.csv";
  std::ofstream(existing) << "kept\n";
  ASSERT_TRUE(Start());
  CloseSplash();
  struct Case {
    const char* typed;
    int answer;
    std::string chosen;
  } cases[] = {
      {"bids", wxNO, ""},  // "No", then Esc on the chooser shown again
      {"bids.csv", wxNO, ""},
      {"bids", wxYES, existing},
  };
  for (const Case& c : cases) {
    choosers_->asked.clear();
    choosers_->answers = {c.answer};
    int round = 0;
    DialogScript script([&](wxDialog* dialog) {
      if (round++ == 0) {
        ASSERT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
        TypeIntoChooser(folder_ + "/" + c.typed);
      } else {
        wxUIActionSimulator().Char(WXK_ESCAPE);
      }
    });
    const std::string chosen =
        CurrentPrompter().ChooseFile(true, "Select file to export to", "CSV Files", "*.csv", Frame());
    EXPECT_EQ(chosen, c.chosen) << c.typed;
    EXPECT_EQ(choosers_->asked,
              std::vector<std::string>{"bids.csv already exists.\nDo you want to replace it?"})
        << c.typed;
    EXPECT_EQ(Contents(existing), "kept\n") << c.typed;
  }
}

}  // namespace
}  // namespace halvory::ui

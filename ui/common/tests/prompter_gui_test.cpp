// The toolkit's file chooser in a real window, typed into as a user types: a document is
// replaced only after the user agreed, whatever name was typed.

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/common/command_ids.h"
#include "ui/common/prompter.h"
#include "ui/document/document_controller.h"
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

// One action for each chooser shown, in order; the toolkit's chooser announces itself to
// the modal hook twice (as a chooser and as a dialog), and acts on the first.
class EachChooser {
 public:
  explicit EachChooser(std::vector<std::function<void()>> actions)
      : actions_(std::move(actions)), script_([this](wxDialog* dialog) {
          EXPECT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
          if (calls_++ % 2) return;
          const size_t index = static_cast<size_t>(calls_ / 2);
          if (index < actions_.size()) actions_[index]();
        }) {}
  int Shown() const { return (calls_ + 1) / 2; }

 private:
  std::vector<std::function<void()>> actions_;
  int calls_ = 0;
  DialogScript script_;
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
  const auto typeVictim = [&] { TypeIntoChooser(folder_ + "/victim"); };
  const auto escape = [] { wxUIActionSimulator().Char(WXK_ESCAPE); };
  choosers_->answers = {wxNO};
  {
    EachChooser script({typeVictim, escape});
    Command(Frame(), cmd::kFileSaveAs);
    EXPECT_EQ(script.Shown(), 2);
  }
  EXPECT_EQ(choosers_->asked,
            std::vector<std::string>{"victim.bid already exists.\nDo you want to replace it?"});
  EXPECT_EQ(Contents(victim), before);
  EXPECT_EQ(Doc().GetPathName(), other);

  // "Yes" replaces it: the document now has that name.
  choosers_->asked.clear();
  choosers_->answers = {wxYES};
  {
    EachChooser script({typeVictim});
    Command(Frame(), cmd::kFileSaveAs);
    EXPECT_EQ(script.Shown(), 1);
  }
  EXPECT_EQ(choosers_->asked.size(), 1u);
  EXPECT_EQ(Doc().GetPathName(), victim);
  EXPECT_EQ(ItemsInFile(victim), 1);
}

}  // namespace
}  // namespace halvory::ui

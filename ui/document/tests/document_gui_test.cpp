// The document's file beside other running copies, in a real window: a save over a file
// another copy changed, the recent files two copies share, what the toolkit's own list of
// recent files is told, and a profile that cannot be written.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "platform/profile.h"
#include "ui/common/messages.h"
#include "ui/tests/gui/gui_support.h"

// The files the toolkit's list of the user's recent files (GTK's, shared by every program
// of the user and rewritten on each change) was asked to add, by address: wxFileHistory
// asks it on this toolkit. Counted here, then passed on.
static std::vector<std::string> toolkitRecentAdds;
extern "C" int gtk_recent_manager_add_item(struct _GtkRecentManager* manager, const char* uri) {
  toolkitRecentAdds.emplace_back(uri);
  using Add = int (*)(struct _GtkRecentManager*, const char*);
  static const Add passOn = reinterpret_cast<Add>(dlsym(RTLD_NEXT, "gtk_recent_manager_add_item"));
  return passOn ? passOn(manager, uri) : 0;
}

namespace halvory::ui {
namespace {

std::string Question(const std::string& path) {
  return path + " was changed by another program since it was opened. Replace it with this copy?";
}

// File > Save over a file that another copy saved meanwhile asks first: No keeps the
// other copy's file and this document modified, Yes replaces it. The automatic save
// never asks: it leaves the file and says so once.
TEST_F(GuiTest, ASaveOverAFileAnotherCopyChangedAsksFirst) {
  const std::string path = folder_ + "/shared.bid";
  WriteDocument(path, 3);
  ASSERT_TRUE(Start(path));
  const Bump* last = Doc().GetBidList().back().get();
  Doc().GetBidList().RemoveIf([last](const Bump& item) { return &item == last; });
  Doc().SetModifiedFlag();
  WriteDocument(path, 5);  // the other copy's save

  prompter_->answers = {wxNO};
  Command(Frame(), cmd::kFileSave);
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{Question(path)});
  EXPECT_EQ(ItemsInFile(path), 5);
  EXPECT_TRUE(Doc().IsModified());

  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kFileSave);
  EXPECT_EQ(prompter_->asked.size(), 2u);
  EXPECT_EQ(ItemsInFile(path), 2);
  EXPECT_FALSE(Doc().IsModified());

  // The automatic save: no question, the file left as it is, said once.
  WriteDocument(path, 4);
  Doc().SetModifiedFlag();
  prompter_->asked.clear();
  for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(GetHalvoryApp().Documents().AutoSave());
  EXPECT_EQ(prompter_->asked, std::vector<std::string>{ChangedFileLeftMessage(path)});
  EXPECT_EQ(ItemsInFile(path), 4);
  EXPECT_TRUE(Doc().IsModified());
  Doc().SetModifiedFlag(false);
}

// Two copies on one profile: the copy that closes last keeps the entries the other wrote
// meanwhile, behind its own document.
TEST_F(GuiTest, TheRecentFilesKeepWhatAnotherCopyWroteMeanwhile) {
  const std::string mine = folder_ + "/mine.bid", theirs = folder_ + "/theirs.bid",
                    old = folder_ + "/old.bid";
  WriteDocument(mine, 1);
  ASSERT_TRUE(Profile().WriteString("Recent File List", "File1", old));
  ASSERT_TRUE(Start(mine));
  // The other copy opened its document and closed.
  ASSERT_TRUE(Profile().WriteStrings("Recent File List", {{"File1", theirs}, {"File2", old}}));
  Stop();
  std::vector<std::string> recent;
  for (const std::string& key : Profile().Keys("Recent File List"))
    recent.push_back(Profile().GetString("Recent File List", key, ""));
  EXPECT_EQ(recent, (std::vector<std::string>{mine, theirs, old}));
}

// The toolkit's list of recent files learns the document the program opens, once; the
// program's own recent files, read from the profile at each start, stay in the File menu
// and are not told to the toolkit again (each start rewrote its file and counted every one
// as used now).
TEST_F(GuiTest, TheToolkitsRecentFilesLearnTheOpenedDocumentOnly) {
  const std::string mine = folder_ + "/mine.bid", old = folder_ + "/old.bid",
                    older = folder_ + "/older.bid";
  for (const std::string& path : {mine, old, older}) WriteDocument(path, 1);
  ASSERT_TRUE(Profile().WriteStrings("Recent File List", {{"File1", old}, {"File2", older}}));
  toolkitRecentAdds.clear();
  ASSERT_TRUE(Start(mine));
  EXPECT_EQ(toolkitRecentAdds, std::vector<std::string>{"file://" + mine});
  const wxFileHistory& history = GetHalvoryApp().Documents().History();
  std::vector<std::string> menu;
  for (size_t i = 0; i < history.GetCount(); ++i)
    menu.push_back(history.GetHistoryFile(i).utf8_string());
  EXPECT_EQ(menu, (std::vector<std::string>{mine, old, older}));
  Stop();
}

// A profile that cannot be written is said once in a box, with the file and the system's
// reason, and again on standard error at exit; the program works on.
TEST_F(GuiTest, AProfileThatCannotBeWrittenIsSaidOnceAndAgainAtExit) {
  platform::TakeProfileWriteFailure();  // nothing left over from earlier tests
  profilePath_ = folder_ + "/a-folder";
  std::filesystem::create_directories(profilePath_);
  const std::string told = "The profile " + profilePath_ +
                           " cannot be written (Is a directory): changed settings are not kept.";
  ASSERT_TRUE(Start());
  const auto boxes = [&] { return std::count(prompter_->asked.begin(), prompter_->asked.end(), told); };
  EXPECT_TRUE(PumpUntil([&] { return boxes() == 1; }));
  for (int tick = 0; tick < 5; ++tick)
    platform::Notifier::Instance().Post(Frame()->PostTarget(), msg::WM_SHOW_TIME_PANE);
  Command(Frame(), cmd::kFileNew);
  Pump(20);
  EXPECT_EQ(boxes(), 1);
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(Frame()->IsShown());
  ::testing::internal::CaptureStderr();
  Stop();
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderrText.find("halvory: " + told + "\n"), std::string::npos) << stderrText;
}

}  // namespace
}  // namespace halvory::ui

// Pages open through the desktop's opener ("xdg-open"), whose exit status says whether
// they opened: here an opener of our own on the search path answers as the real one does
// with and without a browser behind it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "tests/support/common.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/common/browser_url.h"
#include "ui/common/command_ids.h"
#include "ui/common/hyperlink.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/launcher.h"
#include "ui/dialogs/about_window.h"
#include "ui/tests/gui/gui_support.h"

namespace halvory::ui {
namespace {

// Writes an opener that notes each address it is given and ends with `status` (the real
// one ends with 3 when no browser or handler could be found).
std::string WriteOpener(const std::string& folder, int status) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/xdg-open";
  std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> \"" << folder << "/asked\"\nexit " << status
                      << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return folder + "/asked";
}

size_t Lines(const std::string& path) {
  std::ifstream in(path);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST_F(GuiTest, AnOpenerThatFailsIsSaidOnceAndNoLinkTurnsVisited) {
  const std::string news = "http://127.0.0.1:9/cgi-bin/hvnews.cgi?Zavi__Desktop__5.51";
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteString("Links", "Product", "http://product.test/");
    profile.WriteString("Endpoints", "news", "http://127.0.0.1:9/");
  }
  struct Case {
    const char* name;
    int status;
    bool opened;
  } cases[] = {{"no browser", 3, false}, {"a browser", 0, true}};
  ASSERT_TRUE(Start());
  CloseSplash();
  SetBrowserLauncher({});  // the desktop's opener
  for (const Case& c : cases) {
    const std::string bin = folder_ + "/" + (c.opened ? "good" : "bad");
    const std::string asked = WriteOpener(bin, c.status);
    test_support::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
    prompter_->asked.clear();
    const std::vector<std::string> box =
        c.opened ? std::vector<std::string>{} : std::vector<std::string>{std::string(kNoBrowser) + "\n" + news};

    // News & Information: the opener ran once; one box when it failed, none otherwise.
    Command(Frame(), cmd::kNewsInfo);
    EXPECT_TRUE(PumpUntil([&] { return Lines(asked) == 1 && prompter_->asked.size() == box.size(); }))
        << c.name;
    Pump(40);
    EXPECT_EQ(prompter_->asked, box) << c.name;

    // About's link turns visited only when its page opened.
    prompter_->asked.clear();
    DialogScript script([&](wxDialog* dialog) {
      auto* link = dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutProductLink));
      ASSERT_NE(link, nullptr);
      link->OpenLink();
      EXPECT_TRUE(PumpUntil([&] { return Lines(asked) == 2 && (link->IsVisited() || !prompter_->asked.empty()); }))
          << c.name;
      Pump(40);
      EXPECT_EQ(link->IsVisited(), c.opened) << c.name;
      EXPECT_EQ(prompter_->asked.size(), c.opened ? 0u : 1u) << c.name;
      Click(dialog, wxID_OK);
    });
    Command(Frame(), cmd::kAbout);
    EXPECT_EQ(script.shown, 1) << c.name;
    if (!c.opened && prompter_->asked.size() == 1) {
      EXPECT_EQ(prompter_->asked[0], std::string(kUnableToOpen) + kNoBrowser + "\nhttp://product.test/");
    }
  }
}

}  // namespace
}  // namespace halvory::ui

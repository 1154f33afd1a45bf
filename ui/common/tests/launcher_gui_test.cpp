// Pages open through the desktop's opener ("xdg-open"): here an opener of our own on the
// search path answers as the real one does with and without a browser behind it, and with
// a browser it waits for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
// one ends with 3 when no browser or handler could be found). A blocking opener, like the
// real one running a browser without a desktop session, first waits until the test writes
// a line to its "release" pipe.
std::string WriteOpener(const std::string& folder, int status, bool blocks) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/xdg-open";
  std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> \"" << folder << "/asked\"\n"
                      << (blocks ? "read line < \"" + folder + "/release\"\n" : "") << "exit "
                      << status << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  if (blocks) ::mkfifo((folder + "/release").c_str(), 0600);
  return folder + "/asked";
}

// Lets a blocking opener end (it is waiting on its pipe once it noted the address).
void Release(const std::string& folder) {
  const int pipe = ::open((folder + "/release").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  EXPECT_EQ(::write(pipe, "\n", 1), 1);
  ::close(pipe);
}

size_t Lines(const std::string& path) {
  std::ifstream in(path);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// A failure is said only when the opener fails within its grace; an opener still running
// when the grace ends has opened its page (the link turns visited then, not when the
// browser closes), whatever it ends with later. Each case is decided by the opener's own
// state: an opener that ends at once is given a grace it cannot outlast, one that waits is
// released only after the grace has ended.
TEST_F(GuiTest, AnOpenerIsHeardUntilItsGraceEndsAndAFailureIsSaidOnce) {
  const std::string news = "http://127.0.0.1:9/cgi-bin/hvnews.cgi?Zavi__Desktop__5.51";
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteString("Links", "Product", "http://product.test/");
    profile.WriteString("Endpoints", "news", "http://127.0.0.1:9/");
  }
  struct Case {
    const char* name;
    int status;
    bool blocks;  // still running when the grace ends
    bool opened;
  } cases[] = {
      {"no browser", 3, false, false},
      {"handed to a browser", 0, false, true},
      {"a browser that stays", 0, true, true},
      {"a browser that ends failing", 1, true, true},
  };
  ASSERT_TRUE(Start());
  CloseSplash();
  SetBrowserLauncher({});  // the desktop's opener
  const std::chrono::milliseconds grace = SetLaunchGrace(std::chrono::hours(1));
  for (const Case& c : cases) {
    const std::string bin = folder_ + "/" + std::to_string(&c - cases);
    const std::string asked = WriteOpener(bin, c.status, c.blocks);
    test_support::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
    SetLaunchGrace(c.blocks ? std::chrono::milliseconds(1) : std::chrono::hours(1));
    prompter_->asked.clear();
    const std::vector<std::string> box =
        c.opened ? std::vector<std::string>{} : std::vector<std::string>{std::string(kNoBrowser) + "\n" + news};

    // News & Information: the opener ran once; one box when it failed, none otherwise.
    if (!c.blocks) {
      Command(Frame(), cmd::kNewsInfo);
      EXPECT_TRUE(PumpUntil([&] { return Lines(asked) == 1 && OpenersRunning() == 0; })) << c.name;
      Pump(40);
      EXPECT_EQ(prompter_->asked, box) << c.name;
      prompter_->asked.clear();
    }

    // About's link turns visited only when its page opened; a waiting opener is not
    // waited for.
    DialogScript script([&](wxDialog* dialog) {
      auto* link = dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutProductLink));
      ASSERT_NE(link, nullptr);
      const size_t before = Lines(asked);
      link->OpenLink();
      if (c.blocks) {
        EXPECT_TRUE(PumpUntil([&] { return link->IsVisited(); })) << c.name;
        EXPECT_EQ(OpenersRunning(), 1u) << c.name;
        EXPECT_TRUE(PumpUntil([&] { return Lines(asked) == before + 1; })) << c.name;
        Release(bin);
      }
      EXPECT_TRUE(PumpUntil([&] { return Lines(asked) == before + 1 && OpenersRunning() == 0; }))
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
  SetLaunchGrace(grace);
}

}  // namespace
}  // namespace halvory::ui

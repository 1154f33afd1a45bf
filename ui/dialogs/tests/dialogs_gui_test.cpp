// The small dialogs and the progress window in a real window.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/notifier.h"
#include "platform/profile.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/app_info.h"
#include "ui/common/command_ids.h"
#include "ui/common/held_timer.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/launcher.h"
#include "ui/common/messages.h"
#include "ui/csv/csv_commands.h"
#include "ui/csv/csv_items.h"
#include "ui/dialogs/about_window.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/list/bid_list_window.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

// Each progress window of a long step takes the keyboard while it shows: the X server
// gives it the keys, Tab has the cancel button to reach, and Esc typed there cancels it.
TEST_F(GuiTest, EscOnEachProgressWindowCancelsIt) {
  XUser user;
  if (!user.Ready()) GTEST_SKIP() << "no X test extension";
  ASSERT_TRUE(Start());
  CloseSplash();
  for (const char* title : {"Opening...", "Refreshing the display...", "Importing...", "Merging..."}) {
    CProgressWnd progress(Frame(), title, true);
    progress.SetRange(0, 100, 1);
    progress.SetPos(10);
    // Pumped as the step's loop pumps it, until the X server has given it the keys.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
      while (!done()) {
        progress.PeekAndPump(true);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return user.HasFocus(&progress); })) << title;
    wxWindow* cancel = progress.FindWindow(10);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == cancel; })) << title;
    EXPECT_FALSE(progress.Cancelled()) << title;
    user.Key(XUser::kEscape);
    EXPECT_TRUE(pumpUntil([&] { return progress.Cancelled(); })) << title;
    EXPECT_FALSE(progress.IsShown()) << title;
  }
}

TEST_F(GuiTest, ProgressWindowKeepsEverythingElseStill) {
  ASSERT_TRUE(Start());
  const platform::SinkId target = Frame()->PostTarget();
  ASSERT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "0 bids"; }));
  {
    CProgressWnd progress(Frame(), "Exporting...", true);
    progress.SetRange(0, 3);
    progress.SetText("Exporting...");
    EXPECT_FALSE(Frame()->IsEnabled());
    progress.StepIt();
    EXPECT_EQ(progress.GetTitle().utf8_string(), "Exporting...  33%");
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetTitle().utf8_string(), "Exporting...  100%");

    // A worker's message waits while the loop runs; so do commands of other windows.
    platform::Notifier::Instance().Post(target, msg::WM_SHOW_BID_COUNT, 9);
    for (int i = 0; i < 20; ++i) progress.PeekAndPump();
    EXPECT_EQ(Frame()->PaneText(2), "0 bids");

    // Esc cancels and hides; the next position shows it again.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    progress.ProcessWindowEvent(esc);  // outside a pump Esc does not count
    EXPECT_FALSE(progress.Cancelled());
    Click(&progress, 10);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_FALSE(progress.IsShown());
    progress.SetPos(1);
    EXPECT_TRUE(progress.IsShown());
    progress.Move(40, 50);
  }
  EXPECT_TRUE(Frame()->IsEnabled());
  EXPECT_TRUE(PumpUntil([] { return Frame()->PaneText(2) == "9 bids"; }));
  EXPECT_EQ(Profile().GetInt("Settings", "Xprogress", -1), 40);
  EXPECT_EQ(Profile().GetInt("Settings", "Yprogress", -1), 50);
}

TEST_F(GuiTest, ProgressPositionFirstAndRepeatedStart) {
  ASSERT_TRUE(Start());
  CMainFrame* frame = Frame();
  frame->OnProgressPos(3);  // before any start: nothing
  EXPECT_EQ(frame->ProgressBar(), nullptr);
  frame->OnProgressStart(10);
  wxGauge* bar = frame->ProgressBar();
  ASSERT_NE(bar, nullptr);
  frame->OnProgressPos(4);
  EXPECT_EQ(bar->GetValue(), 4);
  frame->OnProgressStart(20);  // only the range changes
  EXPECT_EQ(frame->ProgressBar(), bar);
  EXPECT_EQ(bar->GetRange(), 20);
}

TEST_F(GuiTest, YesNoAllAnswers) {
  ASSERT_TRUE(Start());
  const struct {
    int button;
    YesNoAllChoice choice;
  } cases[] = {{kIdYes, kChoiceYes},
               {kIdNo, kChoiceNo},
               {kIdYesToAll, kChoiceYesToAll},
               {kIdNoToAll, kChoiceNoToAll},
               {0, kChoiceNoToAll}};  // Esc
  for (const auto& c : cases) {
    YesNoAllDlg dialog(Frame());
    dialog.SetText("Delete this bid?");
    EXPECT_EQ(dialog.GetChoice(), kChoiceNoToAll);
    EXPECT_EQ(static_cast<wxButton*>(dialog.GetDefaultItem())->GetId(), kIdYes);
    DialogScript script([&c](wxDialog* d) {
      if (c.button) {
        Click(d, c.button);
      } else {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        d->ProcessWindowEvent(esc);
      }
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.GetChoice(), c.choice) << c.button;
  }
  // Shown, the question carries the program's name as every box does, and its Yes and No
  // stand as in the desktop's own Yes/No box of one item (No, then Yes), each "to All" on
  // the outer side of its answer.
  {
    YesNoAllDlg dialog(Frame());
    dialog.SetText("Delete this bid?");
    std::vector<int> drawn;
    DialogScript script([&](wxDialog* d) {
      Pump(5);
      EXPECT_EQ(d->GetTitle().utf8_string(), std::string(kAppName));
      std::vector<std::pair<int, int>> byX;
      for (int id : {kIdYesToAll, kIdYes, kIdNo, kIdNoToAll})
        byX.emplace_back(d->FindWindow(id)->GetScreenPosition().x, id);
      std::sort(byX.begin(), byX.end());
      for (const auto& [x, id] : byX) drawn.push_back(id);
      Click(d, kIdNo);
    });
    dialog.ShowModal();
    EXPECT_EQ(drawn, (std::vector<int>{kIdNoToAll, kIdNo, kIdYes, kIdYesToAll}));
  }
  InfoDlg info(Frame());
  info.SetText("secret, token, client");
  auto* text = static_cast<wxTextCtrl*>(info.FindWindow(kInfoText));
  EXPECT_EQ(text->GetValue().utf8_string(), "secret, token, client");
  EXPECT_FALSE(text->IsEditable());
}

TEST_F(GuiTest, TimersHoldWhileAProgressWindowRunsItsLoop) {
  ASSERT_TRUE(Start());
  wxEvtHandler handler;
  int ticks = 0;
  handler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  HeldTimer timer(&handler);
  timer.Start(10);
  {
    CProgressWnd progress(Frame(), "Exporting...", true);
    for (int i = 0; i < 30; ++i) {
      progress.PeekAndPump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ticks, 0);
  }
  // What fell due during the loop comes once it is over.
  EXPECT_TRUE(PumpUntil([&] { return ticks > 0; }));
  timer.Stop();
}

TEST_F(GuiTest, AboutLinksGuideAndNewsReachTheBrowserLauncher) {
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteString("Links", "Product", "http://product.test/");
    profile.WriteString("Endpoints", "news", "http://127.0.0.1:9/");
  }
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  DialogScript script([](wxDialog* dialog) {
    EXPECT_EQ(dialog->GetTitle(), "About Halvory");
    EXPECT_EQ(dialog->FindWindow(kAboutVersionLine)->GetLabel(), "Halvory Zavi  version 5.51");
    // The maker's address is not set: its line is plain text.
    EXPECT_EQ(dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutMakerLink)), nullptr);
    auto* product = dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutProductLink));
    EXPECT_NE(product, nullptr);
    if (product) {
      EXPECT_TRUE(product->OpenLink());
    }
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/about_box.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kAbout);
  EXPECT_EQ(script.shown, 1);

  Command(Frame(), cmd::kNewsInfo);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "http://product.test/");
  EXPECT_EQ(opened[1], "http://127.0.0.1:9/cgi-bin/hvnews.cgi?Zavi__Desktop__5.51");

  // The test program has no guide beside it: the message names the file.
  Command(Frame(), cmd::kUserGuide);
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_EQ(prompter_->asked.size(), 1u);
  EXPECT_NE(prompter_->asked[0].find("/help/guide.html"), std::string::npos);
  SetBrowserLauncher({});
}

}  // namespace
}  // namespace halvory::ui

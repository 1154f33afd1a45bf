// The analytics window in a real window, against the analytics fake.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/calctrl.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/profile.h"
#include "tests/fakes/analytics_fake.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/halvory_app.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/command_ids.h"
#include "ui/common/launcher.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/document_controller.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

// --- The analytics window and its setup dialog, against the fake reporting service ---

class AnalyticsGuiTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    platform::FileProfile profile(profilePath_);
    engines_ = fakes::StartEngineFakes({fakes::AnalyticsServiceFake()}, profile);
    profile.WriteString("Analytics", "reportPath", folder_ + "/reports");
  }
  void TearDown() override {
    GuiTest::TearDown();
    engines_.clear();
  }
  static AnalyticsDisplayDlg* Window() { return GetHalvoryApp().Analytics(); }
  // The list of `type` with its report shown (no longer loading).
  static bool ReportShown(AnalyticsDisplayDlg* window, int type) {
    TreeListCtrl* list = window->List(type);
    return list->GetItemCount() > 0 && !list->Lines().Loading();
  }
  // Opens the window with View Reports and waits for the report of `type`.
  static AnalyticsDisplayDlg* ViewReports(int type = kPaidSearchReport) {
    Command(Frame(), cmd::kViewReports);
    AnalyticsDisplayDlg* window = Window();
    if (!window) return nullptr;
    PumpUntil([&] { return window->IsShown() && ReportShown(window, type); });
    return window;
  }
  static std::string Text(TreeListCtrl* list, long line, int column = 0) {
    return list->GetItemText(line, column).utf8_string();
  }
  // The lines as drawn: each label after its indentation and its marker ("+" collapsed,
  // "-" expanded), read from the picture the list draws before it.
  static std::vector<std::string> Drawn(TreeListCtrl* list) {
    std::vector<std::string> lines;
    for (long line = 0; line < list->GetItemCount(); ++line) {
      wxListItem item;
      item.SetId(line);
      item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
      list->GetItem(item);
      const int picture = item.GetImage();
      const int level = picture < 0 ? 0 : picture / 3;
      const char* marker = picture < 0 ? "" : picture % 3 == 1 ? "+ " : picture % 3 == 2 ? "- " : "  ";
      lines.push_back(std::string(static_cast<size_t>(2 * level), ' ') + marker +
                      item.GetText().utf8_string());
    }
    return lines;
  }
  static void Select(TreeListCtrl* list, long line) {
    list->SetItemState(line, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  // A key as the list's window gets it from the keyboard.
  static void Key(TreeListCtrl* list, int code, wxEventType type = wxEVT_KEY_DOWN) {
    wxKeyEvent key(type);
    key.m_keyCode = code;
    key.m_uniChar = static_cast<wxChar>(code);
    key.SetEventObject(list->RowsWindow());
    list->RowsWindow()->ProcessWindowEvent(key);
  }
  // A click of the mouse at `x` in a line of the list.
  static void ClickLine(TreeListCtrl* list, long line, int x) {
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(line, rect));
    wxUIActionSimulator user;
    user.MouseMove(list->RowsWindow()->ClientToScreen(wxPoint(x, rect.y + rect.height / 2)));
    Pump(5);
    user.MouseClick();
    Pump(10);
  }

  // A click of the mouse in the middle of a control, as the user makes it.
  static void ClickOn(wxWindow* control) {
    wxUIActionSimulator user;
    const wxRect rect = control->GetScreenRect();
    user.MouseMove(rect.x + std::min(rect.width / 2, 8), rect.y + rect.height / 2);
    Pump(5);
    user.MouseClick();
    Pump(10);
  }
  // The label's left edge in line `line` of the first column.
  static int LabelLeft(TreeListCtrl* list, long line) {
    wxRect rect;
    EXPECT_TRUE(list->GetSubItemRect(line, 0, rect, wxLIST_RECT_LABEL));
    return rect.x;
  }

  std::vector<fakes::RunningEngineFake> engines_;
};

TEST_F(AnalyticsGuiTest, ViewReportsShowsTheServicesTreeAndSwitchesToDetail) {
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetTitle().utf8_string(), "Halvory Analytics : analyst : 4711");
  EXPECT_EQ(window->GetParent(), nullptr);
  EXPECT_EQ(window->PeriodLabel()->GetLabel().utf8_string(), "Day: 2003-08-07");
  TreeListCtrl* list = window->List(kPaidSearchReport);
  ASSERT_TRUE(list->IsShown());
  EXPECT_FALSE(window->List(kDetailReport)->IsShown());
  EXPECT_EQ(list->GetColumnCount(), 9);
  EXPECT_FALSE(window->FindWindow(kPeriodTrailing7)->IsShown());
  using Lines = std::vector<std::string>;
  const Lines agencies = {"+ Harbor Media", "+ Lantern & Co"};
  EXPECT_EQ(Drawn(list), agencies);

  // Left on a collapsed top row changes nothing; Right expands; "*" opens the subtree.
  Select(list, 0);
  Key(list, WXK_LEFT);
  EXPECT_EQ(Drawn(list), agencies);
  EXPECT_EQ(list->SelectedRow(), 0);
  Key(list, WXK_RIGHT);
  EXPECT_EQ(Drawn(list), (Lines{"- Harbor Media", "  + Campaign", "  + Campaign", "+ Lantern & Co"}));
  EXPECT_EQ(Text(list, 1, 1), "Spring");
  Select(list, 1);
  Key(list, '*', wxEVT_CHAR);
  // The fourth level is shown, the fifth not.
  const Lines spring = {"- Harbor Media",        "  - Campaign", "    - Creative",
                        "        Referral Type", "  + Campaign", "+ Lantern & Co"};
  EXPECT_EQ(Drawn(list), spring);
  // Each label stands as far right as its level, its marker just before it.
  const int levels[] = {0, 1, 2, 3, 1, 0};
  for (long line = 0; line < 6; ++line)
    EXPECT_EQ(LabelLeft(list, line) - LabelLeft(list, 0), levels[line] * TreeListCtrl::kLevelWidth)
        << line;
  // Collapsing the agency and opening it again shows the campaign as it was left.
  Select(list, 0);
  Key(list, WXK_LEFT);
  EXPECT_EQ(Drawn(list), agencies);
  Key(list, WXK_RIGHT);
  EXPECT_EQ(Drawn(list), spring);
  // Left on a collapsed row moves to its parent.
  Select(list, 4);
  Key(list, WXK_LEFT);
  EXPECT_EQ(list->GetFirstSelected(), 0);
  EXPECT_EQ(Drawn(list), spring);
  // A click on a marker opens or closes its row; a click on the label only selects it.
  window->Raise();
  ClickLine(list, 4, 60);
  EXPECT_EQ(list->GetFirstSelected(), 4);
  EXPECT_EQ(Drawn(list), spring);
  ClickLine(list, 4, TreeListCtrl::kLevelWidth + 8);
  EXPECT_EQ(Drawn(list), (Lines{"- Harbor Media", "  - Campaign", "    - Creative",
                                "        Referral Type", "  - Campaign", "    + Creative",
                                "+ Lantern & Co"}));
  ClickLine(list, 0, 8);
  EXPECT_EQ(Drawn(list), agencies);
  EXPECT_EQ(list->GetFirstSelected(), 0);
  Pump(20);
  EXPECT_TRUE(SaveWindowScreenshot(window, HALVORY_GUI_SCREENSHOT_DIR "/analytics_window.png"));

  // Detail shows its own list with its own columns.
  auto* detail = static_cast<wxRadioButton*>(window->FindWindow(kReportDetail));
  detail->SetValue(true);
  wxCommandEvent choose(wxEVT_RADIOBUTTON, kReportDetail);
  choose.SetEventObject(detail);
  detail->ProcessWindowEvent(choose);
  TreeListCtrl* detailList = window->List(kDetailReport);
  ASSERT_TRUE(PumpUntil([&] { return ReportShown(window, kDetailReport); }));
  EXPECT_TRUE(detailList->IsShown());
  EXPECT_FALSE(list->IsShown());
  EXPECT_EQ(detailList->GetColumnCount(), 18);
  EXPECT_EQ(Text(detailList, 0), "Harbor Media");

  // Closing hides the window; View Reports shows the same one again.
  window->Close();
  EXPECT_FALSE(window->IsShown());
  Command(Frame(), cmd::kViewReports);
  EXPECT_EQ(Window(), window);
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(engines_[0].server->Requests().size(), 2u);

  // Leaving during a download that does not come is prompt; nothing is kept of it.
  engines_[0].server->SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
  window->Calendar()->SetDate(wxDateTime(6, wxDateTime::Aug, 2003));
  wxCalendarEvent pick(window->Calendar(), window->Calendar()->GetDate(),
                       wxEVT_CALENDAR_SEL_CHANGED);
  window->Calendar()->ProcessWindowEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return engines_[0].server->Requests().size() == 3u; }));
  // The list says that its report is loading.
  EXPECT_EQ(Drawn(detailList), Lines{kLoadingText});
  Stop();
  EXPECT_EQ(GetHalvoryApp().Analytics(), nullptr);
  EXPECT_EQ(Profile().GetInt("Analytics", "reportType", -1), 1);
  EXPECT_EQ(Profile().GetInt("Analytics", "day", -1), 6);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/reports/Detail4711Day2003-08-06.xml"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/reports/Detail4711Day2003-08-07.xml"));
}

// What the window draws can be read: the service's refusal in its column, a week's
// period text beside the calendar.
TEST_F(AnalyticsGuiTest, AnErrorReasonAndAWeekPeriodAreShownWhole) {
  platform::FileProfile(profilePath_).WriteString("Analytics", "p", "wrong");
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  TreeListCtrl* list = window->List(kPaidSearchReport);
  ASSERT_EQ(Text(list, 0), "Error!");
  const wxString reason = list->GetItemText(0, 1);
  EXPECT_EQ(reason, "Report not authorized.");
  EXPECT_TRUE(PumpUntil([&] { return list->GetColumnWidth(1) >= list->GetTextExtent(reason).x + 8; }))
      << list->GetColumnWidth(1);

  auto* week = static_cast<wxRadioButton*>(window->FindWindow(kPeriodWeek));
  week->SetValue(true);
  wxCommandEvent choose(wxEVT_RADIOBUTTON, kPeriodWeek);
  choose.SetEventObject(week);
  week->ProcessWindowEvent(choose);
  Pump(10);
  wxStaticText* label = window->PeriodLabel();
  ASSERT_EQ(label->GetLabel().utf8_string().rfind("Week: ", 0), 0u) << label->GetLabel();
  EXPECT_GE(label->GetSize().x, label->GetTextExtent(label->GetLabel()).x);
  // Inside the window, too.
  EXPECT_LE(label->GetScreenRect().GetRight(), window->GetScreenRect().GetRight());
}

// A download whose worker cannot be started, whatever its start throws, ends in the
// "Error!" row that says why; the list never stays on "Loading".
TEST_F(AnalyticsGuiTest, ADownloadThatCannotStartShowsItsErrorRow) {
  ASSERT_TRUE(Start());
  CloseSplash();
  auto* window = new AnalyticsDisplayDlg;
  ASSERT_TRUE(window->Create(GetHalvoryApp().Router(), [](std::function<void()>) -> std::thread {
    throw std::bad_alloc();
  }));
  window->Show();
  TreeListCtrl* list = window->List(kPaidSearchReport);
  EXPECT_TRUE(PumpUntil([&] { return ReportShown(window, kPaidSearchReport); }));
  EXPECT_EQ(Drawn(list), std::vector<std::string>{"Error!"});
  EXPECT_EQ(Text(list, 0, 1).rfind("Could not start the report download: std::bad_alloc", 0), 0u)
      << Text(list, 0, 1);
  window->Shutdown();
  window->Destroy();
  Pump();
}

TEST_F(AnalyticsGuiTest, EveryColumnHeadingIsShownWhole) {
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  // A header needs its text and some padding on both sides. The list shown is measured
  // (a hidden list's columns have no width yet), after its first column, which holds the
  // levels' indentation and whose width the toolkit does not report.
  constexpr int kHeaderPadding = 16;
  TreeListCtrl* list = window->List(kPaidSearchReport);
  const ReportColumns& columns = window->Reports().Columns(kPaidSearchReport);
  ASSERT_EQ(list->GetColumnCount(), static_cast<int>(columns.size()));
  for (size_t c = 1; c < columns.size(); ++c)
    EXPECT_GE(list->GetColumnWidth(static_cast<int>(c)),
              list->GetTextExtent(wxString::FromUTF8(columns[c].heading)).x + kHeaderPadding)
        << columns[c].heading;
}

TEST_F(AnalyticsGuiTest, WideningWidensTheListsAndTheLayoutReturns) {
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  const wxSize size = window->GetSize();
  const int listWidth = window->List(kPaidSearchReport)->GetSize().x;
  window->SetSize(window->GetPosition().x, 40, size.x + 100, size.y + 40);
  ASSERT_TRUE(PumpUntil([&] { return window->List(kPaidSearchReport)->GetSize().x > listWidth; }));
  EXPECT_EQ(window->List(kPaidSearchReport)->GetSize().x, listWidth + 100);
  const wxRect placed = window->GetScreenRect();
  Stop();
  EXPECT_EQ(Profile().GetInt("Analytics", "dlgCX", -1), placed.width);
  EXPECT_EQ(Profile().GetInt("Analytics", "listCX", -1), listWidth + 100);

  ASSERT_TRUE(Start());
  window = ViewReports();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return window->GetScreenRect().width == placed.width; }));
  EXPECT_EQ(window->List(kPaidSearchReport)->GetSize().x, listWidth + 100);
  Stop();

  // A layout beyond the screen comes back inside it.
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteInt("Analytics", "dlgX", 5000);
    profile.WriteInt("Analytics", "dlgY", 5000);
  }
  ASSERT_TRUE(Start());
  window = ViewReports();
  ASSERT_NE(window, nullptr);
  Pump(10);
  const wxRect inside = window->GetScreenRect();
  EXPECT_LE(inside.GetRight(), 1280);
  EXPECT_LE(inside.GetBottom(), 1024);
}

// A report of many rows is shown whole: every row a line of the list, and the last one
// reached with the keys is drawn in view.
TEST_F(AnalyticsGuiTest, ATwentyThousandRowReportShowsWholeAndItsLastRowIsReachedWithTheKeys) {
  constexpr int kRows = 20000;
  std::filesystem::create_directories(folder_ + "/reports");
  {
    std::ofstream out(folder_ + "/reports/PaidSearch4711Day2003-08-07.xml", std::ios::binary);
    out << "<?xml version=\"1.0\"?><report><data>"
           "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
           "<report-element-column column-name=\"clicks\" xml-attribute-name=\"c\"/>";
    for (int i = 0; i < kRows; ++i) out << "<row a=\"Agency " << i << "\" c=\"" << i * 3 << "\"/>";
    out << "</data></report>";
  }
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  TreeListCtrl* list = window->List(kPaidSearchReport);
  ASSERT_EQ(list->GetItemCount(), kRows);
  EXPECT_TRUE(engines_[0].server->Requests().empty());  // the report was on disk

  window->Raise();
  ClickLine(list, 0, 60);
  ASSERT_EQ(list->GetFirstSelected(), 0);
  wxUIActionSimulator().Char(WXK_END);
  ASSERT_TRUE(PumpUntil([&] { return list->GetFirstSelected() == kRows - 1; }))
      << list->GetFirstSelected();
  EXPECT_EQ(Text(list, kRows - 1), "Agency 19999");
  EXPECT_EQ(Text(list, kRows - 1, 4), "59997");
  // The last line lies inside the rows window, which has scrolled down to it.
  Pump(10);
  wxRect last;
  ASSERT_TRUE(list->GetItemRect(kRows - 1, last));
  const wxSize rows = list->RowsWindow()->GetClientSize();
  EXPECT_GE(last.y, 0);
  EXPECT_LE(last.GetBottom(), rows.y);
  EXPECT_GE(list->GetTopItem() + list->GetCountPerPage(), kRows - 1);
}

// Whatever the user does to the list (a row selected, one expanded, the list scrolled to
// its end), every switch of report type, period or date, a refused or failed report, and
// closing and opening the window while a report is read, leave the program running and
// show the new report from its top with nothing selected; the program also ends whole
// while a report is read.
TEST_F(AnalyticsGuiTest, EverySwitchAfterASelectionAnExpansionAndAScrollShowsTheNewReport) {
  using Lines = std::vector<std::string>;
  const Lines fakeAgencies = {"+ Harbor Media", "+ Lantern & Co"};
  // The route of the report download, held until the test lets it answer.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int arrived = 0;
  };
  const auto holdDownloads = [](fakes::FakeServer& server, const std::shared_ptr<Held>& held) {
    server.On("POST", fakes::kAnalyticsDownloadPath, [held](const fakes::CapturedRequest& request) {
      std::unique_lock lock(held->mutex);
      ++held->arrived;
      held->changed.notify_all();
      held->changed.wait(lock, [&] { return held->released; });
      fakes::ScriptedReply reply;
      reply.body =
          fakes::AnalyticsReportFor(request.Param("filename"), request.Param("start_date"));
      return reply;
    });
  };
  const auto pickDay = [](AnalyticsDisplayDlg* window, int day) {
    window->Calendar()->SetDate(
        wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), wxDateTime::Aug, 2003));
    wxCalendarEvent pick(window->Calendar(), window->Calendar()->GetDate(),
                         wxEVT_CALENDAR_SEL_CHANGED);
    window->Calendar()->ProcessWindowEvent(pick);
  };
  struct Case {
    const char* name;
    std::string password;  // empty: the account's
    // The switch; returns false when the program has ended.
    std::function<bool(AnalyticsDisplayDlg*)> act;
    int type = kPaidSearchReport;
    Lines lines;         // the new report's first lines, as drawn
    std::string reason;  // its column 1 of line 0, when it is an error
  };
  const auto held = std::make_shared<Held>();
  const Case cases[] = {
      {"another report type and back",
       {},
       [](AnalyticsDisplayDlg* window) {
         ClickOn(window->FindWindow(kReportDetail));
         EXPECT_TRUE(PumpUntil([&] { return ReportShown(window, kDetailReport); }));
         EXPECT_EQ(Text(window->List(kDetailReport), 0), "Harbor Media");
         ClickOn(window->FindWindow(kReportPaidSearch));
         return true;
       },
       kPaidSearchReport,
       {"+ Agency 0", "+ Agency 1"},
       {}},
      {"another period",
       {},
       [](AnalyticsDisplayDlg* window) {
         ClickOn(window->FindWindow(kPeriodWeek));
         return true;
       },
       kPaidSearchReport,
       fakeAgencies,
       {}},
      {"another date",
       {},
       [&](AnalyticsDisplayDlg* window) {
         pickDay(window, 6);
         return true;
       },
       kPaidSearchReport,
       fakeAgencies,
       {}},
      {"a refused report",
       "wrong",
       [&](AnalyticsDisplayDlg* window) {
         pickDay(window, 6);
         return true;
       },
       kPaidSearchReport,
       {"Error!"},
       "Report not authorized."},
      {"a failed report",
       {},
       [&](AnalyticsDisplayDlg* window) {
         engines_[0].server->SetFault(fakes::Fault::Http500);
         pickDay(window, 6);
         return true;
       },
       kPaidSearchReport,
       {"Error!"},
       "The reporting service answered with status 500."},
      {"closed and opened again while a report is read",
       {},
       [&](AnalyticsDisplayDlg* window) {
         holdDownloads(*engines_[0].server, held);
         pickDay(window, 6);
         EXPECT_TRUE(PumpUntil([&] {
           std::lock_guard lock(held->mutex);
           return held->arrived == 1;
         }));
         window->Close();
         EXPECT_FALSE(window->IsShown());
         Command(Frame(), cmd::kViewReports);
         EXPECT_TRUE(window->IsShown());
         EXPECT_EQ(Drawn(window->List(kPaidSearchReport)), Lines{kLoadingText});
         {
           std::lock_guard lock(held->mutex);
           held->released = true;
         }
         held->changed.notify_all();
         return true;
       },
       kPaidSearchReport,
       fakeAgencies,
       {}},
      {"the program ended while a report is read",
       {},
       [&](AnalyticsDisplayDlg* window) {
         engines_[0].server->SetFault(fakes::Fault::Delay, std::chrono::minutes(10));
         pickDay(window, 6);
         EXPECT_TRUE(PumpUntil([&] { return engines_[0].server->Requests().size() == 1u; }));
         Stop();
         EXPECT_EQ(GetHalvoryApp().Analytics(), nullptr);
         return false;
       },
       kPaidSearchReport,
       {},
       {}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A report of its own on disk for the day the window opens on, long enough to scroll:
    // 300 agencies of one campaign each.
    const std::string reports = folder_ + "/reports" + std::to_string(++run);
    {
      std::filesystem::create_directories(reports);
      std::ofstream out(reports + "/PaidSearch4711Day2003-08-07.xml", std::ios::binary);
      out << "<?xml version=\"1.0\"?><report><data>"
             "<report-element-column column-name=\"agency-name\" xml-attribute-name=\"a\"/>"
             "<report-element-column column-name=\"campaign-name\" xml-attribute-name=\"b\"/>";
      for (int i = 0; i < 300; ++i)
        out << "<row a=\"Agency " << i << "\"><row b=\"Campaign " << i << "\"/></row>";
      out << "</data></report>";
      platform::FileProfile profile(profilePath_);
      profile.WriteString("Analytics", "reportPath", reports);
      profile.WriteString("Analytics", "p",
                          c.password.empty() ? "fake-analytics-pass" : c.password);
      // The choices the case before left: Paid Search, Day, 7 August 2003.
      for (const auto& [key, value] : {std::pair<const char*, int>{"reportType", 0},
                                       {"timeFormat", 0},
                                       {"year", 2003},
                                       {"month", 8},
                                       {"day", 7}})
        profile.WriteInt("Analytics", key, value);
    }
    engines_[0].server->SetFault(fakes::Fault::None);
    fakes::InstallAnalyticsFake(*engines_[0].server);
    engines_[0].server->ClearRequests();
    ASSERT_TRUE(Start());
    AnalyticsDisplayDlg* window = ViewReports();
    ASSERT_NE(window, nullptr);
    TreeListCtrl* list = window->List(kPaidSearchReport);
    ASSERT_EQ(list->GetItemCount(), 300);
    window->Raise();
    ClickLine(list, 0, 8);  // its marker: expanded
    ASSERT_EQ(list->GetItemCount(), 301);
    ClickLine(list, 2, 80);
    ASSERT_EQ(list->GetFirstSelected(), 2);
    wxUIActionSimulator().Char(WXK_END);
    ASSERT_TRUE(PumpUntil([&] { return list->GetFirstSelected() == 300; }));
    ASSERT_GT(list->GetTopItem(), 0);

    if (!c.act(window)) {
      EXPECT_TRUE(prompter_->asked.empty());
      continue;
    }
    ASSERT_EQ(Window(), window);
    TreeListCtrl* shown = window->List(c.type);
    // Its lines and its columns' widths made.
    ASSERT_TRUE(PumpUntil([&] { return ReportShown(window, c.type) && !shown->Filling(); }));
    EXPECT_TRUE(shown->IsShown());
    const Lines drawn = Drawn(shown);
    ASSERT_GE(drawn.size(), c.lines.size());
    EXPECT_EQ(Lines(drawn.begin(), drawn.begin() + static_cast<long>(c.lines.size())), c.lines);
    if (!c.reason.empty()) {
      EXPECT_EQ(Text(shown, 0, 1), c.reason);
    }
    EXPECT_EQ(shown->GetFirstSelected(), -1);
    EXPECT_EQ(shown->GetTopItem(), 0);
    // The program runs on and never had to say that something went wrong.
    EXPECT_TRUE(prompter_->asked.empty());
    EXPECT_TRUE(Frame() && Frame()->IsShown());
    Stop();
  }
}

// Esc closes the analytics window, wherever its focus is, as it closes a dialog; View
// Reports shows it again.
TEST_F(AnalyticsGuiTest, EscClosesTheWindow) {
  XUser user;
  if (!user.Ready()) GTEST_SKIP() << "no X test extension";
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  TreeListCtrl* list = window->List(kPaidSearchReport);
  for (wxWindow* focus :
       {static_cast<wxWindow*>(list), static_cast<wxWindow*>(window->Calendar())}) {
    SCOPED_TRACE(focus == list ? "in the list" : "in the calendar");
    window->Raise();
    ASSERT_TRUE(PumpUntil([&] { return user.HasFocus(window); }));
    if (focus == list)
      ClickLine(list, 0, 60);
    else
      focus->SetFocus();
    ASSERT_TRUE(PumpUntil([&] {
      for (wxWindow* at = wxWindow::FindFocus(); at; at = at->GetParent())
        if (at == focus) return true;
      return false;
    }));
    user.Key(XUser::kEscape);
    EXPECT_TRUE(PumpUntil([&] { return !window->IsShown(); }));
    Command(Frame(), cmd::kViewReports);
    EXPECT_EQ(Window(), window);
    EXPECT_TRUE(window->IsShown());
  }
}

TEST_F(AnalyticsGuiTest, SetupWritesItsKeysOnOkAndNothingOnCancel) {
  ASSERT_TRUE(Start());
  {
    DialogScript cancel([](wxDialog* dialog) {
      static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupUserName))->SetValue("someone");
      Click(dialog, wxID_CANCEL);
    });
    Command(Frame(), cmd::kAnalyticsSetup);
  }
  EXPECT_EQ(Profile().GetString("Analytics", "u", ""), "analyst");
  EXPECT_TRUE(prompter_->asked.empty());

  std::string caption;
  std::vector<std::string> boxes;
  DialogScript ok([&](wxDialog* dialog) {
    caption = dialog->GetTitle().utf8_string();
    for (wxWindow* child : dialog->GetChildren())
      if (auto* box = dynamic_cast<wxStaticBox*>(child)) boxes.push_back(box->GetLabel().utf8_string());
    auto* password = static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupPassword));
    EXPECT_EQ(password->GetValue().utf8_string(), "fake-analytics-pass");
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupUserName))->SetValue("beth");
    password->SetValue("new pass&1");
    static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupGroupId))->SetValue("77");
    Click(dialog, kSetupBrowse);
    EXPECT_EQ(static_cast<wxTextCtrl*>(dialog->FindWindow(kSetupReportPath))->GetValue(),
              "/chosen/folder");
    Pump(20);
    EXPECT_TRUE(SaveWindowScreenshot(dialog, HALVORY_GUI_SCREENSHOT_DIR "/analytics_setup.png"));
    Click(dialog, wxID_OK);
  });
  Command(Frame(), cmd::kAnalyticsSetup);
  EXPECT_EQ(caption, "Halvory Analytics Setup");
  EXPECT_EQ(boxes, std::vector<std::string>{"Account Information"});
  EXPECT_EQ(Profile().GetString("Analytics", "u", ""), "beth");
  EXPECT_EQ(Profile().GetString("Analytics", "p", ""), "new pass&1");
  EXPECT_EQ(Profile().GetString("Analytics", "groupId", ""), "77");
  EXPECT_EQ(Profile().GetString("Analytics", "reportPath", ""), "/chosen/folder");
  EXPECT_EQ(prompter_->asked,
            std::vector<std::string>{
                "The settings changes will not take effect until you restart Halvory. "});
}

// --- Sizes across restarts under a window manager that decorates windows ---

// One run of the program on a display of its own with the window manager: View Reports,
// close the analytics window (it hides), quit. Run by the test below in a process of its
// own, so the toolkit's knowledge of the decorations never outlives a run.
TEST_F(AnalyticsGuiTest, DISABLED_OneRunUnderADecoratingManager) {
  const char* shared = std::getenv("HALVORY_RESTART_PROFILE");
  ASSERT_NE(shared, nullptr);
  const std::string ready = folder_ + "/manager-ready";
  const pid_t manager = fork();
  if (manager == 0) {
    execlp("openbox", "openbox", "--startup", ("touch " + ready).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(manager, 0);
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(ready); })) << "openbox did not start";
  profilePath_ = shared;
  {
    platform::FileProfile profile(profilePath_);
    engines_ = fakes::StartEngineFakes({fakes::AnalyticsServiceFake()}, profile);
    profile.WriteString("Analytics", "reportPath", folder_ + "/reports");
  }
  ASSERT_TRUE(Start());
  AnalyticsDisplayDlg* window = ViewReports();
  ASSERT_NE(window, nullptr);
  window->Close();
  EXPECT_TRUE(PumpUntil([&] { return !window->IsShown(); }));
  Stop();
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
}

TEST(AnalyticsRestartGuiTest, EveryWindowKeepsItsSizeOverThreeRestartsUnderADecoratingManager) {
  ASSERT_EQ(std::system("command -v openbox >/dev/null"), 0) << "openbox is needed (scripts/deps)";
  const std::string profilePath = Home() + "/restarts.ini";
  {
    platform::FileProfile profile(profilePath);
    profile.WriteInt("Analytics", "dlgX", 50);
    profile.WriteInt("Analytics", "dlgY", 60);
    profile.WriteInt("Analytics", "dlgCX", 1098);
    profile.WriteInt("Analytics", "dlgCY", 587);
    profile.WriteInt("Window", "show", kShowNormal);
    profile.WriteInt("Window", "left", 30);
    profile.WriteInt("Window", "top", 40);
    profile.WriteInt("Window", "right", 930);
    profile.WriteInt("Window", "bottom", 600);
  }
  const std::string run = "HALVORY_RESTART_PROFILE='" + profilePath + "' '" +
                          std::filesystem::read_symlink("/proc/self/exe").string() +
                          "' --gtest_also_run_disabled_tests"
                          " --gtest_filter=AnalyticsGuiTest.DISABLED_OneRunUnderADecoratingManager"
                          " >'" + Home() + "/restarts.log' 2>&1";
  for (int restart = 1; restart <= 3; ++restart) {
    ASSERT_EQ(std::system(run.c_str()), 0) << "run " << restart << ", see " << Home() << "/restarts.log";
    platform::FileProfile profile(profilePath);
    EXPECT_EQ(profile.GetInt("Analytics", "dlgX", -1), 50) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Analytics", "dlgY", -1), 60) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Analytics", "dlgCX", -1), 1098) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Analytics", "dlgCY", -1), 587) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Window", "left", -1), 30) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Window", "top", -1), 40) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Window", "right", -1), 930) << "run " << restart;
    EXPECT_EQ(profile.GetInt("Window", "bottom", -1), 600) << "run " << restart;
  }
}

}  // namespace
}  // namespace halvory::ui

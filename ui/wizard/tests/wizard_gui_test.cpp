// The keyword-import wizard in a real window, against the Google and 411web fakes.

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <set>

#include "engine/engine_factory.h"
#include "engine/program_statics.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/google_fake.h"
#include "ui/app/screenshot.h"
#include "ui/list/bid_list_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/wizard/keyword_wizard_window.h"
#include "ui/wizard/tooltip_combo_window.h"

namespace halvory::ui {
namespace {

// Each test starts the fakes it needs and the program, then drives the modal wizard from a
// DialogScript and checks the document after the wizard closes.
class WizardGuiTest : public GuiTest {
 protected:
  void TearDown() override {
    // One test installs its own adapter maker; clearing it here keeps that maker from carrying
    // into the next test.
    SetWizardAdapterMaker(nullptr);
    GuiTest::TearDown();
  }
  // Starts the fakes named, writing their endpoints into the profile.
  void StartFakes(const std::vector<std::string>& names) {
    // The tests call this before Start(), so the program they start afterwards has a profile that
    // already holds the fakes' endpoints.
    platform::FileProfile profile(profilePath_);
    std::vector<fakes::EngineFake> list;
    // The description found for each name is copied into the list of fakes to start.
    for (const std::string& name : names) list.push_back(*fakes::FindEngineFake(name));
    // The running fakes are kept for the whole test; tests reach the first one through
    // engines_[0].server to read its requests or set a fault.
    engines_ = fakes::StartEngineFakes(list, profile);
  }

  // The 411web fake, the program started, and one 411web item for "blue widgets" of ann in
  // the document, from which the wizard opens.
  bool StartWithAPartnerItem() {
    StartFakes({"411web"});
    if (!Start()) return false;
    CloseSplash();
    // Only the keyword and the user name are set; CreateBumpForEngine makes the item for engine
    // 14, the engine and user the new rows are later expected to share.
    Bump source;
    source.SetKeyword("blue widgets");
    source.SetUserName("ann");
    // The item goes straight into the document's list, so New Keywords Only later has one keyword
    // to drop (230 found, then 229).
    Doc().GetBidList().push_back(CreateBumpForEngine(14, source));
    return true;
  }

  std::vector<fakes::RunningEngineFake> engines_;
};

// The dynamic_cast gives nullptr for any dialog that is not the wizard, which every script asserts
// against.
KWPropertySheet* Sheet(wxDialog* dialog) {
  return dynamic_cast<KWPropertySheet*>(dialog);
}

// A missing window counts as disabled, so a button absent from the sheet fails Press instead of
// being dereferenced.
bool Enabled(wxWindow* window, int id) {
  wxWindow* control = window->FindWindow(id);
  return control && control->IsEnabled();
}

// Presses a wizard button that must be enabled.
void Press(KWPropertySheet* sheet, int id) {
  // ASSERT_TRUE ends only this helper: when the button is disabled or missing, the click is
  // skipped and the failure is recorded with the id.
  ASSERT_TRUE(Enabled(sheet, id)) << id;
  Click(sheet, id);
}

WizardPage CurrentKind(KWPropertySheet* sheet) {
  // With no current page, the sheet reads as being on the first page.
  return sheet->Current() ? sheet->Current()->Kind() : WizardPage::UserInfo;
}

void Type(wxWindow* page, int id, const std::string& text) {
  // SetValue, unlike ChangeValue, sends a text-changed event, so the page reacts as it would to
  // typing.
  static_cast<wxTextCtrl*>(page->FindWindow(id))->SetValue(wxString::FromUTF8(text));
}

void ChooseEngine(KWPage* page, int index) {
  // SetSelection on a wxChoice sends no event, so the test builds and processes wxEVT_CHOICE
  // itself; the page's handler then shows or hides the fields of the chosen engine.
  auto* combo = static_cast<wxChoice*>(page->FindWindow(kWizEngineCombo));
  combo->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, kWizEngineCombo);
  event.SetEventObject(combo);
  event.SetInt(index);
  combo->ProcessWindowEvent(event);
}

std::string Label(wxWindow* page, int id) {
  return static_cast<wxStaticText*>(page->FindWindow(id))->GetLabel().utf8_string();
}

wxListCtrl* List(KWPropertySheet* sheet, int id) {
  // Both keyword lists are looked up on the Keywords page, whichever page is current.
  return static_cast<wxListCtrl*>(sheet->Page(WizardPage::Keywords)->FindWindow(id));
}

// Waits until the page's job has ended (Next enabled, or a message asked).
bool WaitForRetrieval(KWPropertySheet* sheet, ScriptedPrompter* prompter, size_t asked) {
  // `asked` is the number of messages before the wait, so 0 ends the wait at the first message;
  // the result is PumpUntil's, true once the condition holds.
  return PumpUntil(
      [&] { return !sheet->Runner().Busy() && (Enabled(sheet, wxID_FORWARD) || prompter->asked.size() > asked); });
}

TEST_F(WizardGuiTest, GoogleCampaignsAdGroupsAndKeywordsBecomeRowsThatRun) {
  // Only the Google fake runs, and Google is the engine the wizard starts with.
  StartFakes({"Google"});
  ASSERT_TRUE(Start());
  CloseSplash();
  // File > New and Edit > Add Keyword(s) are there and enabled.
  for (int command : {cmd::kNewKeywordsWizard, cmd::kAddKeywords}) {
    ASSERT_NE(Frame()->GetMenuBar()->FindItem(WxId(command)), nullptr);
    // The frame's update-UI handler sets GetEnabled on the event when the command is available.
    wxUpdateUIEvent update(WxId(command));
    Frame()->ProcessWindowEvent(update);
    EXPECT_TRUE(update.GetEnabled()) << command;
  }

  std::vector<size_t> progress;
  // The body runs while the wizard is shown; script.shown counts the dialogs shown, and the test
  // checks it after Command returns.
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    KWPage* info = sheet->Page(WizardPage::UserInfo);
    // Google is chosen: the MCC labels, client user name and token show.
    EXPECT_TRUE(info->FindWindow(kWizClientUserName)->IsShown());
    EXPECT_FALSE(info->FindWindow(kWizAccountNumber)->IsShown());
    EXPECT_FALSE(info->FindWindow(kWizMasterAccount)->IsShown());
    Type(info, kWizUserName, "advertiser@example.com");
    Type(info, kWizPassword, "secret");
    Type(info, kWizClientUserName, "client@example.com");
    Type(info, kWizDeveloperToken, "dev-token");
    // The pumps let layout and painting finish before the screenshot.
    Pump(20);
    EXPECT_TRUE(SaveWindowScreenshot(sheet, HALVORY_GUI_SCREENSHOT_DIR "/wizard_user_info.png"));

    // For Google, Next leads from the user page to the campaigns, not to the defaults.
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Campaign);
    ASSERT_TRUE(WaitForRetrieval(sheet, prompter_, 0));
    KWPage* campaign = sheet->Page(WizardPage::Campaign);
    // The fake has one campaign: its name is the entry's text and its id, 1001, is the entry's
    // tooltip.
    EXPECT_EQ(Label(campaign, kWizStatus), "1 Campaign id retrieved.");
    auto* campaigns = static_cast<CTooltipComboBox*>(campaign->FindWindow(kWizCombo));
    EXPECT_EQ(campaigns->GetString(0), "Spring sale");
    EXPECT_EQ(campaigns->GetItemTooltip(0), "1001");

    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::AdGroup);
    ASSERT_TRUE(WaitForRetrieval(sheet, prompter_, 0));
    KWPage* groups = sheet->Page(WizardPage::AdGroup);
    EXPECT_EQ(Label(groups, kWizStatus), "2 AdGroup ids retrieved.");
    // SetValue on a wxCheckBox sends no event; it only sets the box, which makes both ad groups'
    // keywords come, as the group names checked below show.
    static_cast<wxCheckBox*>(groups->FindWindow(kWizDownloadAll))->SetValue(true);

    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Defaults);
    // These values come back in the summary and in each new row (target rank 1).
    Type(sheet->Page(WizardPage::Defaults), kWizTargetRank, "1");
    Type(sheet->Page(WizardPage::Defaults), kWizBidMax, "0.75");
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Keywords);
    // The found list fills after the download ends, so the test waits for its three rows.
    ASSERT_TRUE(PumpUntil([&] { return List(sheet, kWizFoundList)->GetItemCount() == 3; }));
    EXPECT_TRUE(prompter_->asked.empty());
    // With nothing in the To Add list, Next stays disabled.
    EXPECT_FALSE(Enabled(sheet, wxID_FORWARD));
    Click(sheet->Page(WizardPage::Keywords), kWizAddAll);
    EXPECT_EQ(List(sheet, kWizToAddList)->GetItemCount(), 3);
    EXPECT_EQ(Label(sheet->Page(WizardPage::Keywords), kWizToAddCount), "3 keywords");
    Pump(20);
    EXPECT_TRUE(SaveWindowScreenshot(sheet, HALVORY_GUI_SCREENSHOT_DIR "/wizard_keywords.png"));

    // Summary, Back and Next again: the result holds each keyword once.
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Summary);
    Press(sheet, wxID_BACKWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Keywords);
    // Coming back to Keywords fills the found list again; adding all once more must still give 3
    // keywords, not 6.
    ASSERT_TRUE(PumpUntil([&] { return List(sheet, kWizFoundList)->GetItemCount() == 3; }));
    Click(sheet->Page(WizardPage::Keywords), kWizAddAll);
    Press(sheet, wxID_FORWARD);
    auto* count = static_cast<wxTextCtrl*>(sheet->Page(WizardPage::Summary)->FindWindow(kWizSummaryKeywords));
    EXPECT_EQ(count->GetValue(), "3");
    auto* bidMax = static_cast<wxTextCtrl*>(sheet->Page(WizardPage::Summary)->FindWindow(kWizSummaryBidMax));
    EXPECT_EQ(bidMax->GetValue(), "0.75");
    // On the Summary page the forward button is Finish.
    Press(sheet, wxID_FORWARD);  // Finish
  });
  // The wizard opens from this command, which returns only after it closes, so the rows can be
  // checked below.
  Command(Frame(), cmd::kNewKeywordsWizard);
  EXPECT_EQ(script.shown, 1);

  CHalvoryView* view = Frame()->View();
  const BumpList& items = Doc().GetBidList();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(Doc().IsModified());
  EXPECT_EQ(view->GetItemCount(), 3);
  std::set<std::string> groups;
  for (const auto& item : items) {
    // 29 is the engine id every row made through the Google path carries.
    EXPECT_EQ(item->GetEngineId(), 29);
    EXPECT_EQ(item->GetCampaignName(), "Spring sale");
    EXPECT_EQ(item->GetClientUserName(), "client@example.com");
    EXPECT_EQ(item->GetTargetRank(), 1);
    groups.insert(item->GetAdGroupName());
  }
  // Both ad groups appear because Download All was ticked.
  EXPECT_EQ(groups, (std::set<std::string>{"Garden tools", "Seeds"}));

  // The new rows run against the fake: each is checked (a change then waits for the
  // change run, which Stop All ends).
  Command(Frame(), cmd::kStartAll);
  // A row still pending, blank (a single space) or checking has not been checked yet; the wait
  // ends once every row has moved past these states.
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const auto& item : items) {
          const std::string status = item->GetStatus();
          if (status == "Pending..." || status == " " || status == "Checking status...") return false;
        }
        return true;
      },
      3000));
  Command(Frame(), cmd::kStopAll);
  // Real adapters checked each of them against the fake.
  std::set<std::string> checked;
  // Each criterion id found in a request body the fake received shows that a real adapter asked
  // about that keyword.
  for (const auto& request : engines_[0].server->Requests())
    for (const char* id : {"4001", "4002", "4003"})
      if (request.body.find(std::string("<criterionId>") + id) != std::string::npos) checked.insert(id);
  EXPECT_EQ(checked.size(), 3u);
  // A row that never reached the fake would show the connect error instead.
  for (const auto& item : items) EXPECT_NE(item->GetStatus(), "Error: Could not connect to SE.");
}

TEST_F(WizardGuiTest, PartnerKeywordsOfThreePagesEndWithoutAnErrorAndComeLast) {
  // The document already holds one 411web item of ann, "blue widgets".
  ASSERT_TRUE(StartWithAPartnerItem());
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    KWPage* info = sheet->Page(WizardPage::UserInfo);
    // Choosing 411web hides the Google-only fields.
    ChooseEngine(info, 17);  // 411web
    EXPECT_FALSE(info->FindWindow(kWizClientUserName)->IsShown());
    Type(info, kWizUserName, "ann");
    Type(info, kWizPassword, "pw");
    Press(sheet, wxID_FORWARD);
    // For 411web, Next goes straight to the defaults, with no campaign or ad group page.
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Defaults);
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Keywords);
    KWPage* page = sheet->Page(WizardPage::Keywords);
    // The fake serves the keywords over three pages; all 230 must arrive, with no message asked
    // after the last page.
    ASSERT_TRUE(PumpUntil([&] { return List(sheet, kWizFoundList)->GetItemCount() == 230; }));
    EXPECT_TRUE(prompter_->asked.empty());
    EXPECT_EQ(Label(page, kWizFoundCount), "230 keywords");
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Keyword Selection");
    // The keywords shown fit their column, which shares the list's width; the wizard
    // grows, and the lists and their columns with it.
    {
      wxListCtrl* list = List(sheet, kWizFoundList);
      Pump(10);
      int widest = 0;
      // The first 20 rows are measured; each must fit its column with at least 8 pixels to spare.
      for (int row = 0; row < 20; ++row)
        widest = std::max(widest, list->GetTextExtent(list->GetItemText(row)).x);
      EXPECT_GE(list->GetColumnWidth(0), widest + 8);
      const int listWidth = list->GetClientSize().x;
      // The two columns together fill the list's client width, within 2 pixels.
      EXPECT_NEAR(list->GetColumnWidth(0) + list->GetColumnWidth(1), listWidth, 2);
      // The wizard is enlarged by 300 by 120 and laid out again; the list must widen by more than
      // 100 and its columns with it.
      sheet->SetSize(sheet->GetSize() + wxSize(300, 120));
      sheet->Layout();
      Pump(10);
      EXPECT_GT(list->GetClientSize().x, listWidth + 100);
      EXPECT_NEAR(list->GetColumnWidth(0) + list->GetColumnWidth(1), list->GetClientSize().x, 2);
    }
    // New keywords only: the document's "blue widgets" of the same user goes.
    auto* newOnly = static_cast<wxCheckBox*>(page->FindWindow(kWizNewOnly));
    newOnly->SetValue(true);
    // As with SetValue elsewhere, no event is sent, so the test sends wxEVT_CHECKBOX itself; the
    // page then drops "blue widgets" of ann, 230 becoming 229.
    wxCommandEvent tick(wxEVT_CHECKBOX, kWizNewOnly);
    tick.SetEventObject(newOnly);
    newOnly->ProcessWindowEvent(tick);
    EXPECT_EQ(Label(page, kWizFoundCount), "229 keywords");
    wxListCtrl* found = List(sheet, kWizFoundList);
    // Selecting the first two rows and pressing Add puts exactly those two into the To Add list.
    found->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    found->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(page, kWizAdd);
    EXPECT_EQ(List(sheet, kWizToAddList)->GetItemCount(), 2);
    // Next leads to the Summary, whose forward button is Finish.
    Press(sheet, wxID_FORWARD);
    Press(sheet, wxID_FORWARD);  // Finish
  });
  Command(Frame(), cmd::kAddKeywords);
  const BumpList& items = Doc().GetBidList();
  // The original item plus the two added ones; the original stays first and the new rows follow.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->GetKeyword(), "blue widgets");
  for (size_t i = 1; i < 3; ++i) {
    // The new rows take the engine (14) and the user of the wizard's 411web account.
    EXPECT_EQ(items[i]->GetEngineId(), 14);
    EXPECT_EQ(items[i]->GetUserName(), "ann");
    EXPECT_NE(items[i]->GetKeyword(), "blue widgets");
  }
  EXPECT_EQ(Frame()->View()->GetItemCount(), 3);
}

TEST_F(WizardGuiTest, AnEngineWithoutAdapterSaysSoAndBackWorks) {
  // Every engine gets a MakeTableBump adapter here, with which the keyword download ends in the
  // connect error checked below.
  SetWizardAdapterMaker([](int engineId, const Bump& source) -> std::shared_ptr<Bump> {
    return MakeTableBump(source, *FindEngine(engineId));
  });
  // No fakes are started for this test.
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    // Choosing 411web and pressing Next twice leads through Defaults to Keywords with an empty
    // user name and password.
    ChooseEngine(sheet->Page(WizardPage::UserInfo), 17);
    Press(sheet, wxID_FORWARD);
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Keywords);
    // The error arrives through the prompter once the job fails.
    ASSERT_TRUE(PumpUntil([&] { return !prompter_->asked.empty(); }));
    EXPECT_EQ(prompter_->asked, std::vector<std::string>{"Error: Could not connect to SE."});
    EXPECT_FALSE(Enabled(sheet, wxID_FORWARD));
    // Back still works after the failure, through Defaults to the first page.
    Press(sheet, wxID_BACKWARD);
    EXPECT_EQ(CurrentKind(sheet), WizardPage::Defaults);
    Press(sheet, wxID_BACKWARD);
    EXPECT_EQ(CurrentKind(sheet), WizardPage::UserInfo);
    Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
  EXPECT_TRUE(Doc().GetBidList().empty());
  // A cancelled wizard leaves the document empty and unmodified.
  EXPECT_FALSE(Doc().IsModified());
}

TEST_F(WizardGuiTest, CancelDuringASlowDownloadClosesAtOnce) {
  StartFakes({"411web"});
  // Drip with 50 milliseconds makes the fake answer slowly, so the download is still running when
  // Cancel is clicked.
  engines_[0].server->SetFault(fakes::Fault::Drip, std::chrono::milliseconds(50));
  ASSERT_TRUE(Start());
  CloseSplash();
  // The shared_ptr keeps the adapter alive after the wizard is gone, so its state can be checked
  // once Command returns.
  std::shared_ptr<Bump> adapter;
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    KWPage* info = sheet->Page(WizardPage::UserInfo);
    ChooseEngine(info, 17);
    Type(info, kWizUserName, "ann");
    Type(info, kWizPassword, "pw");
    Press(sheet, wxID_FORWARD);
    Press(sheet, wxID_FORWARD);
    adapter = sheet->Adapter();
    // The job must still be running, or Cancel would not be tested during a download.
    ASSERT_TRUE(sheet->Runner().Busy());
    Pump(10);
    Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
  ASSERT_NE(adapter, nullptr);
  EXPECT_TRUE(adapter->IsStopped());
  // A pending count of 0 after Command returns means Cancel waited for the job's thread to end.
  EXPECT_EQ(adapter->GetXmlJobPending(), 0);  // the job's thread has ended
  EXPECT_TRUE(Doc().GetBidList().empty());
  // This clears the fault set at the start of the test.
  engines_[0].server->SetFault(fakes::Fault::None);
}

// Walks to the Google campaign page and waits for its download.
void ToGoogleCampaigns(KWPropertySheet* sheet, ScriptedPrompter* prompter) {
  // This is shared by the tests that need the campaign page with its download finished.
  KWPage* info = sheet->Page(WizardPage::UserInfo);
  Type(info, kWizUserName, "advertiser@example.com");
  Type(info, kWizPassword, "secret");
  Type(info, kWizClientUserName, "client@example.com");
  Type(info, kWizDeveloperToken, "dev-token");
  Press(sheet, wxID_FORWARD);
  ASSERT_EQ(CurrentKind(sheet), WizardPage::Campaign);
  ASSERT_TRUE(WaitForRetrieval(sheet, prompter, 0));
}

TEST_F(WizardGuiTest, TheOpenDropDownShowsItsRowsAndEscapeClosesOnlyIt) {
  StartFakes({"Google"});
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    ToGoogleCampaigns(sheet, prompter_);
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::AdGroup);
    ASSERT_TRUE(WaitForRetrieval(sheet, prompter_, 0));
    auto* combo = static_cast<CTooltipComboBox*>(sheet->Page(WizardPage::AdGroup)->FindWindow(kWizCombo));
    // The fake has two ad groups, so the list has two rows.
    ASSERT_EQ(combo->GetCount(), 2);
    // With the last row selected, opening the list makes OnPopup scroll that row into view; if the
    // popup were sized too short, the list would scroll down by a row.
    combo->SetSelection(1);
    combo->ShowList(true);  // the first opening, with the last row chosen
    ASSERT_TRUE(PumpUntil([&] { return combo->IsPopupShown(); }));
    Pump(10);
    // Both rows show from the top: no scrolling by a row onto a blank one.
    auto* list = dynamic_cast<wxListCtrl*>(combo->GetPopupControl()->GetControl());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTopItem(), 0);
    EXPECT_GE(list->GetCountPerPage(), 2);

    // A real Esc key, as the X server delivers it.
    wxUIActionSimulator keys;
    // The key goes through the toolkit as a real key press, reaching the combo's char hook rather
    // than the list's handler alone.
    keys.Char(WXK_ESCAPE);
    // The wait's result is not asserted; the EXPECT below reports it.
    PumpUntil([&] { return !combo->IsPopupShown(); });
    EXPECT_FALSE(combo->IsPopupShown());
    // Only the list closed: the wizard is still modal, on the same page, and the selection is
    // still row 1.
    EXPECT_TRUE(sheet->IsModal());
    EXPECT_EQ(CurrentKind(sheet), WizardPage::AdGroup);
    EXPECT_EQ(combo->GetSelection(), 1);
    // Cancel runs only if the wizard is still open, so that Command returns.
    if (sheet->IsModal()) Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
}

TEST_F(WizardGuiTest, TheWizardClosingWithADropDownOpenEndsCleanly) {
  StartFakes({"Google"});
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    ToGoogleCampaigns(sheet, prompter_);
    auto* combo = static_cast<CTooltipComboBox*>(sheet->Page(WizardPage::Campaign)->FindWindow(kWizCombo));
    // The campaign list is open when Cancel destroys the pages; the combo's destructor closes it
    // before detaching the list, and the test passes when the wizard ends and nothing is added.
    combo->ShowList(true);
    ASSERT_TRUE(PumpUntil([&] { return combo->IsPopupShown(); }));
    Click(sheet, wxID_CANCEL);  // the pages go with the list still open
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
  EXPECT_TRUE(Doc().GetBidList().empty());
}

// The defaults page names a refused field and puts the focus there, as the bid sheet does.
TEST_F(WizardGuiTest, ARefusedDefaultIsNamedAndFocused) {
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    // On the 411web path, the defaults page follows the first page.
    ChooseEngine(sheet->Page(WizardPage::UserInfo), 17);  // 411web: the defaults come next
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Defaults);
    KWPage* page = sheet->Page(WizardPage::Defaults);
    // Each case sets one value out of range (rank 41 above 40, bid max 0 below 0.01) and names the
    // message and the field that should get the focus.
    const struct {
      const char* rank;
      const char* bidMax;
      const char* message;
      int focused;
    } cases[] = {
        {"41", "0.10", "Target Rank: Please enter an integer between 1 and 40.", kWizTargetRank},
        {"5", "0", "Bid Max: Please enter a number between 0.01 and 200.", kWizBidMax},
    };
    for (const auto& c : cases) {
      // Clearing the prompter lets each case see only its own message.
      prompter_->asked.clear();
      Type(page, kWizTargetRank, c.rank);
      Type(page, kWizBidMax, c.bidMax);
      Press(sheet, wxID_FORWARD);
      // A refused value keeps the wizard on Defaults.
      EXPECT_EQ(CurrentKind(sheet), WizardPage::Defaults);
      EXPECT_EQ(prompter_->asked, std::vector<std::string>{c.message});
      // The focus moves after the message, hence the wait.
      EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == page->FindWindow(c.focused); }))
          << c.message;
    }
    Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
}

// Esc on a drop-down that is closed closes the wizard, as Esc does everywhere else in it:
// on the engine choice of the first page and on a page's tooltip combo.
// The wizard opens with the focus in its first field that takes input (the engine), not
// in the read-only text above it.
TEST_F(WizardGuiTest, TheWizardOpensWithTheFocusInItsFirstField) {
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    // The focus may land on a child window of the engine control, hence the IsDescendant check.
    wxWindow* engine = sheet->Page(WizardPage::UserInfo)->FindWindow(kWizEngineCombo);
    const auto focused = [&] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && (focus == engine || engine->IsDescendant(focus));
    };
    // On failure, the class of the window that has the focus is printed.
    EXPECT_TRUE(PumpUntil(focused)) << "focus in "
                                    << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName()
                                                              : L"nothing");
    // After more pumping the focus must still be there, not taken by later layout.
    Pump(20);
    EXPECT_TRUE(focused());
    Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
}

TEST_F(WizardGuiTest, EscapeOnAClosedDropDownClosesTheWizard) {
  StartFakes({"Google"});
  ASSERT_TRUE(Start());
  CloseSplash();
  // The first round presses Esc on the engine choice; the second presses it on the campaign combo
  // after the Google campaigns have downloaded.
  for (const bool onCombo : {false, true}) {
    bool closedByEscape = false;
    DialogScript script([&](wxDialog* dialog) {
      KWPropertySheet* sheet = Sheet(dialog);
      ASSERT_NE(sheet, nullptr);
      wxWindow* target = sheet->Page(WizardPage::UserInfo)->FindWindow(kWizEngineCombo);
      if (onCombo) {
        ToGoogleCampaigns(sheet, prompter_);
        auto* combo = static_cast<CTooltipComboBox*>(sheet->Page(WizardPage::Campaign)->FindWindow(kWizCombo));
        // The list must be closed, since Esc on an open list closes only the list.
        ASSERT_FALSE(combo->IsPopupShown());
        target = combo;
      }
      target->SetFocus();
      // The key is sent only once the focus has reached the target or one of its children.
      ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() && (wxWindow::FindFocus() == target ||
                                                                   target->IsDescendant(wxWindow::FindFocus())); }));
      wxUIActionSimulator keys;
      keys.Char(WXK_ESCAPE);
      // The result is true once the wizard is no longer modal within PumpUntil's wait.
      closedByEscape = PumpUntil([&] { return !sheet->IsModal(); });
      // Cancel runs only when Esc did not close the wizard, so that Command still returns.
      if (sheet->IsModal()) Click(sheet, wxID_CANCEL);
    });
    Command(Frame(), cmd::kAddKeywords);
    EXPECT_EQ(script.shown, 1);
    EXPECT_TRUE(closedByEscape) << (onCombo ? "tooltip combo" : "engine choice");
  }
  // Neither round adds any rows.
  EXPECT_TRUE(Doc().GetBidList().empty());
}

// The Google hint is shown whole: every line fits the width and height of its field.
TEST_F(WizardGuiTest, TheGoogleHintShowsEveryLineWhole) {
  ASSERT_TRUE(Start());
  CloseSplash();
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    // The Google hint shows on the first page because Google is the starting engine.
    auto* hint = static_cast<wxTextCtrl*>(sheet->Page(WizardPage::UserInfo)->FindWindow(kWizGoogleHint));
    ASSERT_TRUE(hint->IsShown());
    Pump(10);
    // The text is measured with the hint's own font, as the control draws it.
    wxClientDC dc(hint);
    dc.SetFont(hint->GetFont());
    const std::string value = hint->GetValue().utf8_string();
    const wxSize text = dc.GetMultiLineTextExtent(hint->GetValue());
    // 10 newlines means 11 lines.
    EXPECT_EQ(std::count(value.begin(), value.end(), '\n'), 10);
    EXPECT_GE(hint->GetClientSize().x, text.x) << hint->GetClientSize().x << " " << text.x;
    EXPECT_GE(hint->GetClientSize().y, text.y) << hint->GetClientSize().y << " " << text.y;
    Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
}

// Once the keywords arrive the keys reach them: the focus is in Keywords Found, Space
// selects its focused row and Alt+A adds it; Alt+O ticks New Keywords Only, and Alt+N is
// the wizard's Next, which leaves the box as it is.
TEST_F(WizardGuiTest, TheKeysReachTheArrivedKeywordsAndAltNIsNext) {
  // The document already holds "blue widgets" of ann, which New Keywords Only drops.
  ASSERT_TRUE(StartWithAPartnerItem());
  DialogScript script([&](wxDialog* dialog) {
    KWPropertySheet* sheet = Sheet(dialog);
    ASSERT_NE(sheet, nullptr);
    KWPage* info = sheet->Page(WizardPage::UserInfo);
    ChooseEngine(info, 17);  // 411web
    Type(info, kWizUserName, "ann");
    Type(info, kWizPassword, "pw");
    Press(sheet, wxID_FORWARD);
    Press(sheet, wxID_FORWARD);
    ASSERT_EQ(CurrentKind(sheet), WizardPage::Keywords);
    KWPage* page = sheet->Page(WizardPage::Keywords);
    wxListCtrl* found = List(sheet, kWizFoundList);
    ASSERT_TRUE(PumpUntil([&] { return found->GetItemCount() == 230; }));
    // The list is captured by value, so the lambda reads it on each call.
    const auto focused = [found] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && (focus == found || found->IsDescendant(focus));
    };
    ASSERT_TRUE(PumpUntil(focused))
        << "focus in "
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName()
                                  : L"nothing");
    wxUIActionSimulator keys;
    // Space selects the focused row, giving exactly one selected row.
    keys.Char(WXK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return found->GetSelectedItemCount() == 1; }));
    // Alt+A is Add: the selected row moves into the To Add list.
    keys.Char('a', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return List(sheet, kWizToAddList)->GetItemCount() == 1; }));
    auto* newOnly = static_cast<wxCheckBox*>(page->FindWindow(kWizNewOnly));
    // Alt+O ticks New Keywords Only, and the found count drops from 230 to 229.
    keys.Char('o', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return newOnly->GetValue(); }));
    EXPECT_EQ(Label(page, kWizFoundCount), "229 keywords");
    // Alt+N goes to the wizard's Next rather than to the box, so the page becomes the Summary and
    // the box stays ticked.
    keys.Char('n', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return CurrentKind(sheet) == WizardPage::Summary; }));
    EXPECT_TRUE(newOnly->GetValue());
    if (sheet->IsModal()) Click(sheet, wxID_CANCEL);
  });
  Command(Frame(), cmd::kAddKeywords);
  EXPECT_EQ(script.shown, 1);
  // Only the item placed by StartWithAPartnerItem remains, since the wizard was cancelled from the
  // Summary.
  EXPECT_EQ(Doc().GetBidList().size(), 1u);
}

}  // namespace
}  // namespace halvory::ui

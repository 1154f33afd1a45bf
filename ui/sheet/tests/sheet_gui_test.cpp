// The bid-properties sheet in a real window.

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/statbox.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/textctrl.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <map>
#include <vector>

#include "engine/halvory_doc.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"
#include "ui/analytics/analytics_window.h"
#include "ui/app/api_key_window.h"
#include "ui/app/main_window.h"
#include "ui/app/screenshot.h"
#include "ui/common/app_info.h"
#include "ui/common/command_ids.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/launcher.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_commands.h"
#include "ui/dialogs/about_window.h"
#include "ui/dialogs/preferences_window.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/document_controller.h"
#include "ui/list/bid_list_window.h"
#include "ui/list/item_counts.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/tests/gui/gui_support.h"
#include "ui/tray/tray_window.h"

namespace halvory::ui {
namespace {

// Bid Properties from a double click, the Get Traffic links and New Bid with Next->.
TEST_F(GuiTest, BidPropertiesEditsARowAndNewBidChainsWithNext) {
  std::vector<fakes::RunningEngineFake> engines;
  {
    platform::FileProfile profile(profilePath_);
    engines = fakes::StartEngineFakes({*fakes::FindEngineFake("411web")}, profile);
    profile.WriteString("Links", "411web", "http://127.0.0.1:9/?partner=halvory");
  }
  const std::string path = folder_ + "/edited.bid";
  WriteServedDocument(path, {"red shoes", "blue widgets"});
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  ASSERT_EQ(view->Rows().Text(1, kKeywordsColumn), "red shoes");
  const auto edited = view->Rows().ItemOf(1);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(Doc().GetBidList().front(), edited);
  Doc().SetModifiedFlag(false);

  std::vector<std::string> opened;
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  int sheets = 0;
  BidPS* sheet = nullptr;
  // The second sheet takes a picture of its first page for review, from a timer of its own
  // loop so that the page is on the screen, then is cancelled.
  wxTimer pictures;
  pictures.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    EXPECT_TRUE(SaveWindowScreenshot(sheet, HALVORY_GUI_SCREENSHOT_DIR "/bid_sheet_standard.png"));
    sheet->EndModal(wxID_CANCEL);
  });
  DialogScript script([&](wxDialog* dialog) {
    sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->NextButton()->IsShown());  // Bid Properties shows no Next->
    if (++sheets > 1) {
      pictures.StartOnce(300);
      return;
    }
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1013))->SetValue("2.75");
    book->SetSelection(kSheetTraffic);
    // The 411web row has an address in "Links"; the rows without one are plain captions.
    wxWindow* traffic = sheet->Page(kSheetTraffic);
    auto* link = dynamic_cast<CHyperLink*>(traffic->FindWindow(kFirstTrafficLinkId + 8));
    EXPECT_EQ(dynamic_cast<CHyperLink*>(traffic->FindWindow(kFirstTrafficLinkId)), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->OpenLink());
    book->SetSelection(kSheetAdvanced);
    // The Advanced rank is live with gap surfing.
    auto* gap = static_cast<wxCheckBox*>(sheet->Page(kSheetAdvanced)->FindWindow(1038));
    gap->SetValue(true);
    wxCommandEvent tick(wxEVT_CHECKBOX, 1038);
    tick.SetEventObject(gap);
    tick.SetInt(1);
    gap->ProcessWindowEvent(tick);
    auto* rank = static_cast<wxTextCtrl*>(sheet->Page(kSheetAdvanced)->FindWindow(1014));
    rank->SetValue("41");
    EXPECT_FALSE(sheet->TryOk(false));  // the new check on the Advanced rank
    rank->SetValue("5");
    EXPECT_TRUE(sheet->TryOk(false));
  });
  wxRect rect;
  ASSERT_TRUE(view->GetItemRect(1, rect));
  view->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxMouseEvent doubleClick(wxEVT_LEFT_DCLICK);
  // A point on the row's text, as the list's own hit test sees it.
  wxPoint point(rect.x + 80, 0);
  int flags = 0;
  while (point.y < rect.GetBottom() + 60 && view->HitTest(point, flags) != 1) ++point.y;
  point.y += rect.height / 2 - 1;
  ASSERT_EQ(view->HitTest(point, flags), 1);
  doubleClick.SetPosition(point);
  view->ProcessWindowEvent(doubleClick);
  ASSERT_TRUE(PumpUntil([&] { return sheets == 1 && Doc().GetBidList().back() == edited; }));
  Pump(10);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:9/?partner=halvory"}));
  EXPECT_EQ(edited->GetTargetRank(), 5);
  EXPECT_DOUBLE_EQ(edited->GetBidMax(), 2.75);
  EXPECT_EQ(Doc().GetBidList().back(), edited);
  EXPECT_TRUE(Doc().IsModified());
  const int row = view->Rows().RowOf(edited->GetItemId());
  ASSERT_GE(row, 0);
  EXPECT_EQ(view->Rows().Row(row).item.targetRank, 5);

  // A check runs with the new values; an armed countdown leaves the row editable.
  Command(Frame(), cmd::kStartAll);
  ASSERT_TRUE(PumpUntil([&] {
    const std::string status = edited->GetStatus();
    return !edited->GetRunning() && status != "Pending..." && status != " ";
  }, 2000));
  EXPECT_EQ(edited->GetTargetRank(), 5);
  view->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  view->SetItemState(view->Rows().RowOf(edited->GetItemId()), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // The rules see the run's end once the rows have taken it (the next burst).
  EXPECT_TRUE(PumpUntil([&] { return IsCommandEnabled(cmd::kBidProperties, view->GetCommandContext()); }));
  // A picture of the sheet for review; Cancel stores nothing.
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return sheets == 2; }));
  EXPECT_EQ(edited->GetTargetRank(), 5);
  prompter_->answers = {wxYES};
  Command(Frame(), cmd::kStopAll);
  SetBrowserLauncher({});
}

TEST_F(GuiTest, NewBidWithNextTwiceThenCancelAddsTwoRows) {
  ASSERT_TRUE(Start());
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  const int before = view->GetItemCount();
  int sheets = 0;
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->NextButton()->IsShown());
    if (++sheets == 3) {
      sheet->EndModal(wxID_CANCEL);
      return;
    }
    static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1012))
        ->SetValue(wxString::Format("new bid %d", sheets));
    EXPECT_TRUE(sheet->TryOk(true));
  });
  Command(Frame(), cmd::kNewBid);
  EXPECT_EQ(sheets, 3);
  ASSERT_FALSE(prompter_->asked.empty());
  EXPECT_EQ(prompter_->asked.front(), kNewBidWarning);
  EXPECT_EQ(view->GetItemCount(), before + 2);
  ASSERT_EQ(Doc().GetBidList().size(), static_cast<size_t>(before + 2));
  EXPECT_EQ(Doc().GetBidList().back()->GetKeyword(), "new bid 2");
  EXPECT_TRUE(Doc().IsModified());
  Doc().SetModifiedFlag(false);
}

TEST_F(GuiTest, NewBidCancelledLeavesTheDocumentAndTheSelection) {
  const std::string path = folder_ + "/three.bid";
  WriteDocument(path, 3);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  view->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  ASSERT_FALSE(Doc().IsModified());
  DialogScript script([](wxDialog* dialog) { dialog->EndModal(wxID_CANCEL); });
  Command(Frame(), cmd::kNewBid);
  EXPECT_EQ(script.shown, 1);
  EXPECT_FALSE(Doc().IsModified());
  EXPECT_EQ(view->GetItemCount(), 3);
  EXPECT_EQ(view->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
}

// Enter in a field of Bid Properties presses OK: the sheet closes and the item takes what
// was typed.
TEST_F(GuiTest, EnterInAFieldPressesOk) {
  const std::string path = folder_ + "/enter.bid";
  WriteDocument(path, 2);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Frame()->View()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    auto* keyword = static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1012));
    keyword->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == keyword; }));
    keyword->SetValue("typed phrase");
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return !dialog->IsModal(); }));
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  // The item takes the sheet's answer in the edit's slices.
  EXPECT_TRUE(PumpUntil([&] { return Doc().GetBidList()[1]->GetKeyword() == "typed phrase"; }));
  EXPECT_TRUE(prompter_->asked.empty());
}

// While the sheet's pages are made the main window stays as it is (not greyed), and the
// window manager's close given meanwhile never runs inside the command: it is dropped, as
// a close is while the sheet shows, and the frame goes on working. A file dropped on the
// frame meanwhile is refused, as the held frame refuses it once the sheet shows.
TEST_F(GuiTest, ACloseWhileTheSheetIsMadeIsDroppedAndTheFrameStaysLive) {
  const std::string path = folder_ + "/making.bid";
  WriteDocument(path, 2);
  const std::string other = folder_ + "/dropped.bid";
  WriteDocument(other, 1);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  XUser user;
  ASSERT_TRUE(user.Ready());
  const wxWeakRef<wxWindow> frame(Frame());
  // At the first event handled while a sheet is being made, the window manager's close
  // is sent to the frame; the frame's closes that come while it is made are counted.
  class CloseWhileMade : public wxEventFilter {
   public:
    CloseWhileMade(XUser& user, std::string dropped) : user_(user), dropped_(wxString::FromUTF8(dropped)) {
      wxEvtHandler::AddFilter(this);
    }
    ~CloseWhileMade() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      CMainFrame* frame = GetHalvoryApp().MainFrame();
      if (!frame || !Making()) return Event_Skip;
      if (!sent) {
        sent = true;
        frameEnabled = frame->IsEnabled();
        user_.Close(frame);
        auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
        dropTaken = !target || target->OnDropFiles(10, 10, wxArrayString(1, dropped_));
      }
      if (event.GetEventType() == wxEVT_CLOSE_WINDOW && event.GetEventObject() == frame) ++closes;
      return Event_Skip;
    }
    bool sent = false;
    bool frameEnabled = false;
    bool dropTaken = true;
    int closes = 0;

   private:
    static bool Making() {
      for (wxWindow* top : wxTopLevelWindows)
        if (auto* sheet = dynamic_cast<BidPS*>(top); sheet && !sheet->IsModal()) return true;
      return false;
    }
    XUser& user_;
    wxString dropped_;
  } closer(user, other);
  DialogScript script([&](wxDialog* dialog) {
    EXPECT_TRUE(frame);
    dialog->EndModal(wxID_CANCEL);
  });
  Frame()->View()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Command(Frame(), cmd::kBidProperties);
  ASSERT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  ASSERT_TRUE(frame);
  ASSERT_TRUE(closer.sent);
  EXPECT_TRUE(closer.frameEnabled);
  EXPECT_EQ(closer.closes, 1);
  EXPECT_FALSE(closer.dropTaken);
  // Dropped, not kept for later: the frame still works after the loop has turned.
  Pump();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(Frame()->IsEnabled());
  EXPECT_TRUE(Frame()->IsShown());
  EXPECT_EQ(Doc().GetPathName(), path);
  EXPECT_TRUE(IsCommandEnabled(cmd::kBidProperties, Frame()->View()->GetCommandContext()));
}

// The sheet reads what is live, refuses a negative amount at its field, follows the rank
// range's arrows and opens the help on F1.
TEST_F(GuiTest, TheSheetChecksLiveFieldsNamesARefusedOneAndAnswersF1) {
  const std::string path = folder_ + "/sheet.bid";
  {
    Bump source;
    source.SetKeyword("blue widgets");
    source.SetBidPad(0.0);  // unticked, outside 0.01 to 100
    source.SetBidPadEnabled(0);
    source.SetDropBackRank(0);  // unticked, outside 1 to 40
    source.SetDropBackEnabled(0);
    source.SetGapSurfingEnabled(1);
    source.SetTargetRank(38);
    source.SetRankRange(1);
    WriteOneItemDocument(path, source);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  std::vector<std::string> opened;
  SetBrowserLauncher([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  CHalvoryView* view = Frame()->View();
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    auto* bidMax = static_cast<wxTextCtrl*>(sheet->Page(kSheetStandard)->FindWindow(1013));
    bidMax->SetValue("-5");
    EXPECT_FALSE(sheet->TryOk(false));
    EXPECT_EQ(prompter_->asked, std::vector<std::string>{"Bid Max: Please enter a number of 0 or more."});
    EXPECT_EQ(wxWindow::FindFocus(), bidMax);
    bidMax->SetValue("1.25");

    // F1 asks for the help: it opens, or its missing file is named (test trees have none).
    wxUIActionSimulator keys;
    keys.Char(WXK_F1);
    const std::string help = GetHalvoryApp().HelpFile();
    EXPECT_TRUE(PumpUntil([&] {
      return opened == std::vector<std::string>{FileUrl(help)} ||
             prompter_->asked.back() == "The file could not be found:\n" + help;
    }));

    sheet->GetBookCtrl()->SetSelection(kSheetAdvanced);
    wxWindow* advanced = sheet->Page(kSheetAdvanced);
    auto* label = static_cast<wxStaticText*>(advanced->FindWindow(1054));
    EXPECT_EQ(label->GetLabel(), "38 - 39");
    // Two clicks on the up arrow: the range stops at 40.
    auto* spin = static_cast<wxSpinButton*>(advanced->FindWindow(1041 + 5000));
    for (int position : {2, 3}) {
      wxSpinEvent up(wxEVT_SPIN, spin->GetId());
      up.SetEventObject(spin);
      up.SetPosition(position);
      spin->ProcessWindowEvent(up);
    }
    EXPECT_EQ(label->GetLabel(), "38 - 40");
    EXPECT_EQ(spin->GetValue(), 2);
    EXPECT_TRUE(sheet->TryOk(false));
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  const auto& item = Doc().GetBidList().front();
  // The item takes the sheet's answer in the edit's slices.
  EXPECT_TRUE(PumpUntil([&] { return item->GetBidMax() == 1.25; }));
  EXPECT_DOUBLE_EQ(item->GetBidPad(), 0.0);
  EXPECT_EQ(item->GetDropBackRank(), 0);
  EXPECT_EQ(item->GetRankRange(), 2);
  SetBrowserLauncher({});
}

// A real click on a check box of the shown page.
void ClickBox(wxWindow* box) {
  wxUIActionSimulator mouse;
  const wxRect r = box->GetScreenRect();
  mouse.MouseMove(r.x + 6, r.y + r.height / 2);
  Pump(3);
  mouse.MouseClick();
}

std::vector<wxWindow*> Descendants(wxWindow* window) {
  std::vector<wxWindow*> all;
  for (wxWindow* child : window->GetChildren()) {
    all.push_back(child);
    for (wxWindow* below : Descendants(child)) all.push_back(below);
  }
  return all;
}

// Every page, turned to in any order once the sheet is up, shows its controls laid out in
// the room the sheet gives it and the item's values in them; each page is read as it is
// left, and OK then stores the item's values as they were.
TEST_F(GuiTest, EveryPageShowsTheItemsValuesLaidOutAndOkKeepsThem) {
  const std::string path = folder_ + "/pages.bid";
  {
    BumpList list;
    for (const char* keyword : {"blue widgets", "red shoes"}) {
      Bump source;
      source.SetKeyword(keyword);
      source.SetDomain("shop.halvory.example");
      source.SetUserName("ann");
      source.SetTargetRank(3);
      source.SetBidMax(2.35);
      source.SetGapSurfingEnabled(1);
      source.SetRankRange(2);
      source.SetBidPadEnabled(1);
      source.SetBidPad(0.05);
      source.SetRelativeEnabled(1);
      source.SetRelativeDomain("rival.example");
      source.SetCategory("shoes");
      source.SetComment("a comment");
      source.SetNote("a note");
      source.SetPrimaryEnabled(1);
      source.SetPrimaryHours(2);
      source.SetPrimaryMinutes(15);
      source.SetWatchdogEnabled(1);
      source.SetWatchdogHours(3);
      source.SetDayRange(5);
      list.push_back(CreateBumpForEngine(14, source));
    }
    std::ofstream(path, std::ios::binary) << WriteBidList(list);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  CHalvoryView* view = Frame()->View();
  const auto edited = view->Rows().ItemOf(0);
  ASSERT_NE(edited, nullptr);
  ASSERT_EQ(edited->GetKeyword(), "blue widgets");
  view->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // Per page: the texts and the ticked boxes the item gives it.
  const std::map<int, std::map<int, std::string>> texts = {
      {kSheetStandard, {{1012, "blue widgets"}, {1013, platform::Money(2.35)}, {1014, "3"}}},
      {kSheetAdvanced,
       {{1014, "3"}, {1041, "2"}, {1018, platform::Money(0.05)}, {1192, "rival.example"},
        {1057, "shoes"}, {1056, "a comment"}, {1058, "a note"}}},
      {kSheetAutomation, {{1009, "2"}, {1010, "15"}, {1025, "3"}}},
      {kSheetStatistical, {{1227, "5"}}}};
  const std::map<int, std::vector<int>> ticked = {{kSheetAdvanced, {1038, 1064, 1191}},
                                                  {kSheetAutomation, {1004, 1024}}};
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }));
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    for (const int index : {kSheetStatistical, kSheetTraffic2, kSheetAdvanced, kSheetTraffic,
                            kSheetAutomation, kSheetStandard}) {
      SCOPED_TRACE(testing::Message() << "page " << index);
      book->SetSelection(static_cast<size_t>(index));
      wxWindow* page = sheet->Page(index);
      ASSERT_TRUE(PumpUntil([&] { return page->IsShownOnScreen(); }));
      // Only the Standard page hides fields (those its engine does not use).
      if (index != kSheetStandard) {
        for (wxWindow* control : page->GetChildren())
          EXPECT_TRUE(control->IsShown()) << control->GetId();
      }
      // The sheet gives the page the room its controls take, and they stand where its
      // layout puts them.
      const wxSize room = page->GetClientSize(), needed = page->GetBestSize();
      EXPECT_LE(needed.x, room.x);
      EXPECT_LE(needed.y, room.y);
      std::vector<wxRect> placed;
      for (wxWindow* control : page->GetChildren()) placed.push_back(control->GetRect());
      page->Layout();
      std::vector<wxRect> again;
      for (wxWindow* control : page->GetChildren()) again.push_back(control->GetRect());
      EXPECT_EQ(placed, again);
      if (const auto it = texts.find(index); it != texts.end()) {
        for (const auto& [id, text] : it->second)
          EXPECT_EQ(static_cast<wxTextCtrl*>(page->FindWindow(id))->GetValue().utf8_string(), text)
              << id;
      }
      if (const auto it = ticked.find(index); it != ticked.end()) {
        for (const int id : it->second)
          EXPECT_TRUE(static_cast<wxCheckBox*>(page->FindWindow(id))->GetValue()) << id;
      }
    }
    EXPECT_TRUE(sheet->TryOk(false));
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  // The item is stored (and moved to the end) in the edit's slices.
  ASSERT_TRUE(PumpUntil([&] { return Doc().GetBidList().back() == edited; }));
  EXPECT_EQ(edited->GetKeyword(), "blue widgets");
  EXPECT_EQ(edited->GetTargetRank(), 3);
  EXPECT_DOUBLE_EQ(edited->GetBidMax(), 2.35);
  EXPECT_EQ(edited->GetGapSurfingEnabled(), 1);
  EXPECT_EQ(edited->GetRankRange(), 2);
  EXPECT_EQ(edited->GetBidPadEnabled(), 1);
  EXPECT_DOUBLE_EQ(edited->GetBidPad(), 0.05);
  EXPECT_EQ(edited->GetRelativeEnabled(), 1);
  EXPECT_EQ(edited->GetRelativeDomain(), "rival.example");
  EXPECT_EQ(edited->GetCategory(), "shoes");
  EXPECT_EQ(edited->GetComment(), "a comment");
  EXPECT_EQ(edited->GetNote(), "a note");
  EXPECT_EQ(edited->GetPrimaryEnabled(), 1);
  EXPECT_EQ(edited->GetPrimaryHours(), 2);
  EXPECT_EQ(edited->GetPrimaryMinutes(), 15);
  EXPECT_EQ(edited->GetWatchdogEnabled(), 1);
  EXPECT_EQ(edited->GetWatchdogHours(), 3);
  EXPECT_EQ(edited->GetDayRange(), 5);
}

// The sheet opens with the focus in the first field the user can change; on the Automation
// page every label is greyed with the field it names; and no check box of a group sits on
// the group's frame lines (the title above it, the left line beside it).
TEST_F(GuiTest, TheSheetFocusesUserNameGreysLabelsWithFieldsAndKeepsBoxesOffFrames) {
  const std::string path = folder_ + "/labels.bid";
  {
    Bump source;
    source.SetKeyword("blue widgets");
    source.SetPrimaryEnabled(1);
    source.SetSecondaryEnabled(1);
    source.SetWatchdogEnabled(1);
    source.SetStartDelayEnabled(1);
    WriteOneItemDocument(path, source);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Frame()->View()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    wxWindow* standard = sheet->Page(kSheetStandard);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == standard->FindWindow(1002); }))
        << "focus in " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0);

    for (int index : {kSheetAdvanced, kSheetAutomation}) {
      sheet->GetBookCtrl()->SetSelection(index);
      Pump(10);
      // A picture of each page for review.
      EXPECT_TRUE(SaveWindowScreenshot(sheet, std::string(HALVORY_GUI_SCREENSHOT_DIR) + "/bid_sheet_page" +
                                                  std::to_string(index) + ".png"));
      wxWindow* page = sheet->Page(index);
      for (wxWindow* w : Descendants(page)) {
        auto* frame = dynamic_cast<wxStaticBox*>(w);
        if (!frame) continue;
        const wxRect area = frame->GetScreenRect();
        const int labelBottom = area.y + frame->GetTextExtent(frame->GetLabel()).y;
        for (wxWindow* c : Descendants(page)) {
          auto* box = dynamic_cast<wxCheckBox*>(c);
          if (box && area.Contains(box->GetScreenRect().GetTopLeft())) {
            EXPECT_GE(box->GetScreenRect().y, labelBottom)
                << box->GetLabel() << " in " << frame->GetLabel();
            EXPECT_GE(box->GetScreenRect().x - area.x, 6)
                << box->GetLabel() << " in " << frame->GetLabel();
          }
        }
      }
    }

    // The Automation page is shown; a label's field is the window created beside it.
    wxWindow* automation = sheet->Page(kSheetAutomation);
    const auto labels = [&] {
      std::map<std::string, std::pair<int, int>> states;  // text: enabled, greyed
      for (wxWindow* w : Descendants(automation)) {
        auto* label = dynamic_cast<wxStaticText*>(w);
        if (!label) continue;
        const std::string text = wxString(label->GetLabel()).Trim().Trim(false).utf8_string();
        wxWindow* field = text == "hh" || text == "mm" ? label->GetPrevSibling() : label->GetNextSibling();
        if (text != "Delay" && text != "hh" && text != "mm" && text != "Target Rank:" && text != "Bid Max:")
          continue;
        EXPECT_EQ(label->IsEnabled(), field->IsEnabled()) << text;
        (label->IsEnabled() ? states[text].first : states[text].second)++;
      }
      return states;
    };
    using Counts = std::map<std::string, std::pair<int, int>>;
    EXPECT_EQ(labels(), (Counts{{"Delay", {2, 0}}, {"hh", {4, 0}}, {"mm", {4, 0}},
                                {"Target Rank:", {1, 0}}, {"Bid Max:", {1, 0}}}));
    auto* primary = static_cast<wxCheckBox*>(automation->FindWindow(1004));
    ClickBox(primary);
    ASSERT_TRUE(PumpUntil([&] { return !primary->GetValue(); }));
    // Primary off greys its own, the secondary's and the watchdog's; the start delay's stay.
    EXPECT_EQ(labels(), (Counts{{"Delay", {0, 2}}, {"hh", {1, 3}}, {"mm", {1, 3}},
                                {"Target Rank:", {0, 1}}, {"Bid Max:", {0, 1}}}));
    sheet->EndModal(wxID_CANCEL);
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
}

// What the toolkit's libraries write to the error output while a test runs (their
// warnings and criticals go there), kept in a file instead.
class ErrorOutput {
 public:
  explicit ErrorOutput(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~ErrorOutput() { Restore(); }
  // Ends the capture; what was written.
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The mouse over a link, the first time in the program's life: the link is underlined
// and red, and the toolkit has nothing to complain about; off it, the link is plain again.
TEST_F(GuiTest, TheFirstHoverOverALinkUnderlinesItQuietly) {
  {
    platform::FileProfile profile(profilePath_);
    profile.WriteString("Links", "Product", "http://product.test/");
    profile.WriteString("Links", "MivaUS", "http://127.0.0.1:9/promo/cobrand/signup.asp");
  }
  const std::string path = folder_ + "/links.bid";
  WriteDocument(path, 1);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  ErrorOutput errors(folder_ + "/stderr.txt");
  // The About box's link, then the first link of a Get Traffic page (made on a page not yet
  // shown).
  for (const int command : {cmd::kAbout, cmd::kBidProperties}) {
    DialogScript script([&](wxDialog* dialog) {
      CHyperLink* link = nullptr;
      if (auto* sheet = dynamic_cast<BidPS*>(dialog)) {
        sheet->GetBookCtrl()->SetSelection(kSheetTraffic);
        link = dynamic_cast<CHyperLink*>(sheet->Page(kSheetTraffic)->FindWindow(kFirstTrafficLinkId));
      } else {
        link = dynamic_cast<CHyperLink*>(dialog->FindWindow(kAboutProductLink));
      }
      ASSERT_NE(link, nullptr);
      Pump(10);
      EXPECT_FALSE(link->GetFont().GetUnderlined());
      wxUIActionSimulator mouse;
      const wxRect r = link->GetScreenRect();
      mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
      EXPECT_TRUE(PumpUntil([&] { return link->IsOver(); }));
      Pump(200);  // long enough for the address's tooltip to come up
      EXPECT_TRUE(link->GetFont().GetUnderlined());
      EXPECT_EQ(link->GetForegroundColour(), wxColour(255, 0, 0));
      mouse.MouseMove(r.x + r.width / 2, r.GetBottom() + 40);
      EXPECT_TRUE(PumpUntil([&] { return !link->IsOver(); }));
      EXPECT_FALSE(link->GetFont().GetUnderlined());
      dialog->EndModal(wxID_CANCEL);
    });
    if (command == cmd::kBidProperties)
      Frame()->View()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Command(Frame(), command);
    EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  }
  const std::string said = errors.Restore();
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

// Ctrl+PageDown and Ctrl+PageUp turn the pages of Bid Properties one at a time, round the
// ends, from every page, also when the focus sits in one of its read-only texts.
TEST_F(GuiTest, CtrlPageDownAndUpTurnEveryPageAlsoFromAReadOnlyText) {
  const std::string path = folder_ + "/pages.bid";
  WriteDocument(path, 1);
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Frame()->View()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  int turns = 0;
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }));
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    const int pages = static_cast<int>(book->GetPageCount());
    wxUIActionSimulator keys;
    for (int page = 0; page < pages; ++page) {
      // Where the focus starts: each read-only text of the page that can have it, and the
      // page's first field.
      std::vector<wxWindow*> starts;
      for (wxWindow* w : Descendants(sheet->Page(page))) {
        auto* text = dynamic_cast<wxTextCtrl*>(w);
        if (text && !text->IsEditable() && text->IsShown() && text->IsEnabled())
          starts.push_back(text);
      }
      for (wxWindow* w : Descendants(sheet->Page(page)))
        if (w->IsShown() && w->IsEnabled() && w->AcceptsFocus() &&
            !dynamic_cast<wxStaticText*>(w) && !dynamic_cast<wxStaticBox*>(w)) {
          starts.push_back(w);
          break;
        }
      for (wxWindow* start : starts) {
        for (const bool down : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << "page " << page << (down ? " down" : " up") << " from "
                       << start->GetClassInfo()->GetClassName() << " " << start->GetId());
          book->SetSelection(static_cast<size_t>(page));
          start->SetFocus();
          ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == start; }));
          keys.Char(down ? WXK_PAGEDOWN : WXK_PAGEUP, wxMOD_CONTROL);
          const int expected = (page + (down ? 1 : pages - 1)) % pages;
          EXPECT_TRUE(PumpUntil([&] { return book->GetSelection() == expected; }))
              << "on page " << book->GetSelection();
          Pump(3);
          EXPECT_EQ(book->GetSelection(), expected);
          ++turns;
        }
      }
    }
    sheet->EndModal(wxID_CANCEL);
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 1; }));
  EXPECT_GE(turns, 2 * 6);
  EXPECT_TRUE(prompter_->asked.empty());
}

// The watchdog's least time, typed too short and left with a click into the next field:
// the message comes once the focus has gone there, and the toolkit reports nothing.
TEST_F(GuiTest, TheWatchdogMinimumIsSaidAfterTheFocusHasMoved) {
  auto messages = std::make_unique<ModalMessages>();
  ModalMessages* modal = messages.get();
  prompter_ = modal;
  SetPrompter(std::move(messages));
  const std::string path = folder_ + "/watchdog.bid";
  {
    Bump source;
    source.SetKeyword("blue widgets");
    source.SetPrimaryEnabled(1);
    source.SetWatchdogEnabled(1);
    source.SetWatchdogHours(0);
    source.SetWatchdogMinutes(30);
    WriteOneItemDocument(path, source);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Frame()->View()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  ErrorOutput errors(folder_ + "/stderr.txt");
  wxWindow* movedTo = nullptr;
  DialogScript script([&](wxDialog* dialog) {
    auto* sheet = dynamic_cast<BidPS*>(dialog);
    if (!sheet) {  // the message
      Pump(5);
      dialog->EndModal(wxID_OK);
      return;
    }
    sheet->GetBookCtrl()->SetSelection(kSheetAutomation);
    Pump(10);
    wxWindow* page = sheet->Page(kSheetAutomation);
    auto* hours = static_cast<wxTextCtrl*>(page->FindWindow(1025));
    auto* minutes = static_cast<wxTextCtrl*>(page->FindWindow(1026));
    ASSERT_TRUE(hours && minutes && minutes->IsEnabled());
    wxUIActionSimulator user;
    const auto clickInto = [&](wxWindow* field) {
      const wxRect r = field->GetScreenRect();
      user.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
      user.MouseClick();
      EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == field; }));
    };
    ASSERT_EQ(hours->GetValue().utf8_string(), "0");
    clickInto(minutes);
    minutes->SelectAll();
    user.Text("5");
    ASSERT_TRUE(PumpUntil([&] { return minutes->GetValue() == "5"; }));
    movedTo = hours;
    const wxRect r = movedTo->GetScreenRect();
    user.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    user.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return modal->asked.size() == 1; }));
    Pump(20);
    EXPECT_EQ(minutes->GetValue().utf8_string(), "15");
    sheet->EndModal(wxID_CANCEL);
  });
  Command(Frame(), cmd::kBidProperties);
  EXPECT_TRUE(PumpUntil([&] { return script.shown == 2; }));
  const std::string written = errors.Restore();
  ASSERT_EQ(modal->asked.size(), 1u);
  EXPECT_EQ(modal->asked[0], platform::Format(kWatchdogAdjusted, kWatchdogMinimumMinutes));
  EXPECT_EQ(modal->focusAtMessage[0], movedTo);
  EXPECT_EQ(written.find("CRITICAL"), std::string::npos) << written;
}

// The sheet is made a few controls at a time, the caller's call between the parts (where
// the windows paint); the controls of the pages held at its first show come back a few a
// turn of the loop, each page whole in the end; and once closed it is taken down a few
// controls at a time: no part is a page's worth of controls, which the toolkit takes a long
// piece of the window thread to make, show or let go of.
TEST_F(GuiTest, TheSheetIsMadeShownAndTakenDownAFewControlsAtATime) {
  const std::string path = folder_ + "/parts.bid";
  {
    Bump source;
    source.SetKeyword("blue widgets");
    // Ticked boxes and fields in use on every page.
    source.SetGapSurfingEnabled(1);
    source.SetBidPadEnabled(1);
    source.SetRelativeEnabled(1);
    source.SetPrimaryEnabled(1);
    source.SetSecondaryEnabled(1);
    source.SetWatchdogEnabled(1);
    source.SetStartDelayEnabled(1);
    WriteOneItemDocument(path, source);
  }
  ASSERT_TRUE(Start(path));
  CloseSplash();
  Bump& item = *Doc().GetBidList().front();
  BidSheetModel model;
  model.LoadFromBump(item);

  // The windows in the sheet at each call between parts.
  std::vector<size_t> made, takenDown;
  std::vector<size_t>* parts = &made;
  const auto between = [&] {
    wxWindow* newest = wxTopLevelWindows.GetLast()->GetData();
    ASSERT_NE(dynamic_cast<BidPS*>(newest), nullptr);
    parts->push_back(Descendants(newest).size());
  };
  BidPS sheet(Frame(), model, {}, between);
  made.push_back(Descendants(&sheet).size());
  ASSERT_GE(made.size(), 2u);
  // The book control itself comes before the first part.
  size_t before = 1;
  for (size_t part = 0; part < made.size(); ++part) {
    EXPECT_LE(made[part] - before, static_cast<size_t>(kControlsPerPart)) << "part " << part;
    before = made[part];
  }

  // The controls of the pages after the first, shown, at each turn of the sheet's timer
  // (counted before the turn runs) and once every one has come.
  const auto shownHeld = [&] {
    size_t shown = 0;
    for (int index = kSheetAdvanced; index <= kSheetTraffic2; ++index)
      for (wxWindow* control : sheet.Page(index)->GetChildren()) shown += control->IsShown();
    return shown;
  };
  size_t held = 0;
  for (int index = kSheetAdvanced; index <= kSheetTraffic2; ++index)
    held += sheet.Page(index)->GetChildren().size();
  class Turns : public wxEventFilter {
   public:
    Turns(wxWindow* sheet, std::function<size_t()> shown) : sheet_(sheet), shown_(std::move(shown)) {
      wxEvtHandler::AddFilter(this);
    }
    ~Turns() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_TIMER && event.GetEventObject() == sheet_)
        before.push_back(shown_());
      return Event_Skip;
    }
    std::vector<size_t> before;

   private:
    wxWindow* sheet_;
    std::function<size_t()> shown_;
  } turns(&sheet, shownHeld);
  // Ended once every held control has come: looked at every few milliseconds.
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (sheet.IsModal() && shownHeld() == held) sheet.EndModal(wxID_CANCEL);
  });
  look.Start(5);
  sheet.ShowModal();
  look.Stop();
  EXPECT_EQ(shownHeld(), held);
  turns.before.push_back(shownHeld());
  ASSERT_GE(turns.before.size(), 2u);
  EXPECT_EQ(turns.before.front(), 0u);
  for (size_t turn = 1; turn < turns.before.size(); ++turn)
    EXPECT_LE(turns.before[turn] - turns.before[turn - 1], static_cast<size_t>(kShownPerTurn))
        << "turn " << turn;

  // Closed, every page's controls go, a few a part.
  parts = &takenDown;
  takenDown.push_back(Descendants(&sheet).size());
  sheet.TakeDown();
  takenDown.push_back(Descendants(&sheet).size());
  for (int index = kSheetStandard; index <= kSheetTraffic2; ++index)
    EXPECT_TRUE(sheet.Page(index)->GetChildren().empty()) << "page " << index;
  for (size_t part = 1; part < takenDown.size(); ++part)
    EXPECT_LE(takenDown[part - 1] - takenDown[part], static_cast<size_t>(kControlsPerPart))
        << "part " << part;
  EXPECT_GE(takenDown.size(), 3u);
}

// A part of the making ends once it has taken kMakingTurn, a control at a time: with every
// control taking that long, each part holds one control's making (a field and its label,
// a spin field, or an hours and minutes pair, with the page it starts), however many the
// part would hold on a fast machine.
TEST_F(GuiTest, TheSheetsMakingEndsAPartOnceItHasTakenItsTime) {
  ASSERT_TRUE(Start());
  CloseSplash();
  Bump item;
  BidSheetModel model;
  model.LoadFromBump(item);
  std::vector<size_t> made;
  WorkSlices::Clock::time_point clock = WorkSlices::Clock::now();
  BidPS sheet(
      Frame(), model, {},
      [&] { made.push_back(Descendants(wxTopLevelWindows.GetLast()->GetData()).size()); },
      [&] { return clock += kMakingTurn; });
  made.push_back(Descendants(&sheet).size());
  ASSERT_GT(made.size(), 20u);
  size_t before = 1;  // the book control
  for (size_t part = 0; part < made.size(); ++part) {
    EXPECT_LE(made[part] - before, 4u) << "part " << part;
    before = made[part];
  }
}

}  // namespace
}  // namespace halvory::ui

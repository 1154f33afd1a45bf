/*
 * Tests for the bid sheet's page models and the commands that drive them. Each page (Standard,
 * Advanced, Automation, Statistical) copies an item's settings into plain fields with Load, and
 * Validate checks those fields. Store then trims, clamps or raises values as it writes them back.
 * BidSheetModel holds all the pages: LeavePage copies the shared target rank between them, and
 * activePage decides whose value wins when the sheet is stored. EditItems, NewItems and
 * CanEditItems run a sheet over rows of a BidList through callbacks that stand in for the dialog
 * and the yes/no question.
 */
#include "ui/sheet/bid_sheet.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "platform/clock.h"
#include "ui/list/bid_commands.h"

namespace halvory::ui {
namespace {

// Every test item starts with target rank 3, bid max 1.5 and rank range 2. Later checks compare
// against these values, for example an unmerged row keeping 1.5.
std::shared_ptr<Bump> Item(int engineId, const std::string& keyword = "shoes") {
  auto item = std::make_shared<Bump>();
  item->SetEngineId(engineId);
  item->SetKeyword(keyword);
  item->SetTargetRank(3);
  item->SetBidMax(1.5);
  item->SetRankRange(2);
  return item;
}

// --- Standard ---

TEST(StandardPageTest, RoundTripTrimsAndCarriesHiddenValues) {
  // The spaces and the tab around the keyword and the domain must be trimmed by both Load and
  // Store. Settings the page never shows (strategy, token, client name, engine) must still survive
  // the round trip.
  auto item = Item(29, "  red shoes \t");
  item->SetDomain(" shop.example ");
  item->SetStrategy(BidStrategy::AutoBidder);
  item->SetAdvancedMatch(1);
  item->SetDeveloperToken("tok");
  item->SetClientUserName("client");
  item->SetState(ItemState::Watch);
  StandardPage page;
  page.Load(*item);
  EXPECT_TRUE(page.loaded);
  EXPECT_EQ(page.keyword, "red shoes");
  // The Watch state appears on the page as the integer 1.
  EXPECT_EQ(page.state, 1);
  page.keyword = " blue shoes ";
  Bump out;
  page.Store(out);
  EXPECT_EQ(out.GetKeyword(), "blue shoes");
  EXPECT_EQ(out.GetDomain(), "shop.example");
  EXPECT_EQ(out.GetStrategy(), BidStrategy::AutoBidder);
  EXPECT_EQ(out.GetAdvancedMatch(), 1);
  EXPECT_EQ(out.GetDeveloperToken(), "tok");
  EXPECT_EQ(out.GetClientUserName(), "client");
  EXPECT_EQ(out.GetEngineId(), 29);
  EXPECT_EQ(out.GetState(), ItemState::Watch);
  EXPECT_EQ(out.GetTargetRank(), 3);
  // Store writes the page's target rank into both the target rank and the current target rank.
  EXPECT_EQ(out.GetCurrentTargetRank(), 3);
}

// The engine id alone decides which fields are visible. Engine 2 shows neither group, 29 shows
// both, and 30 shows only autotune.
TEST(StandardPageTest, GoogleFieldsAndAutotuneShowByEngine) {
  struct Case {
    int engine;
    bool google, autotune;
  };
  for (const Case c : {Case{2, false, false}, Case{29, true, true}, Case{30, false, true}}) {
    StandardPage page;
    page.Load(*Item(c.engine));
    EXPECT_EQ(page.ShowsGoogleFields(), c.google) << c.engine;
    EXPECT_EQ(page.ShowsAutotune(), c.autotune) << c.engine;
  }
}

// --- Advanced ---

TEST(AdvancedPageTest, RankRangeStaysWithinForty) {
  // Target rank 40 with range 1 would reach rank 41. Load cuts the range to 0 and writes that onto
  // the item itself, not only onto the page.
  auto item = Item(2);
  item->SetTargetRank(40);
  item->SetRankRange(1);
  AdvancedPage page;
  page.Load(*item);
  EXPECT_EQ(item->GetRankRange(), 0);  // written to the item at load
  EXPECT_EQ(page.RangeLabel(), "40 - 40");

  // Rank 38 with range 5 would reach 43, so Store clamps the range to 40 - 38 = 2.
  page.targetRank = 38;
  page.rankRange = 5;
  Bump out;
  page.Store(out);
  EXPECT_EQ(out.GetRankRange(), 2);
  EXPECT_EQ(page.RangeLabel(), "38 - 40");
}

TEST(AdvancedPageTest, ChecksAndGapSurfing) {
  AdvancedPage page;
  page.Load(*Item(2));
  EXPECT_EQ(page.Validate(), "");
  struct Case {
    int targetRank, dropBackEnabled, dropBackRank, bidPadEnabled;
    double bidPad;
    bool ok;
  };
  // Cases in order: the target rank must be 1 to 40. An enabled drop-back needs a rank, so 0 fails
  // and 40 passes. An enabled bid pad of 0.0 or 100.5 fails while 0.01 passes. Any failure also
  // turns the range label into "error".
  for (const Case c : {Case{0, 0, 0, 0, 0, false}, Case{41, 0, 0, 0, 0, false},
                       Case{40, 0, 0, 0, 0, true}, Case{5, 1, 0, 0, 0, false},
                       Case{5, 1, 40, 0, 0, true}, Case{5, 0, 0, 1, 0.0, false},
                       Case{5, 0, 0, 1, 0.01, true}, Case{5, 0, 0, 1, 100.5, false}}) {
    page.targetRank = c.targetRank;
    page.dropBackEnabled = c.dropBackEnabled;
    page.dropBackRank = c.dropBackRank;
    page.bidPadEnabled = c.bidPadEnabled;
    page.bidPad = c.bidPad;
    EXPECT_EQ(page.Validate().empty(), c.ok) << c.targetRank << " " << c.dropBackRank << " " << c.bidPad;
    EXPECT_EQ(page.RangeLabel() == "error", !c.ok);
  }
  // With gap surfing off, the value is clamped into 1..40, so 0 becomes 1 and 55 becomes 40. With
  // it on and 0 passed, the range is 0.
  page.SetGapSurfing(false, 0);
  EXPECT_EQ(page.rankRange, 1);
  page.SetGapSurfing(false, 55);
  EXPECT_EQ(page.rankRange, 40);
  page.SetGapSurfing(true, 0);
  EXPECT_EQ(page.rankRange, 0);
}

// A relative listing set "above" loads as radio index 0. Switching the radio to 1 stores above as
// 0, and the account, campaign and ad group fields pass through untouched.
TEST(AdvancedPageTest, CarriesAccountCampaignAndRelativeListing) {
  auto item = Item(2);
  item->SetUseAccountId(1);
  item->SetAccountId("A-7");
  item->SetCampaignId("c1");
  item->SetAdGroupName("g");
  item->SetRelativeEnabled(1);
  item->SetRelativeAbove(1);
  item->SetRelativeDomain("rival.example");
  AdvancedPage page;
  page.Load(*item);
  EXPECT_EQ(page.relativeRadio, 0);
  EXPECT_EQ(page.marketEngine, 0);
  Bump out;
  page.Store(out);
  EXPECT_EQ(out.GetUseAccountId(), 1);
  EXPECT_EQ(out.GetAccountId(), "A-7");
  EXPECT_EQ(out.GetCampaignId(), "c1");
  EXPECT_EQ(out.GetAdGroupName(), "g");
  EXPECT_EQ(out.GetRelativeAbove(), 1);
  EXPECT_EQ(out.GetRelativeDomain(), "rival.example");
  page.relativeRadio = 1;
  page.Store(out);
  EXPECT_EQ(out.GetRelativeAbove(), 0);
}

// --- Automation ---

AutomationPage LoadedAutomation(int minimum) {
  auto item = Item(2);
  item->SetMinimumInterval(minimum);
  AutomationPage page;
  page.Load(*item);
  page.minimumInterval = minimum;
  return page;
}

TEST(AutomationPageTest, IntervalsAreRaisedToTheMinimumOnStore) {
  struct Case {
    int minimum, primaryEnabled, hours, minutes, wantHours, wantMinutes, secondaryMinutes,
        wantSecondaryMinutes;
  };
  // Traced cases: with minimum 59, a primary of 0:30 becomes 0:59 and a secondary of 10 becomes
  // 59. With minimum 240, they become 4:00 and 240. A primary of 2:00 is kept, and the secondary's
  // 10 is kept with it. A disabled primary stays 0:30, and the secondary keeps 10.
  for (const Case c : {Case{59, 1, 0, 30, 0, 59, 10, 59}, Case{240, 1, 0, 30, 4, 0, 10, 240},
                       Case{59, 1, 2, 0, 2, 0, 10, 10}, Case{59, 0, 0, 30, 0, 30, 10, 10}}) {
    AutomationPage page = LoadedAutomation(c.minimum);
    page.primaryEnabled = c.primaryEnabled;
    page.primaryHours = c.hours;
    page.primaryMinutes = c.minutes;
    page.secondaryEnabled = 1;
    page.secondaryHours = 0;
    page.secondaryMinutes = c.secondaryMinutes;
    Bump out;
    out.SetMinimumInterval(c.minimum);
    page.Store(out);
    EXPECT_EQ(out.GetPrimaryHours(), c.wantHours) << c.minimum;
    EXPECT_EQ(out.GetPrimaryMinutes(), c.wantMinutes) << c.minimum;
    // The secondary is compared in total minutes, so the check holds however Store splits it into
    // hours and minutes.
    EXPECT_EQ(out.GetSecondaryHours() * 60 + out.GetSecondaryMinutes(), c.wantSecondaryMinutes);
  }
}

// RaiseWatchdog returns true only when it raised the value, here 0:05 to 0:15. For 1:05, which is
// already long enough, it returns false and leaves the value as is.
TEST(AutomationPageTest, WatchdogIsAtLeastFifteenMinutes) {
  AutomationPage page = LoadedAutomation(1);
  page.watchdogEnabled = 1;
  page.watchdogHours = 0;
  page.watchdogMinutes = 5;
  EXPECT_TRUE(page.RaiseWatchdog());
  EXPECT_EQ(page.watchdogMinutes, 15);
  page.watchdogHours = 1;
  page.watchdogMinutes = 5;
  EXPECT_FALSE(page.RaiseWatchdog());
  page.watchdogHours = 0;
  Bump out;
  // The fields are back at 0:05 here, and Store lifts them to 15 minutes without returning a
  // result.
  page.Store(out);  // silent on store
  EXPECT_EQ(out.GetWatchdogMinutes(), 15);
}

TEST(AutomationPageTest, EndTimeNotBeforeStartAndStartDelayChecked) {
  struct Case {
    int allDay, startHour, startMinute, endHour, endMinute;
    bool ok;
  };
  // End before start fails only when allDay is 0. The same hour with a later end minute passes,
  // and allDay 1 skips the check entirely.
  for (const Case c : {Case{0, 16, 30, 16, 10, false}, Case{0, 16, 10, 16, 30, true},
                       Case{0, 17, 0, 16, 59, false}, Case{1, 16, 30, 16, 10, true}}) {
    AutomationPage page = LoadedAutomation(1);
    page.allDay = c.allDay;
    page.startHour = c.startHour;
    page.startMinute = c.startMinute;
    page.endHour = c.endHour;
    page.endMinute = c.endMinute;
    EXPECT_EQ(page.Validate().empty(), c.ok) << c.startHour << ":" << c.startMinute;
  }
  AutomationPage page = LoadedAutomation(1);
  // The start delay accepts 0 to 168 hours and 0 to 59 minutes. The messages are matched word for
  // word, and the hours limit is checked before the minutes.
  page.startDelayHours = 169;
  EXPECT_EQ(page.Validate(), "Initial Start Delay hours: Please enter an integer between 0 and 168.");
  page.startDelayHours = 168;
  page.startDelayMinutes = 60;
  EXPECT_EQ(page.Validate(), "Initial Start Delay minutes: Please enter an integer between 0 and 59.");
  page.startDelayMinutes = 0;
  EXPECT_EQ(page.Validate(), "");
}

// Unticking primary clears the secondary and watchdog ticks and disables their boxes and the
// active times. The start delay's tick and its fields stay enabled.
TEST(AutomationPageTest, UntickingPrimaryClearsSecondaryAndWatchdogOnly) {
  AutomationPage page = LoadedAutomation(1);
  page.SetPrimary(true);
  page.secondaryEnabled = page.watchdogEnabled = page.startDelayEnabled = 1;
  page.allDay = 0;
  EXPECT_TRUE(page.TimesEnabled());
  EXPECT_TRUE(page.SecondaryFieldsEnabled());
  page.SetPrimary(false);
  EXPECT_EQ(page.secondaryEnabled, 0);
  EXPECT_EQ(page.watchdogEnabled, 0);
  EXPECT_EQ(page.startDelayEnabled, 1);
  EXPECT_FALSE(page.TimesEnabled());
  EXPECT_FALSE(page.SecondaryBoxEnabled());
  EXPECT_FALSE(page.WatchdogBoxEnabled());
  EXPECT_TRUE(page.StartDelayFieldsEnabled());
}

// Load gives active times from hour 8 to hour 16. Store replaces only the hour and minute, so the
// day of year stays the item's own. activeDays is a bit set, so 64 | 1 is stored as 65.
TEST(AutomationPageTest, ActiveTimesRoundTripOnTheItemsDate) {
  auto item = Item(2);
  AutomationPage page;
  page.Load(*item);
  EXPECT_EQ(page.startHour, 8);
  EXPECT_EQ(page.endHour, 16);
  page.startHour = 9;
  page.startMinute = 45;
  page.activeDays = 64 | 1;
  Bump out;
  page.Store(out);
  const std::tm from = platform::LocalTime(out.GetActiveFrom());
  const std::tm original = platform::LocalTime(item->GetActiveFrom());
  EXPECT_EQ(from.tm_hour, 9);
  EXPECT_EQ(from.tm_min, 45);
  EXPECT_EQ(from.tm_yday, original.tm_yday);
  EXPECT_EQ(out.GetActiveDays(), 65);
}

// --- Statistical ---

TEST(StatisticalPageTest, DayRangeZeroIsKept) {
  // A day range of 0 must come back as 0 through Load and Store, not be replaced.
  auto item = Item(2);
  item->SetDayRange(0);
  StatisticalPage page;
  page.Load(*item);
  Bump out;
  page.Store(out);
  EXPECT_EQ(out.GetDayRange(), 0);
}

// --- Sheet ---

TEST(BidSheetModelTest, TargetRankOfThePageWithOkWins) {
  // The Standard page's target rank is stored when Standard is active. When Advanced or Automation
  // is active, the Advanced page's rank is stored, so 9.
  struct Case {
    int page, want;
  };
  for (const Case c : {Case{kSheetStandard, 7}, Case{kSheetAdvanced, 9}, Case{kSheetAutomation, 9}}) {
    BidSheetModel sheet;
    auto item = Item(2);
    sheet.LoadFromBump(*item);
    sheet.standard.targetRank = 7;
    sheet.advanced.targetRank = 9;
    sheet.activePage = c.page;
    sheet.StoreToBump(*item);
    EXPECT_EQ(item->GetTargetRank(), c.want) << c.page;
  }
}

// Leaving a page copies its target rank onto the other pages. Leaving a traffic page copies
// nothing, and copying the rank never touches fields such as the comment.
TEST(BidSheetModelTest, LeavingAPageShowsItsValuesOnTheOthers) {
  BidSheetModel sheet;
  auto item = Item(2);
  sheet.LoadFromBump(*item);
  sheet.standard.keyword = "new words";
  sheet.standard.targetRank = 12;
  sheet.LeavePage(kSheetStandard);
  EXPECT_EQ(sheet.advanced.targetRank, 12);
  EXPECT_EQ(sheet.standard.keyword, "new words");

  sheet.advanced.comment = "typed";
  sheet.LeavePage(kSheetTraffic);  // a Get Traffic visit changes nothing
  sheet.LeavePage(kSheetTraffic2);
  EXPECT_EQ(sheet.advanced.comment, "typed");
  EXPECT_EQ(sheet.standard.targetRank, 12);

  sheet.advanced.targetRank = 4;
  sheet.LeavePage(kSheetAdvanced);
  EXPECT_EQ(sheet.standard.targetRank, 4);
  EXPECT_EQ(sheet.advanced.comment, "typed");
}

// TakeShowNext reports the flag once and then returns false. PressNext records the press and
// clears every page's loaded flag, so each page is loaded again.
TEST(BidSheetModelTest, NextSetsTheFlagAndClearsLoaded) {
  BidSheetModel sheet;
  EXPECT_TRUE(sheet.TakeShowNext());  // a new sheet shows Next->
  EXPECT_FALSE(sheet.TakeShowNext());
  sheet.LoadFromBump(*Item(2));
  sheet.PressNext();
  EXPECT_EQ(sheet.WasNextPressed(), 1);
  EXPECT_FALSE(sheet.standard.loaded || sheet.advanced.loaded || sheet.automation.loaded ||
               sheet.statistical.loaded);
  sheet.ResetNext();
  EXPECT_EQ(sheet.WasNextPressed(), 0);
}

// --- Commands ---

class BidSheetCommandsTest : public ::testing::Test {
 protected:
  // Each command test owns its own ProgramStatics for its duration.
  ProgramStatics statics;
};

// Runs once answering yes and once answering no. Rows a and c are selected, the sheet opens on the
// first (a), and the question counts the selection and the remaining rows. Only yes copies bid max
// 4.25 onto c, and c keeps its own keyword. The unselected row b never changes. The edited row
// moves to the end of the list, gets status Reset and is marked changed.
TEST_F(BidSheetCommandsTest, EditingSeveralRowsAsksAndMergesOnYes) {
  for (const bool yes : {true, false}) {
    auto a = Item(2, "a");
    auto b = Item(2, "b");
    auto c = Item(2, "c");
    BidList items = BumpList{a, b, c};
    std::string asked;
    bool showedNext = true;
    const bool stored = EditItems(
        items, {a->GetItemId(), c->GetItemId()},
        [&](BidSheetModel& sheet) {
          showedNext = sheet.TakeShowNext();
          EXPECT_EQ(sheet.standard.keyword, "a");
          sheet.standard.bidMax = 4.25;
          return true;
        },
        [&](const std::string& question) {
          asked = question;
          return yes;
        });
    EXPECT_TRUE(stored);
    EXPECT_FALSE(showedNext);  // Bid Properties shows no Next->
    EXPECT_EQ(asked,
              "2 bids have been selected to be modified.\nDo you want the changes made to the "
              "first one reflected in the remaining 1 bids?");
    EXPECT_DOUBLE_EQ(a->GetBidMax(), 4.25);
    EXPECT_DOUBLE_EQ(c->GetBidMax(), yes ? 4.25 : 1.5);
    EXPECT_DOUBLE_EQ(b->GetBidMax(), 1.5);
    EXPECT_EQ(c->GetKeyword(), "c");  // unchanged settings stay
    EXPECT_EQ(items.back(), a);       // the edited item moves to the end
    EXPECT_EQ(a->GetStatusCode(), StatusCode::Reset);
    EXPECT_EQ(a->TakeChanged(), 1);
    EXPECT_EQ(c->TakeChanged(), yes ? 1 : 0);
  }
}

// When the sheet callback returns false, EditItems returns false. Nothing is stored, the row keeps
// its place, and its status stays OnTarget.
TEST_F(BidSheetCommandsTest, CancelStoresNothing) {
  auto a = Item(2, "a");
  a->SetStatusCode(StatusCode::OnTarget);
  BidList items = BumpList{a, Item(2, "b")};
  const bool stored = EditItems(
      items, {a->GetItemId()},
      [](BidSheetModel& sheet) {
        sheet.standard.targetRank = 9;
        return false;
      },
      [](const std::string&) { return true; });
  EXPECT_FALSE(stored);
  EXPECT_EQ(a->GetTargetRank(), 3);
  EXPECT_EQ(items.front(), a);
  EXPECT_EQ(a->GetStatusCode(), StatusCode::OnTarget);
}

// NewItems opens a fresh sheet, with an empty keyword and Next shown, for as long as the callback
// presses Next. The third run returns false, so only two items are added. The template takes the
// last stored values (bid max 2.0) for the next new item.
TEST_F(BidSheetCommandsTest, NewBidChainsWithNextUntilCancel) {
  Bump templateItem;
  templateItem.SetEngineId(2);
  BidList items;
  int runs = 0;
  std::vector<bool> shownNext;
  const int added = NewItems(items, templateItem, [&](BidSheetModel& sheet) {
    shownNext.push_back(sheet.TakeShowNext());
    EXPECT_EQ(sheet.standard.keyword, "");
    if (++runs == 3) return false;
    sheet.standard.keyword = "kw" + std::to_string(runs);
    sheet.standard.bidMax = runs;
    sheet.PressNext();
    return true;
  });
  EXPECT_EQ(added, 2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetKeyword(), "kw1");
  EXPECT_EQ(items[1]->GetKeyword(), "kw2");
  EXPECT_DOUBLE_EQ(items[1]->GetBidMax(), 2.0);
  EXPECT_EQ(items[1]->GetEngineId(), 2);
  EXPECT_EQ(items[1]->GetStatusCode(), StatusCode::Reset);
  EXPECT_DOUBLE_EQ(templateItem.GetBidMax(), 2.0);  // the next new item starts from these
  EXPECT_EQ(shownNext, (std::vector<bool>{true, true, true}));

  // OK without Next-> ends the chain; an unknown engine builds nothing.
  templateItem.SetEngineId(77);
  EXPECT_EQ(NewItems(items, templateItem, [](BidSheetModel& sheet) {
              sheet.ResetNext();
              return true;
            }),
            0);
}

// A selection can be edited only if it is not empty and no selected row is running or has a queued
// change. A row with an armed start delay is still editable.
TEST_F(BidSheetCommandsTest, RunningSelectionIsNotEditableAndTheTickSkipsHeldItems) {
  auto idle = Item(2);
  auto armed = Item(2);
  armed->SetStartDelayArmed(1);
  auto running = Item(2);
  running->SetRunning(1);
  auto queued = Item(2);
  queued->SetChangeQueued(1);
  const BumpList items = {idle, armed, running, queued};
  EXPECT_TRUE(CanEditItems(items, {idle->GetItemId(), armed->GetItemId()}));
  EXPECT_FALSE(CanEditItems(items, {idle->GetItemId(), running->GetItemId()}));
  EXPECT_FALSE(CanEditItems(items, {queued->GetItemId()}));
  EXPECT_FALSE(CanEditItems(items, {}));

  // A 2-minute primary interval with its countdown reset. A tick step that lists the row as held
  // leaves its countdown alone, and an empty held list lowers it by exactly 1.
  armed->SetPrimaryHours(0);
  armed->SetPrimaryMinutes(2);
  armed->ResetAutomationCountdown();
  const int before = armed->Snapshot().automationCountdown;
  CBumpQueue queue;
  const auto tick = [&](const std::vector<int>& held) {
    TickRun minute;
    minute.Begin();
    minute.Step(BumpList{armed}, -1, queue, held);
  };
  tick({armed->GetItemId()});
  EXPECT_EQ(armed->Snapshot().automationCountdown, before);
  tick({});
  EXPECT_EQ(armed->Snapshot().automationCountdown, before - 1);
  queue.Clear();
}

}  // namespace
}  // namespace halvory::ui

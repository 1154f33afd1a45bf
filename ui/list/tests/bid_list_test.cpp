#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "platform/event.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_rules.h"
#include "ui/common/items_by_id.h"
#include "ui/common/messages.h"
#include "ui/common/settings.h"
#include "ui/document/background_release.h"
#include "ui/list/bid_commands.h"
#include "ui/list/bid_rows.h"
#include "ui/list/bid_run.h"
#include "ui/list/click_selection.h"
#include "ui/list/icon_layout.h"
#include "ui/list/item_counts.h"
#include "ui/list/row_memory.h"

namespace halvory::ui {
namespace {

// A whole minute of the automation in one go, as its slices carry it out; whether any
// item was armed.
bool TickAll(const BumpList& items, CBumpQueue& queue) {
  TickRun run;
  run.Begin();
  run.Step(items, -1, queue, {});
  return run.AnyArmed();
}

// What Stop All does: the queue lets go of its waiting items, then each item is stopped.
void StopEvery(const BumpList& items, CBumpQueue& queue) {
  queue.StopAll();
  for (const auto& item : items) StopItem(*item);
}

// The selected rows' item ids, in display order: a look at every row.
std::vector<int> SelectedIdsOf(const BidRows& rows) {
  std::vector<int> ids;
  for (int row = 0; row < rows.Count(); ++row)
    if (rows.Selected(row)) ids.push_back(rows.Row(row).itemId);
  return ids;
}

std::shared_ptr<Bump> Item(ItemState state, const std::string& keyword = "kw") {
  auto item = std::make_shared<Bump>();
  item->SetState(state);
  item->SetKeyword(keyword);
  item->SetNotifyWindow(0);
  return item;
}

// --- Columns ---

TEST(ColumnPlacementTest, EveryColumnIsPlacedOnceWhateverTheSavedOrder) {
  std::vector<int> identity(kColumnCount);
  std::iota(identity.begin(), identity.end(), 0);
  std::vector<int> swapped = identity;
  std::swap(swapped[1], swapped[20]);
  std::vector<int> corrupt(kColumnCount, 3);  // every column claims position 3
  corrupt[5] = 40;                            // and one claims none that exists
  const std::vector<int> shortList = {2, 0};

  const auto placed = LogicalAtPositions(identity);
  for (int p = 0; p < kColumnCount; ++p) EXPECT_EQ(placed[static_cast<size_t>(p)], p);
  EXPECT_EQ(LogicalAtPositions(swapped)[20], 1);
  EXPECT_EQ(LogicalAtPositions(swapped)[1], 20);
  const auto repaired = LogicalAtPositions(corrupt);
  EXPECT_EQ(repaired[3], 0);  // the lowest claimant keeps the position
  for (const auto& order : {corrupt, shortList}) {
    const auto at = LogicalAtPositions(order);
    EXPECT_EQ(std::set<int>(at.begin(), at.end()).size(), static_cast<size_t>(kColumnCount));
  }
  EXPECT_EQ(LogicalAtPositions(shortList)[2], 0);
  EXPECT_EQ(LogicalAtPositions(shortList)[0], 1);
}

// --- Cell texts ---

TEST(CellTextTest, NotFoundRanksMissingListingsAndNegativeStatisticsShowDashes) {
  BumpSnapshot s;
  s.ownRank = 999;
  s.clicks = -1;
  s.impressions = -1;
  s.conversions = -1;
  s.cost = -0.5;
  s.ownBidText = "0.40";
  for (int k : {1, 3, 4, 5, 6, 7, 8, 9, 11, 23, 24, 25, 26, 28, 29})
    EXPECT_EQ(CellText(s, k), "--") << "column " << k;
  EXPECT_EQ(CellText(s, 15), " ");
  EXPECT_EQ(CellText(s, 16), "ps");

  s.ownRank = 2;
  s.cost = 0.0;
  s.clicks = 10;
  s.listingShown[1] = 1;
  s.listingBidTexts[1] = "0.31";
  s.offerType = 1;
  s.useAccountId = 1;
  s.accountId = "acc";
  EXPECT_EQ(CellText(s, 1), "2");
  EXPECT_EQ(CellText(s, 9), "0.40");
  EXPECT_EQ(CellText(s, 25), "0.00");
  EXPECT_EQ(CellText(s, 29), "--");  // no cost: no price per click
  s.cost = 2.5;
  EXPECT_EQ(CellText(s, 29), "0.25");
  EXPECT_EQ(CellText(s, 4), "0.31");
  EXPECT_EQ(CellText(s, 3), "--");
  EXPECT_EQ(CellText(s, 16), "cm");
  EXPECT_EQ(CellText(s, 15), "acc");
}

TEST(CellTextTest, RankTargetAndCountdown) {
  BumpSnapshot s;
  s.targetRank = 3;
  s.currentTargetRank = 5;
  s.gapSurfingEnabled = 1;
  EXPECT_EQ(CellText(s, 2), "3+2");
  s.relativeEnabled = 1;
  s.targetRank = 4;
  EXPECT_EQ(CellText(s, 2), "4 R");
  s.secondaryActive = 1;
  s.secondaryTargetRank = 7;
  EXPECT_EQ(CellText(s, 2), "7");
  s.dropBackActive = 1;
  s.dropBackRank = 9;
  EXPECT_EQ(CellText(s, 2), "9");

  s.status = "On target";
  EXPECT_EQ(CellText(s, kActivityStatusColumn), "On target");
  EXPECT_EQ(CountdownImage(s), -1);
  s.startDelayArmed = 1;
  s.automationCountdown = 65;
  EXPECT_EQ(CellText(s, kActivityStatusColumn), "01:05   On target");
  EXPECT_EQ(CountdownImage(s), 7);  // in the secondary period
  s.secondaryActive = 0;
  EXPECT_EQ(CountdownImage(s), 6);
}

TEST(RowShadeTest, BytesMoveFortyAwayFromTheNearerEnd) {
  EXPECT_EQ(ShadeByte(255), 215);
  EXPECT_EQ(ShadeByte(30), 70);
  EXPECT_EQ(ShadeByte(40), 80);
  EXPECT_EQ(ShadeByte(41), 1);
}

// --- Sorting ---

TEST(CompareItemsTest, TextByteOrderNumbersLargestFirstMoneyInCents) {
  BumpSnapshot a, b;
  a.keyword = "Zebra";
  b.keyword = "apple";
  EXPECT_LT(CompareItems(a, b, 0, true), 0);  // upper case first
  EXPECT_GT(CompareItems(a, b, 0, false), 0);
  a.engineName = "Zeta";
  b.engineName = "alpha";
  EXPECT_GT(CompareItems(a, b, 12, true), 0);  // the engine is compared in lower case

  a.ownRank = 999;  // not found: sorts as 999, so first
  b.ownRank = 1;
  EXPECT_LT(CompareItems(a, b, 1, true), 0);
  EXPECT_GT(CompareItems(a, b, 1, false), 0);

  a.ownBid = 0.004;
  b.ownBid = 0.001;
  EXPECT_EQ(CompareItems(a, b, 9, true), 0);
  a.ownBid = 0.005;
  b.ownBid = 0.004;
  EXPECT_LT(CompareItems(a, b, 9, true), 0);
  EXPECT_EQ(ToCents(0.29), 29);  // 0.29 is 0.28999... in binary

  a.bidMax = 1.0;
  a.secondaryBidMax = 0.1;
  a.secondaryActive = 1;
  b.bidMax = 0.5;
  EXPECT_GT(CompareItems(a, b, 10, true), 0);  // the secondary maximum is in force

  a.cost = 3.0;
  a.clicks = 2;  // 1.50 a click
  b.cost = 1.0;
  b.clicks = 0;  // no clicks: 0
  EXPECT_LT(CompareItems(a, b, 29, true), 0);
}

TEST(BidRowsTest, RowsFollowItemsByIdAndOnlyChangedRowsAreRewritten) {
  BumpList items = {Item(ItemState::Active, "b"), Item(ItemState::Watch, "a")};
  BidRows rows;
  EXPECT_FALSE(rows.Rebuild(items));
  rows.Sort(0, true);
  EXPECT_EQ(rows.Text(0, 0), "a");
  EXPECT_EQ(rows.ItemOf(0), items[1]);

  items[0]->SetStatusCode(StatusCode::ChangeNeeded);
  items[0]->SetStatus("Change needed");  // marks it changed
  items[1]->SetStatusText("unseen");     // no changed flag: the row stays
  items[1]->SetRunning(1);
  BidRows::Pass pass = rows.Update();
  EXPECT_EQ(pass.changedRows, std::vector<int>{1});
  EXPECT_TRUE(pass.needChange);
  EXPECT_EQ(pass.running, 1);
  EXPECT_EQ(rows.Text(1, kActivityStatusColumn), "Change needed");
  EXPECT_NE(rows.Text(0, kActivityStatusColumn), "unseen");
  EXPECT_TRUE(rows.Update().changedRows.empty());

  // A pass with a budget leaves the other changed rows for the next one; those count
  // by their items' status already.
  items[0]->SetStatusCode(StatusCode::OnTarget);
  items[0]->NotifyChanged();
  items[1]->NotifyChanged();
  pass = rows.Update(1);
  EXPECT_EQ(pass.changedRows, std::vector<int>{0});
  EXPECT_TRUE(pass.more);
  EXPECT_EQ(pass.counts.onTarget, 1);
  EXPECT_EQ(pass.counts.offTarget, 0);
  pass = rows.Update(1);
  EXPECT_EQ(pass.changedRows, std::vector<int>{1});
  EXPECT_FALSE(pass.more);

  // An item that leaves the document keeps its row (and stays alive) until the rebuild
  // that follows every removal.
  const int goneId = items[0]->GetItemId();
  items.erase(items.begin());
  EXPECT_EQ(rows.RowOf(goneId), 1);
  rows.Update();
  rows.Rebuild(items);
  EXPECT_EQ(rows.ItemById(goneId), nullptr);
  EXPECT_EQ(rows.RowOf(goneId), -1);
}

// --- Commands ---

class BidCommandsTest : public ::testing::Test {
 protected:
  BidCommandsTest() { queue.SetEnabled(1); }
  ~BidCommandsTest() override { queue.Clear(); }
  ProgramStatics statics;
  CBumpQueue queue;
};

TEST_F(BidCommandsTest, StartFamiliesTakeTheirStatesAndDelayOrPush) {
  auto active = Item(ItemState::Active);
  auto watch = Item(ItemState::Watch);
  auto inactive = Item(ItemState::Inactive);
  auto delayed = Item(ItemState::Active);
  delayed->SetStartDelayEnabled(1);
  delayed->SetStartDelayHours(1);
  delayed->SetStartDelayMinutes(5);
  const BumpList items = {active, watch, inactive, delayed};

  EXPECT_EQ(StartItems(items, StartFamily::Watch, {}, queue, 7), 1);
  EXPECT_EQ(queue.GetCount(), 1);
  EXPECT_TRUE(watch->GetRunning());
  EXPECT_EQ(watch->GetNotifyWindow(), 7u);
  EXPECT_EQ(watch->GetNotifyMessage(), msg::WM_BUMP_DONE);

  // Start All takes the running Watch item too (it is not pushed twice).
  EXPECT_EQ(StartItems(items, StartFamily::All, {}, queue, 7), 3);
  EXPECT_EQ(queue.GetCount(), 2);
  EXPECT_FALSE(inactive->GetRunning());
  EXPECT_FALSE(delayed->GetRunning());
  EXPECT_TRUE(delayed->GetStartDelayArmed());
  EXPECT_EQ(delayed->GetStatus(), kDelayingStart);
  EXPECT_EQ(delayed->Snapshot().automationCountdown, 65);

  // Selected takes only what is not running.
  EXPECT_EQ(StartItems(items, StartFamily::Selected, {active, inactive}, queue, 7), 0);

  CommandContext context = ItemContext(items);
  AddSelection(context, items, {delayed->GetItemId()});
  EXPECT_TRUE(IsCommandEnabled(cmd::kStopSelected, context));
  EXPECT_TRUE(IsCommandEnabled(cmd::kStartSelected, context));  // armed is not running
  AddSelection(context, items, {inactive->GetItemId()});
  CommandContext inactiveOnly = ItemContext(items);
  AddSelection(inactiveOnly, items, {inactive->GetItemId()});
  EXPECT_FALSE(IsCommandEnabled(cmd::kStartSelected, inactiveOnly));
  EXPECT_FALSE(IsCommandEnabled(cmd::kStopSelected, inactiveOnly));
}

TEST_F(BidCommandsTest, AStartInSlicesTakesWhatOneStartTakes) {
  const BumpList items = {Item(ItemState::Active), Item(ItemState::Inactive),
                          Item(ItemState::Watch), Item(ItemState::Active)};
  StartRun run(StartFamily::All);
  EXPECT_EQ(run.Step(items, 2, queue, 7), 1);
  EXPECT_FALSE(run.Done());
  EXPECT_FALSE(items[2]->GetRunning());
  EXPECT_EQ(run.Step(items, -1, queue, 7), 2);
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(queue.GetCount(), 3);
  EXPECT_EQ(run.Step(items, -1, queue, 7), 0);

  // Selected: the selected rows' items, taken in steps, then started in slices too.
  for (const auto& item : items) item->SetRunning(0);
  queue.Clear();
  queue.SetEnabled(1);
  // The rows of the items, rows 1 and 3 selected: taken two rows a step, then started.
  BidRows rows;
  rows.Rebuild(items);
  rows.Select(1, true);
  rows.Select(3, true);
  StartRun selected(rows, 2);
  EXPECT_EQ(selected.Step(items, 1, queue, 7), 0);  // rows 0 and 1 taken
  EXPECT_FALSE(selected.Done());
  EXPECT_EQ(selected.Step(items, 1, queue, 7), 0);  // rows 2 and 3 taken; item 1 is Inactive
  EXPECT_EQ(selected.Step(items, 1, queue, 7), 1);
  EXPECT_TRUE(selected.Done());
}

// Select Active, Watch or Inactive in slices hands each row of its state by its place, in
// the display order the rows had when the walk began; a sort between two slices, in place or
// aside, moves none of the places it walks, so it looks at each row once and every row of
// the state is selected, however the rows moved, and no other.
TEST_F(BidCommandsTest, SelectByStateInSlicesHandsEveryRowOfItsStateOnceThroughASort) {
  BumpList items;
  for (int i = 0; i < 50; ++i)
    items.push_back(Item(i % 3 == 0 ? ItemState::Active : i % 3 == 1 ? ItemState::Watch : ItemState::Inactive,
                         "k" + std::to_string((i * 37) % 50)));
  BidRows rows;
  rows.Rebuild(items);
  rows.Sort(kKeywordsColumn, true);
  bool ascending = true;
  const std::pair<bool, long> cases[] = {{false, 1}, {false, 7}, {false, 64},
                                         {true, 1},  {true, 7},  {true, 64}};
  for (const auto& [aside, slice] : cases) {
    SCOPED_TRACE(aside ? "sorted aside" : "sorted in place");
    rows.SelectAll(false);
    // Display row -> place when the walk begins.
    const std::shared_ptr<const std::vector<int>> began = rows.SharedOrder();
    std::vector<int> rowAtStart(began->size());
    for (size_t row = 0; row < began->size(); ++row) rowAtStart[static_cast<size_t>((*began)[row])] = static_cast<int>(row);
    SelectRun run(ItemState::Watch);
    std::vector<int> handed;  // display rows as they stood when the walk began
    bool sorted = false;
    while (!run.Done()) {
      run.Step(rows, slice, [&](int place) {
        handed.push_back(rowAtStart[static_cast<size_t>(place)]);
        rows.SelectPlace(place, true);
      });
      if (!sorted && !run.Done()) {
        ascending = !ascending;
        if (aside) {
          RowsSortAside sort(rows, kKeywordsColumn, ascending);
          sort.TakeKeys(rows, -1);
          sort.AwaitOrder();
          ASSERT_TRUE(sort.PutInPlace(rows));
        } else {
          rows.Sort(kKeywordsColumn, ascending);
        }
        ASSERT_NE(rows.SharedOrder(), began);
        sorted = true;
      }
    }
    EXPECT_EQ(run.Looks(), rows.Count()) << slice;
    EXPECT_TRUE(std::adjacent_find(handed.begin(), handed.end(), std::greater_equal<>()) ==
                handed.end())
        << slice;
    std::set<int> watched;
    for (const auto& item : items)
      if (item->GetState() == ItemState::Watch) watched.insert(item->GetItemId());
    const std::vector<int> selected = SelectedIdsOf(rows);
    EXPECT_EQ(std::set<int>(selected.begin(), selected.end()), watched) << slice;
    EXPECT_EQ(selected.size(), watched.size()) << slice;
  }

  // Rows built again between two slices name other items by the same places: the walk
  // looks at the new rows from the first.
  SelectRun run(ItemState::Active);
  run.Step(rows, 20, [&](int place) { rows.SelectPlace(place, true); });
  items.erase(items.begin(), items.begin() + 10);
  rows.Rebuild(items);
  while (!run.Done()) run.Step(rows, 20, [&](int place) { rows.SelectPlace(place, true); });
  EXPECT_EQ(run.Looks(), 20 + rows.Count());
  std::set<int> active;
  for (const auto& item : items)
    if (item->GetState() == ItemState::Active) active.insert(item->GetItemId());
  const std::vector<int> selected = SelectedIdsOf(rows);
  EXPECT_EQ(std::set<int>(selected.begin(), selected.end()), active);
}

// A walk over a million rows looks at each row once, in slices, with the rows sorted between
// them again and again: no look starts over while the rows are those it began on.
TEST_F(BidCommandsTest, ASelectWalkOverAMillionRowsLooksAtEachRowOnce) {
  constexpr int kRows = 1000000;
  auto order = std::make_shared<std::vector<int>>(kRows);
  std::iota(order->begin(), order->end(), 0);
  std::vector<unsigned char> looks(kRows, 0);
  long selected = 0;
  SelectRun run(ItemState::Active);
  const auto takes = [&](int place) {
    ++looks[static_cast<size_t>(place)];
    return place % 2 == 0;
  };
  int sorts = 0;
  std::shared_ptr<const std::vector<int>> shown = order;
  // Ten slices of a tenth each, and a few more at most for a walk that looked again.
  for (int slice = 0; slice < 20 && !run.Done(); ++slice) {
    run.Step(shown, 7, kRows / 10, takes, [&](int) { ++selected; });
    // A sort between the slices: the rows stand in another order (the same build).
    auto sorted = std::make_shared<std::vector<int>>(*shown);
    std::reverse(sorted->begin(), sorted->end());
    shown = std::move(sorted);
    ++sorts;
  }
  ASSERT_TRUE(run.Done());
  EXPECT_EQ(sorts, 10);
  EXPECT_EQ(run.Looks(), kRows);
  EXPECT_EQ(selected, kRows / 2);
  EXPECT_TRUE(std::all_of(looks.begin(), looks.end(), [](unsigned char n) { return n == 1; }));
}

// A slice whose time is used up ends at once; the slices after it go on from there, and
// every item is started once, however the time cuts the start.
TEST_F(BidCommandsTest, AStartSliceEndsWhenItsTimeIsUpAndTheNextGoesOn) {
  BumpList items;
  const int count = static_cast<int>(3 * StartRun::kItemsPerTimeLook + 5);
  for (int i = 0; i < count; ++i) items.push_back(Item(ItemState::Active));
  StartRun run(StartFamily::All);
  int asked = 0;
  const auto outOfTime = [&] { return ++asked % 2 == 1; };  // every other look finds it up
  std::vector<int> started;
  const auto taken = [&](const Bump& item) { started.push_back(item.GetItemId()); };
  EXPECT_EQ(run.Step(items, count, queue, 7, taken, outOfTime),
            static_cast<int>(StartRun::kItemsPerTimeLook));
  EXPECT_FALSE(run.Done());
  int slices = 1;
  while (!run.Done()) {
    run.Step(items, count, queue, 7, taken, outOfTime);
    ++slices;
  }
  EXPECT_GT(slices, 2);
  std::vector<int> every;
  for (const auto& item : items) every.push_back(item->GetItemId());
  EXPECT_EQ(started, every);
  EXPECT_EQ(queue.GetCount(), count);
}

TEST_F(BidCommandsTest, StopAllEmptiesTheQueueDisarmsAndStopsRunningItems) {
  auto waiting = Item(ItemState::Active);
  auto running = Item(ItemState::Active);
  auto armed = Item(ItemState::Watch);
  const BumpList items = {waiting, running, armed};
  waiting->SetRunning(1);
  queue.Push(waiting);
  running->SetRunning(1);  // popped by a worker
  armed->SetStartDelayArmed(1);

  StopSelected(items, {armed->GetItemId()});
  EXPECT_FALSE(armed->GetStartDelayArmed());
  EXPECT_EQ(queue.GetCount(), 1);

  StopEvery(items, queue);
  EXPECT_EQ(queue.GetCount(), 0);
  EXPECT_FALSE(waiting->GetRunning());
  EXPECT_EQ(waiting->GetStatus(), "Stopped");
  EXPECT_TRUE(running->IsStopped());
  EXPECT_TRUE(running->GetRunning());  // its worker ends it at its next step
  EXPECT_EQ(running->TakeChanged(), 1);
}

TEST_F(BidCommandsTest, AutomationTickPushesDueItemsInOrOutOfSchedule) {
  const auto armed = [&](int countdownMinutes, std::uint8_t days, int secondary) {
    auto item = Item(ItemState::Active);
    item->SetMinimumInterval(1);
    item->SetAllDay(1);
    item->SetActiveDays(days);
    item->SetSecondaryEnabled(secondary);
    item->SetSecondaryHours(0);
    item->SetSecondaryMinutes(3);
    item->SetPrimaryHours(0);
    item->SetPrimaryMinutes(countdownMinutes);
    item->ResetAutomationCountdown();
    item->SetStartDelayArmed(1);
    item->TakeChanged();
    return item;
  };
  auto due = armed(1, 0x7F, 0);
  auto later = armed(2, 0x7F, 0);
  auto outside = armed(1, 0, 0);
  auto secondary = armed(1, 0, 1);
  auto runningItem = armed(1, 0x7F, 0);
  runningItem->SetRunning(1);
  auto watchdog = armed(5, 0x7F, 0);
  watchdog->SetWatchdogEnabled(1);
  watchdog->SetWatchdogHours(0);
  watchdog->SetWatchdogMinutes(15);
  watchdog->ArmWatchdog();
  for (int i = 0; i < 14; ++i) watchdog->TickWatchdog();  // one minute left
  auto idle = Item(ItemState::Active);

  const BumpList items = {due, later, outside, secondary, runningItem, watchdog, idle};
  EXPECT_TRUE(TickAll(items, queue));
  EXPECT_TRUE(due->GetRunning());
  EXPECT_FALSE(later->GetRunning());
  EXPECT_EQ(later->Snapshot().automationCountdown, 1);
  EXPECT_FALSE(outside->GetRunning());  // out of schedule: reloaded, not pushed
  EXPECT_EQ(outside->Snapshot().automationCountdown, 1);
  EXPECT_TRUE(secondary->GetRunning());
  EXPECT_EQ(secondary->Snapshot().secondaryActive, 1);
  EXPECT_EQ(runningItem->Snapshot().automationCountdown, 1);  // unchanged while running
  EXPECT_TRUE(watchdog->GetRunning());
  EXPECT_EQ(queue.GetCount(), 3);
  for (const auto& item : {due, later, outside, runningItem}) EXPECT_EQ(item->TakeChanged(), 1);
  EXPECT_EQ(idle->TakeChanged(), 0);

  EXPECT_FALSE(TickAll({idle}, queue));
}

TEST(AutosaveTest, OnlyTheSixtiethTickOfAModifiedTitledDocumentSaves) {
  struct Case {
    bool modified, titled, saves;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    AutosaveCounter counter;
    for (int i = 1; i < 60; ++i) EXPECT_FALSE(counter.Tick(c.modified, c.titled));
    EXPECT_EQ(counter.Tick(c.modified, c.titled), c.saves);
    EXPECT_EQ(counter.Count(), 0);  // the next hour starts either way
  }
}

TEST(DeleteTest, ScriptedAnswersAndARunningItemStopsEverything) {
  const auto list = [] {
    return BumpList{Item(ItemState::Active, "a"), Item(ItemState::Active, "b"),
                    Item(ItemState::Active, "c"), Item(ItemState::Active, "d")};
  };
  const auto ids = [](const BidList& items) {
    std::vector<int> all;
    for (const auto& item : items) all.push_back(item->GetItemId());
    return all;
  };
  struct Case {
    std::vector<YesNoAllChoice> answers;
    int removed;
    int asked;
  } cases[] = {
      {{kChoiceNo, kChoiceYes, kChoiceYesToAll}, 3, 3},
      {{kChoiceYes, kChoiceNoToAll}, 1, 2},
      {{kChoiceNo, kChoiceNo, kChoiceNo, kChoiceNo}, 0, 4},
  };
  for (const Case& c : cases) {
    BidList items = list();
    std::vector<std::string> questions;
    const DeleteOutcome outcome =
        DeleteItems(items, ids(items), [&](const std::string& question, bool several) {
          EXPECT_TRUE(several);
          questions.push_back(question);
          return c.answers[questions.size() - 1];
        });
    EXPECT_EQ(outcome.removed, c.removed);
    EXPECT_EQ(static_cast<int>(questions.size()), c.asked);
    EXPECT_EQ(static_cast<int>(items.size()), 4 - c.removed);
  }
  EXPECT_EQ(DeleteQuestion("blue"), "Are you sure you want to delete \"blue\" ?");

  // The last selected item is armed: nothing goes, nothing is asked.
  BidList items = list();
  items[3]->SetStartDelayArmed(1);
  const DeleteOutcome outcome = DeleteItems(items, ids(items), [](const std::string&, bool) {
    ADD_FAILURE() << "asked";
    return kChoiceYes;
  });
  EXPECT_TRUE(outcome.blocked);
  EXPECT_EQ(items.size(), 4u);
}

// The alert flashes while some item needs a change and the option is on: each pass and
// each change of the option starts it or stops it once.
TEST(TrayAlertTest, TheAlertFollowsPendingChangesAndTheOptionAtOnce) {
  const struct {
    bool needChange, enabled;
    unsigned posted;
    int active;
  } steps[] = {
      {true, true, msg::WM_TRAY_ALERT_START, 1},
      {true, true, 0, 1},
      {false, true, msg::WM_TRAY_ALERT_STOP, 0},
      {false, true, 0, 0},
      {true, false, 0, 0},                         // switched off: nothing flashes
      {true, true, msg::WM_TRAY_ALERT_START, 1},   // ticked while a change is pending
      {true, false, msg::WM_TRAY_ALERT_STOP, 0},   // unticked while it flashes
      {false, false, 0, 0},
      {false, true, 0, 0},                         // ticked with nothing pending
  };
  int active = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(TrayAlertStep(steps[i].needChange, steps[i].enabled, active), steps[i].posted) << i;
    EXPECT_EQ(active, steps[i].active) << i;
  }
}

TEST(ItemTextsTest, SecretsMasked) {
  EXPECT_EQ(InfoText("hunter2", "tok", "client", false),
            "Password: ********\nGoogle Token: ********\nClient Username: client");
  EXPECT_EQ(InfoText("hunter2", "tok", "client", true), "hunter2, tok, client");
  EXPECT_EQ(InfoText("", "", "c", false), "Password: \nGoogle Token: \nClient Username: c");
  EXPECT_EQ(InfoText("", "", "c", true), ", , c");
}

TEST(SetStatesTest, OnlyDifferingItemsChangeAndTheCycleWraps) {
  const BumpList items = {Item(ItemState::Active), Item(ItemState::Watch)};
  EXPECT_TRUE(SetAllStates(items, ItemState::Watch));
  EXPECT_EQ(items[0]->TakeChanged(), 1);
  EXPECT_EQ(items[1]->TakeChanged(), 0);
  EXPECT_FALSE(SetAllStates(items, ItemState::Watch));
  EXPECT_EQ(NextState(ItemState::Active), ItemState::Watch);
  EXPECT_EQ(NextState(ItemState::Watch), ItemState::Inactive);
  EXPECT_EQ(NextState(ItemState::Inactive), ItemState::Active);
}

}  // namespace
}  // namespace halvory::ui

namespace halvory::ui {
namespace {

TEST(BidRowsTest, SortingMovesTheIndexAndRowsAreFoundByIdAfterIt) {
  BumpList items;
  for (const char* keyword : {"delta", "alpha", "charlie", "bravo"})
    items.push_back(Item(ItemState::Active, keyword));
  BidRows rows;
  rows.Rebuild(items);
  rows.Sort(kKeywordsColumn, true);
  std::vector<std::string> shown;
  for (int r = 0; r < rows.Count(); ++r) shown.push_back(rows.Text(r, kKeywordsColumn));
  EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.RowOf(rows.Row(r).itemId), r);

  // A changed item reports the row it is shown on.
  items[0]->SetStatus("changed");  // "delta", the last row
  EXPECT_EQ(rows.Update().changedRows, std::vector<int>{3});
  EXPECT_EQ(rows.Text(3, kActivityStatusColumn), "changed");
  rows.Sort(kKeywordsColumn, false);
  EXPECT_EQ(rows.Text(0, kKeywordsColumn), "delta");
  EXPECT_EQ(rows.RowOf(items[0]->GetItemId()), 0);
  EXPECT_EQ(rows.RowOf(-5), -1);
}

// A sort moves the marks of the rows with their items: the same items are selected after
// it, and the same item has the focus, whichever rows they were on; rows that no item is
// on carry no mark over.
TEST(BidRowsTest, ASortKeepsTheSelectionAndTheFocusWithTheirItems) {
  BumpList items;
  for (const char* keyword : {"delta", "alpha", "charlie", "bravo", "echo", "alpha"}) {
    items.push_back(Item(ItemState::Active, keyword));
    items.back()->SetClicks(static_cast<int>(items.size()) % 3);
  }
  BidRows rows;
  rows.Rebuild(items);
  const auto idsOf = [&](const std::vector<int>& marked) {
    std::set<int> ids;
    for (const int row : marked) ids.insert(rows.Row(row).itemId);
    return ids;
  };
  struct Case {
    int column;
    bool ascending;
    RowMarks marks;
  };
  const Case cases[] = {
      {kKeywordsColumn, true, {{0, 2}, 0}},
      {kKeywordsColumn, false, {{1, 5}, 3}},  // the two "alpha" rows, each one's own
      {23, true, {{0, 1, 2, 3, 4, 5}, 5}},    // clicks: ties keep their order
      {23, false, {{4}, -1}},
      {kKeywordsColumn, true, {{}, 2}},
  };
  for (const Case& c : cases) {
    const std::set<int> selected = idsOf(c.marks.selected);
    const int focused = c.marks.focus < 0 ? -1 : rows.Row(c.marks.focus).itemId;
    const RowMarks after = rows.SortKeepingMarks(c.marks, c.column, c.ascending);
    EXPECT_TRUE(std::is_sorted(after.selected.begin(), after.selected.end()));
    EXPECT_EQ(after.selected.size(), c.marks.selected.size());
    EXPECT_EQ(idsOf(after.selected), selected) << c.column << " " << c.ascending;
    EXPECT_EQ(after.focus < 0 ? -1 : rows.Row(after.focus).itemId, focused);
  }
  // The order is the plain sort's.
  BidRows plain;
  plain.Rebuild(items);
  rows.Rebuild(items);
  plain.Sort(kKeywordsColumn, false);
  rows.SortKeepingMarks({{1}, 1}, kKeywordsColumn, false);
  for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.Row(r).itemId, plain.Row(r).itemId);
  // Marks beyond the rows are dropped.
  EXPECT_EQ(rows.SortKeepingMarks({{-1, 6, 40}, 9}, kKeywordsColumn, true), RowMarks{});
}

// The focus and the anchor are the rows' own: each stays with its row's item through a sort
// in place and a sort aside, rows out of range count as none, and a rebuild lets go of both.
TEST(BidRowsTest, TheFocusAndTheAnchorStayWithTheirItemsThroughEverySort) {
  BumpList items;
  for (int i = 0; i < 300; ++i)
    items.push_back(Item(ItemState::Active, "k" + std::to_string((i * 37) % 101)));
  BidRows rows;
  rows.Rebuild(items);
  EXPECT_EQ(rows.Cursor(), RowCursor{});
  rows.SetCursor({.focus = 7, .anchor = 250});
  const int focusId = rows.Row(7).itemId, anchorId = rows.Row(250).itemId;
  const auto idsOf = [&](const RowCursor& cursor) {
    return std::pair(cursor.focus < 0 ? -1 : rows.Row(cursor.focus).itemId,
                     cursor.anchor < 0 ? -1 : rows.Row(cursor.anchor).itemId);
  };
  rows.Sort(kKeywordsColumn, false);
  EXPECT_EQ(idsOf(rows.Cursor()), std::pair(focusId, anchorId));
  EXPECT_NE(rows.Cursor(), (RowCursor{.focus = 7, .anchor = 250}));
  RowsSortAside aside(rows, kKeywordsColumn, true);
  ASSERT_TRUE(aside.TakeKeys(rows, -1));
  aside.AwaitOrder();
  ASSERT_TRUE(aside.PutInPlace(rows));
  EXPECT_EQ(idsOf(rows.Cursor()), std::pair(focusId, anchorId));
  rows.SetCursor({.focus = 300, .anchor = -5});
  EXPECT_EQ(rows.Cursor(), RowCursor{});
  rows.SetCursor({.focus = 3, .anchor = 4});
  rows.Rebuild(items);
  EXPECT_EQ(rows.Cursor(), RowCursor{});
}

// The choices of keys and clicks carried out a few rows at a time leave every row as the same
// choices carried out at once: a long range waits and is taken in steps, a flip or another
// range given meanwhile comes after it, and a choice that clears the rest lets go of what
// waits. Random choices, steps of random sizes between them.
TEST(RowChoicesTest, ChoicesTakenInStepsLeaveWhatTheyLeaveAtOnce) {
  BumpList items;
  for (int i = 0; i < 400; ++i) items.push_back(Item(ItemState::Active));
  std::mt19937 random(85);
  const auto pick = [&](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  for (int round = 0; round < 100; ++round) {
    BidRows stepped, whole;
    stepped.Rebuild(items);
    whole.Rebuild(items);
    RowChoices inSteps(30), atOnce(1 << 30);
    bool waited = false;
    for (int choice = 0; choice < 12; ++choice) {
      RowChoice c;
      switch (pick(5)) {
        case 0:
          c = {.kind = RowChoice::kOnly, .row = pick(400)};
          break;
        case 1:
          c = {.kind = RowChoice::kToggle, .row = pick(400)};
          break;
        case 2:
          c = {.kind = RowChoice::kClear};
          break;
        default: {
          const int a = pick(400), b = pick(400);
          c = {.kind = RowChoice::kRange,
               .from = std::min(a, b),
               .to = std::max(a, b),
               .add = pick(2) == 1};
        }
      }
      inSteps.Make(stepped, c);
      atOnce.Make(whole, c);
      waited = waited || inSteps.Waiting();
      EXPECT_FALSE(atOnce.Waiting());
      if (pick(2) == 0) inSteps.Step(stepped, pick(40));
    }
    while (inSteps.Step(stepped, pick(40) + 1)) {
    }
    ASSERT_EQ(SelectedIdsOf(stepped), SelectedIdsOf(whole)) << "round " << round;
    ASSERT_EQ(stepped.SelectedCount(), whole.SelectedCount());
    if (round == 0) {
      EXPECT_TRUE(waited);
    }
  }
  // A step looks at the clock every few rows and ends when it says so.
  BidRows rows;
  rows.Rebuild(items);
  RowChoices choices(10);
  ASSERT_TRUE(choices.Make(rows, {.kind = RowChoice::kRange, .from = 0, .to = 399}));
  int looks = 0;
  EXPECT_TRUE(choices.Step(rows, -1, [&] { return ++looks == 2; }));
  EXPECT_EQ(rows.SelectedCount(), 2 * static_cast<int>(BidRows::kRowsPerTimeLook));
  EXPECT_FALSE(choices.Step(rows, -1));
  EXPECT_EQ(rows.SelectedCount(), 400);
}

// A choice placed before the rows were built again (a click that waited behind a Delete)
// chooses nothing of the new rows: its places named other items; one placed before a sort
// still chooses its items, and a choice of no rows (a click beside them) still clears.
TEST(RowChoicesTest, AChoicePlacedBeforeTheRowsWereBuiltAgainChoosesNothing) {
  BumpList items;
  for (int i = 0; i < 50; ++i) items.push_back(Item(ItemState::Active));
  for (const RowChoice& c : {RowChoice{.kind = RowChoice::kOnly, .row = 4},
                             RowChoice{.kind = RowChoice::kToggle, .row = 4},
                             RowChoice{.kind = RowChoice::kRange, .from = 2, .to = 9}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    BidRows rows;
    rows.Rebuild(items);
    rows.Select(1, true);
    RowChoices choices(1 << 30);
    RowChoices::Placed placed = RowChoices::Place(rows, c);
    BumpList fewer(items.begin() + 3, items.end());
    rows.Rebuild(fewer);
    rows.Select(1, true);
    const std::vector<int> before = SelectedIdsOf(rows);
    choices.Make(rows, std::move(placed));
    EXPECT_EQ(SelectedIdsOf(rows), before);

    rows.Rebuild(items);
    const int chosen = rows.Row(4).itemId;
    placed = RowChoices::Place(rows, {.kind = RowChoice::kOnly, .row = 4});
    rows.Sort(kKeywordsColumn, false);
    choices.Make(rows, std::move(placed));
    EXPECT_EQ(SelectedIdsOf(rows), std::vector<int>{chosen});
    placed = RowChoices::Place(rows, {.kind = RowChoice::kClear});
    rows.Rebuild(items);
    rows.Select(2, true);
    choices.Make(rows, std::move(placed));
    EXPECT_EQ(rows.SelectedCount(), 0);
  }
}

// The longest range the view selects at once (its kItemsPerSelectSlice).
constexpr int kRangeAtOnce = 20000;

// Where the keys go in each view mode, on `count` rows: Details a row down for "next"; the
// icons along their lanes (the next item across a line of Large and Small Icons, down a
// column of List). The icons laid out in a window of 800 x 600 pixels.
struct ModeKeys {
  int command;
  std::function<int(int from)> next;
  std::function<int()> home;
};
ModeKeys KeysOf(int command, int count) {
  if (command == cmd::kViewDetails)
    return {command, [count](int from) { return DetailsMoved(from, ListKey::kDown, count, 20); },
            [count] { return DetailsMoved(0, ListKey::kHome, count, 20); }};
  const IconMode mode = command == cmd::kViewLargeIcons   ? IconMode::kLarge
                        : command == cmd::kViewSmallIcons ? IconMode::kSmall
                                                          : IconMode::kList;
  auto layout = std::make_shared<IconLayout>(mode, IconFont{7, 16});
  layout->Resize(800, 600);
  layout->SetCount(count);
  const IconKey next = mode == IconMode::kList ? IconKey::kDown : IconKey::kRight;
  return {command, [layout, next](int from) { return layout->Moved(from, next); },
          [layout] { return layout->Moved(-1, IconKey::kHome); }};
}

// A range given in one view mode ends as given whatever mode shows it: the rows keep the
// selection, the focus and the anchor, and each mode only says where a key takes the focus.
// On 1 000 rows, in every pair of modes: Home and Shift+next twice (rows 0 to 2), then in the
// other mode Shift+next (0 to 3) or a Shift click on row 5 (0 to 5); Home and Shift+next three
// times (0 to 3), then Shift+next in the other (0 to 4); Shift+next twice in one, a look at
// the other, back in the first Shift+next (0 to 3).
TEST(RowChoicesTest, ARangeGivenInOneModeEndsAsGivenInAnother) {
  constexpr int kRows = 1000;
  BumpList items;
  for (int i = 0; i < kRows; ++i) items.push_back(Item(ItemState::Active));
  const int modes[] = {cmd::kViewDetails, cmd::kViewLargeIcons, cmd::kViewSmallIcons,
                       cmd::kViewList};
  const auto range = [](int from, int to) {
    std::vector<int> rows;
    for (int row = from; row <= to; ++row) rows.push_back(row);
    return rows;
  };
  for (const int first : modes) {
    for (const int second : modes) {
      if (first == second) continue;
      SCOPED_TRACE(testing::Message() << "from " << first << " to " << second);
      const ModeKeys a = KeysOf(first, kRows), b = KeysOf(second, kRows);
      BidRows rows;
      rows.Rebuild(items);
      RowChoices choices(kRangeAtOnce);
      const auto key = [&](const ModeKeys& mode, bool home) {
        RowCursor cursor = rows.Cursor();
        const RowChoice choice =
            ChooseByKey(cursor, home ? mode.home() : mode.next(cursor.focus), !home, false);
        rows.SetCursor(cursor);
        choices.Make(rows, choice);
      };
      const auto selected = [&] {
        std::vector<int> marked;
        for (int row = 0; row < rows.Count(); ++row)
          if (rows.Selected(row)) marked.push_back(row);
        return marked;
      };
      struct Sequence {
        const char* name;
        std::function<void()> steps;
        std::vector<int> expected;
      };
      const Sequence sequences[] = {
          {"two in the first, one in the second",
           [&] {
             key(a, true);
             key(a, false);
             key(a, false);
             key(b, false);
           },
           range(0, 3)},
          {"two in the first, a Shift click in the second",
           [&] {
             key(a, true);
             key(a, false);
             key(a, false);
             RowCursor cursor = rows.Cursor();
             const RowChoice choice = ChooseByClick(cursor, {.onRow = true, .shift = true}, 5);
             rows.SetCursor(cursor);
             choices.Make(rows, choice);
           },
           range(0, 5)},
          {"three in the first, one in the second",
           [&] {
             key(a, true);
             key(a, false);
             key(a, false);
             key(a, false);
             key(b, false);
           },
           range(0, 4)},
          {"two in the first, the second shown, one more in the first",
           [&] {
             key(a, true);
             key(a, false);
             key(a, false);
             (void)KeysOf(second, kRows);
             key(a, false);
           },
           range(0, 3)},
      };
      for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        rows.Rebuild(items);
        choices.Drop();
        sequence.steps();
        EXPECT_FALSE(choices.Waiting());
        EXPECT_EQ(selected(), sequence.expected);
        EXPECT_EQ(rows.Cursor().anchor, 0);
      }
    }
  }
}

// A Shift range of many rows given in one mode waits and is taken in steps; keys given
// meanwhile in another mode reach from the same anchor, and the rows end as the last
// choice leaves them: Shift+End from row 10 of 40 000 in Small Icons, two steps taken, then
// in Details Shift+Up (rows 10 to 39 998) and Ctrl+Space (39 998 flipped back).
TEST(RowChoicesTest, ALongRangeGoesOnInAnyModeAndWhatComesAfterFollowsIt) {
  constexpr int kRows = 40000;
  BumpList items;
  for (int i = 0; i < kRows; ++i) items.push_back(Item(ItemState::Active));
  BidRows rows;
  rows.Rebuild(items);
  RowChoices choices(kRangeAtOnce);
  IconLayout small(IconMode::kSmall, IconFont{7, 16});
  small.Resize(800, 600);
  small.SetCount(kRows);
  rows.SetCursor({.focus = 10, .anchor = 10});
  RowCursor cursor = rows.Cursor();
  ASSERT_TRUE(choices.Make(rows, ChooseByKey(cursor, small.Moved(10, IconKey::kEnd), true, false)));
  rows.SetCursor(cursor);
  choices.Step(rows, 5000);
  choices.Step(rows, 5000);
  ASSERT_TRUE(choices.Waiting());
  cursor = rows.Cursor();
  const int up = DetailsMoved(cursor.focus, ListKey::kUp, kRows, 20);
  ASSERT_TRUE(choices.Make(rows, ChooseByKey(cursor, up, true, false)));
  rows.SetCursor(cursor);
  EXPECT_EQ(rows.Cursor(), (RowCursor{.focus = kRows - 2, .anchor = 10}));
  ASSERT_TRUE(choices.Make(rows, ToggleFocus(rows.Cursor())));
  while (choices.Step(rows, 7000)) {
  }
  EXPECT_EQ(rows.SelectedCount(), kRows - 2 - 10);
  EXPECT_TRUE(rows.Selected(10));
  EXPECT_TRUE(rows.Selected(kRows - 3));
  EXPECT_FALSE(rows.Selected(kRows - 2));
  EXPECT_FALSE(rows.Selected(kRows - 1));
  EXPECT_FALSE(rows.Selected(9));
}

// A range of many rows chooses the items its rows showed when it was given, whatever
// comes before its steps: a sort in place or aside, put in place between its placing and
// its making (a range given while a sort waits ahead of it), after its making, or after some
// of its steps, leaves the same items selected as no sort does; rows built again at those
// times (in another order: its places name other items now) leave nothing of it selected.
TEST(RowChoicesTest, ARangeChoosesTheItemsItWasGivenOnWhateverSortComesBeforeItsSteps) {
  constexpr int kRows = 3000, kFrom = 500, kTo = 2499;
  BumpList items;
  for (int i = 0; i < kRows; ++i) {
    items.push_back(Item(ItemState::Active, "k" + std::to_string((i * 7919) % 1009)));
    items.back()->SetClicks((i * 31) % 97);
  }
  const BumpList reversed(items.rbegin(), items.rend());
  enum class Change { kNone, kSort, kSortAside, kRebuild };
  enum class When { kAfterPlace, kAfterMake, kAfterSteps };
  struct Case {
    Change change;
    When when;
  };
  std::vector<Case> cases = {{Change::kNone, When::kAfterPlace}};
  for (const Change change : {Change::kSort, Change::kSortAside, Change::kRebuild})
    for (const When when : {When::kAfterPlace, When::kAfterMake, When::kAfterSteps})
      cases.push_back({change, when});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "change " << static_cast<int>(c.change) << " when "
                                    << static_cast<int>(c.when));
    BidRows rows;
    rows.Rebuild(items);
    rows.Sort(kKeywordsColumn, true);  // display rows apart from places
    std::vector<int> expected;
    for (int row = kFrom; row <= kTo; ++row) expected.push_back(rows.Row(row).itemId);
    const auto change = [&] {
      switch (c.change) {
        case Change::kNone:
          break;
        case Change::kSort:
          rows.Sort(kKeywordsColumn, false);
          break;
        case Change::kSortAside: {
          RowsSortAside aside(rows, 23, true);
          ASSERT_TRUE(aside.TakeKeys(rows, -1));
          aside.AwaitOrder();
          ASSERT_TRUE(aside.PutInPlace(rows));
          break;
        }
        case Change::kRebuild:
          rows.Rebuild(reversed);
          expected.clear();
          break;
      }
    };
    RowChoices choices(100);
    RowChoices::Placed placed =
        RowChoices::Place(rows, {.kind = RowChoice::kRange, .from = kFrom, .to = kTo});
    if (c.when == When::kAfterPlace) change();
    ASSERT_TRUE(choices.Make(rows, std::move(placed)) || c.change == Change::kRebuild);
    if (c.when == When::kAfterMake) change();
    if (c.when == When::kAfterSteps) {
      choices.Step(rows, 300);
      choices.Step(rows, 300);
      change();
    }
    while (choices.Step(rows, 300)) {
    }
    std::vector<int> selected = SelectedIdsOf(rows);
    std::sort(selected.begin(), selected.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
  }
}

TEST(BidRowsTest, ASortInPiecesGivesTheOrderOfOneStableSort) {
  BumpList items;
  for (int i = 0; i < 53; ++i) {
    items.push_back(Item(ItemState::Active, "k" + std::to_string(i % 7)));
    items.back()->SetClicks(i % 4);
  }
  struct Case {
    int column;
    bool ascending;
  };
  for (const Case c : {Case{kKeywordsColumn, true}, Case{kKeywordsColumn, false}, Case{23, true},
                       Case{23, false}}) {
    BidRows whole, pieces;
    whole.Rebuild(items);
    pieces.Rebuild(items);
    whole.Sort(c.column, c.ascending);
    int steps = 0;
    pieces.Sort(
        c.column, c.ascending, [&](long) { ++steps; }, 4);
    EXPECT_GT(steps, 53 / 4) << c.column;
    for (int r = 0; r < whole.Count(); ++r) {
      EXPECT_EQ(pieces.Row(r).itemId, whole.Row(r).itemId) << c.column << " row " << r;
      EXPECT_EQ(pieces.RowOf(pieces.Row(r).itemId), r);
    }
    // Equal keys keep the items' order.
    for (int r = 1; r < whole.Count(); ++r) {
      if (CompareItems(whole.Row(r - 1).item, whole.Row(r).item, c.column, c.ascending) == 0) {
        EXPECT_LT(whole.Row(r - 1).itemId, whole.Row(r).itemId);
      }
    }
  }
}

TEST(BidRowsTest, RowsBuiltInRoomMadeOnAnotherThreadAreThoseOfAPlainBuild) {
  BumpList items;
  for (int i = 0; i < 30; ++i) items.push_back(Item(ItemState::Watch, "k" + std::to_string(i % 4)));
  BidRows plain, reserved;
  plain.Rebuild(items);
  std::thread([&] { reserved.Reserve(items.size()); }).join();
  reserved.Rebuild(items);
  reserved.Sort(kKeywordsColumn, true);
  plain.Sort(kKeywordsColumn, true);
  ASSERT_EQ(reserved.Count(), plain.Count());
  for (int r = 0; r < plain.Count(); ++r) {
    EXPECT_EQ(reserved.Row(r).itemId, plain.Row(r).itemId) << r;
    EXPECT_EQ(reserved.RowOf(plain.Row(r).itemId), r);
  }
  EXPECT_EQ(reserved.Counts().bids, 30);
  // Built again from fewer items, in the room the first build left: nothing of the
  // items gone is found any more.
  const BumpList fewer(items.begin(), items.begin() + 10);
  reserved.Rebuild(fewer);
  EXPECT_EQ(reserved.Count(), 10);
  EXPECT_EQ(reserved.Counts().bids, 10);
  for (size_t i = 0; i < items.size(); ++i) {
    const int id = items[i]->Snapshot().itemId;
    EXPECT_EQ(reserved.RowOf(id) >= 0, i < 10) << i;
    EXPECT_EQ(reserved.ItemById(id) != nullptr, i < 10) << i;
  }
}

TEST(BidRowsTest, RowsReplacedAsideAreThoseOfAPlainBuildAndTheOldOnesGo) {
  BumpList items;
  for (int i = 0; i < 60; ++i) {
    items.push_back(Item(ItemState::Watch, "k" + std::to_string(i % 9)));
    items.back()->SetClicks(i % 5);
  }
  items[41]->SetStatusCode(StatusCode::ChangeNeeded);
  struct Case {
    int column;
    bool ascending;
    size_t count;
  };
  for (const Case c : {Case{kKeywordsColumn, false, 60}, Case{23, true, 60},
                       Case{kKeywordsColumn, true, 30}, Case{kKeywordsColumn, true, 0}}) {
    const BumpList some(items.begin(), items.begin() + static_cast<long>(c.count));
    BidRows plain;
    const bool plainNeedChange = plain.Rebuild(some);
    if (!some.empty()) plain.Sort(c.column, c.ascending);
    // The rows shown before, of items only they still hold.
    BidRows rows;
    std::weak_ptr<Bump> oldItem;
    {
      BumpList old = {Item(ItemState::Active, "old")};
      oldItem = old[0];
      rows.Rebuild(old);
    }
    const bool needChange = ReplaceRowsAside(rows, some, c.column, c.ascending, [](int) {});
    EXPECT_EQ(needChange, plainNeedChange) << c.count;
    EXPECT_EQ(needChange, c.count > 41) << c.count;
    ASSERT_EQ(rows.Count(), plain.Count());
    for (int r = 0; r < plain.Count(); ++r) {
      EXPECT_EQ(rows.Row(r).itemId, plain.Row(r).itemId) << c.column << " row " << r;
      EXPECT_EQ(rows.RowOf(plain.Row(r).itemId), r);
    }
    EXPECT_EQ(rows.Counts().bids, static_cast<int>(c.count));
    // The old rows were let go of, and the item only they held with them.
    JoinBackgroundReleases();
    EXPECT_TRUE(oldItem.expired()) << c.count;
  }
}

// The process's resident memory, in bytes.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(BidRowsTest, RoomMadeOnAnotherThreadHasItsMemoryTakenThere) {
  // Room for the rows made aside is memory taken there, not on the first write of each
  // row: the window thread that builds them then faults none of it in.
  constexpr size_t kRows = 20000;
  // No release of another test gives memory back meanwhile.
  JoinBackgroundReleases();
  const long before = ResidentBytes();
  BidRows rows;
  std::thread([&] { rows.Reserve(kRows); }).join();
  EXPECT_GE(ResidentBytes() - before, static_cast<long>(kRows * sizeof(BidRow) * 9 / 10));

  // The rows built and sorted in it, in pieces, again after a build of fewer: each sort
  // is that of a plain build.
  BumpList items;
  for (size_t i = 0; i < 40; ++i)
    items.push_back(Item(ItemState::Watch, "k" + std::to_string(i % 6)));
  for (const size_t count : {size_t{40}, size_t{17}}) {
    const BumpList some(items.begin(), items.begin() + static_cast<long>(count));
    BidRows plain;
    plain.Rebuild(some);
    plain.Sort(kKeywordsColumn, false);
    rows.Rebuild(some);
    rows.Sort(
        kKeywordsColumn, false, [](long) {}, 3);
    ASSERT_EQ(rows.Count(), plain.Count());
    for (int r = 0; r < plain.Count(); ++r) {
      EXPECT_EQ(rows.Row(r).itemId, plain.Row(r).itemId) << count << " row " << r;
      EXPECT_EQ(rows.RowOf(plain.Row(r).itemId), r) << count;
    }
  }
}

TEST(RowMemoryTest, MemoryTakenNowIsResidentAndKeepsWhatItHeld) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = 64 * page;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(mapped);
  // Written at both ends, the block between starting and ending inside a page.
  std::memset(base, 0x5a, page);
  std::memset(base + bytes - page, 0xa5, page);
  TakeMemoryNow(base + 100, bytes - 200);
  std::vector<unsigned char> resident(bytes / page);
  ASSERT_EQ(mincore(base, bytes, resident.data()), 0);
  for (size_t p = 0; p < resident.size(); ++p) EXPECT_TRUE(resident[p] & 1) << "page " << p;
  for (size_t i = 0; i < page; ++i) {
    ASSERT_EQ(base[i], 0x5a) << i;
    ASSERT_EQ(base[bytes - page + i], 0xa5) << i;
  }
  EXPECT_EQ(base[page * 10], 0);
  munmap(mapped, bytes);
}

// The memory is asked for a piece at a time, so that the system's hold on the process's
// map while it clears pages never lasts a gigabyte: the requests cover the block's pages
// once, in order, none over kTakenPerRequest; when one is refused, the pages from there on
// are taken by writes, what they held unchanged.
TEST(RowMemoryTest, MemoryIsTakenInRequestsOfAFewMegabytesAndByWritesWhereOneIsRefused) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = 5 * kTakenPerRequest + 7 * page;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(mapped);
  for (const int refused : {-1, 2}) {
    base[page * 3 + 5] = 0x77;
    std::vector<std::pair<unsigned char*, size_t>> requests;
    TakeMemoryNow(base + 100, bytes - 200, [&](void* address, size_t length) {
      if (static_cast<int>(requests.size()) == refused) return false;
      requests.emplace_back(static_cast<unsigned char*>(address), length);
      return true;
    });
    unsigned char* next = base;
    for (const auto& [address, length] : requests) {
      EXPECT_EQ(address, next) << "refused " << refused;
      EXPECT_GT(length, 0U);
      EXPECT_LE(length, kTakenPerRequest);
      next = address + length;
    }
    if (refused < 0) {
      EXPECT_EQ(next, base + bytes);
      EXPECT_GE(requests.size(), 6U);
    } else {
      ASSERT_EQ(requests.size(), static_cast<size_t>(refused));
      // The rest was written: every page of it is resident.
      const size_t first = static_cast<size_t>(next - base) / page;
      std::vector<unsigned char> resident(bytes / page);
      ASSERT_EQ(mincore(base, bytes, resident.data()), 0);
      for (size_t p = first; p < resident.size(); ++p) EXPECT_TRUE(resident[p] & 1) << "page " << p;
    }
    EXPECT_EQ(base[page * 3 + 5], 0x77);
  }
  munmap(mapped, bytes);
}

TEST(BidRowsTest, StepsOfABurstGoOnUntilTheSweepHasLookedAtEveryRow) {
  BumpList items;
  for (int i = 0; i < 5; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  BidRows rows;
  rows.Rebuild(items);
  for (const auto& item : items) item->NotifyChanged();
  // Steps of two rows, one row rewritten by the whole burst.
  BidRows::Pass pass = rows.Update(1, 2);
  EXPECT_TRUE(pass.sweepGoesOn);
  pass = rows.Update(0, 2, false);
  EXPECT_TRUE(pass.sweepGoesOn);
  EXPECT_TRUE(pass.changedRows.empty());
  pass = rows.Update(0, 2, false);
  // The sweep is over; the rows still changed wait for the next burst.
  EXPECT_FALSE(pass.sweepGoesOn);
  EXPECT_TRUE(pass.more);
  for (int burst = 0; burst < 4; ++burst) EXPECT_EQ(rows.Update(1, 5).changedRows.size(), 1u);
  EXPECT_FALSE(rows.Update(1, 5).more);
}

// Every item changed at once (a Stop All): a sweep rewrites the rows on screen only, and
// is done; the rows off screen count by their items' new statuses and show them, and sort
// by them, when they are read.
TEST(BidRowsTest, AChangeOfEveryItemRewritesOnlyTheRowsOnScreen) {
  BumpList items;
  for (int i = 0; i < 40; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  BidRows rows;
  rows.Rebuild(items);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->SetStatusCode(i % 3 == 0 ? StatusCode::Failed : StatusCode::OnTarget);
    items[i]->SetStatus(i % 3 == 0 ? "Stopped" : "On target");
  }
  const auto onScreen = [](int row) { return row >= 10 && row < 15; };
  const BidRows::Pass pass = rows.Update(200, -1, true, {}, onScreen);
  EXPECT_EQ(pass.changedRows, (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_FALSE(pass.more);
  EXPECT_FALSE(rows.Update(200, -1, true, {}, onScreen).more);  // nothing is left changed
  const ItemCounts fresh = CountItems(items);
  EXPECT_EQ(pass.counts.inError, fresh.inError);
  EXPECT_EQ(pass.counts.onTarget, fresh.onTarget);
  EXPECT_EQ(rows.Text(31, kActivityStatusColumn), "On target");
  EXPECT_EQ(rows.Text(30, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(rows.Text(0, kActivityStatusColumn), "Stopped");
  // Sorted by status, the rows off screen go by what their items show now.
  rows.Sort(kActivityStatusColumn, true);
  for (int row = 0; row < 14; ++row) EXPECT_EQ(rows.Text(row, kActivityStatusColumn), "On target");
  for (int row = 27; row < 40; ++row) EXPECT_EQ(rows.Text(row, kActivityStatusColumn), "Stopped");
}

// The changed rows of a span (those on screen, a dialog about to open over them) are
// rewritten at once, each counted as a sweep counts it: the sweep after it rewrites the
// changed rows outside the span alone, and its counts are those of a fresh count.
TEST(BidRowsTest, TheChangedRowsOfASpanAreRewrittenAtOnceAndTheSweepTakesTheRest) {
  BumpList items;
  for (int i = 0; i < 40; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  BidRows rows;
  rows.Rebuild(items);
  rows.Update();
  for (const int i : {5, 12, 13, 30}) {
    items[static_cast<size_t>(i)]->SetStatusCode(StatusCode::Failed);
    items[static_cast<size_t>(i)]->SetStatus("Stopped");
    items[static_cast<size_t>(i)]->SetChanged(1);
  }
  EXPECT_EQ(rows.RewriteChanged(10, 15), (std::vector<int>{12, 13}));
  EXPECT_EQ(rows.Text(12, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(rows.Text(13, kActivityStatusColumn), "Stopped");
  EXPECT_NE(rows.Text(5, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(rows.Counts().inError, 2);
  const BidRows::Pass pass = rows.Update();
  EXPECT_EQ(pass.changedRows, (std::vector<int>{5, 30}));
  EXPECT_EQ(pass.counts.inError, CountItems(items).inError);
  EXPECT_EQ(pass.counts.onTarget, CountItems(items).onTarget);
  EXPECT_TRUE(rows.RewriteChanged(-5, 100).empty());
}

// A worker writing an item holds the item's lock, and runs below the window thread: off
// the cores for as long as other work wants them. The window thread never waits for it: a
// pass and a rewrite of the rows on screen leave such an item's row as it was, and its
// flag for a later pass, which takes it once the worker is done.
TEST(BidRowsTest, ARowWhoseItemAWorkerWritesIsLeftForALaterPassWithoutWaitingForIt) {
  BumpList items;
  for (int i = 0; i < 6; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  BidRows rows;
  rows.Rebuild(items);
  rows.Update();
  // Row 1 on screen, taken by a pass; row 3 off screen, counted by its status; row 4 on
  // screen, rewritten at once.
  const std::vector<size_t> written = {1, 3, 4};
  for (const size_t i : written) {
    items[i]->SetStatusCode(StatusCode::Failed);
    items[i]->SetStatus("Stopped");
  }
  const auto onScreen = [](int row) { return row != 3; };
  platform::Event holding, done;
  bool waitedFor = false;  // the worker gave up waiting: the window had waited for it
  std::thread worker([&] {
    items[1]->WithResults([&] {
      items[3]->WithResults([&] {
        items[4]->WithResults([&] {
          holding.Set();
          // A limit that only ends a wait for the worker, which the old rows made.
          waitedFor = !done.Wait(std::chrono::seconds(30));
        });
      });
    });
  });
  holding.Wait();
  EXPECT_TRUE(rows.RewriteChanged(4, 5).empty());
  BidRows::Pass pass = rows.Update(200, -1, true, {}, onScreen);
  EXPECT_TRUE(pass.changedRows.empty());
  EXPECT_TRUE(pass.more);
  EXPECT_NE(rows.Text(1, kActivityStatusColumn), "Stopped");
  EXPECT_NE(rows.Text(4, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(pass.counts.inError, 0);
  done.Set();
  worker.join();
  EXPECT_FALSE(waitedFor) << "the rows waited for the worker's lock";
  for (const size_t i : written) EXPECT_TRUE(items[i]->HasChanged());
  pass = rows.Update(200, -1, true, {}, onScreen);
  EXPECT_EQ(pass.changedRows, (std::vector<int>{1, 4}));
  EXPECT_EQ(rows.Text(1, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(rows.Text(4, kActivityStatusColumn), "Stopped");
  EXPECT_EQ(pass.counts.inError, CountItems(items).inError);
  EXPECT_FALSE(rows.Update(200, -1, true, {}, onScreen).more);
}

// A step whose time is used up ends at once, and the steps after it go on from where it
// stopped: every row of the sweep is looked at once, none twice, however the time cuts it.
TEST(BidRowsTest, AStepEndsWhenItsTimeIsUpAndTheNextGoesOnFromThere) {
  BumpList items;
  const int count = static_cast<int>(3 * BidRows::kRowsPerTimeLook + 10);
  for (int i = 0; i < count; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  BidRows rows;
  rows.Rebuild(items);
  for (const auto& item : items) item->NotifyChanged();
  int asked = 0;
  const auto outOfTime = [&] { return ++asked % 2 == 1; };  // every other look finds it up
  std::vector<int> seen;
  BidRows::Pass pass = rows.Update(-1, count, true, outOfTime);
  EXPECT_EQ(pass.looked, static_cast<int>(BidRows::kRowsPerTimeLook));
  EXPECT_TRUE(pass.sweepGoesOn);
  seen.insert(seen.end(), pass.changedRows.begin(), pass.changedRows.end());
  int steps = 1;
  while (pass.sweepGoesOn) {
    pass = rows.Update(-1, count, false, outOfTime);
    seen.insert(seen.end(), pass.changedRows.begin(), pass.changedRows.end());
    ++steps;
  }
  EXPECT_GT(steps, 2);
  std::vector<int> every(static_cast<size_t>(count));
  std::iota(every.begin(), every.end(), 0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, every);
  EXPECT_FALSE(pass.more);
}

// The item flags of the command rules, in one comparable list.
std::vector<bool> ItemFlags(const CommandContext& c) {
  return {c.anyRunningOrArmed, c.anyStartable, c.anyWorking,  c.anyActiveStartable,
          c.anyWatchStartable, c.anyNotActive, c.anyNotWatch, c.anyNotInactive,
          c.anyActive,         c.anyWatch,     c.anyInactive};
}

std::vector<bool> CountedFlags(const BidRows& rows) {
  CommandContext c;
  rows.ApplyItemCounts(c);
  return ItemFlags(c);
}

// Twelve items of the three states in turn, the fifth armed (not running) when started.
void AddTwelveItems(BidList& items) {
  for (int i = 0; i < 12; ++i)
    items.push_back(Item(i % 3 == 0   ? ItemState::Active
                         : i % 3 == 1 ? ItemState::Watch
                                      : ItemState::Inactive,
                         "k" + std::to_string(i)));
  items[4]->SetStartDelayEnabled(1);
}

TEST_F(BidCommandsTest, RowCountsGiveTheRulesOfAFreshCountThroughCommandsAndSweeps) {
  CHalvoryDoc doc;
  BidList& items = doc.GetBidList();
  AddTwelveItems(items);
  BidRows rows;
  rows.Rebuild(items);
  rows.Sort(kKeywordsColumn, false);
  // The commands as the view carries them out, a start in slices of two items.
  BidRun::Window window;
  window.sink = 7;
  window.rebuildRows = [&] { rows.Rebuild(items); };
  BidRun bidRun(doc, rows, window, 2);
  const auto same = [&](const char* when) {
    EXPECT_EQ(CountedFlags(rows), ItemFlags(ItemContext(items))) << when;
  };
  // A burst with a small budget, then more until no row is left; the status bar's counts
  // come out as a fresh count's.
  const auto sweep = [&] {
    BidRows::Pass pass = rows.Update(2, 5);
    while (pass.more) pass = rows.Update(2, 5, false);
    const ItemCounts fresh = CountItems(items);
    EXPECT_EQ(std::vector<int>({pass.counts.pending, pass.counts.onTarget, pass.counts.offTarget,
                                pass.counts.inError}),
              std::vector<int>({fresh.pending, fresh.onTarget, fresh.offTarget, fresh.inError}));
  };
  same("rebuilt");

  // The rows a start slice took count at once, before any pass: Stop All is enabled.
  EXPECT_TRUE(bidRun.Start(StartFamily::All));
  same("first slice");
  EXPECT_TRUE(IsCommandEnabled(cmd::kStopAll, [&] {
    CommandContext c;
    rows.ApplyItemCounts(c);
    return c;
  }()));
  while (bidRun.Slice()) {
  }
  same("whole start");

  // What the workers change (a run ends, a change is queued, a status) counts after a
  // sweep.
  items[0]->SetRunning(0);
  items[1]->SetChangeQueued(1);
  items[1]->SetRunning(0);
  const StatusCode codes[] = {StatusCode::OnTarget, StatusCode::Failed, StatusCode::OutOfReach,
                              StatusCode::ChangeNeeded};
  for (size_t k = 0; k < std::size(codes); ++k) {
    items[k]->SetStatusCode(codes[k]);
    items[k]->NotifyChanged();
  }
  sweep();
  same("swept");

  EXPECT_TRUE(bidRun.StopAll());
  same("stopped");
  items[1]->SetChangeQueued(0);
  sweep();
  same("change list done");

  // Set All: every row counts the new state at once, and the sweep that rewrites the
  // changed rows a few at a time keeps it.
  bidRun.SetAllStates(ItemState::Inactive);
  while (bidRun.Slice()) {
  }
  for (const auto& item : items) ASSERT_EQ(item->GetState(), ItemState::Inactive);
  same("all inactive");
  sweep();
  same("all inactive, swept");
  // Two clicks on one row's state icon (Inactive, Active, Watch): its row is taken again.
  for (int click = 0; click < 2; ++click)
    ASSERT_TRUE(bidRun.ToggleState(rows.RowOf(items[5]->GetItemId())));
  same("one watch");
  // A stored state that is none of the three is not Inactive.
  items[6]->SetState(static_cast<ItemState>(7));
  rows.Reload(rows.RowOf(items[6]->GetItemId()));
  same("odd state");

  // Deleting items and refreshing.
  const DeleteOutcome deleted =
      bidRun.Delete({items[5]->GetItemId(), items[6]->GetItemId()},
                    [](const std::string&, bool) { return kChoiceYesToAll; });
  ASSERT_EQ(deleted.removed, 2);
  same("deleted and rebuilt");
  // The rebuild left no row selected: Stop Selected stops nothing.
  EXPECT_FALSE(bidRun.StopSelected());
  same("nothing selected, stopped");
}

// Every command that changes its items takes their rows again itself: right after it,
// before any sweep, the rules and the status bar read from the rows' counts are a fresh
// count's. Each case starts from rows counted afresh and changes what the rules see, so a
// command that leaves its rows as they were counted shows here.
TEST_F(BidCommandsTest, EveryCommandRechecksTheRowsOfTheItemsItChanges) {
  using Step = std::function<void(BidRun& run, BidList& items)>;
  struct Case {
    const char* name;
    Step before;  // brings the items to where the command finds them
    Step run;
    int slice = 4;  // items a start takes at once: all of them, unless the case says
  };
  const auto id = [](const BidList& items, size_t at) { return items[at]->GetItemId(); };
  BidRows* shown = nullptr;  // the rows of the case that runs
  const auto yes = [](const std::string&, bool) { return kChoiceYesToAll; };
  // Items: 0 Active, 1 Watch, 2 Inactive, 3 Active with a start delay (armed, not running,
  // when started).
  const Case cases[] = {
      {"Start All", {}, [](BidRun& run, BidList&) { run.Start(StartFamily::All); }},
      {"Start Active Only", {}, [](BidRun& run, BidList&) { run.Start(StartFamily::Active); }},
      {"Start Watch Only", {}, [](BidRun& run, BidList&) { run.Start(StartFamily::Watch); }},
      {"Start Selected", {},
       [&](BidRun& run, BidList& items) {
         shown->Select(shown->RowOf(id(items, 3)), true);
         run.Start(StartFamily::Selected);
       }},
      {"the start's next slice", [](BidRun& run, BidList&) { run.Start(StartFamily::All); },
       [](BidRun& run, BidList&) { run.Slice(); }, 1},
      {"the start's slices to its end",
       [](BidRun& run, BidList&) { run.Start(StartFamily::All); },
       [](BidRun& run, BidList&) {
         while (run.Slice()) {
         }
       },
       1},
      {"Stop Selected", [](BidRun&, BidList& items) { items[3]->SetStartDelayArmed(1); },
       [&](BidRun& run, BidList& items) {
         shown->Select(shown->RowOf(id(items, 3)), true);
         run.StopSelected();
       }},
      {"Stop All",
       [](BidRun& run, BidList&) { run.Start(StartFamily::All); },
       [](BidRun& run, BidList&) { run.StopAll(); }},
      {"Set All To Active", {},
       [](BidRun& run, BidList&) { run.SetAllStates(ItemState::Active); }},
      {"Set All To Watch", {}, [](BidRun& run, BidList&) { run.SetAllStates(ItemState::Watch); }},
      {"Set All To Inactive", {},
       [](BidRun& run, BidList&) { run.SetAllStates(ItemState::Inactive); }},
      {"the state icon", {},
       [&](BidRun& run, BidList& items) { run.ToggleState(shown->RowOf(id(items, 2))); }},
      {"Bid Properties", {},
       [&](BidRun& run, BidList& items) {
         run.EditItems({id(items, 2)}, [&]() -> std::optional<BidRun::Edit> {
           items[2]->SetState(ItemState::Watch);
           return BidRun::Edit{};
         });
       }},
      {"Delete", {},
       [&](BidRun& run, BidList& items) { run.Delete({id(items, 2)}, yes); }},
      {"New", [](BidRun&, BidList& items) { items = BumpList{items[0], items[1]}; },
       [](BidRun& run, BidList& items) {
         items.push_back(Item(ItemState::Inactive));
         run.ItemsAdded();
       }},
  };
  for (const Case& c : cases) {
    CHalvoryDoc doc;
    BidList& items = doc.GetBidList();
    items = BumpList{Item(ItemState::Active), Item(ItemState::Watch), Item(ItemState::Inactive),
                     Item(ItemState::Active)};
    items[3]->SetStartDelayEnabled(1);
    items[3]->SetStartDelayMinutes(5);
    BidRows rows;
    shown = &rows;
    BidRun::Window window;
    window.sink = 7;
    window.rebuildRows = [&] { rows.Rebuild(items); };
    BidRun run(doc, rows, window, c.slice);
    if (c.before) c.before(run, items);
    rows.Rebuild(items);
    const std::vector<bool> found = ItemFlags(ItemContext(items));
    c.run(run, items);
    const std::vector<bool> fresh = ItemFlags(ItemContext(items));
    ASSERT_NE(fresh, found) << c.name << ": the case changes nothing the rules see";
    EXPECT_EQ(CountedFlags(rows), fresh) << c.name;
    const ItemCounts counted = rows.Counts();
    const ItemCounts counts = CountItems(items);
    EXPECT_EQ(std::vector<int>({counted.bids, counted.pending, counted.onTarget,
                                counted.offTarget, counted.inError}),
              std::vector<int>({counts.bids, counts.pending, counts.onTarget, counts.offTarget,
                                counts.inError}))
        << c.name;
  }
}

// The selection part of the command rules, in one comparable list.
std::vector<int> SelectionRules(const CommandContext& c) {
  return {c.selectedRowCount, c.anySelectedStartable, c.anySelectedRunningOrArmed,
          c.anySelectedWorking};
}

// The selection the rows keep gives the rules a full walk gives: a walk over the items
// of the selected ids (kept here apart from the rows, as the list holds them), reading
// every item's flags afresh. Each selection goes through what changes the selection or
// its items: a row selected and deselected, a state change of a selected item, a start
// and a run's end of the selected items, a stop, a sort, Select All and a rebuild.
TEST_F(BidCommandsTest, TheKeptSelectionGivesTheRulesOfAFullWalkThroughEveryChange) {
  struct Case {
    const char* name;
    std::vector<int> rows;  // display rows selected first; {-1} for every row
  };
  const Case cases[] = {
      {"none", {}},           {"one", {5}},
      {"a block", {2, 3, 4, 5, 6, 7}}, {"scattered", {1, 4, 9, 11}},
      {"every row", {-1}},   {"all but one", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    CHalvoryDoc doc;
    BidList& items = doc.GetBidList();
    AddTwelveItems(items);
    BidRows rows;
    rows.Rebuild(items);
    rows.Sort(kKeywordsColumn, false);
    BidRun::Window window;
    window.sink = 7;
    window.rebuildRows = [&] { rows.Rebuild(items); };
    BidRun bidRun(doc, rows, window, 2);
    std::set<int> ids;  // what the list holds selected, by item
    const auto select = [&](int row, bool on) {
      rows.Select(row, on);
      if (on)
        ids.insert(rows.Row(row).itemId);
      else
        ids.erase(rows.Row(row).itemId);
    };
    const auto same = [&](const char* when) {
      CommandContext kept, walked;
      rows.ApplySelection(kept);
      walked.selectedRowCount = static_cast<int>(ids.size());
      AddSelection(walked, items, std::vector<int>(ids.begin(), ids.end()));
      EXPECT_EQ(SelectionRules(kept), SelectionRules(walked)) << c.name << ", " << when;
      const std::vector<int> keptIds = SelectedIdsOf(rows);
      EXPECT_EQ(std::set<int>(keptIds.begin(), keptIds.end()), ids) << c.name << ", " << when;
    };
    const auto sweep = [&] {
      BidRows::Pass pass = rows.Update(2, 5);
      while (pass.more) pass = rows.Update(2, 5, false);
    };
    if (c.rows == std::vector<int>{-1}) {
      rows.SelectAll(true);
      for (int r = 0; r < rows.Count(); ++r) ids.insert(rows.Row(r).itemId);
    } else {
      for (const int row : c.rows) select(row, true);
    }
    same("selected");
    const std::vector<int> chosen = rows.SelectedRows();
    if (!chosen.empty()) {
      select(chosen.front(), false);
      same("one deselected");
      select(chosen.front(), true);
      select(chosen.front(), true);  // selected twice is selected once
      same("selected again");
      // Two clicks on a selected row's state icon.
      for (int click = 0; click < 2; ++click) ASSERT_TRUE(bidRun.ToggleState(chosen.front()));
      same("a selected item's state changed");
    }
    // Start Selected, whole; then a worker ends a selected item's run and a sweep comes.
    bidRun.Start(StartFamily::Selected);
    while (bidRun.Slice()) {
    }
    same("started");
    for (const int id : ids) {
      if (const auto item = rows.ItemById(id); item && item->GetRunning()) {
        item->SetRunning(0);
        item->NotifyChanged();
        break;
      }
    }
    sweep();
    same("a run ended");
    if (bidRun.StopSelected()) {
      while (bidRun.Slice()) {
      }
    }
    same("stopped");
    sweep();
    same("stopped, swept");
    // Set All To: every item's state, in the walk's slices.
    if (bidRun.SetAllStates(ItemState::Watch)) {
      while (bidRun.Slice()) {
      }
    }
    for (const auto& item : items) ASSERT_EQ(item->GetState(), ItemState::Watch);
    same("all watch");
    // The selection stays with its items through a sort.
    rows.Sort(23, true);
    same("sorted");
    rows.SelectAll(true);
    for (int r = 0; r < rows.Count(); ++r) ids.insert(rows.Row(r).itemId);
    same("select all");
    EXPECT_EQ(rows.FirstSelected(), 0);
    bidRun.StopAll();
    while (bidRun.Slice()) {
    }
    sweep();
    same("select all, stopped");
    rows.SelectAll(false);
    ids.clear();
    same("deselect all");
    EXPECT_EQ(rows.FirstSelected(), -1);
    rows.Select(7, true);
    ids.insert(rows.Row(7).itemId);
    rows.Rebuild(items);
    ids.clear();
    same("rebuilt");
    queue.Clear();
  }
}

// A sort aside gives the order of the sort in place, with the selection on the same
// items, also for rows whose item changed while they were off screen, while this thread
// shows rows between the slices of its keys and while the other thread orders them (each
// look reads every row's texts).
TEST(BidRowsTest, ASortAsideGivesThePlainSortsOrderAndKeepsTheSelection) {
  BumpList items;
  for (int i = 0; i < 3000; ++i) {
    items.push_back(Item(ItemState::Active, "k" + std::to_string((i * 7919) % 1009)));
    items.back()->SetClicks(i % 5);
    // Engine names sort lower-cased.
    items.back()->SetEngineName(i % 3 == 0 ? "Beta" : i % 3 == 1 ? "alpha" : "beta");
  }
  struct Case {
    int column;
    bool ascending;
  };
  for (const Case c : {Case{kKeywordsColumn, true}, Case{kKeywordsColumn, false}, Case{23, true},
                       Case{23, false}, Case{12, true}}) {
    BidRows plain, aside;
    aside.Rebuild(items);
    for (int row = 0; row < aside.Count(); row += 3) aside.Select(row, true);
    std::vector<int> selectedIds = SelectedIdsOf(aside);
    std::sort(selectedIds.begin(), selectedIds.end());
    // Rows changed off screen: their snapshot waits until they are shown.
    for (int i = 0; i < 3000; i += 50) {
      items[static_cast<size_t>(i)]->SetKeyword("changed" + std::to_string(i));
      items[static_cast<size_t>(i)]->SetClicks(9);
      items[static_cast<size_t>(i)]->NotifyChanged();
    }
    aside.Update(-1, -1, true, {}, [](int) { return false; });
    // The plain sort of the items as they are now.
    plain.Rebuild(items);
    plain.Sort(c.column, c.ascending);
    const auto show = [&] {
      for (int row = 0; row < aside.Count(); ++row) (void)aside.Text(row, c.column);
    };
    ASSERT_EQ(aside.FirstSelected(), 0);  // a look that the rows keep
    RowsSortAside sort(aside, c.column, c.ascending);
    int slices = 0;
    while (!sort.TakeKeys(aside, 700)) {
      ++slices;
      show();
    }
    EXPECT_EQ(slices, 4);
    show();
    sort.AwaitOrder();
    // A new order is a new stamp: what walks the rows by their place starts again.
    const std::uint64_t before = aside.OrderStamp();
    ASSERT_TRUE(sort.PutInPlace(aside));
    EXPECT_NE(aside.OrderStamp(), before);
    for (int r = 0; r < plain.Count(); ++r) {
      ASSERT_EQ(aside.Row(r).itemId, plain.Row(r).itemId) << c.column << " row " << r;
      ASSERT_EQ(aside.RowOf(aside.Row(r).itemId), r);
    }
    std::vector<int> after = SelectedIdsOf(aside);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, selectedIds);
    EXPECT_EQ(aside.SelectedCount(), static_cast<int>(selectedIds.size()));
    // The first selected row is the first of the new order.
    int first = 0;
    while (!aside.Selected(first)) ++first;
    EXPECT_EQ(aside.FirstSelected(), first) << c.column;
    for (int i = 0; i < 3000; i += 50) items[static_cast<size_t>(i)]->SetKeyword("k");
  }
  // An order made for rows built again meanwhile is put nowhere.
  BidRows rows;
  rows.Rebuild(items);
  RowsSortAside sort(rows, kKeywordsColumn, true);
  ASSERT_TRUE(sort.TakeKeys(rows, -1));
  rows.Rebuild(items);
  const std::uint64_t stamp = rows.OrderStamp();
  sort.AwaitOrder();
  EXPECT_FALSE(sort.PutInPlace(rows));
  EXPECT_EQ(rows.OrderStamp(), stamp);
  EXPECT_EQ(rows.Row(0).itemId, items[0]->GetItemId());
}

// Rows sorted or built again between two slices of a sort aside's keys void it: it takes no
// more keys, orders none of those it took (no order of fewer keys than rows), and puts
// nothing in place; the rows stay as the change left them.
TEST(BidRowsTest, ASortAsideWhoseRowsChangeBetweenItsKeySlicesPutsNothingInPlace) {
  BumpList items;
  for (int i = 0; i < 3000; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string((i * 7919) % 3001)));
  const BumpList fewer(items.begin(), items.begin() + 1000);
  struct Case {
    const char* name;
    std::function<void(BidRows& rows)> change;
  };
  const Case cases[] = {
      {"sorted again", [](BidRows& rows) { rows.Sort(kKeywordsColumn, false); }},
      {"sorted again by another column", [](BidRows& rows) { rows.Sort(12, true); }},
      {"built again", [&](BidRows& rows) { rows.Rebuild(items); }},
      {"built again with fewer rows", [&](BidRows& rows) { rows.Rebuild(fewer); }},
  };
  for (const Case& c : cases) {
    BidRows rows;
    rows.Rebuild(items);
    rows.Sort(kKeywordsColumn, true);  // sorted already before the sort aside
    RowsSortAside sort(rows, 23, false);
    ASSERT_FALSE(sort.TakeKeys(rows, 700)) << c.name;
    c.change(rows);
    std::vector<int> order;
    for (int row = 0; row < rows.Count(); ++row) order.push_back(rows.Row(row).itemId);
    const std::uint64_t stamp = rows.OrderStamp();
    EXPECT_TRUE(sort.TakeKeys(rows, 700)) << c.name;
    EXPECT_TRUE(sort.Void()) << c.name;
    sort.AwaitOrder();
    EXPECT_FALSE(sort.PutInPlace(rows)) << c.name;
    EXPECT_EQ(rows.OrderStamp(), stamp) << c.name;
    for (int row = 0; row < rows.Count(); ++row)
      ASSERT_EQ(rows.Row(row).itemId, order[static_cast<size_t>(row)]) << c.name << " row " << row;
  }
}

// The first selected row is the one a walk down the rows finds, after every change of the
// selection and of the order, its look not kept (each sort, each first row deselected)
// included: a look at a few blocks and at one block's rows, however many rows there are.
TEST(BidRowsTest, TheFirstSelectedRowIsTheOneAWalkFindsThroughSelectionsAndSorts) {
  // Five full blocks and part of a sixth; keywords and clicks in orders of their own.
  constexpr int kRows = 5 * static_cast<int>(BidRows::kSelectionBlockRows) + 300;
  constexpr int kClicksColumn = 23;
  BumpList items;
  for (int i = 0; i < kRows; ++i) {
    items.push_back(Item(ItemState::Active, "k" + std::to_string((i * 7919) % kRows)));
    items.back()->SetClicks((i * 31) % 97);
  }
  const auto walk = [](const BidRows& rows) {
    for (int row = 0; row < rows.Count(); ++row)
      if (rows.Selected(row)) return row;
    return -1;
  };
  const auto aside = [](BidRows& rows, int column, bool ascending) {
    RowsSortAside sort(rows, column, ascending);
    ASSERT_TRUE(sort.TakeKeys(rows, -1));
    sort.AwaitOrder();
    ASSERT_TRUE(sort.PutInPlace(rows));
  };
  const auto range = [](BidRows& rows, int from, int to) {
    RowChoices choices(10);
    choices.Make(rows, {.kind = RowChoice::kRange, .from = from, .to = to, .add = true});
    while (choices.Step(rows, 100)) {
    }
  };
  struct Step {
    const char* name;
    std::function<void(BidRows& rows)> change;
  };
  const Step steps[] = {
      {"built, none selected", [&](BidRows& rows) { rows.Rebuild(items); }},
      {"a row near the end", [](BidRows& rows) { rows.Select(kRows - 3, true); }},
      {"sorted", [](BidRows& rows) { rows.Sort(kKeywordsColumn, true); }},
      {"sorted the other way", [](BidRows& rows) { rows.Sort(kKeywordsColumn, false); }},
      {"sorted aside", [&](BidRows& rows) { aside(rows, kClicksColumn, true); }},
      {"sorted aside the other way", [&](BidRows& rows) { aside(rows, kClicksColumn, false); }},
      {"a row in an earlier block", [](BidRows& rows) { rows.Select(1500, true); }},
      {"the first deselected", [](BidRows& rows) { rows.Select(rows.FirstSelected(), false); }},
      {"a range across blocks", [&](BidRows& rows) { range(rows, 2000, 3100); }},
      {"sorted aside with the range", [&](BidRows& rows) { aside(rows, kKeywordsColumn, true); }},
      {"sorted with the range", [](BidRows& rows) { rows.Sort(kClicksColumn, false); }},
      {"none", [](BidRows& rows) { rows.SelectAll(false); }},
      {"two rows near the end",
       [](BidRows& rows) {
         rows.Select(kRows - 1, true);
         rows.Select(kRows - 700, true);
       }},
      {"every row", [](BidRows& rows) { rows.SelectAll(true); }},
      {"every row, the first deselected", [](BidRows& rows) { rows.Select(0, false); }},
      {"every row but one, sorted aside",
       [&](BidRows& rows) { aside(rows, kKeywordsColumn, false); }},
      {"every row again, sorted aside",
       [&](BidRows& rows) {
         rows.SelectAll(true);
         aside(rows, kClicksColumn, true);
       }},
      {"every row, sorted", [](BidRows& rows) { rows.Sort(kKeywordsColumn, true); }},
      {"none, sorted aside",
       [&](BidRows& rows) {
         rows.SelectAll(false);
         aside(rows, kClicksColumn, true);
       }},
      {"the last row", [](BidRows& rows) { rows.Select(kRows - 1, true); }},
      {"the selection changed while the order was made aside",
       [&](BidRows& rows) {
         RowsSortAside sort(rows, kKeywordsColumn, false);
         ASSERT_TRUE(sort.TakeKeys(rows, -1));
         rows.Select(kRows - 2, true);  // a call outside the inputs' queue
         sort.AwaitOrder();
         const std::uint64_t stamp = rows.OrderStamp();
         ASSERT_FALSE(sort.PutInPlace(rows));
         EXPECT_TRUE(sort.CountingAgain());
         EXPECT_EQ(rows.OrderStamp(), stamp);
         rows.Select(3000, true);  // and again while it is counted again
         sort.AwaitOrder();
         ASSERT_FALSE(sort.PutInPlace(rows));
         sort.AwaitOrder();
         ASSERT_TRUE(sort.PutInPlace(rows));
         EXPECT_FALSE(sort.CountingAgain());
       }},
      {"built again", [&](BidRows& rows) { rows.Rebuild(items); }},
      {"built again, two rows",
       [](BidRows& rows) {
         rows.Select(kRows - 10, true);
         rows.Select(kRows - 600, true);
       }},
      {"built again, sorted", [](BidRows& rows) { rows.Sort(kClicksColumn, true); }},
      {"replaced aside, two rows",
       [&](BidRows& rows) {
         ReplaceRowsAside(rows, items, kKeywordsColumn, false, [](int) {});
         rows.Select(kRows - 5, true);
         rows.Select(kRows - 900, true);
       }},
  };
  const size_t bound = (kRows + BidRows::kSelectionBlockRows - 1) / BidRows::kSelectionBlockRows +
                       BidRows::kSelectionBlockRows;
  BidRows rows;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(rows);
    ASSERT_EQ(rows.FirstSelected(), walk(rows));
    EXPECT_LE(rows.FirstSelectedLooks(), bound);
    // The first few selected rows deselected one by one, each a look not kept, then put back.
    std::vector<int> off;
    for (int k = 0; k < 3 && rows.SelectedCount() > 0; ++k) {
      off.push_back(rows.FirstSelected());
      rows.Select(off.back(), false);
      ASSERT_EQ(rows.FirstSelected(), walk(rows)) << "deselected " << k + 1;
      EXPECT_LE(rows.FirstSelectedLooks(), bound);
    }
    for (const int row : off) rows.Select(row, true);
  }
}

// After a sort of many rows with one selected row near their end, the first selected row is
// found by a look at no more than the blocks and one block's rows, not at every row.
TEST(BidRowsTest, TheFirstSelectedRowAfterASortIsFoundWithoutAWalkOverEveryRow) {
  constexpr size_t kBlocks = 40;
  constexpr int kRows = static_cast<int>(kBlocks * BidRows::kSelectionBlockRows);
  BumpList items;
  for (int i = 0; i < kRows; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "aside" : "in place");
    BidRows rows;
    rows.Rebuild(items);
    // Keys "k0".."k40959" byte-wise from Z to A: "k9999" first, "k0" last.
    rows.Select(0, true);
    if (aside) {
      RowsSortAside sort(rows, kKeywordsColumn, false);
      ASSERT_TRUE(sort.TakeKeys(rows, -1));
      sort.AwaitOrder();
      ASSERT_TRUE(sort.PutInPlace(rows));
    } else {
      rows.Sort(kKeywordsColumn, false);
    }
    ASSERT_EQ(rows.FirstSelected(), kRows - 1);
    EXPECT_LE(rows.FirstSelectedLooks(), kBlocks + BidRows::kSelectionBlockRows);
  }
}

// Each column of texts sorts by the text it shows, in place and aside: a column that took
// another's key (the Campaign column the group's) orders its rows by another text.
TEST(BidRowsTest, EachColumnOfTextsSortsByTheTextItShows) {
  const auto column = [](const std::string& heading) {
    for (int k = 0; k < kColumnCount; ++k)
      if (heading == kColumnNames[static_cast<size_t>(k)]) return k;
    ADD_FAILURE() << "no column " << heading;
    return 0;
  };
  struct Case {
    const char* heading;
    void (Bump::*set)(const std::string&);
  };
  const Case cases[] = {
      {"Keywords", &Bump::SetKeyword},    {"Search Engine", &Bump::SetEngineName},
      {"Campaign", &Bump::SetCampaignName}, {"Group", &Bump::SetAdGroupName},
      {"Category", &Bump::SetCategory},   {"Domain Name", &Bump::SetDomain},
      {"Comment", &Bump::SetComment},     {"Note", &Bump::SetNote},
      {"Type", &Bump::SetKeywordType},
  };
  // Every field of its own order: field f of item i is (i * (f + 2)) % kItems, each a
  // different order of the same texts.
  constexpr int kItems = 61;
  BumpList items;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(Item(ItemState::Active));
    for (size_t f = 0; f < std::size(cases); ++f) {
      char text[8];
      std::snprintf(text, sizeof text, "t%02d", static_cast<int>((i * (f + 2)) % kItems));
      ((*items.back()).*cases[f].set)(text);
    }
  }
  for (const Case& c : cases) {
    const int k = column(c.heading);
    for (const bool aside : {false, true}) {
      BidRows rows;
      rows.Rebuild(items);
      if (aside) {
        RowsSortAside sort(rows, k, true);
        ASSERT_TRUE(sort.TakeKeys(rows, -1));
        sort.AwaitOrder();
        ASSERT_TRUE(sort.PutInPlace(rows));
      } else {
        rows.Sort(k, true);
      }
      std::vector<std::string> shown;
      for (int row = 0; row < rows.Count(); ++row) shown.push_back(rows.Text(row, k));
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()))
          << c.heading << (aside ? " aside" : " in place");
    }
  }
}

// The rows' paint gets a turn of its own beside the window around them drawn again: held
// rows are let go only by a paint of the window around that came after their (last) hold,
// once, and every hold that stopped their painting is let go exactly once.
TEST(RowsPaintTurnTest, HeldRowsPaintOnlyInATurnAfterTheWindowAroundThemPainted) {
  // Steps: H hold, P the window around painted, T a later turn (the rows let go if they
  // may: 1 or 0 expected), N let go now (1 or 0 expected: whether they were held).
  struct Case {
    const char* name;
    const char* steps;
  };
  const Case cases[] = {
      {"a refresh's opening", "H T0 P T1 T0"},
      {"a paint from before the hold", "P H T0 P T1"},
      {"the closing hold with the opening still held", "H T0 H T0 P T1 T0"},
      {"the closing hold after the opening's paint, before its turn", "H P H T0 P T1"},
      {"let go now, held or not", "H N1 N0 T0 P T0 H T0 P T1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowsPaintTurn turn;
    int stopped = 0, letGo = 0;  // holds that stopped the painting, and releases
    std::istringstream steps(c.steps);
    std::string step;
    while (steps >> step) {
      if (step == "H") {
        stopped += turn.Hold() ? 1 : 0;
        EXPECT_TRUE(turn.Held());
      } else if (step == "P") {
        turn.AroundPainted();
      } else {
        const bool released = step[0] == 'T' ? turn.TakeRelease() : turn.ReleaseNow();
        EXPECT_EQ(released, step[1] == '1') << step;
        letGo += released ? 1 : 0;
        if (released) {
          EXPECT_FALSE(turn.Held());
        }
      }
    }
    EXPECT_EQ(stopped, letGo);
    EXPECT_FALSE(turn.Held());
  }
}

TEST(RowRedrawsTest, EachRowWaitsOnceAndSlicesGoTopDownDroppingRowsOffScreen) {
  RowRedraws redraws;
  const auto all = [](int) { return true; };
  redraws.Add({7, 2, 9, 2});
  redraws.Add({2, 4});  // changed again before it was drawn: still one redraw
  EXPECT_EQ(redraws.Take(2, all), (std::vector<int>{2, 4}));
  EXPECT_EQ(redraws.Take(2, all), (std::vector<int>{7, 9}));
  EXPECT_TRUE(redraws.Empty());
  EXPECT_TRUE(redraws.Take(2, all).empty());

  // Rows scrolled out of view are passed over and dropped; a full slice stops there.
  redraws.Add({1, 2, 3, 10, 11, 12, 13});
  const auto lower = [](int row) { return row >= 10; };
  EXPECT_EQ(redraws.Take(3, lower), (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(redraws.Take(3, all), (std::vector<int>{13}));
  redraws.Add({5});
  redraws.Clear();
  EXPECT_TRUE(redraws.Empty());

  // Rows that change again at every slice near the top hold back no row below them.
  redraws.Add({0, 1, 2, 50});
  std::vector<int> drawn;
  for (int slice = 0; slice < 3 && std::find(drawn.begin(), drawn.end(), 50) == drawn.end();
       ++slice) {
    const std::vector<int> rows = redraws.Take(3, all);
    drawn.insert(drawn.end(), rows.begin(), rows.end());
    redraws.Add({0, 1, 2});
  }
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 50), drawn.end());
}

TEST(BidCommandsLookupTest, ItemsAreFoundByIdInSelectionOrder) {
  BumpList items;
  for (int i = 0; i < 5; ++i) items.push_back(Item(ItemState::Active, "k" + std::to_string(i)));
  const auto found = ItemsWithIds(items, {items[3]->GetItemId(), -1, items[0]->GetItemId(),
                                          items[3]->GetItemId()});
  ASSERT_EQ(found.size(), 2u);  // the unknown id and the repeat are skipped
  EXPECT_EQ(found[0], items[3]);
  EXPECT_EQ(found[1], items[0]);

  // The selection's part of the rules, from the same lookup.
  items[1]->SetRunning(1);
  CommandContext context;
  AddSelection(context, items, {items[1]->GetItemId()});
  EXPECT_TRUE(context.anySelectedRunningOrArmed);
  EXPECT_FALSE(context.anySelectedStartable);
  EXPECT_TRUE(context.anySelectedWorking);

  // Working: in a pass or with a change queued; rows without items count as working.
  struct Case {
    std::vector<int> ids;
    bool working;
  };
  items[2]->SetChangeQueued(1);
  for (const Case& c : {Case{{items[0]->GetItemId(), items[3]->GetItemId()}, false},
                        Case{{items[0]->GetItemId(), items[2]->GetItemId()}, true},
                        Case{{-1}, true}}) {
    CommandContext selection;
    AddSelection(selection, items, c.ids);
    EXPECT_EQ(selection.anySelectedWorking, c.working) << c.ids.size();
  }

  // Every row selected: the items themselves.
  CommandContext all = ItemContext(items);
  AddSelectionOfAll(all);
  EXPECT_TRUE(all.anySelectedRunningOrArmed && all.anySelectedStartable && all.anySelectedWorking);
  items[1]->SetRunning(0);
  items[2]->SetChangeQueued(0);
  CommandContext idle = ItemContext(items);
  AddSelectionOfAll(idle);
  EXPECT_FALSE(idle.anySelectedRunningOrArmed || idle.anySelectedWorking);
  EXPECT_TRUE(idle.anySelectedStartable);
}

TEST(CommandContextCacheTest, BuiltOnceUntilSomethingChanges) {
  CommandContextCache cache;
  int builds = 0;
  const auto build = [&] {
    CommandContext c;
    c.selectedRowCount = ++builds;
    return c;
  };
  for (int tool = 0; tool < 16; ++tool) EXPECT_EQ(cache.Get(build).selectedRowCount, 1);
  cache.Invalidate();
  EXPECT_EQ(cache.Get(build).selectedRowCount, 2);
  EXPECT_EQ(cache.Get(build).selectedRowCount, 2);
  EXPECT_EQ(cache.Builds(), 2);
}

TEST(ItemCountsTest, ARunShowsProgressOnceAnItemChangedAndAnotherIsOnTarget) {
  auto changed = Item(ItemState::Active);
  auto onTarget = Item(ItemState::Active);
  const BumpList items = {changed, onTarget};
  EXPECT_FALSE(RunShowsProgress(items));
  onTarget->SetStatusCode(StatusCode::OnTarget);
  EXPECT_FALSE(RunShowsProgress(items));
  changed->SetStatus("Bid changed.");
  EXPECT_TRUE(RunShowsProgress(items));
}

}  // namespace
}  // namespace halvory::ui

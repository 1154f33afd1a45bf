#include "ui/list/bid_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/http/transfer_handle.h"
#include "engine/http/transfers.h"
#include "engine/program_statics.h"
#include "ui/common/command_ids.h"
#include "ui/common/messages.h"
#include "ui/document/background_release.h"
#include "ui/list/bid_rows.h"
#include "ui/list/row_inputs.h"
#include "ui/list/rows_update.h"
#include "ui/sheet/bid_sheet.h"

namespace halvory::ui {

// A note as a failed expectation shows it.
void PrintTo(const InputQueue::WaitNote& note, std::ostream* out) {
  *out << "{waiting";
  for (const int command : note.waiting) *out << " " << command;
  *out << ", goes on " << note.goesOn << ", share " << note.share << "}";
}

namespace {

std::shared_ptr<Bump> Item(ItemState state) {
  auto item = std::make_shared<Bump>();
  item->SetState(state);
  item->SetNotifyWindow(0);
  return item;
}

// A run over a document of five Active items, its rows built, and what it asks of its
// window written down.
class BidRunTest : public ::testing::Test {
 protected:
  BidRunTest() {
    for (int i = 0; i < 5; ++i) doc.GetBidList().push_back(Item(ItemState::Active));
    rows.Rebuild(doc.GetBidList());
  }
  BidRun::Window Window() {
    BidRun::Window window;
    window.sink = 7;
    window.post = [this](unsigned message, long value) { posts.emplace_back(message, value); };
    window.itemsReported = [this] { ++reported; };
    return window;
  }
  // Arms every item; what it gives says how many minutes each item has ticked since.
  std::function<std::vector<int>()> ArmEveryItem() {
    std::vector<int> before;
    for (const auto& item : doc.GetBidList()) {
      item->SetStartDelayArmed(1);
      before.push_back(item->Snapshot().automationCountdown);
    }
    return [this, before] {
      const BumpList& items = doc.GetBidList();
      std::vector<int> minutes;
      for (size_t i = 0; i < items.size(); ++i)
        minutes.push_back(before[i] - items[i]->Snapshot().automationCountdown);
      return minutes;
    };
  }

  ProgramStatics statics;
  CHalvoryDoc doc;
  BidRows rows;
  std::vector<std::pair<unsigned, long>> posts;
  int reported = 0;
};

TEST_F(BidRunTest, AStartGoesInSlicesAndTheSheetsItemsAreLeftToItByTheTick) {
  BidRun run(doc, rows, Window(), 2);
  EXPECT_TRUE(run.Start(StartFamily::All));
  EXPECT_EQ(posts, (std::vector<std::pair<unsigned, long>>{{msg::WM_PROGRESS_START, 5}}));
  EXPECT_EQ(run.WorkQueue().GetCount(), 2);
  EXPECT_TRUE(run.Slice());
  EXPECT_FALSE(run.Slice());
  EXPECT_FALSE(run.Slice());  // nothing is left: nothing is reported
  EXPECT_EQ(run.WorkQueue().GetCount(), 5);
  EXPECT_EQ(reported, 3);
  EXPECT_TRUE(run.StopAll());  // the tick passes over running items

  // An armed item open in the properties sheet keeps its countdown through the tick.
  const std::shared_ptr<Bump> armed = doc.GetBidList()[0];
  armed->SetPrimaryHours(0);
  armed->SetPrimaryMinutes(2);
  armed->ResetAutomationCountdown();
  armed->SetStartDelayArmed(1);
  const int before = armed->Snapshot().automationCountdown;
  std::vector<int> edited;
  const BidRun::Edited stored = run.EditItems(
      {armed->GetItemId()},
      [&]() -> std::optional<BidRun::Edit> {
        run.AutomationTick();
        EXPECT_EQ(armed->Snapshot().automationCountdown, before);
        armed->SetKeyword("edited");
        return BidRun::Edit{};
      },
      [&](const std::vector<int>& rows) { edited.insert(edited.end(), rows.begin(), rows.end()); });
  ASSERT_TRUE(stored.stored);
  EXPECT_FALSE(stored.slicesLeft);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(rows.Text(edited.front(), kKeywordsColumn), "edited");
  EXPECT_TRUE(doc.IsModified());
  run.AutomationTick();
  EXPECT_EQ(armed->Snapshot().automationCountdown, before - 1);
  EXPECT_EQ(posts.back().first, msg::WM_SHOW_TIME_PANE);
  // A sheet closed without OK changes no row.
  edited.clear();
  EXPECT_FALSE(run.EditItems({armed->GetItemId()}, [] { return std::optional<BidRun::Edit>(); },
                             [&](const std::vector<int>& rows) {
                               edited.insert(edited.end(), rows.begin(), rows.end());
                             })
                   .stored);
  EXPECT_TRUE(edited.empty());
}

// Bid Properties over many items carries the sheet's edit into them a slice at a time,
// no more items in one call than a slice holds, each row taken again as its item changes:
// every item ends as the one-piece edit leaves it, the first moved to the end. A command
// given meanwhile follows the last slice, and the counts are looked at after it.
TEST_F(BidRunTest, PropertiesCarriesTheEditIntoTheItemsInSlicesThatCommandsFollow) {
  const auto documentOf = [](CHalvoryDoc& into) {
    for (int i = 0; i < 10; ++i) {
      into.GetBidList().push_back(Item(ItemState::Active));
      into.GetBidList().back()->SetKeyword("k" + std::to_string(i));
    }
  };
  const auto sheet = [](BidSheetModel& model) {
    model.standard.bidMax = 4.25;
    return true;
  };
  const auto yes = [](const std::string&) { return true; };
  // Every item but the first two is edited.
  const auto selectedOf = [](const BumpList& items) {
    return std::vector<std::shared_ptr<Bump>>(items.begin() + 2, items.end());
  };
  CHalvoryDoc onePiece;
  documentOf(onePiece);
  ASSERT_TRUE(EditSelectedItems(onePiece.GetBidList(), selectedOf(onePiece.GetBidList()), sheet,
                                yes));

  doc.GetBidList().clear();
  documentOf(doc);
  rows.Rebuild(doc.GetBidList());
  BidRun run(doc, rows, Window(), 2);
  const std::vector<std::shared_ptr<Bump>> selected = selectedOf(doc.GetBidList());
  std::vector<int> ids;
  for (const auto& item : selected) ids.push_back(item->GetItemId());
  int changed = 0;
  std::vector<int> taken;
  std::vector<std::string> order;
  const BidRun::Edited edited = run.EditItems(
      ids,
      [&]() -> std::optional<BidRun::Edit> {
        auto edit = std::make_shared<StoredEdit>(*TakeEdit(selected, sheet, yes));
        BidRun::Edit carried;
        carried.each = [&, edit](size_t index) {
          edit->Into(*selected[index]);
          ++changed;
        };
        carried.last = [&, edit] {
          edit->Finish(doc.GetBidList());
          ++changed;
        };
        return carried;
      },
      [&](const std::vector<int>& slice) {
        EXPECT_LE(changed, 2);
        EXPECT_EQ(slice.size(), static_cast<size_t>(changed));
        changed = 0;
        taken.insert(taken.end(), slice.begin(), slice.end());
        order.push_back("slice");
      },
      [&] { order.push_back("done"); });
  ASSERT_TRUE(edited.stored);
  EXPECT_TRUE(edited.slicesLeft);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(run.Inputs().Follow([&] { order.push_back("command"); }));
  while (run.Slice()) {
  }
  EXPECT_EQ(order, (std::vector<std::string>{"slice", "slice", "slice", "slice", "done",
                                             "command"}));
  // Each edited item's row once, the first last, each with the item's new values.
  std::vector<int> expected;
  for (size_t i = 1; i < ids.size(); ++i) expected.push_back(rows.RowOf(ids[i]));
  expected.push_back(rows.RowOf(ids[0]));
  EXPECT_EQ(taken, expected);
  // The same items changed the same way, in the same order, as the one-piece edit.
  const BumpList& items = doc.GetBidList();
  const BumpList& alone = onePiece.GetBidList();
  ASSERT_EQ(items.size(), alone.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]->GetKeyword(), alone[i]->GetKeyword());
    EXPECT_DOUBLE_EQ(items[i]->GetBidMax(), alone[i]->GetBidMax());
    EXPECT_EQ(items[i]->GetStatusCode(), alone[i]->GetStatusCode());
    EXPECT_EQ(items[i]->TakeChanged(), alone[i]->TakeChanged());
  }
  // Each row shows its item as it is now, as rows built afresh show it.
  BidRows fresh;
  fresh.Rebuild(items);
  for (size_t i = 0; i < items.size(); ++i) {
    const int row = rows.RowOf(items[i]->GetItemId());
    for (int column = 0; column <= kActivityStatusColumn; ++column)
      EXPECT_EQ(rows.Text(row, column), fresh.Text(fresh.RowOf(items[i]->GetItemId()), column));
  }
  EXPECT_EQ(items.back(), selected.front());
}

// The items open in Bid Properties are left alone by the minute tick, every other armed
// item is ticked, and the set the tick looks them up in is built in the tick's own slices,
// no more ids a slice than the slice holds; however the sheet ends, they are let go of.
TEST_F(BidRunTest, TheTickLeavesTheSheetsItemsAloneAndBuildsTheirSetInItsSlices) {
  BidRun run(doc, rows, Window(), 2, 2);
  const BumpList& items = doc.GetBidList();
  const auto ticked = ArmEveryItem();
  const std::vector<int> held = {items[0]->GetItemId(), items[2]->GetItemId(),
                                 items[3]->GetItemId(), items[4]->GetItemId()};
  std::vector<std::vector<int>> seen;
  run.EditItems(held, [&]() -> std::optional<BidRun::Edit> {
    EXPECT_TRUE(run.AutomationTick());
    seen.push_back(ticked());
    while (run.Slice()) seen.push_back(ticked());
    return std::nullopt;
  });
  // Two slices build the set of four ids, two at a time; the minute follows.
  const std::vector<int> none(5, 0);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], none);
  EXPECT_EQ(seen[1], none);
  EXPECT_EQ(seen.back(), (std::vector<int>{0, 1, 0, 0, 0}));

  // A sheet that throws lets go of its items too: the next minute ticks every one.
  EXPECT_THROW(run.EditItems(held, []() -> std::optional<BidRun::Edit> {
    throw std::runtime_error("the sheet failed");
  }),
               std::runtime_error);
  run.AutomationTick();
  while (run.Slice()) {
  }
  EXPECT_EQ(ticked(), (std::vector<int>{1, 2, 1, 1, 1}));
}

// Refresh Keyword Ids clears the ids in the slices of a walk in its turn, no more items in
// one call than a slice holds, which a close follows: All every item of the document once,
// however the list is edited between slices (an item met whose id came back keeps it),
// Selected the selected rows' items and no other.
TEST_F(BidRunTest, RefreshKeywordIdsClearsEachItemOnceInSlices) {
  BidList& items = doc.GetBidList();
  const auto cleared = [&] {
    std::vector<bool> done;
    for (const auto& item : items) done.push_back(item->GetKeywordId().empty());
    return done;
  };
  const auto count = [](const std::vector<bool>& done) {
    return std::count(done.begin(), done.end(), true);
  };
  for (const auto& item : items) item->SetKeywordId("id", 1);
  {
    BidRun run(doc, rows, Window(), 2, 2);
    EXPECT_TRUE(run.RefreshAllKeywordIds());
    EXPECT_EQ(count(cleared()), 2);
    // A close follows the walk: the ids are saved with the items.
    bool closed = false;
    EXPECT_TRUE(run.Inputs().FollowEdits([&] { closed = true; }));
    // The first item learns its id again and moves to the end: it is not met twice.
    const std::shared_ptr<Bump> first = items[0];
    first->SetKeywordId("learned", 1);
    items.MoveToEnd(first);
    long last = count(cleared());
    while (run.Slice()) {
      EXPECT_LE(count(cleared()) - last, 2);
      last = count(cleared());
    }
    EXPECT_EQ(first->GetKeywordId(), "learned");
    EXPECT_EQ(count(cleared()), 4);
    EXPECT_TRUE(closed);
  }
  // Selected: the selected rows' items are taken two rows a slice, then cleared two a
  // slice.
  for (const auto& item : items) item->SetKeywordId("id", 1);
  rows.Rebuild(items);  // in the list's order since the move
  for (const int row : {1, 3, 4}) rows.Select(row, true);
  BidRun run(doc, rows, Window(), 2, 2);
  bool more = run.RefreshSelectedKeywordIds();
  EXPECT_EQ(count(cleared()), 0);
  EXPECT_TRUE(run.Inputs().FollowEdits([] {}));  // saved with the items: a close follows it
  long last = 0;
  while (more) {
    more = run.Slice();
    EXPECT_LE(count(cleared()) - last, 2);
    last = count(cleared());
  }
  EXPECT_EQ(cleared(), (std::vector<bool>{false, true, false, true, true}));
}

// The minute tick walks the items in slices of its own, each item once; a start still
// going in its slices goes on in them (the tick does not finish it), and the tick's walk
// follows it.
TEST_F(BidRunTest, TheMinuteTickGoesInSlicesAndLeavesAStartToItsOwn) {
  BidRun run(doc, rows, Window(), 2, 2);
  const BumpList& items = doc.GetBidList();
  const auto ticked = ArmEveryItem();
  EXPECT_TRUE(run.AutomationTick());
  EXPECT_EQ(ticked(), (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_EQ(posts.back().first, msg::WM_SHOW_TIME_PANE);
  EXPECT_TRUE(run.Slice());
  EXPECT_EQ(reported, 0);
  EXPECT_FALSE(run.Slice());
  EXPECT_EQ(ticked(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(reported, 1);  // the minute found armed items: the rows are looked at

  // A start of two items a slice: the tick takes one more slice of it, never the rest.
  for (const auto& item : items) item->SetStartDelayArmed(0);
  EXPECT_TRUE(run.Start(StartFamily::All));
  EXPECT_EQ(run.WorkQueue().GetCount(), 2);
  EXPECT_TRUE(run.AutomationTick());
  EXPECT_EQ(run.WorkQueue().GetCount(), 4);
  // A second start follows the first in the slices; then the tick's walk.
  EXPECT_TRUE(run.Start(StartFamily::Active));
  int slices = 0;
  while (run.Slice()) ++slices;
  EXPECT_EQ(run.WorkQueue().GetCount(), 5);
  EXPECT_GE(slices, 3);
}

// Stop All goes in slices: first the items the queue let go of, the last first, then
// every item of the document, each once; a start that comes meanwhile follows the stop.
TEST_F(BidRunTest, StopAllGoesInSlicesAndAStartThatComesMeanwhileFollowsIt) {
  BidRun run(doc, rows, Window(), 5, 2);
  const BumpList& items = doc.GetBidList();
  EXPECT_FALSE(run.Start(StartFamily::All));
  EXPECT_EQ(run.WorkQueue().GetCount(), 5);
  const std::shared_ptr<Bump> inPass = run.WorkQueue().Pop();  // a worker has the first
  ASSERT_EQ(inPass, items[0]);
  const auto stopped = [&] {
    std::string flags;
    for (const auto& item : items)
      flags += !item->GetRunning() ? 'S' : item->IsStopped() ? 's' : 'r';
    return flags;
  };
  EXPECT_TRUE(run.StopAll());
  EXPECT_EQ(run.WorkQueue().GetCount(), 0);  // let go of at once
  EXPECT_EQ(stopped(), "rrrSS");
  EXPECT_EQ(items[4]->GetStatus(), "Stopped");
  // A start now comes after the stop.
  EXPECT_TRUE(run.Start(StartFamily::All));
  EXPECT_EQ(stopped(), "rSSSS");
  EXPECT_TRUE(run.Slice());
  EXPECT_EQ(stopped(), "sSSSS");  // the item in its pass stops at its next step
  while (run.Slice()) {
  }
  EXPECT_EQ(run.WorkQueue().GetCount(), 4);  // started again, all but the one in its pass
  EXPECT_FALSE(items[4]->IsStopped());
}

// A command clicked while a walk goes on (a start, a stop, a Set All To) gives what it gives
// after the walk: it follows the walk, or joins it in its turn, and nothing finishes the
// walk in one piece for it. Each case runs twice on a document of its own: once with the
// walk left to its slices and the commands given after its first slice, once with the walk
// done before them; the items, their order, the queue and the document's modified flag
// come out the same, and no call of the first run changes more items than a slice holds.
TEST_F(BidRunTest, ACommandDuringAWalkGivesWhatItGivesAfterOneWithNoOnePieceFinish) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  using Act = std::function<void(BidRun& run, const BidList& items)>;
  const auto yes = [](const std::string&, bool) { return kChoiceYesToAll; };
  const auto ids = [](const BidList& items, std::vector<size_t> places) {
    std::vector<int> found;
    for (const size_t at : places) found.push_back(items[at]->GetItemId());
    return found;
  };
  struct Walk {
    const char* name;
    Act before;  // done whole before the walk begins
    Act begin;
  };
  const Walk walks[] = {
      {"Start All", {}, [](BidRun& run, const BidList&) { run.Start(StartFamily::All); }},
      {"Stop All",
       [](BidRun& run, const BidList&) {
         run.Start(StartFamily::All);
         while (run.Slice()) {
         }
       },
       [](BidRun& run, const BidList&) { run.StopAll(); }},
      {"Set All To Watch", {},
       [](BidRun& run, const BidList&) { run.SetAllStates(ItemState::Watch); }},
  };
  int seen = -1;  // what the reading command saw: the items running
  struct Command {
    const char* name;
    Act give;  // as the view gives it
    int calls = 1;  // each a click of its own, which may take a slice of its own
    std::vector<int> selectedRows = {};  // the rows selected when it is given
  };
  const Command commands[] = {
      {"Stop Selected", [&](BidRun& run, const BidList&) { run.Inputs().Follow([&run] { run.StopSelected(); }); },
       1, {1, 2, 30}},
      {"Set All To Inactive",
       [](BidRun& run, const BidList&) { run.SetAllStates(ItemState::Inactive); }},
      {"Set All To Watch, then Start Active Only",
       [](BidRun& run, const BidList&) {
         run.SetAllStates(ItemState::Watch);
         run.Start(StartFamily::Active);
       },
       2},
      {"Start Selected", [](BidRun& run, const BidList&) { run.Start(StartFamily::Selected); }, 1,
       {3, 35, 36}},
      {"Delete",
       [&](BidRun& run, const BidList& items) {
         run.Inputs().Follow([&run, doomed = ids(items, {5, 38}), yes] { run.Delete(doomed, yes); });
       }},
      {"a command that reads the items",
       [&](BidRun& run, const BidList& items) {
         run.Inputs().Follow([&seen, &items] {
           seen = static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& item) {
             return item->GetRunning() && !item->IsStopped();
           }));
         });
       }},
  };
  struct Outcome {
    std::vector<std::string> items;
    int queued = 0;
    bool modified = false;
    int seen = -1;
    bool operator==(const Outcome&) const = default;
  };
  const auto look = [](const BidList& items) {
    std::vector<std::string> looks;
    for (const auto& item : items)
      looks.push_back(item->GetKeyword() + ":" +
                      std::to_string(static_cast<int>(item->GetState())) +
                      (item->GetRunning() ? "r" : "-") + (item->IsStopped() ? "s" : "-") +
                      (item->GetStartDelayArmed() ? "a" : "-"));
    return looks;
  };
  // The items whose look a call changed.
  const auto changedBy = [&](const BidList& items, const std::function<void()>& call) {
    const std::vector<std::string> before = look(items);
    call();
    const std::vector<std::string> after = look(items);
    const std::set<std::string> was(before.begin(), before.end());
    return static_cast<int>(std::count_if(after.begin(), after.end(),
                                          [&](const std::string& l) { return !was.count(l); }));
  };
  for (const Walk& walk : walks) {
    for (const Command& command : commands) {
      const std::string name = std::string(command.name) + " during " + walk.name;
      Outcome outcomes[2];
      for (const bool walkFirst : {true, false}) {
        CHalvoryDoc document;
        for (int i = 0; i < kItems; ++i) {
          document.GetBidList().push_back(
              Item(i % 3 == 0 ? ItemState::Active : i % 3 == 1 ? ItemState::Watch : ItemState::Inactive));
          document.GetBidList().back()->SetKeyword("k" + std::to_string(i));
        }
        document.GetBidList()[7]->SetStartDelayEnabled(1);
        document.GetBidList()[7]->SetStartDelayMinutes(5);
        BidRows documentRows;
        documentRows.Rebuild(document.GetBidList());
        for (const int row : command.selectedRows) documentRows.Select(row, true);
        BidRun::Window window;
        window.rebuildRows = [&] { documentRows.Rebuild(document.GetBidList()); };
        BidRun run(document, documentRows, window, kSlice, kSlice);
        const BidList& items = document.GetBidList();
        if (walk.before) walk.before(run, items);
        document.SetModifiedFlag(false);
        seen = -1;
        if (walkFirst) {
          walk.begin(run, items);
          while (run.Slice()) {
          }
          command.give(run, items);
          while (run.Slice()) {
          }
        } else {
          EXPECT_LE(changedBy(items, [&] { walk.begin(run, items); }), kSlice) << name;
          ASSERT_TRUE(run.Inputs().CommandsWait()) << name;
          EXPECT_LE(changedBy(items, [&] { command.give(run, items); }), command.calls * kSlice)
              << name;
          int slices = 0;
          bool more = true;
          while (more) {
            EXPECT_LE(changedBy(items, [&] { more = run.Slice(); }), kSlice) << name;
            ASSERT_LT(++slices, 10 * kItems) << name;
          }
        }
        outcomes[walkFirst ? 0 : 1] = {look(items), run.WorkQueue().GetCount(),
                                       document.IsModified(), seen};
      }
      EXPECT_EQ(outcomes[1], outcomes[0]) << name;
    }
  }
}

// Commands that wait run in the order they came, each in a slice of its own after the
// walks before it, and none inside another: while one runs (its dialog lets the loop come
// round) the loop's slices leave the ones behind it alone and ask for no more turns; what
// it makes wait itself comes before them.
TEST_F(BidRunTest, WaitingCommandsRunInTurnAndNoneInsideAnother) {
  BidRun run(doc, rows, Window(), 2);
  const BidList& items = doc.GetBidList();
  std::vector<std::string> ran;
  const auto watched = [&] {
    return std::count_if(items.begin(), items.end(),
                         [](const auto& item) { return item->GetState() == ItemState::Watch; });
  };
  EXPECT_TRUE(run.Start(StartFamily::All));
  EXPECT_TRUE(run.Inputs().Follow([&] {
    ran.push_back("first, the start done: " + std::to_string(run.WorkQueue().GetCount()));
    run.SetAllStates(ItemState::Watch);
    // The loop comes round while its dialog is up.
    EXPECT_FALSE(run.Slice());
    EXPECT_FALSE(run.Slice());
    ran.push_back("first ends, watched: " + std::to_string(watched()));
  }));
  EXPECT_TRUE(run.Inputs().Follow([&] { ran.push_back("second, watched: " + std::to_string(watched())); }));
  EXPECT_TRUE(ran.empty());
  while (run.Slice()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first, the start done: 5", "first ends, watched: 0",
                                           "second, watched: 5"}));
  // With nothing going on, a command runs at once.
  EXPECT_FALSE(run.Inputs().CommandsWait());
  EXPECT_FALSE(run.Inputs().Follow([&] { ran.push_back("at once"); }));
  EXPECT_EQ(ran.back(), "at once");
}

// A command given while walks go on waits its turn, noted with the command whose walk goes on
// before it and how far that walk is; once its turn comes, what waits behind it waits for
// it (its dialog up: how far, nobody knows), and for the steps it makes wait itself. A
// second click of a command given just before it, while it waits, is left out; a walk
// that has begun is no command that waits. With none waiting, the note is empty.
TEST_F(BidRunTest, AWaitingCommandIsNotedWithWhatItWaitsForAndQueuedOnce) {
  using Note = InputQueue::WaitNote;
  BidRun run(doc, rows, Window(), 2, 2);
  std::vector<std::string> ran;
  std::optional<Note> inItsTurn;
  // As the window gives a command: false when it is left out.
  const auto give = [&run](int command, std::function<void()> action) {
    return run.Inputs().Give(command, action);
  };
  {
    const InputQueue::Giving giving(run.Inputs(), cmd::kStartAll);
    EXPECT_TRUE(run.Start(StartFamily::All));  // its first slice at once: 2 of the 5 items
  }
  EXPECT_EQ(run.Inputs().Note(), Note{});
  EXPECT_FALSE(run.Inputs().Waits(cmd::kStartAll));  // begun
  const auto properties = [&] {
    ran.push_back("properties");
    inItsTurn = run.Inputs().Note();
    // A step of its own, which a later click of it does not count as waiting.
    auto slices = std::make_shared<int>(0);
    run.Walk([slices](const std::function<bool()>&) { return ++*slices == 2; }, true,
             [slices] { return *slices / 2.0; });
    EXPECT_FALSE(run.Inputs().Waits(cmd::kBidProperties));
  };
  EXPECT_TRUE(give(cmd::kBidProperties, properties));
  EXPECT_TRUE(run.Inputs().Waits(cmd::kBidProperties));
  EXPECT_FALSE(give(cmd::kBidProperties, properties));  // not queued again
  EXPECT_TRUE(give(cmd::kDeleteBid, [&] { ran.push_back("delete"); }));
  EXPECT_EQ(run.Inputs().Note(), (Note{{cmd::kBidProperties, cmd::kDeleteBid}, cmd::kStartAll, 0.4}));
  EXPECT_TRUE(run.Slice());
  EXPECT_EQ(run.Inputs().Note().share, 0.8);
  EXPECT_TRUE(run.Slice());  // the start's last item
  EXPECT_TRUE(run.Slice());  // Properties in its turn
  ASSERT_TRUE(inItsTurn);
  EXPECT_EQ(*inItsTurn, (Note{{cmd::kDeleteBid}, cmd::kBidProperties, -1}));
  EXPECT_EQ(run.Inputs().Note(), (Note{{cmd::kDeleteBid}, cmd::kBidProperties, 0}));
  EXPECT_TRUE(run.Slice());
  EXPECT_EQ(run.Inputs().Note(), (Note{{cmd::kDeleteBid}, cmd::kBidProperties, 0.5}));
  while (run.Slice()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"properties", "delete"}));
  EXPECT_EQ(run.Inputs().Note(), Note{});
  // The close, given while Set All To waits, is noted as the program's exit.
  {
    const InputQueue::Giving giving(run.Inputs(), cmd::kSetAllWatch);
    EXPECT_TRUE(run.SetAllStates(ItemState::Watch));
  }
  {
    const InputQueue::Giving giving(run.Inputs(), cmd::kAppExit);
    EXPECT_TRUE(run.Inputs().FollowEdits([&] { ran.push_back("close"); }));
  }
  EXPECT_EQ(run.Inputs().Note(), (Note{{cmd::kAppExit}, cmd::kSetAllWatch, 0.4}));
  while (run.Slice()) {
  }
  EXPECT_EQ(ran.back(), "close");
}

// Each input that waits is named in its place in the note, as often as it was given: a
// command given twice, with another between, twice; an input that made two walks wait,
// once. Every one of them then runs, in its place.
TEST_F(BidRunTest, EachWaitingCommandIsNamedInItsPlaceAsOftenAsItWaits) {
  BidRun run(doc, rows, Window(), 2, 2);
  std::vector<std::string> ran;
  const auto state = [this] { return std::to_string(static_cast<int>(doc.GetBidList()[4]->GetState())); };
  // A walk of the window's own goes on in its slices (each input given gives it one).
  ASSERT_TRUE(run.Inputs().Give(cmd::kSelectActive, [&run] {
    run.Walk([steps = 0](const std::function<bool()>&) mutable { return ++steps == 20; });
  }));
  const auto setAll = [&](int command, ItemState to) {
    ASSERT_TRUE(run.Inputs().Give(command, [&run, to] { run.SetAllStates(to); }));
  };
  const auto save = [&] {
    ASSERT_TRUE(run.Inputs().Give(cmd::kFileSave, [&] { ran.push_back("save " + state()); }));
  };
  setAll(cmd::kSetAllInactive, ItemState::Inactive);
  save();
  setAll(cmd::kSetAllWatch, ItemState::Watch);
  save();
  // Two walks of one input.
  ASSERT_TRUE(run.Inputs().Give(cmd::kSetAllActive, [&run] {
    run.SetAllStates(ItemState::Inactive);
    run.SetAllStates(ItemState::Active);
  }));
  EXPECT_EQ(run.Inputs().Note(),
            (InputQueue::WaitNote{{cmd::kSetAllInactive, cmd::kFileSave, cmd::kSetAllWatch,
                                   cmd::kFileSave, cmd::kSetAllActive},
                                  cmd::kSelectActive,
                                  -1}));
  while (run.Slice()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"save 2", "save 1"}));
  EXPECT_EQ(state(), "0");
  EXPECT_EQ(run.Inputs().Note(), InputQueue::WaitNote{});
}

// The close's turn: it waits only while a walk or command that changes what a save writes
// waits, and then comes after everything given before it (the save question sees every
// item changed) and before anything given after it; a start, a stop, a selection walk and
// the minute tick, which change nothing a save writes, never hold it.
TEST_F(BidRunTest, TheCloseFollowsTheWalksThatChangeTheDocumentAndNothingElse) {
  BidList& items = doc.GetBidList();
  const auto inState = [&](ItemState state) {
    return std::count_if(items.begin(), items.end(),
                         [state](const auto& item) { return item->GetState() == state; });
  };
  using Give = std::function<void(BidRun&)>;
  const Give setAllToWatch = [](BidRun& run) { run.SetAllStates(ItemState::Watch); };
  struct Case {
    const char* name;
    Give before;  // given before the close, still in its slices when the close comes
    bool waits;
  };
  const Case cases[] = {
      {"Set All To Watch", setAllToWatch, true},
      {"a Properties copy",
       [&](BidRun& run) {
         std::vector<int> ids;
         for (const auto& item : items) ids.push_back(item->GetItemId());
         run.EditItems(ids, [&]() -> std::optional<BidRun::Edit> {
           return BidRun::Edit{[&](size_t index) { items[index]->SetState(ItemState::Watch); },
                               [&] { items[0]->SetState(ItemState::Watch); }};
         });
       },
       true},
      {"Start All, then Set All To Watch",
       [&](BidRun& run) {
         run.Start(StartFamily::All);
         setAllToWatch(run);
       },
       true},
      {"a command waiting behind Start All",
       [&](BidRun& run) {
         run.Start(StartFamily::All);
         run.Inputs().Follow([&] { SetAllStates(items, ItemState::Watch); });
       },
       true},
      {"Start All", [](BidRun& run) { run.Start(StartFamily::All); }, false},
      {"Stop All",
       [](BidRun& run) {
         run.Start(StartFamily::All);
         while (run.Slice()) {
         }
         run.StopAll();
       },
       false},
      {"a selection walk",
       [](BidRun& run) {
         run.Walk([steps = 0](const std::function<bool()>&) mutable { return ++steps == 3; });
       },
       false},
      {"the minute tick", [](BidRun& run) { run.AutomationTick(); }, false},
  };
  for (const Case& c : cases) {
    for (const auto& item : items) item->SetState(ItemState::Active);
    BidRun run(doc, rows, Window(), 2, 2);
    c.before(run);
    ASSERT_TRUE(run.WalksGoOn()) << c.name;
    std::vector<std::pair<long, long>> closes;  // Watch and Inactive items at each close
    const bool waits = run.Inputs().FollowEdits([&] {
      closes.emplace_back(inState(ItemState::Watch), inState(ItemState::Inactive));
    });
    EXPECT_EQ(waits, c.waits) << c.name;
    if (!waits) {
      EXPECT_TRUE(closes.empty()) << c.name;  // the caller closes at once
      continue;
    }
    EXPECT_LT(inState(ItemState::Watch), 5) << c.name;
    run.SetAllStates(ItemState::Inactive);  // given after the close
    EXPECT_TRUE(closes.empty()) << c.name;
    while (run.Slice()) {
    }
    EXPECT_EQ(closes, (std::vector<std::pair<long, long>>{{5, 0}})) << c.name;
  }

  // A close that comes while a waiting command runs (its dialog lets the loop come round)
  // comes after the walks that waited behind that command too.
  for (const auto& item : items) item->SetState(ItemState::Active);
  BidRun run(doc, rows, Window(), 2, 2);
  run.Start(StartFamily::All);
  std::vector<long> closes;  // Watch items at each close
  bool waits = false;
  run.Inputs().Follow([&] {
    waits = run.Inputs().FollowEdits([&] { closes.push_back(inState(ItemState::Watch)); });
  });
  setAllToWatch(run);
  while (run.Slice()) {
  }
  EXPECT_TRUE(waits);
  EXPECT_EQ(closes, std::vector<long>{5});
}

TEST_F(BidRunTest, AShutdownStopsTheItemsBeforeTheThreadsGoAndRunsOnce) {
  const std::shared_ptr<Bump> armed = doc.GetBidList()[0];
  armed->SetStartDelayArmed(1);
  BidRun run(doc, rows, Window());
  run.StartThreads(2);
  ASSERT_EQ(run.BidThreadCount(), 2);
  std::vector<std::string> steps;
  run.Shutdown({.begun =
                    [&] {
                      EXPECT_TRUE(run.ShuttingDown());
                      EXPECT_TRUE(armed->GetStartDelayArmed());
                      steps.push_back("begun");
                    },
                .itemsStopped =
                    [&] {
                      // No item is stopped one by one at a close; the workers stop the
                      // items of their passes when they are told to end.
                      EXPECT_TRUE(armed->GetStartDelayArmed());
                      EXPECT_EQ(run.WorkQueue().GetCount(), 0);
                      EXPECT_EQ(run.BidThreadCount(), 2);
                      steps.push_back("items stopped");
                    },
                .workersSlow =
                    [&] {
                      EXPECT_GT(run.WorkersAlive(), 0);
                      steps.push_back("workers slow");
                    }});
  // Idle workers may still be ending after the quiet wait on a loaded machine.
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 2),
            (std::vector<std::string>{"begun", "items stopped"}));
  EXPECT_TRUE(run.ShutDown());
  EXPECT_EQ(run.BidThreadCount(), 0);
  EXPECT_EQ(run.WorkersAlive(), 0);
  EXPECT_EQ(reported, 0);  // a stop at a close rechecks and reports nothing

  const size_t before = steps.size();
  BidRun::ShutdownSteps again;
  again.begun = [&] { steps.push_back("again"); };
  run.Shutdown(again);
  EXPECT_EQ(steps.size(), before);
  // Nothing runs once it is down.
  run.AutomationTick();
  int saves = 0;
  for (int minute = 0; minute < 60; ++minute) EXPECT_FALSE(run.AutosaveTick([&] { ++saves; }));
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(posts.empty());
}

// The hourly autosave of a titled, changed document saves at once, or, while a Set All To
// goes on in its slices, once it is done: never a walk half done, and once.
TEST_F(BidRunTest, TheAutosaveFollowsTheWalksThatChangeWhatItWrites) {
  const BumpList& items = doc.GetBidList();
  doc.SetPathName("autosaved.bid", false);
  for (const bool walkGoesOn : {false, true}) {
    SCOPED_TRACE(walkGoesOn ? "during Set All To" : "at rest");
    for (const auto& item : items) item->SetState(ItemState::Active);
    doc.SetModifiedFlag();
    BidRun run(doc, rows, Window(), 2, 2);
    if (walkGoesOn) {
      ASSERT_TRUE(run.SetAllStates(ItemState::Watch));
    }
    std::vector<long> saves;  // the Watch items at each save
    const auto save = [&] {
      saves.push_back(std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item->GetState() == ItemState::Watch;
      }));
    };
    for (int minute = 1; minute < 60; ++minute) EXPECT_FALSE(run.AutosaveTick(save));
    EXPECT_EQ(run.AutosaveTick(save), walkGoesOn);
    EXPECT_EQ(saves.size(), walkGoesOn ? 0u : 1u);
    while (run.Slice()) {
    }
    EXPECT_EQ(saves, std::vector<long>{walkGoesOn ? 5 : 0});
  }
}

// A minute that comes while the last one's walk goes on in its slices follows it: every
// armed item is ticked once for each minute.
TEST_F(BidRunTest, AMinuteThatComesWhileTheLastOneWalksFollowsIt) {
  BidRun run(doc, rows, Window(), 2, 2);
  const auto ticked = ArmEveryItem();
  EXPECT_TRUE(run.AutomationTick());
  EXPECT_TRUE(run.AutomationTick());
  EXPECT_EQ(ticked(), (std::vector<int>{1, 1, 1, 1, 0}));
  while (run.Slice()) {
  }
  EXPECT_EQ(ticked(), (std::vector<int>{2, 2, 2, 2, 2}));
}

// Every slice of Set All To that changes items marks the document modified, also one that
// ends on its time, whose changed rows were rechecked before the look at the clock.
TEST_F(BidRunTest, EverySliceOfSetAllToThatChangesItemsModifiesTheDocument) {
  for (int i = 0; i < 200; ++i) doc.GetBidList().push_back(Item(ItemState::Active));
  rows.Rebuild(doc.GetBidList());
  // Each look at the clock finds the slice's time used up.
  WorkSlices::Clock::time_point clock{};
  BidRun run(doc, rows, Window(), 1000, 1000, [&] { return clock += std::chrono::seconds(1); });
  const BidList& items = doc.GetBidList();
  const auto watched = [&] {
    return std::count_if(items.begin(), items.end(),
                         [](const auto& item) { return item->GetState() == ItemState::Watch; });
  };
  doc.SetModifiedFlag(false);
  bool more = run.SetAllStates(ItemState::Watch);
  long before = 0;
  int slices = 0;
  for (;;) {
    ++slices;
    ASSERT_GT(watched(), before) << "slice " << slices;
    EXPECT_TRUE(doc.IsModified()) << "slice " << slices;
    // As a save between two slices leaves it.
    doc.SetModifiedFlag(false);
    before = watched();
    if (!more) break;
    more = run.Slice();
  }
  EXPECT_EQ(watched(), 205);
  EXPECT_GT(slices, 2);
}

// A document may hold any number in its schedule settings. Each comes in as the nearest
// value within the range the properties sheet takes (a value within it as it stands, so
// the document is saved again byte for byte); started and ticked, every countdown starts
// from the minutes of those values and goes down one a minute, the item not checked
// before it is due.
TEST_F(BidRunTest, ScheduleNumbersOfADocumentAreHeldToTheirRangesThroughAStartAndTicks) {
  struct Field {
    const char* name;
    void (Bump::*set)(const int&);
    int (Bump::*get)() const;
    int max;
    bool secondary;  // in force outside the active days
  };
  const Field fields[] = {
      {"primary hours", &Bump::SetPrimaryHours, &Bump::GetPrimaryHours, kMaxPrimaryHours, false},
      {"primary minutes", &Bump::SetPrimaryMinutes, &Bump::GetPrimaryMinutes,
       kMaxScheduleMinutes, false},
      {"secondary hours", &Bump::SetSecondaryHours, &Bump::GetSecondaryHours,
       kMaxSecondaryHours, true},
      {"secondary minutes", &Bump::SetSecondaryMinutes, &Bump::GetSecondaryMinutes,
       kMaxScheduleMinutes, true},
      {"start delay hours", &Bump::SetStartDelayHours, &Bump::GetStartDelayHours,
       kMaxStartDelayHours, false},
      {"start delay minutes", &Bump::SetStartDelayMinutes, &Bump::GetStartDelayMinutes,
       kMaxScheduleMinutes, false},
      {"watchdog hours", &Bump::SetWatchdogHours, &Bump::GetWatchdogHours, kMaxWatchdogHours,
       false},
      {"watchdog minutes", &Bump::SetWatchdogMinutes, &Bump::GetWatchdogMinutes,
       kMaxScheduleMinutes, false},
  };
  struct Case {
    const Field* field;
    int stored;
    bool delayed;
  };
  std::vector<Case> cases;
  for (const Field& f : fields)
    for (int stored : {INT_MIN, -1, 0, f.max, f.max + 1, INT_MAX})
      for (bool delayed : {false, true}) cases.push_back({&f, stored, delayed});
  // Every setting in range and far from due; then the one of the case.
  const auto make = [](const Case& c, int value) {
    Bump source;
    source.SetKeyword(std::string(c.field->name) + " " + std::to_string(c.stored) +
                      (c.delayed ? " delayed" : ""));
    source.SetState(ItemState::Active);
    source.SetActiveDays(c.field->secondary ? 0 : 127);
    source.SetPrimaryEnabled(1);
    source.SetPrimaryHours(2);
    source.SetPrimaryMinutes(30);
    source.SetSecondaryEnabled(c.field->secondary ? 1 : 0);
    source.SetSecondaryHours(3);
    source.SetSecondaryMinutes(20);
    source.SetStartDelayEnabled(c.delayed ? 1 : 0);
    source.SetStartDelayHours(1);
    source.SetStartDelayMinutes(40);
    source.SetWatchdogEnabled(1);
    source.SetWatchdogHours(4);
    source.SetWatchdogMinutes(10);
    (source.*c.field->set)(value);
    return CreateBumpForEngine(29, source);
  };
  BumpList written;
  BumpList inRange;
  for (const Case& c : cases) {
    written.push_back(make(c, c.stored));
    inRange.push_back(make(c, std::clamp(c.stored, 0, c.field->max)));
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("bid_run_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "extremes.bid").string();
  std::ofstream(path, std::ios::binary) << WriteBidList(written);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  std::filesystem::remove_all(dir);
  const BumpList& items = doc.GetBidList();
  ASSERT_EQ(items.size(), cases.size());
  EXPECT_EQ(WriteBidList(items), WriteBidList(inRange));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(((*items[i]).*cases[i].field->get)(),
              std::clamp(cases[i].stored, 0, cases[i].field->max))
        << items[i]->GetKeyword();

  // The countdowns a start loads: the start delay of a delayed item, else the interval in
  // force (an interval of 0 hours raised to the minimum); the watchdog at least 15 minutes.
  const auto minutes = [](int hours, int mins) { return hours * 60 + mins; };
  std::vector<int> automation;
  std::vector<int> watchdog;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bump& item = *items[i];
    if (cases[i].delayed) {
      automation.push_back(minutes(item.GetStartDelayHours(), item.GetStartDelayMinutes()));
    } else {
      const bool secondary = cases[i].field->secondary;
      const int hours = secondary ? item.GetSecondaryHours() : item.GetPrimaryHours();
      const int mins = secondary ? item.GetSecondaryMinutes() : item.GetPrimaryMinutes();
      automation.push_back(hours == 0 ? std::max(mins, item.GetMinimumInterval())
                                      : minutes(hours, mins));
    }
    const int watchdogHours = item.GetWatchdogHours();
    watchdog.push_back(watchdogHours == 0 ? std::max(item.GetWatchdogMinutes(), 15)
                                          : minutes(watchdogHours, item.GetWatchdogMinutes()));
  }
  rows.Rebuild(items);
  BidRun run(doc, rows, Window());
  for (bool more = run.Start(StartFamily::All); more; more = run.Slice()) {
  }
  // The first pass of an item without a delay has ended; the tick counts for it too.
  for (const auto& item : items) item->SetRunning(0);
  const int queued = run.WorkQueue().GetCount();
  for (int tick = 0; tick <= 3; ++tick) {
    if (tick > 0)
      for (bool more = run.AutomationTick(); more; more = run.Slice()) {
      }
    for (size_t i = 0; i < cases.size(); ++i) {
      const Bump& item = *items[i];
      SCOPED_TRACE(item.GetKeyword() + " tick " + std::to_string(tick));
      const BumpSnapshot snapshot = item.Snapshot();
      ASSERT_EQ(snapshot.automationCountdown, automation[i] - tick);
      EXPECT_EQ(snapshot.watchdogCountdown, watchdog[i] - tick);
      EXPECT_EQ(item.GetCountdownHourPart(), (automation[i] - tick) / 60);
      EXPECT_EQ(item.GetCountdownMinutePart(), (automation[i] - tick) % 60);
      EXPECT_FALSE(item.GetRunning());
    }
  }
  EXPECT_EQ(run.WorkQueue().GetCount(), queued);  // nothing came due
}

// A document of `count` items k0, k1, ..., its rows built, every row `selected` picks
// selected.
struct Document {
  CHalvoryDoc doc;
  BidRows rows;
  int rebuilt = 0;
  Document(int count, const std::function<bool(int row)>& selected) {
    for (int i = 0; i < count; ++i) {
      doc.GetBidList().push_back(Item(ItemState::Active));
      doc.GetBidList().back()->SetKeyword("k" + std::to_string(i));
    }
    rows.Rebuild(doc.GetBidList());
    for (int row = 0; row < count; ++row)
      if (selected(row)) rows.Select(row, true);
    doc.SetModifiedFlag(false);
  }
  BidRun::Window Window() {
    BidRun::Window window;
    window.rebuildRows = [this] {
      ++rebuilt;
      rows.Rebuild(doc.GetBidList());
    };
    return window;
  }
  std::vector<std::string> Keywords() const {
    std::vector<std::string> keywords;
    for (const auto& item : doc.GetBidList()) keywords.push_back(item->GetKeyword());
    return keywords;
  }
};

// Delete over many selected items goes in slices and gives what the one-piece delete
// gives on an identical document: the same questions in the same order, the same items
// gone, the rest in their order, the refusal with the document whole. No call does more
// than a slice of the work: the selection is taken a slice of rows at a time, the list
// without the doomed items made a slice of items at a time, and the document's list
// changes in one call only, after as many calls as its items take in slices.
TEST(DeleteSelectionTest, DeleteInSlicesGivesWhatTheOnePieceDeleteGives) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  const auto everyOther = [](int row) { return row % 3 != 1; };  // 27 rows, both ends
  struct Case {
    const char* name;
    std::function<bool(int row)> selected;
    std::vector<YesNoAllChoice> answers;  // the last one repeats
    int armedRow = -1;
  };
  const Case cases[] = {
      {"Yes to All at once", everyOther, {kChoiceYesToAll}},
      {"No, Yes, then Yes to All", everyOther, {kChoiceNo, kChoiceYes, kChoiceYesToAll}},
      {"Yes, No, then No to All", everyOther, {kChoiceYes, kChoiceNo, kChoiceNoToAll}},
      {"No to each", everyOther, {kChoiceNo}},
      {"Yes to each", everyOther, {kChoiceYes}},
      {"one row, Yes", [](int row) { return row == 30; }, {kChoiceYes}},
      {"one row, No", [](int row) { return row == 30; }, {kChoiceNoToAll}},
      {"every row", [](int) { return true; }, {kChoiceYesToAll}},
      {"none", [](int) { return false; }, {kChoiceYesToAll}},
      {"an armed item last", everyOther, {kChoiceYesToAll}, 39},
  };
  struct Outcome {
    std::vector<std::string> keywords;
    std::vector<std::string> asked;
    int removed = 0;
    bool blocked = false;
    bool modified = false;
    bool operator==(const Outcome&) const = default;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A question lets the loop come round (`asked` looks at what came before it).
    std::function<void()> asked;
    const auto asker = [&c, &asked](Outcome& outcome) {
      return [&c, &outcome, &asked](const std::string& question, bool several) {
        if (asked) asked();
        outcome.asked.push_back(question + (several ? " (several)" : ""));
        return c.answers[std::min(outcome.asked.size(), c.answers.size()) - 1];
      };
    };
    Outcome expected;
    {
      Document alone(kItems, c.selected);
      if (c.armedRow >= 0) alone.doc.GetBidList()[c.armedRow]->SetStartDelayArmed(1);
      const DeleteOutcome outcome =
          DeleteSelectedItems(alone.doc.GetBidList(), alone.rows.SelectedItems(), asker(expected));
      expected.removed = outcome.removed;
      expected.blocked = outcome.blocked;
      expected.modified = outcome.removed > 0;
      expected.keywords = alone.Keywords();
    }
    Document sliced(kItems, c.selected);
    if (c.armedRow >= 0) sliced.doc.GetBidList()[c.armedRow]->SetStartDelayArmed(1);
    BidRun run(sliced.doc, sliced.rows, sliced.Window(), kSlice, kSlice);
    const BumpList all = sliced.doc.GetBidList();
    // What a call did to each item: marked it, or took a hold on it.
    const auto look = [&] {
      JoinBackgroundReleases();
      std::vector<std::pair<std::uint32_t, long>> looks;
      for (const auto& item : all)
        looks.emplace_back(item->WalkMark(ItemWalk::kSelectionWalk), item.use_count());
      return looks;
    };
    Outcome got;
    int calls = 0;
    int done = 0;
    int callsBeforeTheEdit = -1;
    const std::uint64_t edits = sliced.doc.GetBidList().Edits();
    // A piece of the window thread's work: from a call or a question to the next.
    std::vector<std::pair<std::uint32_t, long>> before;
    size_t answered = 0;  // questions asked before the piece
    const auto pieceEnds = [&] {
      const auto after = look();
      int touched = 0;
      for (size_t i = 0; i < all.size(); ++i)
        if (after[i].first != before[i].first || after[i].second > before[i].second) ++touched;
      // Each question answered marks its item.
      EXPECT_LE(touched - static_cast<int>(got.asked.size() - answered), kSlice)
          << "call " << calls;
      before = after;
      answered = got.asked.size();
    };
    asked = pieceEnds;
    const auto call = [&](const std::function<bool()>& step) {
      before = look();
      answered = got.asked.size();
      const bool more = step();
      pieceEnds();
      if (sliced.doc.GetBidList().Edits() != edits && callsBeforeTheEdit < 0) {
        callsBeforeTheEdit = calls;
        EXPECT_EQ(sliced.doc.GetBidList().Edits(), edits + 1);
      }
      ++calls;
      return more;
    };
    bool more = call([&] {
      return run.DeleteSelection(asker(got), [&](const DeleteOutcome& outcome) {
        ++done;
        got.removed = outcome.removed;
        got.blocked = outcome.blocked;
      });
    });
    while (more) {
      more = call([&] { return run.Slice(); });
      ASSERT_LT(calls, 10 * kItems);
    }
    EXPECT_EQ(done, 1);
    got.modified = sliced.doc.IsModified();
    got.keywords = sliced.Keywords();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sliced.rebuilt, expected.removed > 0 ? 1 : 0);
    EXPECT_EQ(sliced.rows.Count(), static_cast<int>(sliced.doc.GetBidList().size()));
    if (expected.removed > 0) {
      // The rows took a slice at a time, then the items (the first slice of the items
      // after the questions, in the call of the rows' last).
      EXPECT_GE(callsBeforeTheEdit, kItems / kSlice + kItems / kSlice - 2);
    } else {
      EXPECT_EQ(callsBeforeTheEdit, -1);
    }
  }
}

// A minute's walk under way when a Delete comes meets each item left exactly once: the
// tick's slices stop while the Delete's go (it ticks on while the questions are up), and
// the Delete's list takes its place as one edit that the walk's place follows.
TEST(DeleteSelectionTest, AMinuteUnderWayMeetsEachItemLeftOnceAcrossTheDeletesSlices) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  // The rows of even number are selected and deleted; the others are armed and ticked.
  Document document(kItems, [](int row) { return row % 2 == 0; });
  const BumpList all = document.doc.GetBidList();
  std::vector<int> before;
  for (int i = 0; i < kItems; ++i) {
    if (i % 2 == 1) all[i]->SetStartDelayArmed(1);
    before.push_back(all[i]->Snapshot().automationCountdown);
  }
  BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
  EXPECT_TRUE(run.AutomationTick());
  EXPECT_TRUE(run.Slice());
  EXPECT_TRUE(run.Slice());  // the minute is at item 12
  int asked = 0;
  bool more = run.DeleteSelection(
      [&](const std::string&, bool) {
        // The loop comes round while the question is up: the minute takes a slice.
        if (asked++ == 0) run.Slice();
        return kChoiceYesToAll;
      },
      {});
  while (more) more = run.Slice();
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(document.doc.GetBidList().size(), static_cast<size_t>(kItems / 2));
  for (int i = 1; i < kItems; i += 2) {
    EXPECT_EQ(document.doc.GetBidList()[i / 2], all[i]);
    EXPECT_EQ(before[i] - all[i]->Snapshot().automationCountdown, 1) << "item " << i;
  }
}

// A close given while a Delete still takes its selection or makes its list in slices
// follows it: the save question sees the document without the items, as after a Delete
// done at once, and exactly once.
TEST(DeleteSelectionTest, ACloseDuringTheDeletesSlicesSeesTheItemsGone) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  for (const bool inTheRemoval : {false, true}) {
    SCOPED_TRACE(inTheRemoval ? "in the removal" : "in the take");
    Document document(kItems, [](int row) { return row % 2 == 0; });
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    std::vector<size_t> closes;  // the items the document holds at each close
    bool asked = false;
    bool more = run.DeleteSelection(
        [&](const std::string&, bool) {
          asked = true;
          return kChoiceYesToAll;
        },
        {});
    // The removal's slices come after the question, before the list changes.
    while (more && inTheRemoval && !asked) more = run.Slice();
    if (inTheRemoval) more = run.Slice();
    ASSERT_TRUE(more);
    ASSERT_EQ(document.doc.GetBidList().size(), static_cast<size_t>(kItems));
    EXPECT_EQ(asked, inTheRemoval);
    EXPECT_TRUE(run.Inputs().FollowEdits([&] { closes.push_back(document.doc.GetBidList().size()); }));
    EXPECT_TRUE(closes.empty());
    while (more) more = run.Slice();
    EXPECT_EQ(closes, std::vector<size_t>{kItems / 2});
  }
}

// What comes between two slices of a take of the selection: a sort by keyword, falling,
// or a click that selects row 34 and lets row 0 go.
void SortBetween(Document& d) { d.rows.Sort(kKeywordsColumn, false); }
void ClickBetween(Document& d) {
  d.rows.Select(34, true);
  d.rows.Select(0, false);
}

// Bid Properties takes the selected rows' items in slices, in display order, as the
// one-piece look at the selection gives them: a sort or a click between slices makes it
// look again, and an item being worked refuses the selection.
TEST(DeleteSelectionTest, PropertiesTakesTheSelectionInSlicesAsItStandsAtItsEnd) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  struct Case {
    const char* name;
    std::function<void(Document&)> between;  // after the first slice
    int runningRow = -1;
  };
  const Case cases[] = {
      {"nothing between", {}},
      {"a sort between", SortBetween},
      {"a click between", ClickBetween},
      {"a running item", {}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document(kItems, [](int row) { return row % 3 != 1; });
    if (c.runningRow >= 0) document.doc.GetBidList()[c.runningRow]->SetRunning(1);
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    std::vector<std::shared_ptr<Bump>> taken;
    bool refused = false;
    int calls = 0;
    bool more = run.TakeSelection([](Bump& item) { return CanEditItem(item); },
                                  [&](BidRun::Selection& selection) {
                                    taken = selection.items;
                                    refused = selection.refused;
                                    for (size_t i = 0; i < taken.size(); ++i)
                                      EXPECT_EQ(selection.ids[i], taken[i]->GetItemId());
                                  });
    EXPECT_TRUE(more);
    if (c.between) c.between(document);
    const auto marks = [&] {
      std::vector<std::uint32_t> all;
      for (const auto& item : document.doc.GetBidList())
        all.push_back(item->WalkMark(ItemWalk::kSelectionWalk));
      return all;
    };
    while (more) {
      const std::vector<std::uint32_t> before = marks();
      more = run.Slice();
      const std::vector<std::uint32_t> after = marks();
      int touched = 0;
      for (size_t i = 0; i < after.size(); ++i) touched += after[i] != before[i] ? 1 : 0;
      EXPECT_LE(touched, kSlice) << "call " << calls;
      ASSERT_LT(++calls, 10 * kItems);
    }
    const std::vector<std::shared_ptr<Bump>> expected = document.rows.SelectedItems();
    EXPECT_EQ(refused, !CanEditSelectedItems(expected));
    if (!refused) {
      EXPECT_EQ(taken, expected);
      EXPECT_GE(calls, kItems / kSlice - 1);
    }
  }
}

// Start Selected, Stop Selected and Refresh Keyword Ids of the selection take the selected
// rows' items in slices of rows, as Delete does, then act on them in slices: no call looks
// at more rows or acts on more items than a slice holds, and after the slices exactly the
// items of the selection as it stands when the take ends have been acted on, each once
// (and started in the rows' order): a sort or a click between two slices of the take makes
// it look again. After each call the items acted on are counted and put back as they were
// (a start's pass ends, a stop is taken back, an id is learned again), so an item acted on
// twice counts twice.
TEST(SelectedCommandsTest, TheSelectionIsTakenInSlicesAndEachItemOfItActedOnOnce) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  struct Command {
    const char* name;
    std::function<void(Bump& item)> prepare;
    std::function<bool(BidRun& run)> give;
    // The ids of the items acted on since it was last asked, each put back as it was.
    std::function<std::vector<int>(BidRun& run, const BumpList& items)> actedOn;
  };
  const Command commands[] = {
      {"Start Selected", {}, [](BidRun& run) { return run.Start(StartFamily::Selected); },
       [](BidRun& run, const BumpList&) {
         // The workers' passes, in the queue's order, end.
         std::vector<int> started;
         while (const std::shared_ptr<Bump> item = run.WorkQueue().Pop()) {
           started.push_back(item->GetItemId());
           item->SetRunning(0);
         }
         return started;
       }},
      {"Stop Selected", [](Bump& item) { item.SetRunning(1); },
       [](BidRun& run) { return run.StopSelected(); },
       [](BidRun&, const BumpList& items) {
         std::vector<int> stopped;
         for (const auto& item : items) {
           if (!item->IsStopped()) continue;
           stopped.push_back(item->GetItemId());
           item->SetStopped(0);
         }
         return stopped;
       }},
      {"Refresh Keyword Ids of the selection", [](Bump& item) { item.SetKeywordId("id", 1); },
       [](BidRun& run) { return run.RefreshSelectedKeywordIds(); },
       [](BidRun&, const BumpList& items) {
         std::vector<int> cleared;
         for (const auto& item : items) {
           if (!item->GetKeywordId().empty()) continue;
           cleared.push_back(item->GetItemId());
           item->SetKeywordId("id", 1);
         }
         return cleared;
       }},
  };
  struct Between {
    const char* name;
    std::function<void(Document&)> change;  // after the first call
  };
  const Between betweens[] = {
      {"nothing between", {}},
      {"a sort between", SortBetween},
      {"a click between", ClickBetween},
  };
  for (const Command& command : commands) {
    for (const Between& between : betweens) {
      const std::string name = std::string(command.name) + ", " + between.name;
      Document document(kItems, [](int row) { return row % 3 != 1; });  // 27 rows, both ends
      const BumpList items = document.doc.GetBidList();
      if (command.prepare)
        for (const auto& item : items) command.prepare(*item);
      BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
      const auto marks = [&] {
        std::vector<std::uint32_t> all;
        for (const auto& item : items) all.push_back(item->WalkMark(ItemWalk::kSelectionWalk));
        return all;
      };
      std::vector<int> acted;
      int calls = 0;
      const auto call = [&](const std::function<bool()>& step) {
        const std::vector<std::uint32_t> before = marks();
        const bool more = step();
        const std::vector<std::uint32_t> after = marks();
        int taken = 0;
        for (size_t i = 0; i < after.size(); ++i) taken += after[i] != before[i] ? 1 : 0;
        EXPECT_LE(taken, kSlice) << name << ", call " << calls;
        const std::vector<int> now = command.actedOn(run, items);
        EXPECT_LE(now.size(), static_cast<size_t>(kSlice)) << name << ", call " << calls;
        acted.insert(acted.end(), now.begin(), now.end());
        ++calls;
        return more;
      };
      bool more = call([&] { return command.give(run); });
      EXPECT_TRUE(more) << name;
      if (between.change) between.change(document);
      while (more) {
        more = call([&] { return run.Slice(); });
        ASSERT_LT(calls, 10 * kItems) << name;
      }
      // The selection as it stands now, in the rows' order.
      std::vector<int> expected;
      for (const auto& item : document.rows.SelectedItems()) expected.push_back(item->GetItemId());
      if (std::string(command.name) != "Start Selected") {
        std::sort(acted.begin(), acted.end());
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(acted, expected) << name;
      EXPECT_GE(calls, kItems / kSlice) << name;
    }
  }
}

// A walk's slice ends by its time, and rechecking the rows of the items it met costs more
// than most items' own step: the rows are rechecked before each look at the time, so that
// their cost counts toward the slice. A clock that compares the rows' counts with the items
// at each reading finds them equal through a start, Stop All, Stop Selected of armed items
// and Set All To, whose slices end by their count (the time never runs out).
TEST(SelectedCommandsTest, EachLookAtASlicesTimeFindsTheRowsOfTheItemsMetRechecked) {
  constexpr int kItems = 300;  // several looks at the time in one slice
  ProgramStatics statics;
  Document document(kItems, [](int) { return true; });
  const BumpList items = document.doc.GetBidList();
  int readings = 0;
  std::vector<std::string> stale;
  std::string step;
  const auto clock = [&] {
    ++readings;
    int runningOrArmed = 0;
    int byState[4] = {};
    for (const auto& item : items) {
      if (item->GetRunning() || item->GetStartDelayArmed()) ++runningOrArmed;
      ++byState[ItemTally::StateKind(item->GetState())];
    }
    const ItemTally& rows = document.rows.SelectionTally();
    std::string counts = "running or armed " + std::to_string(rows.runningOrArmed) + " of " +
                         std::to_string(runningOrArmed);
    bool same = rows.runningOrArmed == runningOrArmed;
    for (int k = 0; k < 4; ++k) {
      const int kind = rows.byState[k][0] + rows.byState[k][1];
      same = same && kind == byState[k];
      counts += ", state " + std::to_string(k) + " " + std::to_string(kind) + " of " +
                std::to_string(byState[k]);
    }
    if (!same) stale.push_back(step + ": " + counts);
    return WorkSlices::Clock::time_point{};  // never out of time
  };
  BidRun run(document.doc, document.rows, document.Window(), kItems, kItems, clock);
  const auto slices = [&](const char* name, const std::function<bool()>& give) {
    step = name;
    bool more = give();
    for (int calls = 0; more; ++calls) {
      ASSERT_LT(calls, 100) << name;
      more = run.Slice();
    }
  };
  slices("Start All", [&] { return run.Start(StartFamily::All); });
  slices("Stop All", [&] { return run.StopAll(); });
  // Every item's automation armed, for Stop Selected to let go of.
  for (const auto& item : items) item->SetStartDelayArmed(1);
  document.rows.RecheckAll(false);
  slices("Stop Selected", [&] { return run.StopSelected(); });
  slices("Set All To Watch", [&] { return run.SetAllStates(ItemState::Watch); });
  for (const auto& item : items) {
    EXPECT_FALSE(item->GetRunning() || item->GetStartDelayArmed());
    EXPECT_EQ(item->GetState(), ItemState::Watch);
  }
  EXPECT_GE(readings, 5 * kItems / static_cast<int>(ItemWalk::kItemsPerTimeLook));
  EXPECT_EQ(stale, std::vector<std::string>{});
}

// A request in flight for an item, as the request routine runs it: its transfer's entry
// marked for the item and the item's count of transfers raised, until it ends.
struct InFlight {
  http::TransferHandle handle;
  const Bump* item = nullptr;
  void Start(const Bump& owner) {
    item = &owner;
    owner.RunningTransfers().fetch_add(1);
    handle.slot.owner.store(&owner);
    handle.slot.running.store(true);
  }
  void End() {
    handle.slot.running.store(false);
    handle.slot.owner.store(nullptr);
    item->RunningTransfers().fetch_sub(1);
    item = nullptr;
  }
};

// The workers take the selected items still waiting just ahead of Stop Selected's walk,
// so the walk meets item after item in a request. Each stopped item's request is woken
// once, by the next look at the slice's time: the workers here end a woken request at each
// look and start the next selected item the walk has not stopped. A request of an item
// that is not selected is never woken, and that item runs on.
TEST(SelectedCommandsTest, StopSelectedWakesEachStoppedItemsRequestOnceAndNoOther) {
  constexpr int kItems = 300;  // several looks at the time in one slice
  InitHttpPlatform();
  ProgramStatics statics;
  const auto selected = [](int row) { return row % 3 != 1; };
  Document document(kItems, selected);
  const BumpList items = document.doc.GetBidList();
  for (const auto& item : items) item->SetRunning(1);
  std::vector<const Bump*> ahead;  // the selected items in the queue's order
  for (int row = 0; row < kItems; ++row)
    if (selected(row)) ahead.push_back(items[row].get());
  size_t next = 0;
  InFlight workers[3];
  for (InFlight& worker : workers) worker.Start(*ahead[next++]);
  InFlight bystander;
  bystander.Start(*items[1]);
  const std::uint64_t wakesBefore = TransferWakes();
  std::uint64_t ended = 0;
  std::vector<std::string> faults;
  int readings = 0;
  // Every request whose item is stopped has been woken once: it ends, and its worker
  // starts the next selected item not stopped yet.
  const auto look = [&] {
    ++readings;
    std::uint64_t woken = ended;
    for (InFlight& worker : workers)
      if (worker.item && worker.item->IsStopped()) ++woken;
    if (TransferWakes() - wakesBefore != woken)
      faults.push_back("look " + std::to_string(readings) + ": " +
                       std::to_string(TransferWakes() - wakesBefore) + " wakes for " +
                       std::to_string(woken) + " stopped requests");
    for (InFlight& worker : workers) {
      if (!worker.item || !worker.item->IsStopped()) continue;
      worker.End();
      ++ended;
      while (next < ahead.size() && ahead[next]->IsStopped()) ++next;
      if (next < ahead.size()) worker.Start(*ahead[next++]);
    }
  };
  BidRun run(document.doc, document.rows, document.Window(), kItems, kItems, [&] {
    look();
    return WorkSlices::Clock::time_point{};  // never out of time
  });
  bool more = run.StopSelected();
  for (int calls = 0; more; ++calls) {
    ASSERT_LT(calls, 100);
    more = run.Slice();
  }
  look();
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_GE(readings, static_cast<int>(ahead.size() / ItemWalk::kItemsPerTimeLook));
  EXPECT_GT(ended, std::size(workers));  // the workers went on to later items
  for (int row = 0; row < kItems; ++row)
    EXPECT_EQ(items[row]->IsStopped(), selected(row)) << "row " << row;
  EXPECT_EQ(bystander.item, items[1].get());
  for (InFlight& worker : workers)
    if (worker.item) worker.End();
  bystander.End();
}

// Stop Selected while the workers have a queue of items before them: the waiting items
// leave the queue with the command, so no worker starts a selected one while the selection
// is taken; the selected ones are stopped where they wait, as Stop All stops the items it
// takes (and so is an item a Stop All given meanwhile flagged); the others go back to the
// queue's head in their order, ahead of one pushed meanwhile. The selected items in a
// worker's pass are flagged for their workers; the others there are left alone.
TEST(SelectedCommandsTest, StopSelectedStopsTheSelectedItemsWaitingWhereTheyWait) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  const auto selected = [](int row) { return row % 3 != 1; };  // 27 rows, both ends
  for (const bool stopAllBetween : {false, true}) {
    const std::string name = stopAllBetween ? "a Stop All between" : "nothing between";
    Document document(kItems, selected);
    const BumpList items = document.doc.GetBidList();
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    for (const auto& item : items) {
      item->SetRunning(1);
      run.WorkQueue().Push(item);
    }
    document.rows.RecheckAll(false);
    // Rows 0 to 2 are in the workers' passes.
    for (int row = 0; row < 3; ++row) ASSERT_EQ(run.WorkQueue().Pop(), items[row]) << name;
    bool more = run.StopSelected();
    ASSERT_TRUE(more) << name;
    const auto pushedMeanwhile = std::make_shared<Bump>();
    pushedMeanwhile->SetRunning(1);
    run.WorkQueue().Push(pushedMeanwhile);
    // Row 4 is not selected; a Stop All between flags it where it waits.
    if (stopAllBetween) items[4]->SetStopped(1);
    int calls = 0;
    while (more) {
      // No worker is handed a selected item meanwhile.
      if (const std::shared_ptr<Bump> item = run.WorkQueue().Pop()) {
        const int row = document.rows.RowOf(item->GetItemId());
        EXPECT_TRUE(row < 0 || !selected(row)) << name << ", call " << calls << ", row " << row;
        run.WorkQueue().PutBack({item});
      }
      more = run.Slice();
      ASSERT_LT(++calls, 10 * kItems) << name;
    }
    std::vector<std::shared_ptr<Bump>> waiting;
    while (const std::shared_ptr<Bump> item = run.WorkQueue().Pop()) waiting.push_back(item);
    std::vector<std::shared_ptr<Bump>> expected;
    for (int row = 3; row < kItems; ++row)
      if (!selected(row) && !(stopAllBetween && row == 4)) expected.push_back(items[row]);
    expected.push_back(pushedMeanwhile);
    EXPECT_EQ(waiting, expected) << name;
    for (int row = 0; row < kItems; ++row) {
      const Bump& item = *items[row];
      const bool inPass = row < 3;
      const bool stops = selected(row) || (stopAllBetween && row == 4);
      EXPECT_EQ(item.IsStopped(), stops) << name << ", row " << row;
      // Stopped where it waited; in a pass, its worker ends it.
      EXPECT_EQ(item.GetRunning() == 1, inPass || !stops) << name << ", row " << row;
      if (stops && !inPass) {
        EXPECT_EQ(item.GetStatus(), texts::kStopped) << name << ", row " << row;
      }
    }
    // The selected rows count what was stopped: only the two in a pass still run.
    EXPECT_EQ(document.rows.SelectionTally().runningOrArmed, 2) << name;
  }
}

// Stop Selected's walk over the items it took off the queue ends however a step ends it:
// the clock throws at its k-th reading after the command, for every k up to a run with no
// throw, so the throw lands in the command itself, in the selection's take and in each
// slice of the walk over the waiting items. Whatever the throw left, every item not
// stopped is back in the queue once, in its order, ahead of one pushed since, and only
// selected items are stopped.
TEST(SelectedCommandsTest, StopSelectedPutsEveryWaitingItemItDidNotStopBackHoweverItEnds) {
  constexpr int kItems = 120;
  constexpr int kSlice = 40;  // several looks at the time in a slice
  const auto selected = [](int row) { return row % 3 != 1; };
  int throwsInTheWalk = 0;  // throws after some selected waiting items were stopped, not all
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 1000);
    ProgramStatics statics;
    Document document(kItems, selected);
    const BumpList items = document.doc.GetBidList();
    int readings = 0;
    bool threw = false;
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice, [&] {
      if (++readings == k) {
        int stopped = 0;
        for (const auto& item : items) stopped += item->IsStopped() ? 1 : 0;
        if (stopped > 0 && stopped < kItems * 2 / 3) ++throwsInTheWalk;
        threw = true;
        throw std::runtime_error("clock");
      }
      return WorkSlices::Clock::time_point{};  // never out of time
    });
    for (const auto& item : items) {
      item->SetRunning(1);
      run.WorkQueue().Push(item);
    }
    document.rows.RecheckAll(false);
    readings = 0;
    const auto call = [](const std::function<bool()>& step) {
      try {
        return step();
      } catch (const std::runtime_error&) {
        return true;  // look again
      }
    };
    bool more = call([&] { return run.StopSelected(); });
    const auto pushedMeanwhile = std::make_shared<Bump>();
    pushedMeanwhile->SetRunning(1);
    run.WorkQueue().Push(pushedMeanwhile);
    for (int calls = 0; more; ++calls) {
      ASSERT_LT(calls, 10 * kItems) << "k " << k;
      more = call([&] { return run.Slice(); });
    }
    std::vector<int> waiting;  // the items' ids
    while (const std::shared_ptr<Bump> item = run.WorkQueue().Pop())
      waiting.push_back(item->GetItemId());
    std::vector<int> expected;
    for (int row = 0; row < kItems; ++row) {
      if (!items[row]->IsStopped())
        expected.push_back(items[row]->GetItemId());
      else
        EXPECT_TRUE(selected(row)) << "k " << k << ", row " << row;
    }
    expected.push_back(pushedMeanwhile->GetItemId());
    EXPECT_EQ(waiting, expected) << "k " << k;
    if (!threw) break;
  }
  EXPECT_GT(throwsInTheWalk, 0);
}

// A close starts no item: from the moment it begins the queue hands no item to a worker.
// Stop Selected's walk, still in line when the close comes, holds items it took off the
// queue; let go of with the line, they do not go back where a worker would take them (and
// wake every idle worker for them), but with the rest of the queue.
TEST(SelectedCommandsTest, ACloseStartsNoItemAndTheItemsAWalkTookGoWithTheRest) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  ProgramStatics statics;
  Document document(kItems, [](int row) { return row % 2 == 0; });
  const BumpList items = document.doc.GetBidList();
  BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice,
             [] { return WorkSlices::Clock::time_point{}; });  // never out of time
  for (const auto& item : items) {
    item->SetRunning(1);
    run.WorkQueue().Push(item);
  }
  document.rows.RecheckAll(false);
  ASSERT_TRUE(run.StopSelected());  // its walk holds the waiting items, and waits in line
  ASSERT_EQ(run.WorkQueue().GetCount(), 0);
  CBumpQueue& queue = run.WorkQueue();
  const auto handsNoItem = [&queue](const std::string& step) {
    EXPECT_FALSE(queue.HasWaiting()) << step;
    EXPECT_TRUE(queue.Pop() == nullptr) << step;
    platform::Event wake;
    EXPECT_FALSE(queue.WaitForItem(std::chrono::milliseconds(0), wake)) << step;
  };
  std::vector<std::string> steps;
  run.Shutdown({.begun =
                    [&] {
                      handsNoItem("begun");
                      steps.push_back("begun");
                    },
                .itemsStopped =
                    [&] {
                      handsNoItem("items stopped");
                      EXPECT_EQ(queue.GetCount(), 0);
                      steps.push_back("items stopped");
                    },
                .workersSlow = {}});
  EXPECT_EQ(steps, (std::vector<std::string>{"begun", "items stopped"}));
  EXPECT_TRUE(run.ShutDown());
  handsNoItem("down");
  // Nothing pushed after it is handed out either.
  const auto late = std::make_shared<Bump>();
  queue.Push(late);
  handsNoItem("a push after");
  EXPECT_FALSE(late->IsInWorkQueue());
}

// Each slice of Stop Selected's walk over the items it took off the queue looks at no more
// items than a slice holds, however much time it has left.
TEST(SelectedCommandsTest, StopSelectedsWalkOverTheWaitingItemsEndsEachSliceOnItsCount) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  ProgramStatics statics;
  Document document(kItems, [](int) { return true; });  // every item looked at is stopped
  const BumpList items = document.doc.GetBidList();
  BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice,
             [] { return WorkSlices::Clock::time_point{}; });  // never out of time
  for (const auto& item : items) {
    item->SetRunning(1);
    run.WorkQueue().Push(item);
  }
  document.rows.RecheckAll(false);
  int stopped = 0;
  int calls = 0;
  const auto call = [&](const std::function<bool()>& step) {
    const bool more = step();
    int now = 0;
    for (const auto& item : items) now += item->IsStopped() ? 1 : 0;
    EXPECT_LE(now - stopped, kSlice) << "call " << calls;
    stopped = now;
    ++calls;
    return more;
  };
  bool more = call([&] { return run.StopSelected(); });
  while (more) {
    ASSERT_LT(calls, 10 * kItems);
    more = call([&] { return run.Slice(); });
  }
  for (const auto& item : items) EXPECT_TRUE(item->IsStopped());
}

// Start Selected's take is a start like any other: Stop All given while it still takes
// the selection ends it, and none of its items starts afterwards; a second start given
// meanwhile follows it, its items after the selection's. Neither Start Selected nor Stop
// Selected changes what a save writes: a close does not wait for them.
TEST(SelectedCommandsTest, StopAllEndsStartSelectedsTakeAndASecondStartFollowsIt) {
  constexpr int kSlice = 4;
  constexpr int kItems = 40;
  const auto everyOther = [](int row) { return row % 3 != 1; };
  {
    Document document(kItems, everyOther);
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    EXPECT_TRUE(run.Start(StartFamily::Selected));
    EXPECT_EQ(run.WorkQueue().GetCount(), 0);  // still taking the selection
    EXPECT_FALSE(run.Inputs().FollowEdits([] {}));
    EXPECT_TRUE(run.StopAll());
    int calls = 0;
    while (run.Slice()) ASSERT_LT(++calls, 10 * kItems);
    EXPECT_EQ(run.WorkQueue().GetCount(), 0);
    for (const auto& item : document.doc.GetBidList())
      EXPECT_FALSE(item->GetRunning() || item->GetStartDelayArmed()) << item->GetKeyword();
  }
  {
    Document document(kItems, everyOther);
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    EXPECT_TRUE(run.Start(StartFamily::Selected));
    EXPECT_TRUE(run.Start(StartFamily::All));
    EXPECT_EQ(run.WorkQueue().GetCount(), 0);
    int calls = 0;
    while (run.Slice()) ASSERT_LT(++calls, 10 * kItems);
    std::vector<int> started;
    while (const std::shared_ptr<Bump> item = run.WorkQueue().Pop())
      started.push_back(item->GetItemId());
    std::vector<int> expected;
    for (const auto& item : document.rows.SelectedItems()) expected.push_back(item->GetItemId());
    for (const auto& item : document.doc.GetBidList())
      if (!document.rows.Selected(document.rows.RowOf(item->GetItemId())))
        expected.push_back(item->GetItemId());
    EXPECT_EQ(started, expected);
  }
  {
    Document document(kItems, everyOther);
    for (const auto& item : document.doc.GetBidList()) item->SetRunning(1);
    BidRun run(document.doc, document.rows, document.Window(), kSlice, kSlice);
    EXPECT_TRUE(run.StopSelected());
    EXPECT_FALSE(run.Inputs().FollowEdits([] {}));
    int calls = 0;
    while (run.Slice()) ASSERT_LT(++calls, 10 * kItems);
    for (int row = 0; row < kItems; ++row)
      EXPECT_EQ(document.rows.ItemOf(row)->IsStopped(), everyOther(row)) << row;
  }
}

// A header click's sort aside of many rows while a walk goes on in its slices, a worker
// changes items and the rows' update is due: the sort's thread works on the keys taken for
// it alone, so nothing this thread does meanwhile (the walk's slices, the rows' update,
// rows shown) touches what that thread reads, which ThreadSanitizer watches here; the
// order put in place is a plain sort's of the rows as the keys were taken, the selection
// stays with its items, and once the walk and the update are done every row shows its
// item.
TEST(SortAsideTest, ASortAsideBesideAWalkChangingItemsAndTheRowsUpdateOrdersTheRows) {
  constexpr int kRows = 20500;
  const auto selected = [](int row) { return row % 4 == 0; };
  Document document(kRows, [](int) { return false; });
  BidList& items = document.doc.GetBidList();
  BidRows& rows = document.rows;
  // Keywords in no order (7919 and the count share no factor: each once).
  for (size_t i = 0; i < items.size(); ++i)
    items[i]->SetKeyword("k" + std::to_string((i * 7919) % kRows));
  rows.Rebuild(items);
  std::set<int> selectedIds;
  for (int row = 0; row < kRows; ++row)
    if (selected(row)) {
      rows.Select(row, true);
      selectedIds.insert(rows.Row(row).itemId);
    }
  // Z to A: the sort's order by the keywords, which nothing changes meanwhile.
  std::vector<std::pair<std::string, int>> byKeyword;
  for (const auto& item : items) byKeyword.emplace_back(item->GetKeyword(), item->GetItemId());
  std::sort(byKeyword.begin(), byKeyword.end(), [](const auto& a, const auto& b) {
    return std::strcmp(a.first.c_str(), b.first.c_str()) > 0;
  });

  BidRun run(document.doc, rows, document.Window(), 500, 500);
  ASSERT_TRUE(run.SetAllStates(ItemState::Watch));
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int pass = 0; !stop.load(); ++pass)
      for (size_t i = static_cast<size_t>(pass % 7); i < items.size() && !stop.load(); i += 7)
        items[i]->SetStatus("pass " + std::to_string(pass));
  });
  // The window's own work between the sort's slices and while its thread orders.
  const auto window = [&] {
    run.Slice();
    rows.Update(200, 5000, true, {}, [](int row) { return row < 40; });
    for (int row = 0; row < 40; ++row) (void)rows.Text(row, kActivityStatusColumn);
  };
  window();
  RowsSortAside sort(rows, kKeywordsColumn, false);
  while (!sort.TakeKeys(rows, 1000)) window();
  while (!sort.Ordered()) window();
  ASSERT_TRUE(sort.PutInPlace(rows));
  stop = true;
  worker.join();

  for (int row = 0; row < kRows; ++row) {
    ASSERT_EQ(rows.Row(row).itemId, byKeyword[static_cast<size_t>(row)].second) << row;
    ASSERT_EQ(rows.RowOf(rows.Row(row).itemId), row);
    ASSERT_EQ(rows.Selected(row), selectedIds.count(rows.Row(row).itemId) > 0) << row;
  }
  while (run.Slice()) {
  }
  while (rows.Update().more) {
  }
  for (int row = 0; row < kRows; ++row) {
    const BumpSnapshot item = rows.ItemOf(row)->Snapshot();
    ASSERT_EQ(item.state, ItemState::Watch) << row;
    for (const int column : {kKeywordsColumn, kActivityStatusColumn})
      ASSERT_EQ(rows.Text(row, column), CellText(item, column)) << row;
  }
}

// The state-icon click goes through the queue as every command that edits items: given
// while a walk has yet to reach the clicked item, it gives what it gives after the walk.
TEST(StateClickTest, AClickDuringAWalkGivesWhatItGivesWithTheWalkDoneFirst) {
  constexpr int kItems = 10;
  struct Case {
    const char* name;
    ItemState clicked;  // the clicked item's state before the walk
    std::function<void(BidRun& run)> walk;
  };
  const Case cases[] = {
      {"Set All To Inactive", ItemState::Active,
       [](BidRun& run) { run.SetAllStates(ItemState::Inactive); }},
      // The click makes the item Active: Start All, which passed it by, does not start it.
      {"Start All", ItemState::Inactive, [](BidRun& run) { run.Start(StartFamily::All); }},
  };
  for (const Case& c : cases) {
    std::string outcomes[2];
    for (const bool walkFirst : {true, false}) {
      Document document(kItems, [](int) { return false; });
      const std::shared_ptr<Bump> last = document.doc.GetBidList().back();
      last->SetState(c.clicked);
      document.rows.Reload(document.rows.RowOf(last->GetItemId()));
      BidRun run(document.doc, document.rows, document.Window(), 2, 2);
      std::vector<int> toggled;
      const auto click = [&] {
        return run.ToggleState(document.rows.RowOf(last->GetItemId()),
                               [&](int row) { toggled.push_back(row); });
      };
      c.walk(run);
      if (walkFirst) {
        while (run.Slice()) {
        }
      }
      ASSERT_TRUE(click()) << c.name;
      EXPECT_EQ(toggled.empty(), !walkFirst) << c.name;
      while (run.Slice()) {
      }
      const int row = document.rows.RowOf(last->GetItemId());
      EXPECT_EQ(toggled, std::vector<int>{row}) << c.name;
      outcomes[walkFirst ? 0 : 1] =
          std::to_string(static_cast<int>(last->GetState())) +
          (last->GetRunning() ? " running" : "") + ", row " +
          std::to_string(static_cast<int>(document.rows.Row(row).item.state)) +
          (document.doc.IsModified() ? ", modified" : "");
    }
    EXPECT_EQ(outcomes[1], outcomes[0]) << c.name;
  }
}

// A state click waits its turn behind a walk, and in its turn cycles the item that was
// clicked, wherever a sort put its row meanwhile; no other item changes.
TEST(StateClickTest, TheClickCyclesTheItemClickedWhereverItsRowStandsInItsTurn) {
  Document document(10, [](int) { return false; });
  BidList& items = document.doc.GetBidList();
  BidRun run(document.doc, document.rows, document.Window(), 2, 2);
  ASSERT_TRUE(run.Walk([steps = 0](const std::function<bool()>&) mutable { return ++steps == 3; }));
  const std::shared_ptr<Bump> clicked = items[2];
  std::vector<int> toggled;
  ASSERT_TRUE(run.ToggleState(document.rows.RowOf(clicked->GetItemId()),
                              [&](int row) { toggled.push_back(row); }));
  ASSERT_TRUE(toggled.empty());
  // Z to A: the clicked item's row moves, and another item's row takes its place.
  document.rows.Sort(kKeywordsColumn, false);
  ASSERT_NE(document.rows.RowOf(clicked->GetItemId()), 2);
  while (run.Slice()) {
  }
  for (const auto& item : items)
    EXPECT_EQ(item->GetState(), item == clicked ? ItemState::Watch : ItemState::Active)
        << item->GetKeyword();
  EXPECT_EQ(toggled, std::vector<int>{document.rows.RowOf(clicked->GetItemId())});
  EXPECT_EQ(document.rows.ItemOf(toggled.front())->Snapshot().state, ItemState::Watch);
}

// --- The inputs in one order ---

// The number the tests give a header click's sort: below every command's, as the window's.
constexpr int kSortGiven = -1;

// Runs the run's slices until none is left, as the window's loop does: a slice a turn,
// the turns a little apart once many came (a sort's thread orders meanwhile).
void SliceAll(BidRun& run) {
  for (long slices = 0; run.Slice(); ++slices) {
    ASSERT_LT(slices, 1000000);
    if (slices > 1000) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Inputs given while a header click's sort of the rows goes on aside wait in the one queue
// and come after it, in the order given, each once the one before has returned (its
// dialog's loop included), and the status bar's note says they wait for the sort: what
// they give is what the same inputs give with no sort before them, and what they give
// when the later ones are given while the first one's dialog is up. An open asks its
// question of the document as it stands, and the walk given after it changes the opened
// one; a Delete asks about the row selected when it was given, and Ctrl+A after it selects
// after it; a state click given behind a command whose dialog is up waits for it.
TEST(InputOrderTest, InputsGivenDuringASortAsideGiveWhatTheyGiveWithNoSort) {
  constexpr int kItems = 40;
  struct World {
    Document document{kItems, [](int row) { return row == 7; }};
    std::vector<std::string> seen;  // what each dialog saw, in order
    std::function<void()> inDialog;  // given while the first dialog is up
    long Inactive() const {
      const BidList& items = document.doc.GetBidList();
      return std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item->GetState() == ItemState::Inactive;
      });
    }
  };
  // A dialog up: the window's loop comes round a few times (its slices run) while it shows,
  // and what stands when it closes is what the user answered to.
  const auto dialog = [](World& world, BidRun& run, const std::string& asked) {
    if (world.inDialog) std::exchange(world.inDialog, {})();
    for (int turn = 0; turn < 3; ++turn) run.Slice();
    world.seen.push_back(asked + " (" + std::to_string(world.Inactive()) + " inactive, " +
                         (world.document.doc.IsModified() ? "modified" : "unmodified") + ")");
  };
  using Input = std::function<void(World&, BidRun&)>;
  const Input open = [&](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kFileOpen, [&] {
      dialog(world, run, "save changes?");
      BumpList opened;
      for (int i = 0; i < 6; ++i) {
        opened.push_back(Item(ItemState::Active));
        opened.back()->SetKeyword("opened" + std::to_string(i));
      }
      world.document.doc.GetBidList() = std::move(opened);
      world.document.doc.SetModifiedFlag(false);
      world.document.rows.Rebuild(world.document.doc.GetBidList());
      run.Inputs().ItemsReplaced();
    });
  };
  const Input setAllInactive = [](World&, BidRun& run) {
    run.Inputs().Give(cmd::kSetAllInactive, [&run] { run.SetAllStates(ItemState::Inactive); });
  };
  const Input remove = [&](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kDeleteBid, [&] {
      run.DeleteSelection(
          [&](const std::string& question, bool) {
            dialog(world, run, question);
            return kChoiceYes;
          },
          [&](const DeleteOutcome& outcome) {
            // What the window shows: the rows built again when any item went.
            if (outcome.removed > 0) world.seen.push_back("deleted " + std::to_string(outcome.removed));
          });
    });
  };
  const Input selectAll = [](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kSelectAll, [&] { world.document.rows.SelectAll(true); });
  };
  const Input export_ = [&](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kExport, [&] { dialog(world, run, "export"); });
  };
  const Input stateClick = [](World& world, BidRun& run) {
    const std::shared_ptr<Bump> item = world.document.doc.GetBidList()[3];
    run.ToggleState(world.document.rows.RowOf(item->GetItemId()));
  };
  struct Sequence {
    const char* name;
    std::vector<Input> inputs;
    std::vector<int> noted;  // what the note says waits for the sort
  };
  const Sequence sequences[] = {
      {"an open, then Set All To Inactive", {open, setAllInactive},
       {cmd::kFileOpen, cmd::kSetAllInactive}},
      {"a Delete, then Ctrl+A", {remove, selectAll}, {cmd::kDeleteBid, cmd::kSelectAll}},
      {"a command with a dialog, then a state click", {export_, stateClick}, {cmd::kExport}},
      {"two Deletes", {remove, remove}, {cmd::kDeleteBid}},
      {"a state click, then Set All To Inactive and a Delete", {stateClick, setAllInactive, remove},
       {cmd::kSetAllInactive, cmd::kDeleteBid}},
  };
  enum Given { kInTurn, kDuringASort, kDuringTheFirstDialog };
  for (const Sequence& sequence : sequences) {
    std::string outcomes[3];
    for (const Given given : {kInTurn, kDuringASort, kDuringTheFirstDialog}) {
      const bool sorting = given == kDuringASort;
      SCOPED_TRACE(std::string(sequence.name) + (sorting ? " during a sort"
                                                 : given == kDuringTheFirstDialog
                                                     ? ", the later ones during the first's dialog"
                                                     : ""));
      World world;
      BidRun run(world.document.doc, world.document.rows, world.document.Window(), 4, 4);
      if (sorting) {
        // Z to A by the keywords, aside: its keys taken now, its order put in place in a
        // later slice.
        ASSERT_TRUE(run.Inputs().Give(kSortGiven, [&] { run.SortRows(kKeywordsColumn, false); }));
        ASSERT_EQ(run.Sorts(), 1);
      }
      const std::string before = testing::PrintToString(world.document.Keywords());
      if (given == kDuringTheFirstDialog) {
        world.inDialog = [&] {
          for (size_t i = 1; i < sequence.inputs.size(); ++i) sequence.inputs[i](world, run);
        };
        sequence.inputs.front()(world, run);
        // A first input with no dialog: the others come after it.
        if (world.inDialog) std::exchange(world.inDialog, {})();
      } else {
        for (const Input& input : sequence.inputs) input(world, run);
      }
      if (sorting) {
        // Nothing given has begun: each waits for the sort, and the note says so.
        EXPECT_TRUE(world.seen.empty());
        EXPECT_EQ(world.Inactive(), 0);
        EXPECT_EQ(testing::PrintToString(world.document.Keywords()), before);
        EXPECT_EQ(run.Inputs().Note().waiting, sequence.noted);
        EXPECT_EQ(run.Inputs().Note().goesOn, kSortGiven);
      }
      SliceAll(run);
      EXPECT_EQ(run.Sorts(), 0);
      EXPECT_FALSE(run.WalksGoOn());
      // What the inputs gave: what the dialogs saw, the items, the selection.
      std::string outcome = testing::PrintToString(world.seen) + " | ";
      for (const auto& item : world.document.doc.GetBidList())
        outcome += item->GetKeyword() + ":" + std::to_string(static_cast<int>(item->GetState())) + " ";
      std::vector<std::string> selected;
      for (int row = 0; row < world.document.rows.Count(); ++row)
        if (world.document.rows.Selected(row))
          selected.push_back(world.document.rows.ItemOf(row)->GetKeyword());
      std::sort(selected.begin(), selected.end());
      outcome += "| selected " + testing::PrintToString(selected);
      outcomes[given] = outcome;
    }
    EXPECT_EQ(outcomes[kDuringASort], outcomes[kInTurn]) << sequence.name;
    EXPECT_EQ(outcomes[kDuringTheFirstDialog], outcomes[kInTurn]) << sequence.name;
  }
}

// A click is left out only when the input given just before it, with nothing between, is
// the same command with the same parameters and has yet to begin: with another input
// between the two clicks (another command, a click on a row), both are carried out, each
// in its turn. Given while a Start All goes on, so that every one waits.
TEST(InputOrderTest, AClickIsLeftOutOnlyWhenTheSameClickCameJustBeforeIt) {
  constexpr int kItems = 10;
  struct World {
    Document document{kItems, [](int) { return false; }};
    std::vector<std::string> done;  // what each command did, in order
    std::unique_ptr<RowInputs> rows;  // the keys and clicks on the rows
    long Count(ItemState state) const {
      const BidList& items = document.doc.GetBidList();
      return std::count_if(items.begin(), items.end(),
                           [state](const auto& item) { return item->GetState() == state; });
    }
  };
  using Input = std::function<void(World&, BidRun&)>;
  const Input export_ = [](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kExport, [&] {
      world.done.push_back("export: " + std::to_string(world.Count(ItemState::Inactive)) + " inactive");
    });
  };
  const Input save = [](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kFileSave, [&] {
      world.done.push_back("save: " + world.document.doc.GetBidList()[0]->GetKeyword());
    });
  };
  const Input edit = [](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kBidProperties, [&] { world.document.doc.GetBidList()[0]->SetKeyword("edited"); });
  };
  const auto setAll = [](int command, ItemState state) -> Input {
    return [command, state](World&, BidRun& run) {
      run.Inputs().Give(command, [&run, state] { run.SetAllStates(state); });
    };
  };
  // Select Active or Inactive as the window gives it: a walk of its own, in its turn.
  const auto select = [](int command, ItemState state) -> Input {
    return [command, state](World& world, BidRun& run) {
      run.Inputs().Give(command, [&world, &run, state] {
        auto walk = std::make_shared<SelectRun>(state);
        BidRows& rows = world.document.rows;
        run.Walk([walk, &rows, cleared = false](const std::function<bool()>& outOfTime) mutable {
          if (!std::exchange(cleared, true)) rows.SelectAll(false);
          walk->Step(rows, 3, [&rows](int place) { rows.SelectPlace(place, true); }, outOfTime);
          return walk->Done();
        });
      });
    };
  };
  const Input remove = [](World& world, BidRun& run) {
    run.Inputs().Give(cmd::kDeleteBid, [&] {
      run.DeleteSelection([](const std::string&, bool) { return kChoiceYesToAll; },
                          [&](const DeleteOutcome& outcome) {
                            world.done.push_back("deleted " + std::to_string(outcome.removed));
                          });
    });
  };
  const Input rowClick = [](World&, BidRun& run) { run.Inputs().Given(); };
  // A click and a key on the rows as the window gives them.
  const Input click = [](World& world, BidRun&) {
    world.rows->Click(3, ListClick{.onRow = true}, false);
  };
  const Input down = [](World& world, BidRun&) {
    world.rows->Key([](int focus) { return focus + 1; }, false, false);
  };
  // A command that runs at once (it reads no item): it comes between the inputs too.
  const Input largeIcons = [](World&, BidRun& run) { run.Inputs().Give(cmd::kViewLargeIcons, [] {}); };
  // A header click, and a click on row 0's state picture.
  const Input heading = [](World& world, BidRun& run) {
    run.Inputs().Give(kSortGiven, [&] { world.done.push_back("sort"); });
  };
  const Input stateClick = [](World& world, BidRun& run) {
    run.ToggleState(0, [&world](int row) {
      world.done.push_back(
          "state: " +
          std::to_string(static_cast<int>(world.document.rows.ItemOf(row)->GetState())));
    });
  };
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> done;
    std::optional<ItemState> left;  // the state of every item left, when they share one
  };
  const Case cases[] = {
      {"Export, Set All To Inactive, Export",
       {export_, setAll(cmd::kSetAllInactive, ItemState::Inactive), export_},
       {"export: 5 inactive", "export: 10 inactive"}, ItemState::Inactive},
      {"Save, an edit, Save", {save, edit, save}, {"save: k0", "save: edited"}, {}},
      {"Set All To Inactive, Active, Inactive",
       {setAll(cmd::kSetAllInactive, ItemState::Inactive), setAll(cmd::kSetAllActive, ItemState::Active),
        setAll(cmd::kSetAllInactive, ItemState::Inactive)},
       {}, ItemState::Inactive},
      {"Select Active, Select Inactive, Select Active, Delete",
       {select(cmd::kSelectActive, ItemState::Active), select(cmd::kSelectInactive, ItemState::Inactive),
        select(cmd::kSelectActive, ItemState::Active), remove},
       {"deleted 5"}, ItemState::Inactive},
      {"Export, Export", {export_, export_}, {"export: 5 inactive"}, {}},
      {"Export, a click on a row, Export", {export_, rowClick, export_},
       {"export: 5 inactive", "export: 5 inactive"}, {}},
      {"Export, a click given on the rows, Export", {export_, click, export_},
       {"export: 5 inactive", "export: 5 inactive"}, {}},
      {"Export, Down, Export", {export_, down, export_},
       {"export: 5 inactive", "export: 5 inactive"}, {}},
      {"Export, View > Large Icons, Export", {export_, largeIcons, export_},
       {"export: 5 inactive", "export: 5 inactive"}, {}},
      // Header clicks and state clicks are no command of the command table: each is carried
      // out, whatever came before it.
      {"two header clicks", {heading, heading}, {"sort", "sort"}, {}},
      {"two state clicks on one row", {stateClick, stateClick}, {"state: 1", "state: 2"}, {}},
  };
  for (const Case& c : cases) {
    World world;
    BidList& items = world.document.doc.GetBidList();
    for (size_t i = 0; i < items.size(); ++i)
      items[i]->SetState(i % 2 == 0 ? ItemState::Active : ItemState::Inactive);
    world.document.rows.Rebuild(items);
    BidRun run(world.document.doc, world.document.rows, world.document.Window(), 2, 2);
    world.rows = std::make_unique<RowInputs>(run, world.document.rows, RowInputs::View{}, 4, 4);
    // A walk of the window's own goes on in its slices: every input waits.
    ASSERT_TRUE(run.Walk([steps = 0](const std::function<bool()>&) mutable { return ++steps == 20; }));
    for (const Input& input : c.inputs) input(world, run);
    EXPECT_TRUE(world.done.empty()) << c.name;
    int slices = 0;
    while (run.Slice()) ASSERT_LT(++slices, 10000) << c.name;
    EXPECT_EQ(world.done, c.done) << c.name;
    if (c.left) {
      for (const auto& item : items) EXPECT_EQ(item->GetState(), *c.left) << c.name;
    }
  }
}

// An input carried out at once, given between two clicks of a command that waits behind a
// walk that reads no selection (a start), comes between them: a click or a key on the rows
// (which nothing before them makes wait), and a command that needs no walk done. Both
// clicks wait, and the note names the command twice.
TEST(InputOrderTest, AnInputCarriedOutAtOnceBetweenTwoClicksMakesThemTwo) {
  using Input = std::function<void(RowInputs& rows, BidRun& run)>;
  const std::pair<const char*, Input> between[] = {
      {"a click on a row",
       [](RowInputs& rows, BidRun&) { rows.Click(3, ListClick{.onRow = true}, false); }},
      {"Down", [](RowInputs& rows, BidRun&) { rows.Key([](int focus) { return focus + 1; }, false, false); }},
      {"View > Large Icons", [](RowInputs&, BidRun& run) { run.Inputs().Give(cmd::kViewLargeIcons, [] {}); }},
  };
  for (const auto& [name, input] : between) {
    SCOPED_TRACE(name);
    Document document(20, [](int) { return false; });
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    RowInputs rows(run, document.rows, {}, 4, 4);
    int given = 0;
    const auto setAllInactive = [&] {
      return run.Inputs().Give(cmd::kSetAllInactive, [&] {
        ++given;
        run.SetAllStates(ItemState::Inactive);
      });
    };
    ASSERT_TRUE(run.Start(StartFamily::All));
    ASSERT_TRUE(setAllInactive());
    ASSERT_FALSE(run.Inputs().SelectionWaits());
    input(rows, run);
    EXPECT_TRUE(setAllInactive());
    EXPECT_EQ(given, 2);
    EXPECT_EQ(run.Inputs().Note().waiting,
              (std::vector<int>{cmd::kSetAllInactive, cmd::kSetAllInactive}));
    SliceAll(run);
  }
}

// A click of a command whose work has begun is no second click of a waiting command: Start
// All clicked again while its first slices go on, with nothing between the two clicks, is
// carried out after it.
TEST(InputOrderTest, AClickOfACommandWhoseWorkHasBegunIsCarriedOut) {
  Document document(10, [](int) { return false; });
  BidRun run(document.doc, document.rows, document.Window(), 2, 2);
  std::vector<long> starts;  // the items waiting in the work queue as each start began
  const auto startAll = [&] {
    return run.Inputs().Give(cmd::kStartAll, [&] {
      starts.push_back(run.WorkQueue().GetCount());
      run.Start(StartFamily::All);
    });
  };
  ASSERT_TRUE(startAll());  // its first slice at once: begun
  ASSERT_TRUE(run.WalksGoOn());
  EXPECT_TRUE(startAll());
  SliceAll(run);
  EXPECT_EQ(starts, (std::vector<long>{0, 2}));
}

// While the window holds its rows, a command that would run at once (it reads no item) and
// a close given with nothing before them wait as every input does, and come once the rows
// are let go of.
TEST(InputOrderTest, WhileTheRowsAreHeldACommandThatRunsAtOnceAndACloseWithNothingBeforeThemWait) {
  using Input = std::function<bool(BidRun& run, std::vector<std::string>& ran)>;
  const Input largeIcons = [](BidRun& run, std::vector<std::string>& ran) {
    run.Inputs().Give(cmd::kViewLargeIcons, [&ran] { ran.push_back("view"); });
    return true;
  };
  const Input close = [](BidRun& run, std::vector<std::string>& ran) {
    return run.Inputs().FollowEdits([&ran] { ran.push_back("close"); });
  };
  for (const auto& [name, input] : {std::pair{"View > Large Icons", largeIcons}, std::pair{"a close", close}}) {
    SCOPED_TRACE(name);
    Document document(10, [](int) { return false; });
    bool held = true;
    BidRun::Window window = document.Window();
    window.rowsHeld = [&held] { return held; };
    BidRun run(document.doc, document.rows, window, 2, 2);
    std::vector<std::string> ran;
    EXPECT_TRUE(input(run, ran)) << "it waits";
    EXPECT_FALSE(run.Slice());
    EXPECT_TRUE(ran.empty());
    held = false;
    SliceAll(run);
    EXPECT_EQ(ran.size(), 1u);
  }
}

// A header click's sort whose key slice throws (its look at the clock here, as a failed
// allocation would) ends there: the rows stay in their order, the throw comes out of that
// slice and of no other, and the inputs that waited behind the sort go on in their turn.
TEST(SortAsideTest, ASortThatFailsInItsKeySlicesLeavesTheRowsAndLetsTheInputsGoOn) {
  constexpr int kRows = 100;  // a look at the clock every 16 keys
  for (const int failingLook : {1, 4}) {
    SCOPED_TRACE("the clock fails at look " + std::to_string(failingLook) + " of the keys");
    Document document(kRows, [](int row) { return row % 10 == 0; });
    // Sorted by the clicks, a column of numbers: its few keys need no memory of their own.
    constexpr int kClicksColumn = 23;
    for (size_t i = 0; i < document.doc.GetBidList().size(); ++i)
      document.doc.GetBidList()[i]->SetClicks(static_cast<int>(i % 7));
    document.rows.Rebuild(document.doc.GetBidList());
    for (int row = 0; row < kRows; row += 10) document.rows.Select(row, true);
    int looksLeft = -1;  // counted down from the slice of the keys
    const WorkSlices::Now now = [&looksLeft] {
      if (looksLeft > 0 && --looksLeft == 0) throw std::bad_alloc();
      return WorkSlices::Clock::time_point{};
    };
    BidRun run(document.doc, document.rows, document.Window(), 2, 2, now);
    // A walk before the sort, so that the sort waits its turn.
    int steps = 0;
    ASSERT_TRUE(run.Walk([&steps](const std::function<bool()>&) { return ++steps == 10; }));
    std::vector<int> order;
    for (int row = 0; row < kRows; ++row) order.push_back(document.rows.Row(row).itemId);
    {
      const InputQueue::Giving giving(run.Inputs(), kSortGiven);
      ASSERT_TRUE(run.SortRows(kClicksColumn, true));
    }
    std::vector<std::string> ran;
    ASSERT_TRUE(run.Inputs().Give(cmd::kExport, [&] { ran.push_back("export"); }));
    const std::shared_ptr<Bump> clicked = document.doc.GetBidList()[3];
    ASSERT_TRUE(run.ToggleState(document.rows.RowOf(clicked->GetItemId())));
    EXPECT_EQ(run.Inputs().Note(), (InputQueue::WaitNote{{kSortGiven, cmd::kExport}, 0, -1}));
    while (steps < 10) ASSERT_TRUE(run.Slice());  // the sort is next
    // The slice's own look, then the looks of its keys.
    looksLeft = 1 + failingLook;
    EXPECT_THROW(run.Slice(), std::bad_alloc);
    EXPECT_EQ(looksLeft, 0);
    int slices = 0;
    while (run.Slice()) ASSERT_LT(++slices, 1000);
    EXPECT_EQ(run.Sorts(), 0);
    for (int row = 0; row < kRows; ++row) {
      ASSERT_EQ(document.rows.Row(row).itemId, order[static_cast<size_t>(row)]) << row;
      ASSERT_EQ(document.rows.Selected(row), row % 10 == 0) << row;
    }
    EXPECT_EQ(ran, std::vector<std::string>{"export"});
    EXPECT_EQ(clicked->GetState(), ItemState::Watch);
    EXPECT_EQ(run.Inputs().Note(), InputQueue::WaitNote{});
    EXPECT_FALSE(run.WalksGoOn());
  }
}

// The selection changed outside the inputs' queue while a sort aside's order is made (the
// inputs that choose rows wait for the sort): the order of the keys taken goes in place in
// a later slice, once the thread has counted the selected rows again, with no new sort;
// the first selected row is then the new order's.
TEST(SortAsideTest, ASelectionChangedWhileTheOrderIsMadeIsCountedAgainNotSortedAgain) {
  constexpr int kRows = 3000;
  Document document(kRows, [](int row) { return row == 5; });  // "k5"
  BidRows& rows = document.rows;
  const BidList& items = document.doc.GetBidList();
  // Z to A, byte by byte, by the keywords the keys were taken from.
  std::vector<std::string> keywords = document.Keywords();
  std::sort(keywords.begin(), keywords.end(), std::greater<>());
  const auto placed = [&](const std::string& keyword) {
    return static_cast<int>(std::find(keywords.begin(), keywords.end(), keyword) -
                            keywords.begin());
  };
  BidRun run(document.doc, rows, document.Window(), 500, 500);
  int shows = 0;
  ASSERT_TRUE(run.SortRows(kKeywordsColumn, false, [&](const std::function<bool()>& put) {
    if (++shows == 1) {
      rows.Select(rows.RowOf(items[2000]->GetItemId()), true);
      // A row taken again since its key: a sort made again would order it by this keyword.
      items[10]->SetKeyword("zzz");
      rows.Reload(rows.RowOf(items[10]->GetItemId()));
      EXPECT_FALSE(put());
    } else {
      EXPECT_TRUE(put());
    }
  }));
  SliceAll(run);
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(run.Sorts(), 0);
  EXPECT_EQ(rows.RowOf(items[10]->GetItemId()), placed("k10"));
  const int k5 = placed("k5"), k2000 = placed("k2000");
  EXPECT_TRUE(rows.Selected(k5));
  EXPECT_TRUE(rows.Selected(k2000));
  EXPECT_EQ(rows.SelectedCount(), 2);
  EXPECT_EQ(rows.FirstSelected(), std::min(k5, k2000));
}

// A command that touches no item nor the selection runs at once, and the walks given before
// it take their slices while its dialog is up (the close's turn among them); no command
// given before it begins until it has returned (no dialog opens inside its own), and what
// is given meanwhile waits for it, and for what was given before it. Stop All, which acts on
// the items, holds the line while its question is up, and given while a command's dialog
// is up it waits for that command to return.
TEST(InputOrderTest, ACommandRunAtOnceLetsOnlyTheWalksBeforeItGoOnAndHoldsWhatComesInItsDialog) {
  Document document(10, [](int) { return false; });
  const BidList& items = document.doc.GetBidList();
  const auto watched = [&] {
    return std::count_if(items.begin(), items.end(),
                         [](const auto& item) { return item->GetState() == ItemState::Watch; });
  };
  {
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    ASSERT_TRUE(run.Inputs().Give(cmd::kSetAllWatch, [&run] { run.SetAllStates(ItemState::Watch); }));
    std::vector<std::string> ran;
    ASSERT_TRUE(run.Inputs().Give(cmd::kExport, [&] { ran.push_back("export: " + std::to_string(watched())); }));
    ASSERT_TRUE(run.Inputs().Give(cmd::kAbout, [&] {
      ran.push_back("about");
      // Its dialog is up: the user gives a command, and the loop comes round.
      ASSERT_TRUE(run.Inputs().Give(cmd::kDeleteBid, [&] { ran.push_back("delete"); }));
      for (int turn = 0; turn < 20; ++turn) run.Slice();
      ran.push_back("about ends: " + std::to_string(watched()));
    }));
    SliceAll(run);
    EXPECT_EQ(ran, (std::vector<std::string>{"about", "about ends: 10", "export: 10", "delete"}));
  }
  {
    Document second(10, [](int) { return false; });
    const BidList& its = second.doc.GetBidList();
    const auto inactive = [&] {
      return std::count_if(its.begin(), its.end(), [](const auto& item) {
        return item->GetState() == ItemState::Inactive;
      });
    };
    for (const auto& item : its) item->SetState(ItemState::Active);
    BidRun run(second.doc, second.rows, second.Window(), 2, 2);
    ASSERT_TRUE(run.Inputs().Give(cmd::kSetAllInactive, [&run] { run.SetAllStates(ItemState::Inactive); }));
    std::vector<std::string> ran;
    ASSERT_TRUE(run.Inputs().Give(cmd::kExport, [&] {
      ran.push_back("export");
      // Its dialog is up: Stop All waits for it.
      ASSERT_TRUE(run.Inputs().Give(cmd::kStopAll, [&] { ran.push_back("stop all"); }));
      for (int turn = 0; turn < 20; ++turn) run.Slice();
      ran.push_back("export ends");
    }));
    ASSERT_TRUE(run.Inputs().Give(cmd::kSetAllWatch, [&run] { run.SetAllStates(ItemState::Watch); }));
    ASSERT_TRUE(run.Inputs().Give(cmd::kStopAll, [&] {
      ran.push_back("stop all's question: " + std::to_string(inactive()));
      // The walks given before it wait while its question is up.
      for (int turn = 0; turn < 20; ++turn) run.Slice();
      ran.push_back("stop all's answer: " + std::to_string(inactive()));
    }));
    SliceAll(run);
    EXPECT_EQ(ran, (std::vector<std::string>{"stop all's question: 4", "stop all's answer: 4",
                                             "export", "export ends", "stop all"}));
    EXPECT_EQ(std::count_if(its.begin(), its.end(),
                            [](const auto& item) { return item->GetState() == ItemState::Watch; }),
              10);
  }
}

// While the window holds its rows (it takes a Shift range in slices, or builds them aside),
// no slice runs: every input, walk, minute, autosave and close given meanwhile waits, said
// in the note as waiting for the work before it, and comes once the rows are let go of,
// in the order given.
TEST(InputOrderTest, WhileTheWindowHoldsItsRowsEverythingGivenWaitsAndComesAfterInOrder) {
  Document document(10, [](int row) { return row == 5; });
  BidList& items = document.doc.GetBidList();
  document.doc.SetPathName("held.bid", false);
  document.doc.SetModifiedFlag();
  bool held = true;
  BidRun::Window window = document.Window();
  window.rowsHeld = [&held] { return held; };
  BidRun run(document.doc, document.rows, window, 2, 2);
  items[3]->SetStartDelayArmed(1);
  const int countdown = items[3]->Snapshot().automationCountdown;
  for (int minute = 1; minute < 60; ++minute) EXPECT_FALSE(run.AutosaveTick([] {}));
  std::vector<std::string> ran;
  const auto look = [&] {
    return std::to_string(std::count_if(items.begin(), items.end(), [](const auto& item) {
             return item->GetState() == ItemState::Watch;
           })) +
           " watched, " + std::to_string(document.rows.SelectedCount()) + " selected";
  };
  EXPECT_TRUE(run.Inputs().Give(cmd::kSetAllWatch, [&run] { run.SetAllStates(ItemState::Watch); }));
  EXPECT_TRUE(run.ToggleState(2));
  EXPECT_TRUE(run.Inputs().Give(cmd::kSelectAll, [&] { document.rows.SelectAll(true); }));
  EXPECT_FALSE(run.AutomationTick());
  EXPECT_TRUE(run.AutosaveTick([&] { ran.push_back("autosave: " + look()); }));
  EXPECT_TRUE(run.Inputs().FollowEdits([&] { ran.push_back("close: " + look()); }));
  EXPECT_FALSE(run.Slice());
  EXPECT_EQ(look(), "0 watched, 1 selected");
  EXPECT_EQ(items[3]->Snapshot().automationCountdown, countdown);
  EXPECT_EQ(run.Inputs().Note(), (InputQueue::WaitNote{{cmd::kSetAllWatch, cmd::kSelectAll}, 0, -1}));
  held = false;
  SliceAll(run);
  EXPECT_EQ(ran, (std::vector<std::string>{"autosave: 9 watched, 10 selected",
                                           "close: 9 watched, 10 selected"}));
  EXPECT_EQ(items[2]->GetState(), ItemState::Inactive);
  EXPECT_EQ(items[3]->Snapshot().automationCountdown, countdown - 1);
}

// The autosave belongs to no command, whatever command is given around its tick: the note
// names none for it, and a click of that command after it is no repeat of it.
TEST(InputOrderTest, TheAutosaveIsNoCommandsWhateverIsGivenAroundItsTick) {
  Document document(10, [](int) { return false; });
  document.doc.SetPathName("autosaved.bid", false);
  document.doc.SetModifiedFlag();
  BidRun run(document.doc, document.rows, document.Window(), 2, 2);
  for (int minute = 1; minute < 60; ++minute) EXPECT_FALSE(run.AutosaveTick([] {}));
  ASSERT_TRUE(run.Inputs().Give(cmd::kSetAllWatch, [&run] { run.SetAllStates(ItemState::Watch); }));
  std::vector<std::string> ran;
  {
    const InputQueue::Giving giving(run.Inputs(), cmd::kExport);
    EXPECT_TRUE(run.AutosaveTick([&] { ran.push_back("autosave"); }));
  }
  EXPECT_EQ(run.Inputs().Note(), InputQueue::WaitNote{});
  EXPECT_TRUE(run.Inputs().Give(cmd::kExport, [&] { ran.push_back("export"); }));
  EXPECT_EQ(run.Inputs().Note(), (InputQueue::WaitNote{{cmd::kExport}, cmd::kSetAllWatch, 0.2}));
  while (run.Slice()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"autosave", "export"}));
}

// What follows a walk is its command's: while its dialog is up, what waits is said to wait
// for that command, and a click of it then is a new one.
TEST(InputOrderTest, AWalksCommandIsTheCommandOfTheWalk) {
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "an input waits behind the walk" : "nothing waits behind the walk");
    Document document(10, [](int row) { return row < 4; });
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    ASSERT_TRUE(run.Inputs().Give(cmd::kStartAll, [&run] { run.Start(StartFamily::All); }));
    std::vector<InputQueue::WaitNote> notes;
    std::vector<std::string> ran;
    ASSERT_TRUE(run.Inputs().Give(cmd::kItemInfo, [&] {
      run.TakeSelection([](Bump&) { return true; }, [&](BidRun::Selection& taken) {
        // Its dialog is up: the user gives a command, which waits for it.
        ASSERT_TRUE(run.Inputs().Give(cmd::kExport, [&] { ran.push_back("export"); }));
        notes.push_back(run.Inputs().Note());
        // A click of the walk's command is given afresh.
        EXPECT_TRUE(run.Inputs().Give(cmd::kItemInfo, [&] { ran.push_back("info again"); }));
        ran.push_back("info: " + std::to_string(taken.ids.size()));
      });
    }));
    if (behind) {
      ASSERT_TRUE(run.Inputs().Give(cmd::kSelectAll, [&] { ran.push_back("select all"); }));
    }
    int slices = 0;
    while (run.Slice()) ASSERT_LT(++slices, 1000);
    ASSERT_EQ(notes.size(), 1u);
    std::vector<int> waiting = {cmd::kExport};
    if (behind) waiting.insert(waiting.begin(), cmd::kSelectAll);
    EXPECT_EQ(notes.front(), (InputQueue::WaitNote{waiting, cmd::kItemInfo, -1}));
    std::vector<std::string> order = {"info: 4", "export", "info again"};
    if (behind) order.insert(order.begin() + 1, "select all");
    EXPECT_EQ(ran, order);
  }
}

// The rows' update keeps what was asked until a step serves it: a burst that comes while
// the window holds a step back asks for its sweep as well, and once the step comes every
// row whose item changed shows it; a sweep under way when a header click's sort aside puts
// its order in place goes over every row again, so no row is passed over.
TEST(RowsUpdateTest, EveryChangedRowIsRewrittenAfterAHeldStepABurstAndASort) {
  constexpr int kRows = 3000;
  Document document(kRows, [](int) { return false; });
  BidList& items = document.doc.GetBidList();
  BidRows& rows = document.rows;
  const auto change = [&](int every, int from, const std::string& status) {
    for (size_t i = static_cast<size_t>(from); i < items.size(); i += static_cast<size_t>(every))
      items[i]->SetStatus(status);
  };
  // Every row as its item: the rows' snapshots, read as they are, without a look at the items.
  const auto stale = [&] {
    int count = 0;
    for (int row = 0; row < kRows; ++row)
      count += rows.Row(row).item.status != rows.ItemOf(row)->GetStatus();
    return count;
  };
  // The steps the window takes once it lets them go: every step of every burst due.
  const auto steps = [](RowsUpdate& update, BidRows& shown) {
    for (int step = 0; step < 100; ++step) {
      const RowsUpdate::Step taken = update.Take(shown);
      if (taken.again) continue;
      if (!taken.pass.more) return;
      update.BeginBurst();
    }
    FAIL() << "the update never ends";
  };
  {
    SCOPED_TRACE("a step held, then a burst");
    RowsUpdate update(1000, 500, 1000000);
    steps(update, rows);
    change(3, 0, "first");
    update.Reported();
    update.BeginBurst();
    ASSERT_TRUE(update.Take(rows).again);  // a sweep goes on; its next step is held back
    // Items in the part it has looked at change, and their burst comes while the step is
    // held back.
    change(7, 1, "second");
    update.Reported();
    update.BeginBurst();
    steps(update, rows);
    EXPECT_EQ(stale(), 0);
  }
  {
    SCOPED_TRACE("a sweep under way when a sort aside puts its order in place");
    RowsUpdate update(1000, 500, 1000000);
    steps(update, rows);
    change(5, 2, "third");
    update.Reported();
    update.BeginBurst();
    ASSERT_TRUE(update.Take(rows).again);
    BidRun run(document.doc, rows, document.Window(), 500, 500);
    run.SortRows(kKeywordsColumn, false);
    SliceAll(run);
    ASSERT_EQ(rows.Row(0).item.keyword, "k999");  // Z to A, byte by byte
    steps(update, rows);
    EXPECT_EQ(stale(), 0);
  }
}

// A new document ends the walks given before it came, over the items it replaced, and
// keeps what was given after the command that opened it, which is meant for its items,
// and every command waiting: a close among them runs in its turn.
TEST(ItemsReplacedTest, TheWalksGivenBeforeEndAndThoseGivenAfterTheOpenAndTheCommandsStay) {
  const auto inactive = [](const BidList& items) {
    return std::count_if(items.begin(), items.end(),
                         [](const auto& item) { return item->GetState() == ItemState::Inactive; });
  };
  // As an open does: new items in place of the old, their rows built, the run told.
  const auto open = [](Document& document, BidRun& run) {
    BumpList fresh;
    for (int i = 0; i < 6; ++i) fresh.push_back(Item(ItemState::Active));
    document.doc.GetBidList() = std::move(fresh);
    document.rows.Rebuild(document.doc.GetBidList());
    run.Inputs().ItemsReplaced();
  };
  const auto none = [](int) { return false; };
  {
    SCOPED_TRACE("a Set All To half done and a close behind it when the document comes");
    Document document(10, none);
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    ASSERT_TRUE(run.SetAllStates(ItemState::Inactive));
    std::vector<long> closes;  // the Inactive items at each close
    ASSERT_TRUE(run.Inputs().FollowEdits([&] { closes.push_back(inactive(document.doc.GetBidList())); }));
    open(document, run);
    while (run.Slice()) {
    }
    EXPECT_EQ(inactive(document.doc.GetBidList()), 0);
    EXPECT_EQ(closes, std::vector<long>{0});
  }
  {
    SCOPED_TRACE("Start All, File > Open, then Set All To Inactive and a close");
    Document document(10, none);
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    ASSERT_TRUE(run.Start(StartFamily::All));
    ASSERT_TRUE(run.Inputs().Follow([&] { open(document, run); }));
    run.SetAllStates(ItemState::Inactive);
    std::vector<long> closes;
    ASSERT_TRUE(run.Inputs().FollowEdits([&] { closes.push_back(inactive(document.doc.GetBidList())); }));
    while (run.Slice()) {
    }
    EXPECT_EQ(inactive(document.doc.GetBidList()), 6);
    EXPECT_EQ(closes, std::vector<long>{6});
  }
}

// A command on the document, its items or the selection, given as the windows give it
// (TurnOf, then at once or after the walks), gives what it gives with the walks before it
// done: each that reads or writes the document sees a Set All To whole, and Select All
// comes after a selection walk that has yet to clear the selection.
TEST(CommandTurnTest, CommandsOnTheDocumentOrTheSelectionSeeTheWalksBeforeThemDone) {
  const auto give = [](BidRun& run, int command, bool selectionWalkWaits,
                       std::function<void()> act) {
    if (TurnOf(command, selectionWalkWaits) == CommandTurn::kFollows)
      run.Inputs().Follow(std::move(act));
    else
      act();
  };
  using namespace cmd;
  for (const int command : {kFileNew,
                            kFileOpen,
                            kFileSave,
                            kFileSaveAs,
                            kFileMru1,
                            kFileMruLast,
                            kExport,
                            kImport,
                            kMerge,
                            kNewKeywordsWizard,
                            kAddKeywords,
                            kNewBid,
                            kBidProperties,
                            kDeleteBid,
                            kItemInfo,
                            kSearchEngine,
                            kStopSelected,
                            kRefresh,
                            kRefreshKeywordIdsAll,
                            kRefreshKeywordIdsSelected}) {
    Document document(10, [](int) { return false; });
    BidRun run(document.doc, document.rows, document.Window(), 2, 2);
    ASSERT_TRUE(run.SetAllStates(ItemState::Inactive));
    long seen = -1;  // the Inactive items the command finds
    give(run, command, false, [&] {
      const BidList& items = document.doc.GetBidList();
      seen = std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item->GetState() == ItemState::Inactive;
      });
    });
    while (run.Slice()) {
    }
    EXPECT_EQ(seen, 10) << "command " << command;
  }

  // Select Active waits behind a start in its slices, as the view gives it; Select All
  // follows it.
  Document document(12, [](int) { return false; });
  BidList& items = document.doc.GetBidList();
  for (size_t i = 0; i < items.size(); ++i)
    items[i]->SetState(i % 2 == 0 ? ItemState::Active : ItemState::Watch);
  document.rows.Rebuild(items);
  BidRun run(document.doc, document.rows, document.Window(), 2, 2);
  ASSERT_TRUE(run.Start(StartFamily::All));
  int selectionWalks = 1;
  auto select = std::make_shared<SelectRun>(ItemState::Active);
  bool cleared = false;
  run.Walk([&](const std::function<bool()>& outOfTime) {
    if (!std::exchange(cleared, true)) document.rows.SelectAll(false);
    select->Step(
        document.rows, 2, [&](int place) { document.rows.SelectPlace(place, true); }, outOfTime);
    if (!select->Done()) return false;
    --selectionWalks;
    return true;
  });
  give(run, kSelectAll, selectionWalks > 0, [&] { document.rows.SelectAll(true); });
  while (run.Slice()) {
  }
  EXPECT_EQ(document.rows.SelectedCount(), 12);
}

}  // namespace
}  // namespace halvory::ui

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bump.h"
#include "engine/program_statics.h"
#include "engine/work_queue.h"
#include "ui/list/bid_commands.h"
#include "ui/list/item_walk.h"

namespace halvory::ui {
namespace {

BumpList Items(size_t count) {
  BumpList items;
  for (size_t i = 0; i < count; ++i) items.push_back(std::make_shared<Bump>());
  return items;
}

std::vector<const Bump*> Pointers(const BumpList& items) {
  std::vector<const Bump*> pointers;
  for (const auto& item : items) pointers.push_back(item.get());
  return pointers;
}

// A walk cut by its count at every size, and by its time at every look of the clock in
// every pattern of answers: each step ends where it was cut, and the steps together meet
// every item once, in the list's order.
TEST(ItemWalkTest, EachItemIsMetOnceInOrderHoweverTheSlicesAreCut) {
  const size_t count = 2 * ItemWalk::kItemsPerTimeLook + 5;
  const BidList items = Items(count);
  for (long cut = 1; cut <= static_cast<long>(count); ++cut) {
    ItemWalk walk(ItemWalk::kTickWalk);
    walk.Begin();
    std::vector<const Bump*> met;
    while (!walk.Done()) {
      const size_t before = met.size();
      const long stepped =
          walk.Step(items, cut, [&](const std::shared_ptr<Bump>& item) { met.push_back(item.get()); });
      ASSERT_EQ(stepped, std::min<long>(cut, static_cast<long>(count - before))) << cut;
      ASSERT_EQ(met.size() - before, static_cast<size_t>(stepped));
    }
    ASSERT_EQ(met, Pointers(items)) << "cut every " << cut;
  }
  // The clock is looked at twice in a walk of these items at most, so every pattern of its
  // answers is one of four, each answer given in turn as the slices ask.
  for (unsigned pattern = 0; pattern < 4; ++pattern) {
    ItemWalk walk(ItemWalk::kStartWalk);
    walk.Begin();
    std::vector<const Bump*> met;
    unsigned asked = 0;
    size_t metWhenCut = 0;
    bool cut = false;
    int steps = 0;
    while (!walk.Done()) {
      cut = false;
      walk.Step(
          items, -1, [&](const std::shared_ptr<Bump>& item) { met.push_back(item.get()); },
          [&] {
            cut = ((pattern >> (asked++ % 2)) & 1u) != 0;
            metWhenCut = met.size();
            return cut;
          });
      ++steps;
      // A step told its time is up ends at once.
      if (cut) {
        ASSERT_EQ(met.size(), metWhenCut) << pattern;
      }
      ASSERT_LE(steps, 3);
    }
    EXPECT_EQ(met, Pointers(items)) << "pattern " << pattern;
    EXPECT_EQ(steps, 1 + __builtin_popcount(pattern)) << pattern;
  }
}

// The document's list edited between two slices, cut at every place: the items met before
// the edit stay met, and the walk meets every item of the edited list that it had not met
// yet, once, in the list's order; deleted items are not met.
TEST(ItemWalkTest, AListEditedBetweenSlicesHasEachOfItsItemsMetOnce) {
  using Edit = std::function<void(BidList& items, size_t cut)>;
  const auto at = [](const BidList& items, size_t place) { return items[place]; };
  const auto deleteAt = [](BidList& items, size_t place) {
    const Bump* doomed = items[place].get();
    items.RemoveIf([doomed](const Bump& item) { return &item == doomed; });
  };
  struct Case {
    const char* name;
    Edit edit;
  };
  const Case cases[] = {
      {"an item met is deleted", [&](BidList& items, size_t) { deleteAt(items, 0); }},
      {"the last item met is deleted",
       [&](BidList& items, size_t cut) { deleteAt(items, cut - 1); }},
      {"an item not met is deleted",
       [&](BidList& items, size_t cut) {
         if (cut < items.size()) deleteAt(items, cut);
       }},
      {"an item met moves to the end", [&](BidList& items, size_t) { items.MoveToEnd(at(items, 0)); }},
      {"an item not met moves to the end",
       [&](BidList& items, size_t cut) {
         if (cut < items.size()) items.MoveToEnd(at(items, cut));
       }},
      {"the last item met moves to the end, then the first is deleted",
       [&](BidList& items, size_t cut) {
         items.MoveToEnd(at(items, cut - 1));
         deleteAt(items, 0);
       }},
      // Two edits that leave the list its size and the item before the walk's place.
      {"the last item met moves to the end, then the first",
       [&](BidList& items, size_t cut) {
         items.MoveToEnd(at(items, cut - 1));
         items.MoveToEnd(at(items, 0));
       }},
      {"items are added", [](BidList& items, size_t) {
         items.push_back(std::make_shared<Bump>());
         items.push_back(std::make_shared<Bump>());
       }},
      {"half the items are deleted",
       [](BidList& items, size_t) {
         std::set<const Bump*> doomed;
         for (size_t i = 1; i < items.size(); i += 2) doomed.insert(items[i].get());
         items.RemoveIf([&](const Bump& item) { return doomed.count(&item) > 0; });
       }},
      {"every item is deleted", [](BidList& items, size_t) { items.clear(); }},
      // The walk learns only that it must look again from the first item, passing over
      // what it met.
      {"more edits than the list keeps",
       [](BidList& items, size_t) {
         for (size_t i = 0; i <= BidList::kKeptEdits; ++i) items.MoveToEnd(items[0]);
       }},
      {"the list is replaced", [](BidList& items, size_t) { items = Items(5); }},
  };
  const size_t count = 8;
  for (const Case& c : cases) {
    for (size_t cut = 1; cut < count; ++cut) {
      BidList items = Items(count);
      ItemWalk walk(ItemWalk::kStopWalk);
      walk.Begin();
      std::vector<const Bump*> met;
      const auto meet = [&](const std::shared_ptr<Bump>& item) { met.push_back(item.get()); };
      walk.Step(items, static_cast<long>(cut), meet);
      const std::vector<const Bump*> before = met;
      c.edit(items, cut);
      // The rest in slices of one.
      while (!walk.Done()) walk.Step(items, 1, meet);
      std::vector<const Bump*> expected = before;
      const std::set<const Bump*> metBefore(before.begin(), before.end());
      for (const auto& item : items)
        if (!metBefore.count(item.get())) expected.push_back(item.get());
      EXPECT_EQ(met, expected) << c.name << ", cut after " << cut;
    }
  }
}

// [A B C D]: a slice meets A, B and C; C moves to the end, then A (as Bid Properties moves
// the item it stored): [B D C A]. The list has its size and C stands before the walk's
// place again, yet D is still to be met.
TEST(ItemWalkTest, TwoMovesInOneGapLeaveNoItemUnmet) {
  BidList items = Items(4);
  const std::vector<const Bump*> abcd = Pointers(items);
  ItemWalk walk(ItemWalk::kStartWalk);
  walk.Begin();
  std::vector<const Bump*> met;
  const auto meet = [&](const std::shared_ptr<Bump>& item) { met.push_back(item.get()); };
  walk.Step(items, 3, meet);
  items.MoveToEnd(items[2]);
  items.MoveToEnd(items[0]);
  ASSERT_EQ(Pointers(items), (std::vector<const Bump*>{abcd[1], abcd[3], abcd[2], abcd[0]}));
  while (!walk.Done()) walk.Step(items, 1, meet);
  EXPECT_EQ(met, abcd);
}

// Random edits between random slices (items deleted, moved to the end, added, now and then
// the whole list replaced), as a model of the list keeps them: every item is met at most
// once, every item the list holds at the end was met, and the walk looks at no place more
// often than the edits moved items past it.
TEST(ItemWalkTest, RandomEditsBetweenSlicesHaveEachItemMetOnceAndLookedAtOnce) {
  std::mt19937 random(20261214);
  const auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 20000; ++round) {
    BidList items = Items(below(40));
    ItemWalk walk(ItemWalk::kTickWalk);
    walk.Begin();
    std::map<const Bump*, int> met;
    // Each item taken from before the walk's place may be looked at again where it went,
    // and each place of a list replaced whole.
    size_t movedOrTaken = 0;
    const auto meet = [&](const std::shared_ptr<Bump>& item) { ++met[item.get()]; };
    std::vector<std::shared_ptr<Bump>> everHeld(items.begin(), items.end());
    while (!walk.Done()) {
      walk.Step(items, 1 + static_cast<long>(below(6)), meet);
      // Edits after the walk's end are none of its business.
      const size_t edits = walk.Done() ? 0 : below(4);
      for (size_t e = 0; e < edits; ++e) {
        switch (below(items.empty() ? 2 : 12)) {
          case 0:
            if (below(10) == 0) {
              movedOrTaken += items.size();
              items = Items(below(10));
              everHeld.insert(everHeld.end(), items.begin(), items.end());
              break;
            }
            [[fallthrough]];
          case 1:
          case 2:
          case 3: {
            items.push_back(std::make_shared<Bump>());
            everHeld.push_back(items.back());
            break;
          }
          case 4:
          case 5:
          case 6:
          case 7:
            items.MoveToEnd(items[below(items.size())]);
            ++movedOrTaken;
            break;
          default: {
            std::set<const Bump*> doomed;
            const size_t n = 1 + below(3);
            for (size_t k = 0; k < n; ++k) doomed.insert(items[below(items.size())].get());
            movedOrTaken += items.RemoveIf([&](const Bump& item) { return doomed.count(&item) > 0; });
            break;
          }
        }
      }
    }
    for (const auto& [item, times] : met) ASSERT_EQ(times, 1) << "round " << round;
    for (const auto& item : items) ASSERT_EQ(met.count(item.get()), 1u) << "round " << round;
    ASSERT_LE(walk.Looked(), everHeld.size() + movedOrTaken) << "round " << round;
  }
}

// Edits between slices cost the walk nothing in proportion to the items it met: an item
// added after every slice, or the first item moved to the end after every slice, leaves a
// walk of a large list looking at each place about once.
TEST(ItemWalkTest, AnEditBetweenSlicesSendsTheWalkBackOverNoItemItMet) {
  const size_t count = 20000;
  const long slice = 100;
  for (const bool move : {false, true}) {
    BidList items = Items(count);
    ItemWalk walk(ItemWalk::kTickWalk);
    walk.Begin();
    size_t steps = 0, met = 0;
    while (!walk.Done()) {
      met += static_cast<size_t>(walk.Step(items, slice, [](const auto&) {}));
      ++steps;
      if (move)
        items.MoveToEnd(items[0]);
      else
        items.push_back(std::make_shared<Bump>());
    }
    // Each slice meets its full count but the last few: the items added meanwhile are met
    // too, and a moved item, met already, is only looked at again at the end.
    EXPECT_EQ(met, move ? count : count + steps - 1) << move;
    EXPECT_LE(walk.Looked(), met + (move ? steps : 0)) << move;
    EXPECT_LE(steps, (move ? count : 2 * count) / static_cast<size_t>(slice) + 2) << move;
  }
}

// The list keeps its last kKeptEdits edits: a walk whose last slice came just that many
// edits ago follows all of them and goes on from its place, looking at no item again; one
// edit more and the first of them (an item met taken out before the walk's place) is no
// longer kept, and the walk looks again from the start, passing over what it met. Either
// way every item is met once.
TEST(ItemWalkTest, TheEditsKeptAreFollowedToTheLastAndOneMoreSendsTheWalkToTheStart) {
  for (const size_t edits : {BidList::kKeptEdits, BidList::kKeptEdits + 1}) {
    BidList items = Items(10);
    const std::vector<const Bump*> all = Pointers(items);
    ItemWalk walk(ItemWalk::kStopWalk);
    walk.Begin();
    std::vector<const Bump*> met;
    const auto meet = [&](const std::shared_ptr<Bump>& item) { met.push_back(item.get()); };
    walk.Step(items, 4, meet);
    // The first item met goes; the last item moves to the end again and again, behind the
    // walk's place, which those edits leave where it is.
    items.RemoveIf([&](const Bump& item) { return &item == all[0]; });
    for (size_t e = 1; e < edits; ++e) items.MoveToEnd(items[items.size() - 1]);
    ASSERT_EQ(items.Edits(), edits);
    while (!walk.Done()) walk.Step(items, 1, meet);
    EXPECT_EQ(met, all) << edits << " edits";
    EXPECT_EQ(walk.Looked(), edits > BidList::kKeptEdits ? 4 + 9 : all.size()) << edits << " edits";
  }
}

// A walk of one kind leaves the walks of the others alone, and a new walk meets every
// item again.
TEST(ItemWalkTest, WalksOfOtherKindsAndLaterWalksMeetTheItemsAgain) {
  const BidList items = Items(4);
  ItemWalk start(ItemWalk::kStartWalk);
  ItemWalk tick(ItemWalk::kTickWalk);
  start.Begin();
  tick.Begin();
  int started = 0, ticked = 0;
  start.Step(items, 2, [&](const auto&) { ++started; });
  tick.Step(items, -1, [&](const auto&) { ++ticked; });
  start.Step(items, -1, [&](const auto&) { ++started; });
  EXPECT_EQ(started, 4);
  EXPECT_EQ(ticked, 4);
  EXPECT_TRUE(tick.Done());
  tick.Begin();
  EXPECT_EQ(tick.Step(items, -1, [](const auto&) {}), 4);
  tick.Begin();
  tick.Clear();
  EXPECT_EQ(tick.Step(items, -1, [](const auto&) {}), 0);
}

// --- The minute tick and the start, a slice at a time ---

class SlicedRunTest : public ::testing::Test {
 protected:
  SlicedRunTest() { queue.SetEnabled(1); }
  // An armed item, ten minutes before it is due.
  static std::shared_ptr<Bump> Armed() {
    auto item = std::make_shared<Bump>();
    item->SetNotifyWindow(0);
    item->SetMinimumInterval(1);
    item->SetPrimaryHours(0);
    item->SetPrimaryMinutes(10);
    item->ResetAutomationCountdown();
    item->SetStartDelayArmed(1);
    return item;
  }
  static int Countdown(const Bump& item) { return item.Snapshot().automationCountdown; }

  ProgramStatics statics;
  CBumpQueue queue;
};

// One minute cut into slices at every size, the list edited between them: every armed
// item of the list takes exactly one minute off its countdown.
TEST_F(SlicedRunTest, EachItemIsTickedOnceAMinuteHoweverTheSlicesAreCut) {
  const size_t count = 6;
  for (long cut = 1; cut <= static_cast<long>(count); ++cut) {
    for (const bool edited : {false, true}) {
      BidList items;
      for (size_t i = 0; i < count; ++i) items.push_back(Armed());
      TickRun tick;
      tick.Begin();
      EXPECT_EQ(tick.Step(items, cut, queue, {}), cut);
      if (edited && cut < static_cast<long>(count)) {
        // An item ticked moves to the end (an edit), one not ticked yet is deleted.
        items.MoveToEnd(items[0]);
        const Bump* doomed = items[static_cast<size_t>(cut)].get();
        items.RemoveIf([doomed](const Bump& item) { return &item == doomed; });
      }
      while (!tick.Done()) EXPECT_LE(tick.Step(items, cut, queue, {}), cut);
      EXPECT_TRUE(tick.AnyArmed());
      for (const auto& item : items) EXPECT_EQ(Countdown(*item), 9) << cut << " " << edited;
    }
  }
}

// A start of Selected goes over the selected items; one of All over the document's list,
// edited between its slices, starts each item once in the list's order.
TEST_F(SlicedRunTest, AStartInSlicesStartsEachItemOfTheEditedListOnce) {
  BidList items;
  for (int i = 0; i < 6; ++i) items.push_back(std::make_shared<Bump>());
  for (const auto& item : items) item->SetNotifyWindow(0);
  StartRun run(StartFamily::All);
  std::vector<int> started;
  const auto take = [&](const Bump& item) { started.push_back(item.GetItemId()); };
  EXPECT_EQ(run.Step(items, 2, queue, 7, take), 2);
  // The first started item is edited (it moves to the end) and the next one not started
  // yet is deleted.
  const std::shared_ptr<Bump> deleted = items[2];
  items.MoveToEnd(items[0]);
  items.RemoveIf([&](const Bump& item) { return &item == deleted.get(); });
  while (!run.Done()) run.Step(items, 1, queue, 7, take);
  std::vector<int> expected = {items.back()->GetItemId(), items[0]->GetItemId()};
  for (size_t i = 1; i + 1 < items.size(); ++i) expected.push_back(items[i]->GetItemId());
  EXPECT_EQ(started, expected);
  EXPECT_FALSE(deleted->GetRunning());
  EXPECT_EQ(queue.GetCount(), 5);
}

// The set of the items Bid Properties holds is built in steps, none adding more ids than
// its count or than one look of the clock allows, and then holds exactly those ids.
TEST(HeldItemsTest, TheSetIsBuiltInStepsBoundedByCountAndTime) {
  std::vector<int> ids(1000);
  std::iota(ids.begin(), ids.end(), 1);
  HeldItems held;
  held.Hold(std::make_shared<const std::vector<int>>(ids));
  EXPECT_EQ(held.Build(10), 10);
  EXPECT_FALSE(held.Built());
  int looks = 0;
  const auto outOfTime = [&] {
    ++looks;
    return true;
  };
  size_t steps = 0;
  for (; !held.Built(); ++steps)
    EXPECT_LE(held.Build(-1, outOfTime), static_cast<long>(ItemWalk::kItemsPerTimeLook));
  const size_t full = (ids.size() - 10) / ItemWalk::kItemsPerTimeLook;
  EXPECT_EQ(steps, full + 1);
  EXPECT_EQ(looks, static_cast<int>(full));
  for (int id = -1; id <= 1002; ++id) EXPECT_EQ(held.Holds(id), id >= 1 && id <= 1000) << id;
  EXPECT_EQ(held.Release().size(), ids.size());
  EXPECT_TRUE(held.Built());
  EXPECT_FALSE(held.Holds(5));
}

}  // namespace
}  // namespace halvory::ui

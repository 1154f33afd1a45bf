#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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
  const BumpList items = Items(count);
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
  using Edit = std::function<void(BumpList& items, size_t cut)>;
  const auto moveToEnd = [](BumpList& items, size_t at) {
    std::rotate(items.begin() + static_cast<long>(at), items.begin() + static_cast<long>(at) + 1,
                items.end());
  };
  struct Case {
    const char* name;
    Edit edit;
  };
  const Case cases[] = {
      {"an item met is deleted", [](BumpList& items, size_t) { items.erase(items.begin()); }},
      {"the last item met is deleted",
       [](BumpList& items, size_t cut) { items.erase(items.begin() + static_cast<long>(cut) - 1); }},
      {"an item not met is deleted",
       [](BumpList& items, size_t cut) {
         if (cut < items.size()) items.erase(items.begin() + static_cast<long>(cut));
       }},
      {"an item met moves to the end", [&](BumpList& items, size_t) { moveToEnd(items, 0); }},
      {"an item not met moves to the end",
       [&](BumpList& items, size_t cut) {
         if (cut < items.size()) moveToEnd(items, cut);
       }},
      {"the last item met moves to the end, then the first is deleted",
       [&](BumpList& items, size_t cut) {
         moveToEnd(items, cut - 1);
         items.erase(items.begin());
       }},
      {"items are added", [](BumpList& items, size_t) {
         items.push_back(std::make_shared<Bump>());
         items.push_back(std::make_shared<Bump>());
       }},
      {"half the items are deleted",
       [](BumpList& items, size_t) {
         BumpList kept;
         for (size_t i = 0; i < items.size(); i += 2) kept.push_back(items[i]);
         items.swap(kept);
       }},
      {"every item is deleted", [](BumpList& items, size_t) { items.clear(); }},
      {"the list is replaced", [](BumpList& items, size_t) { items = Items(5); }},
  };
  const size_t count = 8;
  for (const Case& c : cases) {
    for (size_t cut = 1; cut < count; ++cut) {
      BumpList items = Items(count);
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

// A walk of one kind leaves the walks of the others alone, and a new walk meets every
// item again.
TEST(ItemWalkTest, WalksOfOtherKindsAndLaterWalksMeetTheItemsAgain) {
  const BumpList items = Items(4);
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
      BumpList items;
      for (size_t i = 0; i < count; ++i) items.push_back(Armed());
      TickRun tick;
      tick.Begin();
      EXPECT_EQ(tick.Step(items, cut, queue, {}), cut);
      if (edited && cut < static_cast<long>(count)) {
        // An item ticked moves to the end (an edit), one not ticked yet is deleted.
        std::rotate(items.begin(), items.begin() + 1, items.end());
        items.erase(items.begin() + cut);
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
  BumpList items;
  for (int i = 0; i < 6; ++i) items.push_back(std::make_shared<Bump>());
  for (const auto& item : items) item->SetNotifyWindow(0);
  StartRun run(items, StartFamily::All, {});
  std::vector<int> started;
  const auto take = [&](const Bump& item) { started.push_back(item.GetItemId()); };
  EXPECT_EQ(run.Step(items, 2, queue, 7, take), 2);
  // The first started item is edited (it moves to the end) and the next one not started
  // yet is deleted.
  const std::shared_ptr<Bump> deleted = items[2];
  std::rotate(items.begin(), items.begin() + 1, items.end());
  items.erase(items.begin() + 1);
  while (!run.Done()) run.Step(items, 1, queue, 7, take);
  std::vector<int> expected = {items.back()->GetItemId(), items[0]->GetItemId()};
  for (size_t i = 1; i + 1 < items.size(); ++i) expected.push_back(items[i]->GetItemId());
  EXPECT_EQ(started, expected);
  EXPECT_FALSE(deleted->GetRunning());
  EXPECT_EQ(queue.GetCount(), 5);
}

}  // namespace
}  // namespace halvory::ui

// Which thread takes and frees the blocks of the list's rows when new rows take the old
// ones' place. The C library's allocator keeps a block in the heap of the thread that
// took it, and merges the blocks freed there in that thread's next large request: a
// million rows made or freed on the window thread cost it a long step in its next paint.
// And what a choice of many rows takes as it is given.
// The blocks each thread takes and frees are counted by an operator new and delete of
// this program's own (replaced_new.h).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "engine/bump.h"
#include "ui/document/background_release.h"
#include "ui/list/bid_rows.h"
#include "ui/list/tests/allocation/replaced_new.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gCallerTaken{0}, gCallerFreed{0}, gOthersFreed{0};
std::atomic<long> gCallerBytes{0};  // taken by the caller
thread_local bool tCaller = false;  // the thread whose blocks are told apart

}  // namespace

namespace halvory::test {

void* TakeBlock(std::size_t bytes) noexcept {
  if (gCounting.load(std::memory_order_relaxed) && tCaller) {
    gCallerTaken.fetch_add(1, std::memory_order_relaxed);
    gCallerBytes.fetch_add(static_cast<long>(bytes), std::memory_order_relaxed);
  }
  return std::malloc(bytes > 0 ? bytes : 1);
}

void GiveBlock(void* block) noexcept {
  if (block && gCounting.load(std::memory_order_relaxed))
    (tCaller ? gCallerFreed : gOthersFreed).fetch_add(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace halvory::test

namespace halvory::ui {
namespace {

constexpr int kRows = 3000;

// Items whose keyword and domain are too long to be kept inside a string: every row's
// texts, and every key of a sort by keyword, are blocks of their own.
BumpList Items(const std::string& prefix) {
  BumpList items;
  for (int i = 0; i < kRows; ++i) {
    auto item = std::make_shared<Bump>();
    item->SetKeyword(prefix + " keyword long enough for a block " + std::to_string(i % 97));
    item->SetDomain("a domain long enough for a block of its own.example");
    item->SetNotifyWindow(0);
    items.push_back(item);
  }
  return items;
}

TEST(RowBlocksTest, NewRowsTakeTheOldOnesPlaceWithNoBlockOfRowsOrKeysTakenOrFreedOnTheCaller) {
  const BumpList before = Items("old"), after = Items("new");
  BidRows rows;
  // The old rows as the window's own thread once built them.
  rows.Rebuild(before);
  rows.Sort(kKeywordsColumn, true);
  JoinBackgroundReleases();

  tCaller = true;
  gCounting = true;
  ReplaceRowsAside(rows, after, kKeywordsColumn, false, [](int) {});
  JoinBackgroundReleases();  // the old rows are freed by now
  gCounting = false;
  tCaller = false;

  // The caller takes and frees a few blocks of its own (the other threads' records),
  // none per row: the old code took several per row (a row's texts, its index entry, its
  // key) and freed one per row (the keys).
  EXPECT_LT(gCallerTaken.load(), 40);
  EXPECT_LT(gCallerFreed.load(), 40);
  // The old rows' texts and index entries, and the new keys, are freed on other threads.
  EXPECT_GE(gOthersFreed.load(), 3 * kRows);

  ASSERT_EQ(rows.Count(), kRows);
  EXPECT_EQ(rows.Row(0).item.keyword.rfind("new keyword", 0), 0u);
  EXPECT_EQ(rows.Row(0).item.keyword, "new keyword long enough for a block 96");
}

// A Shift range of many rows is placed and made with none of its rows read: what it takes
// is the same however many rows it spans, and its rows are read in its steps. (The old
// code copied the range's places as it was placed: 4 bytes a row, 4 MB at a million rows,
// in one piece of the window's work.)
TEST(RowBlocksTest, ARangeOfManyRowsIsPlacedAndMadeWithNoMemoryInProportionToItsRows) {
  const BumpList items = Items("range");
  BidRows rows;
  rows.Rebuild(items);
  rows.Sort(kKeywordsColumn, true);
  RowChoices choices(100);
  gCallerBytes = 0;
  tCaller = true;
  gCounting = true;
  RowChoices::Placed placed =
      RowChoices::Place(rows, {.kind = RowChoice::kRange, .from = 0, .to = kRows - 1});
  const bool waits = choices.Make(rows, std::move(placed));
  gCounting = false;
  tCaller = false;
  EXPECT_LT(gCallerBytes.load(), kRows);  // less than a byte a row
  ASSERT_TRUE(waits);
  EXPECT_EQ(rows.SelectedCount(), 0);
  while (choices.Step(rows, 300)) {
  }
  EXPECT_EQ(rows.SelectedCount(), kRows);
}

}  // namespace
}  // namespace halvory::ui

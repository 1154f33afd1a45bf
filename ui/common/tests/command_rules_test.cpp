/*
 * Checks which commands the rules enable for a set of items and a window state, how commands are
 * named in sentences, and how items are counted by status. Each rule test builds a context from a
 * list of items with ItemContext. It then changes fields such as the row counts, the tray and the
 * frame's state before asking IsCommandEnabled.
 */
#include "ui/common/command_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/bump.h"
#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"
#include "ui/list/item_counts.h"

namespace halvory::ui {
namespace {

// Builds one item with a state, a status code and the three flags the rules and counts read:
// running, waiting in the work queue, and start delay armed.
std::shared_ptr<Bump> Item(ItemState state, StatusCode status, bool running = false, bool queued = false,
                           bool armed = false) {
  auto item = std::make_shared<Bump>();
  item->SetState(state);
  item->SetStatusCode(status);
  item->SetRunning(running);
  item->SetInWorkQueue(queued);
  item->SetStartDelayArmed(armed);
  return item;
}

TEST(CommandRulesTest, FileCommandsAreGreyedWhileBidsRunOrWait) {
  const BumpList idle = {Item(ItemState::Active, StatusCode::OnTarget)};
  const BumpList running = {Item(ItemState::Active, StatusCode::Reset, true)};
  const BumpList armed = {Item(ItemState::Watch, StatusCode::Reset, false, false, true)};
  // Each file command is enabled while the only item is idle, and greyed once an item runs or has
  // its start delay armed. recentFileExists is set so that the recent-file entry is judged on the
  // busy state alone.
  for (int command : {cmd::kFileNew, cmd::kFileOpen, cmd::kImport, cmd::kNewKeywordsWizard,
                      cmd::kMerge, cmd::kFileMru1}) {
    CommandContext c = ItemContext(idle);
    c.recentFileExists = true;
    EXPECT_TRUE(IsCommandEnabled(command, c)) << command;
    for (const BumpList* busy : {&running, &armed}) {
      c = ItemContext(*busy);
      c.recentFileExists = true;
      EXPECT_FALSE(IsCommandEnabled(command, c)) << command;
    }
  }
}

TEST(CommandRulesTest, RulesThatNeedItemsRowsOrATray) {
  // With no items, commands that act on items (merge, export, find, retrieving reports) are off,
  // while opening, saving and adding keywords stay on.
  const CommandContext empty = ItemContext({});
  EXPECT_FALSE(IsCommandEnabled(cmd::kMerge, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kExport, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kFileOpen, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kFileSave, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kFileMru1, empty));  // no recent file yet
  EXPECT_FALSE(IsCommandEnabled(cmd::kRetrieveActivityReports, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kFind, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kAddKeywords, empty));

  // With one inactive item, nothing can start and setting all active has something to change, but
  // setting all inactive has nothing to change. Deleting waits for a selected row.
  CommandContext c = ItemContext({Item(ItemState::Inactive, StatusCode::Reset)});
  EXPECT_FALSE(IsCommandEnabled(cmd::kStartAll, c));
  EXPECT_TRUE(IsCommandEnabled(cmd::kSetAllActive, c));
  EXPECT_FALSE(IsCommandEnabled(cmd::kSetAllInactive, c));
  EXPECT_FALSE(IsCommandEnabled(cmd::kDeleteBid, c));
  c.selectedRowCount = 1;
  EXPECT_TRUE(IsCommandEnabled(cmd::kDeleteBid, c));

  // Without a notification-area icon the window never hides itself.
  c.trayAvailable = false;
  EXPECT_FALSE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  c.trayAvailable = true;
  EXPECT_TRUE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  // Minimise to tray also needs the frame shown and not minimised; once it is hidden, restore is
  // offered instead.
  c.frameMinimized = true;
  EXPECT_FALSE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  c.frameMinimized = false;
  c.frameVisible = false;
  EXPECT_FALSE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  EXPECT_TRUE(IsCommandEnabled(cmd::kRestoreFromTray, c));
}

// While an input given before waits to choose rows, a command that reads the selection is
// judged on what it may choose, any of the rows: it is greyed only where no choice of rows
// could enable it (no rows, no items, no item it could act on).
TEST(CommandRulesTest, ACommandThatReadsTheSelectionWaitsForTheChoiceToCome) {
  // The active and inactive idle items give each selection command something it could act on; the
  // running item is what makes stopping possible.
  const BumpList idle = {Item(ItemState::Active, StatusCode::OnTarget),
                         Item(ItemState::Inactive, StatusCode::OnTarget)};
  const BumpList running = {Item(ItemState::Active, StatusCode::Reset, true)};
  struct Case {
    int command;
    const BumpList* items;
    bool enabled;
  };
  const Case cases[] = {
      {cmd::kDeleteBid, &idle, true},
      {cmd::kBidProperties, &idle, true},
      {cmd::kSearchEngine, &idle, true},
      {cmd::kRefreshKeywordIdsSelected, &idle, true},
      {cmd::kStartSelected, &idle, true},
      {cmd::kStopSelected, &idle, false},  // nothing runs: no choice stops anything
      {cmd::kStopSelected, &running, true},
      {cmd::kStartSelected, &running, false},
  };
  // Each case is first checked with no selected rows and no selection to come, where every one is
  // greyed; then only selectionToCome is turned on.
  for (const Case& c : cases) {
    CommandContext context = ItemContext(*c.items);
    context.rowCount = static_cast<int>(c.items->size());
    // ItemContext must leave selectedRowCount at zero, or the first check would not test an empty
    // selection.
    ASSERT_EQ(context.selectedRowCount, 0);
    EXPECT_FALSE(IsCommandEnabled(c.command, context)) << c.command << ", nothing to come";
    context.selectionToCome = true;
    EXPECT_EQ(IsCommandEnabled(c.command, context), c.enabled) << c.command;
  }
  // Even with a choice to come, no items means no rows to choose, so row commands stay greyed.
  CommandContext empty = ItemContext({});
  empty.selectionToCome = true;
  EXPECT_FALSE(IsCommandEnabled(cmd::kDeleteBid, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kBidProperties, empty));
}

// A command's name in a sentence: its label's text, or a name of its own where the label
// names it only inside its menu.
TEST(CommandTableTest, CommandNames) {
  using namespace cmd;
  // A recent-file entry, here the fourth, is named Open in a sentence. The zero id has no name and
  // gives an empty string.
  const std::pair<int, const char*> names[] = {
      {kDeleteBid, "Delete"},
      {kFileSaveAs, "Save As"},
      {kStopAll, "Stop All"},
      {kSelectAll, "Select All"},
      {kSelectActive, "Select Active"},
      {kRefreshKeywordIdsSelected, "Refresh Selected Keyword Ids"},
      {kFileMru1 + 3, "Open"},
      {kAppExit, "Exit"},
      {0, ""},
  };
  for (const auto& [command, name] : names) EXPECT_EQ(CommandName(command), name) << command;
}

TEST(ItemCountsTest, PendingComesFirstThenTheStatusCode) {
  // Of the seven items, two count on target, ChangeNeeded and OutOfReach count off target, and the
  // stopped failed item counts in error. The running, queued failed item counts as pending despite
  // its code, and the inactive reset item counts in none of these.
  const BumpList items = {
      Item(ItemState::Active, StatusCode::OnTarget),
      Item(ItemState::Active, StatusCode::ChangeNeeded),
      Item(ItemState::Watch, StatusCode::OutOfReach),
      Item(ItemState::Active, StatusCode::Failed),
      Item(ItemState::Active, StatusCode::Failed, true, true),     // waiting in the queue: pending
      Item(ItemState::Active, StatusCode::OnTarget, false, true),  // queued but stopped: by its code
      Item(ItemState::Inactive, StatusCode::Reset)};
  const ItemCounts counts = CountItems(items);
  EXPECT_EQ(counts.bids, 7);
  EXPECT_EQ(counts.onTarget, 2);
  EXPECT_EQ(counts.offTarget, 2);
  EXPECT_EQ(counts.pending, 1);
  EXPECT_EQ(counts.inError, 1);
}

}  // namespace
}  // namespace halvory::ui

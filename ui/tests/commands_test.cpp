/*
 * Unit tests of the window-free UI logic: mapping command ids to toolkit ids and back, which
 * commands a CommandContext enables, how CountItems sorts items into buckets, command-line
 * parsing, window titles and the help path, and storing recent files in a MemoryProfile. Most
 * tests build item lists with Item, turn them into a context with ItemContext, and then change one
 * context field at a time to watch each rule switch on or off.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/bump.h"
#include "ui/app_info.h"
#include "ui/command_ids.h"
#include "ui/command_line.h"
#include "ui/command_rules.h"
#include "ui/item_counts.h"
#include "ui/recent_files.h"

namespace halvory::ui {
namespace {

// Builds a shared Bump with the given state and status code; the three flags default to false, so
// an item is idle unless a test marks it running, queued, or with its start delay armed.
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

TEST(CommandIdsTest, ToolkitIdsStayInItsRangeAndComeBack) {
  for (int command : {cmd::kStartAll, cmd::kApiKey, cmd::kFileOpen, cmd::kFileMruLast,
                      cmd::kAppExit, cmd::kViewStatusBar}) {
    // Every mapped id must fall in 0 up to 0x7FFF, exclusive, and CommandOf must invert WxId, so a
    // menu event's id leads back to the same command.
    EXPECT_GE(WxId(command), 0);
    EXPECT_LT(WxId(command), 0x7FFF);
    EXPECT_EQ(CommandOf(WxId(command)), command);
  }
}

TEST(CommandRulesTest, FileCommandsAreGreyedWhileBidsRunOrWait) {
  const BumpList idle = {Item(ItemState::Active, StatusCode::OnTarget)};
  const BumpList running = {Item(ItemState::Active, StatusCode::Reset, true)};
  const BumpList armed = {Item(ItemState::Watch, StatusCode::Reset, false, false, true)};
  for (int command : {cmd::kFileNew, cmd::kFileOpen, cmd::kImport, cmd::kNewKeywordsWizard,
                      cmd::kMerge, cmd::kFileMru1}) {
    CommandContext c = ItemContext(idle);
    c.recentFileExists = true;
    EXPECT_TRUE(IsCommandEnabled(command, c)) << command;
    // A running item and a non-running Watch item with an armed start delay both count as busy:
    // each file command is on for the idle list and off for either busy list, with
    // recentFileExists set so the recent-file entry depends only on that.
    for (const BumpList* busy : {&running, &armed}) {
      c = ItemContext(*busy);
      c.recentFileExists = true;
      EXPECT_FALSE(IsCommandEnabled(command, c)) << command;
    }
  }
}

TEST(CommandRulesTest, RulesThatNeedItemsRowsOrATray) {
  // With no items, merge, export, find and report retrieval are off, while open, save and adding
  // keywords stay on.
  const CommandContext empty = ItemContext({});
  EXPECT_FALSE(IsCommandEnabled(cmd::kMerge, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kExport, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kFileOpen, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kFileSave, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kFileMru1, empty));  // no recent file yet
  EXPECT_FALSE(IsCommandEnabled(cmd::kRetrieveActivityReports, empty));
  EXPECT_FALSE(IsCommandEnabled(cmd::kFind, empty));
  EXPECT_TRUE(IsCommandEnabled(cmd::kAddKeywords, empty));

  // With one Inactive item, start-all and set-all-inactive are off and set-all-active is on;
  // deleting also needs a selected row.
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
  // Minimizing to the tray also needs a frame that is neither minimized nor hidden; once the frame
  // is hidden, restoring from the tray turns on.
  c.frameMinimized = true;
  EXPECT_FALSE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  c.frameMinimized = false;
  c.frameVisible = false;
  EXPECT_FALSE(IsCommandEnabled(cmd::kMinimizeToTray, c));
  EXPECT_TRUE(IsCommandEnabled(cmd::kRestoreFromTray, c));
}

TEST(ItemCountsTest, PendingComesFirstThenTheStatusCode) {
  // The running, queued Failed item counts as pending rather than in error, and the queued
  // OnTarget item that is not running counts by its code. That gives 2 on target, 2 off target
  // (ChangeNeeded, OutOfReach), 1 pending and 1 in error, so the Inactive Reset item counts only
  // toward bids.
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

TEST(CommandLineTest, OptionsDocumentAndEnvironment) {
  // --profile takes the next argument and overrides the environment path, and a bare argument
  // becomes documentPath.
  CommandLine line = ParseCommandLine({"--profile", "/p.ini", "a.bid"}, "/env.ini");
  EXPECT_EQ(line.profilePath, "/p.ini");
  EXPECT_EQ(line.documentPath, "a.bid");
  EXPECT_TRUE(line.error.empty());

  EXPECT_FALSE(line.startAll);

  line = ParseCommandLine({"--screenshot", "/s.png", "--start-all"}, "/env.ini");
  // Without --profile, the second argument of ParseCommandLine becomes the profile path.
  EXPECT_EQ(line.profilePath, "/env.ini");
  EXPECT_EQ(line.screenshotPath, "/s.png");
  EXPECT_TRUE(line.startAll);
  EXPECT_TRUE(line.documentPath.empty());

  // A --profile without a value, an unknown option and a second document each set error.
  EXPECT_FALSE(ParseCommandLine({"--profile"}, nullptr).error.empty());
  EXPECT_FALSE(ParseCommandLine({"--frobnicate"}, nullptr).error.empty());
  EXPECT_FALSE(ParseCommandLine({"a.bid", "b.bid"}, nullptr).error.empty());
  EXPECT_TRUE(ParseCommandLine({"-h"}, nullptr).help);
}

TEST(AppInfoTest, TitlesAndTheHelpBesideTheProgram) {
  EXPECT_EQ(MainWindowTitle(), "Halvory Zavi version 5.51");
  EXPECT_EQ(DocumentWindowTitle("a.bid"), "a.bid - Halvory");
  // The help file sits in a help folder beside the program; a bare program name resolves against
  // the current directory.
  EXPECT_EQ(HelpFilePath("/opt/halvory/bin/halvory"), "/opt/halvory/bin/help/index.html");
  EXPECT_EQ(HelpFilePath("halvory"), "./help/index.html");
}

TEST(RecentFilesTest, SevenEntriesMostRecentFirstAndStaleSlotsRemoved) {
  platform::MemoryProfile profile;
  std::vector<std::string> files;
  for (int i = 0; i < 7; ++i) files.push_back("/d/f" + std::to_string(i) + ".bid");
  // Entries go under keys File1 onward in the "Recent File List" section, in list order.
  SaveRecentFiles(profile, files, 7);
  EXPECT_EQ(profile.GetString("Recent File List", "File1", ""), "/d/f0.bid");
  EXPECT_EQ(LoadRecentFiles(profile, 7), files);

  // Saving a shorter list removes the keys of the old entries, leaving only File1.
  SaveRecentFiles(profile, {"/d/only.bid"}, 7);
  EXPECT_EQ(LoadRecentFiles(profile, 7), std::vector<std::string>{"/d/only.bid"});
  EXPECT_EQ(profile.Keys("Recent File List"), std::vector<std::string>{"File1"});
}

}  // namespace
}  // namespace halvory::ui

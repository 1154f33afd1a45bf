/*
 * Tests reading and writing the program's Settings against an in-memory profile. LoadSettings
 * fills each field from the profile, falls back to a default when a key is missing, and forces
 * stored values into range. SaveSettings writes them back and skips keys whose value has not
 * changed. ChangesNeedRestart compares two Settings. ColumnOrderEditor rearranges the column order
 * on its own copy, and the view changes only when ApplyTo is called.
 */
#include "ui/common/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace halvory::ui {
namespace {

// A new profile holds no keys, so every value here is a default. The 31 columns start out ordered
// 0 to 30 in the order they are listed.
TEST(SettingsTest, FreshProfileGivesTheDefaults) {
  platform::MemoryProfile profile;
  const Settings s = LoadSettings(profile);
  EXPECT_EQ(s.threadCount, 16);
  EXPECT_EQ(s.connection, 120);
  EXPECT_EQ(s.alternateRowColors, 1);
  EXPECT_EQ(s.alertBidChange, 1);
  // Each flag reads as 0 or 1, so a sum of zero means every one of these seven flags is off.
  EXPECT_EQ(s.autoRun + s.logBids + s.logBidsType + s.retrieveActivityReports + s.logEvents +
                s.startMinimizedInTray + s.useClientsGoogleToken,
            0);
  EXPECT_TRUE(s.logPath.empty() && s.reportPath.empty() && s.logEventsPath.empty());
  ASSERT_EQ(s.columns.size(), 31u);
  EXPECT_EQ(s.columns[0].name, "Keywords");
  EXPECT_EQ(s.columns[30].name, "Time Span (days)");
  for (int k = 0; k < 31; ++k) EXPECT_EQ(s.columns[k].order, k);
}

TEST(SettingsTest, StoredValuesAreKeptInSaneRanges) {
  struct Case {
    int threads;
    int connection;
    int expectedThreads;
    int expectedConnection;
  } cases[] = {
      {0, 0, 1, 120},    // no thread would leave every item pending; no time-out
      {-3, -5, 1, 120},  // would hang
      {1, 30, 1, 30},   {48, 480, 48, 480}, {49, 86400, 48, 86400}, {1000, 1000000, 48, 86400},
  };
  // Each case gets a new profile so that keys written by an earlier case cannot affect it.
  for (const Case& c : cases) {
    platform::MemoryProfile profile;
    profile.WriteInt("Settings", "threadCount", c.threads);
    profile.WriteInt("Settings", "connection", c.connection);
    const Settings s = LoadSettings(profile);
    EXPECT_EQ(s.threadCount, c.expectedThreads) << c.threads;
    EXPECT_EQ(s.connection, c.expectedConnection) << c.connection;
  }
  // A count that is not a number is the default, not the smallest count.
  for (const char* text : {"many", "", "  ", "-", "1x6"}) {
    platform::MemoryProfile profile;
    profile.WriteString("Settings", "threadCount", text);
    EXPECT_EQ(LoadSettings(profile).threadCount, 16) << '"' << text << '"';
  }
  // A view mode that is none of the four is Details.
  for (const int mode : {0, 32779, 32784, -32783}) {
    platform::MemoryProfile profile;
    profile.WriteInt("Settings", "viewMode", mode);
    EXPECT_EQ(LoadSettings(profile).viewMode, 32783) << mode;
  }
}

TEST(SettingsTest, FlagsReadAsZeroOrOne) {
  platform::MemoryProfile profile;
  // Any nonzero stored value for a flag reads back as 1.
  profile.WriteInt("Settings", "autoRun", 7);
  profile.WriteInt("Settings", "alternateRowColors", 0);
  const Settings s = LoadSettings(profile);
  EXPECT_EQ(s.autoRun, 1);
  EXPECT_EQ(s.alternateRowColors, 0);
}

TEST(SettingsTest, SaveThenLoadGivesTheSameValues) {
  platform::MemoryProfile profile;
  Settings s = LoadSettings(profile);
  s.threadCount = 5;
  s.connection = 300;
  s.logBids = 1;
  s.logPath = "/var/log/halvory";
  s.logBidsType = 1;
  s.logEvents = 1;
  s.logEventsPath = "/tmp/events";
  s.useClientsGoogleToken = 1;
  s.clientsGoogleToken = "token";
  s.clientsGoogleEmail = "a@b";
  s.viewMode = 32782;
  // This gives column 20 the order 3 and column 3 the order 20, which tests the round trip with a
  // non-default arrangement.
  std::swap(s.columns[3].order, s.columns[20].order);
  SaveSettings(profile, s);
  const Settings back = LoadSettings(profile);
  EXPECT_EQ(back.threadCount, 5);
  EXPECT_EQ(back.connection, 300);
  EXPECT_EQ(back.logPath, "/var/log/halvory");
  EXPECT_EQ(back.logBidsType, 1);
  EXPECT_EQ(back.logEventsPath, "/tmp/events");
  EXPECT_EQ(back.clientsGoogleToken, "token");
  EXPECT_EQ(back.viewMode, 32782);
  EXPECT_EQ(back.ColumnOrder(), s.ColumnOrder());
  // Column orders are stored in their own section under each column's heading. The heading holding
  // 3 belongs to the column that was swapped into that place.
  EXPECT_EQ(profile.GetInt("ColumnOrder", "Activity Status", -1), 3);
}

// useClientsGoogleToken stays 0 here, so saving leaves the stored token and email alone even
// though one was changed and the other cleared.
TEST(SettingsTest, GoogleTokenIsWrittenOnlyWhileInUse) {
  platform::MemoryProfile profile;
  profile.WriteString("Settings", "clientsGoogleToken", "kept");
  profile.WriteString("Settings", "clientsGoogleEmail", "kept@x");
  Settings s = LoadSettings(profile);
  s.clientsGoogleToken = "changed";
  s.clientsGoogleEmail.clear();
  SaveSettings(profile, s);
  EXPECT_EQ(profile.GetString("Settings", "clientsGoogleToken", ""), "kept");
  EXPECT_EQ(profile.GetString("Settings", "clientsGoogleEmail", ""), "kept@x");
}

TEST(SettingsTest, ColumnOrderThatIsNoArrangementFallsBackToTheDefault) {
  // A single bad entry makes the stored orders stop forming an arrangement of 0 to 30. The value 0
  // repeats Keywords' place, and 31 and -1 fall outside the range. In each case the whole order
  // goes back to the default.
  for (auto [heading, order] :
       {std::pair{"Rank", 0}, std::pair{"Rank", 31}, std::pair{"Rank", -1}}) {
    platform::MemoryProfile profile;
    profile.WriteInt("ColumnOrder", heading, order);
    const Settings s = LoadSettings(profile);
    for (int k = 0; k < 31; ++k) EXPECT_EQ(s.columns[k].order, k) << heading << order;
  }
}

TEST(SettingsTest, OnlyStartSettingsNeedARestart) {
  // Every field the preferences edit: the row shading and the tray alert take effect at
  // once, every other one (the column order among them) at the next start.
  Settings before;
  before.columns = DefaultColumns();
  struct Case {
    const char* field;
    std::function<void(Settings&)> edit;
    bool restart;
  };
  const Case cases[] = {
      {"nothing", [](Settings&) {}, false},
      {"alternateRowColors", [](Settings& s) { s.alternateRowColors = 0; }, false},
      {"alertBidChange", [](Settings& s) { s.alertBidChange = 0; }, false},
      {"column order", [](Settings& s) { std::swap(s.columns[1].order, s.columns[2].order); }, true},
      {"threadCount", [](Settings& s) { s.threadCount = 4; }, true},
      {"connection", [](Settings& s) { s.connection = 300; }, true},
      {"autoRun", [](Settings& s) { s.autoRun = 1; }, true},
      {"logBids", [](Settings& s) { s.logBids = 1; }, true},
      {"logPath", [](Settings& s) { s.logPath = "/tmp/bids"; }, true},
      {"logBidsType", [](Settings& s) { s.logBidsType = 1; }, true},
      {"retrieveActivityReports", [](Settings& s) { s.retrieveActivityReports = 1; }, true},
      {"reportPath", [](Settings& s) { s.reportPath = "/tmp/reports"; }, true},
      {"logEvents", [](Settings& s) { s.logEvents = 1; }, true},
      {"logEventsPath", [](Settings& s) { s.logEventsPath = "/tmp/events"; }, true},
      {"startMinimizedInTray", [](Settings& s) { s.startMinimizedInTray = 1; }, true},
      {"row shading and column order",
       [](Settings& s) {
         // When an edit that applies at once comes together with one that needs a restart, the
         // restart wins.
         s.alternateRowColors = 0;
         std::swap(s.columns[3].order, s.columns[4].order);
       },
       true},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy of the same starting settings, so edits never pile up from one
    // case to the next.
    Settings after = before;
    c.edit(after);
    EXPECT_EQ(ChangesNeedRestart(before, after), c.restart) << c.field;
  }
}

TEST(SettingsTest, ApiKeyIsStoredWithoutSurroundingBlanks) {
  platform::MemoryProfile profile;
  EXPECT_EQ(LoadApiKey(profile), "");
  // Spaces, tabs and line endings are removed at both ends, but the blank inside the key is kept.
  // A key made only of blanks is stored as empty.
  SaveApiKey(profile, " \t ab c \r\n");
  EXPECT_EQ(LoadApiKey(profile), "ab c");
  SaveApiKey(profile, "   ");
  EXPECT_EQ(LoadApiKey(profile), "");
}

TEST(ColumnOrderEditorTest, KeywordsNeverMovesAndNothingMovesAboveIt) {
  ColumnOrderEditor editor(DefaultColumns());
  EXPECT_EQ(editor.Selection(), 1);  // the dialog opens on the second line
  EXPECT_FALSE(editor.CanMoveUp());
  EXPECT_TRUE(editor.CanMoveDown());
  editor.Select(0);
  EXPECT_FALSE(editor.CanMoveUp());
  EXPECT_FALSE(editor.CanMoveDown());
  EXPECT_FALSE(editor.MoveDown());
  editor.Select(30);
  EXPECT_TRUE(editor.CanMoveUp());
  EXPECT_FALSE(editor.CanMoveDown());
  // With no line selected, -1, neither move is allowed.
  editor.Select(-1);
  EXPECT_FALSE(editor.CanMoveUp() || editor.CanMoveDown());
}

TEST(ColumnOrderEditorTest, MovesSwapOrdersAndReachTheViewOnlyWhenApplied) {
  std::vector<Column> view = DefaultColumns();
  std::swap(view[1].order, view[2].order);  // shown: Keywords, Rank Target, Rank, ...
  ColumnOrderEditor editor(view);
  EXPECT_EQ(editor.Headings()[1], "Rank Target");
  editor.Select(2);  // "Rank"
  ASSERT_TRUE(editor.MoveUp());
  EXPECT_EQ(editor.Selection(), 1);
  EXPECT_EQ(editor.Headings()[1], "Rank");
  ASSERT_TRUE(editor.MoveDown());
  ASSERT_TRUE(editor.MoveDown());
  EXPECT_EQ(editor.Headings()[3], "Rank");
  // Still the value set by the swap above: the editor has not touched the view.
  EXPECT_EQ(view[1].order, 1 + 1);  // untouched so far

  // ApplyTo writes the editor's orders back to the view's columns. Rank now has order 3, and Rank
  // Target and #1 fill orders 1 and 2.
  editor.ApplyTo(view);
  EXPECT_EQ(view[1].order, 3);  // Rank
  EXPECT_EQ(view[2].order, 1);  // Rank Target
  EXPECT_EQ(view[3].order, 2);  // #1
  std::vector<int> orders;
  for (const Column& c : view) orders.push_back(c.order);
  std::sort(orders.begin(), orders.end());
  // Once sorted, the orders are exactly 0 to 30, so the moves kept them a valid arrangement.
  for (int k = 0; k < 31; ++k) EXPECT_EQ(orders[k], k);
}

}  // namespace
}  // namespace halvory::ui

namespace halvory::ui {
namespace {

// Counts the writes that reach the profile.
class CountingProfile : public platform::MemoryProfile {
 public:
  // Counts every write that is attempted, then hands it on to the in-memory profile.
  bool WriteString(std::string_view section, std::string_view key,
                   std::string_view value) override {
    ++writes;
    return MemoryProfile::WriteString(section, key, value);
  }
  bool WriteInt(std::string_view section, std::string_view key, int value) override {
    ++writes;
    return MemoryProfile::WriteInt(section, key, value);
  }
  int writes = 0;
};

TEST(SettingsTest, SavingUnchangedSettingsWritesNothing) {
  CountingProfile profile;
  Settings s = LoadSettings(profile);
  SaveSettings(profile, s);
  const int first = profile.writes;
  EXPECT_GT(first, 0);
  // Saving unchanged settings writes no keys, and changing one field costs exactly one write.
  SaveSettings(profile, s);
  EXPECT_EQ(profile.writes, first);
  s.threadCount = 7;
  SaveSettings(profile, s);
  EXPECT_EQ(profile.writes, first + 1);
  EXPECT_EQ(LoadSettings(profile).threadCount, 7);
  // A key that is missing is written even when the new value is empty.
  EXPECT_TRUE(StoreString(profile, "S", "empty", ""));  // a missing key is written
  EXPECT_EQ(profile.writes, first + 2);
}

}  // namespace
}  // namespace halvory::ui

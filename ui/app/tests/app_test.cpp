/*
 * Unit tests for the app layer's plain helpers: mapping command ids to toolkit ids and back,
 * parsing the command line, building window titles, finding the help file, and storing recent
 * files in a profile. Each test works only on values or an in-memory profile, except the path
 * test, which depends on the current directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/app/command_line.h"
#include "ui/common/app_info.h"
#include "ui/common/command_ids.h"
#include "ui/document/recent_files.h"

namespace halvory::ui {
namespace {

TEST(CommandIdsTest, ToolkitIdsStayInItsRangeAndComeBack) {
  for (int command : {cmd::kStartAll, cmd::kApiKey, cmd::kFileOpen, cmd::kFileMruLast,
                      cmd::kAppExit, cmd::kViewStatusBar}) {
    // Each id must map to a value from 0 up to, but not including, 0x7FFF, and CommandOf must turn
    // it back into the same command.
    EXPECT_GE(WxId(command), 0);
    EXPECT_LT(WxId(command), 0x7FFF);
    EXPECT_EQ(CommandOf(WxId(command)), command);
  }
}

TEST(CommandLineTest, OptionsDocumentAndEnvironment) {
  CommandLine line = ParseCommandLine({"--profile", "/p.ini", "a.bid"}, "/env.ini");
  EXPECT_EQ(line.profilePath, "/p.ini");
  EXPECT_EQ(line.documentPath, "a.bid");
  EXPECT_TRUE(line.error.empty());

  EXPECT_FALSE(line.startAll);

  line = ParseCommandLine({"--screenshot", "/s.png", "--start-all"}, "/env.ini");
  // Without --profile, the second argument of ParseCommandLine supplies the profile path.
  EXPECT_EQ(line.profilePath, "/env.ini");
  EXPECT_EQ(line.screenshotPath, "/s.png");
  EXPECT_TRUE(line.startAll);
  EXPECT_TRUE(line.documentPath.empty());

  // A missing option value, an unknown option, and a second document each set error, even when the
  // fallback profile is nullptr.
  EXPECT_FALSE(ParseCommandLine({"--profile"}, nullptr).error.empty());
  EXPECT_FALSE(ParseCommandLine({"--frobnicate"}, nullptr).error.empty());
  EXPECT_FALSE(ParseCommandLine({"a.bid", "b.bid"}, nullptr).error.empty());
  EXPECT_TRUE(ParseCommandLine({"-h"}, nullptr).help);
}

TEST(AppInfoTest, TitlesAndTheHelpBesideTheProgram) {
  EXPECT_EQ(MainWindowTitle(), "Halvory Zavi version 5.51");
  EXPECT_EQ(DocumentWindowTitle("a.bid"), "a.bid - Halvory");
  EXPECT_EQ(HelpFilePath("/opt/halvory/bin/halvory"), "/opt/halvory/bin/help/index.html");
  // A bare program name with no folder puts the help file under "./".
  EXPECT_EQ(HelpFilePath("halvory"), "./help/index.html");
}

TEST(RecentFilesTest, SevenEntriesMostRecentFirstAndStaleSlotsRemoved) {
  platform::MemoryProfile profile;
  std::vector<std::string> files;
  for (int i = 0; i < 7; ++i) files.push_back("/d/f" + std::to_string(i) + ".bid");
  // Seven files are saved with an empty previous list, and File1 holds the list's first entry.
  SaveRecentFiles(profile, files, {}, 7);
  EXPECT_EQ(profile.GetString("Recent File List", "File1", ""), "/d/f0.bid");
  EXPECT_EQ(LoadRecentFiles(profile, 7), files);

  // The old seven are passed as the previous list, so saving one file removes the extra keys and
  // leaves only File1.
  SaveRecentFiles(profile, {"/d/only.bid"}, files, 7);
  EXPECT_EQ(LoadRecentFiles(profile, 7), std::vector<std::string>{"/d/only.bid"});
  EXPECT_EQ(profile.Keys("Recent File List"), std::vector<std::string>{"File1"});
}

// An entry opens from any folder: a relative path is kept from the folder it was given in.
TEST(RecentFilesTest, EntriesAreAbsolute) {
  const std::string here = std::filesystem::current_path().string();
  const struct {
    const char* path;
    std::string entry;
  } cases[] = {
      {"bids.bid", here + "/bids.bid"},
      {"./sub/../bids.bid", here + "/bids.bid"},
      {"sub/bids.bid", here + "/sub/bids.bid"},
      {"/d/x/../f.bid", "/d/f.bid"},
      {"/d/f.bid", "/d/f.bid"},
  };
  // Streaming c.path names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(FullDocumentPath(c.path), c.entry) << c.path;
}

}  // namespace
}  // namespace halvory::ui

/*
 * Tests the bid log: the text of one line and of the header in the standard, full and time-only
 * forms, and how the CSV file of each day is written. The fixture turns logging on with a
 * temporary folder, fixes the zone to UTC and the clock to a chosen moment, and resets the bid log
 * layout before and after each test, because the layout is otherwise read only once. Items come
 * from Bump subclasses. One sets the results of a last check directly through WithResults. The
 * other supplies a landscape from Execute, so CheckStatus runs a real check. Lines are split at ",
 * " to check column counts and positions.
 */
#include "engine/bid_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/bump.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"

namespace halvory {
namespace {

namespace fs = std::filesystem;
using testing::Local;
using testing::ReadWhole;
using testing::ScopedEnv;
using testing::ScopedProfile;
using testing::TempDir;

// An item whose last check found the own listing at rank 3 of four.
class CheckedItem : public Bump {
 public:
  // The settings fill the leading and trailing columns of a line, and the results set inside
  // WithResults fill the rank, bid, bidder, bidder below and status columns. A target rank of 3
  // with gap surfing on and a current target of 5 is what the line shows as "3+2".
  CheckedItem() {
    SetKeyword("blue widgets");
    SetEngineName("MIVA US");
    SetAccountId("778");
    SetTargetRank(3);
    SetGapSurfingEnabled(1);
    SetBidMax(1.0);
    SetComment("c1");
    SetNote("n1");
    SetKeywordType("Broad");
    SetClicks(10);
    SetImpressions(200);
    SetCost(1.5);
    SetConversions(-1);
    WithResults([this] {
      currentTargetRank = 5;
      ownRank = 3;
      ownBid = 0.5;
      // The two arrays run in parallel. "shop" sits at index 2 with bid 0.5, which agrees with
      // ownRank 3 and ownBid 0.5.
      const char* domains[] = {"rival-a", "rival-b", "shop", "rival-c"};
      double bids[] = {1.0, 0.8, 0.5, 0.3};
      FillLandscape([&](LandscapeWriter& writer) {
        for (int i = 0; i < 4; ++i) writer.Append(bids[i], domains[i], "");
      });
      for (int i = 0; i < 4; ++i) {
        shownListings.Show(i, bids[i]);
      }
      // These fill the Bidder Below and Bid Below columns, which read "rival-c, 0.30".
      bidderBelowFound = 1;
      bidBelow = 0.3;
      statusCode = StatusCode::ChangeNeeded;
      status = "Raise the bid.";
    });
  }
  // Only the first `count` listings shown.
  void ShowFirstForTest(int count) {
    shownListings.Clear();
    for (int i = 0; i < count; ++i) shownListings.Show(i, listings[i].bid);
  }
  // Sets the field directly, with no check run, so the "+N" part of the target column can be
  // chosen.
  void SetCurrentTargetForTest(int rank) { currentTargetRank = rank; }
};

// Drops the last two characters, the CRLF, then cuts at each ", ". A field is empty where two
// separators meet, so "x, , y\r\n" gives {"x", "", "y"}. The count is always one more than the
// separators.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string body = line.substr(0, line.size() - 2);  // without "\r\n"
  size_t start = 0;
  for (size_t comma; (comma = body.find(", ", start)) != std::string::npos; start = comma + 2)
    out.push_back(body.substr(start, comma - start));
  out.push_back(body.substr(start));
  return out;
}

// Members are built in declaration order, so the UTC0 zone is set before now_ is computed. clock_
// returns now_ on each call, so a test moves time by assigning now_.
class BidLogTest : public ::testing::Test {
 protected:
  BidLogTest() {
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", dir_.path());
    // Logging is on and points at the temporary folder before the layout is reset.
    ResetBidLogLayoutForTest();
  }
  ~BidLogTest() override { ResetBidLogLayoutForTest(); }

  // The day has no leading zero, matching BidLogFileName. Day 7 gives
  // HalvoryZaviLog_2026_03_7.csv.
  fs::path LogFile(int day) const {
    return fs::path(dir_.path()) / ("HalvoryZaviLog_2026_03_" + std::to_string(day) + ".csv");
  }

  ScopedProfile profile_;
  ScopedEnv tz_{"TZ", "UTC0"};
  std::time_t now_ = Local(2026, 3, 7, 9, 5, 7);
  platform::ScopedClock clock_{[this] { return now_; }};
  TempDir dir_;
};

// The standard line has 29 columns. The five bidder pairs come out as four shown listings, and the
// fifth as "n/a, 0.00".
TEST_F(BidLogTest, StandardLineCarriesTheCheckInTheDocumentedColumns) {
  CheckedItem item;
  EXPECT_EQ(item.FormatBidLogLine(false, now_),
            "blue widgets, 3, 0.50, 2026/03/07 09:05:07, 3+2, 1.00, MIVA US, 778, "
            "rival-a, 1.00, rival-b, 0.80, shop, 0.50, rival-c, 0.30, n/a, 0.00, "
            "rival-c, 0.30, Raise the bid., A, c1, n1, Broad, 10, 200, 1.50, -1\r\n");
  EXPECT_EQ(BidLogHeader(false),
            "Keyword, Rank, Bid, Date and Time, Rank Target, Bid Max, Search Engine, Account, "
            "#1 Bidder, #1 Bid, #2 Bidder, #2 Bid, #3 Bidder, #3 Bid, #4 Bidder, #4 Bid, "
            "#5 Bidder, #5 Bid, Bidder Below, Bid Below, Status, State, Comment, Note, Type, "
            "Clicks, Impressions, Cost, Conversions\r\n");
}

// 99 fields come from 8 leading columns, 40 bidder pairs (80) and 11 trailing columns. Index 86 is
// 8 + 2 * 39, the last bidder, index 88 is Bidder Below, and index 98 is Conversions.
TEST_F(BidLogTest, FullLineHasFortyBiddersAndMatchesItsHeader) {
  CheckedItem item;
  std::vector<std::string> line = Fields(item.FormatBidLogLine(true, now_));
  std::vector<std::string> header = Fields(BidLogHeader(true));
  ASSERT_EQ(line.size(), 99u);
  ASSERT_EQ(header.size(), 99u);
  EXPECT_EQ(header[86], "#40 Bidder");
  EXPECT_EQ(header[88], "Bidder Below");
  EXPECT_EQ(line[8], "rival-a");
  EXPECT_EQ(line[86], "n/a");
  EXPECT_EQ(line[87], "0.00");
  EXPECT_EQ(line[88], "rival-c");
  EXPECT_EQ(line[98], "-1");
}

// An engine that numbers its listings with gaps: ranks 1, 1, 3, 4.
class RankedItem : public Bump {
 public:
  RankedItem() {
    SetKeyword("k");
    SetDomain("shop");
    SetBidMax(2.0);
  }
  // Place gives each listing the engine's own position. Two listings share position 1 and none has
  // position 2.
  bool Execute(int) override {
    FillLandscape([](LandscapeWriter& writer) {
      writer.Place(1, 1.0, "rival-a", "");
      writer.Place(1, 0.9, "rival-b", "");
      writer.Place(3, 0.5, "shop", "");
      writer.Place(4, 0.3, "rival-c", "");
    });
    return true;
  }
};

TEST_F(BidLogTest, CheckedLineKeepsTheEnginePositions) {
  RankedItem item;
  item.CheckStatus(0, 0);
  EXPECT_EQ(item.GetOwnRank(), 3);
  // CheckStatus writes the line itself, so the day's file holds the header and then one line.
  std::vector<std::string> line = Fields(ReadWhole(LogFile(7).string()).substr(BidLogHeader(false).size()));
  ASSERT_EQ(line.size(), 29u);
  EXPECT_EQ(line[1], "3");
  // The log puts each listing at its engine position. rival-b, the later one at position 1, fills
  // #1, #2 stays "n/a", and shop and rival-c keep #3 and #4.
  EXPECT_EQ(std::vector<std::string>(line.begin() + 8, line.begin() + 20),
            (std::vector<std::string>{"rival-b", "0.90", "n/a", "0.00", "shop", "0.50", "rival-c",
                                      "0.30", "n/a", "0.00", "rival-c", "0.30"}));
}

// An item never checked logs rank 999, bid 0.05, target "1" with no "+N", blank engine and
// account, and every bidder as "n/a". Its statistics log as -1, and its Inactive state logs as W.
TEST_F(BidLogTest, UncheckedAndSecondaryItemsLogWhatTheyHave) {
  Bump item;
  item.SetKeyword("k");
  item.SetState(ItemState::Inactive);
  EXPECT_EQ(item.FormatBidLogLine(false, now_),
            "k, 999, 0.05, 2026/03/07 09:05:07, 1, 0.00, , , n/a, 0.00, n/a, 0.00, n/a, 0.00, "
            "n/a, 0.00, n/a, 0.00, n/a, 0.00,  , W, , , , -1, -1, -1.00, -1\r\n");

  // Outside its days with secondary settings on, gap surfing off: the secondary target
  // and bid max are logged.
  item.SetActiveDays(0);
  item.SetSecondaryEnabled(1);
  // Called only for its effect on the item. Fields 4 and 5 are the Rank Target and Bid Max
  // columns.
  item.IsInSchedule();
  std::vector<std::string> fields = Fields(item.FormatBidLogLine(false, now_));
  EXPECT_EQ(fields[4], "10");
  EXPECT_EQ(fields[5], "0.05");
}

// BrainFox's form: the time of day only, two decimals, the status last.
TEST_F(BidLogTest, TimeOnlyLineEndsWithTheStatus) {
  CheckedItem item;
  // A current target of 4 against a target of 2 gives "2+2". Only three listings are shown, so #4
  // and #5 read "n/a".
  item.SetTargetRank(2);  // gap surfing to the fourth: 2+2; three listings shown
  item.WithResults([&] {
    item.SetCurrentTargetForTest(4);
    item.ShowFirstForTest(3);
  });
  EXPECT_EQ(item.FormatBidLogLine(false, now_, BidLogForm::kTimeOnly),
            "blue widgets, 3, 0.50, 09:05:07, 2+2, 1.00, MIVA US, 778, rival-a, 1.00, "
            "rival-b, 0.80, shop, 0.50, n/a, 0.00, n/a, 0.00, rival-c, 0.30, Raise the bid.\r\n");
  // The time-only form drops the 8 columns after Status. The full line goes from 99 fields to 91,
  // and the standard one from 29 to 21.
  EXPECT_EQ(Fields(item.FormatBidLogLine(true, now_, BidLogForm::kTimeOnly)).size(), 91u);

  Bump unchecked;
  unchecked.SetKeyword("k");
  EXPECT_EQ(unchecked.FormatBidLogLine(false, now_, BidLogForm::kTimeOnly),
            "k, 999, 0.05, 09:05:07, 1, 0.00, , , n/a, 0.00, n/a, 0.00, n/a, 0.00, n/a, 0.00, "
            "n/a, 0.00, n/a, 0.00,  \r\n");
}

// The header is written only when the file is new. Both items append to the same file, which is
// made with mode 0600.
TEST_F(BidLogTest, FileOfTheDayGetsItsHeaderOnceAndLinesFromEveryItem) {
  EXPECT_EQ(BidLogFileName(now_), "HalvoryZaviLog_2026_03_7.csv");
  CheckedItem first;
  Bump second;
  second.SetKeyword("k2");
  first.LogBid();
  second.LogBid();
  EXPECT_EQ(ReadWhole(LogFile(7)), BidLogHeader(false) + first.FormatBidLogLine(false, now_) +
                                       second.FormatBidLogLine(false, now_));
  struct stat st;
  ASSERT_EQ(::stat(LogFile(7).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // One second into 8 March, so the name changes to day 8.
  now_ = Local(2026, 3, 8, 0, 0, 1);  // the next day starts a new file
  second.LogBid();
  EXPECT_EQ(ReadWhole(LogFile(8)), BidLogHeader(false) + second.FormatBidLogLine(false, now_));
}

// A file that already exists gets no header, even when its content is not a bid log.
TEST_F(BidLogTest, AnExistingFileIsAppendedToWithoutAHeader) {
  std::ofstream(LogFile(7), std::ios::binary) << "older line\r\n";
  Bump item;
  item.LogBid();
  EXPECT_EQ(ReadWhole(LogFile(7)), "older line\r\n" + item.FormatBidLogLine(false, now_));
}

TEST_F(BidLogTest, LayoutIsReadOnceForTheRun) {
  // Type 2 selects the full form. It is read at the first LogBid and kept, so setting 0 afterwards
  // changes neither file.
  profile_->WriteInt("Settings", "logBidsType", 2);
  Bump item;
  item.LogBid();
  profile_->WriteInt("Settings", "logBidsType", 0);
  now_ = Local(2026, 3, 8, 12, 0, 0);
  item.LogBid();
  // now_ has moved on, so the first line is formatted again with the time it was written.
  EXPECT_EQ(ReadWhole(LogFile(7)),
            BidLogHeader(true) + item.FormatBidLogLine(true, Local(2026, 3, 7, 9, 5, 7)));
  EXPECT_EQ(ReadWhole(LogFile(8)), BidLogHeader(true) + item.FormatBidLogLine(true, now_));
}

// Settings are read when an item is made. The "off" item stays off after the setting flips back,
// and a missing folder is neither made nor written.
TEST_F(BidLogTest, SwitchedOffOrUnusableFolderWritesNothing) {
  profile_->WriteInt("Settings", "logBids", 0);
  Bump off;  // settings are read when the item is made
  profile_->WriteInt("Settings", "logBids", 1);
  off.LogBid();
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  profile_->WriteString("Settings", "logPath", dir_.path() + "/missing");
  Bump lost;
  lost.LogBid();  // dropped; the user's folder is not made
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  profile_->WriteString("Settings", "logPath", dir_.path());
  Bump later;
  later.LogBid();  // the next line tries again
  EXPECT_TRUE(fs::exists(LogFile(7)));
}

// A folder that does not exist, or a day's file that is no plain file (a pipe would hold
// the writer for ever), drops the lines and is said once in the event log.
TEST_F(BidLogTest, AnUnusableFolderOrFileIsSaidOnceInTheEventLog) {
  TempDir events;
  profile_->WriteInt("Settings", "logEvents", 1);
  profile_->WriteString("Settings", "logEventsPath", events.path());
  TempDir piped;
  // A FIFO takes the place of the day's file in the second folder.
  ASSERT_EQ(::mkfifo((fs::path(piped.path()) / LogFile(7).filename()).c_str(), 0600), 0);
  struct Case {
    std::string folder;
    std::string said;
  };
  const Case cases[] = {
      {dir_.path() + "/missing",
       "Bid log folder \"" + dir_.path() + "/missing\": No such file or directory; its lines "
       "are dropped.\r\n"},
      {piped.path(), "Bid log file \"" + (fs::path(piped.path()) / LogFile(7).filename()).string() +
                         "\": not a plain file; its lines are dropped.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    profile_->WriteString("Settings", "logPath", c.folder);
    // Three lines per folder, so a message repeated for each line would show up in the event log.
    for (int line = 0; line < 3; ++line) {
      CheckedItem item;
      item.LogBid();
    }
    std::string log;
    for (const auto& name : testing::FilesIn(events.path())) log += ReadWhole(events / name);
    const std::size_t at = log.find(c.said);
    ASSERT_NE(at, std::string::npos) << log;
    // The search starts past the first hit, so any second copy fails the test.
    EXPECT_EQ(log.find(c.said, at + 1), std::string::npos) << "said once: " << log;
  }
  EXPECT_FALSE(fs::exists(dir_.path() + "/missing"));
}

TEST_F(BidLogTest, EmptyFolderSettingWritesToThePrivateDataFolder) {
  // With an empty folder setting the file goes to $XDG_DATA_HOME/halvory, which is made with mode
  // 0700.
  ScopedEnv data("XDG_DATA_HOME", dir_.path() + "/data");
  profile_->WriteString("Settings", "logPath", "");
  Bump item;
  item.LogBid();
  fs::path folder = fs::path(dir_.path()) / "data" / "halvory";
  EXPECT_TRUE(fs::exists(folder / "HalvoryZaviLog_2026_03_7.csv"));
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace halvory

#include "ui/csv/csv_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/engine_factory.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/slow_disk.h"
#include "ui/sheet/bid_sheet.h"

namespace halvory::ui {
namespace {

using test_support::SlowDisk;

// No look while an export waits for the disk: a flush of these small files never takes an
// hour.
constexpr auto kNoWaitLook = std::chrono::hours(1);

std::shared_ptr<Bump> Adapter(int engineId) {
  Bump source;
  return CreateBumpForEngine(engineId, source);
}

// Every setting that has a column, away from a new item's defaults.
std::shared_ptr<Bump> FullItem() {
  auto item = Adapter(29);
  item->SetUserName("ann");
  item->SetPassword("p,w\"d");
  item->SetDomain("shop.example");
  item->SetKeyword("red \"shoes\", cheap");
  item->SetBidMax(1.25);
  item->SetTargetRank(3);
  item->SetBidMinEnabled(1);
  item->SetBidMin(0.15);
  item->SetUseAccountId(1);
  item->SetAccountId("acc-7");
  item->SetGapSurfingEnabled(1);
  item->SetRankRange(5);
  item->SetMinimumGap(0.07);
  item->SetPrimaryEnabled(0);
  item->SetPrimaryHours(48);
  item->SetPrimaryMinutes(30);
  item->SetSecondaryEnabled(1);
  item->SetSecondaryHours(24);
  item->SetSecondaryMinutes(5);
  item->SetSecondaryTargetRank(9);
  item->SetSecondaryBidMax(0.9);
  item->SetDropBackEnabled(1);
  item->SetDropBackRank(12);
  item->SetWatchdogEnabled(1);
  item->SetWatchdogHours(2);
  item->SetWatchdogMinutes(45);
  item->SetComment("first line\nsecond");
  item->SetAllDay(0);
  item->SetActiveFrom(DefaultActiveTime(7) + 15 * 60);
  item->SetActiveTo(DefaultActiveTime(22) + 59 * 60);
  item->SetActiveDays(0b1010101);
  item->SetKeywordId("kw-99", 1);
  item->SetBidPadEnabled(1);
  item->SetBidPad(0.02);
  item->SetStrategy(BidStrategy::AutoBidder);
  item->SetCategory("Shoes");
  item->SetCategoryId("c1");
  item->SetRelativeEnabled(1);
  item->SetRelativeDomain("rival.example");
  item->SetRelativeAbove(1);
  item->SetOfferType(4);
  item->SetAdvancedMatch(1);
  item->SetReservedOption(0);
  item->SetReservedRateA(0.25);
  item->SetReservedRateB(0.5);
  item->SetState(ItemState::Watch);
  item->SetNote("Grüße – naïve");
  item->SetClientUserName("client");
  item->SetDeveloperToken("tok\"en");
  item->SetCampaignId("cmp1");
  item->SetCampaignName("Winter, sale");
  item->SetAdGroupId("ag1");
  item->SetAdGroupName(std::string("Bo\0ots\x1F", 7));
  item->SetKeywordType("Exact");
  item->SetDayRange(30);
  item->SetAccountName("Main");
  item->SetMasterAccountId("m-1");
  item->SetAutotune(0);
  return item;
}

// The settings the file carries, as text, to compare two items at once.
std::string Settings(const Bump& b) {
  std::ostringstream out;
  const std::tm from = platform::LocalTime(b.GetActiveFrom());
  const std::tm to = platform::LocalTime(b.GetActiveTo());
  out << b.GetEngineId() << '|' << b.GetUserName() << '|' << b.GetPassword() << '|'
      << b.GetDomain() << '|' << b.GetKeyword() << '|' << b.GetBidMaxText() << '|'
      << b.GetTargetRank() << '|' << b.GetBidMinEnabled()
      << '|' << b.GetBidMinText() << '|' << b.GetUseAccountId() << '|' << b.GetAccountId() << '|'
      << b.GetGapSurfingEnabled() << '|' << b.GetRankRange() << '|' << b.GetMinimumGapText()
      << '|' << b.GetPrimaryEnabled() << '|' << b.GetPrimaryHours() << ':'
      << b.GetPrimaryMinutes() << '|' << b.GetSecondaryEnabled() << '|' << b.GetSecondaryHours()
      << ':' << b.GetSecondaryMinutes() << '|' << b.GetSecondaryTargetRank() << '|'
      << b.GetSecondaryBidMaxText() << '|' << b.GetDropBackEnabled() << '|'
      << b.GetDropBackRank() << '|' << b.GetWatchdogEnabled() << '|' << b.GetWatchdogHours()
      << ':' << b.GetWatchdogMinutes() << '|' << b.GetComment() << '|' << b.GetAllDay() << '|'
      << from.tm_hour << ':' << from.tm_min << '|' << to.tm_hour << ':' << to.tm_min << '|'
      << int(b.GetActiveDays()) << '|' << b.GetKeywordId() << '|' << b.GetBidPadEnabled() << '|'
      << b.GetBidPadText() << '|' << int(b.GetStrategy()) << '|' << b.GetCategory() << '|'
      << b.GetCategoryId() << '|' << b.GetRelativeEnabled() << '|' << b.GetRelativeDomain()
      << '|' << b.GetRelativeAbove() << '|' << b.GetOfferType() << '|' << b.GetAdvancedMatch()
      << '|' << b.GetReservedOption() << '|' << b.GetReservedRateA() << '|'
      << b.GetReservedRateB() << '|' << int(b.GetState()) << '|' << b.GetNote() << '|'
      << b.GetClientUserName() << '|' << b.GetDeveloperToken() << '|' << b.GetCampaignId() << '|'
      << b.GetCampaignName() << '|' << b.GetAdGroupId() << '|' << b.GetAdGroupName() << '|'
      << b.GetKeywordType() << '|' << b.GetDayRange() << '|' << b.GetAccountName() << '|'
      << b.GetMasterAccountId() << '|' << b.GetAutotune();
  return out.str();
}

std::shared_ptr<Bump> ReadBack(const std::string& line) {
  Bump temporary;
  EXPECT_EQ(ReadCsvLine(line, temporary), CsvLineResult::kOk) << line;
  return CreateBumpForEngine(temporary.GetEngineId(), temporary);
}

TEST(CsvCodecTest, EveryColumnComesBackThroughAFile) {
  const auto item = FullItem();
  const std::string line = FormatCsvLine(*item);
  EXPECT_EQ(SplitCsvLine(line).fields.size(), size_t{kCsvColumnCount});
  // Through the file's bytes: the note's characters all fit Windows-1252.
  const std::string file = EncodeCsvFile({line});
  ASSERT_TRUE(file.ends_with("\r\n"));
  EXPECT_NE(file.find("Gr\xFC\xDF" "e \x96 na\xEFve"), std::string::npos);
  const auto back = ReadBack(DecodeCsvLine(file.substr(0, file.size() - 2), true));
  // What the file read back writes again is what it held.
  EXPECT_EQ(FormatCsvLine(*back), line);

  item->SetComment("first line second");  // line breaks are written as blanks
  item->SetKeyword("red \"shoes\"  cheap");  // a "," after a quote is written as a blank
  item->SetAdGroupName("Boots");  // control characters are dropped, as on reading
  EXPECT_EQ(Settings(*back), Settings(*item));
  EXPECT_EQ(back->GetCurrentTargetRank(), 3);
}

TEST(CsvCodecTest, TextsComeBackAsWritten) {
  // Texts with quotes and commas wherever the format can carry them: each one comes back
  // as it was, and the line written again is the same line.
  for (const std::string text :
       {"5\" screen", "\"quoted\" start", "a,b", "Winter, \"sale\"", "\"", "\"\"", "x\"\"y",
        "p,w\"d"}) {
    const auto item = Adapter(29);
    item->SetKeyword(text);
    item->SetNote(text);
    const std::string line = FormatCsvLine(*item);
    const auto back = ReadBack(line);
    EXPECT_EQ(back->GetKeyword(), text) << line;
    EXPECT_EQ(FormatCsvLine(*back), line);
  }
  // A "," after a quote would end the quoted field on reading: it is written as a blank.
  const std::pair<std::string, std::string> blanked[] = {
      {"say \"hi\", now", "say \"hi\"  now"}, {"\"a,b\"", "\"a b\""}, {"a,\"b,c", "a,\"b c"}};
  for (const auto& [text, back] : blanked) {
    const auto item = Adapter(29);
    item->SetKeyword(text);
    EXPECT_EQ(ReadBack(FormatCsvLine(*item))->GetKeyword(), back) << text;
  }
}

// The text of `html` with its character references read.
std::string HtmlText(std::string html) {
  const std::pair<std::string, std::string> references[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [reference, character] : references)
    for (size_t at = html.find(reference); at != std::string::npos;
         at = html.find(reference, at + 1))
      html.replace(at, reference.size(), character);
  return html;
}

// The user guide's table of what the export writes for a text holding a comma or a quote
// is what the export writes: each row's text, put in its column, is its field in the line.
TEST(CsvCodecTest, TheUserGuideSaysWhatTheExportWritesOfCommasAndQuotes) {
  std::ifstream file(HALVORY_USER_GUIDE);
  const std::string guide((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t tableAt = guide.find("<table class=\"csv-written\">");
  ASSERT_NE(tableAt, std::string::npos) << "the guide has no table of what the export writes";
  const std::string table = guide.substr(tableAt, guide.find("</table>", tableAt) - tableAt);
  const std::map<int, void (Bump::*)(const std::string&)> columns = {
      {2, &Bump::SetUserName}, {3, &Bump::SetPassword},   {4, &Bump::SetDomain},
      {5, &Bump::SetKeyword},  {11, &Bump::SetAccountId}, {25, &Bump::SetComment},
      {51, &Bump::SetNote}};
  const std::string row = "<tr><td>", cell = "</td><td><code>", end = "</code></td><td><code>";
  std::set<int> columnsShown;
  for (size_t at = table.find(row); at != std::string::npos; at = table.find(row, at + 1)) {
    const size_t text = table.find(cell, at), written = table.find(end, text);
    const size_t rowEnd = table.find("</code></td></tr>", written);
    ASSERT_TRUE(text != std::string::npos && written != std::string::npos &&
                rowEnd != std::string::npos)
        << table.substr(at, 200);
    const int column = std::stoi(table.substr(at + row.size()));
    const std::string holds =
        HtmlText(table.substr(text + cell.size(), written - text - cell.size()));
    const std::string fileHolds =
        HtmlText(table.substr(written + end.size(), rowEnd - written - end.size()));
    SCOPED_TRACE(std::to_string(column) + ": " + holds);
    ASSERT_EQ(columns.count(column), 1u);
    const auto item = Adapter(29);
    ((*item).*columns.at(column))(holds);
    // The field between the "," before it and the "," after it.
    const std::string line = FormatCsvLine(*item);
    size_t from = 0;
    for (int c = 1; c < column; ++c) from = line.find(',', from) + 1;
    EXPECT_EQ(line.substr(from, fileHolds.size() + 1), fileHolds + ",") << line;
    columnsShown.insert(column);
  }
  // The comment's rule and the other texts' are both shown.
  EXPECT_EQ(columnsShown.count(25), 1u);
  EXPECT_EQ(columnsShown.count(5), 1u);
}

TEST(CsvCodecTest, RoundTripsOfTheOddCases) {
  const auto brainFox = Adapter(10);
  brainFox->SetBidMax(0.125);
  brainFox->SetComment("a,b");
  const std::string line = FormatCsvLine(*brainFox);
  const auto fields = SplitCsvLine(line).fields;
  EXPECT_EQ(fields[0], "BrainFox");
  EXPECT_EQ(fields[5], "0.125");
  EXPECT_EQ(fields[24], "a b");
  EXPECT_EQ(Settings(*ReadBack(line)).find("0.125"), Settings(*brainFox).find("0.125"));

  for (int engineId : {2, 10, 30, 31}) {
    const auto item = Adapter(engineId);
    item->SetKeyword("k");
    EXPECT_EQ(Settings(*ReadBack(FormatCsvLine(*item))), Settings(*item)) << engineId;
  }
  // An item of Yahoo or a Yahoo market is written, but no line can name one.
  for (int engineId : {500, 501, 505, 513}) {
    const auto item = Adapter(engineId);
    Bump temporary;
    EXPECT_EQ(ReadCsvLine(FormatCsvLine(*item), temporary), CsvLineResult::kUnknownEngine)
        << engineId;
  }

  const auto wide = Adapter(29);
  wide->SetPrimaryHours(168);
  wide->SetSecondaryHours(24);
  wide->SetWatchdogHours(24);
  EXPECT_EQ(Settings(*ReadBack(FormatCsvLine(*wide))), Settings(*wide));
}

TEST(CsvCodecTest, FileEncodingFollowsWhatTheTextNeeds) {
  struct Case {
    const char* text;
    bool utf8;
  };
  const Case cases[] = {
      {"plain", false},
      {"caf\xC3\xA9 \xE2\x82\xAC", false},  // café €: Windows-1252 bytes
      {"\xD0\x96", true},                   // Cyrillic: not in Windows-1252
      {"\xC3\x83\xC2\xA9", true},           // "Ã©": its 1252 bytes would read back as "é"
  };
  for (const Case& c : cases) {
    const auto item = Adapter(29);
    item->SetKeyword(c.text);
    const std::string file = EncodeCsvFile({FormatCsvLine(*item)});
    EXPECT_EQ(file.find(c.text) != std::string::npos, c.utf8 || std::string(c.text) == "plain")
        << c.text;
    const auto back = ReadBack(DecodeCsvLine(file.substr(0, file.size() - 2), true));
    EXPECT_EQ(back->GetKeyword(), c.text);
  }
  // A byte-order mark in front of the first line is not part of the engine's name.
  Bump item;
  EXPECT_EQ(ReadCsvLine(DecodeCsvLine("\xEF\xBB\xBFGoogle,u,p,d,k,1,2", true), item),
            CsvLineResult::kOk);
}

TEST(CsvCodecTest, ReadingLines) {
  {
    Bump item;
    ASSERT_EQ(ReadCsvLine("  miva us ,ann,pw,d.example,shoes,0.5,4", item), CsvLineResult::kOk);
    const auto defaults = Adapter(2);
    defaults->SetUserName("ann");
    defaults->SetPassword("pw");
    defaults->SetDomain("d.example");
    defaults->SetKeyword("shoes");
    defaults->SetBidMax(0.5);
    defaults->SetTargetRank(4);
    EXPECT_EQ(Settings(*CreateBumpForEngine(2, item)), Settings(*defaults));
  }
  const std::string head = "Google,u,p,d,k,1,2";
  // Column 16 (primary), 18 (secondary), 24 (watchdog), 27 (from) as written by hand.
  const auto at = [&](int column, const std::string& value) {
    std::string line = head;
    for (int c = 8; c < column; ++c) line += ",";
    return line + "," + value;
  };
  {
    Bump item;
    ASSERT_EQ(ReadCsvLine(at(16, "8"), item), CsvLineResult::kOk);
    EXPECT_EQ(item.GetPrimaryHours(), 8);
    EXPECT_EQ(item.GetPrimaryMinutes(), 0);
    ASSERT_EQ(ReadCsvLine(at(16, "7:75"), item), CsvLineResult::kOk);
    EXPECT_EQ(item.GetPrimaryMinutes(), 59);
    ASSERT_EQ(ReadCsvLine(at(16, "500:0"), item), CsvLineResult::kOk);
    EXPECT_EQ(item.GetPrimaryHours(), 168);
    ASSERT_EQ(ReadCsvLine(at(18, "48:0"), item), CsvLineResult::kOk);
    EXPECT_EQ(item.GetSecondaryHours(), 24);
    ASSERT_EQ(ReadCsvLine(at(27, "30:70"), item), CsvLineResult::kOk);
    const std::tm from = platform::LocalTime(item.GetActiveFrom());
    EXPECT_EQ(from.tm_hour * 100 + from.tm_min, 2359);
  }
  {
    // A spreadsheet's quoted field loses its enclosing quotes and doubled quotes.
    Bump item;
    ASSERT_EQ(ReadCsvLine("Google,u,p,d,\"say \"\"hi\"\" now\",1,2,1", item),
              CsvLineResult::kOk);
    EXPECT_EQ(item.GetKeyword(), "say \"hi\" now");
    EXPECT_EQ(item.GetBidMinEnabled(), 1);
  }
  struct Bad {
    std::string line;
    CsvLineResult result;
  };
  const Bad bad[] = {
      {"Google,u,p,d,k,1", CsvLineResult::kNotEnoughValues},
      {"", CsvLineResult::kNotEnoughValues},
      {"AltaVista,u,p,d,k,1,2", CsvLineResult::kUnknownEngine},
      {"Yahoo,u,p,d,k,1,2", CsvLineResult::kUnknownEngine},
      {" yahoo uk ,u,p,d,k,1,2", CsvLineResult::kUnknownEngine},
      // What a German spreadsheet writes: the separator is named.
      {"Google;u;p;d;k;0,5;2", CsvLineResult::kSemicolons},
      {"Google;u;p", CsvLineResult::kNotEnoughValues},
      {"Google,u,p,d,k,1,41", CsvLineResult::kOutOfRange},
      {"Google,u,p,d,k,1,-1", CsvLineResult::kOutOfRange},
      {at(13, "41"), CsvLineResult::kOutOfRange},
      {at(19, "99"), CsvLineResult::kOutOfRange},
      {at(22, "-3"), CsvLineResult::kOutOfRange},
      {at(16, "-1:0"), CsvLineResult::kOutOfRange},
      {at(24, "1:-5"), CsvLineResult::kOutOfRange},
      {at(50, "5"), CsvLineResult::kOutOfRange},
      {at(59, "8761"), CsvLineResult::kOutOfRange},
  };
  for (const Bad& b : bad) {
    Bump item;
    EXPECT_EQ(ReadCsvLine(b.line, item), b.result) << b.line;
  }
  for (const std::string& ok : {at(13, "40"), at(50, "2"), at(59, "8760"), at(59, " ")}) {
    Bump item;
    EXPECT_EQ(ReadCsvLine(ok, item), CsvLineResult::kOk) << ok;
  }
}

TEST(CsvCodecTest, AmountsAreReadWholeAndKeptInRange) {
  struct Case {
    std::string bidMax;
    const char* read;  // the item's bid max text; null: the line is refused
  };
  const Case cases[] = {
      {"1.5e1", "15.00"}, {"1.00E-01", "0.10"}, {"5E-2", "0.05"},  {" 0.25 ", "0.25"},
      {"nan", "0.00"},    {"inf", "0.00"},      {"0x10", "0.00"},  {"", "0.00"},
      {"-0", "0.00"},     {"-5", nullptr},      {"-0.01", nullptr}, {"99999999999", nullptr},
      {"1e999", nullptr}, {"21474836.47", "21474836.47"}, {"21474836.48", nullptr},
  };
  for (const Case& c : cases) {
    Bump item;
    const CsvLineResult result = ReadCsvLine("Google,u,p,d,k," + c.bidMax + ",2", item);
    if (!c.read) {
      EXPECT_EQ(result, CsvLineResult::kOutOfRange) << c.bidMax;
      continue;
    }
    ASSERT_EQ(result, CsvLineResult::kOk) << c.bidMax;
    EXPECT_EQ(item.GetBidMaxText(), c.read) << c.bidMax;
  }
  // Every amount column, not only the bid max.
  Bump item;
  EXPECT_EQ(ReadCsvLine("Google,u,p,d,k,1,2,1,-3", item), CsvLineResult::kOutOfRange);
  EXPECT_EQ(ReadCsvLine("Google,u,p,d,k,1,2,1,2.5E-1", item), CsvLineResult::kOk);
  EXPECT_EQ(item.GetBidMinText(), "0.25");
}

TEST(CsvCodecTest, AQuoteIsSpecialOnlyWhereAFieldBegins) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;  // as the reader takes them
    bool openQuote;
  };
  const Case cases[] = {
      // The field parser's own examples.
      {"\"x,y\",z", {"x,y", "z"}, false},
      {"\"ab\"c,d", {"abc", "d"}, false},  // text after the closing quote belongs to the field
      {"a,\"b,c", {"a", "\"b,c"}, true},   // opened and never closed: the rest of the line
      {"a,\"", {"a", "\""}, true},
      // A quote elsewhere is a character of its field and splits nothing.
      {"5\" screen,1", {"5\" screen", "1"}, false},
      {"blue \"wid,gets\",1", {"blue \"wid", "gets\"", "1"}, false},
      {"a\"b\"c,3", {"a\"b\"c", "3"}, false},
      // A quoted field ends at its first inner quote; doubled quotes come out single.
      {"\"a\"\"b\",c", {"a\"b", "c"}, false},
      {"\"x\" z \"w,v\",4", {"x z \"w", "v\"", "4"}, false},
      {" \"a,b\"", {" \"a", "b\""}, false},  // a blank first: not a quoted field
      {"\"\",\"\"\"\"", {"", "\""}, false},
  };
  for (const Case& c : cases) {
    const CsvSplit split = SplitCsvLine(c.line);
    EXPECT_EQ(split.fields, c.fields) << c.line;
    EXPECT_EQ(split.openQuote, c.openQuote) << c.line;
    EXPECT_EQ(split.cutField, 0) << c.line;
  }

  // Inch signs in whole lines: every column lands where it stands.
  std::vector<std::string> columns(kCsvColumnCount, "");
  columns[0] = "Google";
  columns[4] = "27\" monitor";
  columns[5] = "0.50";
  columns[6] = "3";
  columns[24] = "he said \"yo";  // comment
  columns[35] = "kw-1";
  columns[37] = "0.02";
  columns[39] = "Monitors 24\" and up";
  columns[40] = "4711";
  columns[49] = "2";
  std::string line;
  for (const std::string& column : columns) line += (line.empty() ? "" : ",") + column;
  Bump item;
  ASSERT_EQ(ReadCsvLine(line, item), CsvLineResult::kOk);
  EXPECT_EQ(item.GetKeyword(), "27\" monitor");
  EXPECT_EQ(item.GetBidMaxText(), "0.50");
  EXPECT_EQ(item.GetTargetRank(), 3);
  EXPECT_EQ(item.GetComment(), "he said \"yo");
  EXPECT_EQ(item.GetKeywordId(), "kw-1");
  EXPECT_EQ(item.GetBidPadText(), "0.02");
  EXPECT_EQ(item.GetCategory(), "Monitors 24\" and up");
  EXPECT_EQ(item.GetCategoryId(), "4711");
  EXPECT_EQ(item.GetState(), ItemState::Inactive);
  Bump screen;
  ASSERT_EQ(ReadCsvLine("Google,u,p,d,5\" screen,1,2", screen), CsvLineResult::kOk);
  EXPECT_EQ(screen.GetKeyword(), "5\" screen");
  EXPECT_EQ(screen.GetBidMaxText(), "1.00");
  EXPECT_EQ(screen.GetTargetRank(), 2);

  struct Read {
    std::string line;
    CsvLineResult result;
    const char* keyword;
  };
  const Read reads[] = {
      // A quote left open takes the rest of its line: the line is refused, also when the
      // fields before it are enough, and a spreadsheet's cell with a line break so.
      {"Google,u,p,d,k,1,2,\"open,1", CsvLineResult::kOpenQuote, nullptr},
      {"Google,u,p,d,\"two", CsvLineResult::kOpenQuote, nullptr},
      // No line break reaches a text; control characters are dropped, tabs kept.
      {"Google,u,p,d,\"two\nlines\",5,2", CsvLineResult::kOk, "two lines"},
      {"Google,u,p,d,a\rb,5,2", CsvLineResult::kOk, "a b"},
      {std::string("Google,u,p,d,k\x01" "e\0y\tz,1,2", 24), CsvLineResult::kOk, "key\tz"},
  };
  for (const Read& r : reads) {
    Bump read;
    ASSERT_EQ(ReadCsvLine(r.line, read), r.result) << r.line;
    if (r.keyword) {
      EXPECT_EQ(read.GetKeyword(), r.keyword) << r.line;
    }
  }

  // Only the columns are kept of a line of any length; every field is counted.
  const CsvSplit commas = SplitCsvLine(std::string(100000, ','));
  EXPECT_EQ(commas.fields.size(), size_t{kCsvColumnCount});
  EXPECT_EQ(commas.fieldCount, 100001);
  EXPECT_FALSE(commas.valueBeyond);
  Bump wide;
  EXPECT_EQ(ReadCsvLine("Google,u,p,d,k,1,2" + std::string(100000, ','), wide), CsvLineResult::kOk);
  EXPECT_EQ(ReadCsvLine("Google,u,p,d,k,1,2" + std::string(100000, ',') + "x", wide),
            CsvLineResult::kTooManyValues);
  // Every column, the last one empty, is a whole line; an empty field more is padding, a
  // value more is not.
  const std::string full = "Google,u,p,d,k,1,2" + std::string(kCsvColumnCount - 7, ',');
  Bump last;
  EXPECT_EQ(ReadCsvLine(full, last), CsvLineResult::kOk);
  EXPECT_EQ(ReadCsvLine(full + ",", last), CsvLineResult::kOk);
  EXPECT_EQ(ReadCsvLine(full + ",0", last), CsvLineResult::kTooManyValues);
}

// Lines as given; after them the end of the file, or a failed read when `failWith` is set.
class ScriptedSource : public CsvLineSource {
 public:
  explicit ScriptedSource(std::deque<std::string> lines, int failWith = 0)
      : lines_(std::move(lines)), failWith_(failWith) {}
  CsvRead ReadLine(std::string& line, const std::function<bool(std::size_t)>&) override {
    if (lines_.empty()) return failWith_ ? CsvRead::kFailed : CsvRead::kEnd;
    line = lines_.front();
    lines_.pop_front();
    ++read;
    return CsvRead::kLine;
  }
  int Error() const override { return failWith_; }
  int read = 0;

 private:
  std::deque<std::string> lines_;
  int failWith_;
};

class RecordingHost : public CsvImportHost {
 public:
  std::function<bool()> cancel = [] { return false; };
  std::vector<int> progress;
  std::vector<std::pair<std::string, bool>> messages;
  bool Cancelled() override { return cancel(); }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void Message(const std::string& text, bool stop) override { messages.emplace_back(text, stop); }
};

TEST(CsvImportTest, ABadLineStopsTheReadingAndNamesItsNumber) {
  ScriptedSource source({"Google,a,p,d,one,1,1", "", "MSN,b,p,d,two,1,1", "Google,c,p,d,x,1",
                         "Google,d,p,d,never,1,1"});
  RecordingHost host;
  BidList items = BumpList{Adapter(31)};
  const CsvImportResult result = ImportCsv(source, 5000, "/in/bids.csv", items, host);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.lastLine, 4);  // the blank line counts
  EXPECT_FALSE(result.complete);
  ASSERT_EQ(items.size(), 3u);  // appended after the item already there
  EXPECT_EQ(items[1]->GetKeyword(), "one");
  EXPECT_EQ(items[2]->GetEngineId(), 31);
  EXPECT_EQ(items[2]->GetStatusCode(), StatusCode::Reset);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first,
            "Error: Not enough values at line 4 in /in/bids.csv!\nFile not fully imported.");
  EXPECT_TRUE(host.messages[0].second);
  EXPECT_EQ(host.progress.back(), 100);

  // An unknown engine says the file was not imported only when no item was added.
  struct Unknown {
    std::deque<std::string> lines;
    int added;
    const char* message;
  };
  const Unknown unknowns[] = {
      {{"Yahoo Atlantis,a,p,d,one,1,1", "Google,a,p,d,one,1,1"}, 0,
       "Error: Unknown Search Engine at line 1 in f.csv!\nFile not imported."},
      {{"", "Google,a,p,d,one,1,1", "Google,b,p,d,two,1,1", "Yahoo Atlantis,a,p,d,one,1,1"}, 2,
       "Error: Unknown Search Engine at line 4 in f.csv!\nFile not fully imported."},
  };
  for (const Unknown& u : unknowns) {
    ScriptedSource unknown(u.lines);
    RecordingHost host2;
    BidList into;
    const CsvImportResult read = ImportCsv(unknown, 5000, "f.csv", into, host2);
    EXPECT_EQ(read.added, u.added);
    EXPECT_EQ(into.size(), size_t(u.added));
    ASSERT_EQ(host2.messages.size(), 1u);
    EXPECT_EQ(host2.messages[0].first, u.message);
    EXPECT_TRUE(host2.messages[0].second);
  }
}

// A spreadsheet's line whose columns moved: a "," inside a text that the split cannot
// carry makes one field more than the columns, and every value after it lands in its
// neighbour's column (the keyword's tail as the bid, the bid as the rank). Such a line
// stops the import at its number; the items of the lines before it stay.
TEST(CsvImportTest, ALineWithMoreFieldsThanColumnsStopsTheImportAtItsLine) {
  const auto line = [](const std::string& keyword, const std::string& after = "") {
    std::vector<std::string> columns(kCsvColumnCount, "");
    columns[0] = "Google";
    columns[4] = keyword;
    columns[5] = "0.50";  // bid max
    columns[6] = "3";     // target rank
    columns[49] = "2";    // Inactive
    columns[61] = "0";
    std::string text;
    for (const std::string& column : columns) text += (text.empty() ? "" : ",") + column;
    return text + after;
  };
  struct Case {
    const char* what;
    std::string shifted;
  };
  const Case cases[] = {
      {"63 fields", line("shoes", ",1")},
      {"an unquoted keyword with a comma", line("red,shoes")},
  };
  for (const Case& c : cases) {
    ScriptedSource source({line("first"), "", line("second"), c.shifted, line("never")});
    RecordingHost host;
    BidList items;
    const CsvImportResult result = ImportCsv(source, 5000, "/in/sheet.csv", items, host);
    EXPECT_EQ(result.added, 2) << c.what;
    EXPECT_EQ(result.lastLine, 4) << c.what;
    EXPECT_FALSE(result.complete) << c.what;
    EXPECT_EQ(source.read, 4) << c.what;  // no line after it is read
    ASSERT_EQ(items.size(), 2u) << c.what;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->GetKeyword(), i == 0 ? "first" : "second") << c.what;
      EXPECT_EQ(items[i]->GetBidMaxText(), "0.50") << c.what;
      EXPECT_EQ(items[i]->GetState(), ItemState::Inactive) << c.what;
    }
    ASSERT_EQ(host.messages.size(), 1u) << c.what;
    EXPECT_EQ(host.messages[0].first,
              "Error: Too many values at line 4 in /in/sheet.csv!\nFile not fully imported.")
        << c.what;
    EXPECT_TRUE(host.messages[0].second) << c.what;
  }
}

// A sheet's row of `count` fields as a spreadsheet saves it: engine Google, keyword
// `keyword`, bid max 0.50, target rank 3, the comment "fine" (column 25) and the state
// Inactive (column 50) where the row reaches them, every other field empty; `raw` puts a
// field as the file holds it at a column (from 1).
std::string SheetRow(int count, const std::string& keyword,
                     const std::vector<std::pair<int, std::string>>& raw = {}) {
  std::vector<std::string> fields(static_cast<size_t>(count), "");
  const auto put = [&](int column, const std::string& value) {
    if (column <= count) fields[static_cast<size_t>(column - 1)] = value;
  };
  put(1, "Google");
  put(2, "ann");
  put(5, keyword);
  put(6, "0.50");
  put(7, "3");
  put(25, "fine");
  put(50, "2");
  for (const auto& [column, value] : raw) put(column, value);
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  return line;
}

// Imports `lines` and checks the rule of a line that stops the import: exactly the items
// of the lines before it, each with its own values, then the one message, with the stop
// icon, naming `path` and the stopping line; no line after it is read.
void ExpectStopsAt(const std::deque<std::string>& lines,
                   const std::vector<std::pair<std::string, int>>& keptKeywordsAndCounts,
                   int stopLine, const char* format, const std::string& what) {
  SCOPED_TRACE(what);
  const std::string path = "/home/ann/sheets/bids 2.csv";
  ScriptedSource source(lines);
  RecordingHost host;
  BidList items;
  const CsvImportResult result = ImportCsv(source, 100000, path, items, host);
  EXPECT_EQ(result.added, static_cast<int>(keptKeywordsAndCounts.size()));
  EXPECT_EQ(result.lastLine, stopLine);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(source.read, stopLine);
  ASSERT_EQ(items.size(), keptKeywordsAndCounts.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [keyword, count] = keptKeywordsAndCounts[i];
    EXPECT_EQ(items[i]->GetKeyword(), keyword);
    EXPECT_EQ(items[i]->GetBidMaxText(), "0.50");
    EXPECT_EQ(items[i]->GetTargetRank(), 3);
    EXPECT_EQ(items[i]->GetBidMinEnabled(), Adapter(items[i]->GetEngineId())->GetBidMinEnabled());
    EXPECT_EQ(items[i]->GetComment(), count >= 25 ? "fine" : "");
    EXPECT_EQ(items[i]->GetState(), count >= 50 ? ItemState::Inactive : ItemState::Active);
  }
  std::string message = format;
  message.replace(message.find("%d"), 2, std::to_string(stopLine));
  message.replace(message.find("%s"), 2, path);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first, message);
  EXPECT_TRUE(host.messages[0].second);
}

// A spreadsheet saves a text that holds a quote in quotes, each quote doubled; the split
// ends such a field at the first "," after a quote of the text, so every later column would
// take its neighbour's value (the keyword's tail as the bid max, the bid max as the rank).
// Such a line stops the import at its own number, whatever its length; the lines before it
// stay, each with its own values.
TEST(CsvImportTest, AQuotedValueCutAtACommaStopsTheImportAtItsLine) {
  const char* kCut =
      "Error: A quoted value is cut at a comma at line %d in %s!\nFile not fully imported.";
  const std::string monitor = "\"5\"\" monitor, 27\"\"\"";  // 5" monitor, 27"
  const std::string client = "\"client said \"\"stop\"\", paused\"";
  // The shortest line the import takes, and the comment of a 40-column sheet.
  ExpectStopsAt({SheetRow(7, "one"), SheetRow(7, "two"), SheetRow(7, monitor)},
                {{"one", 7}, {"two", 7}}, 3, kCut, "7 columns, the keyword");
  ExpectStopsAt({SheetRow(40, "one"), "", SheetRow(40, "two", {{25, client}}), SheetRow(40, "x")},
                {{"one", 40}}, 3, kCut, "40 columns, the comment");
  ExpectStopsAt({SheetRow(62, "one"), "", SheetRow(62, "two"), SheetRow(62, monitor)},
                {{"one", 62}, {"two", 62}}, 4, kCut, "62 columns, the keyword");
  // Lines of many lengths, the cut value in the keyword, in the last column, in a column
  // after them (past the last column, among empty padding, for the long ones), and before
  // a field that a quote leaves open.
  for (int count : {7, 8, 9, 24, 25, 26, 40, 49, 50, 51, 61, 62, 63, 64, 70, 200}) {
    const std::string n = std::to_string(count);
    ExpectStopsAt(
        {SheetRow(count, "one"), SheetRow(count, "\"two, three\""), SheetRow(count, monitor)},
        {{"one", count}, {"two, three", count}}, 3, kCut, n + " columns, keyword");
    ExpectStopsAt({SheetRow(count, "one"), SheetRow(count, "k", {{count, client}})},
                  {{"one", count}}, 2, kCut, n + " columns, the last one");
    ExpectStopsAt({SheetRow(count, "one"), SheetRow(count + 5, "k", {{count + 3, "\"a\"\",b\""}})},
                  {{"one", count}}, 2, kCut, n + " columns, cut after them");
    ExpectStopsAt({SheetRow(count, "one"), SheetRow(count, monitor) + ",\"open"}, {{"one", count}},
                  2, kCut, n + " columns, then an open quote");
  }
}

// A spreadsheet pads every line to its widest one: a note typed into column 63 of row 3
// makes every row 63 fields long. Empty fields past the last column are ignored; a field
// there that holds anything stops the import at its line.
TEST(CsvImportTest, EmptyFieldsPastTheLastColumnAreIgnored) {
  const char* kTooMany = "Error: Too many values at line %d in %s!\nFile not fully imported.";
  ExpectStopsAt({SheetRow(63, "one"), SheetRow(63, "two"),
                 SheetRow(63, "three", {{63, "call back on Monday"}}), SheetRow(63, "four")},
                {{"one", 62}, {"two", 62}}, 3, kTooMany, "a padded sheet");
  // A sheet saved with every cell quoted pads with two quotes.
  const auto quoted = [](const std::string& row) {
    std::string line = "\"";
    for (char c : row) line += c == ',' ? std::string("\",\"") : std::string(1, c);
    return line + "\"";
  };
  ExpectStopsAt({quoted(SheetRow(63, "one")), quoted(SheetRow(63, "two")),
                 quoted(SheetRow(63, "three", {{63, "call back"}}))},
                {{"one", 62}, {"two", 62}}, 3, kTooMany, "a padded sheet, every cell quoted");

  struct Case {
    std::string past;  // the fields after column 62
    bool ignored;
  };
  const Case cases[] = {
      {",", true},
      {", ", true},
      {",\t, ,", true},
      {",\"\"", true},
      {",\" \t\"", true},
      {", \"\" ", true},
      {",\"\",\"\",", true},
      {"," + std::string(5000, ','), true},
      {",x", false},
      {",0", false},
      {", .", false},
      {",\"\"\"\"", false},
      {",\"\" x", false},
      {",\"x\"", false},
      {",\"\"\"  \"\"\"", false},
      {",\"", false},
      {",,,,,,,,,,,,,,,,,,,1", false},
      {"," + std::string(5000, ',') + "\"x\"", false},
  };
  for (const Case& c : cases) {
    Bump item;
    const CsvLineResult result = ReadCsvLine(SheetRow(62, "k") + c.past, item);
    if (c.ignored) {
      ASSERT_EQ(result, CsvLineResult::kOk) << c.past;
      EXPECT_EQ(item.GetKeyword(), "k");
      EXPECT_EQ(item.GetState(), ItemState::Inactive);
    } else {
      // A quote opened there and never closed is named as such.
      EXPECT_EQ(result, c.past == ",\"" ? CsvLineResult::kOpenQuote : CsvLineResult::kTooManyValues)
          << c.past;
    }
  }
}

// What the export writes never reads as a cut quoted value: lines of items of every
// engine, with quotes and commas in every text column, read back whole, and an export of
// the engines a file can name imports completely and writes again the same bytes.
TEST(CsvExportTest, AnExportOfEveryEngineReadsBackWithoutACutValue) {
  const std::string texts[] = {
      "5\" monitor, 27\"",
      "client said \"stop\", paused",
      "\"a\",b",
      "a,\"b\"",
      "\"",
      "\"\"",
      "a\"\",b",
      ",\"",
      "x,y",
      "\"x, y\" z",
      "say \"\"hi\"\", now",
      "plain",
  };
  BidList items;
  size_t at = 0;
  for (const EngineInfo& engine : kEngines) {
    auto item = FullItem();
    auto adapter = CreateBumpForEngine(engine.id, *item);
    const auto text = [&] { return texts[at++ % std::size(texts)]; };
    adapter->SetUserName(text());
    adapter->SetPassword(text());
    adapter->SetDomain(text());
    adapter->SetKeyword(text());
    adapter->SetAccountId(text());
    adapter->SetComment(text());
    adapter->SetKeywordId(text(), 1);
    adapter->SetCategory(text());
    adapter->SetCategoryId(text());
    adapter->SetRelativeDomain(text());
    adapter->SetNote(text());
    adapter->SetClientUserName(text());
    adapter->SetDeveloperToken(text());
    adapter->SetCampaignId(text());
    adapter->SetCampaignName(text());
    adapter->SetAdGroupId(text());
    adapter->SetAdGroupName(text());
    adapter->SetKeywordType(text());
    adapter->SetAccountName(text());
    adapter->SetMasterAccountId(text());
    const std::string line = FormatCsvLine(*adapter);
    const CsvSplit split = SplitCsvLine(line);
    EXPECT_EQ(split.cutField, 0) << line;
    EXPECT_EQ(split.fieldCount, kCsvColumnCount) << line;
    Bump back;
    EXPECT_EQ(ReadCsvLine(line, back),
              engine.id <= 31 ? CsvLineResult::kOk : CsvLineResult::kUnknownEngine)
        << line;
    if (engine.id <= 31) items.push_back(std::move(adapter));
  }
  ASSERT_EQ(items.size(), 30u);

  const auto dir =
      std::filesystem::temp_directory_path() / ("csv_engines_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "all.csv").string();
  const std::string again = (dir / "again.csv").string();
  std::string reason;
  ASSERT_EQ(ExportCsv(items, path, reason), CsvExport::kWritten) << reason;
  CsvFileSource source(path);
  RecordingHost host;
  BidList back;
  const CsvImportResult result = ImportCsv(source, source.Length(), path, back, host);
  EXPECT_TRUE(result.complete);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_EQ(back.size(), items.size());
  ASSERT_EQ(ExportCsv(back, again, reason), CsvExport::kWritten) << reason;
  const auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(again), bytes(path));
  std::filesystem::remove_all(dir);
}

// An independent reading of a line, written from the rules rather than from the reader's
// code: one walk over the line's characters. A field that begins with a quote is inside
// its quotes until the next quote, and then ends at the next ","; any other field ends at
// the next ","; a line that is empty or ends with "," ends with an empty field.
struct ModelField {
  std::string raw;  // as the split cuts it, quotes kept
  bool endsAtComma;
};
std::vector<ModelField> ModelSplit(const std::string& line) {
  std::vector<ModelField> fields;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    ModelField field{"", false};
    bool inside = line[i] == '"';
    size_t j = i;
    if (inside) field.raw += line[j++];
    for (; j < n; ++j) {
      if (inside) {
        field.raw += line[j];
        inside = line[j] != '"';
      } else if (line[j] == ',') {
        break;
      } else {
        field.raw += line[j];
      }
    }
    field.endsAtComma = j < n;
    fields.push_back(field);
    i = j + 1;
  }
  if (n == 0 || line.back() == ',') fields.push_back({"", false});
  return fields;
}

// A field that begins with a quote, read as a spreadsheet writes it, by runs of quotes
// after the opening one: a run of even length stands for half as many quotes of the text;
// the first run of odd length gives half of the rest and ends the quotes, and what follows
// stands as it is. `closed` is false when no such run comes.
struct SheetReading {
  std::string text;
  bool closed = false;
};
SheetReading ModelSheetReading(const std::string& raw) {
  SheetReading reading;
  size_t k = 1;
  while (k < raw.size()) {
    if (raw[k] != '"') {
      reading.text += raw[k++];
      continue;
    }
    const size_t end = std::min(raw.find_first_not_of('"', k), raw.size());
    const size_t run = end - k;
    reading.text.append(run / 2, '"');
    k = end;
    if (run % 2 == 1) {
      reading.closed = true;
      reading.text += raw.substr(k);
      break;
    }
  }
  return reading;
}

enum class Verdict { kCut, kOpen, kShort, kTooMany, kRead };
struct ModelLine {
  Verdict verdict;
  std::vector<std::string> fields;  // the first 62, as the reader takes them
  int count;
};
ModelLine ModelRead(const std::string& line) {
  // Padding: what is left without its blanks is nothing, or two quotes.
  const auto padding = [](std::string raw) {
    std::erase_if(raw, [](char c) { return c == ' ' || c == '\t'; });
    return raw.empty() || raw == "\"\"";
  };
  const std::vector<ModelField> split = ModelSplit(line);
  ModelLine model{Verdict::kRead, {}, static_cast<int>(split.size())};
  bool open = false;
  bool cut = false;
  bool beyond = false;
  for (size_t i = 0; i < split.size(); ++i) {
    const ModelField& f = split[i];
    std::string value = f.raw;
    if (!f.raw.empty() && f.raw[0] == '"') {
      // Still inside its quotes where it ends: at a "," it is cut; at the line's end the
      // line is open and the field stays as it stands.
      const SheetReading reading = ModelSheetReading(f.raw);
      if (!reading.closed && !f.endsAtComma) {
        open = true;
      } else {
        cut = cut || !reading.closed;
        value = reading.text;
      }
    }
    if (i < size_t{kCsvColumnCount})
      model.fields.push_back(value);
    else
      beyond = beyond || !padding(f.raw);
  }
  if (cut)
    model.verdict = Verdict::kCut;
  else if (open)
    model.verdict = Verdict::kOpen;
  else if (split.size() < size_t{kCsvRequiredColumns})
    model.verdict = Verdict::kShort;
  else if (beyond)
    model.verdict = Verdict::kTooMany;
  return model;
}

bool Agrees(Verdict verdict, CsvLineResult result) {
  switch (verdict) {
    case Verdict::kCut:
      return result == CsvLineResult::kCutQuote;
    case Verdict::kOpen:
      return result == CsvLineResult::kOpenQuote;
    case Verdict::kShort:
      return result == CsvLineResult::kNotEnoughValues || result == CsvLineResult::kSemicolons;
    case Verdict::kTooMany:
      return result == CsvLineResult::kTooManyValues;
    case Verdict::kRead:
      return result == CsvLineResult::kOk || result == CsvLineResult::kUnknownEngine ||
             result == CsvLineResult::kOutOfRange;
  }
  return false;
}

// A spreadsheet's cell: a text that holds ",", a quote or a line break in quotes, each
// quote doubled; every cell so when the sheet quotes all of them.
std::string SheetCell(const std::string& text, bool quoteAll) {
  if (!quoteAll && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string cell = "\"";
  for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

// Lines of the model above, the reader's verdict and fields against it: lines that
// spreadsheets save, exported lines, and both mutated at random (a fixed seed, so every
// run reads the same lines).
TEST(CsvModelTest, MutatedLinesReadAsTheModelReadsThem) {
  std::mt19937 random(20261214);
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string pieces[] = {"a", "b c", "5\"", "\"", ",", " 27", "\"\"", "x,y", "0.5", ""};
  const auto text = [&] {
    std::string t;
    for (size_t k = below(4); k > 0; --k) t += pieces[below(std::size(pieces))];
    return t;
  };
  const int kTextColumns[] = {2, 3, 4, 5, 11, 25, 36, 40, 41, 43, 51, 52, 55, 57, 60, 61};
  // A sheet's row of 7 to 70 cells (padded past 62 with empty cells), with texts of
  // `cellText` (random texts by default).
  const auto sheetRowOf = [&](std::vector<std::string>& cells, bool quoteAll,
                              const std::function<std::string()>& cellText) {
    cells.assign(7 + below(64), "");
    cells[0] = "Google";
    cells[5] = "0.50";
    cells[6] = "3";
    for (int column : kTextColumns)
      if (column <= static_cast<int>(cells.size()) && column <= kCsvColumnCount)
        cells[static_cast<size_t>(column - 1)] = cellText();
    std::string line;
    for (size_t c = 0; c < cells.size(); ++c)
      line += (c == 0 ? "" : ",") + SheetCell(cells[c], quoteAll);
    return line;
  };
  const auto sheetRow = [&](std::vector<std::string>& cells) {
    const bool quoteAll = below(4) == 0;
    return sheetRowOf(cells, quoteAll, text);
  };

  // Every row a spreadsheet saves either reads back cell for cell, or stops at a value
  // that a "," cut: never a row with its columns moved.
  int whole = 0;
  int cut = 0;
  for (int n = 0; n < 1500; ++n) {
    std::vector<std::string> cells;
    const std::string line = sheetRow(cells);
    Bump item;
    const CsvLineResult result = ReadCsvLine(line, item);
    EXPECT_TRUE(Agrees(ModelRead(line).verdict, result)) << line;
    if (result == CsvLineResult::kCutQuote) {
      ++cut;
      continue;
    }
    ASSERT_EQ(result, CsvLineResult::kOk) << line;
    ++whole;
    cells.resize(std::min<size_t>(cells.size(), kCsvColumnCount));
    EXPECT_EQ(SplitCsvLine(line).fields, cells) << line;
    EXPECT_EQ(item.GetKeyword(), platform::Trim(cells[4], " \t")) << line;
    EXPECT_EQ(item.GetBidMaxText(), "0.50") << line;
    EXPECT_EQ(item.GetTargetRank(), 3) << line;
  }
  EXPECT_GT(whole, 300);
  EXPECT_GT(cut, 300);

  // Mutated rows and exported lines: the reader agrees with the model line by line.
  std::vector<std::string> seeds;
  for (int engineId : {2, 10, 29, 31}) {
    auto item = Adapter(engineId);
    item->SetKeyword(text());
    item->SetComment(text());
    item->SetNote(text());
    item->SetCategory(text());
    seeds.push_back(FormatCsvLine(*item));
  }
  const std::string inserts[] = {"\"", ",", " ", "x", "1", "\"\"", ",\"", "\",", ",,,"};
  std::map<Verdict, int> seen;
  for (int n = 0; n < 3000; ++n) {
    std::vector<std::string> cells;
    std::string line = n % 3 == 0 ? seeds[below(seeds.size())] : sheetRow(cells);
    for (size_t m = 1 + below(3); m > 0; --m) {
      const size_t at = below(line.size() + 1);
      switch (below(5)) {
        case 0:
        case 1:
          line.insert(at, inserts[below(std::size(inserts))]);
          break;
        case 2:
          if (at < line.size()) line.erase(at, 1);
          break;
        case 3:
          line.resize(at);
          break;
        default:
          line += below(2) == 0 ? ",\"\"" : ",";
      }
    }
    const ModelLine model = ModelRead(line);
    ++seen[model.verdict];
    const CsvSplit split = SplitCsvLine(line);
    EXPECT_EQ(split.fieldCount, model.count) << line;
    EXPECT_EQ(split.cutField != 0, model.verdict == Verdict::kCut) << line;
    EXPECT_EQ(split.fields, model.fields) << line;
    Bump item;
    EXPECT_TRUE(Agrees(model.verdict, ReadCsvLine(line, item))) << line;
  }
  for (Verdict verdict :
       {Verdict::kCut, Verdict::kOpen, Verdict::kShort, Verdict::kTooMany, Verdict::kRead})
    EXPECT_GT(seen[verdict], 30) << static_cast<int>(verdict);

  // Sheets whose text cells hold line breaks, saved with CR LF or LF ends and read line by
  // line: each line reads as the model reads it, and a row with a break in a cell adds
  // nothing; the import stops at its first line, which ends inside that cell's quotes
  // (unless a "," cut a cell before), keeping the rows before it cell for cell.
  const std::string broken[] = {"a", "\"", "\"\"", "x\"y", "\n", "\r\n", "b\nc", "\"\n\""};
  const auto brokenText = [&] {
    std::string t;
    for (size_t k = below(4); k > 0; --k)
      t += below(2) == 0 ? broken[below(std::size(broken))] : pieces[below(std::size(pieces))];
    return t;
  };
  // The lines of a file as the import cuts it: at CR LF, LF or CR.
  const auto fileLines = [](const std::string& file) {
    std::deque<std::string> lines;
    std::string line;
    for (size_t i = 0; i < file.size(); ++i) {
      if (file[i] != '\r' && file[i] != '\n') {
        line += file[i];
        continue;
      }
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  };
  int stoppedOpen = 0;
  for (int n = 0; n < 1200; ++n) {
    const std::string end = below(2) == 0 ? "\r\n" : "\n";
    const bool quoteAll = below(4) == 0;
    std::string file;
    std::vector<std::vector<std::string>> rows(2 + below(3));
    std::vector<int> firstLines;  // each row's first line, from 1
    int lineCount = 0;
    for (std::vector<std::string>& cells : rows) {
      const std::string row = sheetRowOf(cells, quoteAll, brokenText);
      firstLines.push_back(lineCount + 1);
      lineCount += static_cast<int>(fileLines(row + end).size());
      file += row + end;
    }
    if (below(2) == 0) file.resize(file.size() - end.size());  // no end after the last row
    const std::deque<std::string> lines = fileLines(file);
    for (const std::string& line : lines) {
      Bump item;
      const ModelLine model = ModelRead(line);
      EXPECT_TRUE(Agrees(model.verdict, ReadCsvLine(line, item))) << line;
      EXPECT_EQ(SplitCsvLine(line).fields, model.fields) << line;
    }
    // The row the import stops at: the first with a break in a cell or a cut cell.
    size_t stopRow = 0;
    Verdict stopVerdict = Verdict::kRead;
    for (; stopRow < rows.size(); ++stopRow) {
      const bool breaks = std::any_of(rows[stopRow].begin(), rows[stopRow].end(),
                                      [](const std::string& cell) {
                                        return cell.find_first_of("\r\n") != std::string::npos;
                                      });
      stopVerdict = ModelRead(lines[static_cast<size_t>(firstLines[stopRow] - 1)]).verdict;
      if (breaks) {
        ASSERT_TRUE(stopVerdict == Verdict::kOpen || stopVerdict == Verdict::kCut) << file;
      }
      if (stopVerdict != Verdict::kRead) break;
    }
    ScriptedSource source(lines);
    RecordingHost host;
    BidList items;
    const CsvImportResult result = ImportCsv(source, file.size(), "f.csv", items, host);
    ASSERT_EQ(items.size(), stopRow) << file;
    for (size_t r = 0; r < stopRow; ++r) {
      std::vector<std::string> cells = rows[r];
      cells.resize(std::min<size_t>(cells.size(), kCsvColumnCount));
      EXPECT_EQ(SplitCsvLine(lines[static_cast<size_t>(firstLines[r] - 1)]).fields, cells) << file;
      EXPECT_EQ(items[r]->GetKeyword(), platform::Trim(cells[4], " \t")) << file;
    }
    if (stopRow == rows.size()) {
      EXPECT_TRUE(result.complete) << file;
      continue;
    }
    EXPECT_FALSE(result.complete) << file;
    EXPECT_EQ(result.lastLine, firstLines[stopRow]) << file;
    ASSERT_EQ(host.messages.size(), 1u) << file;
    EXPECT_EQ(host.messages[0].first.find(stopVerdict == Verdict::kOpen
                                              ? "Error: A quoted cell is not closed at line "
                                              : "Error: A quoted value is cut at a comma at line "),
              0u)
        << file;
    stoppedOpen += stopVerdict == Verdict::kOpen;
  }
  EXPECT_GT(stoppedOpen, 200);
}

TEST(CsvImportTest, AQuoteLeftOpenStopsTheImportAtItsLine) {
  // 52 lines, the second with a quote never closed: line 1 is imported, the import stops at
  // line 2 with its message, and no later line is read into any field.
  std::deque<std::string> lines = {"Google,a,p,d,first,1,1", "Google,b,p,d,\"open,1,1"};
  for (int i = 3; i <= 52; ++i) lines.push_back("Google,c,p,d,later" + std::to_string(i) + ",1,1");
  ScriptedSource source(lines);
  RecordingHost host;
  BidList items;
  const CsvImportResult result = ImportCsv(source, 5000, "f.csv", items, host);
  EXPECT_EQ(result.added, 1);
  EXPECT_EQ(result.lastLine, 2);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(source.read, 2);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Settings(*items[0]).find("later"), std::string::npos);
  EXPECT_EQ(items[0]->GetKeyword(), "first");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first,
            "Error: A quoted cell is not closed at line 2 in f.csv; each item must be on one "
            "line!\nFile not fully imported.");
  EXPECT_TRUE(host.messages[0].second);
}

TEST(CsvImportTest, CancelKeepsWhatWasReadAndSmallFilesShowWholePercents) {
  const std::string line = "Google,a,p,d,k,1,1";  // 18 bytes
  ScriptedSource source({line, line, line, line});
  RecordingHost host;
  int asked = 0;
  host.cancel = [&] { return ++asked > 2; };
  BidList items;
  const CsvImportResult result = ImportCsv(source, 4 * 18 + 8, "f.csv", items, host);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(source.read, 2);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.progress, (std::vector<int>{22, 45, 100}));  // 80 bytes: read * 100 / 80

  EXPECT_EQ(ImportProgress(500, 1000), 50);
  EXPECT_EQ(ImportProgress(1099, 1099), 100);
  EXPECT_EQ(ImportProgress(0, 0), 100);

  EXPECT_STREQ(WordingFor(true).caption, "File Merge");
  EXPECT_STREQ(WordingFor(true).progressTitle, "Merging...");
  EXPECT_STREQ(WordingFor(false).chooserTitle, "Select file to import");
}

TEST(CsvImportTest, AFailedReadStopsTheImportAndKeepsWhatCameBefore) {
  ScriptedSource source({"Google,a,p,d,one,1,1", "", "Google,b,p,d,two,1,1"}, EIO);
  RecordingHost host;
  BidList items;
  const CsvImportResult result = ImportCsv(source, 5000, "/in/bids.csv", items, host);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.lastLine, 4);
  EXPECT_FALSE(result.complete);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first,
            "Error: Read failure at line 4 in /in/bids.csv: Input/output error!\n"
            "File not fully imported.");
  EXPECT_TRUE(host.messages[0].second);
}

// A file in a folder of its own, removed with the folder.
class CsvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("csv_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& bytes) {
    const std::string path = (dir_ / "in.csv").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // The keywords imported from `bytes`, then the message, if any.
  std::string Import(const std::string& bytes, std::size_t maxLine = kDefaultMaxCsvLineBytes) {
    const std::string path = Write(bytes);
    CsvFileSource source(path);
    EXPECT_TRUE(source.IsOpen());
    RecordingHost host;
    BidList items;
    ImportCsv(source, source.Length(), "f.csv", items, host, maxLine);
    std::string out;
    for (const auto& item : items) out += item->GetKeyword() + "|";
    for (const auto& message : host.messages) out += message.first;
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(CsvFileTest, LineEndsAndEncodingsOfAFile) {
  const std::string one = "Google,a,p,d,one,1,1";
  const std::string two = "Google,b,p,d,two,1,1";
  const std::string kOpen2 =
      "Error: A quoted cell is not closed at line 2 in f.csv; each item must be on one line!\n"
      "File not fully imported.";
  const std::string kMark = "Error: A byte-order mark inside the text at line ";
  const std::string kMarkEnd =
      " in f.csv (only the file's start may hold one)!\nFile not fully imported.";
  struct Case {
    std::string bytes;
    std::string imported;
  };
  const Case cases[] = {
      {one + "\r" + two + "\r", "one|two|"},  // CR alone ends a line
      {one + "\r\n\r\n" + two, "one|two|"},
      {one + "\n\r" + two + "\r\n\r" + one, "one|two|one|"},  // LF CR: a blank line between
      // A spreadsheet's cell with a line break: one line is one item, so the import stops
      // at the line that leaves its quote open, whatever line end follows.
      {one + "\r\nGoogle,a,p,d,\"two\r\nlines\",1,1\r\n" + two + "\r\n", "one|" + kOpen2},
      {one + "\nGoogle,a,p,d,\"two\nlines\",1,1\n" + two, "one|" + kOpen2},
      {one + "\rGoogle,a,p,d,\"two\rlines\",1,1\r" + two, "one|" + kOpen2},
      // A byte-order mark before a blank first line leaves a blank line.
      {"\xEF\xBB\xBF\r\n" + one + "\r\n", "one|"},
      {"\xEF\xBB\xBF\"Google\",a,p,d,one,1,1", "one|"},
      // Two of them, or one at the start of a later line, are named as such.
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + one, kMark + "1" + kMarkEnd},
      {one + "\r\n\xEF\xBB\xBF" + two, "one|" + kMark + "2" + kMarkEnd},
      // A semicolon-separated file gets a message that names the separator.
      {"Google;a;p;d;one;0,5;1\r\n",
       "Error: The values at line 1 in f.csv are separated by \";\", not by \",\"!\nFile not "
       "fully imported."},
      {"\xFF\xFEG\0o\0", "Error: UTF-16 text at line 1 in f.csv!\nSave the file as CSV in "
                          "UTF-8 or Windows-1252. File not imported."},
      {std::string("G\0o\0o\0g\0", 8), "Error: UTF-16 text at line 1 in f.csv!\nSave the "
                                         "file as CSV in UTF-8 or Windows-1252. File not imported."},
      // Without a byte-order mark and with a blank first line: found on the next line.
      {std::string("\r\0\n\0G\0o\0", 8), "Error: UTF-16 text at line 2 in f.csv!\nSave the "
                                            "file as CSV in UTF-8 or Windows-1252. File not imported."},
  };
  for (const Case& c : cases) EXPECT_EQ(Import(c.bytes), c.imported) << c.bytes;
}

// A spreadsheet's cell with a line break in it, such as a comment typed with a break after
// a quoted word, is saved in quotes with its quotes doubled and the break as it stands. The
// line that holds the cell's first part ends inside the cell's quotes: the import stops at
// that line and adds nothing of it, whatever the text before the break holds, in any
// column, with either line end, with a byte-order mark, with or without a final line end;
// the rows before it stay as they are.
TEST_F(CsvFileTest, ARowWithALineBreakInACellStopsTheImportAtItsFirstLine) {
  static constexpr const char* kOpen =
      "Error: A quoted cell is not closed at line %d in f.csv; each item must be on one "
      "line!\nFile not fully imported.";
  static constexpr const char* kCut =
      "Error: A quoted value is cut at a comma at line %d in f.csv!\nFile not fully imported.";
  struct Text {
    std::string before;  // the cell's text before the break and after it
    std::string after;
    const char* message = kOpen;
  };
  const Text texts[] = {
      {"client said \"stop\"", "until May"},  // a doubled quote just before the break
      {"5\" monitor", "27\""},
      {"\"quoted\" first", "x"},
      {"no quotes", "here"},
      {"", "after an empty first part"},
      {"a \"b\" c,d", "e", kCut},  // a "," after a quote cuts the cell first
  };
  const auto quoted = [](const std::string& text) {
    std::string cell = "\"";
    for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
  };
  for (const Text& text : texts)
    for (int column : {1, 25, 62})
      for (const std::string end : {"\r\n", "\n"})
        for (const bool mark : {false, true})
          for (const bool finalEnd : {false, true})
            for (size_t at : {0, 1, 2}) {  // the broken row's place among three rows
              const std::string cell = quoted(text.before + end + text.after);
              std::string file = mark ? "\xEF\xBB\xBF" : "";
              std::string imported;
              const char* keywords[] = {"one", "two", "three"};
              for (size_t row = 0; row < 3; ++row) {
                file += row == at ? SheetRow(62, keywords[row], {{column, cell}})
                                  : SheetRow(62, keywords[row]);
                if (row < 2 || finalEnd) file += end;
                if (row < at) imported += std::string(keywords[row]) + "|";
              }
              std::string message = text.message;
              message.replace(message.find("%d"), 2, std::to_string(at + 1));
              EXPECT_EQ(Import(file), imported + message)
                  << "column " << column << (mark ? ", a mark" : "")
                  << (finalEnd ? ", a final end" : "") << ": " << file;
            }
}

TEST_F(CsvFileTest, NoLineIsLongerThanTheLimitAndCancelActsWithinOne) {
  const std::string one = "Google,a,p,d,one,1,1\r\n";
  const std::string commas(300 * 1024, ',');
  EXPECT_EQ(Import(one + "Google,b,p,d,two,1,1" + commas + "\r\n", 256 * 1024),
            "one|Error: Line too long at line 2 in f.csv!\nFile not fully imported.");
  // An open quote gathers no later line: its own line is named, whatever follows.
  EXPECT_EQ(Import(one + "Google,b,p,d,\"two\r\n" + std::string(200, 'x') + "\r\nmore", 128),
            "one|Error: A quoted cell is not closed at line 2 in f.csv; each item must be on "
            "one line!\nFile not fully imported.");
  // The line too long is the one named, after a blank line too.
  EXPECT_EQ(Import(one + "\r\nGoogle,b,p,d,two,1,1" + std::string(200, 'x') + "\r\n", 128),
            "one|Error: Line too long at line 3 in f.csv!\nFile not fully imported.");
  // Under the limit the long line is read whole: its empty fields beyond the columns are
  // ignored, a value among them stops it.
  EXPECT_EQ(Import(one + "Google,b,p,d,two,1,1" + commas), "one|two|");
  EXPECT_EQ(Import(one + "Google,b,p,d,two,1,1" + commas + "x"),
            "one|Error: Too many values at line 2 in f.csv!\nFile not fully imported.");

  const std::string path = Write(one + "Google,b,p,d,two,1,1" + commas + "\r\n" + one);
  CsvFileSource source(path);
  RecordingHost host;
  int asked = 0;
  host.cancel = [&] { return ++asked > 2; };  // the third question comes inside line 2
  BidList items;
  const CsvImportResult result = ImportCsv(source, source.Length(), path, items, host);
  EXPECT_EQ(result.added, 1);
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(host.messages.empty());
  ASSERT_GE(host.progress.size(), 3u);
  EXPECT_LT(host.progress[host.progress.size() - 2], 100);  // shown within the long line
}

TEST_F(CsvFileTest, OnlyPlainFilesAreOpenedAndAFailedReadIsTold) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_.string(), fifo, std::string("/dev/zero")}) {
    CsvFileSource source(path);
    EXPECT_FALSE(source.IsOpen()) << path;
    EXPECT_STREQ(source.Refused(), "not a plain file") << path;
  }
  CsvFileSource missing((dir_ / "missing.csv").string());
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Refused(), nullptr);
  EXPECT_EQ(missing.Error(), ENOENT);

  // A plain file that cannot be read.
  CsvFileSource memory("/proc/self/mem");
  ASSERT_TRUE(memory.IsOpen());
  RecordingHost host;
  BidList items;
  const CsvImportResult result = ImportCsv(memory, memory.Length(), "m", items, host);
  EXPECT_EQ(result.added, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].first,
            "Error: Read failure at line 1 in m: Input/output error!\nFile not fully imported.");
}

TEST(CsvExportTest, TheLargestAmountTheSheetAcceptsReadsBackWhole) {
  // The largest amount the sheet accepts: one cent more is refused there.
  double largest = 0;
  ASSERT_EQ(ReadAmount("21474836.47", largest), "");
  EXPECT_NE(ReadAmount("21474836.48", largest), "");
  for (int engineId : {29, 10}) {  // two decimals, and three for BrainFox
    const auto item = Adapter(engineId);
    item->SetBidMax(largest);
    item->SetBidMin(largest);
    item->SetMinimumGap(largest);
    item->SetSecondaryBidMax(largest);
    item->SetBidPad(largest);
    item->SetReservedRateA(largest);
    item->SetReservedRateB(largest);
    const auto back = ReadBack(FormatCsvLine(*item));
    EXPECT_EQ(Settings(*back), Settings(*item)) << engineId;
    EXPECT_EQ(back->GetBidMax(), largest);
    EXPECT_EQ(back->GetSecondaryBidMax(), largest);
  }
}

TEST(CsvExportTest, WritesThroughAPrivateReplacementAndReadsBack) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("csv_export_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bids.csv").string();
  std::ofstream(path) << "old content that is longer than the new one, by far, by far, by far";
  ::chmod(path.c_str(), 0644);

  BidList items = BumpList{FullItem(), Adapter(10), Adapter(31)};
  std::size_t told = 0;
  std::string reason;
  ASSERT_EQ(ExportCsv(items, path, reason, [&](std::size_t written) {
              told = written;
              return true;
            }),
            CsvExport::kWritten);
  EXPECT_EQ(told, items.size());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  CsvFileSource source(path);
  ASSERT_TRUE(source.IsOpen());
  RecordingHost host;
  BidList back;
  const CsvImportResult result = ImportCsv(source, source.Length(), path, back, host);
  EXPECT_TRUE(result.complete);
  ASSERT_EQ(back.size(), items.size());
  items[0]->SetComment("first line second");
  items[0]->SetKeyword("red \"shoes\"  cheap");
  items[0]->SetAdGroupName("Boots");
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(Settings(*back[i]), Settings(*items[i]));

  // A folder that is not there: the failure is told before any line is made, and nothing
  // is written.
  int looks = 0;
  EXPECT_EQ(ExportCsv(items, (dir / "missing" / "x.csv").string(), reason,
                      [&](std::size_t) { return ++looks > 0; }, CsvExportPieces{1}),
            CsvExport::kFailed);
  EXPECT_EQ(looks, 0);
  EXPECT_EQ(reason, std::strerror(ENOENT));
  EXPECT_FALSE(CsvFileSource((dir / "missing" / "x.csv").string()).IsOpen());
  EXPECT_EQ(ExportFailedText((dir / "missing" / "x.csv").string(), reason),
            "The items were not exported.\n" + (dir / "missing" / "x.csv").string() +
                ": No such file or directory");

  EXPECT_EQ(WithCsvExtension("/home/a/bids"), "/home/a/bids.csv");
  EXPECT_EQ(WithCsvExtension("/home/out.old/bids"), "/home/out.old/bids");
  EXPECT_EQ(WithCsvExtension("/home/a/bids.txt"), "/home/a/bids.txt");
  std::filesystem::remove_all(dir);
}

// An export writes its file as it goes, a piece at a time (a piece ends on its lines or on
// its time), into a temporary file beside the chosen one, and looks (keepGoing) after each
// piece and once more when the whole file is on the disk, before it takes the chosen one's
// place. Stopped at any of those looks (by a signal to end), also at the last, it leaves the
// file it would have replaced as it was, byte for byte, and nothing of the export beside
// it; a file that was not there is not made.
TEST(CsvExportTest, AStoppedExportLeavesTheFileAsItWas) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("csv_export_stopped_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bids.csv").string();
  const std::string old = "the user's own file\r\n";
  std::ofstream(path, std::ios::binary) << old;
  ::chmod(path.c_str(), 0644);
  const BidList items = BumpList{FullItem(), Adapter(10), Adapter(31)};
  std::vector<std::string> lines;
  for (const auto& item : items) lines.push_back(FormatCsvLine(*item));
  const auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  // What the export has written at a look: the one file beside the chosen one.
  const auto written = [&] {
    std::vector<std::filesystem::path> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename() != "bids.csv") temporaries.push_back(entry.path());
    return temporaries.size() == 1 ? read(temporaries[0]) : "files beside: " + std::to_string(temporaries.size());
  };
  // A piece of one line, or of a thousand that ends on its time: a clock that moves a
  // piece's time each time it is read. No look while the file goes to the disk (the looks
  // then are another test's).
  auto clock = WorkSlices::Clock::time_point{};
  const CsvExportPieces byLines{.lines = 1, .waitLook = kNoWaitLook};
  const CsvExportPieces byTime{1000, std::chrono::milliseconds(6),
                               [&] { return clock += std::chrono::milliseconds(6); },
                               kNoWaitLook};
  for (const CsvExportPieces& pieces : {byLines, byTime}) {
    // Three pieces of one line, then the look before the file is put in place.
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
      SCOPED_TRACE(stopAt);
      int looks = 0;
      std::string reason;
      EXPECT_EQ(ExportCsv(items, path, reason,
                          [&](std::size_t count) {
                            ++looks;
                            const int made = std::min(looks, 3);
                            EXPECT_EQ(count, static_cast<std::size_t>(made));
                            // Every line made so far is in the file, and no more.
                            EXPECT_EQ(written(), EncodeCsvFile(std::vector<std::string>(lines.begin(), lines.begin() + made)));
                            return looks < stopAt;
                          },
                          pieces),
                CsvExport::kStopped);
      EXPECT_EQ(looks, stopAt);
      EXPECT_EQ(read(path), old);
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
      EXPECT_EQ(names(), std::vector<std::string>{"bids.csv"});
    }
  }
  const std::string missing = (dir / "new.csv").string();
  std::string reason;
  EXPECT_EQ(ExportCsv(items, missing, reason, [](std::size_t) { return false; }), CsvExport::kStopped);
  EXPECT_EQ(names(), std::vector<std::string>{"bids.csv"});
  EXPECT_EQ(NotExportedText(missing), "The items were not exported to " + missing + ".");
  std::filesystem::remove_all(dir);
}

// The file's encoding is decided on the lines as they come: Windows-1252 while it carries
// them all, else UTF-8. A line that needs UTF-8 after lines of ASCII alone goes on in the
// same file; one after a line that was given Windows-1252 bytes begins the file again from
// its first line, in UTF-8, and the first try leaves nothing behind. Either way the file is
// the one a whole-file encoding gives. What the looks are told (the progress bar) only
// grows: the second writing has the rest of the way from where the first stood.
TEST(CsvExportTest, ALineThatNeedsUtf8WritesTheFileAgainOnlyAfterOtherBytes) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("csv_export_utf8_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bids.csv").string();
  const auto item = [](const char* keyword) {
    auto made = Adapter(29);
    made->SetKeyword(keyword);
    return made;
  };
  struct Case {
    const char* name;
    BumpList items;
    std::vector<std::size_t> told;
  } cases[] = {
      {"ASCII, then Cyrillic", {item("plain"), item("also plain"), item("\xD0\x96")}, {1, 2, 3, 3}},
      {"café, then Cyrillic", {item("caf\xC3\xA9"), item("plain"), item("\xD0\x96")}, {1, 2, 2, 2, 3, 3}},
      {"café alone", {item("caf\xC3\xA9"), item("plain")}, {1, 2, 2}},
      {"café, then Cyrillic last of ten",
       {item("caf\xC3\xA9"), item("a"), item("b"), item("c"), item("d"), item("e"), item("f"),
        item("g"), item("h"), item("\xD0\x96")},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> told;
    std::string reason;
    ASSERT_EQ(ExportCsv(c.items, path, reason,
                        [&](std::size_t done) {
                          told.push_back(done);
                          return true;
                        },
                        CsvExportPieces{.lines = 1, .waitLook = kNoWaitLook}),
              CsvExport::kWritten)
        << reason;
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    std::vector<std::string> lines;
    for (const auto& made : c.items) lines.push_back(FormatCsvLine(*made));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              EncodeCsvFile(lines));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"bids.csv"});
  }
  std::filesystem::remove_all(dir);
}

// The export's waits for the disk do not hold the thread it runs on: the file's flush and,
// after the rename, the folder's run elsewhere while the export looks on (the window's loop
// turns), each flush here blocking until it has seen looks. A stop at a look during the
// file's flush (a signal to end) leaves the file as it was, byte for byte, and nothing
// beside it; the folder is then not flushed.
TEST(CsvExportTest, TheWaitsForTheDiskAreElsewhereWhileTheExportLooksOn) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("csv_export_flush_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "bids.csv").string();
  const std::string old = "the user's own file\r\n";
  const BidList items = BumpList{FullItem(), Adapter(10), Adapter(31)};
  std::vector<std::string> lines;
  for (const auto& item : items) lines.push_back(FormatCsvLine(*item));
  const auto read = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      found.push_back(entry.path().filename().string());
    return found;
  };
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped during the flush" : "written");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    SlowDisk disk;
    disk.stopInFlush = stop;
    std::vector<std::size_t> told;
    std::string reason;
    const CsvExport result = ExportCsv(items, path, reason, [&](std::size_t done) {
      told.push_back(done);
      return disk.Look();
    });
    const std::vector<SlowDisk::Flush> flushes = disk.Flushes();
    ASSERT_EQ(flushes.size(), stop ? 1u : 2u);
    for (std::size_t i = 0; i < flushes.size(); ++i) {
      SCOPED_TRACE(flushes[i].folder ? "the folder's flush" : "the file's flush");
      EXPECT_EQ(flushes[i].folder, i == 1);
      EXPECT_FALSE(flushes[i].onLookingThread);
      EXPECT_GE(flushes[i].looks, SlowDisk::kTurns);
    }
    // Every look during the waits tells the whole way.
    EXPECT_GE(told.size(), 1u + SlowDisk::kTurns);
    EXPECT_TRUE(std::all_of(told.begin(), told.end(),
                            [&](std::size_t done) { return done == items.size(); }));
    EXPECT_EQ(names(), std::vector<std::string>{"bids.csv"});
    if (stop) {
      EXPECT_EQ(result, CsvExport::kStopped);
      EXPECT_EQ(read(), old);
    } else {
      EXPECT_EQ(result, CsvExport::kWritten) << reason;
      EXPECT_EQ(read(), EncodeCsvFile(lines));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvory::ui

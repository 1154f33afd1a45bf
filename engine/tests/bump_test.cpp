/*
 * Tests a single ad item type: how its copy treats each field, its defaults, status publishing and
 * truncation, settings merge, report file names and snapshot formatting, plus the engine-name
 * table, URL encoding and the record types. The copy test is table-driven: each FieldRule writes a
 * distinctive value into a Probe, and the Show overloads turn every field into text so values of
 * any type can be compared. Each fixture test holds a ScopedProfile for its whole run. Tests that
 * depend on dates pin TZ with ScopedEnv and the clock with ScopedClock, so local times and
 * "yesterday" come out the same on every machine.
 */
#include "engine/bump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <type_traits>

#include "engine/engine_names.h"
#include "engine/hex.h"
#include "engine/records.h"
#include "engine/texts.h"
#include "engine/tests/bump_probe.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

using testing::Local;
using testing::Probe;
using testing::ScopedEnv;
using testing::ScopedProfile;

// Streams any printable value into a string. The overloads below take precedence for atomics,
// enums, small integers and owning pointers, which either have no stream operator or would print
// the wrong thing.
template <typename T>
std::string Show(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
template <typename T>
std::string Show(const std::atomic<T>& value) {
  // Loads the atomic once and shows the plain value, so an atomic field compares like an ordinary
  // one.
  return Show(value.load());
}
template <typename T>
requires std::is_enum_v<T> std::string Show(const T& value) {
  return Show(static_cast<int>(value));
}
// A std::uint8_t would stream as a character, not a number, so it is widened to int first.
std::string Show(std::uint8_t value) {
  return Show(static_cast<int>(value));
}
// Only the element count is shown. A source holding one Account reads "list of 1" and a new item
// "list of 0", so a copy passes as equal when its list has the same length, whatever the elements
// are.
template <typename T>
std::string Show(const std::vector<std::unique_ptr<T>>& list) {
  return "list of " + Show(list.size());
}
// Owning pointers show only whether they are set, so a copy that builds its own object still
// matches the source.
template <typename T>
std::string Show(const std::unique_ptr<T>& p) {
  return p ? "set" : "null";
}
template <typename T>
std::string Show(const std::shared_ptr<T>& p) {
  return p ? "set" : "null";
}
// Records whose position, bid, domain and detail are all zero or empty are skipped. A list resized
// to four with one filled record therefore shows just that record, and its length has no effect on
// the text.
std::string Show(const std::vector<CListingRecord>& entries) {
  std::string out;
  for (const CListingRecord& e : entries)
    if (e.position || e.bid || !e.domain.empty() || !e.detail.empty())
      out += Show(e.position) + "/" + Show(e.bid) + "/" + e.domain + "/" + e.detail + ";";
  return out;
}
std::string Show(const ShownListings& shown) {
  std::string out;
  // Shows every slot's shown flag and bid, comma-separated, over the full Size().
  for (int i = 0; i < shown.Size(); ++i)
    out += Show(shown.IsShown(i)) + "/" + Show(shown.Bid(i)) + ",";
  return out;
}

// Taken means the copy holds the source's value. Reset and New both mean the copy reads like a
// newly built item; the copy test checks them the same way.
enum class Copy { Taken, Reset, New };

struct FieldRule {
  // Field name as text, used in SCOPED_TRACE to tell which row failed.
  const char* name;
  Copy copy;
  std::function<void(Probe&)> change;  // gives the field a value no new item has
  std::function<std::string(const Probe&)> show;
};

// Builds a FieldRule from a field name: the name is stringized, the first lambda assigns the value
// to the Probe's field, and the second shows it. For Taken rows the value must differ from a new
// item's value, or the copy test fails on EXPECT_NE.
#define RULE(copy, field, value)                                                         \
  FieldRule {                                                                            \
#field, Copy::copy,                                                                  \
        [](Probe & p) { p.field = value; }, [](const Probe& p) { return Show(p.field); } \
  }

// One row per copyable field of the item. Every change is applied to one source before the copy is
// made, so each row's value has to be distinct from the new-item default on its own terms.
std::vector<FieldRule> Rules() {
  return {
      RULE(Taken, notifyWindow, 77u),
      RULE(Taken, stopped, 1),
      RULE(Reset, secondaryActive, 1),
      RULE(Taken, engineName, "Google"),
      RULE(Taken, userName, "user"),
      RULE(Taken, password, "secret"),
      RULE(Taken, domain, "shop.example"),
      RULE(Taken, state, ItemState::Watch),
      RULE(Taken, targetRank, 4),
      RULE(Taken, bidMax, 2.5),
      RULE(Taken, bidMin, 0.2),
      RULE(Taken, bidMinEnabled, 1),
      RULE(Taken, keyword, "blue widgets"),
      RULE(Taken, primaryEnabled, 0),
      RULE(Taken, primaryHours, 3),
      RULE(Taken, primaryMinutes, 7),
      RULE(Taken, primaryReserved, 9),
      RULE(Taken, startDelayEnabled, 1),
      RULE(Taken, startDelayHours, 2),
      RULE(Taken, startDelayMinutes, 11),
      RULE(Taken, gapSurfingEnabled, 1),
      RULE(Taken, rankRange, 3),
      RULE(Taken, currentTargetRank, 6),
      RULE(Taken, allDay, 0),
      RULE(Taken, activeFrom, 1000),
      RULE(Taken, activeTo, 2000),
      RULE(Taken, secondaryEnabled, 1),
      RULE(Taken, secondaryHours, 5),
      RULE(Taken, secondaryMinutes, 13),
      RULE(Taken, secondaryTargetRank, 7),
      RULE(Taken, secondaryBidMax, 0.75),
      RULE(Taken, activeDays, 42),
      RULE(Taken, changesToday, 12),
      RULE(Taken, changesDay, 12345),
      RULE(New, automatedRun, 1),
      RULE(Taken, watchdogEnabled, 1),
      RULE(Taken, watchdogHours, 4),
      RULE(Taken, watchdogMinutes, 44),
      RULE(Taken, fullUrlMatch, 1),
      RULE(Taken, bidPadEnabled, 1),
      RULE(Taken, bidPad, 0.05),
      RULE(Taken, strategy, BidStrategy::AutoBidder),
      RULE(Taken, relativeEnabled, 1),
      RULE(Taken, relativeDomain, "rival.example"),
      RULE(Taken, relativeAbove, 0),
      RULE(Taken, clientUserName, "client"),
      RULE(Taken, developerToken, "token"),
      RULE(Taken, adapterText1, "work 1"),
      RULE(Taken, sessionKey, "session"),
      RULE(Taken, adapterText2, "work 2"),
      RULE(Taken, statusCode, StatusCode::OutOfReach),
      RULE(Taken, running, 1),
      RULE(Taken, startDelayArmed, 1),
      RULE(Taken, notifyMessage, 2000u),
      RULE(Taken, progressMessage, 2001u),
      FieldRule{"listings", Copy::New,
                [](Probe& p) {
                  // Resizing to four and filling only index 3 gives both a length and a record
                  // that a new item lacks.
                  p.listings.resize(4);
                  p.listings[3].Set(4, 0.42, "rival.example", "title");
                },
                [](const Probe& p) { return Show(p.listings); }},
      RULE(Taken, listingCount, 4),
      RULE(Taken, ownRank, 2),
      RULE(New, averagePosition, 2.5),
      RULE(Taken, ownBid, 0.61),
      RULE(Taken, newBid, 0.62),
      RULE(Taken, clicks, 10),
      RULE(Taken, cost, 3.5),
      RULE(Taken, conversions, 2),
      RULE(Taken, impressions, 300),
      RULE(Taken, keywordType, "Broad"),
      FieldRule{"shownListings", Copy::New, [](Probe& p) { p.shownListings.Show(7, 0.3); },
                [](const Probe& p) { return Show(p.shownListings); }},
      RULE(Reset, bidderBelowFound, 1),
      RULE(Reset, bidBelow, 0.33),
      RULE(Taken, automationCountdown, 17),
      RULE(Taken, watchdogCountdown, 18),
      RULE(New, watchdogPending, 1),
      RULE(Taken, formOptionIndex, 3),
      RULE(Taken, changed, 1),
      RULE(Taken, engineId, 29),
      RULE(Taken, useAccountId, 1),
      RULE(Taken, accountId, "12345"),
      RULE(Taken, masterAccountId, "m-1"),
      RULE(Taken, comment, "a comment"),
      RULE(Taken, note, "a note"),
      RULE(Taken, category, "Shoes"),
      RULE(Taken, categoryId, "c-9"),
      RULE(Taken, campaignId, "k-1"),
      RULE(Taken, campaignName, "Spring"),
      RULE(Taken, adGroupId, "g-1"),
      RULE(Taken, adGroupName, "Group"),
      RULE(Taken, minimumGap, 0.04),
      RULE(Taken, dropBackEnabled, 1),
      RULE(Taken, dropBackRank, 5),
      RULE(Reset, dropBackActive, 1),
      RULE(Taken, keywordIdValid, 1),
      RULE(Taken, keywordId, "kw-1"),
      RULE(New, toolId, "tool"),
      RULE(New, apiVersion, "V6"),
      RULE(New, xmlJobPending, 1),
      RULE(New, xmlJob, OpGetKeywords),
      RULE(New, adapterText3, "report"),
      RULE(New, reportDownloadUrl, "https://reports.example/1"),
      FieldRule{"reportItems", Copy::New,
                [](Probe& p) {
                  // Static, so the pointer stays valid after the lambda returns and beyond the
                  // test; only its nullness is compared.
                  static std::vector<Bump*> items;
                  p.reportItems = &items;
                },
                [](const Probe& p) { return Show(p.reportItems != nullptr); }},
      FieldRule{"accountList", Copy::New,
                [](Probe& p) { p.accountList.push_back(std::make_unique<Account>()); },
                [](const Probe& p) { return Show(p.accountList); }},
      FieldRule{"categoryList", Copy::New,
                [](Probe& p) { p.categoryList.push_back(std::make_unique<Category>()); },
                [](const Probe& p) { return Show(p.categoryList); }},
      FieldRule{"campaignList", Copy::New,
                [](Probe& p) { p.campaignList.push_back(std::make_unique<Campaign>()); },
                [](const Probe& p) { return Show(p.campaignList); }},
      FieldRule{"adGroupList", Copy::New,
                [](Probe& p) { p.adGroupList.push_back(std::make_unique<AdGroup>()); },
                [](const Probe& p) { return Show(p.adGroupList); }},
      FieldRule{"creativeList", Copy::New,
                [](Probe& p) { p.creativeList.push_back(std::make_unique<Creative>()); },
                [](const Probe& p) { return Show(p.creativeList); }},
      FieldRule{"keywordList", Copy::New,
                [](Probe& p) { p.keywordList.push_back(std::make_unique<Keyword>()); },
                [](const Probe& p) { return Show(p.keywordList); }},
      RULE(Reset, changeQueued, 1),
      RULE(Reset, inWorkQueue, 1),
      RULE(Taken, minimumInterval, 59),
      RULE(Taken, offerType, 1),
      RULE(Taken, advancedMatch, 1),
      RULE(Taken, reservedOption, 0),
      RULE(Taken, reservedRateA, 0.2),
      RULE(Taken, reservedRateB, 0.3),
      RULE(Taken, autotune, 0),
      RULE(Taken, dayRange, 30),
      RULE(New, statsDaySpan, 5),
      RULE(Taken, accountName, "Main account"),
      FieldRule{"changeEvent", Copy::New, [](Probe& p) { p.OpenChangeEvent(); },
                [](const Probe& p) { return Show(p.changeEvent); }},
      RULE(Taken, status, "Raise the bid."),
      // Every adapter's constructor sets its own.
      RULE(New, minIncrement, 0.05),
      RULE(New, dailyChangeLimit, 24),
      RULE(New, adapterMinimumInterval, 9),
  };
}
#undef RULE

// Every fixture test gets a ScopedProfile member that is built before the test body and destroyed
// after it.
class BumpTest : public ::testing::Test {
 protected:
  ScopedProfile profile_;
};

// Every field is changed on one source, the source is copied, and each field of the copy is
// compared with the source and with a new item according to its rule.
TEST_F(BumpTest, CopyTakesResetsOrRenewsEachFieldByItsRule) {
  // Built first, so it takes the lowest serial number of the items in this test.
  Probe fresh;
  Probe source;
  auto rules = Rules();
  // All changes are applied before the copy, so one copy covers every row.
  for (const FieldRule& rule : rules) rule.change(source);
  // The cast makes the copy go through a constructor taking const Bump& rather than Probe's own
  // copy constructor.
  Probe copy(static_cast<const Bump&>(source));
  for (const FieldRule& rule : rules) {
    SCOPED_TRACE(rule.name);
    if (rule.copy == Copy::Taken) {
      EXPECT_EQ(rule.show(copy), rule.show(source));
      // This guard makes sure the row's value really tells a copied field apart from a default
      // one.
      EXPECT_NE(rule.show(copy), rule.show(fresh)) << "the rule's value must differ from new";
    } else {
      // Reset and New rows must read exactly as in a new item, whatever the source held.
      EXPECT_EQ(rule.show(copy), rule.show(fresh));
    }
  }
  // The copy keeps the source's serial number; a new item takes the next one.
  EXPECT_EQ(copy.GetItemId(), source.GetItemId());
  // Serials: fresh n, source n+1, copy also n+1 because it takes none, so next gets n+2, which is
  // source plus one.
  Probe next;
  EXPECT_EQ(next.GetItemId(), source.GetItemId() + 1);
}

TEST_F(BumpTest, NewItemReadsAsTheDocumentedDefaults) {
  // With UTC and a clock fixed at 1700000000, the day counter and the local dates below are the
  // same on every machine.
  ScopedEnv tz("TZ", "UTC0");
  platform::ScopedClock clock([] { return std::time_t{1700000000}; });
  Bump item;
  BumpSnapshot s = item.Snapshot();
  EXPECT_EQ(s.status, " ");
  EXPECT_EQ(s.statusCode, StatusCode::Reset);
  EXPECT_EQ(s.engineId, 2);
  EXPECT_EQ(s.ownRank, kRankNotFound);
  EXPECT_EQ(s.ownBidText, "0.05");
  EXPECT_EQ(s.clicks, -1);
  EXPECT_EQ(s.automationCountdown, 240);
  EXPECT_EQ(s.watchdogCountdown, 60);
  // The changes-day field takes the clock's value at construction.
  EXPECT_EQ(item.GetChangesDay(), 1700000000);
  EXPECT_EQ(item.GetActiveFrom(), Local(1984, 12, 2, 8, 0, 0));
  EXPECT_EQ(item.GetActiveTo(), Local(1984, 12, 2, 16, 0, 0));
  EXPECT_EQ(item.GetActiveDays(), 127);
  EXPECT_EQ(item.GetMinimumInterval(), 29);
  EXPECT_EQ(item.GetNotifyMessage(), kFirstUserMessage);
  EXPECT_EQ(item.GetRankCheckUrl(), " ");
  EXPECT_EQ(item.GetSearchUrl(), " ");
  // A new item returns false from both operations. It is not a duplicate of itself when it is the
  // only entry in the list.
  EXPECT_FALSE(item.Execute(OpCheckRank));
  EXPECT_FALSE(item.RunXmlJob());
  EXPECT_FALSE(item.IsDuplicate(std::vector<Bump*>{&item}));
}

TEST_F(BumpTest, NewItemsTakeTheDefaultActivePeriodOfTheTimeZoneInForce) {
  // Back to a zone seen before, and the system's own zone (TZ unset), last.
  for (const char* zone : {"UTC0", "EST5EDT", "JST-9", "UTC0", static_cast<const char*>(nullptr)}) {
    ScopedEnv tz("TZ", zone);
    Bump item;
    EXPECT_EQ(item.GetActiveFrom(), Local(1984, 12, 2, 8, 0, 0)) << (zone ? zone : "unset");
    EXPECT_EQ(item.GetActiveTo(), Local(1984, 12, 2, 16, 0, 0)) << (zone ? zone : "unset");
  }
}

// SetStatus and NotifyChanged each post one message to the sink, with the configured message id
// and zero parameters. SetStatusText only stores the text, so exactly two messages arrive.
TEST_F(BumpTest, SetStatusPostsTheReplyMessageToTheItemsSink) {
  platform::RecordingSink sink;
  Bump item;
  item.SetNotifyWindow(sink.id());
  item.SetNotifyMessage(1100);

  item.SetStatus("Checking status...");
  item.NotifyChanged();
  item.SetStatusText("Error: Could not connect to SE.");  // stored, not published

  EXPECT_EQ(sink.Messages(),
            (std::vector<platform::Message>{{sink.id(), 1100, 0, 0}, {sink.id(), 1100, 0, 0}}));
  EXPECT_EQ(item.GetStatus(), "Error: Could not connect to SE.");
  // TakeChanged reports the changed flag and clears it, so a second call reads 0.
  EXPECT_EQ(item.TakeChanged(), 1);
  EXPECT_EQ(item.TakeChanged(), 0);
}

// A status is still stored and flagged as changed both when no window was ever set and when the
// window's sink has been destroyed.
TEST_F(BumpTest, SetStatusWithoutALiveSinkStoresTheTextAndPostsNothing) {
  Bump unset;
  unset.SetStatus("Pending...");
  EXPECT_EQ(unset.GetStatus(), "Pending...");
  EXPECT_EQ(unset.TakeChanged(), 1);

  Bump gone;
  {
    // The sink lives only inside the block, so the item keeps an id whose receiver is gone.
    platform::RecordingSink sink;
    gone.SetNotifyWindow(sink.id());
  }                           // the window closed
  gone.SetStatus("Stopped");  // dropped by the notifier, no crash
  EXPECT_EQ(gone.GetStatus(), "Stopped");
  EXPECT_EQ(gone.TakeChanged(), 1);
}

// A status is one line of a few hundred characters whatever it is given, by either way
// in: the line breaks of a megabyte of an engine's words become blanks, and its start is
// kept, cut between whole characters, with "...".
TEST_F(BumpTest, AStatusIsOneLineOfAFewHundredCharacters) {
  // The input has CR LF, tab and LF breaks, then is filled past a megabyte with a three-byte
  // character.
  std::string words = "line one\r\nline two\tand\n";
  while (words.size() < (1u << 20)) words += "\xE2\x82\xAC";
  // CR LF becomes one blank, and tab and LF each become one blank, giving a 22-byte ASCII prefix.
  std::string shown = "line one line two and ";
  while (shown.size() < 22 + 3 * (texts::kMaxStatusCharacters - 3 - 22)) shown += "\xE2\x82\xAC";
  shown += "...";
  // Both ways in apply the same limit, whether or not the status is published.
  for (const bool published : {true, false}) {
    SCOPED_TRACE(published ? "SetStatus" : "SetStatusText");
    Bump item;
    if (published)
      item.SetStatus(words);
    else
      item.SetStatusText(words);
    EXPECT_EQ(item.GetStatus(), shown);
  }
  Bump item;
  // A text exactly at the limit is kept whole, with no "...".
  const std::string fits(texts::kMaxStatusCharacters, 'a');
  item.SetStatus(fits);
  EXPECT_EQ(item.GetStatus(), fits);
}

TEST_F(BumpTest, SettersThatDoMoreThanStore) {
  Bump item;
  // Setting the target rank also sets the current target; setting the rank range leaves it alone.
  item.SetTargetRank(4);
  EXPECT_EQ(item.GetCurrentTargetRank(), 4);
  item.SetRankRange(3);  // stores only
  EXPECT_EQ(item.GetCurrentTargetRank(), 4);
  item.SetTargetRank(2);
  item.SetGapSurfingEnabled(1);
  EXPECT_EQ(item.GetCurrentTargetRank(), 2);

  // With the valid flag 0, the id is stored as empty instead of the given text.
  item.SetKeywordId("kw-77", 1);
  EXPECT_EQ(item.GetKeywordId(), "kw-77");
  item.SetKeywordId("kw-78", 0);
  EXPECT_EQ(item.GetKeywordId(), "");
}

// The table must have exactly ids 2–31 and 500–513, 44 rows with unique display names. Ids outside
// those ranges have an empty name.
TEST(EngineNames, OneRowPerEngineIdAndNoOther) {
  std::set<int> ids;
  std::set<std::string> names;
  for (const EngineInfo& engine : kEngines) {
    ids.insert(engine.id);
    names.insert(engine.displayName);
  }
  std::set<int> expected;
  for (int id = 2; id <= 31; ++id) expected.insert(id);
  for (int id = 500; id <= 513; ++id) expected.insert(id);
  EXPECT_EQ(ids, expected);
  // Equal set size and row count means no display name is repeated.
  EXPECT_EQ(names.size(), kEngines.size());

  struct Case {
    int id;
    const char* name;
  } cases[] = {{29, "Google"},   {2, "MIVA US"}, {500, "Yahoo"},    {513, "Yahoo Ch"},
               {10, "BrainFox"}, {31, "MSN"},    {501, "Yahoo Uk"}, {28, "7Search"},
               {1, ""},          {32, ""},       {499, ""},         {514, ""}};
  for (const Case& c : cases) EXPECT_EQ(Bump::GetEngineDisplayName(c.id), c.name) << c.id;
}

// Letters, digits and $-_.!*'(), pass through unchanged. Every other byte, including +, /, ~, NUL
// and bytes of 0x80 and above, becomes % and two uppercase hex digits.
TEST(UrlEncode, KeepsTheSafeSetAndEncodesEveryOtherByteInUpperCaseHex) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"blue widgets", "blue%20widgets"},
      {"a&b=c", "a%26b%3Dc"},
      {"it's (new), ok", "it's%20(new),%20ok"},
      {"$-_.!*", "$-_.!*"},
      {"a+b/c~d", "a%2Bb%2Fc%7Ed"},
      {"caf\xE9", "caf%E9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"AZaz09", "AZaz09"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bump::UrlEncode(c.in), c.out) << c.in;
  // Digits 10–15 map to uppercase letters, matching the %XX output above.
  EXPECT_EQ(ToHexDigit(0), '0');
  EXPECT_EQ(ToHexDigit(9), '9');
  EXPECT_EQ(ToHexDigit(10), 'A');
  EXPECT_EQ(ToHexDigit(15), 'F');
}

// The clock sits at 1 March 2010, so yesterday crosses the month end to 28 February, since 2010
// has no leap day.
class ReportFileNameTest : public BumpTest {
 protected:
  ScopedEnv tz_{"TZ", "UTC0"};
  platform::ScopedClock clock_{[] { return Local(2010, 3, 1, 12, 0, 0); }};
};

TEST_F(ReportFileNameTest, NamesYesterdaysReportByEngineAndAccount) {
  Bump item;
  item.SetEngineName("Yahoo Uk");
  item.SetUserName("shop");
  item.SetUseAccountId(1);
  // The name is engine, account part and yesterday's date. With the account flag on but no account
  // id yet, the user name is used; once an id is set it replaces the user name, and turning the
  // flag off brings the user name back.
  EXPECT_EQ(item.MakeReportFileName(), "Yahoo Uk_shop_2010_02_28.csv");
  item.SetAccountId("778");
  EXPECT_EQ(item.MakeReportFileName(), "Yahoo Uk_778_2010_02_28.csv");
  item.SetUseAccountId(0);
  EXPECT_EQ(item.MakeReportFileName(), "Yahoo Uk_shop_2010_02_28.csv");
}

// Separators and control bytes in engine or user names turn into underscores. For example
// "a\nb\x01c\x7F" becomes "a_b_c_", and no name may start with a dot.
TEST_F(ReportFileNameTest, HostileNamesNeverLeaveTheReportFolder) {
  struct Case {
    const char* engine;
    std::string user;
    const char* expected;
  } cases[] = {
      {"Yahoo Uk", "../../etc/cron.d/x", "Yahoo Uk____.._etc_cron.d_x_2010_02_28.csv"},
      {"Yahoo Uk", "..\\..\\x", "Yahoo Uk____.._x_2010_02_28.csv"},
      {"..", "/abs", "____abs_2010_02_28.csv"},
      {"Yahoo Uk",
       std::string("a\nb\x01"
                   "c\x7F",
                   6),
       "Yahoo Uk_a_b_c__2010_02_28.csv"},
  };
  const std::filesystem::path folder = "/reports";
  for (const Case& c : cases) {
    Bump item;
    item.SetEngineName(c.engine);
    item.SetUserName(c.user);
    std::string name = item.MakeReportFileName();
    SCOPED_TRACE(c.user);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\\'), std::string::npos);
    EXPECT_NE(name.front(), '.');
    // Joining the name to the folder and normalizing must leave the folder as its parent, so no
    // ".." part can lead out of it.
    EXPECT_EQ((folder / name).lexically_normal().parent_path(), folder);
    EXPECT_EQ(name, c.expected);
  }
}

// Fields that differ between before and after are copied into the item, fields the edit left alone
// keep the item's own values, and the keyword is kept even when it was edited.
TEST_F(BumpTest, MergeTakesOnlyWhatTheEditChanged) {
  Bump item;
  item.SetKeyword("mine");
  item.SetBidMax(3.0);
  item.SetComment("keep me");
  item.SetTargetRank(5);
  item.SetWatchdogHours(2);  // countdown 120

  Bump before;
  // The edit starts as a copy of before, so only the setters called below count as changes.
  Bump after(before);
  after.SetKeyword("other");       // never merged
  after.SetDomain("new.example");  // changed
  after.SetBidMin(0.25);           // changed
  after.SetActiveDays(62);         // changed
  after.SetWatchdogMinutes(30);    // changed, stored without reloading the countdown

  item.MergeSettings(before, after);
  EXPECT_EQ(item.GetKeyword(), "mine");
  EXPECT_EQ(item.GetBidMax(), 3.0);
  EXPECT_EQ(item.GetComment(), "keep me");
  EXPECT_EQ(item.GetDomain(), "new.example");
  EXPECT_EQ(item.GetBidMin(), 0.25);
  EXPECT_EQ(item.GetActiveDays(), 62);
  EXPECT_EQ(item.GetWatchdogMinutes(), 30);
  // The countdown still holds the 120 set by the hours change before the merge.
  EXPECT_EQ(item.Snapshot().watchdogCountdown, 120);
  EXPECT_EQ(item.GetCurrentTargetRank(), 5);

  // A change of gap surfing or rank range resets the current target to this item's own.
  Bump gapAfter(before);
  gapAfter.SetRankRange(4);
  // This merge runs inside the item's WithResults callback. The current target ends as the item's
  // own 5, not anything taken from the edit.
  item.WithResults([&] { item.MergeSettings(before, gapAfter); });
  EXPECT_EQ(item.GetRankRange(), 4);
  EXPECT_EQ(item.GetCurrentTargetRank(), 5);
}

// A changed primary or secondary interval below the item's minimum of 29 minutes is raised to
// 0:29. Intervals at or above it, such as 0:29 or 1:05, are kept.
TEST_F(BumpTest, MergeRaisesAChangedIntervalToTheMinimumInterval) {
  struct Case {
    int hours, minutes;
    int expectHours, expectMinutes;
  } cases[] = {
      {0, 10, 0, 29},  // below the minimum of 29
      {0, 5, 0, 29},  {0, 29, 0, 29}, {1, 5, 1, 5}, {2, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hours << ":" << c.minutes);
    Bump item;  // minimumInterval 29
    Bump before;
    // Before holds 0:30 and 8:00, so every case, 0:29 included, differs from before and is merged.
    before.SetPrimaryHours(0);
    before.SetPrimaryMinutes(30);
    before.SetSecondaryHours(8);
    Bump after(before);
    after.SetPrimaryHours(c.hours);
    after.SetPrimaryMinutes(c.minutes);
    after.SetSecondaryHours(c.hours);
    after.SetSecondaryMinutes(c.minutes);
    item.MergeSettings(before, after);
    EXPECT_EQ(item.GetPrimaryHours(), c.expectHours);
    EXPECT_EQ(item.GetPrimaryMinutes(), c.expectMinutes);
    EXPECT_EQ(item.GetSecondaryHours(), c.expectHours);
    EXPECT_EQ(item.GetSecondaryMinutes(), c.expectMinutes);
  }
  // The minimum comes from the item's own field, also when it spans hours.
  Probe item;
  // A minimum of 150 turns an edited 0:20 into 150 minutes, read back as 2 hours 30 minutes.
  item.minimumInterval = 150;
  Bump before;
  Bump after(before);
  after.SetPrimaryMinutes(20);
  item.MergeSettings(before, after);
  EXPECT_EQ(item.GetPrimaryHours(), 2);
  EXPECT_EQ(item.GetPrimaryMinutes(), 30);
}

// An engine whose money has three decimals.
class ThousandthsBump : public Bump {
 public:
  // Formats the maximum bid with three decimals; Snapshot picks this up through the virtual call.
  std::string GetBidMaxText() const override { return platform::Money3(GetBidMax()); }
};

TEST_F(BumpTest, SnapshotShowsMoneyThroughTheItemsOwnFormatters) {
  ThousandthsBump item;
  item.SetBidMax(0.125);
  item.SetBidPad(0.5);
  // Only the overridden text changes: the bid pad keeps two decimals ("0.50"), while the maximum
  // bid shows "0.125".
  BumpSnapshot s = item.Snapshot();
  EXPECT_EQ(s.bidMaxText, "0.125");
  EXPECT_EQ(s.bidPadText, "0.50");
  EXPECT_EQ(s.listingBidTexts[0], "0.00");
  // Out-of-range listing indices, -1 and kLandscapeSize, read as zero.
  EXPECT_EQ(item.GetListingBid(-1), 0.0);
  EXPECT_EQ(item.GetListingShown(kLandscapeSize), 0);
}

// New records start with engine 2, target rank 1, maximum bid 0.05, no content match, empty text,
// and nothing selected.
TEST(Records, NewRecordsStartAsTheWizardExpects) {
  Keyword keyword;
  EXPECT_EQ(keyword.GetEngineId(), 2);
  EXPECT_EQ(keyword.GetTargetRank(), 1);
  EXPECT_EQ(keyword.GetBidMax(), 0.05);
  EXPECT_EQ(keyword.GetContentMatch(), 0);
  EXPECT_EQ(keyword.GetText(), "");

  Campaign campaign;
  AdGroup group;
  EXPECT_EQ(campaign.selected + campaign.wizardSelected + group.selected + group.wizardSelected, 0);
  campaign.SetWizardSelected(1);
  group.SetWizardSelected(1);
  // TakeWizardSelection copies the wizard's choice into the selected flag.
  campaign.TakeWizardSelection();
  group.TakeWizardSelection();
  EXPECT_EQ(campaign.GetSelected(), 1);
  EXPECT_EQ(group.GetSelected(), 1);

  Authorization login;
  EXPECT_EQ(login.GetValid(), 0);
  login.SetValid(1);
  EXPECT_EQ(login.GetValid(), 1);
}

}  // namespace
}  // namespace halvory

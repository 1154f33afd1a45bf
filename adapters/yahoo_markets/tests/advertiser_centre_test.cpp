// The advertiser centre of the Yahoo markets: its forms and paths, its page readers, the
// change-bid pages and the activity-report cycle against the centre's fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adapters/yahoo_markets/advertiser_centre.h"
#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/http/url.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/yahoo_centre_fake.h"

namespace halvory {
namespace {

using fakes::CapturedRequest;
using fakes::FakeServer;
using fakes::ScriptedReply;
using testing::Local;
using testing::ScopedEnv;
using testing::TempDir;

// The sign-in form as the centre takes it, with the fields that differ per login and
// market left to the caller.
std::string LoginGolden(const std::string& user, const std::string& password,
                        const std::string& logIn) {
  // User, password and submit value are spliced in as given, so callers pass them already
  // percent-encoded; the fixed fields must match LoginFormBody byte for byte.
  return "UserName=" + user +
         "&%5FD%3AUserName=+"
         "&%5FPN%3AUserName=0%3Atext%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EuserName"
         "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=main%2Fwelcome%2Ejhtml"
         "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=+"
         "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage=0%3Ahidden%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EsuccessPage"
         "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=admin%2FsearchAdvertiserArea%2Ejhtml"
         "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=+"
         "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage=0%3Ahidden%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EadminPage"
         "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=%2Fs%2Fdtc%2Fcenter%2Ferror%2FshoppingAcctOnly%2Ejhtml"
         "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=+"
         "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage=0%3Ahidden%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2EshoppingPage"
         "&%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=" +
         password +
         "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=+"
         "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword=0%3Apassword%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Epassword"
         "&Log+In=" +
         logIn +
         "&%5FD%3ALog+In=+"
         "&%5FPN%3ALog+In=%2D10%3Asubmit%3A%2Fgo2%2Fdirectraffic%2Fhandler%2FLoginFormHandler%2Elogin";
}

// A market item whose centre fields a test may set and read.
class CentreItem : public BumpYahooMarket {
 public:
  // Both lookups are dereferenced, so engineId has to name an engine and a market that are in the
  // tables.
  explicit CentreItem(int engineId, const std::string& user = fakes::kCentreUser,
                      const std::string& password = fakes::kCentrePassword)
      : BumpYahooMarket(Source(user, password), *FindEngine(engineId),
                        *FindYahooMarket(engineId)) {}

  // formOptionIndex is the list option that kOpPostSubmitFields steps when a page lacks the
  // keyword's row; ChangeBidPagesKeepTheListingIdAndStepTheOption reads it.
  int OptionIndex() const { return Read(formOptionIndex); }
  void SetOptionIndex(int index) { Write(formOptionIndex, index); }
  void SetNewBid(double bid) { Write(newBid, bid); }
  int KeywordIdValid() const { return Read(keywordIdValid); }

 private:
  // The source fixes the second account, the fake's keyword and keyword id "55501"; tests check
  // that these survive the centre ops unchanged.
  static Bump Source(const std::string& user, const std::string& password) {
    Bump source;
    source.SetUserName(user);
    source.SetPassword(password);
    source.SetAccountId(fakes::kCentreSecondAccount);
    source.SetKeyword(fakes::kCentreKeyword);
    source.SetKeywordId("55501", 1);
    return source;
  }
};

// --- Forms and paths -------------------------------------------------------------------

TEST(CentreForms, ValuesThatNeedEncodingAreEncodedInEveryForm) {
  // Each value is used as user and password at once; spaces come out as %20 and not as +, the
  // characters "$-_.!*'()," stay as they are, and an empty value stays empty.
  struct Case {
    std::string value;
    std::string encoded;
  };
  const Case cases[] = {
      {"ann", "ann"},
      {"a&b=c", "a%26b%3Dc"},  // would split the form into more fields
      {"two words+plus", "two%20words%2Bplus"},
      {"100%", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"$-_.!*'(),", "$-_.!*'(),"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centre::LoginFormBody(c.value, c.value, kFrCentre),
              LoginGolden(c.encoded, c.encoded, "Login"))
        << c.value;
    // The field name in the literal is 53 characters long, so the substring covers that name, the
    // encoded value and the '&' after it; for "a&b=c" that is 53 + 9 + 1 = 63 characters.
    EXPECT_EQ(centre::AccountChoiceBody(c.value).substr(0, 53 + c.encoded.size() + 1),
              "%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=" + c.encoded + "&")
        << c.value;
    // Only the accountID part of the report path is checked; the session "S1" and the day taken
    // from time 0 play no part.
    const std::string report = centre::ReportPath("S1", c.value, platform::LocalTime(0));
    EXPECT_NE(report.find("&accountID=" + c.encoded + "&beginDate="), std::string::npos)
        << c.value;
  }
}

// --- Entry page ------------------------------------------------------------------------

TEST(CentreEntryPage, TakesTheIdOfTheSignInFormLineOnly) {
  struct Case {
    const char* line;
    std::optional<std::string> id;
  };
  // An id is taken only from a line that holds the lower-case login form tag up to its closing
  // '>'; it runs from ";jsessionid=" to the next "?", is empty when "?" follows at once, and there
  // is none when no "?" follows.
  const Case cases[] = {
      {"<form name=login method=post action=\"/s/dtc/center/;jsessionid=Ab.9-x?_DARGS=/l\">",
       "Ab.9-x"},
      // A "?" before the id does not end it: the id runs to the "?" after it.
      {"<form name=login method=post action=\"/s/dtc/center/?m=1;jsessionid=Q7?_DARGS\">",
       "Q7"},
      {"  <td><form name=login method=post action=/x;jsessionid=Z?a>", "Z"},
      {"<form name=login method=post action=\"/x;jsessionid=?\">", ""},
      // The tag split over two lines: neither line is the form's line.
      {"<form name=login method=post action=\"/s/dtc/center/;jsessionid=Ab9?_DARGS=/l\"", {}},
      {"  method=post>", {}},
      {"<form name=login method=post action=\"/x;jsessionid=Ab9\">", {}},
      {"<form name=login method=post action=\"/s/dtc/center/\">", {}},
      {"<FORM NAME=login method=post action=\"/x;jsessionid=Ab9?q\">", {}},
      {"<a href=\"/x;jsessionid=Ab9?q\">", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(centre::SessionIdOfLine(ReplyText(c.line)), c.id) << c.line;
}

// Letters, digits and . - _ ( ) ! * ' pass; an empty id, '/', a blank, '%', ';', '?', '#', '"' or
// non-ASCII bytes fail.
TEST(CentreEntryPage, OnlyIdsThatMayStandInAPathAreSafe) {
  for (const char* id : {"Ab.9-x", "x_(1)!*'", "0"}) EXPECT_TRUE(centre::IsSafeSessionId(id)) << id;
  for (const char* id : {"", "a/b", "a b", "a%2F", "a;b", "a?b", "a#b", "a\"b", "caf\xC3\xA9"})
    EXPECT_FALSE(centre::IsSafeSessionId(id)) << id;
}

// --- Account page ----------------------------------------------------------------------

TEST(CentreAccountPage, ReadsSignInAndTheCurrentAccount) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool signedIn;
    std::optional<std::string> account;
    size_t linesRead;
  };
  const std::string select = "<select name=\"/go2/directraffic/gui/Lobby.currentAccount\">";
  // Take returns true once it has read the selected option on the line right after the select
  // marker, and lines counts how many lines were fed up to that point. "Logout" counts in any case
  // and on any line, the account comes back in lower case, and an option without "&nbsp;" gives no
  // account.
  const Case cases[] = {
      {"signed in first: ends at the option",
       {"<a href=x>Logout</a>", select, "<option value=\"77\" selected>77&nbsp;Main</option>",
        "never read"},
       true, "77", 3},
      {"logout further down",
       {select, "<option value=\"77\" selected>77&nbsp;Main</option>", "<a>LOGOUT</a>"},
       true, "77", 3},
      {"no logout", {select, "<option value=\"77\" selected>77&nbsp;Main</option>"}, false, "77", 2},
      {"mixed case, kept in lower case",
       {"<a>LogOut</a>", "<SELECT NAME=\"/Go2/Lobby.CurrentAccount\">",
        "<OPTION VALUE=\"AB12\" SELECTED>AB12&NBSP;Shop</OPTION>"},
       true, "ab12", 3},
      {"selected option not right under the marker",
       {"logout", select, "<option value=\"1\">1&nbsp;a</option>",
        "<option value=\"77\" selected>77&nbsp;Main</option>"},
       true, std::nullopt, 4},
      {"no option end", {"logout", select, "<option value=\"77\" selected>77</option>"}, true,
       std::nullopt, 3},
  };
  for (const Case& c : cases) {
    centre::AccountPageReader reader;
    size_t read = 0;
    for (const std::string& line : c.lines) {
      ++read;
      if (reader.Take(ReplyText(line))) break;
    }
    EXPECT_EQ(reader.SignedIn(), c.signedIn) << c.name;
    EXPECT_EQ(reader.Account(), c.account) << c.name;
    EXPECT_EQ(read, c.linesRead) << c.name;
  }
}

// --- Change-bid pages ------------------------------------------------------------------

constexpr char kIndexRow[] =
    "<td><font face=\"verdana,sans-serif\" size=1>Blue Widgets<input type=hidden name=\"i1\">";
// This row differs from kIndexRow only in the unquoted font face, and each reader accepts just its
// own page's form of the row.
constexpr char kChangeRow[] =
    "<td><font face=verdana,sans-serif size=1>Blue Widgets<input type=hidden name=\"i1\">";
// The bid input cell of a listing row; the readers take the name, and BidValueReader also takes
// the value, out of it.
std::string Box(const std::string& name, const std::string& value) {
  return "<td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text name=\"" + name +
         "\" value=\"" + value + "\" size=\"5\"></td>";
}

TEST(CentreChangeBidPages, IndexPageGivesTheBoxNameAfterTheKeywordsRow) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool rowFound;
    bool optionSeen;
    std::optional<std::string> inputName;
  };
  const std::string option3 = "<option value=\"3\" selected>3</option>";
  // The keyword is matched in any case, the line right after the row is skipped, and the first box
  // start after that decides: a box cut short or without a value gives no name, and later boxes
  // are not tried. An unindented "loaded search listings" comment in any case ends the search,
  // while an indented one does not. optionSeen holds when the selected option equals the reader's
  // option 3.
  const Case cases[] = {
      {"the line after the row is passed over",
       {kIndexRow, Box("skipped", "1.00"), "<td>x</td>", Box("K77", "0.50")}, true, false, "k77"},
      {"mixed case row and keyword",
       {"<TD><FONT FACE=\"Verdana,Sans-Serif\" SIZE=1>BLUE widgets<INPUT TYPE=HIDDEN NAME=x>", "",
        Box("Box1", "0.50")},
       true, false, "box1"},
      {"row written for the change-bids page", {kChangeRow, "", Box("K77", "0.50")}, false,
       false, std::nullopt},
      {"the expected page without the row", {option3, "<td>other</td>"}, false, true,
       std::nullopt},
      {"end of the listings first", {kIndexRow, "", "<!-- LOADED search listings -->",
        Box("K77", "0.50")}, true, false, std::nullopt},
      {"an indented end is no end", {kIndexRow, "", "  <!-- loaded search listings -->",
        Box("K77", "0.50")}, true, false, "k77"},
      {"box end before its start",
       {kIndexRow, "",
        "\" size=\"5\"><td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text "
        "name=\"K77"},
       true, false, std::nullopt},
      {"a box without a value has no name",
       {kIndexRow, "",
        "<td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text name=\"K77\" "
        "size=\"5\">",
        Box("K78", "0.50")},
       true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    centre::BidIndexReader reader("Blue Widgets", 3);
    for (const std::string& line : c.lines)
      if (reader.Take(ReplyText(line))) break;
    EXPECT_EQ(reader.RowFound(), c.rowFound) << c.name;
    EXPECT_EQ(reader.OptionSeen(), c.optionSeen) << c.name;
    EXPECT_EQ(reader.InputName(), c.inputName) << c.name;
  }
}

TEST(CentreChangeBidPages, ChangeBidsPageConfirmsOnlyTheExactValue) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool confirmed;
    bool mismatch;
  };
  // The value must equal "0.50" as text, so "0.5" is a mismatch; a later exact box still confirms
  // and leaves mismatch set, and a box without a value ends reading with neither flag.
  const Case cases[] = {
      {"shown as formatted", {kChangeRow, "", Box("k1", "0.50")}, true, false},
      {"0.5 is not 0.50", {kChangeRow, "", Box("k1", "0.5")}, false, true},
      {"a later box confirms", {kChangeRow, "", Box("k1", "0.40"), Box("k2", "0.50")}, true, true},
      {"the line after the row is passed over", {kChangeRow, Box("k1", "0.50")}, false, false},
      {"the index page's row is not this page's", {kIndexRow, "", Box("k1", "0.50")}, false,
       false},
      {"end of the listings", {kChangeRow, "", "<!-- loaded search listings -->",
        Box("k1", "0.50")}, false, false},
      {"a box without a value ends it",
       {kChangeRow, "",
        "<td align=center bgcolor=#0066cc bordercolor=#0066cc><input type=text name=\"k1\" "
        "size=\"5\">",
        Box("k2", "0.50")},
       false, false},
  };
  for (const Case& c : cases) {
    centre::BidValueReader reader("blue WIDGETS", "0.50");
    for (const std::string& line : c.lines)
      if (reader.Take(ReplyText(line))) break;
    EXPECT_EQ(reader.Confirmed(), c.confirmed) << c.name;
    EXPECT_EQ(reader.Mismatch(), c.mismatch) << c.name;
  }
}

// --- Against the centre's fake -----------------------------------------------------------

class CentreFixture : public ::testing::Test {
 protected:
  // The constructor body runs after every member is built, so profile_ exists for the fake and for
  // the report folder setting.
  CentreFixture() {
    RegisterYahooMarketAdapters();
    fakes_ = fakes::StartEngineFakes({fakes::YahooCentreFake(control_)}, *profile_);
    profile_->WriteString("Settings", "reportPath", reports_.path());
  }

  FakeServer& Server() { return *fakes_.front().server; }

  // The steps the centre saw, by the op that sends each.
  std::vector<int> Steps() {
    // Each captured request maps to the op that sends it: 3 is a GET of the bare entry path, 4 a
    // POST to the sign-in path, 5 the change-bid page, 6 the account choice, 16 the report and 13
    // the sign-out; anything else is -1, so an unexpected request shows up in the expected list.
    std::vector<int> steps;
    for (const CapturedRequest& r : Server().Requests()) {
      const bool post = r.method == "POST";
      if (r.path.rfind("/s/dtc/download/", 0) == 0) steps.push_back(16);
      else if (r.path.rfind("/s/dtc/logout", 0) == 0) steps.push_back(13);
      else if (r.path.rfind("/s/dtc/center/main/welcome.jhtml", 0) == 0) steps.push_back(6);
      else if (r.path.find("/changebid/;") != std::string::npos) steps.push_back(5);
      else if (r.path == "/s/dtc/center/" && !post) steps.push_back(3);
      else if (r.path.rfind("/s/dtc/center/;", 0) == 0 && post) steps.push_back(4);
      else steps.push_back(-1);
    }
    return steps;
  }

  // Opens a centre session of the item and signs it in.
  void SignIn(CentreItem& item) {
    // ASSERT inside a helper returns only from the helper, so a failed step still lets the calling
    // test run on.
    ASSERT_TRUE(item.Execute(OpOpenSession)) << item.GetStatus();
    ASSERT_TRUE(item.Execute(OpSignIn)) << item.GetStatus();
    ASSERT_TRUE(item.Execute(OpOpenAccountPage)) << item.GetStatus();
  }

  // An empty path, as in the report cycle's working cases, breaks nothing.
  void BreakPath(const std::string& path) {
    std::lock_guard lock(control_->mutex);
    control_->breakPath = path;
  }

  std::string Report(const std::string& name) { return testing::ReadWhole(reports_ / name); }

  // Shared with the fake, which reads breakPath, shownBid and the report flags while it serves
  // requests.
  std::shared_ptr<fakes::YahooCentreControl> control_ =
      std::make_shared<fakes::YahooCentreControl>();
  TempDir runtime_;
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  TempDir reports_;
  testing::ScopedProfile profile_;
  // fakes_ is declared last, so it is destroyed first and the servers stop before the profile and
  // the temp folders go.
  std::vector<fakes::RunningEngineFake> fakes_;
};

// The entry query is market=uk for engines 501 and 502 and market=fr for the rest, the form's
// _DARGS and the change-bid locale follow the market, and only 502 submits "Anmeldung". After
// sign-in the account is the centre's first one, not the second account set on the item.
TEST_F(CentreFixture, EveryMarketSignsInWithItsOwnFormsAndNoEncodingSurprise) {
  for (const YahooMarket& market : kYahooMarkets) {
    const bool uk = market.engineId == 501;
    const bool de = market.engineId == 502;
    Server().ClearRequests();
    CentreItem item(market.engineId);
    SignIn(item);
    const std::vector<CapturedRequest> requests = Server().Requests();
    ASSERT_EQ(requests.size(), 3u) << market.code;
    const std::string id = item.CentreState().sessionId;
    EXPECT_EQ(requests[0].query, uk || de ? "market=uk" : "market=fr") << market.code;
    EXPECT_EQ(requests[1].path, "/s/dtc/center/;jsessionid=" + id);
    EXPECT_EQ(requests[1].query, uk   ? "_DARGS=/locale/en_GB/login/ukloginForm.jhtml.9"
                                 : de ? "_DARGS=/locale/de_DE/login/loginForm.jhtml.6"
                                      : "_DARGS=/locale/en_FR/login/frloginForm.jhtml.9")
        << market.code;
    EXPECT_EQ(requests[1].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, LoginGolden("ann", "pw", de ? "Anmeldung" : "Login"))
        << market.code;
    EXPECT_EQ(requests[2].path, std::string("/s/dtc/center/") +
                                    (uk ? "en_GB" : de ? "de_DE" : "en_FR") +
                                    "/changebid/;jsessionid=" + id)
        << market.code;
    EXPECT_EQ(item.CentreState().accountId, fakes::kCentreFirstAccount) << market.code;
  }

  // A login the form must encode reaches the centre as typed.
  CentreItem odd(501, fakes::kCentreOddUser, fakes::kCentreOddPassword);
  // SignIn asserts every step, so this passes only if the fake received the odd login exactly as
  // typed.
  SignIn(odd);
}

TEST_F(CentreFixture, OpsSixThirteenAndSixteenAsTheCentreTakesThem) {
  CentreItem item(501);
  SignIn(item);
  ASSERT_EQ(item.CentreState().sessionId, "HVc1-x.Q");
  Server().ClearRequests();
  // The account choice posts 1000002, the item's own account, while the session stays on
  // jsessionid HVc1-x.Q; the sign-out is a POST with an empty body.
  ASSERT_TRUE(item.Execute(OpSelectAccount));
  ASSERT_TRUE(item.Execute(OpSignOut));
  std::vector<CapturedRequest> requests = Server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/s/dtc/center/main/welcome.jhtml;jsessionid=HVc1-x.Q");
  EXPECT_EQ(requests[0].query, "_DARGS=/base/standard/acctDropdown.jhtml");
  EXPECT_EQ(requests[0].body,
            "%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=1000002"
            "&%5FD%3A%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=+"
            "&%5FPN%3A%2Fgo2%2Fdirectraffic%2Fgui%2FLobby%2EcurrentAccount=0%3A%3A%2Fgo2%2F"
            "directraffic%2Fgui%2FLobby%2EcurrentAccount");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/s/dtc/logout;jsessionid=HVc1-x.Q");
  EXPECT_EQ(requests[1].query, "");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].Header("content-type"), "application/x-www-form-urlencoded");

  // Yesterday is the calendar day before today, in the local zone, around the new year
  // and the night after the clocks went forward (a day of 23 hours).
  ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // Subtracting 24 hours from 00:30 CEST on 29 March 2010 lands at 23:30 CET on 27 March, a day
  // too early; the expected 28 March shows that the calendar day is stepped back instead. The 1
  // March case gives 28 February, since 2010 has no 29 February.
  struct Case {
    std::time_t now;
    const char* day;
    const char* file;
  };
  const Case cases[] = {
      {Local(2011, 1, 1, 0, 30, 0), "Dec%2031%202010", "Yahoo Uk_ann_2010_12_31.csv"},
      {Local(2010, 3, 29, 0, 30, 0), "Mar%2028%202010", "Yahoo Uk_ann_2010_03_28.csv"},
      {Local(2010, 3, 1, 23, 59, 0), "Feb%2028%202010", "Yahoo Uk_ann_2010_02_28.csv"},
  };
  for (const Case& c : cases) {
    CentreItem report(501);
    SignIn(report);
    Server().ClearRequests();
    platform::ScopedClock clock([&] { return c.now; });
    // The report asks for accountID 1000001, the centre's current account, because the item does
    // not use its own; the file name carries the login and the day.
    ASSERT_TRUE(report.Execute(OpDownloadReport)) << report.GetStatus();
    requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path,
              "/s/dtc/download/Account_Activity_Detail.csv;jsessionid=" +
                  report.CentreState().sessionId);
    EXPECT_EQ(requests[0].query,
              std::string("download:format=csv&ReportName=Account_Activity_Detail&sort:name="
                          "datestamp&sort:asc=true&accountID=1000001&beginDate=") +
                  c.day + "&endDate=" + c.day);
    EXPECT_EQ(testing::FilesIn(reports_.path()), std::vector<std::string>{c.file});
    // Each case removes its file so the next FilesIn check sees only that case's file.
    std::remove((reports_ / c.file).c_str());
  }
}

TEST_F(CentreFixture, EntryPageWithoutAUsableIdEndsTheSession) {
  CentreItem item(501);
  SignIn(item);
  const std::string page = "<html>\n<form name=login method=post action=\"/s/dtc/center/"
                           ";jsessionid=";
  // The id is empty, contains '/', contains a blank, or has no "?" after it; each fails with
  // kMissingData and clears the id that SignIn had set.
  for (const std::string& tail : {std::string("?x\">"), std::string("ab/../c?x\">"),
                                  std::string("a b?x\">"), std::string("Ab9\">")}) {
    Server().On("GET", "/s/dtc/center/", ScriptedReply{200, "text/html", page + tail, {}});
    item.SetStatusText("before");
    EXPECT_FALSE(item.Execute(OpOpenSession)) << tail;
    EXPECT_EQ(item.GetStatus(), texts::kMissingData) << tail;
    EXPECT_EQ(item.CentreState().sessionId, "") << tail;
    // No password goes out under an earlier session's id.
    Server().ClearRequests();
    EXPECT_FALSE(item.Execute(OpSignIn));
    EXPECT_TRUE(Server().Requests().empty());
  }
}

// The same item is never signed in, yet each op returns true, keeps the status and sends no
// request, so a stopped item passes through the whole cycle quietly.
TEST_F(CentreFixture, AStoppedStepSendsNothingAndSucceedsWithoutASession) {
  CentreItem item(501);
  item.SetStopped(1);
  item.SetStatusText("before");
  for (int op : {OpSignIn, OpOpenAccountPage, OpSelectAccount, OpOpenBidPage, OpPostBidPage,
                 OpSignOut}) {
    EXPECT_TRUE(item.Execute(op)) << op;
    EXPECT_EQ(item.GetStatus(), "before") << op;
  }
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(CentreFixture, CentreRedirectsStayOnTheCentresHost) {
  CentreItem item(501);
  const int port = Server().Port();
  // The relative Location is followed on the fake's host; the second one names localhost with the
  // fake's port and is refused, so only two requests arrive.
  Server().On("GET", "/s/dtc/center/", ScriptedReply{302, "text/html", "moved",
                                                    {{"Location", "/s/dtc/entry"}}});
  Server().On("GET", "/s/dtc/entry",
              ScriptedReply{302, "text/html", "moved",
                            {{"Location", "https://localhost:" + std::to_string(port) +
                                              "/s/dtc/other"}}});
  Server().On("GET", "/s/dtc/other", ScriptedReply{200, "text/html", "unreachable", {}});
  EXPECT_FALSE(item.Execute(OpOpenSession));
  EXPECT_EQ(item.GetStatus(), centre::kRedirectRefused);
  ASSERT_EQ(Server().Requests().size(), 2u);  // followed on the host, refused off it
  EXPECT_EQ(Server().Requests()[1].path, "/s/dtc/entry");

  struct Case {
    const char* host;
    const char* allowed;
    bool under;
  };
  // Host names compare in any case; a sibling under the same parent domain is accepted, while the
  // parent itself, an extended suffix, a lookalike prefix and a sibling of a two-label name are
  // not. IP addresses count only when they are equal.
  const Case cases[] = {
      {"center.yahoo.example", "center.yahoo.example", true},
      {"Login.Yahoo.Example", "center.yahoo.example", true},
      {"yahoo.example", "center.yahoo.example", false},
      {"yahoo.example.evil.test", "center.yahoo.example", false},
      {"evilyahoo.example", "center.yahoo.example", false},
      {"other.example", "center.example", false},
      {"127.0.0.2", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostUnderDomainOf(c.host, c.allowed), c.under) << c.host << " " << c.allowed;
}

TEST_F(CentreFixture, ChangeBidPagesKeepTheListingIdAndStepTheOption) {
  CentreItem item(501);
  SignIn(item);
  EXPECT_TRUE(item.Execute(OpOpenBidPage));
  // The box name comes back in lower case and is kept apart from the listing id, which stays
  // "55501" and still counts as valid.
  EXPECT_EQ(item.CentreState().bidInputName, "k700001");
  // The box name is no listing id: the next bid change still sends the item's own.
  EXPECT_EQ(item.GetKeywordId(), "55501");
  EXPECT_EQ(item.KeywordIdValid(), 1);

  // Op 10 posts the submit fields alone to the XML interface and reads the same page.
  profile_->WriteString("Endpoints", std::string(kDtcXmlHost.key), Server().BaseUrl());
  Server().On("POST", "/index.jhtml", [&](const CapturedRequest& r) {
    return ScriptedReply{200, "text/html",
                         "<option value=\"0\" selected>0</option>\n" + std::string(kIndexRow) +
                             "\n\n" + Box("K9", "0.50") + "\n",
                         {}};
  });
  item.SetKeyword("blue widgets");
  Server().ClearRequests();
  EXPECT_TRUE(item.Execute(centre::kOpPostSubmitFields));
  ASSERT_EQ(Server().Requests().size(), 1u);
  EXPECT_EQ(Server().Requests()[0].path, "/index.jhtml");
  EXPECT_EQ(Server().Requests()[0].query, "_DARGS=/index.jhtml");
  EXPECT_EQ(Server().Requests()[0].body,
            "&_D:/go2/xml/XMLRequestHandler.submit=+&/go2/xml/XMLRequestHandler.submit=+");
  EXPECT_EQ(item.CentreState().bidInputName, "k9");

  // A page that shows the expected list page without the keyword moves on to the next.
  item.SetKeyword("green widgets");
  // The page shows option 0 and has no "green widgets" row, so the op fails and moves the option
  // to 1; the next post shows option 0 again, not 1, so the index stays at 1.
  EXPECT_FALSE(item.Execute(centre::kOpPostSubmitFields));
  EXPECT_EQ(item.OptionIndex(), 1);
  EXPECT_FALSE(item.Execute(centre::kOpPostSubmitFields));  // option 1 is not shown
  EXPECT_EQ(item.OptionIndex(), 1);
  EXPECT_EQ(item.GetKeywordId(), "55501");
}

TEST_F(CentreFixture, ChangeBidsPageMustShowTheDecidedCents) {
  CentreItem item(501);
  SignIn(item);
  struct Case {
    double newBid;
    const char* shown;
    bool confirmed;
  };
  // The expected text is the bid's cents as the item decided them; 0.125 must show as "0.13", and
  // "0.5" or ".30" fail and set Failed.
  const Case cases[] = {
      {0.50, "0.50", true},
      {0.5, "0.5", false},
      {0.125, "0.13", true},  // the decision's cents, not "%0.2f"'s "0.12"
      {0.3, "0.30", true},
      {0.3, ".30", false},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(control_->mutex);
      control_->shownBid = c.shown;
    }
    item.SetNewBid(c.newBid);
    item.SetStatusCode(StatusCode::OnTarget);
    EXPECT_EQ(item.Execute(OpPostBidPage), c.confirmed) << c.shown;
    EXPECT_EQ(item.GetStatusCode(), c.confirmed ? StatusCode::OnTarget : StatusCode::Failed)
        << c.shown;
  }
}

// --- The activity-report cycle -----------------------------------------------------------

TEST_F(CentreFixture, ReportCycleSavesOnlyACompleteReportAndKeepsTheOldOneOtherwise) {
  // At 09:00 UTC on 1 March 2010 the report covers 28 February. Each case writes an old report
  // first and checks whether it was replaced; sign-out (13) follows failures after sign-in, but
  // not when the sign-in or account page failed.
  ScopedEnv zone("TZ", "UTC0");
  platform::ScopedClock clock([] { return testing::Utc(2010, 3, 1, 9, 0, 0); });
  constexpr char kOld[] = "old report\r\n";
  struct Case {
    const char* name;
    bool useAccountId;
    const char* password;
    const char* breakPath;
    bool busy;
    bool error;
    std::vector<int> steps;
    const char* file;  // the report's file; its content is new only when `saved`
    bool saved;
  };
  const Case cases[] = {
      {"account of the centre", false, "pw", "", false, false, {3, 4, 5, 16, 13},
       "Yahoo Uk_ann_2010_02_28.csv", true},
      {"the item's account", true, "pw", "", false, false, {3, 4, 5, 6, 16, 13},
       "Yahoo Uk_1000002_2010_02_28.csv", true},
      {"account choice fails", true, "pw", "/s/dtc/center/main/", false, false,
       {3, 4, 5, 6, 13}, "Yahoo Uk_1000002_2010_02_28.csv", false},
      {"not signed in", false, "wrong", "", false, false, {3, 4, 5},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"entry page breaks off", false, "pw", "/s/dtc/center/", false, false, {3},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"sign-in breaks off", false, "pw", "/s/dtc/center/;", false, false, {3, 4},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"account page breaks off", false, "pw", "/s/dtc/center/en_GB/", false, false, {3, 4, 5},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"report breaks off", false, "pw", "/s/dtc/download/", false, false, {3, 4, 5, 16, 13},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"report busy", false, "pw", "", true, false, {3, 4, 5, 16, 13},
       "Yahoo Uk_ann_2010_02_28.csv", false},
      {"report error page", false, "pw", "", false, true, {3, 4, 5, 16, 13},
       "Yahoo Uk_ann_2010_02_28.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    BreakPath(c.breakPath);
    control_->reportBusy = c.busy;
    control_->reportError = c.error;
    {
      // The inner scope closes the stream so the old report is fully on disk before the cycle
      // runs.
      std::ofstream(reports_ / c.file, std::ios::binary) << kOld;
    }
    CentreItem item(501, "ann", c.password);
    item.SetUseAccountId(c.useAccountId);
    // The file name carries the login when the centre's account is used and the account id when
    // the item's own account is used.
    item.RetrieveActivityReport();
    EXPECT_EQ(Steps(), c.steps);
    const std::string account = c.useAccountId ? "1000002" : "1000001";
    EXPECT_EQ(Report(c.file),
              c.saved ? "Account Activity Detail," + account +
                            ",Feb 28 2010\r\nDate,Keyword,Impressions,Clicks,Cost\r\n"
                            "Feb 28 2010,Blue Widgets,120,7,3.50\r\n"
                      : std::string(kOld));
    // The report is written through a temporary file, and none may be left behind in any case.
    EXPECT_EQ(testing::FilesIn(reports_.path()).size(), 1u);  // no temporary file left
    std::remove((reports_ / c.file).c_str());
    if (std::string(c.password) == "wrong") {
      EXPECT_EQ(item.GetStatusCode(), StatusCode::Failed);
    }
    if (*c.breakPath) {
      EXPECT_EQ(item.GetStatus(), texts::kCouldNotConnect);
    }
  }
}

// A stop before the cycle sends nothing at all.
TEST_F(CentreFixture, AStopLeavesTheOldReportAndSendsNothingMore) {
  ScopedEnv zone("TZ", "UTC0");
  platform::ScopedClock clock([] { return testing::Utc(2010, 3, 1, 9, 0, 0); });
  const std::string file = reports_ / "Yahoo Uk_ann_2010_02_28.csv";
  std::ofstream(file, std::ios::binary) << "old\r\n";

  CentreItem stopped(501);
  stopped.SetStopped(1);
  stopped.RetrieveActivityReport();
  EXPECT_TRUE(Server().Requests().empty());

  // Stopped while the report comes: the download counts for nothing, sign-out sends nothing.
  // The stop ends the transfer before the handler returns, so the handler holds the item.
  auto item = std::make_shared<CentreItem>(501);
  Server().On("GET", "/s/dtc/download/Account_Activity_Detail.csv",
              [item](const CapturedRequest&) {
                item->SetStopped(1);
                return ScriptedReply{200, "text/csv", "Date,Keyword\nFeb 28 2010,x\n", {}};
              });
  item->RetrieveActivityReport();
  // A stop during the download skips the sign-out (13) and keeps the old report, even though the
  // reply itself is complete.
  EXPECT_EQ(Steps(), (std::vector<int>{3, 4, 5, 16}));
  EXPECT_EQ(testing::ReadWhole(file), "old\r\n");
}

// A report goes to its file as it comes, under a cap of its own rather than the reply
// limit; a 200 reply that is empty, blank or binary is no report and leaves the old one.
TEST_F(CentreFixture, AReportStreamsToItsFileAndOnlyTextReplacesTheOldOne) {
  // big exceeds the XML reply limit by more than 1 MiB, so it passes only because reports have
  // their own cap; the saved file has every "\n" turned into "\r\n", as bigSaved shows. A 1024 KB
  // cap is smaller than big, so that case keeps the old report.
  ScopedEnv zone("TZ", "UTC0");
  platform::ScopedClock clock([] { return testing::Utc(2010, 3, 1, 9, 0, 0); });
  const std::string file = reports_ / "Yahoo Uk_ann_2010_02_28.csv";
  constexpr char kOld[] = "old report\r\n";
  std::string big = "Date,Keyword,Impressions,Clicks,Cost\n";
  while (big.size() <= kDefaultMaxXmlReplyBytes + (1u << 20))
    big += "Feb 28 2010,Blue Widgets,120,7,3.50\n";
  std::string bigSaved;
  for (char c : big) {
    if (c == '\n') bigSaved += '\r';
    bigSaved += c;
  }
  const struct {
    const char* name;
    std::string body;
    int reportCapKB;  // 0: the default
    bool saved;
  } cases[] = {
      {"past the reply limit", big, 0, true},
      {"empty", "", 0, false},
      {"blank lines", "\r\n  \r\n\n", 0, false},
      {"binary", std::string("PK\x03\x04\0\0\x14\0", 8) + "Date,Keyword\n", 0, false},
      {"binary after text", "Date,Keyword\nFeb 28 2010,x\n" + std::string("\0\x01\x02", 3), 0, false},
      {"over the report cap", big, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    std::ofstream(file, std::ios::binary) << kOld;
    profile_->WriteInt("Settings", "maxReportKB", c.reportCapKB);
    Server().On("GET", "/s/dtc/download/Account_Activity_Detail.csv",
                [&](const CapturedRequest&) { return ScriptedReply{200, "text/csv", c.body, {}}; });
    CentreItem item(501);
    item.RetrieveActivityReport();
    EXPECT_EQ(Steps(), (std::vector<int>{3, 4, 5, 16, 13}));
    const std::string now = Report("Yahoo Uk_ann_2010_02_28.csv");
    // EXPECT_TRUE is used rather than EXPECT_EQ so that a failure prints 80 characters instead of
    // both multi-megabyte strings.
    EXPECT_TRUE(now == (c.saved ? bigSaved : std::string(kOld))) << now.substr(0, 80);
    EXPECT_EQ(testing::FilesIn(reports_.path()).size(), 1u);  // no temporary file left
  }
}

// With reportPath empty, the report goes to halvory/reports under XDG_DATA_HOME.
TEST_F(CentreFixture, AnEmptyReportFolderSettingMeansTheUsersOwnFolder) {
  ScopedEnv zone("TZ", "UTC0");
  platform::ScopedClock clock([] { return testing::Utc(2010, 3, 1, 9, 0, 0); });
  TempDir data;
  ScopedEnv dataHome("XDG_DATA_HOME", data.path());
  profile_->WriteString("Settings", "reportPath", "");
  CentreItem item(501);
  item.RetrieveActivityReport();
  EXPECT_EQ(testing::FilesIn(data / "halvory/reports"),
            std::vector<std::string>{"Yahoo Uk_ann_2010_02_28.csv"});

  // A folder that cannot be written: no file, a line in the event log.
  profile_->WriteString("Settings", "reportPath", reports_ / "missing");
  profile_->WriteInt("Settings", "logEvents", 1);
  profile_->WriteString("Settings", "logEventsPath", data.path());
  CentreItem again(501);
  again.RetrieveActivityReport();
  bool logged = false;
  // Only event log files count, and the last one listed decides whether the line was found.
  for (const std::string& name : testing::FilesIn(data.path()))
    if (name.rfind("HalvoryZavi_Event_Log_", 0) == 0)
      logged = testing::ReadWhole(data / name).find("Activity report not saved") !=
               std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace halvory

// FindWhat: the request forms, the readers, the sessions against the fake, the limit on
// concurrent keyword-id refreshes, and items from their check to their change.

#include "adapters/partner/bump_findwhat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/program_statics.h"
#include "platform/tests/test_support.h"
#include "tests/fakes/findwhat_fake.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using namespace findwhat;
using namespace std::chrono_literals;
using halvory::testing::FakeItem;
using partner::testing::Hosts;
using Item = partner::testing::Probe<BumpFindWhat>;

// FeedQuery percent-encodes the keyword ("+" to %2B, space to %20) and the token ("&" to %26), and
// leaves the id and the address as given. SignInForm encodes the user and password but appends its
// third argument verbatim, so the manager part must come already encoded.
TEST(FindWhatRequests, QueriesFormsAndSearchPages) {
  EXPECT_EQ(FeedQuery("a+b c", "61847", "192.0.2.10", "T&K"),
            "getresults&base=0&mt=a%2Bb%20c&dc=40&aff_id=61847&ip_addr=192.0.2.10&at=T%26K");
  // As written the values went in unencoded: an "&" in a password added a field.
  EXPECT_EQ(SignInForm("ann fw", "p&w=1", "manager_user=m&manager_pass=p%26"),
            "username=ann%20fw&password=p%26w%3D1&manager_user=m&manager_pass=p%26");

  halvory::testing::ScopedProfile profile;
  profile->WriteString("Endpoints", "findWhatSearch", "http://www.findwhat.test");
  Bump source;
  source.SetKeyword("a+b c");
  BumpFindWhat item(source);
  // The search page form-encodes the keyword: "a+b c" becomes a%2Bb+c.
  EXPECT_EQ(item.GetSearchUrl(), "http://www.findwhat.test/us/content/search/ussearch.asp?DC=40&MT=a%2Bb+c");
  // The rank-check URL is the search URL with filter_pref=0 appended.
  EXPECT_EQ(item.GetRankCheckUrl(), item.GetSearchUrl() + "&filter_pref=0");
  EXPECT_EQ(item.GetEngineId(), 2);
  EXPECT_EQ(item.GetEngineName(), "MIVA US");
  EXPECT_EQ(item.GetMinimumInterval(), 59);
}

// ReadSignIn returns 1 only when success_code is exactly "1". It copies authorization_message and
// session_var whenever they are present, even on failure.
TEST(FindWhatReplies, SignIn) {
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    const char* message;
    const char* key;
  };
  // A refusal that carries a reason leaves the status untouched, so the caller can show the
  // engine's message. A refusal with no reason, or any success_code other than "1", sets
  // missing-data. No login element sets incomplete, and an unparseable body sets corrupt.
  const Case cases[] = {
      {"accepted", "<?xml version=\"1.0\"?><login><success_code>1</success_code>"
                   "<authorization_message>Welcome</authorization_message>"
                   "<session_var>S1</session_var></login>", 1, "untouched", "Welcome", "S1"},
      {"refused", "<login><success_code>0</success_code><authorization_message>Bad password"
                  "</authorization_message></login>", 0, "untouched", "Bad password", ""},
      {"refused, no reason", "<login><success_code>0</success_code></login>", 0,
       "Error: Missing data from SE.", "", ""},
      {"TRUE is no success", "<login><success_code>TRUE</success_code><session_var>S2"
                             "</session_var></login>", 0, "Error: Missing data from SE.", "", "S2"},
      {"no success code", "<login><session_var>S3</session_var></login>", 0,
       "Error: Missing data from SE.", "", "S3"},
      {"empty login", "<r><login/></r>", 0, "Error: Missing data from SE.", "", ""},
      {"no login", "<r/>", 0, "Error: Incomplete Response from SE.", "", ""},
      {"corrupt", "<login>", 0, "Error: Corrupt data from SE.", "", ""},
  };
  for (const Case& c : cases) {
    FakeItem item;
    SignInReply reply;
    EXPECT_EQ(ReadSignIn(item, c.body, reply), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(reply.message, c.message) << c.what;
    EXPECT_EQ(reply.sessionKey, c.key) << c.what;
  }
}

// ReadFeed requires a result element whose status attribute is exactly "OK", checked
// case-sensitively. It keeps at most 100 records that have both a url and a bidprice.
TEST(FindWhatReplies, Feed) {
  std::string many = "<f><result status=\"OK\"/>";
  // 150 records, more than the 100 kept.
  for (int i = 0; i < 150; ++i) many += "<record><url>u</url><bidprice>0.10</bidprice></record>";
  many += "</f>";
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    int count;
  };
  // The records without a url or a bidprice are dropped. "0.40 USD" is read by its leading number
  // as 0.40.
  const Case cases[] = {
      {"good", "<f><result status=\"OK\"><record><url>a</url><bidprice>0.75</bidprice></record>"
               "<record><url>no bid</url></record><record><bidprice>0.5</bidprice></record>"
               "<record><url>b</url><bidprice>0.40 USD</bidprice></record></result></f>",
       1, "untouched", 2},
      {"over 100", many, 1, "untouched", 100},
      {"no status", "<f><result><record><url>a</url><bidprice>1</bidprice></record></result></f>",
       0, "Error: No status.", 0},
      {"status not OK", "<f><result status=\"ok\"/></f>", 0, "Error: Status not OK.", 0},
      {"no records", "<f><result status=\"OK\"/></f>", 0,
       "Error: No Listings for this keyword phrase.", 0},
      {"no result", "<f/>", 0, "Error: Incomplete Response from SE.", 0},
      {"corrupt", "<f><result status=\"OK\">", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : cases) {
    FakeItem item;
    std::vector<Record> records;
    EXPECT_EQ(ReadFeed(item, c.body, records), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(records.size()), c.count) << c.what;
    // Only the "good" row keeps two records, so this check runs for that row alone.
    if (c.count == 2) {
      EXPECT_EQ(records[1].url, "b");
      EXPECT_DOUBLE_EQ(records[1].bid, 0.40);  // the leading number
    }
  }
}

// Three websites shared by the term-id and import tests: an http URL, a URL with no scheme holding
// a $(idreplace)$ placeholder, and an https URL.
const std::string kSites =
    "<website><website_id>1</website_id><url>http://www.shop.example/</url></website>"
    "<website><website_id>2</website_id><url>www.other.example/?id=$(idreplace)$</url></website>"
    "<website><website_id>3</website_id><url>https://secure.example/</url></website>";

TEST(FindWhatReplies, TermIdsOfARefresh) {
  // The body holds: term 20 on site 2; a "blue" on site 1 with no id; "Blue" with id 11 on site 1;
  // and id 12 on site 1 with its elements reordered.
  const std::string body =
      "<?xml version=\"1.0\"?><a>" + kSites +
      "<keyword><website_id>2</website_id><term_singular>blue</term_singular><term_id>20</term_id>"
      "</keyword><keyword><term_singular>blue</term_singular><website_id>1</website_id></keyword>"
      "<keyword><website_id>1</website_id><term_singular>Blue</term_singular><term_id>11</term_id>"
      "</keyword><keyword><term_id>12</term_id><website_id>1</website_id>"
      "<term_singular>blue</term_singular></keyword></a>";
  struct Case {
    const char* keyword;
    const char* domain;
    int result;
    const char* site;
    const char* term;
  };
  const Case cases[] = {
      {"blue", "shop.example", 1, "1", "12"},   // the first with site, term and id
      {"blue", "other.example", 1, "2", "20"},
      {"Blue", "shop.example", 1, "1", "11"},
      {"blue", "nowhere.example", 0, "", ""},
      {"BLUE", "shop.example", 0, "", ""},
  };
  for (const Case& c : cases) {
    FakeItem item;
    TermIds ids;
    EXPECT_EQ(ReadTermIds(item, body, c.keyword, c.domain, ids), c.result) << c.keyword << c.domain;
    // A miss still leaves the status untouched and sets ids.listed, because the account does list
    // keywords.
    EXPECT_EQ(item.status, "untouched");
    EXPECT_TRUE(ids.listed);
    EXPECT_EQ(ids.websiteId, c.site);
    EXPECT_EQ(ids.termId, c.term);
  }
  FakeItem item;
  TermIds ids;
  ASSERT_EQ(ReadTermIds(item, body, "blue", "shop.example", ids), 1);
  // On a match the site's full URL comes back as well.
  EXPECT_EQ(ids.websiteUrl, "http://www.shop.example/");

  // A bare declaration is read as UTF-8; one that names its encoding is read as it came.
  const std::string term =
      "<keyword><website_id>1</website_id><term_singular>caf\xC3\xA9</term_singular>"
      "<term_id>7</term_id></keyword></a>";
  // The body's UTF-8 bytes C3 A9 match the UTF-8 keyword directly.
  EXPECT_EQ(ReadTermIds(item, "<?xml version=\"1.0\"?><a>" + kSites + term, "caf\xC3\xA9", "", ids), 1);
  const std::string latin1 = "<keyword><website_id>1</website_id><term_singular>caf\xE9"
                             "</term_singular><term_id>7</term_id></keyword></a>";
  // Under the declared ISO-8859-1, the single byte E9 still matches the UTF-8 keyword, so the
  // reader converts by the named encoding.
  EXPECT_EQ(ReadTermIds(item, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + kSites + latin1,
                        "caf\xC3\xA9", "", ids), 1);

  // No website list sets missing-data. Sites with no keyword set no-listings and clear ids.listed.
  // An unparseable body sets corrupt.
  FakeItem noSites, noKeywords, corrupt;
  EXPECT_EQ(ReadTermIds(noSites, "<a><keyword/></a>", "blue", "", ids), 0);
  EXPECT_EQ(noSites.status, "Error: Missing data from SE.");
  EXPECT_EQ(ReadTermIds(noKeywords, "<a>" + kSites + "</a>", "blue", "", ids), 0);
  EXPECT_EQ(noKeywords.status, "Error: No Listings for this keyword phrase.");
  EXPECT_FALSE(ids.listed);
  EXPECT_EQ(ReadTermIds(corrupt, "<a>", "blue", "", ids), 0);
  EXPECT_EQ(corrupt.status, "Error: Corrupt data from SE.");
}

TEST(FindWhatReplies, KeywordsOfAnImport) {
  const std::string body =
      "<a>" + kSites +
      "<keyword><website_id>2</website_id><term>t1</term><term_id>1</term_id>"
      "<url_replace>123</url_replace></keyword>"
      "<keyword><website_id>3</website_id><term_singular>t2</term_singular><term>t2b</term>"
      "<term_id>2</term_id></keyword>"
      "<keyword><website_id>1</website_id><term>t3</term></keyword>"
      "<keyword><website_id>9</website_id><term>t4</term><term_id>4</term_id></keyword>"
      "<keyword><website_id>2</website_id><term>t5</term><term_id>5</term_id></keyword></a>";
  FakeItem item;
  std::vector<ImportedTerm> terms;
  ASSERT_EQ(ReadImport(item, body, terms), 1);
  // t3 has no term_id and t4 names site 9, which is not listed, so t1, t2b and t5 remain.
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].domain, "http://www.other.example/?id=123");
  EXPECT_EQ(terms[0].websiteId, "2");
  EXPECT_EQ(terms[0].termId, "1");
  // A URL with its own scheme keeps it (as written "https://" got "http://" in front).
  EXPECT_EQ(terms[1].domain, "https://secure.example/");
  EXPECT_EQ(terms[1].keyword, "t2b");
  // t5 has no url_replace, so its placeholder stays as written.
  EXPECT_EQ(terms[2].domain, "http://www.other.example/?id=$(idreplace)$");

  FakeItem noSites, noKeywords;
  // Unlike ReadTermIds, a missing keyword list here also sets missing-data, not no-listings.
  EXPECT_EQ(ReadImport(noSites, "<a/>", terms), 0);
  EXPECT_EQ(noSites.status, "Error: Missing data from SE.");
  EXPECT_EQ(ReadImport(noKeywords, "<a>" + kSites + "</a>", terms), 0);
  EXPECT_EQ(noKeywords.status, "Error: Missing data from SE.");
}

// The engine's hosts on fakes, the program's secrets in the profile, and items of its
// two accounts.
class FindWhatTest : public ::testing::Test {
 protected:
  // The feed and account hosts share one fake engine. The profile gets the engine's manager
  // credentials and access token, the adapters are registered, and queued runs get no pause.
  FindWhatTest() : engine_(fakes::DefaultFindWhatEngine()) {
    fakes::InstallFindWhatFake(hosts_.Serve(kFeedHost), engine_);
    fakes::InstallFindWhatFake(hosts_.Serve(kAccountHost), engine_);
    hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.managerCredentials",
                                  engine_->ManagerCredentials());
    hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.accessToken", engine_->accessToken);
    partner::RegisterPartnerAdapters();
    statics_.changeLists.SetRunPause(0ms);
  }
  // An item of account A (annfw) or B (bobfw), made by hand: no term or web site id.
  Bump Source(const std::string& keyword, bool accountB = false) {
    Bump source;
    source.SetUserName(accountB ? "bobfw" : "annfw");
    source.SetPassword(accountB ? "bob-pw" : "fw&pw 1");
    source.SetKeyword(keyword);
    source.SetDomain(accountB ? "secure.bob.example" : "shop.halvory.example");
    // Target rank 1 and a ceiling of 1.00 give the changer a goal and a limit for the bid.
    source.SetTargetRank(1);
    source.SetBidMax(1.00);
    source.SetState(ItemState::Active);
    return source;
  }
  // Gives the last path segment of each account request in order, so tests can compare the
  // sequence of pages a call visited.
  std::vector<std::string> Pages() {
    std::vector<std::string> pages;
    for (const fakes::CapturedRequest& request : Account().Requests())
      pages.push_back(request.path.substr(request.path.rfind('/') + 1));
    return pages;
  }
  template <typename Fn>
  auto Engine(Fn&& fn) {
    std::lock_guard lock(engine_->mutex);
    return fn(*engine_);
  }
  fakes::FakeServer& Feed() { return hosts_[kFeedHost]; }
  fakes::FakeServer& Account() { return hosts_[kAccountHost]; }

  ProgramStatics statics_;
  Hosts hosts_;
  std::shared_ptr<fakes::FindWhatEngine> engine_;
};

TEST_F(FindWhatTest, CheckRankOnTheFake) {
  Item item(Source("blue widgets"));
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  // The rank check sends the profile's access token and a fixed address 192.0.2.10.
  EXPECT_EQ(Feed().Requests().at(0).Param("at"), engine_->accessToken);
  EXPECT_EQ(Feed().Requests().at(0).Param("ip_addr"), "192.0.2.10");
  ASSERT_EQ(item.listingCount, 5);
  // The fourth of five listings is the item's own, with the full site URL as its domain.
  EXPECT_EQ(item.listings[3], (CListingRecord{4, 0.25, "http://www.shop.halvory.example/", "not used"}));

  // A wrong token brings a non-OK status from the fake. An empty token fails before any feed
  // request.
  hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.accessToken", "wrong");
  EXPECT_FALSE(item.Execute(OpCheckRank));
  EXPECT_EQ(item.GetStatus(), "Error: Status not OK.");
  hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.accessToken", "");
  Feed().ClearRequests();
  EXPECT_FALSE(item.Execute(OpCheckRank));
  EXPECT_EQ(item.GetStatus(), "Error: Missing setting EngineTools/BumpFindWhat.accessToken.");
  EXPECT_TRUE(Feed().Requests().empty());
}

TEST_F(FindWhatTest, ARefreshSignsInFindsTheIdsAndSignsOut) {
  Item item(Source("blue widgets"));
  ASSERT_TRUE(item.Execute(OpFindListing)) << item.GetStatus();
  // The refresh replaces the hand-made domain with the site URL, and takes website id 11 as the
  // account id and term 501 as the keyword id.
  EXPECT_EQ(item.GetDomain(), "http://www.shop.halvory.example/");
  EXPECT_EQ(item.GetAccountId(), "11");
  EXPECT_EQ(item.GetKeywordId(), "501");
  EXPECT_EQ(item.keywordIdValid, 1);
  EXPECT_EQ(Pages(), (std::vector<std::string>{"login_session.asp", "retrieve_listings.asp",
                                               "retrieve_keyword_list_for_account.asp",
                                               "logout_session.asp"}));
  const fakes::CapturedRequest login = Account().Requests().at(0);
  // The account password arrives decoded, and manager_pass comes from the manager-credentials
  // setting.
  EXPECT_EQ(login.Param("password"), "fw&pw 1");
  EXPECT_EQ(login.Param("manager_pass"), engine_->managerPassword);
  // One sign-out and no open session remain.
  EXPECT_EQ(Engine([](auto& e) { return e.signOuts; }), 1);
  EXPECT_TRUE(Engine([](auto& e) { return e.sessions.empty(); }));

  // The list came without the item's keyword: said so, and the session is ended.
  Item unknown(Source("purple hats"));
  EXPECT_FALSE(unknown.Execute(OpFindListing));
  EXPECT_EQ(unknown.GetStatus(), "Keyword(s) not found in this account.");
  // The not-found lookup still signed out, bringing the count to 2.
  EXPECT_EQ(Engine([](auto& e) { return e.signOuts; }), 2);

  // A refused sign-in shows the engine's word and leaves no session to end.
  Account().ClearRequests();
  Bump wrong = Source("blue widgets");
  wrong.SetPassword("nope");
  Item refused(wrong);
  EXPECT_FALSE(refused.Execute(OpFindListing));
  // The engine's authorization message becomes the status, and no retrieve or logout page follows
  // the refused login.
  EXPECT_EQ(refused.GetStatus(), "Invalid username or password.");
  EXPECT_EQ(Pages(), std::vector<std::string>{"login_session.asp"});

  // The manager credentials are a secret of the profile.
  hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.managerCredentials", "");
  Account().ClearRequests();
  // With the manager credentials empty, the refresh fails before any account request.
  EXPECT_FALSE(refused.Execute(OpFindListing));
  EXPECT_EQ(refused.GetStatus(), "Error: Missing setting EngineTools/BumpFindWhat.managerCredentials.");
  EXPECT_TRUE(Account().Requests().empty());
}

TEST_F(FindWhatTest, ChangesNeedALiveSession) {
  Item item(Source("red shoes"));
  item.SetAccountId("11");
  item.SetKeywordId("502", 1);
  item.newBid = 0.3;
  // OpSignIn opens and keeps a session on the item, and OpSetBid uses it. The bid is sent with two
  // decimals: 0.3 goes out as "0.30".
  ASSERT_TRUE(item.Execute(OpSignIn));
  EXPECT_EQ(item.GetStatus(), "Login successful.");
  ASSERT_TRUE(item.Execute(OpSetBid));
  EXPECT_EQ(Account().Requests().back().Param("bid"), "0.30");
  EXPECT_DOUBLE_EQ(Engine([](auto& e) { return e.FindTerm("502")->bid; }), 0.30);
  ASSERT_TRUE(item.Execute(OpSignOut));
  // The session has ended: the engine refuses the change and it does not count.
  item.newBid = 0.5;
  EXPECT_FALSE(item.Execute(OpSetBid));
  EXPECT_DOUBLE_EQ(Engine([](auto& e) { return e.FindTerm("502")->bid; }), 0.30);
}

// The change reply is not read: any 2xx answer is the change, a web page too.
TEST_F(FindWhatTest, Every2xxAnswerIsAChange) {
  // The route is the change page on the account host. Each item comes with term 502, site 11 and a
  // session key already set, so the change goes out without a sign-in.
  test_support::ChangeRoute route;
  route.server = &Account();
  route.method = "GET";
  route.path = "/accountmanagement-developer/submit_single_keyword_change.asp";
  route.answer = "<?xml version=\"1.0\"?><result>OK</result>";
  route.refusal = "<?xml version=\"1.0\"?><error>No such session.</error>";
  route.refusalStatus = 403;
  test_support::ExpectEvery2xxAnswerIsAChange(route, [&] {
    auto item = std::make_unique<Item>(Source("red shoes"));
    item->SetAccountId("11");
    item->SetKeywordId("502", 1);
    item->SetSessionKey("S0001-annfw");
    item->newBid = 0.3;
    return item;
  });
}

TEST_F(FindWhatTest, KeywordImportInASessionOfItsOwn) {
  Item item(Source("blue widgets"));
  // The accounts job makes no request. The keyword import then signs in, asks for the keyword
  // list, and signs out once.
  item.SetXmlJob(OpGetAccounts);
  EXPECT_TRUE(item.RunXmlJob());
  EXPECT_TRUE(Account().Requests().empty());
  item.SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(item.RunXmlJob()) << item.GetStatus();
  ASSERT_EQ(item.keywordList.size(), 3u);
  EXPECT_EQ(item.keywordList[2]->text, "blue widgets");
  // The third keyword is on website 12, whose URL came back with its placeholder filled.
  EXPECT_EQ(item.keywordList[2]->domain, "http://www.other.example/?id=77");
  EXPECT_EQ(item.keywordList[2]->accountId, "12");
  EXPECT_EQ(item.keywordList[2]->keywordId, "503");
  EXPECT_EQ(item.keywordList[2]->engineId, 2);
  // The request after the sign-in asks for URL identifiers, which lets the placeholder be filled.
  EXPECT_EQ(Account().Requests().at(1).Param("show_url_identifier"), "1");
  EXPECT_EQ(Engine([](auto& e) { return e.signOuts; }), 1);

  item.SetPassword("nope");
  // A wrong password fails the import with the engine's own message.
  EXPECT_FALSE(item.RunXmlJob());
  EXPECT_EQ(item.GetStatus(), "Invalid username or password.");
}

// Every test of the refresh limit has named objects of its own, apart from other tests
// running at the same time: a runtime folder of its own, removed after it.
class FindWhatRefreshLimit : public FindWhatTest {
 protected:
  test_support::TempDir runtime_;
  // runtimeEnv_ is declared after runtime_, so the variable is set once the folder exists and is
  // restored before the folder is removed.
  test_support::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  // Waits until `count` sign-ins are held by the fake.
  bool SignInsHeld(int count) {
    std::unique_lock lock(engine_->mutex);
    // Blocks on the fake's condition variable under its mutex until exactly `count` sign-ins wait.
    // It returns only true, so the call can sit inside ASSERT_TRUE.
    engine_->changed.wait(lock, [&] { return engine_->waitingSignIns == count; });
    return true;
  }
};

// Sign-ins are held at the fake, so each refresh keeps its slot. With seven slots the eighth
// cannot reach the fake, and the 100 ms sleep gives it time to show that. Once released, all eight
// finish, each signing in and out once, and at most seven sessions were ever open.
TEST_F(FindWhatRefreshLimit, EightRefreshesHoldAtMostSevenSessions) {
  Engine([](auto& e) { return e.holdSignIns = true; });
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < 8; ++i) items.push_back(std::make_unique<Item>(Source("blue widgets")));
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (auto& item : items)
    threads.emplace_back([&, refresh = item.get()] { found += refresh->Execute(OpFindListing); });
  ASSERT_TRUE(SignInsHeld(7));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Engine([](auto& e) { return e.waitingSignIns; }), 7);  // the eighth waits its turn
  engine_->ReleaseSignIns();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(found, 8);
  Engine([](auto& e) {
    EXPECT_EQ(e.signIns, 8);
    EXPECT_EQ(e.signOuts, 8);
    EXPECT_LE(e.mostOpenSessions, 7);
    return 0;
  });
}

TEST_F(FindWhatRefreshLimit, AStopOrShutdownEndsTheWait) {
  // The test takes every slot of the named semaphore, so any refresh must wait for one.
  platform::NamedSemaphore taken(kIdRefresher, kIdRefresherSlots);
  for (int i = 0; i < kIdRefresherSlots; ++i) ASSERT_TRUE(taken.TryAcquire());

  Item stopped(Source("blue widgets"));
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    // A stop set 50 ms later ends the wait. Execute returns true, and the keyword id stays
    // invalid.
    stopped.SetStopped(1);
  });
  EXPECT_TRUE(stopped.Execute(OpFindListing));  // the caller sees the stop
  stopper.join();
  EXPECT_EQ(stopped.keywordIdValid, 0);

  Item shutDown(Source("blue widgets"));
  std::thread cutter([&] {
    std::this_thread::sleep_for(50ms);
    // CutPauses(true) ends the wait with Execute returning false. It is set back to false
    // afterwards, and neither item got as far as an account request.
    statics_.changeLists.CutPauses(true);
  });
  EXPECT_FALSE(shutDown.Execute(OpFindListing));
  cutter.join();
  statics_.changeLists.CutPauses(false);
  EXPECT_TRUE(Account().Requests().empty());
  for (int i = 0; i < kIdRefresherSlots; ++i) taken.Release();
}

// A child process holds one slot through a refresh stuck at the fake's sign-in. Killing the child
// must give that slot back within the 10 s wait.
TEST(FindWhatRefreshSlots, AProcessKilledMidRefreshFreesItsSlot) {
  test_support::TempDir runtime;
  test_support::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
  const fakes::TestCertificates& certificates = fakes::ProcessTestCertificates();
  // The child refreshes against a fake of its own that holds the sign-in for ever.
  platform::test_support::ChildProcess child([&](platform::test_support::ChildProcess& parent) {
    halvory::testing::ScopedProfile profile;
    auto engine = fakes::DefaultFindWhatEngine();
    engine->holdSignIns = true;
    fakes::FakeServer server(certificates);
    fakes::InstallFindWhatFake(server, engine);
    profile->WriteString("Settings", "extraCaFile", certificates.caFile);
    profile->WriteString("Endpoints", "findWhatAccount", server.BaseUrl());
    profile->WriteString("EngineTools", "BumpFindWhat.managerCredentials", engine->ManagerCredentials());
    Bump source;
    source.SetUserName("annfw");
    source.SetKeyword("blue widgets");
    BumpFindWhat item(source);
    // The refresh runs on a detached thread. The child waits under the fake's mutex until the
    // sign-in arrives, sends 'h' to the parent, and then pause() keeps it alive until it is
    // killed.
    std::thread([&] { item.Execute(OpFindListing); }).detach();
    std::unique_lock lock(engine->mutex);
    engine->changed.wait(lock, [&] { return engine->waitingSignIns == 1; });
    parent.Send('h');
    lock.unlock();
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'h');
  platform::NamedSemaphore slots(kIdRefresher, kIdRefresherSlots);
  // The parent takes every slot but one and finds the last one busy.
  for (int i = 0; i < kIdRefresherSlots - 1; ++i) ASSERT_TRUE(slots.TryAcquire());
  EXPECT_FALSE(slots.TryAcquire());  // the child's refresh holds the seventh
  child.Kill();
  child.Wait();
  EXPECT_TRUE(slots.Acquire(10s));
  // Releases all slots, including the one reacquired after the kill.
  for (int i = 0; i < kIdRefresherSlots; ++i) slots.Release();
}

// Queueing and change runs through the pipeline.
class FindWhatRunTest : public FindWhatTest {
 protected:
  // Copies the source and optionally sets a valid term id and a website id. It builds the item
  // through CreateBumpForEngine with id 2, the id this adapter reports.
  std::shared_ptr<Bump> Make(const Bump& source, const char* termId = nullptr,
                             const char* websiteId = nullptr) {
    Bump copy(source);
    if (termId) copy.SetKeywordId(termId, 1);
    if (websiteId) copy.SetAccountId(websiteId);
    return CreateBumpForEngine(2, copy);
  }
  // Lists "session term" for each change request, in the order they reached the account host.
  std::vector<std::string> SessionsOfChanges() {
    std::vector<std::string> sessions;
    for (const fakes::CapturedRequest& request : Account().Requests())
      if (request.path.ends_with("submit_single_keyword_change.asp"))
        sessions.push_back(request.Param("session_var") + " " + request.Param("term_id"));
    return sessions;
  }
};

// The item has no ids. Queueing checks, sees a raise is needed, refreshes the ids, puts the site
// URL in the domain, and sets the bid-changed signal. The changer then signs in, changes the bid,
// and checks again.
TEST_F(FindWhatRunTest, AHandMadeItemIsRefreshedThenChangedAndCheckedAgain) {
  std::shared_ptr<Bump> item = Make(Source("blue widgets"));
  halvory::testing::StatusWindow window(*item);
  platform::SharedSignal bidChanged(kBidChangedEventName);
  // Resetting the signal first shows that the queueing itself set it.
  bidChanged.Reset();
  item->SetChangeQueued(1);  // left over: set afresh by this queueing
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  EXPECT_EQ(item->GetChangeQueued(), 1);
  EXPECT_EQ(item->GetDomain(), "http://www.shop.halvory.example/");
  EXPECT_TRUE(bidChanged.IsSet());  // the document is modified
  halvory::testing::RunChanger();

  EXPECT_EQ(window.texts, (std::vector<std::string>{
                              "Checking status...", "Raise the bid.", "Preparing to change bid...",
                              "Login successful.", "Change pending...", "Login successful.",
                              "Changing bid...", "Checking status...", "Bid and Rank are on target."}));
  // The new bid of 0.76 reached rank 1, and every sign-in was matched by a sign-out.
  EXPECT_DOUBLE_EQ(Engine([](auto& e) { return e.FindTerm("501")->bid; }), 0.76);
  EXPECT_EQ(item->GetOwnRank(), 1);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(Engine([](auto& e) { return e.signIns - e.signOuts; }), 0);
}

// Items that already have ids queue with no refresh request. The run signs in once per account, so
// two sign-ins and two sign-outs serve three changes.
TEST_F(FindWhatRunTest, ItemsWithIdsQueueAtOnceAndTwoAccountsGetASessionEach) {
  Bump second = Source("red shoes");
  second.SetTargetRank(2);  // first today: lowered to second place
  std::vector<std::shared_ptr<Bump>> items = {Make(Source("blue widgets"), "501", "11"),
                                              Make(Source("green hats", true), "601", "21"),
                                              Make(second, "502", "11")};
  for (auto& item : items) {
    item->QueueChange();
    ASSERT_EQ(item->GetStatus(), "Change pending...");
  }
  EXPECT_TRUE(Account().Requests().empty());  // no refresh
  halvory::testing::RunChanger();
  EXPECT_EQ(Engine([](auto& e) { return e.signIns; }), 2);
  EXPECT_EQ(Engine([](auto& e) { return e.signOuts; }), 2);
  // Account by account, each change in its own account's session.
  EXPECT_EQ(SessionsOfChanges(), (std::vector<std::string>{"S0001-annfw 501", "S0001-annfw 502",
                                                           "S0002-bobfw 601"}));
  for (auto& item : items) EXPECT_EQ(item->GetStatus(), "Bid and Rank are on target.");
}

// An engine that answers each change with a web page has taken it: every item is
// changed, and the run signs in and out of both accounts.
TEST_F(FindWhatRunTest, AWebPageAnsweringEachChangeIsAChangeAndTheRunGoesOn) {
  // The fake answers each change with a web page instead of its usual reply.
  Engine([](auto& e) { e.answerChangesWithAPage = true; });
  Bump second = Source("red shoes");
  second.SetTargetRank(2);
  std::vector<std::shared_ptr<Bump>> items = {Make(Source("blue widgets"), "501", "11"),
                                              Make(Source("green hats", true), "601", "21"),
                                              Make(second, "502", "11")};
  for (auto& item : items) {
    item->SetAutomatedRun(1);  // an automated run counts its changes
    item->QueueChange();
    ASSERT_EQ(item->GetStatus(), "Change pending...");
  }
  halvory::testing::RunChanger();
  // Each account signs in, sends its changes and signs out before the next account begins.
  EXPECT_EQ(Pages(),
            (std::vector<std::string>{"login_session.asp", "submit_single_keyword_change.asp",
                                      "submit_single_keyword_change.asp", "logout_session.asp",
                                      "login_session.asp", "submit_single_keyword_change.asp",
                                      "logout_session.asp"}));
  EXPECT_EQ(SessionsOfChanges(),
            (std::vector<std::string>{"S0001-annfw 501", "S0001-annfw 502", "S0002-bobfw 601"}));
  for (auto& item : items) {
    // Each item in this automated run counted one change today.
    EXPECT_EQ(item->GetChangesToday(), 1);
    EXPECT_EQ(item->GetStatus(), "Bid and Rank are on target.");
  }
}

// Both items of account A carry a wrong password. Their shared sign-in is refused, so both fail
// with the engine's message, unqueued and not running. Account B's run still goes on.
TEST_F(FindWhatRunTest, ARefusedSignInFailsItsAccountAndNotTheOther) {
  Bump wrong = Source("blue widgets");
  wrong.SetPassword("nope");
  Bump wrongToo = Source("red shoes");
  wrongToo.SetPassword("nope");
  wrongToo.SetBidMax(2.0);
  std::vector<std::shared_ptr<Bump>> items = {Make(wrong, "501", "11"), Make(wrongToo, "502", "11"),
                                              Make(Source("green hats", true), "601", "21")};
  for (auto& item : items) {
    item->QueueChange();
    ASSERT_EQ(item->GetStatus(), "Change pending...");
  }
  halvory::testing::RunChanger();
  for (int i : {0, 1}) {
    EXPECT_EQ(items[i]->GetStatus(), "Invalid username or password.");
    EXPECT_EQ(items[i]->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(items[i]->GetChangeQueued(), 0);
    EXPECT_EQ(items[i]->GetRunning(), 0);
  }
  EXPECT_EQ(items[2]->GetStatus(), "Bid and Rank are on target.");
  // The refused sign-in opened no session, so only B signed out, and B's session is the first the
  // fake issued.
  EXPECT_EQ(Engine([](auto& e) { return e.signOuts; }), 1);  // B's only
  EXPECT_EQ(SessionsOfChanges(), std::vector<std::string>{"S0001-bobfw 601"});
}

TEST_F(FindWhatRunTest, AFailedChangeSaysSo) {
  // Term 999 is unknown to the fake, so the change is refused. The item fails, and sign-ins and
  // sign-outs still balance.
  std::shared_ptr<Bump> item = Make(Source("blue widgets"), "999", "11");  // unknown term
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  halvory::testing::RunChanger();
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(Engine([](auto& e) { return e.signIns - e.signOuts; }), 0);
}

}  // namespace
}  // namespace halvory

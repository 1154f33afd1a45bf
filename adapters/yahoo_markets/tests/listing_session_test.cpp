// The keyword download: the listing session (opened, or today's taken from the cache), its
// pages, and the keyword records the wizard gets from them.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "adapters/yahoo_markets/tests/yahoo_test_support.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace halvory::yahoo_testing {
namespace {

using testing::ScopedEnv;

constexpr std::time_t kMidJune = 1781524800;  // 2026-06-15 12:00:00 UTC
// The message id the item posts for progress, checked in ProgressWindow::Counts.
constexpr unsigned kProgress = 0x8123;
// A session "S" opened.
const std::string kSessionS =
    "<DTCResponse success=\"true\"><CreateSessionGetListingsResponse success=\"true\" "
    "sessionId=\"S\" recordCount=\"7\"/></DTCResponse>";

// The part of a DTC document from its Actions element on.
std::string ActionsOf(const std::string& document) {
  // With no Actions element the whole document is returned, so a failed comparison prints all of
  // it.
  const size_t at = document.find("<Actions");
  return at == std::string::npos ? document : document.substr(at);
}

// Fixture for keyword downloads: reads the request trail and the session cache, and fixes the time
// zone and the clock.
class ListingSessions : public MarketsFixture {
 protected:
  // What each op-22 request asked: "open", or "page <n> of <session>".
  std::vector<std::string> Trail() const {
    std::vector<std::string> trail;
    // One entry per captured request, in the order sent.
    for (const std::string& document : Documents()) {
      const std::string page = fakes::FirstTag(document, "GetListingsBySession");
      if (page.empty()) {
        // A request that is neither an opening nor a page is listed under its action name.
        trail.push_back(fakes::DtcActionName(document) == "CreateSessionGetListings"
                            ? "open"
                            : fakes::DtcActionName(document));
      } else {
        trail.push_back("page " + fakes::TagAttribute(page, "pageCurrent") + " of " +
                        fakes::TagAttribute(page, "sessionId"));
      }
    }
    return trail;
  }

  // Runs job 22 on the item; the job always ends with false.
  void Download(Bump& item) {
    // Cleared first, so Trail shows only this download's requests.
    Server().ClearRequests();
    item.SetXmlJob(OpGetKeywords);
    EXPECT_FALSE(item.RunXmlJob());
  }

  // The keyword ids in list order, used to check both count and sequence.
  static std::vector<std::string> Ids(Bump& item) {
    std::vector<std::string> ids;
    for (const auto& record : item.GetKeywordList()) ids.push_back(record->keywordId);
    return ids;
  }

  // The account's categories, as the wizard's category download leaves them.
  static void TakeCategories(Bump& item) {
    item.SetXmlJob(OpGetCategories);
    ASSERT_TRUE(item.RunXmlJob());
  }

  // The cached session string, empty when none is stored.
  std::string Cache() { return profile_->GetString("sessionIdCache", "listingSession", ""); }

  // UTC with no offset, so the day recorded in the cache follows the UTC clock.
  ScopedEnv tz_{"TZ", "UTC0"};
  // Tests move time by changing this value. It is atomic because the clock lambda reads it.
  std::atomic<std::time_t> now_{kMidJune};
  // For the fixture's lifetime the platform clock returns now_.
  platform::ScopedClock clock_{[this] { return now_.load(); }};
};

// Codes match without regard to case (at, Se). An unknown, empty, space-padded or three-letter
// code falls back to 500, the same engine as US.
TEST(ListingMarkets, EachCodeGivesItsMarketsEngine) {
  const std::pair<const char*, int> cases[] = {
      {"US", 500}, {"UK", 501}, {"DE", 502}, {"FR", 503},  {"IT", 504},  {"NL", 505},
      {"AU", 506}, {"AT", 507}, {"DK", 508}, {"FI", 509},  {"NO", 510},  {"ES", 511},
      {"SE", 512}, {"CH", 513}, {"at", 507}, {"au", 506},  {"dk", 508},  {"Se", 512},
      {"BR", 500}, {"MX", 500}, {"", 500},   {" UK", 500}, {"UKX", 500},
  };
  for (const auto& [code, engine] : cases)
    EXPECT_EQ(ListingEngineId(ReplyText(code)), engine) << code;
}

// Each Execute of the keyword op sends one request. The first opens a session and the next two ask
// for pages 1 and 2 of the session the fake opened, LS1-1000001.
TEST_F(ListingSessions, TheOpeningAndThePageRequests) {
  auto item = MakeItem(508);
  EXPECT_TRUE(item->Execute(OpGetKeywords));
  EXPECT_TRUE(item->Execute(OpGetKeywords));
  EXPECT_TRUE(item->Execute(OpGetKeywords));
  const std::vector<std::string> documents = Documents();
  ASSERT_EQ(documents.size(), 3u);
  // The root element is every request's; the opening and the page actions follow.
  EXPECT_EQ(documents[0].substr(0, documents[0].find("<Actions")),
            documents[1].substr(0, documents[1].find("<Actions")));
  EXPECT_EQ(ActionsOf(documents[0]),
            "<Actions accountId=\"1000001\"><CreateSessionGetListings/></Actions></DTCRequest>");
  // The shared tail of each page request: 200 records per page, with title and description
  // switched off and every other field asked for.
  const std::string page =
      "\" recordsPerPage=\"200\" lastUpdated=\"true\" searchTerm=\"true\" url=\"true\" "
      "online=\"true\" title=\"false\" description=\"false\" categoryId=\"true\" "
      "clickIndex=\"true\" minBid=\"true\" advancedOptIn=\"true\" advancedClickIndex=\"true\" "
      "contentBid=\"true\" contentOnline=\"true\" contentOptIn=\"true\" bid=\"true\" "
      "market=\"true\"/></Actions></DTCRequest>";
  EXPECT_EQ(ActionsOf(documents[1]),
            "<Actions accountId=\"1000001\"><GetListingsBySession sessionId=\"LS1-1000001\" "
            "pageCurrent=\"1" +
                page);
  EXPECT_EQ(ActionsOf(documents[2]),
            "<Actions accountId=\"1000001\"><GetListingsBySession sessionId=\"LS1-1000001\" "
            "pageCurrent=\"2" +
                page);
}

// Each case scripts the opening reply, then checks the result, the status, what the next call asks
// and whether a session was cached.
TEST_F(ListingSessions, TheSessionReply) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::string status;
  };
  const std::string element = "CreateSessionGetListingsResponse";
  // A non-numeric recordCount is still accepted, but a missing sessionId or recordCount is
  // "Missing data". Refusals carry the csgl tag, the page element in place of the session element
  // is "Incomplete Response" and HTML is "Corrupt data".
  const Case cases[] = {
      {"a session",
       "<DTCResponse success=\"true\"><" + element +
           " success=\"true\" sessionId=\"S-9\" recordCount=\"0\"/></DTCResponse>",
       true, ""},
      {"a record count that is no number",
       "<DTCResponse success=\"true\"><" + element +
           " success=\"true\" sessionId=\"S-9\" recordCount=\"many\"/></DTCResponse>",
       true, ""},
      {"no session id",
       "<DTCResponse success=\"true\"><" + element +
           " success=\"true\" recordCount=\"4\"/></DTCResponse>",
       false, "Error: Missing data from SE."},
      {"no record count",
       "<DTCResponse success=\"true\"><" + element +
           " success=\"true\" sessionId=\"S-9\"/></DTCResponse>",
       false, "Error: Missing data from SE."},
      {"refused",
       "<DTCResponse success=\"true\"><" + element +
           " success=\"false\" reason=\"Too many sessions\"/></DTCResponse>",
       false, "(csgl)SE:Too many sessions"},
      {"refused by the envelope", "<DTCResponse success=\"false\" reason=\"Bad key\"/>", false,
       "(csgl)SE:Bad key"},
      {"the page element instead", Accepted("GetListingsBySessionResponse", ""), false,
       "Error: Incomplete Response from SE."},
      {"not XML", "<html><body>Sorry<br></body></html>", false, "Error: Corrupt data from SE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cache section is removed, so each case starts with an opening rather than a cached
    // session.
    profile_->DeleteSection("sessionIdCache");
    auto item = MakeItem(501);
    // Script maps an action name to the reply the fake gives for it.
    Script({{"CreateSessionGetListings", c.body},
            {"GetListingsBySession", Accepted("GetListingsBySessionResponse", "")}});
    Server().ClearRequests();
    EXPECT_EQ(item->Execute(OpGetKeywords), c.ok);
    if (!c.ok) {
      EXPECT_EQ(item->GetStatus(), c.status);
    }
    // An opened session is cached and asked for its first page; else the next call
    // opens one again.
    item->Execute(OpGetKeywords);
    const std::vector<std::string> trail = Trail();
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[1], c.ok ? "page 1 of S-9" : "open");
    EXPECT_EQ(Cache().empty(), !c.ok);
  }
}

// One page of listings read with the wizard's category and offer type.
TEST_F(ListingSessions, ThePageReaderKeepsTheListingsOfTheCategoryAndOfferType) {
  // A and G have no categoryId, and G sits inside another element yet is still read. Bids "abc"
  // and " 0.55" read as 0 and 0.55. contentOptIn counts only as exactly "true", so D's "TRUE" is
  // not content match. E (empty market) and F (no market) appear in no expected list.
  const std::string listings =
      "<Listing listingId=\"A\" searchTerm=\"a\" market=\"AT\" url=\"http://a.example/\" "
      "bid=\"0.20\" contentBid=\"0.12\" contentOptIn=\"true\"/>"
      "<Listing listingId=\"B\" searchTerm=\"b\" market=\"au\" categoryId=\"101\" bid=\"0.37\" "
      "contentOptIn=\"false\"/>"
      "<Listing listingId=\"C\" searchTerm=\"c\" market=\"dk\" categoryId=\"202\" "
      "contentBid=\"0.15\" contentOptIn=\"true\"/>"
      "<Listing listingId=\"D\" searchTerm=\"d\" market=\"MX\" categoryId=\"0\" bid=\"abc\" "
      "contentOptIn=\"TRUE\"/>"
      "<Listing listingId=\"E\" searchTerm=\"e\" market=\"\" categoryId=\"999\" bid=\"0.40\"/>"
      "<Listing listingId=\"F\" searchTerm=\"f\" bid=\"0.40\"/>"
      "<Nested><Listing listingId=\"G\" searchTerm=\"g\" market=\"SE\" bid=\" 0.55\"/></Nested>";
  struct Kept {
    std::string id;
    int engineId;
    std::string categoryId;
    std::string categoryName;
    double bid;
    int contentMatch;
  };
  // Content-match records take contentBid as their bid and have contentMatch 1.
  const Kept a{"A", 507, "", "", 0.20, 0}, aContent{"A", 507, "", "", 0.12, 1};
  const Kept b{"B", 506, "101", "Garden", 0.37, 0};
  // The category id 202 is listed twice and the later name wins. C has no bid attribute, yet its
  // paid-search bid is expected to be 2.00.
  const Kept c{"C", 508, "202", "Kitchen, later", 2.00, 0},
      cContent{"C", 508, "202", "Kitchen, later", 0.15, 1};
  // Category 0 keeps its id and its known name, unlike A and G, which keep empty ones.
  const Kept d{"D", 500, "0", "Zero", 0.0, 0};
  const Kept g{"G", 512, "", "", 0.55, 0};
  struct Case {
    const char* name;
    std::string categoryId;
    int offerType;
    bool categories;  // the account's categories are known
    std::vector<Kept> kept;
  };
  // Category -1 takes every category and offer type 2 reads like 0. With no categories known, only
  // listings without a categoryId (A and G) are kept. A category with no listings gives an empty
  // list, yet the page call still succeeds.
  const Case cases[] = {
      {"every category, paid search", "-1", 0, true, {a, b, c, d, g}},
      {"every category, offer type 2 is paid search", "-1", 2, true, {a, b, c, d, g}},
      {"category 0 takes the listings without one", "0", 0, true, {a, d, g}},
      {"one category", "101", 0, true, {b}},
      {"every category, content match", "-1", 1, true, {aContent, cContent}},
      {"one category, content match", "202", 1, true, {cContent}},
      {"a category without listings: the page still counts", "7", 0, true, {}},
      {"no categories known", "-1", 0, false, {a, g}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    profile_->DeleteSection("sessionIdCache");
    // The item's own engine is 509, but each record takes the engine of its listing's market code
    // instead.
    auto item = MakeItem(509);
    item->SetCategoryId(k.categoryId);
    item->SetOfferType(k.offerType);
    if (k.categories) {
      // The list is filled directly, standing in for a category download.
      const std::pair<const char*, const char*> known[] = {
          {"101", "Garden"}, {"202", "Kitchen"}, {"202", "Kitchen, later"}, {"0", "Zero"}};
      for (const auto& [id, name] : known)
        item->GetCategoryList().push_back(std::make_unique<Category>(Category{id, name}));
    }
    Script({{"CreateSessionGetListings", kSessionS},
            {"GetListingsBySession",
             "<DTCResponse success=\"true\"><GetListingsBySessionResponse success=\"true\" "
             "pageCurrent=\"1\" recordsPerPage=\"200\"/>" +
                 listings + "</DTCResponse>"}});
    // The first call opens session S and the second reads the one page into the keyword list.
    ASSERT_TRUE(item->Execute(OpGetKeywords));
    ASSERT_TRUE(item->Execute(OpGetKeywords));

    const KeywordList& records = item->GetKeywordList();
    ASSERT_EQ(records.size(), k.kept.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const Keyword& record = *records[i];
      const Kept& want = k.kept[i];
      SCOPED_TRACE(want.id);
      EXPECT_EQ(record.keywordId, want.id);
      // The expected text is the lower-case id because each listing's searchTerm is its id in
      // lower case.
      EXPECT_EQ(record.text, platform::AsciiLower(want.id));
      EXPECT_EQ(record.engineId, want.engineId);
      EXPECT_EQ(record.categoryId, want.categoryId);
      EXPECT_EQ(record.categoryName, want.categoryName);
      EXPECT_DOUBLE_EQ(record.bidMax, want.bid);
      EXPECT_EQ(record.contentMatch, want.contentMatch);
      // Only A has a url, and it becomes the record's domain.
      EXPECT_EQ(record.domain, want.id == "A" ? "http://a.example/" : "");
      EXPECT_EQ(record.userName, "ann");
      EXPECT_EQ(record.password, "pw");
      EXPECT_EQ(record.accountId, "1000001");
      // User, password and account are copied from the item, and the target rank is 1 on every
      // record.
      EXPECT_EQ(record.targetRank, 1);
    }
  }
}

// Each case fails the first page request of an opened session and checks the status, the emptied
// list and which page the next call asks for.
TEST_F(ListingSessions, APageThatFailsSaysWhichPageComesNext) {
  struct Case {
    const char* name;
    std::string page;
    std::string status;
    const char* next;  // the page the next call asks for
  };
  const std::string open = "<DTCResponse success=\"true\"><GetListingsBySessionResponse ";
  // A reply that reports page 3 with no listings makes the next call ask for page 4, so the
  // position follows the reply's pageCurrent. After any other failure the next call repeats page
  // 1. The corrupt case is cut off inside its start tag.
  const Case cases[] = {
      {"the page past the end",
       open + "success=\"true\" pageCurrent=\"3\" recordsPerPage=\"200\"/>"
              "</DTCResponse>",
       "Error: Missing data from SE.", "page 4 of S"},
      {"a refusal", open + "success=\"false\" reason=\"Session expired\"/></DTCResponse>",
       "(gl)SE:Session expired", "page 1 of S"},
      {"no records per page",
       open + "success=\"true\" pageCurrent=\"3\"><Listing "
              "listingId=\"1\" searchTerm=\"a\" market=\"UK\"/>"
              "</GetListingsBySessionResponse></DTCResponse>",
       "Error: Missing data from SE.", "page 1 of S"},
      {"a corrupt page", open + "success=\"true\" pageCurrent=\"3\"",
       "Error: Corrupt data from SE.", "page 1 of S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = MakeItem(502);
    Script({{"CreateSessionGetListings", kSessionS}, {"GetListingsBySession", c.page}});
    // Opens session S, so the next call is the page request under test.
    ASSERT_TRUE(item->Execute(OpGetKeywords));
    Server().ClearRequests();
    EXPECT_FALSE(item->Execute(OpGetKeywords));
    EXPECT_EQ(item->GetStatus(), c.status);
    // A failed page leaves no keyword records, even when the reply held listings.
    EXPECT_TRUE(item->GetKeywordList().empty());
    item->Execute(OpGetKeywords);
    EXPECT_EQ(Trail(), (std::vector<std::string>{"page 1 of S", c.next}));
  }
}

// --- Whole downloads on the fake ---------------------------------------------------

// Counts the progress messages and stops the item at the one that carries `stopAt`.
class ProgressWindow : public platform::RecordingSink {
 public:
  // Registers this sink as the item's notify window and kProgress as its progress message. The
  // sink keeps a reference, so the item must outlive the window.
  ProgressWindow(Bump& item, size_t stopAt = 0) : item_(item), stopAt_(stopAt) {
    item.SetNotifyWindow(id());
    item.SetProgressMessage(kProgress);
  }
  void Deliver(const platform::Message& message) override {
    RecordingSink::Deliver(message);
    // A stopAt_ of 0 never stops the item. Otherwise the item is stopped when the message carrying
    // that count arrives.
    if (stopAt_ && message.wParam == stopAt_) item_.SetStopped(1);
  }
  // Checks that each message is the progress message with lParam 0, and returns the wParam values
  // in order.
  std::vector<size_t> Counts() const {
    std::vector<size_t> counts;
    for (const platform::Message& message : Messages()) {
      EXPECT_EQ(message.id, kProgress);
      EXPECT_EQ(message.lParam, 0);
      counts.push_back(message.wParam);
    }
    return counts;
  }

 private:
  Bump& item_;
  size_t stopAt_;
};

// The fake holds 400 listings in this account. With 200 per page, pages 1 and 2 carry them and
// pages 3 to 5 fail.
TEST_F(ListingSessions, FourHundredListingsInTwoPages) {
  auto item = MakeItem(501);
  item->SetCategoryId("-1");
  TakeCategories(*item);
  ProgressWindow window(*item);
  Download(*item);

  // The three pages after the last one are the job's three failures.
  EXPECT_EQ(Trail(), (std::vector<std::string>{"open", "page 1 of LS1-1000001",
                                               "page 2 of LS1-1000001", "page 3 of LS1-1000001",
                                               "page 4 of LS1-1000001", "page 5 of LS1-1000001"}));
  // One message per request carries the count read so far: 0 before the opening and before page 1,
  // 200 before page 2, then 400.
  EXPECT_EQ(window.Counts(), (std::vector<size_t>{0, 0, 200, 400, 400, 400}));
  const std::vector<std::string> ids = Ids(*item);
  ASSERT_EQ(ids.size(), 400u);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(ids[i], std::to_string(900001 + i));
  // The job ends with the status of its last failed page.
  EXPECT_EQ(item->GetStatus(), "Error: Missing data from SE.");
  const Keyword& first = *item->GetKeywordList().front();
  EXPECT_EQ(first.engineId, 501);
  EXPECT_EQ(first.categoryName, "Garden");
  EXPECT_EQ(first.domain, "http://www.halvory-demo.example/p1");
  EXPECT_DOUBLE_EQ(first.bidMax, 0.15);

  // A content-match download of the same account keeps the listings that opted in, with
  // their content bids; a page whose listings all stay out does not end it.
  item->SetOfferType(1);
  item->SetCategoryId("202");
  Download(*item);
  // The session cached by the first download is reused, so this trail has five page requests and
  // no opening.
  EXPECT_EQ(Trail().size(), 5u);  // the cached session: no opening
  ASSERT_EQ(Ids(*item).size(), 50u);
  // The first content-match record of category 202 has id 900204 and its content bid 0.09 as
  // bidMax.
  EXPECT_EQ(Ids(*item).front(), "900204");
  EXPECT_DOUBLE_EQ(item->GetKeywordList().front()->bidMax, 0.09);
  EXPECT_EQ(item->GetKeywordList().front()->contentMatch, 1);
}

// Each case downloads once to cache a session, changes one thing, downloads again, and checks
// whether the cached session was reused. A reused session starts with page 1 and keeps the cache;
// anything else opens a new session and rewrites the cache.
TEST_F(ListingSessions, TodaysSessionOfTheSameAccountUserAndHostIsTakenAgain) {
  // localhost names the same fake server as its base URL but as a different host string, so only
  // the host key of the cache changes.
  const std::string otherHost = "https://localhost:" + std::to_string(Server().Port());
  struct Case {
    const char* name;
    std::function<void(Bump&)> change;
    bool taken;
  };
  const Case cases[] = {
      {"the same item later that day", [&](Bump&) { now_ += 3600; }, true},
      {"the next day", [&](Bump&) { now_ += 86400; }, false},
      {"another account", [](Bump& item) { item.SetAccountId(fakes::kYahooSmallAccount); }, false},
      {"another user", [](Bump& item) { item.SetUserName("bob"); }, false},
      {"another XML host",
       [&](Bump&) { profile_->WriteString("Endpoints", kDtcXmlHost.key, otherHost); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Time and host are reset because earlier cases changed them.
    now_ = kMidJune;
    profile_->WriteString("Endpoints", kDtcXmlHost.key, Server().BaseUrl());
    auto item = MakeItem(501);
    item->SetCategoryId("-1");
    TakeCategories(*item);
    Download(*item);
    const std::string cached = Cache();
    ASSERT_FALSE(cached.empty());
    // The session id from the first download, taken after " of " in its last page entry.
    const std::string session = Trail().back().substr(Trail().back().find(" of ") + 4);

    c.change(*item);
    Download(*item);
    const std::vector<std::string> trail = Trail();
    ASSERT_FALSE(trail.empty());
    if (c.taken) {
      EXPECT_EQ(trail.front(), "page 1 of " + session);
      EXPECT_EQ(Cache(), cached);
    } else {
      EXPECT_EQ(trail.front(), "open");
      EXPECT_NE(Cache(), cached);
    }
    // The fake's small account holds 3 listings and the default account holds 400.
    EXPECT_EQ(Ids(*item).size(), item->GetAccountId() == fakes::kYahooSmallAccount ? 3u : 400u);
  }
  // The cache is one value: whose session, the day, the id.
  EXPECT_EQ(Cache(), "host=" + Bump::UrlEncode(otherHost) +
                         "&user=ann&account=1000001&day=2026-06-15&session=LS" +
                         std::to_string(listings_->SessionsOpened()) + "-1000001");
}

// After the engine's sessions end, the first page of the cached session is refused. A new session
// is then opened and read in full.
TEST_F(ListingSessions, ACachedSessionTheEngineRefusesIsReplacedOnce) {
  auto item = MakeItem(501);
  item->SetCategoryId("-1");
  TakeCategories(*item);
  Download(*item);
  // The fake ends its sessions while the cache still names LS1-1000001.
  listings_->ExpireSessions();  // the engine's sessions end, the cache still names one

  Download(*item);
  std::vector<std::string> trail = Trail();
  // Seven requests: page 1 of the stale session, the opening, then pages 1 to 5 of LS2.
  ASSERT_EQ(trail.size(), 7u);
  EXPECT_EQ(trail[0], "page 1 of LS1-1000001");
  EXPECT_EQ(trail[1], "open");
  EXPECT_EQ(trail[2], "page 1 of LS2-1000001");
  EXPECT_EQ(Ids(*item).size(), 400u);
  EXPECT_NE(Cache().find("session=LS2-1000001"), std::string::npos);

  // When the new session cannot be opened either, the stale one is not taken again.
  Script({});  // every action refused
  Download(*item);
  // The stale session is tried once, then opening is tried three times. Once all fail, the cache
  // is cleared and the list is empty.
  EXPECT_EQ(Trail(), (std::vector<std::string>{"page 1 of LS2-1000001", "open", "open", "open"}));
  EXPECT_TRUE(Cache().empty());
  EXPECT_TRUE(Ids(*item).empty());
}

// With a page that does not advance or one cut short, the download stops after page 1 rather than
// asking for more.
TEST_F(ListingSessions, APageThatDoesNotAdvanceEndsTheDownload) {
  for (auto fault : {fakes::ListingPageFault::kStuck, fakes::ListingPageFault::kShortPages}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // The cache is removed, so each fault starts with a new session.
    profile_->DeleteSection("sessionIdCache");
    listings_->SetPageFault(fault);
    auto item = MakeItem(501);
    item->SetCategoryId("-1");
    TakeCategories(*item);
    Download(*item);
    EXPECT_EQ(Trail().size(), 2u);  // the opening and page 1, asked once
    // A stuck page still yields its 200 listings and a short page yields 100.
    EXPECT_EQ(Ids(*item).size(), fault == fakes::ListingPageFault::kStuck ? 200u : 100u);
  }
}

TEST_F(ListingSessions, AStopEndsTheDownload) {
  auto item = MakeItem(501);
  item->SetCategoryId("-1");
  TakeCategories(*item);
  {
    // The window is scoped, so it goes out of use before the second download.
    ProgressWindow window(*item, 200);  // stops before asking for page 2
    Download(*item);
    EXPECT_EQ(Trail(), (std::vector<std::string>{"open", "page 1 of LS1-1000001"}));
    EXPECT_EQ(Ids(*item).size(), 200u);
  }
  // A stopped item asks nothing.
  Download(*item);
  // The item stays stopped after the first download. The second download sends no request and
  // still leaves the keyword list empty.
  EXPECT_TRUE(Trail().empty());
  EXPECT_TRUE(Ids(*item).empty());
}

}  // namespace
}  // namespace halvory::yahoo_testing

// 7Search: the request digest, the manage script's requests and replies, the keyword
// import's paging, and the own listing by listing id.

#include "adapters/partner/bump_7search.h"

#include <gtest/gtest.h>

#include "adapters/partner/sha1.h"
#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/engine_factory.h"
#include "engine/texts.h"
#include "platform/notifier.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using namespace sevensearch;
using halvory::testing::FakeItem;
using partner::testing::Hosts;
using Item = partner::testing::Probe<Bump7Search>;

// RequestDigest is the SHA-1 hex of the robot id and the password, each lower-cased and joined
// with no separator: "ID51927" and "Seven&Pass" give the digest of "id51927seven&pass". The third
// check holds the adapter to the same digest the fake manage script computes, so the fake accepts
// the requests the adapter signs.
TEST(SevenSearchDigest, LowerCaseOfRobotIdAndPassword) {
  EXPECT_EQ(RequestDigest("ID51927", "Seven&Pass"), Sha1Hex("id51927seven&pass"));
  EXPECT_EQ(RequestDigest("ID51927", "SEVEN&PASS"), RequestDigest("ID51927", "seven&pass"));
  EXPECT_EQ(RequestDigest("ID51927", "Seven&Pass"), fakes::SevenSearchDigest("ID51927", "Seven&Pass"));
  // Windows-1252 text is lower-cased by its rules and digested as its bytes.
  EXPECT_EQ(RequestDigest("ID1", "\xC3\x84\xC5\xA0"), Sha1Hex("id1\xE4\x9A"));  // "ÄŠ" -> "äš"
  // Text beyond Windows-1252 is digested as UTF-8 with ASCII letters lower-cased.
  EXPECT_EQ(RequestDigest("ID1", "A\xE2\x82\xB9"), Sha1Hex("id1a\xE2\x82\xB9"));
}

// One reply body with what its reader must return, the item's status afterwards and how many
// records it keeps.
struct ReplyCase {
  const char* what;
  const char* body;
  int result;
  const char* status;
  int count;
};

// The status a fresh FakeItem holds: a case expecting it proves the reader left the status alone.
const char* const kUntouched = "untouched";

TEST(SevenSearchReplies, Rankings) {
  // 150 complete results, all readable, so that the "150 results" case shows the reader keeps only
  // the first 100.
  std::string many = "<response><code>0</code>";
  for (int i = 0; i < 150; ++i)
    many += "<result><rank>1</rank><url>u</url><urlID>" + std::to_string(i) +
            "</urlID><bid>0.5</bid></result>";
  many += "</response>";
  const ReplyCase cases[] = {
      {"good", "<response><code>0</code><result><rank>9</rank><url>a.example</url><urlID>7</urlID>"
               "<bid>0.42</bid></result></response>", 1, kUntouched, 1},
      {"refused with msg", "<response><code>1</code><x/><msg>Bad robot</msg></response>", 0,
       "(sr)SE: Bad robot", 0},
      {"refused without msg", "<response><code>1</code></response>", 0,
       "(sr)SE: Error - reason unknown", 0},
      {"a code that is no number", "<response><code>ok</code><result/></response>", 0,
       "(sr)SE: Error - reason unknown", 0},
      {"no code", "<response><result/></response>", 0, "Error: Incomplete Response from SE.", 0},
      {"empty code", "<response><code/></response>", 0, "Error: Incomplete Response from SE.", 0},
      {"no result", "<response><code>0</code></response>", 0, "Error: Missing data from SE.", 0},
      {"incomplete result skipped",
       "<response><code>0</code><result><rank>1</rank><url>a</url><bid>1</bid></result>"
       "<result><rank>2</rank><url>b</url><urlID>9</urlID><bid>0.3</bid></result></response>",
       1, kUntouched, 1},
      {"150 results", many.c_str(), 1, kUntouched, 100},
      {"corrupt", "<response><code>0</code>", 0, "Error: Corrupt data from SE.", 0},
  };
  // Each case gets a fresh FakeItem and vector, so a status or record left by one case cannot pass
  // for the next.
  for (const ReplyCase& c : cases) {
    FakeItem item;
    std::vector<Listing> listings;
    EXPECT_EQ(ReadRankings(item, c.body, listings), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(listings.size()), c.count) << c.what;
  }
  // Case 7 again, to see which record survived: its first result has no urlID and is dropped, so
  // the one kept is the url "b" with urlID "9" and bid 0.3.
  FakeItem item;
  std::vector<Listing> listings;
  ReadRankings(item, cases[7].body, listings);
  EXPECT_EQ(listings[0].url, "b");
  EXPECT_EQ(listings[0].urlId, "9");
  EXPECT_DOUBLE_EQ(listings[0].bid, 0.3);
}

// A change reply succeeds only on code 0. Any other code fails, and the status is "(sr)SE: "
// followed by the engine's msg.
TEST(SevenSearchReplies, ChangeAndTerms) {
  FakeItem item;
  EXPECT_EQ(ReadChangeResult(item, "<response><code>0</code></response>"), 1);
  EXPECT_EQ(ReadChangeResult(item, "<response><code>7</code><msg>Too low</msg></response>"), 0);
  EXPECT_EQ(item.status, "(sr)SE: Too low");

  // The "good" page carries code 1 and still succeeds, and "incomplete term" has no code element
  // at all, so the keyword reader does not look at the code. A term without urlID is dropped yet
  // the page still returns 1; only a page with no term element fails.
  const ReplyCase cases[] = {
      {"good", "<r><code>1</code><term><url>a</url><value>k</value><urlID>5</urlID><bid>0.2</bid>"
               "</term><nextOffset>200</nextOffset></r>", 1, kUntouched, 1},
      {"no term", "<r><code>0</code><nextOffset>200</nextOffset></r>", 0,
       "Error: No Listings for this keyword phrase.", 0},
      {"incomplete term", "<r><term><url>a</url><value>k</value><bid>0.2</bid></term></r>", 1,
       kUntouched, 0},
      {"corrupt", "<r><term>", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const ReplyCase& c : cases) {
    FakeItem item;
    TermPage page;
    EXPECT_EQ(ReadTerms(item, c.body, page), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(page.terms.size()), c.count) << c.what;
  }
  FakeItem item2;
  TermPage page;
  ReadTerms(item2, cases[0].body, page);  // the code of a keyword page is not read
  // nextOffset is kept as the text the reply wrote, to be sent back as the next page's offset.
  EXPECT_EQ(page.nextOffset, "200");
  EXPECT_EQ(page.terms[0].urlId, "5");
}

// Serves the default 7Search account on the fake manage host and writes the search host's address
// into the profile, which GetSearchUrl builds its address from.
class SevenSearchTest : public ::testing::Test {
 protected:
  SevenSearchTest() : account_(fakes::DefaultSevenSearchAccount()) {
    fakes::InstallSevenSearchFake(hosts_.Serve(kManageHost), account_);
    hosts_.profile()->WriteString("Endpoints", std::string(kSearchHost.key), "http://search.7search.test");
  }
  fakes::FakeServer& Server() { return hosts_[kManageHost]; }
  // Query strings of every request the fake manage host received, in arrival order.
  std::vector<std::string> Queries() {
    std::vector<std::string> queries;
    for (const fakes::CapturedRequest& request : Server().Requests())
      queries.push_back(request.query);
    return queries;
  }

  Hosts hosts_;
  std::shared_ptr<fakes::OwnListingAccount> account_;
};

TEST_F(SevenSearchTest, RequestsOnTheFake) {
  // The digest always ends the query. It is computed from the robot id and password, not from the
  // query, so both requests end in the same ph.
  const std::string ph = "&ph=" + Sha1Hex("id51927seven&pass");
  Item item(partner::testing::Source(*account_, "blue widgets"));
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  item.SetKeywordId("u-501", 1);
  item.newBid = 0.8;
  ASSERT_TRUE(item.Execute(OpSetBid)) << item.GetStatus();
  // A check sends actionid 1 and a bid change sends actionid 3 with the urlid. Spaces in the term
  // are sent as %20, and the bid is written with two decimals: 0.8 becomes "0.80".
  EXPECT_EQ(Queries(), (std::vector<std::string>{
                           "robotid=ID51927&accountid=ann7&actionid=1&term=blue%20widgets" + ph,
                           "robotid=ID51927&accountid=ann7&actionid=3&urlid=u-501&term=blue%"
                           "20widgets&bid=0.80" + ph}));
  // The fake applied the change to its account, so the request it parsed carried the listing and
  // bid.
  EXPECT_DOUBLE_EQ(account_->Find("u-501")->bid, 0.80);

  // The landscape in reply order, the listing id as detail.
  ASSERT_EQ(item.listingCount, 3);
  // The detail of each listing record is its listing id, here "c1" and the own "u-501".
  EXPECT_EQ(item.listings[0], (CListingRecord{1, 0.75, "alpha.example", "c1"}));
  EXPECT_EQ(item.listings[2], (CListingRecord{3, 0.25, "shop.halvory.example", "u-501"}));

  // A refused change keeps the engine's reason.
  item.SetKeywordId("u-999", 1);
  // "u-999" is no listing of the fake account, so it refuses with a msg, and the status is
  // "(sr)SE: " plus that msg.
  EXPECT_FALSE(item.Execute(OpSetBid));
  EXPECT_EQ(item.GetStatus(), "(sr)SE: No such listing.");
}

// Values go percent-encoded, so an "&" or "=" inside the account id or the term stays within its
// own parameter. Param returns "" for the absent bid, showing no bid field was added.
TEST_F(SevenSearchTest, ValuesCannotAddFields) {
  account_->user = "a&actionid=3";
  Item item(partner::testing::Source(*account_, "x&bid=9"));
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  const fakes::CapturedRequest request = Server().Requests().at(0);
  EXPECT_EQ(request.Param("accountid"), "a&actionid=3");
  EXPECT_EQ(request.Param("actionid"), "1");
  EXPECT_EQ(request.Param("term"), "x&bid=9");
  EXPECT_EQ(request.Param("bid"), "");
}

TEST_F(SevenSearchTest, StopAndLocalOps) {
  Item item(partner::testing::Source(*account_, "blue widgets"));
  item.SetStatusText("before");
  // Finding a listing and listing accounts fail, while sign-in, sign-out, opening the bid page and
  // ops 7 and 10 succeed without sending anything or touching the status.
  EXPECT_FALSE(item.Execute(OpFindListing));
  EXPECT_FALSE(item.Execute(OpGetAccounts));
  for (int op : {int{OpSignIn}, 7, int{OpOpenBidPage}, 10, int{OpSignOut}}) EXPECT_TRUE(item.Execute(op)) << op;
  EXPECT_EQ(item.GetStatus(), "before");
  // Once stopped, a check still reports success but sends no request.
  item.SetStopped(1);
  EXPECT_TRUE(item.Execute(OpCheckRank));
  EXPECT_TRUE(Server().Requests().empty());
  item.SetXmlJob(OpGetAccounts);
  EXPECT_TRUE(item.RunXmlJob());  // the engine has no account list
  // The public search address encodes the space as "+", unlike the %20 of the manage queries.
  EXPECT_EQ(item.GetSearchUrl(), "http://search.7search.test/scripts/search.asp?qu=blue+widgets");
}

// The fake account holds 452 keywords, so with maxcount 200 the import reads pages at no offset,
// at 200 and at 400, the last holding 52. The job returns true with the connect status, and only
// three requests reach the fake.
TEST_F(SevenSearchTest, ThreePageImportAndAFourthCallThatSendsNothing) {
  platform::RecordingSink window;
  Item item(partner::testing::Source(*account_, "any"));
  item.SetNotifyWindow(window.id());
  item.SetProgressMessage(2001);
  item.SetXmlJob(OpGetKeywords);
  EXPECT_TRUE(item.RunXmlJob());  // the last page read ends it normally
  EXPECT_EQ(item.GetStatus(), "Error: Could not connect to SE.");
  const std::string ph = "&ph=" + Sha1Hex("id51927seven&pass");
  const std::string head = "robotid=ID51927&accountid=ann7&actionid=2&maxcount=200";
  EXPECT_EQ(Queries(), (std::vector<std::string>{head + ph, head + "&offset=200" + ph,
                                                 head + "&offset=400" + ph}));
  ASSERT_EQ(item.keywordList.size(), 452u);
  const Keyword& first = *item.keywordList[0];
  // Each imported keyword carries engine id 28, the listing id as keyword id, the listing's bid as
  // bidMax and the account's user name.
  EXPECT_EQ(first.engineId, 28);
  EXPECT_EQ(first.text, "blue widgets");
  EXPECT_EQ(first.keywordId, "u-501");
  EXPECT_DOUBLE_EQ(first.bidMax, 0.25);  // the listing's bid
  EXPECT_EQ(first.userName, "ann7");
  std::vector<std::size_t> progress;
  for (const platform::Message& message : window.Messages()) progress.push_back(message.wParam);
  // One progress message before the first page (0), then one after each page with the running
  // count: 200, 400, 452.
  EXPECT_EQ(progress, (std::vector<std::size_t>{0, 200, 400, 452}));
}

TEST_F(SevenSearchTest, AnOffsetThatRepeatsEndsTheImport) {
  // Every page now names nextOffset 5. Were a repeated offset not taken as the end, the import
  // would ask for offset 5 again on every page without stopping.
  Server().On("GET", kManagePath, partner::testing::Body(
                                      "<r><code>0</code><term><url>a</url><value>k</value><urlID>1"
                                      "</urlID><bid>0.1</bid></term><nextOffset>5</nextOffset></r>"));
  Item item(partner::testing::Source(*account_, "any"));
  item.SetXmlJob(OpGetKeywords);
  EXPECT_TRUE(item.RunXmlJob());
  // Pages at no offset and at 5; the second reply names 5 again, so nothing more goes.
  EXPECT_EQ(Server().Requests().size(), 2u);
}

TEST_F(SevenSearchTest, OwnListingByListingId) {
  // Registration must come first, or engine 28 would not resolve to Bump7Search through the
  // factory.
  partner::RegisterPartnerAdapters();
  std::unique_ptr<Bump> item =
      CreateBumpForEngine(28, partner::testing::Source(*account_, "blue widgets"));
  ASSERT_NE(dynamic_cast<Bump7Search*>(item.get()), nullptr);
  // Without a listing id the item is not found, though its domain is in the landscape.
  item->CheckStatus(0, 1);
  EXPECT_EQ(item->GetStatus(), "Bidder's domain name NOT FOUND for specified keyword(s).");
  // The id is matched regardless of case: "U-501" finds the listing "u-501", which stands third in
  // the landscape.
  item->SetKeywordId("U-501", 1);
  item->CheckStatus(0, 1);
  EXPECT_EQ(item->GetOwnRank(), 3);
  EXPECT_EQ(item->GetStatus(), "Raise the bid.");
}


TEST_F(SevenSearchTest, AChangeIsNeitherCutShortByAStopNorTakenFromAnotherHost) {
  // The change route: a code-0 answer, and a refusal that is not even a document. Each change case
  // gets a fresh item from the lambda. A stop in flight must end with corrupt data rather than
  // being cut short, and a redirect to another host must end with could-not-connect.
  test_support::ChangeRoute route;
  route.server = &Server();
  route.method = "GET";
  route.path = kManagePath;
  route.answer = "<response><code>0</code></response>";
  route.refusal = "<response>";  // not even a document
  test_support::ExpectChangeCases(
      route,
      [&] {
        auto item = std::make_unique<Item>(partner::testing::Source(*account_, "blue widgets"));
        item->SetKeywordId("u-501", 1);
        item->newBid = 0.8;
        return item;
      },
      {{test_support::ChangeCase::kAnswer},
       {test_support::ChangeCase::kStopInFlight, texts::kCorruptData},
       {test_support::ChangeCase::kRedirectElsewhere, texts::kCouldNotConnect}});
}

}  // namespace
}  // namespace halvory

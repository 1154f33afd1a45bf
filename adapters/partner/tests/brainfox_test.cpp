// BrainFox: the feed's and the management script's requests, the replies, the money texts
// in thousandths and the engine's own bid-log line.

#include "adapters/partner/bump_brainfox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/bid_log.h"
#include "engine/texts.h"
#include "platform/clock.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using namespace brainfox;
using halvory::testing::FakeItem;
using partner::testing::Body;
using partner::testing::Hosts;

// Exposes the bid fields that the money-text test sets directly.
class Item : public partner::testing::Probe<BumpBrainFox> {
 public:
  using Probe::Probe;
  using Bump::bidBelow, Bump::ownBid;
};

// Links first..last, each with url "l<place>.example", its place as the place, and bid 0.5.
std::string Links(int first, int last) {
  std::string links;
  for (int place = first; place <= last; ++place)
    links += "<link><url>l" + std::to_string(place) + ".example</url><place>" +
             std::to_string(place) + "</place><bid>0.5</bid></link>";
  return links;
}

TEST(BrainFoxReplies, SearchAndKeywords) {
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    int count;
  };
  // The search reader keeps every complete link, 120 included, and returns 1 when some link lacks
  // a field. Only a reply with no link element at all gives Missing data.
  const Case search[] = {
      {"bare declaration", "<?xml version=\"1.0\"?><r>" + Links(1, 2) + "</r>", 1, "untouched", 2},
      {"no link", "<r><x/></r>", 0, "Error: Missing data from SE.", 0},
      {"link without bid", "<r><link><url>a</url><place>1</place></link></r>", 1, "untouched", 0},
      {"120 links", "<r>" + Links(1, 120) + "</r>", 1, "untouched", 120},
      {"corrupt", "<r><link>", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : search) {
    FakeItem item;
    ReplyList<Link> links;
    EXPECT_EQ(ReadLinks(item, c.body, links), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(links.size()), c.count) << c.what;
  }
  // The second link lacks keyword and bid, so only one keyword is read. A reply without links is
  // Incomplete here, not Missing data as in the search reader.
  const Case keywords[] = {
      {"good", "<r><link><url>a.example</url><keyword>k</keyword><bid>1</bid></link>"
               "<link><url>b</url></link></r>", 1, "untouched", 1},
      {"no link", "<r/>", 0, "Error: Incomplete Response from SE.", 0},
      {"corrupt", "<r", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : keywords) {
    FakeItem item;
    std::vector<AccountKeyword> found;
    EXPECT_EQ(ReadAccountKeywords(item, c.body, found), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(found.size()), c.count) << c.what;
  }
}

class BrainFoxTest : public ::testing::Test {
 protected:
  // The feed host and the account host serve one shared fake account, so a bid change made through
  // one shows in the listings the other reports.
  BrainFoxTest() : account_(fakes::DefaultBrainFoxAccount()) {
    fakes::InstallBrainFoxFake(hosts_.Serve(kFeedHost), account_);
    fakes::InstallBrainFoxFake(hosts_.Serve(kAccountHost), account_);
    // The search host's endpoint, which GetSearchUrl builds on.
    hosts_.profile()->WriteString("Endpoints", std::string(kSearchHost.key), "http://www.brainfox.test");
  }
  fakes::FakeServer& Feed() { return hosts_[kFeedHost]; }
  fakes::FakeServer& Account() { return hosts_[kAccountHost]; }

  Hosts hosts_;
  std::shared_ptr<fakes::OwnListingAccount> account_;
};

TEST_F(BrainFoxTest, RequestsOnTheFake) {
  Item item(partner::testing::Source(*account_, "blue widgets"));
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  item.newBid = 0.125;
  ASSERT_TRUE(item.Execute(OpSetBid)) << item.GetStatus();
  item.SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(item.RunXmlJob()) << item.GetStatus();

  // The rank check goes to the feed; the bid change and the keyword list both go to the account
  // host, in that order.
  auto feed = Feed().Requests();
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0].path, "/search/xml/tallrope/1/");
  EXPECT_EQ(feed[0].query, "dbid=1&dpla=1&durl=1&furl=1&limit=40&q=blue%20widgets");
  auto account = Account().Requests();
  ASSERT_EQ(account.size(), 2u);
  EXPECT_EQ(account[0].path, "/cgi-bin/manage.cgi");
  // The password's '&' travels as %26, and the new bid in thousandths.
  EXPECT_EQ(account[0].query,
            "action=changebid&partner=tallrope&account=annfox&password=fox%26pw"
            "&keyword=blue%20widgets&newbid=0.125");
  EXPECT_EQ(account[1].path, "/search/xml/tallrope/");
  EXPECT_EQ(account[1].query, "dbid=1&durl=1&key=1&account=annfox&password=fox%26pw");
  EXPECT_DOUBLE_EQ(account_->listings[0].bid, 0.125);

  // The landscape by place; the keywords with the item's bid max.
  ASSERT_EQ(item.listingCount, 3);
  // The landscape's first entry, as CListingRecord's place, bid, domain and a fourth field.
  EXPECT_EQ(item.listings[0], (CListingRecord{1, 0.752, "alpha.example", "not used"}));
  ASSERT_EQ(item.keywordList.size(), 2u);
  EXPECT_EQ(item.keywordList[0]->engineId, 10);
  EXPECT_EQ(item.keywordList[0]->text, "blue widgets");
  EXPECT_EQ(item.keywordList[0]->domain, "shop.halvory.example");
  EXPECT_DOUBLE_EQ(item.keywordList[0]->bidMax, 1.00);
  EXPECT_EQ(item.keywordList[0]->keywordId, "");
}

// A password that holds '&' and a newbid field stays one decoded password value, and the real
// newbid is the one the fake applies.
TEST_F(BrainFoxTest, APasswordCannotAddAField) {
  account_->password = "x&newbid=50.000";
  Item item(partner::testing::Source(*account_, "blue widgets"));
  item.newBid = 0.3;
  ASSERT_TRUE(item.Execute(OpSetBid)) << item.GetStatus();
  const fakes::CapturedRequest request = Account().Requests().at(0);
  EXPECT_EQ(request.Param("password"), "x&newbid=50.000");
  EXPECT_EQ(request.Param("newbid"), "0.300");
  EXPECT_DOUBLE_EQ(account_->listings[0].bid, 0.3);
}

TEST_F(BrainFoxTest, PlacesOutsideTheLandscapeAndUnreadChangeReplies) {
  // A link at place 0 ahead of places 1 to 120.
  Feed().On("GET", "/search/xml/tallrope/1/",
            Body("<r><link><url>zero</url><place>0</place><bid>9</bid></link>" + Links(1, 120) +
                 "</r>"));
  Item item(partner::testing::Source(*account_, "blue widgets"));
  ASSERT_TRUE(item.Execute(OpCheckRank));
  // The place-0 link is dropped and the landscape stops at 100 entries, so entry 99 is place 100.
  EXPECT_EQ(item.listingCount, 100);
  EXPECT_EQ(item.listings[0].domain, "l1.example");
  EXPECT_EQ(item.listings[99].domain, "l100.example");

  // The change reply is not read: a change goes through on a 2xx status, whatever it says.
  Account().On("GET", "/cgi-bin/manage.cgi", Body("<html>refused</html>", 200));
  EXPECT_TRUE(item.Execute(OpSetBid));
  Account().On("GET", "/cgi-bin/manage.cgi", Body("<html>down</html>", 503));
  // A 503 fails the change.
  EXPECT_FALSE(item.Execute(OpSetBid));
}

// The bid max and own bid show three decimals (0.1234 becomes "0.123"); the bid below shows two.
TEST_F(BrainFoxTest, MoneyTextsInThousandthsAndTheUrls) {
  Item item(partner::testing::Source(*account_, "a+b c"));
  item.SetBidMax(0.1);
  item.WithResults([&] {
    item.bidBelow = 0.1;
    item.ownBid = 0.1234;
  });
  EXPECT_EQ(item.GetBidMaxText(), "0.100");
  EXPECT_EQ(item.GetOwnBidText(), "0.123");
  EXPECT_EQ(item.GetBidBelowText(), "0.10");
  // In the URLs the query's '+' is written as %2B and the space as '+'.
  EXPECT_EQ(item.GetSearchUrl(), "http://www.brainfox.test/cgi-bin/search.cgi?dbid=1&q=a%2Bb+c");
  EXPECT_EQ(item.GetRankCheckUrl(),
            Feed().BaseUrl() + "/search/xml/tallrope/1/?dbid=1&dpla=1&durl=1&furl=1&limit=40&q=a%2Bb+c");
}

TEST_F(BrainFoxTest, AFailedCheckAndItsOwnLogLine) {
  halvory::testing::TempDir logs;
  hosts_.profile()->WriteInt("Settings", "logBids", 1);
  hosts_.profile()->WriteString("Settings", "logPath", logs.path());
  // The layout is reset before and after, so a layout set by another test or by this one does not
  // carry over.
  ResetBidLogLayoutForTest();
  // The own listing not found: rank 999.
  auto item = partner::CreatePartnerBump(10, partner::testing::Source(*account_, "green hats"));
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatus(), "Bidder's domain name NOT FOUND for specified keyword(s).");
  // One line, without a header: the time of day only, two decimals, the status last.
  auto files = halvory::testing::FilesIn(logs.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string log = halvory::testing::ReadWhole(std::filesystem::path(logs.path()) / files[0]);
  // The line starts with the keyword and rank 999 and ends with the status followed by "\r\n".
  EXPECT_EQ(log.rfind("green hats, 999, ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(", 1, 1.00, BrainFox, , n/a, 0.00, n/a, 0.00, n/a, 0.00, n/a, 0.00, "
                     "n/a, 0.00, n/a, 0.00, Bidder's domain name NOT FOUND for specified "
                     "keyword(s).\r\n"),
            std::string::npos)
      << log;

  // A failed check has its own text.
  Feed().SetFault(fakes::Fault::Refuse);
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatus(), "Failed to check status.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  ResetBidLogLayoutForTest();
}

// Any 2xx answer is the change, a web page too; a server error, a refusal read after a
// stop and a redirect to another host are not.
TEST_F(BrainFoxTest, AChangeIsNeitherCutShortByAStopNorTakenFromAnotherHost) {
  test_support::ChangeRoute route;
  route.server = &Account();
  route.method = "GET";
  route.path = "/cgi-bin/manage.cgi";
  route.contentType = "text/plain";
  route.answer = "OK";
  route.refusal = "down";
  route.refusalStatus = 503;
  // The callback builds a fresh item for each answer the helper tries.
  test_support::ExpectEvery2xxAnswerIsAChange(route, [&] {
    auto item = std::make_unique<Item>(partner::testing::Source(*account_, "blue widgets"));
    item->newBid = 0.3;
    return item;
  });
}

}  // namespace
}  // namespace halvory

// Sprinks: the keyword lookup, the transaction documents, the replies, the listing find
// step and the operations that fail locally.

#include "adapters/partner/bump_sprinks.h"

#include <gtest/gtest.h>

#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/texts.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using namespace sprinks;
using halvory::testing::FakeItem;
using partner::testing::Body;
using partner::testing::Hosts;
using Item = partner::testing::Probe<BumpSprinks>;

// A keyword starting with lower-case "cuni " is looked up as g= with that prefix removed. Any
// other keyword, including a capitalised "Cuni " prefix or a bare "cuni", goes as k= whole. Spaces
// are sent as %20.
TEST(SprinksRequests, LookupQueryAndDocuments) {
  EXPECT_EQ(LookupQuery("cuni red shoes"), "g=red%20shoes");
  EXPECT_EQ(LookupQuery("Cuni red shoes"), "k=Cuni%20red%20shoes");
  EXPECT_EQ(LookupQuery("red shoes"), "k=red%20shoes");
  EXPECT_EQ(LookupQuery("cuni"), "k=cuni");

  // The login values, in document order, are the user name, the password and the tool. Markup
  // characters in them are escaped as entities ("p<w>" becomes "p&lt;w&gt;"), and each document
  // ends with a blank after </Request>.
  const LoginValues login{"ann", "p<w>", "corvesk9172"};
  EXPECT_EQ(GetListingsDocument(login),
            "<Request><Transaction><Op>login</Op><Username>ann</Username><Password>p&lt;w&gt;"
            "</Password><Tool>corvesk9172</Tool></Transaction><Transaction><Op>get listings</Op>"
            "</Transaction></Request> ");
  // A bid id cannot add a second update: it is text of its element.
  EXPECT_EQ(UpdateListingDocument(login, "1</BidId><Bid>9.99", 0.5),
            "<Request><Transaction><Op>login</Op><Username>ann</Username><Password>p&lt;w&gt;"
            "</Password><Tool>corvesk9172</Tool></Transaction><Transaction><Op>update listing"
            "</Op><BidId>1&lt;/BidId&gt;&lt;Bid&gt;9.99</BidId><Bid>0.50</Bid></Transaction>"
            "</Request> ");
}

TEST(SprinksReplies, LookupAndListings) {
  std::string many = "<R>";
  // 120 readable items, so the "over 100" case shows the lookup reader keeps only the first 100.
  for (int i = 0; i < 120; ++i) many += "<Item><DisplayUrl>d</DisplayUrl><Bid>$0.10</Bid></Item>";
  many += "</R>";
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    int count;
  };
  const Case lookup[] = {
      {"good", "<?xml version=\"1.0\"?><R><Item><DisplayUrl>a</DisplayUrl><Bid>$0.35</Bid></Item>"
               "<Item><Bid>$1</Bid></Item><Item/></R>", 1, "untouched", 1},
      {"no Item", "<R/>", 0, "Error: Missing data from SE.", 0},
      {"over 100", many, 1, "untouched", 100},
      {"corrupt", "<R><Item>", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : lookup) {
    FakeItem item;
    std::vector<LookupListing> listings;
    EXPECT_EQ(ReadLookup(item, c.body, listings), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(listings.size()), c.count) << c.what;
    // Only a case with a single record has the values of that record checked.
    if (c.count == 1) {
      EXPECT_DOUBLE_EQ(listings[0].bid, 0.35);
      EXPECT_EQ(listings[0].displayUrl, "a");
    }
  }
  // An account Item needs a BidId to be kept. A refused login reply has no Item, so it reads as
  // missing data, and the engine's error text is not shown.
  const Case account[] = {
      {"good", "<R><Item><Url>u</Url><Keyword>k</Keyword><BidId>7</BidId></Item>"
               "<Item><Url>u</Url><Keyword>k</Keyword></Item></R>", 1, "untouched", 1},
      {"refused login", "<Response><Error>Login failed</Error></Response>", 0,
       "Error: Missing data from SE.", 0},
      {"corrupt", "<R>", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : account) {
    FakeItem item;
    std::vector<AccountListing> listings;
    EXPECT_EQ(ReadListings(item, c.body, listings), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(listings.size()), c.count) << c.what;
  }
}

TEST(SprinksFind, TheKeywordFirstThenTheDomain) {
  const auto listing = [](const char* url, const char* keyword, const char* bidId) {
    return AccountListing{ReplyText(url), ReplyText(keyword), ReplyText(bidId)};
  };
  const std::vector<AccountListing> listings = {listing("other.example", "blue widgets", "1"),
                                                listing("shop.example/", "blue widgets", "2"),
                                                listing("shop.example", "red shoes", "3")};
  EXPECT_EQ(FindListing(listings, "blue widgets", "www.shop.example/")->bidId, "2");
  EXPECT_EQ(FindListing(listings, "blue widgets", "elsewhere.example")->bidId, "1");
  EXPECT_EQ(FindListing(listings, "Blue widgets", "shop.example"), nullptr);
}

// One fake, sharing account_, serves both the lookup host and the transaction host, so a change
// made through transactions shows in later lookups.
class SprinksTest : public ::testing::Test {
 protected:
  SprinksTest() : account_(fakes::DefaultSprinksAccount()) {
    fakes::InstallSprinksFake(hosts_.Serve(kLookupHost), account_);
    fakes::InstallSprinksFake(hosts_.Serve(kTransactionHost), account_);
    hosts_.profile()->WriteString("Endpoints", std::string(kSearchHost.key), "http://www.sprinks.test");
  }
  fakes::FakeServer& Lookup() { return hosts_[kLookupHost]; }
  fakes::FakeServer& Transactions() { return hosts_[kTransactionHost]; }

  Hosts hosts_;
  std::shared_ptr<fakes::OwnListingAccount> account_;
};

TEST_F(SprinksTest, LookupFindAndChangeOnTheFake) {
  Item item(partner::testing::Source(*account_, "cuni red shoes"));
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  // The keyword starts with "cuni ", so the lookup query sends g= and only "red shoes".
  EXPECT_EQ(Lookup().Requests().at(0).query, "g=red%20shoes");
  ASSERT_EQ(item.listingCount, 3);
  EXPECT_EQ(item.listings[0], (CListingRecord{1, 0.90, "shop.halvory.example", "not used"}));

  // The find step takes the bid id from the account's listings and marks it valid. It leaves
  // keywordList, which the wizard fills, empty.
  ASSERT_TRUE(item.Execute(OpFindListing)) << item.GetStatus();
  EXPECT_EQ(item.GetKeywordId(), "b-73");
  EXPECT_EQ(item.keywordIdValid, 1);
  EXPECT_TRUE(item.keywordList.empty());  // the find step keeps the wizard's list alone

  item.newBid = 0.55;
  ASSERT_TRUE(item.Execute(OpSetBid));
  EXPECT_DOUBLE_EQ(account_->Find("b-73")->bid, 0.55);
  // A change is a form-encoded POST carrying the document in the xml field. The trailing blank of
  // the document arrives encoded as %20 at the end of the body.
  const fakes::CapturedRequest change = Transactions().Requests().back();
  EXPECT_EQ(change.method, "POST");
  EXPECT_EQ(change.Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(change.body.substr(change.body.size() - 3), "%20");  // the closing blank
  EXPECT_NE(change.Param("xml").find("<BidId>b-73</BidId><Bid>0.55</Bid>"), std::string::npos);

  // "green hats" is no keyword of the fake account, so the find step fails with that status.
  Item unknown(partner::testing::Source(*account_, "green hats"));
  EXPECT_FALSE(unknown.Execute(OpFindListing));
  EXPECT_EQ(unknown.GetStatus(), "Keyword(s) not found in this account.");
}

TEST_F(SprinksTest, AnInjectedBidIdChangesNothing) {
  Item item(partner::testing::Source(*account_, "blue widgets"));
  // The bid id is escaped as element text, so the fake finds no listing for it. The bid of "b-71"
  // stays at its 0.25, yet Execute succeeds because the change reply is not read.
  item.SetKeywordId("b-71</BidId><Bid>9.99", 1);
  item.newBid = 0.3;
  EXPECT_TRUE(item.Execute(OpSetBid));
  EXPECT_DOUBLE_EQ(account_->Find("b-71")->bid, 0.25);
  // A refused login is not seen in an unread reply, but a failed transfer is.
  Transactions().SetFault(fakes::Fault::Http500);
  EXPECT_FALSE(item.Execute(OpSetBid));
}

TEST_F(SprinksTest, KeywordJobAndLocalOps) {
  Item item(partner::testing::Source(*account_, "blue widgets"));
  // The account job and sign-in and sign-out fail locally with the connect status, and neither
  // host receives a request.
  item.SetXmlJob(OpGetAccounts);
  EXPECT_FALSE(item.RunXmlJob());
  for (int op : {int{OpSignIn}, int{OpSignOut}}) {
    item.SetStatusText("before");
    EXPECT_FALSE(item.Execute(op));
    EXPECT_EQ(item.GetStatus(), "Error: Could not connect to SE.");
  }
  EXPECT_TRUE(Transactions().Requests().empty());
  EXPECT_TRUE(Lookup().Requests().empty());

  item.SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(item.RunXmlJob()) << item.GetStatus();
  // The download keeps every listing of the account, domain included, and each record gets engine
  // id 12.
  ASSERT_EQ(item.keywordList.size(), 3u);
  EXPECT_EQ(item.keywordList[1]->text, "blue widgets");
  EXPECT_EQ(item.keywordList[1]->keywordId, "b-72");
  EXPECT_EQ(item.keywordList[1]->domain, "other.example");
  EXPECT_EQ(item.keywordList[1]->engineId, 12);

  // A wrong password: the reply has no Item.
  item.SetPassword("wrong");
  EXPECT_FALSE(item.RunXmlJob());
  EXPECT_EQ(item.GetStatus(), "Error: Missing data from SE.");

  item.SetKeyword("a+b c");
  // In the search address "+" is encoded as %2B and the space as "+".
  EXPECT_EQ(item.GetSearchUrl(), "http://www.sprinks.test/search.htm?terms=a%2Bb+c");
}

// The change reply is not read: any 2xx answer is the change, a web page too.
TEST_F(SprinksTest, AChangeIsNotCutShortByAStop) {
  // The refusal has the same body as the answer but status 503, so only the status tells success
  // from failure.
  test_support::ChangeRoute route;
  route.server = &Transactions();
  route.path = "/xml.xml";
  route.answer = "<Response/>";
  route.refusal = "<Response/>";
  route.refusalStatus = 503;
  test_support::ExpectEvery2xxAnswerIsAChange(route, [&] {
    auto item = std::make_unique<Item>(partner::testing::Source(*account_, "blue widgets"));
    item->SetKeywordId("b-71", 1);
    item->newBid = 0.3;
    return item;
  });
}

}  // namespace
}  // namespace halvory

// Enhance: the request forms, the readers, the keyword-number lookup, the change and the
// keyword import against the fake, and the adapter's check and queueing rules.

#include "adapters/partner/bump_enhance.h"

#include <gtest/gtest.h>

#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/program_statics.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using namespace enhance;
using halvory::testing::FakeItem;
using partner::testing::Body;
using partner::testing::Hosts;
using Item = partner::testing::Probe<BumpAhha>;

// Builds each request form without a server. CredentialsQuery percent-encodes every value, so "&",
// "=" and a space stay inside their field. ListAccountsDocument escapes the quote, "<", "&" and
// ">" inside attributes. The search URL takes its host from the Endpoints/enhanceSearch entry of
// the profile.
TEST(EnhanceRequests, CredentialsDocumentAndSearchPage) {
  // As written the values went in unencoded: an "&" in a password added a field.
  EXPECT_EQ(CredentialsQuery({"tuvessa", "p&w", "ann&co", "a b=c"}),
            "partnerUsername=tuvessa&partnerPassword=p%26w&companyUsername=ann%26co"
            "&companyPassword=a%20b%3Dc");
  // The first argument becomes the xmlns of listAccounts. Username and password go in as escaped
  // attributes of a credentials element whose own xmlns is empty.
  EXPECT_EQ(ListAccountsDocument("http://svc.example/service/account", "ann\"x", "p<&>"),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
            " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
            " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
            "<listAccounts xmlns=\"http://svc.example/service/account\">"
            "<credentials password=\"p&lt;&amp;&gt;\" username=\"ann&quot;x\" xmlns=\"\"/>"
            "</listAccounts></soapenv:Body></soapenv:Envelope>");

  halvory::testing::ScopedProfile profile;
  profile->WriteString("Endpoints", "enhanceSearch", "http://www.enhance.test");
  Bump source;
  // The search page form-encodes the keyword: each "+" becomes %2B and the space becomes "+", so
  // "c++ books" gives c%2B%2B+books.
  source.SetKeyword("c++ books");
  BumpAhha item(source);
  EXPECT_EQ(item.GetSearchUrl(), "http://www.enhance.test/1000.aspx?cid=1000&Q=c%2B%2B+books");
  // For this engine the rank-check URL is exactly the search URL, with nothing added.
  EXPECT_EQ(item.GetRankCheckUrl(), item.GetSearchUrl());
  EXPECT_EQ(item.GetEngineId(), 9);
  EXPECT_EQ(item.GetEngineName(), "Enhance");
  EXPECT_EQ(item.GetMinimumInterval(), 1);
}

// Each row gives a body, the expected return of ReadLinks, the status left on the FakeItem and the
// number of links kept. Rows that succeed expect the status to stay "untouched", so a good read
// sets no status.
TEST(EnhanceReplies, Links) {
  std::string many = "<R>";
  // 150 LINK entries, more than the 100 that the reader keeps.
  for (int i = 0; i < 150; ++i) many += "<LINK><SITE_URL>d</SITE_URL><BID>0.10</BID></LINK>";
  many += "</R>";
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    int count;
  };
  // In "good", the second and third LINK each lack a BID or a SITE_URL and are dropped. The fourth
  // lists its elements in reverse order and is still read. In "no LINK", a lowercase link element
  // does not count, so names are matched case-sensitively.
  const Case cases[] = {
      {"good", "<R><LINK><SITE_URL>a.example/?x=1&amp;amp;y=2</SITE_URL><BID>0.35</BID></LINK>"
               "<LINK><SITE_URL>no.bid</SITE_URL></LINK><LINK><BID>1</BID></LINK>"
               "<LINK><BID>0.20</BID><SITE_URL>b.example</SITE_URL></LINK></R>", 1, "untouched", 2},
      {"no LINK", "<R><link/></R>", 0, "Error: Incomplete Response from SE.", 0},
      {"over 100", many, 1, "untouched", 100},
      {"corrupt", "<R><LINK>", 0, "Error: Corrupt data from SE.", 0},
  };
  for (const Case& c : cases) {
    FakeItem item;
    std::vector<Link> links;
    EXPECT_EQ(ReadLinks(item, c.body, links), c.result) << c.what;
    EXPECT_EQ(item.status, c.status) << c.what;
    EXPECT_EQ(static_cast<int>(links.size()), c.count) << c.what;
    // Only the "good" row keeps two links, so this check runs for that row alone.
    if (c.count == 2) {
      // Skipped LINKs take no position; an ampersand left escaped becomes a plain one.
      EXPECT_EQ(links[0].url, "a.example/?x=1&y=2");
      EXPECT_DOUBLE_EQ(links[0].bid, 0.35);
      EXPECT_EQ(links[1].url, "b.example");
    }
  }
}

// ReadKeywordList keeps each KEYWORD_LIST that has a url, a keyword and a numberkeyword, whatever
// their order. FindKeywordNumber compares keywords case-sensitively.
TEST(EnhanceReplies, KeywordListsAndTheLastMatch) {
  const std::string body =
      "<A><KEYWORD_LIST><url>u1</url><keyword>blue</keyword><numberkeyword>1</numberkeyword>"
      "</KEYWORD_LIST><KEYWORD_LIST><url>u2</url><keyword>blue</keyword></KEYWORD_LIST>"
      "<KEYWORD_LIST><url>u3</url><keyword>Blue</keyword><numberkeyword>3</numberkeyword>"
      "</KEYWORD_LIST><KEYWORD_LIST><numberkeyword>4</numberkeyword><keyword>blue</keyword>"
      "<url>u4</url></KEYWORD_LIST></A>";
  FakeItem item;
  std::vector<AccountKeyword> keywords;
  ASSERT_EQ(ReadKeywordList(item, body, "none", keywords), 1);
  ASSERT_EQ(keywords.size(), 3u);  // the one without a number is left out
  // Both u1 (number 1) and u4 (number 4) match "blue", and the answer is 4, so the later entry
  // wins. u2 had no number and is absent.
  EXPECT_EQ(FindKeywordNumber(keywords, "blue")->number, "4");
  EXPECT_EQ(FindKeywordNumber(keywords, "Blue")->number, "3");
  // No entry is spelled "BLUE", so the lookup gives null rather than a case-folded match.
  EXPECT_EQ(FindKeywordNumber(keywords, "BLUE"), nullptr);

  // The third argument is the status set when no KEYWORD_LIST is found. Either message is stored
  // as passed.
  for (const char* none : {"Error: Incomplete Response from SE.",
                           "Error: No Listings for this keyword phrase."}) {
    FakeItem empty;
    EXPECT_EQ(ReadKeywordList(empty, "<A/>", none, keywords), 0);
    EXPECT_EQ(empty.status, none);
  }
  // A body that does not parse sets the corrupt-data status instead of the caller's message.
  FakeItem corrupt;
  EXPECT_EQ(ReadKeywordList(corrupt, "<A>", "none", keywords), 0);
  EXPECT_EQ(corrupt.status, "Error: Corrupt data from SE.");
}

// Serves one fake account on the feed, account and service hosts. The account's toolId is stored
// as the partner password that the keyword-service requests need.
class EnhanceTest : public ::testing::Test {
 protected:
  EnhanceTest() : account_(fakes::DefaultEnhanceAccount()) {
    // All three fakes share account_, so a bid changed through the account host can be read back
    // with account_->Find.
    for (const Endpoint& host : {kFeedHost, kAccountHost, kServiceHost})
      fakes::InstallEnhanceFake(hosts_.Serve(host), account_);
    hosts_.profile()->WriteString("EngineTools", "BumpAhha.partnerPassword", account_->toolId);
  }
  Bump Source(const std::string& keyword = "blue widgets") {
    return partner::testing::Source(*account_, keyword);
  }
  fakes::FakeServer& Feed() { return hosts_[kFeedHost]; }
  fakes::FakeServer& Account() { return hosts_[kAccountHost]; }
  fakes::FakeServer& Service() { return hosts_[kServiceHost]; }

  Hosts hosts_;
  std::shared_ptr<fakes::OwnListingAccount> account_;
};

// One item runs in turn the rank check on the feed, the number lookup on the account host and the
// bid change, each against the shared fake.
TEST_F(EnhanceTest, CheckLookUpAndChangeOnTheFake) {
  Item item(Source());
  ASSERT_TRUE(item.Execute(OpCheckRank)) << item.GetStatus();
  // The feed query percent-encodes the space as %20, unlike the "+" of the search page.
  EXPECT_EQ(Feed().Requests().at(0).query, "Q=blue%20widgets&CID=1000&LL=0");
  ASSERT_EQ(item.listingCount, 3);
  // The third listing has position 3, bid 0.25 and the account's own domain.
  EXPECT_EQ(item.listings[2], (CListingRecord{3, 0.25, "shop.halvory.example", "not used"}));

  ASSERT_TRUE(item.Execute(OpFindListing)) << item.GetStatus();
  EXPECT_EQ(item.GetKeywordId(), "9001");
  EXPECT_EQ(item.keywordIdValid, 1);
  EXPECT_EQ(Account().Requests().at(0).path, "/accountmanagement/keyword.asmx/KeywordList");
  // Param gives the decoded value, so the "&" and the space of the company password arrive whole.
  EXPECT_EQ(Account().Requests().at(0).Param("companyPassword"), "en&pw 1");

  item.newBid = 0.8;
  ASSERT_TRUE(item.Execute(OpSetBid));
  // The bid goes out with two decimals: 0.8 is sent as "0.80".
  EXPECT_EQ(Account().Requests().back().Param("bid"), "0.80");
  EXPECT_DOUBLE_EQ(account_->Find("9001")->bid, 0.80);

  // An unread change reply counts only when the engine took it.
  item.SetKeywordId("nope", 1);
  // "nope" is no number the fake holds, and next a wrong password makes it refuse even 9001. Both
  // calls return false.
  EXPECT_FALSE(item.Execute(OpSetBid));
  item.SetPassword("wrong");
  item.SetKeywordId("9001", 1);
  EXPECT_FALSE(item.Execute(OpSetBid));
  // Neither refused change moved the stored bid from 0.80.
  EXPECT_DOUBLE_EQ(account_->Find("9001")->bid, 0.80);
}

// The change reply is not read: any 2xx answer is the change, a web page too.
TEST_F(EnhanceTest, Every2xxAnswerIsAChange) {
  // The route names the method and path of the change request on the account host, a normal
  // answer, and a refusal with its status. The helper receives these together with a maker of
  // fresh items.
  test_support::ChangeRoute route;
  route.server = &Account();
  route.method = "GET";
  route.path = "/accountmanagement/keyword.asmx/UpdateBidByNumberKeyword";
  route.answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?><boolean>true</boolean>";
  route.refusal = "No such keyword.";
  route.refusalStatus = 404;
  test_support::ExpectEvery2xxAnswerIsAChange(route, [&] {
    // Each item already holds number 9001 as valid, plus a new bid, so the change goes out with no
    // lookup first.
    auto item = std::make_unique<Item>(Source());
    item->SetKeywordId("9001", 1);
    item->newBid = 0.8;
    return item;
  });
}

// The lookup is case-sensitive. "BLUE WIDGETS" misses just as "green hats" does, and each ends
// with the not-found status.
TEST_F(EnhanceTest, ALookupCountsOnlyWhatThisCallFound) {
  for (const char* keyword : {"green hats", "BLUE WIDGETS"}) {
    Item item(Source(keyword));
    // A flag left set by an earlier number does not make a lookup without a match succeed.
    item.SetKeywordId("", 1);
    EXPECT_FALSE(item.Execute(OpFindListing)) << keyword;
    EXPECT_EQ(item.GetStatus(), "Keyword(s) not found in this account.") << keyword;
  }
  // "Blue Widgets" matches a different entry (9003) than lowercase "blue widgets" (9001).
  Item other(Source("Blue Widgets"));
  ASSERT_TRUE(other.Execute(OpFindListing));
  EXPECT_EQ(other.GetKeywordId(), "9003");
}

TEST_F(EnhanceTest, TheKeywordServiceNeedsThePartnerPassword) {
  // An empty partner password stops both keyword-service operations before any request is sent.
  hosts_.profile()->WriteString("EngineTools", "BumpAhha.partnerPassword", "");
  Item item(Source());
  item.SetKeywordId("9001", 1);
  for (int op : {int{OpFindListing}, int{OpSetBid}}) {
    // Setting "before" first shows that each operation replaces the status with the
    // missing-setting message.
    item.SetStatusText("before");
    EXPECT_FALSE(item.Execute(op));
    EXPECT_EQ(item.GetStatus(), "Error: Missing setting EngineTools/BumpAhha.partnerPassword.");
  }
  // No request reached the account host, so the setting is checked before sending.
  EXPECT_TRUE(Account().Requests().empty());
  // The feed and the account service take no partner credentials.
  EXPECT_TRUE(item.Execute(OpCheckRank));

  // A non-empty wrong password passes the local check and reaches the fake, which refuses both
  // operations.
  hosts_.profile()->WriteString("EngineTools", "BumpAhha.partnerPassword", "other");
  EXPECT_FALSE(item.Execute(OpSetBid));
  EXPECT_FALSE(item.Execute(OpFindListing));
}

TEST_F(EnhanceTest, KeywordImportAndLocalOps) {
  Item item(Source());
  // The account job succeeds without touching the network. The sign-in, op codes 7 and 10, the
  // bid-page and sign-out operations succeed locally. GetCreatives returns false.
  item.SetXmlJob(OpGetAccounts);
  EXPECT_TRUE(item.RunXmlJob());
  for (int op : {int{OpSignIn}, 7, int{OpOpenBidPage}, 10, int{OpSignOut}})
    EXPECT_TRUE(item.Execute(op)) << op;
  EXPECT_FALSE(item.Execute(OpGetCreatives));
  EXPECT_TRUE(Feed().Requests().empty());
  EXPECT_TRUE(Account().Requests().empty());

  // The keyword import goes to the SOAP service host, not the account host.
  item.SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(item.RunXmlJob()) << item.GetStatus();
  ASSERT_EQ(item.keywordList.size(), 3u);
  EXPECT_EQ(item.keywordList[1]->text, "red shoes");
  EXPECT_EQ(item.keywordList[1]->keywordId, "9002");
  EXPECT_EQ(item.keywordList[1]->domain, "shop.halvory.example");
  // Each imported keyword takes the engine id 9 and the source's user name.
  EXPECT_EQ(item.keywordList[1]->engineId, 9);
  EXPECT_EQ(item.keywordList[1]->userName, "annen");
  // The SOAP request carries content-type text/xml and a SOAPAction that is two quote marks. Its
  // listAccounts namespace is built from the service host's own address and port.
  const fakes::CapturedRequest soap = Service().Requests().at(0);
  EXPECT_EQ(soap.Header("content-type"), "text/xml");
  EXPECT_EQ(soap.Header("soapaction"), "\"\"");
  EXPECT_NE(soap.body.find("<listAccounts xmlns=\"http://127.0.0.1:" +
                           std::to_string(Service().Port()) + "/service/account\">"),
            std::string::npos);

  // A refused login: the fault has no KEYWORD_LIST.
  item.SetPassword("wrong");
  // The import hands the no-listings message to ReadKeywordList as its none-status, so a refusal
  // shows that text.
  EXPECT_FALSE(item.RunXmlJob());
  EXPECT_EQ(item.GetStatus(), "Error: No Listings for this keyword phrase.");
}

// The adapter's check and queueing rules, through the pipeline.
class EnhanceQueueTest : public EnhanceTest {
 protected:
  // Registers the partner adapters. It also sets the change lists' run pause to zero, so a queued
  // run starts without a wait.
  EnhanceQueueTest() {
    partner::RegisterPartnerAdapters();
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
  }
  // Makes an item in the Active state from the fixture's source for the given keyword.
  std::shared_ptr<Item> Active(const std::string& keyword) {
    auto item = std::make_shared<Item>(Source(keyword));
    item->SetState(ItemState::Active);
    return item;
  }
  ProgramStatics statics_;
};

// An item whose number is already valid is queued at once, with no account request. One without a
// number is checked and looked up first, and fails when the account lacks the keyword.
TEST_F(EnhanceQueueTest, KnownNumbersQueueAtOnceUnknownKeywordsFail) {
  auto known = Active("blue widgets");
  known->SetKeywordId("9001", 1);
  known->QueueChange();
  EXPECT_EQ(known->GetStatus(), "Change pending...");
  EXPECT_TRUE(Account().Requests().empty());

  // A listing on the feed that the account does not list.
  {
    // The fake's state is changed under its mutex. A competitor under the account's own domain
    // gives the feed a listing for "green hats", so queueing goes on to the lookup, which finds no
    // such keyword.
    std::lock_guard lock(account_->mutex);
    account_->competitors.push_back({"shop.halvory.example", 0.10});
  }
  auto unknown = Active("green hats");
  halvory::testing::StatusWindow window(*unknown);
  unknown->QueueChange();
  // The next-to-last status shown is "Preparing to change bid...", so the failure came in the
  // lookup after the check.
  EXPECT_EQ(window.texts.at(window.texts.size() - 2), "Preparing to change bid...");
  EXPECT_EQ(unknown->GetStatus(), "Keyword(s) not found in this account.");
  EXPECT_EQ(unknown->GetStatusCode(), StatusCode::Failed);
  // The failed lookup leaves the item neither queued nor in a change list.
  EXPECT_EQ(unknown->GetChangeQueued(), 0);
  EXPECT_EQ(unknown->IsInChangeList(), 0);
}

TEST_F(EnhanceQueueTest, AFeedThatCannotBeReachedFailsTheCheck) {
  // The feed refuses connections, so CheckStatus reports a failed check.
  Feed().SetFault(fakes::Fault::Refuse);
  auto item = Active("blue widgets");
  item->CheckStatus(0, 1);
  EXPECT_EQ(item->GetStatus(), "Failed to check status.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
}

TEST_F(EnhanceQueueTest, AFailedChangeSaysSo) {
  auto item = Active("blue widgets");
  item->SetKeywordId("9001", 1);
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  // The fault is set after queueing, so the change itself gets HTTP 500 when RunChanger runs it.
  // The item is failed and no longer queued.
  Account().SetFault(fakes::Fault::Http500);
  halvory::testing::RunChanger();
  EXPECT_EQ(item->GetStatus(), "Bid change failed.");
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetChangeQueued(), 0);
}

}  // namespace
}  // namespace halvory

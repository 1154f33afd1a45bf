// The Yahoo web-services adapter's requests, replies and service addresses against its
// fake.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/webservice/tests/yahoo_ws_test_support.h"
#include "adapters/webservice/yahoo_ws_api.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using fakes::YahooWsFake;
using testing::FaultReply;
using testing::Reply;
using testing::TestYahoo;

// Fixture for the request tests. Head rebuilds the expected envelope head so a test can compare a
// whole sent body byte for byte. Answer scripts what the fake replies to one named service.
class YahooRequests : public testing::YahooFixture {
 protected:
  // The envelope up to and with "<soap:Body>\n", as the engine documents it.
  static std::string Head(const std::string& ns, const std::string& user, const std::string& pass,
                          const std::string& license, const std::string& master,
                          const std::string& account, const std::string& login,
                          const std::string& loginPassword) {
    // Each value is pasted in as given, so callers pass it already escaped. The indentation,
    // including the unindented onBehalfOf lines, must match exactly, because tests compare the
    // whole string.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope\n"
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
           " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
           " xmlns=\"" + ns + "\"\n"
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
           " soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
           " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
           "<soap:Header>\n"
           "  <wsse:Security xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\">\n"
           "    <wsse:UsernameToken soapenc:arrayType=\"xsd:string[2]\" xsi:type=\"soapenc:Array\">\n"
           "      <wsse:Username>" + user + "</wsse:Username>\n"
           "      <wsse:Password>" + pass + "</wsse:Password>\n"
           "    </wsse:UsernameToken>\n"
           "  </wsse:Security>\n"
           "  <license>" + license + "</license>\n"
           "  <masterAccountID>" + master + "</masterAccountID>\n"
           "  <accountID>" + account + "</accountID>\n"
           "<onBehalfOfUsername>" + login + "</onBehalfOfUsername>\n"
           "<onBehalfOfPassword>" + loginPassword + "</onBehalfOfPassword>\n"
           "</soap:Header><soap:Body>\n";
  }

  // A reply every request of `service` gets from now on.
  void Answer(const std::string& service, const std::string& body, int status = 200) {
    // LocationService is the one name not served under "/V6/", so it goes to the fake's own
    // location path. Any other name maps directly, e.g. "KeywordService" to "/V6/KeywordService".
    AnswerEverything(service == "LocationService" ? YahooWsFake::kLocationPath : "/V6/" + service,
                     "", status, body);
  }
};

// The item copied from a plain Bump reports Yahoo's fixed values. For example, BidMinEnabled comes
// back as 1 although the source set 0.
TEST(BumpYahoo, TakesTheEnginesOwnValues) {
  testing::ScopedProfile profile;
  Bump source;
  source.SetKeyword("a+b c&d");
  source.SetBidMinEnabled(0);
  BumpYahoo item(source);
  EXPECT_EQ(item.GetEngineId(), 500);
  EXPECT_EQ(item.GetEngineName(), "Yahoo");
  EXPECT_DOUBLE_EQ(item.GetMinIncrement(), 0.1);
  EXPECT_EQ(item.GetDailyChangeLimit(), 1440);
  EXPECT_EQ(item.GetMinimumInterval(), 240);
  EXPECT_EQ(item.GetBidMinEnabled(), 1);
  EXPECT_EQ(item.GetToolId(), "");  // the token's password is no built-in value
  EXPECT_EQ(item.GetSearchUrl(), "");  // no host configured
  // The item was built before this write, yet the next call sees the host, so the search address
  // is assembled from the profile on each call. The keyword "a+b c&d" becomes "a%2Bb+c%26d": '+'
  // to %2B, space to '+', '&' to %26.
  profile->WriteString("Endpoints", "yahooWsSearch", "http://127.0.0.1:1");
  EXPECT_EQ(item.GetSearchUrl(), "http://127.0.0.1:1/search?p=a%2Bb+c%26d");
  EXPECT_EQ(item.GetRankCheckUrl(), item.GetSearchUrl());
  EXPECT_EQ(TestYahoo(source).ApiVersion(), "V6");
  // -1.0 stands for no average position; later tests expect the same value when no report row
  // matched.
  EXPECT_EQ(TestYahoo(source).AveragePosition(), -1.0);
}

// Runs each request op once against the fake and compares the whole body with Head plus the op's
// expected part. This makes every value from the profile and from the item show up XML-escaped.
TEST_F(YahooRequests, EachOpSendsItsEnvelopeWithEveryValueEscaped) {
  // The token's password and user name come from the profile. They contain &, <, > and " so the
  // escaping of each character is visible in the head.
  profile_->WriteString("EngineTools", "BumpYahoo", "p&ss<1>");
  profile_->WriteString("EngineTools", "BumpYahoo.userName", "api\"user");
  auto item = Item();
  item->SetMasterAccountId("M<1>");
  item->SetAccountId("A&1");
  item->SetUserName("shop'keeper");
  item->SetPassword("pw<>");
  item->SetKeyword("trowel & <fork>");
  item->SetAdGroupId("G&1");
  item->SetKeywordId("K<1>", 1);
  // The SetBid body carries "1.23" for 1.234, so the bid is written with two decimals.
  item->SetNewBid(1.234);
  item->SetStatsDaySpan(6);
  item->SeedReport("R&1", "");
  // The campaign and ad group lists feed OpGetAdGroups and OpGetKeywords, whose bodies name the
  // ids "C&10" and "G<2>" in escaped form.
  item->GetCampaignList().push_back(
      std::make_unique<Campaign>(Campaign{.id = "C&10", .maxCpc = "", .name = "Tools"}));
  item->GetAdGroupList().push_back(std::make_unique<AdGroup>(AdGroup{
      .id = "G<2>", .name = "", .maxCpc = "0.75", .campaignId = "C9", .campaignName = "Tools 9"}));
  // Bodies hold their odd whitespace and line breaks exactly as the adapter writes them, since the
  // comparison is by string. With a stats day span of 6, the report request's start is six days
  // before its end.
  const struct {
    int op;
    const char* path;
    std::string body;
  } cases[] = {
      {OpGetLocation, YahooWsFake::kLocationPath, "  <getMasterAccountLocation/>\n"},
      {OpGetAccounts, "/V6/AccountService", "  <getAccounts/>\n"},
      {OpCheckRank, "/V6/BidInformationService",
       "  <getBidsForBestRank>    <adGroupID>\nG&amp;1</adGroupID>\n"
       "    <keyword>trowel &amp; &lt;fork&gt;</keyword>\n  </getBidsForBestRank>\n"},
      {OpGetKeywordBid, "/V6/KeywordService",
       "  <getKeywordSponsoredSearchMaxBid>    <keywordID>K&lt;1&gt;    </keywordID>\n"
       "  </getKeywordSponsoredSearchMaxBid>\n"},
      {OpSetBid, "/V6/KeywordService",
       "  <updateSponsoredSearchMaxBidForKeyword>    <keywordID>K&lt;1&gt;    </keywordID>\n"
       "    <maxBid>1.23    </maxBid>\n  </updateSponsoredSearchMaxBidForKeyword>\n"},
      {OpGetCampaigns, "/V6/CampaignService",
       "  <getCampaignsByAccountID>\n    <accountID>A&amp;1    </accountID>\n"
       "    <includeDeleted>false</includeDeleted>\n  </getCampaignsByAccountID>\n"},
      {OpGetAdGroups, "/V6/AdGroupService",
       "  <getAdGroupsByCampaignID>\n    <campaignID>C&amp;10    </campaignID>\n"
       "    <includeDeleted>false</includeDeleted>\n    <startElement>0</startElement>\n"
       "    <numElements>1000</numElements>\n  </getAdGroupsByCampaignID>\n"},
      {OpGetKeywords, "/V6/KeywordService",
       "  <getKeywordsByAdGroupID>\n  <adGroupId>G&lt;2&gt;    </adGroupId>\n"
       "    <includeDeleted>false</includeDeleted>\n    <startElement>0</startElement>\n"
       "    <numElements>1000</numElements>\n  </getKeywordsByAdGroupID>\n"},
      {OpRequestReport, "/V6/BasicReportService",
       "  <addReportRequest>\n    <accountID>A&amp;1</accountID>\n    <reportRequest>\n"
       "<startDate>2026-03-01T09:05:07</startDate>\n<endDate>2026-03-07T09:05:07</endDate>\n"
       "      <reportName>account report</reportName>\n"
       "      <reportType>KeywordSummary</reportType>\n    </reportRequest>\n"
       "    <FileOutputFormat>      <fileOutputType>XML</fileOutputType>\n"
       "      <zipped>false</zipped>\n    </FileOutputFormat>  </addReportRequest>\n"},
      {OpGetReportUrl, "/V6/BasicReportService",
       "  <getReportDownloadUrl>\n    <reportID>R&amp;1</reportID>\n  </getReportDownloadUrl>\n"},
  };
  // The namespace ends in V6, matching ApiVersion. The license is taken from the fake's accepted
  // credentials rather than written here. The single quote is expected as &apos; and the double
  // quote as &quot;.
  const std::string head = Head("http://ws.yahoo-fake.test/V6", "api&quot;user",
                                "p&amp;ss&lt;1&gt;", YahooWsFake().Accepted().license,
                                "M&lt;1&gt;", "A&amp;1", "shop&apos;keeper", "pw&lt;&gt;");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Every campaign and group is selected again before each op, so the list ops find a chosen
    // record whatever the earlier ops left in the flags.
    for (auto& campaign : item->GetCampaignList()) campaign->selected = 1;
    for (auto& group : item->GetAdGroupList()) group->selected = 1;
    // Clearing the log makes the count below hold just this op's request.
    Server().ClearRequests();
    item->Execute(c.op);
    auto sent = Server().Requests();
    // An ASSERT inside the loop ends the whole test on failure, so sent[0] is never read from an
    // empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].Header("content-type"), "text/xml");
    EXPECT_EQ(sent[0].Header("soapaction"), "\"\"");
    EXPECT_EQ(sent[0].body, head + c.body + "</soap:Body>\n</soap:Envelope>\n");
    XmlReply parsed;
    // The escaped body must still parse as XML, which a raw & or < in any value would break.
    EXPECT_TRUE(parsed.Parse(sent[0].body)) << parsed.error();
  }
  // Ops 20 and 22 keep what they learnt of the chosen records.
  EXPECT_EQ(item->GetCampaignId(), "C9");
  // The name "Tools 9", the group id "G<2>" and the max bid come from the ad group record, not
  // from the campaign named "Tools". The text "0.75" is read as the bid max.
  EXPECT_EQ(item->GetCampaignName(), "Tools 9");
  EXPECT_EQ(item->GetAdGroupId(), "G<2>");
  EXPECT_DOUBLE_EQ(item->GetBidMax(), 0.75);
}

// Six ops that have no request fail at once with the connect message and send nothing.
// OpGetCategories and OpLogin fail but leave the status untouched.
TEST_F(YahooRequests, OpsWithoutARequestFailAtOnceAndAStoppedItemSendsNothing) {
  auto item = Item();
  for (int op : {OpGetCriterion, OpGetAdGroup, OpSignIn, OpFindListing, OpSignOut, OpGetCreatives}) {
    item->SetStatus("before");
    EXPECT_FALSE(item->Execute(op)) << op;
    EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.") << op;
  }
  item->SetStatus("before");
  EXPECT_FALSE(item->Execute(OpGetCategories));
  EXPECT_FALSE(item->Execute(OpLogin));
  EXPECT_EQ(item->GetStatus(), "before");
  // Once stopped, each request op returns true without sending, as the empty request log shows.
  item->SetStopped(1);
  for (int op : {OpGetLocation, OpCheckRank, OpGetKeywordBid, OpSetBid, OpGetAccounts})
    EXPECT_TRUE(item->Execute(op)) << op;
  EXPECT_TRUE(Server().Requests().empty());
}

// An empty token password stops every op before anything is sent, with a status naming the missing
// setting. CheckStatus then marks the item Failed and keeps that message.
TEST_F(YahooRequests, WithoutItsSecretsNothingIsSent) {
  profile_->WriteString("EngineTools", "BumpYahoo", "");
  auto item = Item();
  for (int op : {OpGetLocation, OpCheckRank, OpSetBid, OpGetAccounts, OpRequestReport}) {
    EXPECT_FALSE(item->Execute(op));
    EXPECT_EQ(item->GetStatus(), "Error: Missing setting EngineTools/BumpYahoo.");
  }
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetStatus(), "Error: Missing setting EngineTools/BumpYahoo.");
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(YahooRequests, TheFakesScrambledLicenseIsTheOneSent) {
  auto item = Item();
  // The fake answers the bid request only when the license element is exactly the one it accepts,
  // and the answer it then gives is a bid of 0.50.
  ASSERT_TRUE(item->Execute(OpGetKeywordBid)) << item->GetStatus();
  EXPECT_DOUBLE_EQ(item->GetOwnBid(), 0.50);
  EXPECT_NE(Server().Requests().at(0).body.find("<license>FAKE-YAHOO-LICENSE-7Q2</license>"),
            std::string::npos);
}

// Faults are reported differently per op: location and report-id faults get the "(gainit)SE:"
// prefix, while accounts and bid faults are shown raw. An empty fault string falls back to a
// generic text, which differs for accounts. The bid "not set" fault counts as success.
TEST_F(YahooRequests, ReadersTakeTheirElementsAndFaults) {
  const struct {
    const char* name;
    int op;
    const char* service;
    std::string reply;
    bool ok;
    std::string status;  // "" leaves the status as it was
  } cases[] = {
      {"location", OpGetLocation, "LocationService", Reply("<r><out>LOCATION</out></r>"), true, ""},
      {"location without out", OpGetLocation, "LocationService", Reply("<r/>"), true, ""},
      {"location empty out", OpGetLocation, "LocationService", Reply("<r><out/></r>"), false,
       "Error: Incomplete Response from SE."},
      {"location fault", OpGetLocation, "LocationService", FaultReply("busy"), false, "(gainit)SE:busy"},
      {"location bare fault", OpGetLocation, "LocationService", FaultReply(""), false,
       "Error: Incomplete Response from SE."},
      {"accounts fault", OpGetAccounts, "AccountService", FaultReply("no"), false, "no"},
      {"accounts bare fault", OpGetAccounts, "AccountService", FaultReply(""), false,
       "Error: Incomplete failure response from SE."},
      {"bid fault", OpGetKeywordBid, "KeywordService", FaultReply("gone"), false, "gone"},
      {"bid not set", OpGetKeywordBid, "KeywordService",
       FaultReply("SponsoredSearchMaxBid is not set."), true, "SponsoredSearchMaxBid is not set."},
      {"change fault", OpSetBid, "KeywordService", FaultReply(""), false,
       "Error: Incomplete Response from SE."},
      {"change error page", OpSetBid, "KeywordService", "<html><body>oops<br></body></html>",
       false, "Error: Corrupt data from SE."},
      {"report id", OpRequestReport, "BasicReportService", Reply("<r><out>R9</out></r>"), true, ""},
      {"report id fault", OpRequestReport, "BasicReportService", FaultReply("x"), false, "(gainit)SE:x"},
      {"report address empty", OpGetReportUrl, "BasicReportService",
       Reply("<r><downloadUrl></downloadUrl></r>"), false, "Error: Incomplete Response from SE."},
      {"corrupt", OpCheckRank, "BidInformationService", "<r><out>", false,
       "Error: Corrupt data from SE."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item();
    std::string reply = c.reply;
    // "LOCATION" is eight characters long. It is swapped for the fixture's base address plus "/x"
    // so the reported location sits on an accepted host.
    if (size_t at = reply.find("LOCATION"); at != std::string::npos) reply.replace(at, 8, Base() + "/x");
    Answer(c.service, reply);
    item->SetStatus("before");
    EXPECT_EQ(item->Execute(c.op), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status.empty() ? "before" : c.status);
  }
  // A change counts only on a success status.
  {
    auto item = Item();
    // Even the operation's own response element does not count when it comes with status 500; the
    // status then reads as an incomplete response.
    Answer("KeywordService", Reply("<updateSponsoredSearchMaxBidForKeywordResponse/>"), 500);
    EXPECT_FALSE(item->Execute(OpSetBid));
    EXPECT_EQ(item->GetStatus(), "Error: Incomplete Response from SE.");
  }
  // What the successful ones stored.
  auto item = Item();
  // A successful location is stored as the account name. The next line puts the bare base back, so
  // later requests reach the fake's service paths.
  Answer("LocationService", Reply("<r><out>" + Base() + "/services</out></r>"));
  ASSERT_TRUE(item->Execute(OpGetLocation));
  EXPECT_EQ(item->GetAccountName(), Base() + "/services");
  item->SetAccountName(Base());
  // The "not set" fault is a success, and the own bid falls back to 1.50 instead of staying unset.
  Answer("KeywordService", FaultReply("SponsoredSearchMaxBid is not set."));
  ASSERT_TRUE(item->Execute(OpGetKeywordBid));
  EXPECT_DOUBLE_EQ(item->GetOwnBid(), 1.50);  // its max
  // Of two out elements, 0.37 is read and the later 9 is ignored.
  Answer("KeywordService",
         Reply("<ns1:getKeywordSponsoredSearchMaxBidResponse><out>0.37</out><out>9</out>"
               "</ns1:getKeywordSponsoredSearchMaxBidResponse>"));
  ASSERT_TRUE(item->Execute(OpGetKeywordBid));
  EXPECT_DOUBLE_EQ(item->GetOwnBid(), 0.37);
  // One reply serves both ops, because Answer scripts the whole service: the request op keeps the
  // out value "R9", and the address op keeps downloadUrl.
  Answer("BasicReportService", Reply("<r><out>R9</out><downloadUrl>" + Base() + "/r.xml</downloadUrl></r>"));
  ASSERT_TRUE(item->Execute(OpRequestReport));
  ASSERT_TRUE(item->Execute(OpGetReportUrl));
  EXPECT_EQ(item->ReportId(), "R9");
  EXPECT_EQ(item->ReportAddress(), Base() + "/r.xml");
}

TEST_F(YahooRequests, OnlyTheOperationsOwnAnswerIsAChange) {
  test_support::ChangeRoute route;
  route.server = &Server();
  route.path = "/V6/KeywordService";
  route.answer = Reply("<ns1:updateSponsoredSearchMaxBidForKeywordResponse xmlns:ns1=\"urn:x\"/>");
  route.refusal = FaultReply("Bid below the minimum");
  // The helper gets the route, a factory for fresh items and three expected statuses. Two are the
  // incomplete-response text, and one is the refusal's fault string passed through unchanged.
  test_support::ExpectOnlyTheAnswerIsAChange(
      route, [&] { return Item(); },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "Bid below the minimum"});
}

// One out element that holds both a bid and a cutOffBid becomes two listings: position 1 at the
// bid and position 2 at the cut-off. The order of the two elements inside it does not matter. When
// the bid equals the cut-off, as in 0.70 and 0.70, the first listing drops by 0.01 to 0.69.
TEST_F(YahooRequests, BestRankBidsMakeTheTwoEntryLandscape) {
  const struct {
    const char* name;
    std::string outs;
    int count;
    double bid;
    double cutOff;
  } cases[] = {
      {"both", "<out><bid>1.00</bid><cutOffBid>0.40</cutOffBid></out>", 2, 1.00, 0.40},
      {"equal", "<out><cutOffBid>0.70</cutOffBid><bid>0.70</bid></out>", 2, 0.69, 0.70},
      {"bid alone", "<out><bid>1.00</bid></out>", 0, 0, 0},
      {"in two outs", "<out><bid>1.00</bid></out><out><cutOffBid>0.40</cutOffBid></out>", 0, 0, 0},
      {"last complete wins",
       "<out><bid>2.00</bid><cutOffBid>0.50</cutOffBid></out>"
       "<out><bid>1.00</bid><cutOffBid>0.40</cutOffBid></out>",
       2, 1.00, 0.40},
  };
  // A bid without a cut-off, or the two split across separate out elements, gives no listings.
  // With several complete out elements, the last one wins: 1.00 over 0.40 rather than 2.00 over
  // 0.50.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Item();
    Answer("BidInformationService", Reply("<r>" + c.outs + "</r>"));
    ASSERT_TRUE(item->Execute(OpCheckRank));
    ASSERT_EQ(item->ListingCount(), c.count);
    // Cases expecting no listings stop after the count check, since there is no listing to read.
    if (!c.count) continue;
    EXPECT_EQ(item->Listing(0).position, 1);
    EXPECT_DOUBLE_EQ(item->Listing(0).bid, c.bid);
    EXPECT_EQ(item->Listing(0).domain, "n/a");
    EXPECT_EQ(item->Listing(1).position, 2);
    EXPECT_DOUBLE_EQ(item->Listing(1).bid, c.cutOff);
  }
}

// Each list reader keeps only records that carry their required fields, and fills some fields only
// from where they stand in the record.
TEST_F(YahooRequests, ListReadersTakeCompleteRecordsOnly) {
  auto item = Item();
  item->SetCampaignName("Spring");
  Answer("AccountService",
         Reply("<out><Account><ID>A1</ID><websiteURL>http://a</websiteURL><name>One</name></Account>"
               "<Account><ID>A2</ID><name>Two</name><websiteURL>http://late</websiteURL></Account>"
               "<Account><name>No id</name></Account></out>"));
  // Three account records give two. The third has no ID, and A2's websiteURL, which follows its
  // name, is left empty.
  ASSERT_TRUE(item->Execute(OpGetAccounts));
  ASSERT_EQ(item->GetAccountList().size(), 2u);
  EXPECT_EQ(item->GetAccountList()[0]->websiteUrl, "http://a");
  EXPECT_EQ(item->GetAccountList()[1]->accountName, "Two");
  EXPECT_EQ(item->GetAccountList()[1]->websiteUrl, "");  // came after both

  Answer("AdGroupService",
         Reply("<out><AdGroup><ID>G1</ID><name>Hand</name><sponsoredSearchMaxBid>1.5"
               "</sponsoredSearchMaxBid><campaignID>C1</campaignID></AdGroup>"
               "<AdGroup><ID>G2</ID><name>No campaign</name><sponsoredSearchMaxBid>1"
               "</sponsoredSearchMaxBid></AdGroup></out>"));
  // With C1 selected, only G1 is kept; G2 has no campaignID. The kept group's maxCpc stays the
  // text "1.5".
  item->GetCampaignList().push_back(std::make_unique<Campaign>(
      Campaign{.id = "C1", .maxCpc = "", .name = "Spring", .selected = 1}));
  ASSERT_TRUE(item->Execute(OpGetAdGroups));
  ASSERT_EQ(item->GetAdGroupList().size(), 1u);
  EXPECT_EQ(item->GetAdGroupList()[0]->maxCpc, "1.5");
  EXPECT_EQ(item->GetAdGroupList()[0]->campaignName, "Spring");

  // Keywords: status "On" only, all six fields; an empty bid takes the group's max.
  auto keyword = [](const std::string& id, const std::string& bid, const std::string& url,
                    const std::string& status, bool withBid = true) {
    // With withBid false the bid element is left out altogether, which differs from an empty bid
    // element.
    return "<Keyword><ID>" + id + "</ID><text>kw " + id + "</text><type>x</type>" +
           (withBid ? "<sponsoredSearchMaxBid>" + bid + "</sponsoredSearchMaxBid>" : "") +
           "<adGroupID>G1</adGroupID><url>" + url + "</url><status>" + status + "</status></Keyword>";
  };
  Answer("KeywordService", Reply("<out>" + keyword("K1", "0.45", "http://k1", "On") +
                                 keyword("K2", "", "", "On") + keyword("K3", "0.3", "u", "Off") +
                                 keyword("K4", "", "u", "On", false) + "</out>"));
  // Selects the single kept group, whose id the keyword request is built from.
  item->GetAdGroupList()[0]->selected = 1;
  ASSERT_TRUE(item->Execute(OpGetKeywords));
  // K3 is dropped for status "Off", and K4 is dropped because it lacks the bid element even though
  // it is "On". That leaves K1 and K2.
  ASSERT_EQ(item->GetKeywordList().size(), 2u);
  const Keyword& k1 = *item->GetKeywordList()[0];
  const Keyword& k2 = *item->GetKeywordList()[1];
  // Each keyword carries the engine id 500, takes the group's name and campaign, and takes the
  // item's master account, account name and user.
  EXPECT_EQ(k1.engineId, 500);
  EXPECT_EQ(k1.keywordId, "K1");
  EXPECT_DOUBLE_EQ(k1.bidMax, 0.45);
  EXPECT_EQ(k1.domain, "http://k1");
  EXPECT_EQ(k1.adGroupName, "Hand");
  EXPECT_EQ(k1.campaignId, "C1");
  EXPECT_EQ(k1.masterAccountId, "M100");
  EXPECT_EQ(k1.accountName, Base());
  EXPECT_EQ(k1.userName, "shopkeeper");
  // K2's empty bid is replaced with its group's max of 1.5, and its empty url stays empty.
  EXPECT_DOUBLE_EQ(k2.bidMax, 1.5);
  EXPECT_EQ(k2.domain, "");
}

// Only a row whose account and keyword match the item updates its statistics and its minimum
// interval. A stats span longer than the day range, as 6 over 3 days, updates nothing and leaves
// the default interval of 240.
TEST_F(YahooRequests, ReportRowsUpdateTheMatchingItemsAndTheirIntervals) {
  const struct {
    int dayRange;
    int span;
    const char* keywordId;
    int impressions;
    bool updated;
    int interval;
  } cases[] = {
      {7, 6, "K1", 5, true, 10080},  {7, 6, "K1", 6000, true, 10},
      {7, 6, "K1", 1000, true, 50},  {30, 6, "K1", 1000, true, 216},
      {3, 2, "K1", 1000, true, 21},  {3, 6, "K1", 1000, false, 240},
      {7, 6, "K9", 1000, false, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dayRange) + " days, " + std::to_string(c.impressions));
    auto item = Item(4);
    item->SetDayRange(c.dayRange);
    item->SetStatsDaySpan(c.span);
    std::vector<Bump*> items{item.get()};
    // The item reads its report targets through a pointer to this local vector, which lives
    // through the Execute call of this iteration.
    item->SetReportItems(&items);
    item->SeedReport("", Base() + "/report.xml");
    Server().On("GET", "/report.xml", [&](const fakes::CapturedRequest&) {
      fakes::ScriptedReply reply;
      // The second row is for account A200 and also names K1. Its numConv of 1 never reaches the
      // item, whose conversions stay 0.
      reply.body = "<report><row accountID=\"A100\" keywordID=\"" + std::string(c.keywordId) +
                   "\" url=\"u\" numImpr=\"" + std::to_string(c.impressions) +
                   "\" numClick=\"12\" ctr=\"0.1\" cost=\"3.5\" averagePosition=\"2.4\"/>"
                   "<row accountID=\"A200\" keywordID=\"K1\" url=\"u\" numImpr=\"1\" numClick=\"1\""
                   " ctr=\"0\" cost=\"1\" averagePosition=\"9\" numConv=\"1\"/></report>";
      return reply;
    });
    ASSERT_TRUE(item->Execute(OpDownloadReport)) << item->GetStatus();
    EXPECT_EQ(item->GetMinimumInterval(), c.interval);
    if (!c.updated) {
      EXPECT_EQ(item->AveragePosition(), -1.0);
      continue;
    }
    EXPECT_DOUBLE_EQ(item->AveragePosition(), 2.4);
    EXPECT_EQ(item->GetImpressions(), c.impressions);
    EXPECT_EQ(item->GetClicks(), 12);
    EXPECT_DOUBLE_EQ(item->GetCost(), 3.5);
    // The check below expects, for example, 60 minutes for an interval of 10, and 10080 minutes,
    // that is 168 hours, for an interval of 10080.
    EXPECT_EQ(item->GetConversions(), 0);
    // The primary interval is raised to the minimum interval, never lowered.
    EXPECT_EQ(item->GetPrimaryHours() * 60 + item->GetPrimaryMinutes(), std::max(60, c.interval));
  }
  // Without items the report still reads.
  auto item = Item(4);
  item->SeedReport("", Base() + "/report.xml");
  // A report with no items to update still downloads and reads without error.
  EXPECT_TRUE(item->Execute(OpDownloadReport));
  // ReportInterval is checked directly as well: arguments 0 and 5 give 1, not zero.
  EXPECT_EQ(yahoo_ws::ReportInterval(0, 5), 1);
}

// AddressRefusal returns "" for an accepted address, and otherwise the status text. Accepted
// addresses are https on the loopback address at any port, and the configured domain or its
// subdomains in any letter case. It refuses other hosts, names that merely contain the domain
// without a dot boundary, http even on an accepted host, user info and other schemes.
TEST_F(YahooRequests, OnlyTheEnginesHostsAreUsed) {
  profile_->WriteString("Endpoints", "yahooWsDomain", "ws.yahoo-fake.test");
  const std::string self = Base();  // https://127.0.0.1:port
  const struct {
    std::string url;
    std::string refusal;
  } cases[] = {
      {self + "/services", ""},
      {"https://127.0.0.1:1/x", ""},                        // the location host, another port
      {"https://ws.yahoo-fake.test/services", ""},          // the domain itself
      {"https://east.ws.yahoo-fake.test/services", ""},     // under it
      {"https://WS.Yahoo-Fake.Test", ""},
      {"https://evil.example/services", "Error: Refused the address on foreign host evil.example."},
      {"https://notws.yahoo-fake.test.evil.example/", "Error: Refused the address on foreign host notws.yahoo-fake.test.evil.example."},
      {"https://xws.yahoo-fake.test/", "Error: Refused the address on foreign host xws.yahoo-fake.test."},
      {"http://east.ws.yahoo-fake.test/", "Error: Refused the http address on host east.ws.yahoo-fake.test."},
      {"https://127.0.0.1@evil.example/", "Error: Refused the service address \"https://127.0.0.1@evil.example/\"."},
      {"ftp://127.0.0.1/", "Error: Refused the service address \"ftp://127.0.0.1/\"."},
  };
  for (const auto& c : cases) EXPECT_EQ(yahoo_ws::AddressRefusal(c.url), c.refusal) << c.url;

  // A location from the server, from a document and a report address obey the rule.
  TheFake().SetLocation("https://evil.example/services");
  auto item = Item();
  EXPECT_FALSE(item->Execute(OpGetLocation));
  EXPECT_EQ(item->GetStatus(), "Error: Refused the address on foreign host evil.example.");
  EXPECT_EQ(item->GetAccountName(), self);
  // The account name serves as the base of service requests, so a foreign one makes OpCheckRank
  // refuse before sending. A foreign seeded report address does the same, and the request log
  // stays empty.
  item->SetAccountName("https://evil.example");
  Server().ClearRequests();
  EXPECT_FALSE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->GetStatus(), "Error: Refused the address on foreign host evil.example.");
  item->SeedReport("R1", "https://evil.example/r.xml");
  EXPECT_FALSE(item->Execute(OpDownloadReport));
  EXPECT_TRUE(Server().Requests().empty());
  item->SetAccountName(self);
  // A downloadUrl on a foreign host fails the op and leaves the stored report address empty.
  Answer("BasicReportService", Reply("<r><downloadUrl>https://evil.example/r.xml</downloadUrl></r>"));
  item->SeedReport("R1", "");
  EXPECT_FALSE(item->Execute(OpGetReportUrl));
  EXPECT_EQ(item->ReportAddress(), "");

  // A redirect of the report to a foreign host is not followed.
  Server().On("GET", "/moved.xml", [](const fakes::CapturedRequest&) {
    fakes::ScriptedReply reply;
    reply.status = 302;
    reply.headers = {{"Location", "https://localhost:1/r.xml"}};
    return reply;
  });
  item->SeedReport("R1", self + "/moved.xml");
  EXPECT_FALSE(item->Execute(OpDownloadReport));
  EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.");
}

}  // namespace
}  // namespace halvory

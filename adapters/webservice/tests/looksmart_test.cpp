// The LookSmart adapter's requests, replies and check against the LookSmart fake.

#include <gtest/gtest.h>

#include <string>

#include "adapters/webservice/bump_looksmart.h"
#include "adapters/webservice/tests/statistics_test_support.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "tests/fakes/looksmart_fake.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using fakes::LookSmartFake;
using TestLookSmart = testing::Inspectable<BumpLookSmart>;

// Drives the LookSmart adapter against the LookSmart fake, checking the exact SOAP requests it
// sends and how it reads each kind of reply. The fixture seeds the fake with a token, two
// campaigns and an ad holding keyword k1. Item() builds an adapter whose fields point at those
// records. When a test needs a reply the fake would not give, AnswerEverything sets the status and
// body returned for one path and SOAP action. Envelope rebuilds the request layout byte for byte
// around the engine's namespace. The token holds an ampersand, so every request body must escape
// it.
constexpr char kToken[] = "tok&1";

class LookSmart : public testing::EngineFakeFixture<LookSmartFake> {
 protected:
  LookSmart() : EngineFakeFixture(&fakes::LookSmartEngineFake) {
    TheFake().AddToken(kToken);
    TheFake().AddCampaign({"c1", "acct", "Tools", "0.30"});
    // Campaign c1's bid of 0.30 is what a keyword without its own bid falls back to in the status
    // check further down.
    TheFake().AddCampaign({"c2", "acct", "Seeds", "0.20"});
    LookSmartFake::AdKeyword spade{.id = "k1", .text = "garden spade", .maxCpc = "0.40"};
    // k1 bids 0.40 behind competitors at 0.90, 0.60 and 0.45. Its clicks, ctr and cost feed the
    // keyword report.
    spade.competitors = {0.90, 0.60, 0.45};
    spade.clicks = 5;
    spade.ctr = "0.02";
    spade.cost = "2.00";
    TheFake().AddAd({"ad1", "c1", "Spades", "Sharp spades", "www.example.com", {spade}});
  }

  std::unique_ptr<TestLookSmart> Item() {
    Bump source;
    // The developer token is also the token that every request body carries.
    source.SetDeveloperToken(kToken);
    source.SetDomain("example.com");
    source.SetKeyword("garden spade");
    source.SetKeywordId("k1", 1);
    source.SetCampaignId("c1");
    source.SetAccountId("acct");
    // A day range of 7 sets the start and end dates of the report requests seven days apart, with
    // the end on the fixture clock's day.
    source.SetDayRange(7);
    source.SetTargetRank(1);
    source.SetBidMax(1.00);
    source.SetBidPad(0.05);
    return std::make_unique<TestLookSmart>(source);
  }

  // Named over http on the API host, which is reached over https.
  std::string Namespace() { return "http://127.0.0.1:" + std::to_string(Server().Port()) + "/api/v3"; }

  // The request as the engine expects it around an operation's content.
  std::string Envelope(const std::string& operation, const std::string& content) {
    // Line breaks and the spaces before them are part of the expected bytes, because the request
    // comparison is exact.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope \n"
           "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" \n"
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" \n"
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" \n"
           "xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\" \n"
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
           "<SOAP-ENV:Body>\n"
           "<namesp1:" +
           operation + " xmlns:namesp1=\"" + Namespace() + "\">\n" + content + "</namesp1:" +
           operation + ">\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
  }
};

// The engine's fixed values override what the source carried: bid padding and the minimum bid come
// out enabled even though the source turned them off.
TEST(BumpLookSmart, TakesTheEnginesOwnValues) {
  testing::ScopedProfile profile;
  Bump source;
  source.SetKeyword("c++ books");
  source.SetBidPadEnabled(0);
  source.SetBidMinEnabled(0);
  BumpLookSmart item(source);
  EXPECT_EQ(item.GetEngineId(), 30);
  EXPECT_EQ(item.GetEngineName(), "LookSmart");
  EXPECT_DOUBLE_EQ(item.GetMinIncrement(), 0.01);
  EXPECT_EQ(item.GetDailyChangeLimit(), 1440);
  EXPECT_EQ(item.GetMinimumInterval(), 59);
  EXPECT_EQ(item.GetToolId(), "not used");
  EXPECT_EQ(item.GetBidPadEnabled(), 1);
  EXPECT_EQ(item.GetBidMinEnabled(), 1);
  profile->WriteString("Endpoints", "lookSmartSearch", "http://127.0.0.1:1");
  // free=1 comes before the query. The plus signs of c++ are encoded before the blank becomes +.
  EXPECT_EQ(item.GetSearchUrl(), "http://127.0.0.1:1/p/search?free=1&qt=c%2B%2B+books");
  EXPECT_EQ(item.GetRankCheckUrl(), item.GetSearchUrl());
}

TEST_F(LookSmart, RequestsAreTheEnginesOwnAndEscapeEveryValue) {
  auto item = Item();
  item->SetKeyword("salt & <pepper>");
  item->SetNewBid(2.01);
  item->GetCampaignList().push_back(
      std::make_unique<Campaign>(Campaign{.id = "c1", .maxCpc = "", .name = "", .selected = 1}));
  item->GetCampaignList().push_back(
      std::make_unique<Campaign>(Campaign{.id = "c9", .maxCpc = "", .name = "", .selected = 0}));
  // c9 sits between the two selected campaigns unselected, so the ad list names only c1 and c2 and
  // declares an array of 2.
  item->GetCampaignList().push_back(
      std::make_unique<Campaign>(Campaign{.id = "c2", .maxCpc = "", .name = "", .selected = 1}));
  const std::string dates = "<start_date>2026-02-28</start_date>\n<end_date>2026-03-07</end_date>\n";
  // Requests that type their values carry the token with an xsi:type attribute, while the two
  // report requests send it bare. The & is escaped in both forms.
  const std::string token = "<token xsi:type=\"xsd:string\">tok&amp;1</token>\n";
  const struct {
    int op;
    const char* path;
    const char* soapAction;
    std::string body;
  } cases[] = {
      {OpCheckRank, "/api/v3/reports/api", "\"/ad_keywords/api/GetKeywordReport\"",
       Envelope("GetKeywordReport",
                "<token>tok&amp;1</token>\n<ad_keyword_id>k1</ad_keyword_id>\n" + dates)},
      {OpGetKeywordBid, "/api/v3/reports/api", "\"/ad_keywords/api/GetCampaignReport\"",
       Envelope("GetCampaignReport",
                "<token>tok&amp;1</token>\n<campaign_id>c1</campaign_id>\n" + dates)},
      {OpSetBid, "/api/v3/ad_keywords/api", "\"/ad_keywords/api/UpdateAdKeyword\"",
       Envelope("UpdateAdKeyword",
                token +
                    "<keyword xsi:type=\"typens:AdKeywordStructs..Keyword\">\n"
                    "<keyword xsi:type=\"xsd:string\">salt &amp; &lt;pepper&gt;</keyword>\n"
                    "<ad_keyword_id xsi:type=\"xsd:int\">k1</ad_keyword_id>\n"
                    "<max_cpc xsi:type=\"xsd:double\">2.01</max_cpc>\n"
                    "</keyword>\n")},
      {OpGetKeywords, "/api/v3/ads/api", "\"/campaigns/api/GetAdListForCampaigns \"",
       Envelope("GetAdListForCampaigns",
                token +
                    "<campaign_ids xsi:type=\"typens:IntegerArray\" "
                    "SOAP-ENC:arrayType=\"xsd:int[2]\">\n"
                    "<item xsi:type=\"xsd:int\">c1</item>\n<item xsi:type=\"xsd:int\">c2</item>\n"
                    "</campaign_ids>\n")},
      {OpGetCampaigns, "/api/v3/campaigns/api", "\"/campaigns/api/GetCampaignListForAccounts\"",
       Envelope("GetCampaignListForAccounts",
                token +
                    "<account_ids xsi:type=\"typens:IntegerArray\" "
                    "SOAP-ENC:arrayType=\"xsd:int[1]\">\n"
                    "<item xsi:type=\"xsd:int\">acct</item>\n</account_ids>\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.soapAction);
    // This check depends on the OpGetKeywords case running before OpGetCampaigns in the table,
    // because asking for the ad list clears the selection of the campaigns it named.
    if (c.op == OpGetCampaigns) {
      // The campaigns the ad list asked for are no longer selected.
      for (const auto& campaign : item->GetCampaignList()) EXPECT_EQ(campaign->selected, 0);
    }
    Server().ClearRequests();
    item->Execute(c.op);
    auto sent = Server().Requests();
    // Each operation must send exactly one request, on the path and with the SOAP action the table
    // names.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].Header("soapaction"), c.soapAction);
    EXPECT_EQ(sent[0].Header("content-type"), "text/xml");
    EXPECT_EQ(sent[0].body, c.body);
  }
}

TEST_F(LookSmart, ReadsTheKeywordReport) {
  auto report = [](const std::string& returns) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><namesp1:GetKeywordReportResponse xmlns:namesp1=\"urn:x\">" +
           returns + "</namesp1:GetKeywordReportResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  };
  auto fault = [](const std::string& text) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>Client</faultcode><faultstring>" +
           text + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  };
  const std::string full =
      "<return><ctr>0.02</ctr><clicks>5</clicks><average_position>2.7</average_position>"
      "<average_cpc>0.3</average_cpc><max_cpc>0.45</max_cpc><cost>1.50</cost></return>";
  // The position is the average position with its fraction dropped, so 2.7 gives 2 and 1.2 gives
  // 1. Impressions are clicks divided by ctr: 5 / 0.02 = 250, 1 / 0.1 = 10, 2 / 0.5 = 4, and a ctr
  // of 0 gives 0. When several returns are complete, the last one is read.
  const struct {
    const char* name;
    std::string body;
    bool ok;
    std::string status;
    int position;
    double bid;
    int clicks;
    int impressions;
  } cases[] = {
      {"complete: 2.7 is place 2, 5 clicks at 2% are 250 shown", report(full), true,
       "Error: Missing data from SE.", 2, 0.45, 5, 250},
      {"ctr 0: no impressions",
       report("<return><ctr>0</ctr><clicks>5</clicks><average_position>3</average_position>"
              "<max_cpc>0.45</max_cpc><cost>1</cost></return>"),
       true, "Error: Missing data from SE.", 3, 0.45, 5, 0},
      {"max_cpc without text: no own bid",
       report("<return><ctr>0.1</ctr><clicks>1</clicks><average_position>1.2</average_position>"
              "<max_cpc/><cost>1</cost></return>"),
       true, "Error: Missing data from SE.", 1, 0.0, 1, 10},
      {"a later complete return wins",
       report(full + "<return><ctr>0.5</ctr><clicks>2</clicks><average_position>4</average_position>"
                     "<max_cpc>0.2</max_cpc><cost>1</cost></return>"),
       true, "Error: Missing data from SE.", 4, 0.2, 2, 4},
      {"no return", report(""), false,
       "Error: No clicks were received for the specified Day Range.", 0, 0, -1, -1},
      {"no cost",
       report("<return><ctr>0.02</ctr><clicks>5</clicks><average_position>2</average_position>"
              "<max_cpc>0.45</max_cpc></return>"),
       false, "Error: Missing data from SE.", 0, 0, -1, -1},
      {"fault with a text", fault("Token expired"), false, "Token expired", 0, 0, -1, -1},
      {"fault without a text", fault(""), false, "Error: Incomplete Response from SE.", 0, 0, -1,
       -1},
      {"corrupt", "<SOAP-ENV:Envelope><return>", false, "Error: Corrupt data from SE.", 0, 0, -1,
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every request on the reports path with the keyword report action gets this status and body.
    AnswerEverything(LookSmartFake::kReportsPath, LookSmartFake::kKeywordReportAction, 200, c.body);
    auto item = Item();
    EXPECT_EQ(item->Execute(OpCheckRank), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status);
    // Failed reads are checked only for their result and status.
    if (!c.ok) continue;
    EXPECT_EQ(item->ListingCount(), 1);
    EXPECT_EQ(item->Listing(0).position, c.position);
    EXPECT_DOUBLE_EQ(item->Listing(0).bid, c.bid);
    // The listing's domain and detail come from the item's domain and a fixed "description", not
    // from the reply.
    EXPECT_EQ(item->Listing(0).domain, "example.com");
    EXPECT_EQ(item->Listing(0).detail, "description");
    EXPECT_EQ(item->GetClicks(), c.clicks);
    EXPECT_EQ(item->GetImpressions(), c.impressions);
    // Only the full report, the one read as position 2, carries a cost of 1.50; every other
    // successful case costs 1.
    EXPECT_DOUBLE_EQ(item->GetCost(), c.position == 2 ? 1.5 : 1.0);
  }
}

TEST_F(LookSmart, ReadsTheOtherReplies) {
  auto body = [](const std::string& content) {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><Response>" +
           content + "</Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  };
  {
    SCOPED_TRACE("campaign report: the bid of the return that has one");
    AnswerEverything(LookSmartFake::kReportsPath, LookSmartFake::kCampaignReportAction, 200,
                     body("<return><max_cpc/><clicks>1</clicks></return>"
                          "<return><name>x</name><max_cpc>0.33</max_cpc></return>"));
    auto item = Item();
    // The campaign report only fills a bid into a listing read earlier, so a listing at position 3
    // with no bid is seeded first. The position stays at 3, and the bid becomes 0.33 from the
    // second return because the first has an empty max_cpc.
    item->SeedOwnStatistics(3, 0.0);
    EXPECT_TRUE(item->Execute(OpGetKeywordBid));
    EXPECT_EQ(item->Listing(0).position, 3);
    EXPECT_DOUBLE_EQ(item->Listing(0).bid, 0.33);
    AnswerEverything(LookSmartFake::kReportsPath, LookSmartFake::kCampaignReportAction, 200,
                     body("<return><max_cpc/></return>"));
    // With only an empty max_cpc there is no bid to take, so the read reports missing data.
    EXPECT_FALSE(item->Execute(OpGetKeywordBid));
    EXPECT_EQ(item->GetStatus(), "Error: Missing data from SE.");
  }
  {
    SCOPED_TRACE("campaign list: complete items replace the list");
    AnswerEverything(
        LookSmartFake::kCampaignsPath, LookSmartFake::kCampaignListAction, 200,
        body("<return><item><campaign_id>1</campaign_id><name>A</name><max_cpc>0.2</max_cpc>"
             "</item><item><campaign_id>2</campaign_id><name>B</name></item></return>"));
    auto item = Item();
    // A successful reply replaces the whole list. This "old" entry is dropped, and campaign 2,
    // which has no max_cpc, is left out.
    item->GetCampaignList().push_back(
        std::make_unique<Campaign>(Campaign{.id = "old", .maxCpc = "", .name = ""}));
    EXPECT_TRUE(item->Execute(OpGetCampaigns));
    ASSERT_EQ(item->GetCampaignList().size(), 1u);
    EXPECT_EQ(item->GetCampaignList()[0]->name, "A");
    EXPECT_EQ(item->GetCampaignList()[0]->maxCpc, "0.2");
  }
  {
    SCOPED_TRACE("ad list: keywords that are on, of known campaigns");
    const std::string ad =
        "<item><ad_id>ad1</ad_id><campaign_id>c1</campaign_id><title>Spades</title>"
        "<description>d</description><display_url>www.example.com</display_url><keywords>"
        "<item><keyword>on one</keyword><ad_keyword_id>k1</ad_keyword_id><max_cpc>0.4</max_cpc>"
        "<ad_keyword_state>on</ad_keyword_state></item>"
        "<item><keyword>off one</keyword><ad_keyword_id>k2</ad_keyword_id><max_cpc>0.4</max_cpc>"
        "<ad_keyword_state>paused</ad_keyword_state></item>"
        "<item><keyword>campaign bid</keyword><ad_keyword_id>k3</ad_keyword_id><max_cpc/>"
        "<ad_keyword_state>on</ad_keyword_state></item></keywords></item>";
    const std::string unknown =
        "<item><ad_id>ad2</ad_id><campaign_id>c7</campaign_id><description>d</description>"
        "<display_url>u</display_url><keywords><item><keyword>lost</keyword>"
        "<ad_keyword_id>k4</ad_keyword_id><max_cpc>1</max_cpc><ad_keyword_state>on"
        "</ad_keyword_state></item></keywords></item>";
    AnswerEverything(LookSmartFake::kAdsPath, LookSmartFake::kAdListAction, 200,
                     body("<return>" + ad + unknown + "</return>"));
    auto item = Item();
    // Only c1 is known to the item. Ad ad2 belongs to c7, so its keyword is dropped.
    item->GetCampaignList().push_back(
        std::make_unique<Campaign>(Campaign{.id = "c1", .maxCpc = "0.25", .name = "Tools"}));
    EXPECT_TRUE(item->Execute(OpGetKeywords));
    const KeywordList& keywords = item->GetKeywordList();
    // Two of the four keywords survive: k2 is paused, and k4 belongs to the unknown campaign.
    ASSERT_EQ(keywords.size(), 2u);
    EXPECT_EQ(keywords[0]->text, "on one");
    EXPECT_DOUBLE_EQ(keywords[0]->bidMax, 0.4);
    EXPECT_EQ(keywords[0]->keywordId, "k1");
    EXPECT_EQ(keywords[0]->engineId, 30);
    // Engine id, account, token and target rank come from the item, while the user name and
    // password are set to "n/a".
    EXPECT_EQ(keywords[0]->userName, "n/a");
    EXPECT_EQ(keywords[0]->password, "n/a");
    EXPECT_EQ(keywords[0]->domain, "www.example.com");
    // The ad's id and title fill the keyword's ad group id and name, and the display URL fills its
    // domain.
    EXPECT_EQ(keywords[0]->adGroupId, "ad1");
    EXPECT_EQ(keywords[0]->adGroupName, "Spades");
    EXPECT_EQ(keywords[0]->campaignId, "c1");
    EXPECT_EQ(keywords[0]->campaignName, "Tools");
    EXPECT_EQ(keywords[0]->accountId, "acct");
    EXPECT_EQ(keywords[0]->developerToken, kToken);
    EXPECT_EQ(keywords[0]->targetRank, 1);
    EXPECT_EQ(keywords[1]->text, "campaign bid");
    // k3 has an empty max_cpc, so it takes its campaign's 0.25 as its bid maximum.
    EXPECT_DOUBLE_EQ(keywords[1]->bidMax, 0.25);

    AnswerEverything(LookSmartFake::kAdsPath, LookSmartFake::kAdListAction, 200,
                     body("<return/>"));
    // An empty return yields no keywords and the no-listings status.
    EXPECT_FALSE(item->Execute(OpGetKeywords));
    EXPECT_EQ(item->GetStatus(), "Error: No Listings for this keyword phrase.");
  }
}

TEST_F(LookSmart, AChangeCountsOnlyOnTheEnginesOwnAnswer) {
  const std::string ok =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body><namesp1:UpdateAdKeywordResponse xmlns:namesp1=\"urn:x\"><return>1"
      "</return></namesp1:UpdateAdKeywordResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  const struct {
    const char* name;
    int status;
    std::string body;
    const char* contentType;
    bool ok;
    const char* text;
  } cases[] = {
      {"accepted", 200, ok, "text/xml", true, ""},
      {"an error status without a fault", 503, ok, "text/xml", false,
       "Error: Incomplete Response from SE."},
      {"an HTML error page", 500, "<html><body><h1>Internal error</h1><br></body></html>",
       "text/html", false, "Error: Corrupt data from SE."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerEverything(LookSmartFake::kAdKeywordsPath, LookSmartFake::kUpdateAction, c.status,
                     c.body, c.contentType);
    auto item = Item();
    item->SetNewBid(0.5);
    EXPECT_EQ(item->Execute(OpSetBid), c.ok);
    // The status text of the accepted case is not checked.
    if (!c.ok) {
      EXPECT_EQ(item->GetStatus(), c.text);
    }
  }
}

TEST_F(LookSmart, OnlyTheOperationsOwnAnswerIsAChange) {
  test_support::ChangeRoute route;
  // The route tells the shared helper which path and SOAP action the bid change uses, what the
  // engine's answer looks like and what a refusal looks like.
  route.server = &Server();
  route.path = LookSmartFake::kAdKeywordsPath;
  route.soapAction = LookSmartFake::kUpdateAction;
  const std::string envelope =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body>";
  route.answer = envelope +
                 "<namesp1:UpdateAdKeywordResponse xmlns:namesp1=\"urn:x\"><return>1</return>"
                 "</namesp1:UpdateAdKeywordResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  route.refusal = envelope +
                  "<SOAP-ENV:Fault><faultstring>Bid below the minimum</faultstring>"
                  "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  // The expected statuses are listed in the helper's order. For the refusal, the engine's
  // faultstring itself comes back as the status.
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [&] {
        auto item = Item();
        item->SetNewBid(0.5);
        return item;
      },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "Bid below the minimum"});
}

TEST_F(LookSmart, AReportBidOutsideTheEnginesRangeIsCorruptData) {
  // One bid is negative and the other lies just above 1000. Each pass adds its own ad and keyword
  // id, built from the bid text, so the passes never read each other's data.
  for (const std::string bid : {"-5.00", "1000.01"}) {
    SCOPED_TRACE(bid);
    LookSmartFake::AdKeyword odd{.id = "odd" + bid, .text = "odd", .maxCpc = bid};
    odd.clicks = 1;
    odd.ctr = "0.01";
    odd.cost = "1.00";
    TheFake().AddAd({"ad" + bid, "c1", "Odd", "Odd", "www.example.com", {odd}});
    auto item = Item();
    item->SetKeywordId(odd.id, 1);
    EXPECT_FALSE(item->Execute(OpCheckRank));
    // A rejected bid reads as corrupt data and leaves no listing behind.
    EXPECT_EQ(item->GetStatus(), texts::kCorruptData);
    EXPECT_EQ(item->ListingCount(), 0);
  }
}

TEST_F(LookSmart, TheCampaignBidAloneOnANewItemIsMissingData) {
  // Nothing was read before it to take the bid into.
  auto item = Item();
  // A new item has read no listing that could take the campaign bid, so the read reports missing
  // data and adds no listing.
  EXPECT_FALSE(item->Execute(OpGetKeywordBid));
  EXPECT_EQ(item->GetStatus(), texts::kMissingData);
  EXPECT_EQ(item->ListingCount(), 0);
}

TEST_F(LookSmart, UnsentRequestsAnswerOneOnlyForAStoppedItem) {
  auto item = Item();
  // With connections refused, the bid change fails with the could-not-connect text.
  Server().SetFault(fakes::Fault::Refuse);
  EXPECT_FALSE(item->Execute(OpSetBid));
  EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.");

  Server().SetFault(fakes::Fault::None);
  auto stopped = Item();
  stopped->SetStopped(1);
  // A stopped item reports the bid change as done without sending it; of the operations here, only
  // this unsent one answers success.
  EXPECT_TRUE(stopped->Execute(OpSetBid));
  EXPECT_TRUE(Server().Requests().empty());

  // No request finds a listing; the web-session steps succeed without one.
  EXPECT_FALSE(item->Execute(OpFindListing));
  EXPECT_TRUE(item->Execute(OpSignIn));
  EXPECT_FALSE(item->Execute(OpGetAdGroups));
  EXPECT_TRUE(Server().Requests().empty());
}

// When the keyword report has no bid of its own, the check sends a second reports request for the
// campaign report and uses the campaign's bid. A fault there fails the check with the fault text.
TEST_F(LookSmart, TheCheckAsksTheCampaignWhenTheKeywordHasNoBid) {
  const struct {
    const char* name;
    const char* keywordId;
    const char* keywordBid;
    LookSmartFake::Mode campaignReport;
    StatusCode code;
    std::string status;
    size_t reports;
  } cases[] = {
      {"the keyword's own bid", "k7", "0.40", LookSmartFake::Mode::Normal, StatusCode::ChangeNeeded,
       "Raise the bid.", 1},
      {"the campaign's bid", "k8", "", LookSmartFake::Mode::Normal, StatusCode::ChangeNeeded,
       "Raise the bid.", 2},
      {"the campaign report fails", "k9", "", LookSmartFake::Mode::Fault, StatusCode::Failed,
       LookSmartFake::kFaultText, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set in every pass, so only the third case's campaign report answers with a
    // fault.
    TheFake().SetMode(LookSmartFake::kCampaignReportAction, c.campaignReport);
    // Second behind a bid of 0.90, whether it bids its own 0.40 or its campaign's 0.30.
    TheFake().AddAd({"ad9", "c1", "t", "d", "u",
                     {{.id = c.keywordId,
                       .text = "spade",
                       .maxCpc = c.keywordBid,
                       .competitors = {0.90},
                       .clicks = 1,
                       .ctr = "0.1"}}});
    // Requests are cleared so that the count covers this check alone: one reports request when the
    // keyword has its own bid, two when the campaign is asked as well.
    Server().ClearRequests();
    auto item = Item();
    item->SetKeywordId(c.keywordId, 1);
    item->CheckStatus(0, 0);
    // Second place against a target rank of 1 gives ChangeNeeded with "Raise the bid.", whichever
    // of the two bids the keyword uses.
    EXPECT_EQ(item->GetStatusCode(), c.code);
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(RequestsTo(LookSmartFake::kReportsPath).size(), c.reports);
  }
}

}  // namespace
}  // namespace halvory

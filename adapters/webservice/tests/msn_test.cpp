// The MSN adapter's requests, replies, check and import against the MSN fake.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/webservice/bump_msn.h"
#include "adapters/webservice/tests/statistics_test_support.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "tests/fakes/msn_fake.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using fakes::MsnFake;
using TestMSN = testing::Inspectable<BumpMSN>;

// Message id that the import test sets through SetProgressMessage and that ProgressSeen filters
// on, so the wizard's progress posts can be picked out from every other message the recording
// window receives.
constexpr unsigned kProgress = 2001;

// Wraps the given content in a SOAP envelope and body, in the form the tests hand to the server as
// a canned engine reply.
std::string Reply(const std::string& content) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         content + "</soap:Body></soap:Envelope>";
}

// Builds a SOAP fault around the given text. ReadsTheCheckReplies expects a non-empty text to
// become the item's status, and an empty one to yield the incomplete-response status.
std::string FaultReply(const std::string& text) {
  return Reply("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text +
               "</faultstring></soap:Fault>");
}

// Runs each test against the MSN engine fake. Item builds a fresh adapter, while V5 and Head
// rebuild the exact envelope text that the adapter is expected to send to the fake's port.
class MSN : public testing::EngineFakeFixture<MsnFake> {
 protected:
  MSN() : EngineFakeFixture(&fakes::MsnEngineFake) {}

  // Every item has the same own login, password, ids, one-week day range, target rank 1 and bid
  // limits. The import test shows that "own-login" and "own-password" are copied into imported
  // keywords, whereas the envelope credentials are read from the EngineTools settings instead.
  std::unique_ptr<TestMSN> Item() {
    Bump source;
    source.SetUserName("own-login");
    source.SetPassword("own-password");
    source.SetDomain("widgets.example");
    source.SetKeyword("blue widgets");
    source.SetAdGroupId("G1");
    source.SetKeywordId("K1", 1);
    source.SetAccountId("A100");
    source.SetDayRange(7);
    source.SetTargetRank(1);
    source.SetBidMax(2.00);
    source.SetBidPad(0.05);
    return std::make_unique<TestMSN>(source);
  }

  // Depends on the port the fake listens on, so every expected header and the GetCampaigns body
  // must be rebuilt from it rather than written as a fixed string.
  std::string V5() { return "https://127.0.0.1:" + std::to_string(Server().Port()) + "/api/advertiser/v5"; }

  // Gives the expected envelope text up to the opened body. The arguments must already be
  // XML-escaped exactly as the adapter writes them, and the application token and customer account
  // id always appear as nil elements.
  std::string Head(const std::string& token, const std::string& password, const std::string& user) {
    const std::string ns =
        " xmlns:h=\"" + V5() + "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"";
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
           "<s:Header>\n"
           "<h:ApplicationToken" + ns + ">\n"
           "<h:Value i:nil=\"true\" />\n"
           "</h:ApplicationToken>\n"
           "<h:CustomerAccountId i:nil=\"true\"" + ns + " />\n"
           "<h:DeveloperToken" + ns + ">\n"
           "<h:Value>" + token + "</h:Value>\n"
           "</h:DeveloperToken>\n"
           "<h:UserCredentials" + ns + ">\n"
           "<h:Password>" + password + "</h:Password>\n"
           "<h:Username>" + user + "</h:Username>\n"
           "</h:UserCredentials>\n"
           "</s:Header>\n"
           "<s:Body>\n";
  }

  // Selects every campaign and ad group of the item's lists.
  static void SelectAll(Bump& item) {
    // Each request-test iteration re-marks these lists. This is because the list operations send
    // the id of a selected campaign or ad group, for example C&10 or G2, rather than the item's
    // own ad group id.
    for (auto& campaign : item.GetCampaignList()) campaign->selected = 1;
    for (auto& group : item.GetAdGroupList()) group->selected = 1;
  }
};

// Constructing BumpMSN turns the source's disabled bid pad and bid minimum back on. The keyword
// "a+b c" becomes "a%2Bb+c" in both search URLs: the plus sign is percent-encoded and the space
// becomes a plus.
TEST(BumpMSN, TakesTheEnginesOwnValues) {
  testing::ScopedProfile profile;
  Bump source;
  source.SetKeyword("a+b c");
  source.SetBidPadEnabled(0);
  source.SetBidMinEnabled(0);
  BumpMSN item(source);
  EXPECT_EQ(item.GetEngineId(), 31);
  EXPECT_EQ(item.GetEngineName(), "MSN");
  EXPECT_DOUBLE_EQ(item.GetMinIncrement(), 0.05);
  EXPECT_EQ(item.GetDailyChangeLimit(), 1440);
  EXPECT_EQ(item.GetMinimumInterval(), 1);
  EXPECT_EQ(item.GetToolId(), "none");
  EXPECT_EQ(item.GetBidPadEnabled(), 1);
  EXPECT_EQ(item.GetBidMinEnabled(), 1);
  EXPECT_EQ(item.GetSearchUrl(), "http://www.google.com/search?&q=a%2Bb+c");
  // The endpoint is written after construction and still shows up in the rank-check URL, so the
  // URL is built from the profile at the time of the call.
  profile->WriteString("Endpoints", "msnSearch", "http://127.0.0.1:1");
  EXPECT_EQ(item.GetRankCheckUrl(), "http://127.0.0.1:1/search?&q=a%2Bb+c");
}

// The header credentials come from the EngineTools settings ("buyer", not the item's "own-login"),
// and every inserted value is escaped. For example, "p&ss<1>" becomes "p&amp;ss&lt;1&gt;", T"1
// becomes T&quot;1, G<1> becomes G&lt;1&gt; and C&10 becomes C&amp;10.
TEST_F(MSN, RequestsCarryTheConfiguredCredentialsInAClosedEnvelope) {
  profile_->WriteString("EngineTools", "BumpMSN.password", "p&ss<1>");
  profile_->WriteString("EngineTools", "BumpMSN.developerToken", "T\"1");
  profile_->WriteString("EngineTools", "BumpMSN.userName", "buyer");
  auto item = Item();
  item->SetAdGroupId("G<1>");
  // The bid goes out multiplied by a million: 2.01 is sent as maxCpc 2010000.
  item->SetNewBid(2.01);
  item->GetCampaignList().push_back(
      std::make_unique<Campaign>(Campaign{.id = "C&10", .maxCpc = "", .name = ""}));
  item->GetAdGroupList().push_back(std::make_unique<AdGroup>(
      AdGroup{.id = "G2", .name = "", .maxCpc = "", .campaignId = "", .campaignName = ""}));
  const std::string sync = "http://127.0.0.1:" + std::to_string(Server().Port()) + "/syncapis";
  // Each row gives an operation, the fake's service path it must reach, its SOAPAction header, and
  // the body text after the shared header. Only GetCampaigns sends a SOAPAction. GetAccounts alone
  // uses the /syncapis namespace, and those two bodies are indented and separated by newlines
  // while the others are not.
  const struct {
    int op;
    const char* path;
    const char* soapAction;
    std::string rest;
  } cases[] = {
      {OpCheckRank, MsnFake::kCriterionService, "",
       "<getCriterionStats><adGroupId>G&lt;1&gt;</adGroupId><criterionIds>K1</criterionIds>"
       "<startDay>2026-02-28</startDay><endDay>2026-03-07</endDay></getCriterionStats>"
       "</s:Body></s:Envelope>"},
      {OpGetCriterion, MsnFake::kCriterionService, "",
       "<getCriteria><adGroupId>G&lt;1&gt;</adGroupId><criterionIds>K1</criterionIds>"
       "</getCriteria></s:Body></s:Envelope>"},
      {OpGetAdGroup, MsnFake::kAdGroupService, "",
       "<getAdGroup><adGroupId>G&lt;1&gt;</adGroupId></getAdGroup></s:Body></s:Envelope>"},
      {OpSetBid, MsnFake::kCriterionService, "",
       "<updateCriteria><criteria><adGroupId>G&lt;1&gt;</adGroupId><id>K1</id>"
       "<maxCpc>2010000</maxCpc><criterionType>Keyword</criterionType></criteria>"
       "</updateCriteria></s:Body></s:Envelope>"},
      {OpGetAccounts, MsnFake::kCustomerManagement, "",
       "  <GetAccounts xmlns=\"" + sync +
           "\">\n    <APIFlags>0</APIFlags>\n  </GetAccounts>\n</s:Body>\n</s:Envelope>\n"},
      {OpGetCampaigns, MsnFake::kCampaignManagement, "\"GetCampaignsByAccountId\"",
       "  <GetCampaignsByAccountIdRequest xmlns=\"" + V5() +
           "\">\n    <AccountId>A100</AccountId>\n  </GetCampaignsByAccountIdRequest>\n"
           "</s:Body>\n</s:Envelope>\n"},
      {OpGetAdGroups, MsnFake::kAdGroupService, "",
       "<getAllAdGroups><campaignID>C&amp;10</campaignID></getAllAdGroups></s:Body></s:Envelope>"},
      {OpGetCreatives, MsnFake::kAdService, "",
       "<getActiveAds><adGroupId>G2</adGroupId></getActiveAds></s:Body></s:Envelope>"},
      {OpGetKeywords, MsnFake::kCriterionService, "",
       "<getAllCriteria><adGroupId>G2</adGroupId></getAllCriteria></s:Body></s:Envelope>"},
  };
  // The header is built once because every operation carries the same settings-based token,
  // password and user name.
  const std::string head = Head("T&quot;1", "p&amp;ss&lt;1&gt;", "buyer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    SelectAll(*item);
    // Clearing the server first means that sent holds only this operation's traffic, so the
    // exactly-one check catches both a missing request and a repeated one.
    Server().ClearRequests();
    item->Execute(c.op);
    auto sent = Server().Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].Header("content-type"), "text/xml");
    EXPECT_EQ(sent[0].Header("soapaction"), c.soapAction);
    EXPECT_EQ(sent[0].body, head + c.rest);
    XmlReply parsed;
    // Parsing the sent body confirms that the escaping kept the envelope well-formed XML, so no
    // value such as G<1> opened a stray element.
    EXPECT_TRUE(parsed.Parse(sent[0].body)) << parsed.error();
  }
  // The change goes out in whole cents' micros.
  Server().ClearRequests();
  item->SetNewBid(0.5);
  item->Execute(OpSetBid);
  EXPECT_NE(Server().Requests().at(0).body.find("<maxCpc>500000</maxCpc>"), std::string::npos);
}

// For the password and then the developer token in turn, blanking the setting makes every
// operation, and the status check too, stop with the missing-setting status before anything
// reaches the server.
TEST_F(MSN, WithoutItsSecretsNothingIsSent) {
  for (const char* key : {"BumpMSN.password", "BumpMSN.developerToken"}) {
    SCOPED_TRACE(key);
    // The value is kept so that it can be restored at the end of the iteration. Otherwise, the
    // second key's pass would also run without the first secret and could report the wrong missing
    // setting.
    const std::string value = profile_->GetString("EngineTools", key, "");
    profile_->WriteString("EngineTools", key, "");
    auto item = Item();
    for (int op : {OpCheckRank, OpGetCriterion, OpGetAdGroup, OpSetBid, OpGetAccounts,
                   OpGetCampaigns, OpGetAdGroups, OpGetCreatives, OpGetKeywords}) {
      EXPECT_FALSE(item->Execute(op));
      EXPECT_EQ(item->GetStatus(), "Error: Missing setting EngineTools/" + std::string(key) + ".");
    }
    // CheckStatus(0, 0) goes through the same guard: the item ends as Failed and keeps the
    // missing-setting text rather than replacing it with a later error.
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(item->GetStatus(), "Error: Missing setting EngineTools/" + std::string(key) + ".");
    EXPECT_TRUE(Server().Requests().empty());
    profile_->WriteString("EngineTools", key, value);
  }
}

TEST_F(MSN, WithoutTheAdCenterHostNothingIsSent) {
  // Every envelope names that host.
  profile_->DeleteKey("Endpoints", "msnAdCenter");
  auto item = Item();
  // The four operations span the criterion service, with the check and the bid change, the
  // customer-management service and a list download, so the host check is not tied to a single
  // service.
  for (int op : {OpCheckRank, OpSetBid, OpGetAccounts, OpGetKeywords}) {
    EXPECT_FALSE(item->Execute(op));
    EXPECT_EQ(item->GetStatus(), "Error: Missing setting Endpoints/msnAdCenter.");
  }
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(MSN, OnlyTheOperationsOwnAnswerIsAChange) {
  test_support::ChangeRoute route;
  route.server = &Server();
  route.path = MsnFake::kCriterionService;
  // The route's answer is the update operation's own empty response, and its refusal is a fault
  // whose text appears as the third expected status.
  route.answer = Reply("<updateCriteriaResponse xmlns=\"urn:x\"/>");
  route.refusal = FaultReply("Bid below the minimum");
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [&] {
        auto item = Item();
        item->SetNewBid(0.5);
        return item;
      },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "Bid below the minimum"});
}

TEST_F(MSN, TheBidRequestsAloneOnANewItemAreMissingData) {
  // Nothing was read before them to take the bid into.
  AnswerEverything(MsnFake::kCriterionService, "", 200,
                   Reply("<getCriteriaReturn><ns1:id>K1</ns1:id><ns1:maxCpc>450000</ns1:maxCpc>"
                         "</getCriteriaReturn>"));
  AnswerEverything(MsnFake::kAdGroupService, "", 200,
                   Reply("<getAdGroupReturn><id>G1</id><maxCpc>250000</maxCpc>"
                         "</getAdGroupReturn>"));
  // Both reads fail with missing data and add no listing, even though the fake returns a valid
  // bid. Compare ReadsTheCheckReplies, where SeedOwnStatistics creates the listing first.
  for (int op : {OpGetCriterion, OpGetAdGroup}) {
    SCOPED_TRACE(op);
    auto item = Item();
    EXPECT_FALSE(item->Execute(op));
    EXPECT_EQ(item->GetStatus(), texts::kMissingData);
    EXPECT_EQ(item->ListingCount(), 0);
  }
}

TEST_F(MSN, ReadsTheCheckReplies) {
  // Average position 2.7 is expected as listing position 2, cost 1230000 as 1.23, and clicks,
  // conversions and impressions as given.
  const std::string stats =
      "<getCriterionStatsReturn><averagePosition>2.7</averagePosition><clicks>12</clicks>"
      "<conversions>3</conversions><cost>1230000</cost><id>K1</id><impressions>400"
      "</impressions></getCriterionStatsReturn>";
  // The criterion maxCpc 450000 is expected as a listing bid of 0.4500005, and minCpc 100000 as a
  // minimum increment of 0.1000005.
  const std::string criterion =
      "<getCriteriaReturn><ns1:id>K1</ns1:id><ns1:maxCpc>450000</ns1:maxCpc>"
      "<ns1:minCpc>100000</ns1:minCpc></getCriteriaReturn>";
  // Fields left unset take these defaults. Successful cases therefore also expect the
  // incomplete-response status, an unchanged bid minimum of 0.05 and a minimum increment of 0.05.
  const struct {
    const char* name;
    int op;
    const char* path;
    std::string body;
    double bidMin = 0.05;
    bool ok = true;
    std::string status = "Error: Incomplete Response from SE.";
    double bid = 0.0;
    double minIncrement = 0.05;
    double bidMinAfter = 0.05;
  } cases[] = {
      {.name = "statistics", .op = OpCheckRank, .path = MsnFake::kCriterionService,
       .body = Reply(stats)},
      {.name = "statistics without clicks", .op = OpCheckRank, .path = MsnFake::kCriterionService,
       .body = Reply("<getCriterionStatsReturn><averagePosition>1</averagePosition><cost>1</cost>"
                     "<conversions>0</conversions><id>K1</id><impressions>1</impressions>"
                     "</getCriterionStatsReturn>"),
       .ok = false},
      {.name = "a fault with a text", .op = OpCheckRank, .path = MsnFake::kCriterionService,
       .body = FaultReply("Quota exceeded"), .ok = false, .status = "Quota exceeded"},
      {.name = "a fault without a text", .op = OpGetCriterion, .path = MsnFake::kCriterionService,
       .body = FaultReply(""), .ok = false},
      {.name = "corrupt", .op = OpGetAdGroup, .path = MsnFake::kAdGroupService,
       .body = "<getAdGroupReturn><id>", .ok = false, .status = "Error: Corrupt data from SE."},
      {.name = "minimum 0.1000005 raises a bid minimum of 0.05", .op = OpGetCriterion,
       .path = MsnFake::kCriterionService, .body = Reply(criterion), .bid = 0.4500005,
       .minIncrement = 0.1000005, .bidMinAfter = 0.1000005},
      {.name = "a bid minimum of 0.5 stays", .op = OpGetCriterion,
       .path = MsnFake::kCriterionService, .body = Reply(criterion), .bidMin = 0.5,
       .bid = 0.4500005, .minIncrement = 0.1000005, .bidMinAfter = 0.5},
      {.name = "a criterion without a bid", .op = OpGetCriterion,
       .path = MsnFake::kCriterionService,
       .body = Reply("<getCriteriaReturn><ns1:id>K1</ns1:id></getCriteriaReturn>"), .bid = 0.0},
      {.name = "a criterion without an id", .op = OpGetCriterion,
       .path = MsnFake::kCriterionService,
       .body = Reply("<getCriteriaReturn><ns1:maxCpc>1</ns1:maxCpc></getCriteriaReturn>"),
       .ok = false},
      {.name = "the ad group's bid", .op = OpGetAdGroup, .path = MsnFake::kAdGroupService,
       .body = Reply("<getAdGroupReturn><id>G1</id><maxCpc>250000</maxCpc></getAdGroupReturn>"),
       .bid = 0.2500005},
      {.name = "an ad group without a bid", .op = OpGetAdGroup, .path = MsnFake::kAdGroupService,
       .body = Reply("<getAdGroupReturn><id>G1</id></getAdGroupReturn>"), .ok = false},
      {.name = "a negative bid", .op = OpGetCriterion, .path = MsnFake::kCriterionService,
       .body = Reply("<getCriteriaReturn><ns1:id>K1</ns1:id><ns1:maxCpc>-5000000</ns1:maxCpc>"
                     "</getCriteriaReturn>"),
       .ok = false, .status = "Error: Corrupt data from SE."},
      {.name = "a negative average position", .op = OpCheckRank,
       .path = MsnFake::kCriterionService,
       .body = Reply("<getCriterionStatsReturn><averagePosition>-5</averagePosition><clicks>1"
                     "</clicks><conversions>0</conversions><cost>1</cost><id>K1</id>"
                     "<impressions>1</impressions></getCriterionStatsReturn>"),
       .ok = false, .status = "Error: Corrupt data from SE."},
      {.name = "an average position no engine reports", .op = OpCheckRank,
       .path = MsnFake::kCriterionService,
       .body = Reply("<getCriterionStatsReturn><averagePosition>99999999</averagePosition>"
                     "<clicks>1</clicks><conversions>0</conversions><cost>1</cost><id>K1</id>"
                     "<impressions>1</impressions></getCriterionStatsReturn>"),
       .ok = false, .status = "Error: Corrupt data from SE."},
      {.name = "a bid above any the engine holds", .op = OpGetAdGroup,
       .path = MsnFake::kAdGroupService,
       .body = Reply("<getAdGroupReturn><id>G1</id><maxCpc>9000000000000</maxCpc>"
                     "</getAdGroupReturn>"),
       .ok = false, .status = "Error: Corrupt data from SE."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerEverything(c.path, "", 200, c.body);
    auto item = Item();
    item->SetBidMin(c.bidMin);
    // This creates the item's own listing at position 5, which the bid reads need in order to
    // succeed. Their checks then find position 5 unchanged, because only the statistics read sets
    // a new position.
    item->SeedOwnStatistics(5, 0.0);
    EXPECT_EQ(item->Execute(c.op), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status);
    // Failed cases are checked only for their return value and status, because no listing values
    // are defined for them.
    if (!c.ok) continue;
    if (c.op == OpCheckRank) {
      // The average position 2.7 is truncated to listing position 2.
      EXPECT_EQ(item->Listing(0).position, 2);
      EXPECT_EQ(item->Listing(0).domain, "widgets.example");
      EXPECT_EQ(item->GetClicks(), 12);
      EXPECT_DOUBLE_EQ(item->GetCost(), 1.23);
      EXPECT_EQ(item->GetConversions(), 3);
      EXPECT_EQ(item->GetImpressions(), 400);
    } else {
      EXPECT_EQ(item->Listing(0).position, 5);
    }
    EXPECT_DOUBLE_EQ(item->Listing(0).bid, c.bid);
    EXPECT_DOUBLE_EQ(item->GetMinIncrement(), c.minIncrement);
    EXPECT_DOUBLE_EQ(item->GetBidMin(), c.bidMinAfter);
  }
}

}  // namespace
}  // namespace halvory

namespace halvory {
namespace {

// Loads the fake with its sample account and records the messages posted to window_, so the check
// and import tests can run against real-looking data and count progress posts.
class MSNSample : public MSN {
 protected:
  MSNSample() { TheFake().AddSampleAccount(); }

  // Returns the wParam of each progress post in the order received, then clears the sink, so each
  // call sees only the posts made since the previous call.
  std::vector<platform::WParam> ProgressSeen() {
    std::vector<platform::WParam> counts;
    for (const platform::Message& message : window_.Messages())
      if (message.id == kProgress) counts.push_back(message.wParam);
    window_.Clear();
    return counts;
  }

  platform::RecordingSink window_;
};

TEST_F(MSNSample, TheCheckAsksForTheCriterionAndThenTheAdGroup) {
  // The request counts show the order of the check. The statistics come first (one request when
  // they fail), then the criterion (two requests), and the ad group is asked only when the keyword
  // has no bid of its own. An ownBidCents of -1 skips the bid check.
  const struct {
    const char* name;
    const char* keywordId;
    const char* failing;  // the operation that fails once
    StatusCode code;
    std::string status;
    size_t criterionRequests;
    size_t adGroupRequests;
    int ownBidCents;
  } cases[] = {
      {"the keyword's own bid", "K1", "", StatusCode::ChangeNeeded, "Raise the bid.", 2, 0, 45},
      {"no bid of its own: the ad group's", "K2", "", StatusCode::OnTarget,
       "Bid and Rank are on target.", 2, 1, 30},
      {"the criterion request fails", "K1", "getCriteria", StatusCode::Failed,
       "Service unavailable", 2, 0, -1},
      {"the statistics request fails", "K1", "getCriterionStats", StatusCode::Failed,
       "Service unavailable", 1, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only rows with a non-empty operation name set up a one-time failure. The failed cases expect
    // the failure's text as their status.
    if (*c.failing) TheFake().FailNext(c.failing, "Service unavailable");
    Server().ClearRequests();
    auto item = Item();
    item->SetKeywordId(c.keywordId, 1);
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetStatusCode(), c.code);
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(RequestsTo(MsnFake::kCriterionService).size(), c.criterionRequests);
    EXPECT_EQ(RequestsTo(MsnFake::kAdGroupService).size(), c.adGroupRequests);
    if (c.ownBidCents >= 0) {
      EXPECT_EQ(platform::Cents(item->GetOwnBid()), c.ownBidCents);
    }
  }
}

TEST_F(MSNSample, AnItemWhoseKeywordIdIsUnknownFailsNotFound) {
  // The engine has no request that finds a keyword's id.
  auto item = Item();
  // QueueChange on such an item fails with keyword-not-found and queues no change.
  item->MarkKeywordIdUnknown();
  item->QueueChange();
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetStatus(), texts::kKeywordNotFound);
  EXPECT_EQ(item->GetChangeQueued(), 0);
}

// The import steps run in order: accounts, campaigns, ad groups of the selected campaigns, ads and
// keywords of the selected ad groups. Each step reads the selection left by the one before it, and
// the wizard's target rank of 2, client name and token end up in every imported keyword.
TEST_F(MSNSample, ImportsAccountsCampaignsAdGroupsAdsAndKeywords) {
  auto wizard = Item();
  wizard->SetNotifyWindow(window_.id());
  wizard->SetProgressMessage(kProgress);
  wizard->SetTargetRank(2);
  wizard->SetClientUserName("client");
  wizard->SetDeveloperToken("item-token");

  wizard->SetXmlJob(OpGetAccounts);
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetAccountList().size(), 2u);
  EXPECT_EQ(wizard->GetAccountList()[0]->accountName, "Widgets Inc.");

  wizard->SetXmlJob(OpGetCampaigns);
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetCampaignList().size(), 2u);
  EXPECT_EQ(wizard->GetCampaignList()[1]->name, "Clearance");

  for (auto& campaign : wizard->GetCampaignList()) campaign->wizardSelected = 1;
  // TakeWizardSelection copies the wizard mark into selected. The ad-group download reads
  // selected, which is why the following loop checks it.
  for (auto& campaign : wizard->GetCampaignList()) campaign->TakeWizardSelection();
  wizard->SetXmlJob(OpGetAdGroups);
  ASSERT_TRUE(wizard->RunXmlJob());
  ASSERT_EQ(wizard->GetAdGroupList().size(), 2u);
  EXPECT_EQ(ProgressSeen(), std::vector<platform::WParam>({0, 1}));
  for (auto& campaign : wizard->GetCampaignList()) EXPECT_EQ(campaign->selected, 1);

  for (auto& group : wizard->GetAdGroupList()) group->wizardSelected = 1;
  for (auto& group : wizard->GetAdGroupList()) group->TakeWizardSelection();
  wizard->SetXmlJob(OpGetCreatives);
  ASSERT_TRUE(wizard->RunXmlJob());
  // The other ad is disapproved, but its first flag, "deleted" false, decides.
  ASSERT_EQ(wizard->GetCreativeList().size(), 2u);
  EXPECT_EQ(wizard->GetCreativeList()[0]->destinationUrl, "http://widgets.example/blue");
  for (auto& group : wizard->GetAdGroupList()) EXPECT_EQ(group->selected, 1);
  // Discards the progress posts from the ads download, so the keyword check below sees only its
  // own.
  ProgressSeen();

  wizard->SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(wizard->RunXmlJob());
  EXPECT_EQ(ProgressSeen(), std::vector<platform::WParam>({0, 2}));
  // The marks stay for the next download of the same choice.
  for (auto& group : wizard->GetAdGroupList()) EXPECT_EQ(group->selected, 1);
  const KeywordList& keywords = wizard->GetKeywordList();
  ASSERT_EQ(keywords.size(), 3u);  // the negative one is left out
  const struct {
    std::string id, text, matchType;
    int bidCents;
    std::string domain, adGroupName, campaignName;
  } expected[] = {
      {"K1", "blue widgets", "Broad", 45, "", "Blue widgets", "Blue range"},
      {"K2", "navy widgets", "Phrase", 30, "http://widgets.example/blue", "Blue widgets",
       "Blue range"},
      {"K4", "cheap widgets", "Broad", 15, "http://widgets.example/cheap", "Old stock",
       "Clearance"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].id);
    const Keyword& keyword = *keywords[i];
    EXPECT_EQ(keyword.keywordId, expected[i].id);
    EXPECT_EQ(keyword.text, expected[i].text);
    EXPECT_EQ(keyword.matchType, expected[i].matchType);
    EXPECT_EQ(platform::Cents(keyword.bidMax), expected[i].bidCents);
    if (i > 0) {
      EXPECT_EQ(keyword.domain, expected[i].domain);
    }
    EXPECT_EQ(keyword.adGroupName, expected[i].adGroupName);
    EXPECT_EQ(keyword.campaignName, expected[i].campaignName);
    // Each imported keyword also carries the item's engine id and own login, together with the
    // client name, token and target rank set on the wizard, replacing Item's rank of 1.
    EXPECT_EQ(keyword.campaignId, keyword.accountId);
    EXPECT_EQ(keyword.engineId, 31);
    EXPECT_EQ(keyword.userName, "own-login");
    EXPECT_EQ(keyword.password, "own-password");
    EXPECT_EQ(keyword.clientUserName, "client");
    EXPECT_EQ(keyword.developerToken, "item-token");
    EXPECT_EQ(keyword.targetRank, 2);
  }
}

TEST_F(MSN, ImportRepliesKeepOnlyWhatTheEngineOffers) {
  {
    SCOPED_TRACE("no accounts: the list is emptied");
    AnswerEverything(MsnFake::kCustomerManagement, "", 200, Reply("<GetAccountsResponse/>"));
    auto item = Item();
    // The stale account is dropped, so an empty reply replaces the list instead of adding nothing
    // to it.
    item->GetAccountList().push_back(std::make_unique<Account>());
    EXPECT_TRUE(item->Execute(OpGetAccounts));
    EXPECT_TRUE(item->GetAccountList().empty());
  }
  {
    SCOPED_TRACE("ads: a deleted or disapproved one makes no record, whichever flag comes first");
    const std::string fields =
        "<ns1:id>D</ns1:id><ns1:headline>h</ns1:headline><ns1:displayUrl>u</ns1:displayUrl>"
        "<ns1:destinationUrl>d</ns1:destinationUrl><ns1:adGroupId>G1</ns1:adGroupId>"
        "<ns1:description1>a</ns1:description1><ns1:description2>b</ns1:description2>";
    // This sends four ads with the same fields and differently placed flags. Only the second and
    // fourth are expected to become records.
    AnswerEverything(
        MsnFake::kAdService, "", 200,
        Reply("<getActiveAdsReturn>" + fields + "<ns1:deleted>true</ns1:deleted>"
              "</getActiveAdsReturn><getActiveAdsReturn>" + fields +
              "<ns1:deleted>false</ns1:deleted><ns1:disaproved>true</ns1:disaproved>"
              "</getActiveAdsReturn><getActiveAdsReturn><ns1:disaproved>false</ns1:disaproved>" +
              fields + "</getActiveAdsReturn><getActiveAdsReturn>" + fields +
              "<ns1:disaproved>false</ns1:disaproved></getActiveAdsReturn>"));
    auto item = Item();
    EXPECT_TRUE(item->Execute(OpGetCreatives));
    // The first flag after the fields decides: the second's "false" makes its record
    // before its "true"; the third's only flag came before its fields.
    EXPECT_EQ(item->GetCreativeList().size(), 2u);
  }
  {
    SCOPED_TRACE("criteria: keywords only, not negative, the group's bid without their own");
    // Builds one criterion whose xsi type, criterion type, negative flag and optional own maxCpc
    // vary. The id, text, match type and minimum are fixed.
    auto criterion = [](const std::string& type, const std::string& criterionType,
                        const std::string& negative, const std::string& maxCpc) {
      return "<getAllCriteriaReturn xsi:type=\"" + type +
             "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><id>K</id>"
             "<adGroupId>G1</adGroupId><criterionType>" +
             criterionType + "</criterionType>" + maxCpc + "<negative>" + negative +
             "</negative><text>t</text><type>Exact</type><minCpc>1</minCpc>"
             "</getAllCriteriaReturn>";
    };
    // Of the six entries, only the first and fifth are kept: the fifth shows that an unprefixed
    // "Keyword" type also counts. The negative, Placement and Website entries are dropped, and so
    // is the last one, which has no type, criterion type or minimum.
    AnswerEverything(MsnFake::kCriterionService, "", 200,
                     Reply(criterion("ns1:Keyword", "Keyword", "false", "") +
                           criterion("ns1:Keyword", "Keyword", "true", "") +
                           criterion("ns1:Keyword", "Placement", "false", "") +
                           criterion("ns1:Website", "Keyword", "false", "") +
                           criterion("Keyword", "Keyword", "false", "<maxCpc>420000</maxCpc>") +
                           "<getAllCriteriaReturn><id>K</id><text>no minimum</text>"
                           "</getAllCriteriaReturn>"));
    auto item = Item();
    // The ad group is found by the criterion's G1 id. It supplies the name "Group" and, for a
    // keyword without its own maxCpc, the bid 250000, which is expected as 0.25, while the fifth
    // keyword's 420000 is expected as 0.42.
    item->GetAdGroupList().push_back(
        std::make_unique<AdGroup>(AdGroup{.id = "G1", .name = "Group", .maxCpc = "250000",
                                          .campaignId = "", .campaignName = ""}));
    EXPECT_TRUE(item->Execute(OpGetKeywords));
    const KeywordList& keywords = item->GetKeywordList();
    ASSERT_EQ(keywords.size(), 2u);
    EXPECT_DOUBLE_EQ(keywords[0]->bidMax, 0.25);
    EXPECT_DOUBLE_EQ(keywords[1]->bidMax, 0.42);
    EXPECT_EQ(keywords[0]->adGroupName, "Group");
  }
}

}  // namespace
}  // namespace halvory

namespace halvory {
namespace {

TEST_F(MSN, ANetworkFailureIsLoggedWithoutTheRequest) {
  testing::TempDir logs;
  profile_->WriteInt("Settings", "logEvents", 1);
  profile_->WriteString("Settings", "logEventsPath", logs.path());
  auto item = Item();
  // A reset in the middle of the body and a refused connection both end as could-not-connect, so a
  // partly received reply is not treated as corrupt data.
  for (fakes::Fault fault : {fakes::Fault::ResetMidBody, fakes::Fault::Refuse}) {
    Server().SetFault(fault);
    EXPECT_FALSE(item->Execute(OpSetBid));
    EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.");
  }
  // Clears the fault so that the server answers normally again after the loop.
  Server().SetFault(fakes::Fault::None);
  std::string written;
  for (const std::string& name : testing::FilesIn(logs.path()))
    written += testing::ReadWhole(logs / name);
  EXPECT_NE(written.find("CLIENT ERROR"), std::string::npos);
  // The log must name the client error but contain none of these strings, which include the /api/
  // path fragment and the keyword id K1, so neither the request's address nor its body is written.
  for (const char* secret : {"fake-msn-password", "FakeMsnToken1", "pvantorq", "/api/", "K1"})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace halvory

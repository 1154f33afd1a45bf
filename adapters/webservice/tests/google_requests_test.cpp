// What the Google adapter sends, checked on the bodies the fake received.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/tests/google_test_support.h"

namespace halvory {
namespace {

using testing::GoogleFixture;
using testing::TestGoogle;

// Checks the exact HTTP requests the Google adapter sends by driving items against the fake server
// and comparing what it captured. Each test builds items through the fixture's Item(), seeds
// fields or selected records, and calls Execute with an operation. RequestsTo then filters the
// captured requests by service path. Golden bodies pin the SOAP envelope, the request header with
// every value XML-escaped, and each operation's element. Further tests cover selection order, the
// form-encoded sign-in, refusal of plain http endpoints, micro-amount rounding and the search
// address.
class GoogleRequests : public GoogleFixture {};

// Each case pairs an operation with its service path, an optional preparation and the expected
// operation element. The loop wraps that element in the shared envelope and compares the whole
// body byte for byte.
TEST_F(GoogleRequests, EachOperationSendsItsGoldenBody) {
  struct Case {
    const char* name;
    int op;
    const char* path;
    std::function<void(TestGoogle&)> prepare;
    std::string operation;  // the operation element inside the SOAP body
  };
  // Values that must not break the XML: every one of them is escaped.
  auto awkward = [](TestGoogle& item) {
    item.SetAdGroupId("2001");
    item.SetKeywordId("4001&<1>", 1);
    item.SetKeyword("kids' \"toys\" & <games>");
    // The match type is sent upper-cased, so "phrase" appears as PHRASE in the bid change body.
    item.SetKeywordType("phrase");
  };
  auto selectCampaigns = [](TestGoogle& item) {
    // "c&2" is selected too, but only the first selected campaign goes into the request, so it
    // never appears in the body.
    for (const char* id : {"c1", "c&2"}) {
      auto campaign = std::make_unique<Campaign>();
      campaign->id = id;
      campaign->selected = 1;
      item.GetCampaignList().push_back(std::move(campaign));
    }
  };
  // The unselected "g0" comes first, so the body shows that it is skipped and that the selected
  // "g<1>" is sent, escaped as g&lt;1&gt;.
  auto selectAdGroup = [](TestGoogle& item) {
    auto unselected = std::make_unique<AdGroup>();
    unselected->id = "g0";
    item.GetAdGroupList().push_back(std::move(unselected));
    auto group = std::make_unique<AdGroup>();
    group->id = "g<1>";
    group->selected = 1;
    item.GetAdGroupList().push_back(std::move(group));
  };
  // The default namespace is built from the fake server's base address, so the golden bodies
  // follow whatever port the fixture's server was given.
  const std::string ns = Server().BaseUrl() + "/api/adwords/cm/v200909";
  const Case cases[] = {
      {"statistics of the last dayRange days", OpCheckRank, google::kAdGroupCriterionService,
       [&](TestGoogle& item) {
         awkward(item);
         // With the fixture's fixed clock, a range of 7 makes the date range end on the clock's
         // day and start seven days earlier. Both dates are written as year, month and day digits
         // with no separators.
         item.SetDayRange(7);
       },
       "<get><selector><idFilters><adGroupId>2001</adGroupId>"
       "<criterionId>4001&amp;&lt;1&gt;</criterionId></idFilters>"
       "<criterionUse>BIDDABLE</criterionUse><userStatuses>ACTIVE</userStatuses>"
       "<statsSelector><dateRange><min>20260228</min><max>20260307</max></dateRange>"
       "</statsSelector></selector></get>"},
      {"ad group default bid", OpGetAdGroup, google::kAdGroupService, awkward,
       "<getAdGroup><adGroupId>2001</adGroupId></getAdGroup>"},
      {"bid change, rounded to the cent", OpSetBid, google::kAdGroupCriterionService,
       [&](TestGoogle& item) {
         awkward(item);
         // The body expects the cent-rounded 2010000 micros for 2.01, as MicroAmount produces
         // below.
         item.SetNewBid(2.01);
       },
       "<mutate><operations xmlns=\"" + ns +
           "\"><operator>SET</operator><operand xsi:type=\"BiddableAdGroupCriterion\">"
           "<bids xsi:type=\"ManualCPCAdGroupCriterionBids\"><maxCpc><amount>"
           "<microAmount>2010000</microAmount></amount></maxCpc></bids>"
           "<adGroupId>2001</adGroupId><criterion xsi:type=\"Keyword\">"
           "<id>4001&amp;&lt;1&gt;</id><Criterion.Type>Keyword</Criterion.Type>"
           "<text>kids&apos; &quot;toys&quot; &amp; &lt;games&gt;</text>"
           "<matchType>PHRASE</matchType></criterion></operand></operations></mutate>"},
      {"campaigns", OpGetCampaigns, google::kCampaignService, nullptr,
       "<get><selector></selector></get>"},
      {"ad groups of the first selected campaign", OpGetAdGroups, google::kAdGroupService,
       selectCampaigns, "<get><selector><campaignId>c1</campaignId></selector></get>"},
      {"ads of the first selected ad group", OpGetCreatives, google::kAdGroupAdService,
       selectAdGroup, "<get><selector><adGroupId>g&lt;1&gt;</adGroupId></selector></get>"},
      {"keywords of the first selected ad group", OpGetKeywords, google::kAdGroupCriterionService,
       selectAdGroup,
       "<get><selector><idFilters><adGroupId>g&lt;1&gt;</adGroupId></idFilters>"
       "<criterionUse>BIDDABLE</criterionUse><userStatuses>ACTIVE</userStatuses>"
       "</selector></get>"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are cleared for each case, so RequestsTo sees only this case's traffic. The size
    // check of 1 also proves that no extra request went to that service; the sign-in goes to its
    // own path.
    Server().ClearRequests();
    auto item = Item();
    // The client name and developer token carry & and <, which the header must send as &amp; and
    // &lt;...&gt;.
    item->SetClientUserName("client&co@example.com");
    item->SetDeveloperToken("dev<token>");
    // prepare is null for the campaigns case, which needs no seeding.
    if (c.prepare) c.prepare(*item);
    item->Execute(c.op);

    auto sent = RequestsTo(c.path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].Header("content-type"), "text/xml");
    // SOAPAction is sent as an empty quoted string: the two characters "".
    EXPECT_EQ(sent[0].Header("soapaction"), "\"\"");
    // The auth token is read back from the item because it comes from the fake's sign-in during
    // Execute, not from the test.
    EXPECT_EQ(sent[0].body,
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"" +
                  ns +
                  "\"><soap:Header><RequestHeader>"
                  "<clientEmail>client&amp;co@example.com</clientEmail>"
                  "<useragent>Halvory</useragent><authToken>" +
                  item->GetAuthToken() +
                  "</authToken><developerToken>dev&lt;token&gt;</developerToken>"
                  "</RequestHeader></soap:Header><soap:Body>" +
                  c.operation + "</soap:Body></soap:Envelope>");
  }
}

// Of three campaigns only c1 and c3 are selected. Successive calls send c1, then c3, then an empty
// campaignId, so the adapter skips c2 and moves past each selected record once it has used it.
TEST_F(GoogleRequests, TheOperationTakesTheNextSelectedRecordEachTime) {
  auto item = Item();
  for (const char* id : {"c1", "c2", "c3"}) {
    auto campaign = std::make_unique<Campaign>();
    campaign->id = id;
    campaign->selected = std::string(id) != "c2";
    item->GetCampaignList().push_back(std::move(campaign));
  }
  item->Execute(OpGetAdGroups);
  item->Execute(OpGetAdGroups);
  item->Execute(OpGetAdGroups);  // nothing selected is left: the element goes out empty
  auto sent = RequestsTo(google::kAdGroupService);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].body.find("<campaignId>c1</campaignId>"), std::string::npos);
  EXPECT_NE(sent[1].body.find("<campaignId>c3</campaignId>"), std::string::npos);
  EXPECT_NE(sent[2].body.find("<campaignId></campaignId>"), std::string::npos);
}

TEST_F(GoogleRequests, SignInPostsTheEncodedFormAndTheTokenWithoutItsLineEnd) {
  auto item = Item();
  ASSERT_TRUE(item->Execute(OpLogin));
  auto logins = RequestsTo(google::kLoginPath);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Header("content-type"), "application/x-www-form-urlencoded");
  // The user name's + and @ and the password's & and = are percent-encoded, so they cannot be read
  // as form separators.
  EXPECT_EQ(logins[0].body,
            "accountType=GOOGLE&Email=buyer%2B1%40example.com&Passwd=p%26ss%3Dword"
            "&service=adwords&source=Halvory-HalvoryZavi-5.50");
  // The fake decoded the form and knew the login; its reply ends the token with "\n".
  EXPECT_EQ(Fake().Logins(testing::kUser), 1);
  EXPECT_FALSE(item->GetAuthToken().empty());
  // The token must hold neither CR nor LF, even though the fake's reply ends it with a line end.
  EXPECT_EQ(item->GetAuthToken().find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(item->Execute(OpGetCampaigns));  // the fake accepts the token as it stands
}

TEST_F(GoogleRequests, APlainHostIsRefusedUnlessAllowedAndTheNamespaceStaysHttps) {
  // A second, plain-http server carries the same fake routes, and both endpoints are pointed at
  // it.
  fakes::FakeServer plain;
  fakes::GoogleFake::Install(FakeShared(), plain);
  for (const auto& host : {google::kLoginHost, google::kApiHost})
    profile_->WriteString("Endpoints", host.key, plain.BaseUrl());

  auto refused = Item();
  // Without allowPlainHttp the item fails before sending anything, and the status names the login
  // endpoint key.
  EXPECT_FALSE(refused->Execute(OpGetCampaigns));
  EXPECT_EQ(refused->GetStatus(), "Error: Endpoints/googleLogin must be an https address.");
  EXPECT_TRUE(plain.Requests().empty());

  profile_->WriteInt("Endpoints", "allowPlainHttp", 1);  // a developer's own plain fake
  auto item = Item();
  ASSERT_TRUE(item->Execute(OpGetCampaigns));
  const auto sent = plain.Requests();
  // Two requests arrive: the sign-in, then the campaign query.
  ASSERT_EQ(sent.size(), 2u);
  // The namespace keeps the https scheme even though the request itself went over plain http.
  const std::string ns =
      "https://127.0.0.1:" + std::to_string(plain.Port()) + "/api/adwords/cm/v200909";
  EXPECT_NE(sent[1].body.find(" xmlns=\"" + ns + "\">"), std::string::npos) << sent[1].body;
}

TEST(GoogleMicroAmount, RoundsToTheCentBeforeScaling) {
  struct Case {
    double amount;
    long long micros;
  };
  // Each amount is rounded to whole cents before it is scaled by 1e6; for example, 0.4449 rounds
  // to 0.44 and gives 440000.
  const Case cases[] = {
      {2.01, 2010000},  // truncating 2.01 * 1e6 gives 2009999
      {0.29, 290000},   // 0.29 * 100 is 28.999...
      {0.5, 500000},    {0.05, 50000},
      {0.0, 0},         {0.450000005, 450000},  // the decision's lift above the cent
      {0.4449, 440000}, {1234.56, 1234560000},
  };
  for (const Case& c : cases) EXPECT_EQ(google::MicroAmount(c.amount), c.micros) << c.amount;
  // NaN maps to 0, and a huge amount only has to stay positive.
  EXPECT_EQ(google::MicroAmount(std::nan("")), 0);
  EXPECT_GT(google::MicroAmount(1e300), 0);  // held, not wrapped
}

TEST_F(GoogleRequests, SearchPageAddressEncodesPlusThenBlanks) {
  auto item = Item();
  item->SetKeyword("c++ garden tools");
  profile_->WriteString("Endpoints", google::kSearchHostKey, "http://search.test");
  // Plus signs are encoded to %2B before blanks become +; the reverse order would turn the blanks'
  // + signs into %2B as well.
  EXPECT_EQ(item->GetSearchUrl(), "http://search.test/search?&q=c%2B%2B+garden+tools");
  EXPECT_EQ(item->GetRankCheckUrl(), item->GetSearchUrl());
}

}  // namespace
}  // namespace halvory

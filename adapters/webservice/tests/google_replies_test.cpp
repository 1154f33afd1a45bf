// What the Google adapter takes from each reply: for every parser a good reply, a fault,
// a reply that lacks an element and a corrupt one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapters/webservice/google_api.h"
#include "adapters/webservice/tests/google_test_support.h"
#include "engine/texts.h"

namespace halvory {
namespace {

using testing::GoogleFixture;
using testing::TestGoogle;

// Wraps a body in a SOAP envelope that also declares the xsi prefix, which the keyword and ad
// entries use for xsi:type.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

std::string Get(const std::string& entries) {
  return Envelope("<getResponse xmlns=\"urn:api\"><rval>" + entries + "</rval></getResponse>");
}

// An empty text gives an empty faultstring, which the "fault without a text" case relies on.
std::string Fault(const std::string& text) {
  return Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text +
                  "</faultstring></soap:Fault>");
}

// Amounts are micro units; for example, 400000 is read as a bid of about 0.40.
std::string Money(const std::string& micros) {
  return "<amount><microAmount>" + micros + "</microAmount></amount>";
}

// Builds one statistics entry with fixed clicks 5, impressions 100 and cost 1230000 micros (1.23).
// Passing "" for conversions leaves that element out, and position sets the average position text.
std::string Stats(const std::string& bid,
                  const std::string& conversions = "<conversions>1</conversions>",
                  const std::string& position = "3.6") {
  return "<bids><maxCpc>" + Money(bid) +
         "</maxCpc></bids><stats><clicks>5</clicks><impressions>100</impressions><cost>" +
         Money("1230000") + "</cost><averagePosition>" + position + "</averagePosition>" +
         conversions + "</stats>";
}

// Builds a keyword entry in group g1 whose text is "kw " plus the id. The matchType and url
// arguments are whole elements, or "" to leave them out.
std::string KeywordEntry(const std::string& id, const std::string& type,
                         const std::string& matchType, const std::string& bid,
                         const std::string& url) {
  return "<entries><adGroupId>g1</adGroupId><criterion xsi:type=\"" + type + "\"><id>" + id +
         "</id><text>kw " + id + "</text>" + matchType + "</criterion>" + url + "<bids><maxCpc>" +
         Money(bid) + "</maxCpc></bids></entries>";
}

// Run turns this value into a 500 status with a text/html content type and kHtmlPage, ignoring the
// case's body.
constexpr int kHtml = -1;  // a status of the table: 500 with an HTML page
// Well-formed, so only its shape tells it from an answer.
const char* const kHtmlPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
    "Error</h1><p>The server could not answer.</p></body></html>";

// Execute runs op against a reply scripted on path, and result is what it must return. The check
// callback runs last, on the same item.
struct Case {
  const char* name;
  int op;
  const char* path;
  int status;
  std::string body;
  bool result;
  std::string text;  // the status text afterwards; "" when it is not looked at
  std::function<void(TestGoogle&)> check = nullptr;
};

class GoogleReplies : public GoogleFixture {
 protected:
  // The item the case runs on: signed in, with an own entry, one selected campaign, one
  // selected ad group with its default bid, and one ad of that group.
  std::unique_ptr<TestGoogle> Prepared() {
    auto item = Item();
    // The item logs in first so it holds a token. SeedOwnStatistics then puts the own listing at
    // position 2 with bid 0, and the failing cases check that this is unchanged.
    EXPECT_TRUE(item->Execute(OpLogin));
    item->SetAdGroupId("g1");
    item->SetKeywordId("k1", 1);
    item->SeedOwnStatistics(2, 0.0);
    auto campaign = std::make_unique<Campaign>();
    campaign->id = "c1";
    campaign->name = "Campaign one";
    campaign->selected = 1;
    item->GetCampaignList().push_back(std::move(campaign));
    auto group = std::make_unique<AdGroup>();
    group->id = "g1";
    group->name = "Group one";
    group->campaignId = "c1";
    group->maxCpc = "350000";
    group->selected = 1;
    item->GetAdGroupList().push_back(std::move(group));
    auto ad = std::make_unique<Creative>();
    ad->adGroupId = "g1";
    ad->destinationUrl = "http://ad.example.com";
    item->GetCreativeList().push_back(std::move(ad));
    return item;
  }

  // Each case builds a freshly prepared item and scripts one POST reply on its path.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Reinstall();
      auto item = Prepared();
      fakes::ScriptedReply reply;
      reply.status = c.status == kHtml ? 500 : c.status;
      reply.contentType = c.status == kHtml ? "text/html" : "text/xml";
      reply.body = c.status == kHtml ? kHtmlPage : c.body;
      Server().On("POST", c.path, reply);
      // The status is set to "before" first, so any text compared afterwards was written by this
      // Execute.
      item->SetStatusText("before");
      EXPECT_EQ(item->Execute(c.op), c.result);
      if (!c.text.empty()) {
        EXPECT_EQ(item->GetStatus(), c.text);
      }
      if (c.check) c.check(*item);
    }
  }
};

const std::string kIncomplete = texts::kIncompleteResponse;
const std::string kCorrupt = texts::kCorruptData;
// These are control bytes and an unclosed tag, which is not well-formed XML and leads to the
// corrupt-data text.
const std::string kGarbage = "\x01\x02 not <xml";

// The good case reads 400000 micros as 0.4000005 and truncates the 3.6 position to 3. Every
// failing case checks that the seeded position 2 is still there, so no partial reply changes the
// landscape.
TEST_F(GoogleReplies, Statistics) {
  const char* path = google::kAdGroupCriterionService;
  Run({
      {"good", OpCheckRank, path, 200, Get("<entries>" + Stats("400000") + "</entries>"), true, "",
       [](TestGoogle& item) {
         EXPECT_EQ(item.ListingCount(), 1);
         const CListingRecord own = item.Listing(0);
         EXPECT_EQ(own.position, 3);  // 3.6 truncated
         EXPECT_DOUBLE_EQ(own.bid, 0.4000005);
         EXPECT_EQ(own.domain, "example.com");
         EXPECT_EQ(own.detail, "description");
         EXPECT_EQ(item.GetClicks(), 5);
         EXPECT_EQ(item.GetImpressions(), 100);
         EXPECT_DOUBLE_EQ(item.GetCost(), 1.23);
         EXPECT_EQ(item.GetConversions(), 1);
       }},
      {"values spread over two entries", OpCheckRank, path, 200,
       Get("<entries><bids><maxCpc>" + Money("100000") +
           "</maxCpc></bids></entries><entries><stats><clicks>1</clicks><impressions>2"
           "</impressions><cost>" +
           Money("0") +
           "</cost><averagePosition>1.2</averagePosition><conversions>0</conversions></stats>"
           "</entries>"),
       true, "",
       [](TestGoogle& item) {
         EXPECT_EQ(item.Listing(0).position, 1);
         EXPECT_DOUBLE_EQ(item.Listing(0).bid, 0.1000005);
         EXPECT_EQ(item.GetClicks(), 1);
       }},
      {"a later complete entry overwrites an earlier one", OpCheckRank, path, 200,
       Get("<entries>" + Stats("100000") + "</entries><entries>" + Stats("200000") + "</entries>"),
       true, "", [](TestGoogle& item) { EXPECT_DOUBLE_EQ(item.Listing(0).bid, 0.2000005); }},
      {"fault", OpCheckRank, path, 500, Fault("QuotaCheckError.QUOTA_EXCEEDED"), false,
       "QuotaCheckError.QUOTA_EXCEEDED",
       [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"fault without a text", OpCheckRank, path, 500, Fault(""), false, kIncomplete},
      {"no conversions", OpCheckRank, path, 200,
       Get("<entries>" + Stats("400000", "") + "</entries>"), false, kIncomplete,
       [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"no entries", OpCheckRank, path, 200, Get(""), false, kIncomplete},
      // Values no engine holds leave the landscape as it was.
      {"a negative bid", OpCheckRank, path, 200, Get("<entries>" + Stats("-5000000") + "</entries>"),
       false, kCorrupt, [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"a bid above any the engine holds", OpCheckRank, path, 200,
       Get("<entries>" + Stats("99999999990000") + "</entries>"), false, kCorrupt,
       [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"a negative average position", OpCheckRank, path, 200,
       Get("<entries>" + Stats("400000", "<conversions>1</conversions>", "-5") + "</entries>"),
       false, kCorrupt, [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"an average position no engine reports", OpCheckRank, path, 200,
       Get("<entries>" + Stats("400000", "<conversions>1</conversions>", "99999999") +
           "</entries>"),
       false, kCorrupt, [](TestGoogle& item) { EXPECT_EQ(item.Listing(0).position, 2); }},
      {"corrupt", OpCheckRank, path, 200, kGarbage, false, kCorrupt},
  });
}

// Here keywordMaxCpc is a bare micro value, not wrapped in an amount element. For example, 350000
// is read as 0.3500005 and written onto the own listing without moving its position.
TEST_F(GoogleReplies, AdGroupBid) {
  const char* path = google::kAdGroupService;
  auto reply = [](const std::string& fields) {
    return Envelope("<getAdGroupResponse><getAdGroupReturn>" + fields +
                    "</getAdGroupReturn></getAdGroupResponse>");
  };
  Run({
      {"good", OpGetAdGroup, path, 200,
       reply("<id>g1</id><keywordMaxCpc>350000</keywordMaxCpc><name>x</name>"), true, "",
       [](TestGoogle& item) {
         EXPECT_EQ(item.Listing(0).position, 2);  // the statistics' own entry stays
         EXPECT_DOUBLE_EQ(item.Listing(0).bid, 0.3500005);
         EXPECT_EQ(item.Listing(0).domain, "example.com");
       }},
      {"fault", OpGetAdGroup, path, 500, Fault("EntityNotFound.INVALID_ID"), false,
       "EntityNotFound.INVALID_ID"},
      {"no keywordMaxCpc", OpGetAdGroup, path, 200, reply("<id>g1</id>"), false, kIncomplete,
       [](TestGoogle& item) { EXPECT_DOUBLE_EQ(item.Listing(0).bid, 0.0); }},
      {"no id", OpGetAdGroup, path, 200, reply("<keywordMaxCpc>1</keywordMaxCpc>"), false,
       kIncomplete},
      {"corrupt", OpGetAdGroup, path, 200, kGarbage, false, kCorrupt},
  });
}

// Only a 200 reply whose body is the mutate response counts as success. An accepted body under a
// 503 status is incomplete, and so is a well-formed HTML page under 200 or 500.
TEST_F(GoogleReplies, ChangeCountsOnlyTheOperationsOwnSuccess) {
  const char* path = google::kAdGroupCriterionService;
  const std::string accepted =
      Envelope("<mutateResponse xmlns=\"urn:api\"><rval><value/></rval></mutateResponse>");
  Run({
      {"good", OpSetBid, path, 200, accepted, true, ""},
      {"fault", OpSetBid, path, 500, Fault("BiddingError.BID_TOO_BIG"), false,
       "BiddingError.BID_TOO_BIG"},
      {"an error page", OpSetBid, path, kHtml, "", false, kIncomplete},
      {"an error status without a fault", OpSetBid, path, 503, accepted, false, kIncomplete},
      {"a well-formed page that is not the answer", OpSetBid, path, 200,
       "<html><body>Maintenance</body></html>", false, kIncomplete},
      {"corrupt", OpSetBid, path, 200, kGarbage, false, kCorrupt},
  });
}

// An entry without a name is dropped, and the order of id and name inside an entry does not
// matter. A good reply replaces the prepared one-campaign list, while a fault leaves it as it was.
TEST_F(GoogleReplies, Campaigns) {
  const char* path = google::kCampaignService;
  Run({
      {"good; an entry without a name is left out", OpGetCampaigns, path, 200,
       Get("<entries><id>7</id><name>Seven</name></entries><entries><id>8</id></entries>"
           "<entries><name>Nine</name><id>9</id></entries>"),
       true, "",
       [](TestGoogle& item) {
         auto& list = item.GetCampaignList();
         ASSERT_EQ(list.size(), 2u);  // the earlier list is replaced
         EXPECT_EQ(list[0]->id, "7");
         EXPECT_EQ(list[0]->name, "Seven");
         EXPECT_EQ(list[1]->id, "9");
       }},
      {"fault keeps the list", OpGetCampaigns, path, 500, Fault("AuthorizationError.X"), false,
       "AuthorizationError.X",
       [](TestGoogle& item) { EXPECT_EQ(item.GetCampaignList().size(), 1u); }},
      {"corrupt", OpGetCampaigns, path, 200, kGarbage, false, kCorrupt},
  });
}

// New groups are appended after the prepared g1, and an entry without a default bid is dropped.
// The default bid is kept as its micro string.
TEST_F(GoogleReplies, AdGroups) {
  const char* path = google::kAdGroupService;
  Run({
      {"good; an entry without a default bid is left out", OpGetAdGroups, path, 200,
       Get("<entries><id>g7</id><campaignId>c1</campaignId><name>Seven</name>"
           "<bids><keywordMaxCpc>" +
           Money("120000") +
           "</keywordMaxCpc></bids></entries>"
           "<entries><id>g8</id><campaignId>c1</campaignId><name>Eight</name></entries>"),
       true, "",
       [](TestGoogle& item) {
         auto& list = item.GetAdGroupList();
         ASSERT_EQ(list.size(), 2u);  // appended after the group the item had
         EXPECT_EQ(list[1]->id, "g7");
         EXPECT_EQ(list[1]->name, "Seven");
         EXPECT_EQ(list[1]->maxCpc, "120000");
         EXPECT_EQ(list[1]->campaignId, "c1");
       }},
      {"fault", OpGetAdGroups, path, 500, Fault("CampaignError.X"), false, "CampaignError.X"},
      {"corrupt", OpGetAdGroups, path, 200, kGarbage, false, kCorrupt},
  });
}

// New ads are appended after the prepared one, and an entry without an ad id is dropped.
TEST_F(GoogleReplies, Ads) {
  const char* path = google::kAdGroupAdService;
  Run({
      {"good; an entry without an ad id is left out", OpGetCreatives, path, 200,
       Get("<entries><adGroupId>g1</adGroupId><ad xsi:type=\"TextAd\"><id>a1</id>"
           "<url>http://shop.example.com/a</url><displayUrl>shop.example.com</displayUrl>"
           "<headline>Head</headline><description1>One</description1>"
           "<description2>Two</description2></ad></entries>"
           "<entries><adGroupId>g1</adGroupId><ad><url>http://x</url></ad></entries>"),
       true, "",
       [](TestGoogle& item) {
         auto& list = item.GetCreativeList();
         ASSERT_EQ(list.size(), 2u);
         const Creative& ad = *list[1];
         EXPECT_EQ(ad.id, "a1");
         EXPECT_EQ(ad.adGroupId, "g1");
         EXPECT_EQ(ad.destinationUrl, "http://shop.example.com/a");
         EXPECT_EQ(ad.displayUrl, "shop.example.com");
         EXPECT_EQ(ad.headline, "Head");
         EXPECT_EQ(ad.description1, "One");
         EXPECT_EQ(ad.description2, "Two");
       }},
      {"fault", OpGetCreatives, path, 500, Fault("AdGroupAdError.X"), false, "AdGroupAdError.X"},
      {"corrupt", OpGetCreatives, path, 200, kGarbage, false, kCorrupt},
  });
}

// Placements and entries without a match type are dropped, which leaves k1 and k2. k2's zero bid
// takes the group's 0.35 default, and its missing URL takes the group's ad destination. The
// account id is copied from the campaign id.
TEST_F(GoogleReplies, Keywords) {
  const char* path = google::kAdGroupCriterionService;
  const std::string match = "<matchType>EXACT</matchType>";
  Run({
      {"good", OpGetKeywords, path, 200,
       Get(KeywordEntry("k1", "Keyword", match, "420000",
                        "<destinationUrl>http://own.example.com</destinationUrl>") +
           KeywordEntry("k2", "Keyword", match, "0", "") +
           KeywordEntry("k3", "Placement", match, "100000", "") +
           KeywordEntry("k4", "Keyword", "", "100000", "")),
       true, "",
       [](TestGoogle& item) {
         auto& list = item.GetKeywordList();
         ASSERT_EQ(list.size(), 2u);  // no placements, nothing without a match type
         const Keyword& own = *list[0];
         EXPECT_EQ(own.keywordId, "k1");
         EXPECT_EQ(own.text, "kw k1");
         EXPECT_EQ(own.matchType, "EXACT");
         EXPECT_DOUBLE_EQ(own.bidMax, 0.42);
         EXPECT_EQ(own.domain, "http://own.example.com");
         EXPECT_EQ(own.adGroupId, "g1");
         EXPECT_EQ(own.adGroupName, "Group one");
         EXPECT_EQ(own.campaignId, "c1");
         EXPECT_EQ(own.accountId, "c1");
         EXPECT_EQ(own.campaignName, "Campaign one");
         EXPECT_EQ(own.engineId, 29);
         EXPECT_EQ(own.userName, testing::kUser);
         EXPECT_EQ(own.password, testing::kPassword);
         EXPECT_EQ(own.clientUserName, "client@example.com");
         EXPECT_EQ(own.developerToken, "dev-token");
         const Keyword& byGroup = *list[1];
         EXPECT_DOUBLE_EQ(byGroup.bidMax, 0.35);              // the group's default
         EXPECT_EQ(byGroup.domain, "http://ad.example.com");  // the group's ad
       }},
      {"fault", OpGetKeywords, path, 500, Fault("AdGroupCriterionError.X"), false,
       "AdGroupCriterionError.X"},
      {"corrupt", OpGetKeywords, path, 200, kGarbage, false, kCorrupt},
  });
}

// The reply is read line by line, split on either \n or \r\n, and the token is still found when no
// line end follows it. A 403 reply or a body with no Auth line fails with the login-failed text.
TEST_F(GoogleReplies, ClientLogin) {
  struct LoginCase {
    const char* name;
    int status;
    std::string body;
    bool result;
    std::string token;  // when it succeeds
  };
  const LoginCase cases[] = {
      {"good", 200, "SID=s\nLSID=l\nAuth=tok-1\n", true, "tok-1"},
      {"line ends of the other kind", 200, "SID=s\r\nAuth=tok-2\r\n", true, "tok-2"},
      {"token at the very end", 200, "Auth=tok-3", true, "tok-3"},
      {"refused", 403, "Error=BadAuthentication\n", false, ""},
      {"empty", 200, "", false, ""},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The authorization list is static, so it is cleared for each case. Otherwise an earlier
    // case's entry could affect this login or the emptiness check below.
    Bump::GetAuthorizationList().clear();
    fakes::ScriptedReply reply;
    reply.status = c.status;
    reply.contentType = "text/plain";
    reply.body = c.body;
    Server().On("POST", google::kLoginPath, reply);
    auto item = Item();
    EXPECT_EQ(item->Execute(OpLogin), c.result);
    EXPECT_EQ(item->IsLoggedIn(), c.result ? 1 : 0);
    if (c.result) {
      EXPECT_EQ(item->GetAuthToken(), c.token);
    } else {
      EXPECT_EQ(item->GetStatus(), "Error: login failed!");
      EXPECT_TRUE(Bump::GetAuthorizationList().empty());
    }
  }
}

}  // namespace
}  // namespace halvory

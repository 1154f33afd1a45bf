// The Espotting SOAP markets: request goldens, escaping, the four readers, the missing
// partner password and the ops that send nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/europe/espotting_soap.h"
#include "adapters/europe/tests/espotting_test_support.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "tests/support/change_cases.h"

namespace halvory {
namespace {

using fakes::EspottingSoapFake;
using testing::EspottingFixture;

// Adds scripting helpers and envelope builders over the shared fixture's SOAP server, so each test
// can script a reply and then read the posted envelopes back.
class EspottingSoapTest : public EspottingFixture {
 protected:
  std::string LandscapeAction() const { return Namespace() + "/GetBidLandscape"; }
  // Every SOAP route of the server answers `reply`.
  void Script(const fakes::ScriptedReply& reply) {
    // The three keyword-service actions and the click-ad paging action all return the same copied
    // reply. The action is matched as the namespace plus "/" plus the operation name.
    for (const char* op : {"GetBidLandscape", "UpdateKeywordBids", "GetKeywords"})
      SoapServer().OnSoap(EspottingSoapFake::kKeywordService, Namespace() + "/" + op,
                          [reply](const fakes::CapturedRequest&) { return reply; });
    SoapServer().OnSoap(EspottingSoapFake::kClickAdService, Namespace() + "/GetClickAdsPaged",
                        [reply](const fakes::CapturedRequest&) { return reply; });
  }
  // Wraps the body in a minimal SOAP envelope and sets only the status and the body of the reply.
  static fakes::ScriptedReply Envelope(const std::string& body, int status = 200) {
    fakes::ScriptedReply reply;
    reply.status = status;
    reply.body = "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"urn:s\"><soap:Body>" + body +
                 "</soap:Body></soap:Envelope>";
    return reply;
  }
  // The landscape operation's answer around its details.
  static fakes::ScriptedReply Landscape(const std::string& details, int status = 200) {
    return Envelope("<GetBidLandscapeResponse><GetBidLandscapeResult>" + details +
                        "</GetBidLandscapeResult></GetBidLandscapeResponse>",
                    status);
  }
  // Any empty argument leaves that element out, while the TargetUrl is always written.
  static std::string Detail(const std::string& id, const std::string& bid, const std::string& url) {
    std::string out = "<BidLandscapeDetail>";
    if (!id.empty()) out += "<KeywordId>" + id + "</KeywordId>";
    if (!bid.empty()) out += "<BidAmount>" + bid + "</BidAmount>";
    if (!url.empty()) out += "<DisplayUrl>" + url + "</DisplayUrl>";
    return out + "<TargetUrl>http://t/</TargetUrl></BidLandscapeDetail>";
  }
};

// The envelope head, byte for byte, with the sample login and the sandbox partner.
std::string Head(const std::string& ns) {
  // The advertiser block comes before the partner block, both in the operation's namespace and
  // each on its own lines. The sample password's "&", "<" and ">" appear as entities.
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Header>\n"
         "<AdvertiserCredential xmlns=\"" +
         ns +
         "\">\n"
         "<Username>buyer@garden-example.co.uk</Username>\n"
         "<Password>s3cret&amp;&lt;co&gt;</Password>\n"
         "</AdvertiserCredential>\n"
         "<PartnerCredential xmlns=\"" +
         ns +
         "\">\n"
         "<Username>halvory</Username>\n"
         "<Password>sandbox-partner-8c41</Password>\n"
         "</PartnerCredential>\n"
         "</soap:Header><soap:Body>\n";
}

// Each operation posts exactly once to its own service path, with a text/xml content type and a
// SOAPAction of namespace plus "/" plus the action. The body must match byte for byte.
TEST_F(EspottingSoapTest, RequestGoldenPerOperation) {
  const std::string ns = Namespace();
  struct Case {
    int op;
    const char* service;
    const char* action;
    std::string body;
  };
  // A bid of 0.5 is sent as "0.50" for the source's keyword id 1001. The creatives request asks
  // for one page of 10000 ads, and the keyword request is an empty element.
  const std::vector<Case> cases = {
      {OpCheckRank, EspottingSoapFake::kKeywordService, "GetBidLandscape",
       "  <GetBidLandscape xmlns=\"" + ns +
           "\">\n    <term>garden tools</term>\n  </GetBidLandscape>\n"},
      {OpSetBid, EspottingSoapFake::kKeywordService, "UpdateKeywordBids",
       "  <UpdateKeywordBids xmlns=\"" + ns +
           "\">\n    <updates>    <KeywordBid>      <KeywordId>1001</KeywordId>\n"
           "      <BidAmount>0.50</BidAmount>\n    </KeywordBid>\n    </updates>"
           "  </UpdateKeywordBids>\n"},
      {OpGetCreatives, EspottingSoapFake::kClickAdService, "GetClickAdsPaged",
       "  <GetClickAdsPaged xmlns=\"" + ns +
           "\">\n    <pageSize>10000</pageSize>\n    <pageNumber>1</pageNumber>\n"
           "  </GetClickAdsPaged>\n"},
      {OpGetKeywords, EspottingSoapFake::kKeywordService, "GetKeywords",
       "  <GetKeywords xmlns=\"" + ns + "\" />\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    SoapServer().ClearRequests();
    auto item = SoapItem(espotting::kSoapIt);
    item->SetNewBid(0.5);
    EXPECT_TRUE(item->Execute(c.op)) << item->GetStatus();
    auto sent = SoapServer().Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.service);
    EXPECT_EQ(sent[0].Header("content-type"), "text/xml");
    EXPECT_EQ(sent[0].Header("soapaction"), ns + "/" + c.action);
    // The expected body is the shared head, then the operation body, then the closing Body and
    // Envelope tags.
    EXPECT_EQ(sent[0].body, Head(ns) + c.body + "</soap:Body>\n</soap:Envelope>");
  }
}

TEST_F(EspottingSoapTest, ValuesStayTextInTheEnvelope) {
  // Each value reaches the engine as the text it is, and a crafted keyword id cannot add
  // a second bid to the change.
  const std::vector<std::string> values = {"b&b",       "a < b",    "say \"hi\"",
                                           "c++ tools", "#1 spade", "  two  blanks "};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    SoapServer().ClearRequests();
    Bump source = SoapSource();
    source.SetKeyword(value);
    // The crafted id tries to close KeywordId, insert a BidAmount of 99.00 and open a second id,
    // 1002.
    source.SetKeywordId(value + "</KeywordId><BidAmount>99.00</BidAmount><KeywordId>1002", 1);
    auto item = SoapItem(source);
    item->SetNewBid(0.91);
    EXPECT_TRUE(item->Execute(OpCheckRank)) << item->GetStatus();
    item->Execute(OpSetBid);
    auto sent = SoapServer().Requests();
    ASSERT_EQ(sent.size(), 2u);
    // Parsing the sent envelopes reads the text back unescaped. A single BidAmount and a single
    // KeywordId show that the crafted id stayed text.
    XmlReply check, change;
    ASSERT_TRUE(check.Parse(sent[0].body));
    ASSERT_TRUE(change.Parse(sent[1].body));
    EXPECT_EQ(check.FirstText("term"), value);
    ASSERT_EQ(change.ElementsByTagName("BidAmount").size(), 1u);
    EXPECT_EQ(change.FirstText("BidAmount"), "0.91");
    EXPECT_EQ(change.ElementsByTagName("KeywordId").size(), 1u);
  }
  // Keyword 1002 on the fake still holds 25 cents, so no change reached it.
  EXPECT_EQ(Soap().FindKeyword("1002")->bidCents, 25);
}

TEST_F(EspottingSoapTest, AmountsComeFromTheDecisionsCents) {
  struct Case {
    double bid;
    const char* sent;
  };
  // Bids are rounded to whole cents: 0.125 gives "0.13", 1.0 - 1e-9 gives "1.00" rather than
  // "0.99", and 12.3 gives "12.30".
  for (const Case& c : {Case{0.5, "0.50"}, Case{0.125, "0.13"}, Case{1.0 - 1e-9, "1.00"},
                        Case{12.3, "12.30"}}) {
    SoapServer().ClearRequests();
    auto item = SoapItem();
    item->SetNewBid(c.bid);
    item->Execute(OpSetBid);
    XmlReply change;
    ASSERT_TRUE(change.Parse(SoapServer().Requests().at(0).body));
    EXPECT_EQ(change.FirstText("BidAmount"), c.sent) << c.bid;
  }
}

TEST_F(EspottingSoapTest, LandscapeReplies) {
  std::string many;
  for (int i = 1; i <= 120; ++i)
    many += Detail(std::to_string(i), "1.00", "site" + std::to_string(i) + ".example");
  const std::string fault =
      "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Term is banned</faultstring>"
      "</soap:Fault>";
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    bool ok;
    std::string status;  // "" : left alone
    int count;           // -1: the seeded landscape of 2 stays
  };
  // A detail needs a BidAmount and a DisplayUrl, while a missing KeywordId still keeps its place.
  // A bid that is not a number reads as 0, and 120 details keep 100. A reply that is not the
  // landscape answer reports an incomplete response. Fault text wins even with details beside it,
  // an empty fault falls back to incomplete, and unparsable bodies report corrupt data.
  const std::vector<Case> cases = {
      {"good, in reply order",
       Landscape(Detail("7", "0.90", "a.example") + Detail("", "0.55", "b.example") +
                 Detail("9", "0.30", "c.example")),
       true, "", 3},
      {"incomplete details take no place",
       Landscape(Detail("1", "0.90", "") + Detail("2", "", "b.example") +
                 Detail("3", "0.40", "c.example")),
       true, "", 1},
      {"a bid that is not a number is 0", Landscape(Detail("1", "cheap", "a.example")), true, "",
       1},
      {"no details", Envelope("<GetBidLandscapeResponse/>"), true, "", 0},
      {"120 details keep 100", Landscape(many), true, "", 100},
      {"an empty envelope is not the answer", Envelope(""), false, texts::kIncompleteResponse, -1},
      {"details outside the answer", Envelope(Detail("1", "0.9", "a.example")), false,
       texts::kIncompleteResponse, -1},
      {"a page that is not the answer",
       {200, "text/html", "<html><body><p>Maintenance</p></body></html>", {}}, false,
       texts::kIncompleteResponse, -1},
      {"fault with text, details besides", Envelope(fault + Detail("1", "0.9", "a.example"), 500),
       false, "Term is banned", -1},
      {"fault without text",
       Envelope("<soap:Fault><faultstring/></soap:Fault>", 500), false,
       texts::kIncompleteResponse, -1},
      {"corrupt", Envelope("<BidLandscapeDetail>"), false, texts::kCorruptData, -1},
      {"empty", {200, "text/xml", "", {}}, false, texts::kCorruptData, -1},
      {"HTML 500", {500, "text/html", "<html><body>Server Error<br></body></html>", {}}, false,
       texts::kCorruptData, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.reply);
    auto item = SoapItem();
    // As in the query test, two seeded listings and the status "before" show what each reply
    // replaced.
    item->SeedLandscape(2);
    item->SetStatusText("before");
    EXPECT_EQ(item->Execute(OpCheckRank), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status.empty() ? "before" : c.status);
    EXPECT_EQ(item->ListingCount(), c.count < 0 ? 2 : c.count);
  }
  // Positions count the stored entries; the detail is the keyword id.
  Script(Landscape(Detail("1", "0.90", "") + Detail("2", "0.60", "b.example") +
                   Detail("3", "0.40", "c.example")));
  auto item = SoapItem();
  ASSERT_TRUE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->Listing(0).position, 1);
  EXPECT_EQ(item->Listing(0).domain, "b.example");
  EXPECT_EQ(item->Listing(0).detail, "2");
  EXPECT_EQ(item->Listing(1).position, 2);
  EXPECT_DOUBLE_EQ(item->Listing(1).bid, 0.40);
}

TEST_F(EspottingSoapTest, ChangeReplies) {
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    bool ok;
    const char* status;
  };
  // Success keeps "before" and a fault's text becomes the status. An empty fault, or an error
  // status without a fault, reports an incomplete response. The HTML 500 page does not parse as
  // XML, since its <br> is never closed.
  const std::vector<Case> cases = {
      {"good", Envelope("<UpdateKeywordBidsResponse/>"), true, "before"},
      {"fault with text",
       Envelope("<soap:Fault><faultstring>Bid too low</faultstring></soap:Fault>", 500), false,
       "Bid too low"},
      {"fault without text", Envelope("<soap:Fault><faultstring/></soap:Fault>", 500), false,
       texts::kIncompleteResponse},
      {"error status without a fault", Envelope("<UpdateKeywordBidsResponse/>", 503), false,
       texts::kIncompleteResponse},
      {"HTML 500", {500, "text/html", "<html><body>oops<br></body></html>", {}}, false,
       texts::kCorruptData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.reply);
    auto item = SoapItem();
    item->SetNewBid(0.75);
    item->SetStatusText("before");
    EXPECT_EQ(item->Execute(OpSetBid), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status);
  }
}

TEST_F(EspottingSoapTest, ACheckOnAReplyThatIsNotTheAnswerFails) {
  // Not an empty landscape, in which the own listing would be missing. The request says
  // the reply is incomplete; the check, as every failed check of the engine, shows its own
  // text in its place.
  const fakes::ScriptedReply replies[] = {
      Envelope(""), {200, "text/html", "<html><body><p>Maintenance</p></body></html>", {}}};
  for (const fakes::ScriptedReply& reply : replies) {
    SCOPED_TRACE(reply.body);
    Script(reply);
    // The request itself fails with the incomplete-response text.
    auto request = SoapItem();
    EXPECT_FALSE(request->Execute(OpCheckRank));
    EXPECT_EQ(request->GetStatus(), texts::kIncompleteResponse);
    auto item = SoapItem();
    // A separate item shows that the status check turns the same reply into Failed with its own
    // text.
    item->CheckStatus(0, 0);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    EXPECT_EQ(item->GetStatus(), texts::kFailedToCheckStatus);
  }
}

TEST_F(EspottingSoapTest, OnlyTheOperationsOwnAnswerIsAChange) {
  test_support::ChangeRoute route;
  route.server = &SoapServer();
  route.path = EspottingSoapFake::kKeywordService;
  route.soapAction = Namespace() + "/UpdateKeywordBids";
  // Only an envelope that holds UpdateKeywordBidsResult counts as the answer. The expected list
  // gives the status for each of the helper's three cases, with the last one being the fault's own
  // text.
  route.answer = Envelope("<UpdateKeywordBidsResponse><UpdateKeywordBidsResult/>"
                          "</UpdateKeywordBidsResponse>")
                     .body;
  route.refusal = Envelope("<soap:Fault><faultstring>Bid too low</faultstring></soap:Fault>").body;
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [&] {
        auto item = SoapItem();
        item->SetNewBid(0.75);
        return item;
      },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "Bid too low"});
}

TEST_F(EspottingSoapTest, CreativesThenKeywordsFromTheFake) {
  // The creatives job runs first. The keyword job that follows leaves out keywords whose ad is
  // paused or unknown, so it depends on this list.
  auto item = SoapItem(espotting::kSoapFr);
  item->SetXmlJob(OpGetCreatives);
  ASSERT_TRUE(item->RunXmlJob()) << item->GetStatus();
  const CreativeList& ads = item->GetCreativeList();
  ASSERT_EQ(ads.size(), 2u);  // the paused ad is left out
  EXPECT_EQ(ads[0]->id, "501");
  EXPECT_EQ(ads[0]->headline, "Garden tools");
  EXPECT_EQ(ads[0]->description1, "Spades & rakes");
  EXPECT_EQ(ads[0]->description2, " ");
  EXPECT_EQ(ads[0]->displayUrl, "www.garden-example.co.uk");
  EXPECT_EQ(ads[0]->destinationUrl, "http://www.garden-example.co.uk/tools");

  item->SetXmlJob(OpGetKeywords);
  ASSERT_TRUE(item->RunXmlJob()) << item->GetStatus();
  const KeywordList& keywords = item->GetKeywordList();
  // Paused, and those whose ad is paused or unknown, are not listed.
  ASSERT_EQ(keywords.size(), 2u);
  EXPECT_EQ(keywords[0]->keywordId, "1001");
  EXPECT_EQ(keywords[0]->text, "garden tools");
  // The domain comes from the keyword's ad, and engine id 7 is the FR market's.
  EXPECT_EQ(keywords[0]->domain, "www.garden-example.co.uk");
  EXPECT_EQ(keywords[0]->engineId, 7);
  EXPECT_DOUBLE_EQ(keywords[0]->bidMax, 0.40);
  EXPECT_EQ(keywords[0]->userName, EspottingSoapFake::kSampleUser);
  EXPECT_EQ(keywords[0]->password, EspottingSoapFake::kSamplePassword);
  EXPECT_EQ(keywords[1]->domain, "seeds.garden-example.co.uk");

  item->SetXmlJob(OpGetAccounts);
  SoapServer().ClearRequests();
  // The accounts job succeeds without any request.
  EXPECT_TRUE(item->RunXmlJob());  // no account list: success without a request
  EXPECT_TRUE(SoapServer().Requests().empty());
}

TEST_F(EspottingSoapTest, KeywordReplies) {
  const std::string keyword =
      "<Keyword><KeywordId>1</KeywordId><ClickAdId>501</ClickAdId><Term>t</Term>"
      "<Status>Active</Status><CurrentBid>0.30</CurrentBid>";
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    bool ok;
    const char* status;
    size_t listed;
  };
  // A keyword without MinimumBid is read but not listed. Without a Keyword element the job fails
  // with its own text. An empty fault gives a generic failure text, and an unparsable body reports
  // corrupt data.
  const std::vector<Case> cases = {
      {"good", Envelope(keyword + "<MinimumBid>0.10</MinimumBid></Keyword>"), true, "before", 1},
      {"without MinimumBid", Envelope(keyword + "</Keyword>"), true, "before", 0},
      {"no Keyword element", Envelope("<GetKeywordsResponse/>"), false,
       "Error: No keywords for this account.", 0},
      {"fault with text", Envelope("<soap:Fault><faultstring>Locked</faultstring></soap:Fault>"),
       false, "Locked", 0},
      {"fault without text", Envelope("<soap:Fault><faultstring/></soap:Fault>"), false,
       "Error: SE failure, no reason given.", 0},
      {"corrupt", Envelope("<Keyword>"), false, texts::kCorruptData, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = SoapItem();
    item->SetXmlJob(OpGetCreatives);
    // Each case loads the creatives from the fake first, so ad 501 is known before the keyword
    // reply is read.
    ASSERT_TRUE(item->RunXmlJob());  // from the fake: ad 501 is there
    Script(c.reply);
    item->SetStatusText("before");
    item->SetXmlJob(OpGetKeywords);
    EXPECT_EQ(item->RunXmlJob(), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(item->GetKeywordList().size(), c.listed);
    // Script replaced the fake's routes, so installing the fake again restores the creatives for
    // the next case.
    EspottingSoapFake::Install(soap_, SoapServer());  // the next case's ads from the fake
  }
}

// With an empty partner password, the status check, the change, creatives and keywords all fail
// with the missing-setting text, and none of them sends a request.
TEST_F(EspottingSoapTest, MissingPartnerPasswordSendsNothing) {
  profile_->WriteString("EngineTools", EspottingSoapFake::kPartnerPasswordKey, "");
  const std::string text = "Error: Missing setting EngineTools/BumpEspotting.partnerPassword.";
  auto item = SoapItem(espotting::kSoapDe);
  // The status window records every status text the item shows, so its last entry must be the
  // missing-setting text.
  testing::StatusWindow window(*item);

  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(item->GetStatus(), text);
  EXPECT_EQ(window.texts.back(), text);

  item->SetStatusText("before");
  EXPECT_FALSE(item->Execute(OpSetBid));
  EXPECT_EQ(item->GetStatus(), text);
  for (int job : {OpGetCreatives, OpGetKeywords}) {
    item->SetStatusText("before");
    item->SetXmlJob(job);
    EXPECT_FALSE(item->RunXmlJob());
    EXPECT_EQ(item->GetStatus(), text);
  }
  EXPECT_TRUE(SoapServer().Requests().empty());

  // The partner user is an identifier with a default; the profile may name another.
  profile_->WriteString("EngineTools", EspottingSoapFake::kPartnerPasswordKey, "other-secret");
  profile_->WriteString("EngineTools", "BumpEspotting.partnerUser", "someone");
  item->Execute(OpCheckRank);
  ASSERT_EQ(SoapServer().Requests().size(), 1u);
  XmlReply sent;
  ASSERT_TRUE(sent.Parse(SoapServer().Requests()[0].body));
  // The second Username and the second Password belong to the partner block and carry the
  // profile's values. The fake refuses them, and its text becomes the status.
  auto users = sent.ElementsByTagName("Username");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].Text(), "someone");
  EXPECT_EQ(sent.ElementsByTagName("Password")[1].Text(), "other-secret");
  EXPECT_EQ(item->GetStatus(), "Invalid partner credentials.");
}

TEST_F(EspottingSoapTest, OtherOpsAndStoppedItemsSendNothing) {
  auto item = SoapItem();
  item->SetStatusText("before");
  // Sign-in, finding a listing, sign-out, accounts, campaigns and the code 3 fail on a SOAP market
  // and leave the status as it was.
  for (int op : {int{OpSignIn}, int{OpFindListing}, int{OpSignOut}, int{OpGetAccounts}, int{OpGetCampaigns}, 3})
    EXPECT_FALSE(item->Execute(op)) << op;
  EXPECT_EQ(item->GetStatus(), "before");
  item->SetStopped(1);
  // A stopped item returns true for the four request ops but sends nothing.
  for (int op : {OpCheckRank, OpSetBid, OpGetCreatives, OpGetKeywords})
    EXPECT_TRUE(item->Execute(op)) << op;
  EXPECT_TRUE(SoapServer().Requests().empty());
  // The report cycle ends at its first step.
  item->SetStopped(0);
  // With the stop cleared, the activity report still sends no request.
  item->RetrieveActivityReport();
  EXPECT_TRUE(SoapServer().Requests().empty());
}

}  // namespace
}  // namespace halvory

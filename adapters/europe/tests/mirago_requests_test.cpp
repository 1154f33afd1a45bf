// The Account documents of the manage interface, as the fake receives them.

#include <gtest/gtest.h>

#include <string>

#include "adapters/europe/tests/mirago_test_support.h"
#include "engine/bump.h"

namespace halvory::mirago_testing {
namespace {

// The Account element each document opens with: the fake's login and the market's country, which
// is "uk" for items of engine 17.
constexpr char kHead[] = "<Account username=\"demo\" password=\"demo-pass\" country=\"uk\">";

TEST_F(MiragoFixture, RequestGoldens) {
  // Sends four requests, in order: a rank check, two bid changes and a keyword page.
  auto item = MakeItem(17);
  ASSERT_TRUE(item->Execute(OpCheckRank));
  item->SetNewBid(0.29);
  ASSERT_TRUE(item->Execute(OpSetBid));
  item->SetNewBid(0.35);
  ASSERT_TRUE(item->Execute(OpSetBid));
  item->SetXmlJob(OpGetKeywords);
  item->RunXmlJob();

  const std::vector<std::string> documents = Documents();
  // Guards the indexing up to documents[3].
  ASSERT_GE(documents.size(), 4u);
  EXPECT_EQ(documents[0], std::string(kHead) + "<GetTopBids phrase=\"blue widgets\"/></Account>");
  // Whole cents of the decision: 0.29 is 29, not the truncated 28.
  EXPECT_EQ(documents[1],
            std::string(kHead) +
                "<Campaign action=\"locate\" id=\"c1\"><Keyword action=\"modify\" "
                "id=\"501\"><bid>29</bid><max>29</max></Keyword></Campaign></Account>");
  // The second change is checked only for its amounts. The fake's stored bid must then be 0.35,
  // which shows that the later change reached the account.
  EXPECT_NE(documents[2].find("<bid>35</bid><max>35</max>"), std::string::npos);
  EXPECT_EQ(documents[3],
            std::string(kHead) +
                "<Campaign action=\"locate\" id=\"all\"><GetKeywords startIndex=\"1\" "
                "maxCount=\"200\"/></Campaign></Account>");
  EXPECT_DOUBLE_EQ(FakeBid("501"), 0.35);

  // One form post of the percent-encoded document to the manage path.
  const CapturedRequest first = Server().Requests()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/m3/xml.aspx");
  EXPECT_EQ(first.Header("content-type"), "application/x-www-form-urlencoded");
  // The body is "xml=" followed by the URL-encoded document.
  EXPECT_EQ(first.body, "xml=" + Bump::UrlEncode(documents[0]));
}

// Values are escaped: markup in a value stays text and adds nothing to the request.
TEST_F(MiragoFixture, ValuesAreEscaped) {
  // The source field to set, its raw value, and the text expected between quotes in the document.
  struct Case {
    const char* field;
    std::string value;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"keyword", "a+b c", "a+b c"},
      {"keyword", "b&b \"cheap\" <hotels>", "b&amp;b &quot;cheap&quot; &lt;hotels&gt;"},
      {"user", "ann & bob", "ann &amp; bob"},
      {"password", "p\"w<", "p&quot;w&lt;"},
      {"keywordId", "1\"/><Keyword action=\"delete\" id=\"2",
       "1&quot;/&gt;&lt;Keyword action=&quot;delete&quot; id=&quot;2"},
      {"campaign", " c 1 ", " c 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + (": " + c.value));
    Bump source = Source();
    const std::string field = c.field;
    if (field == "keyword") source.SetKeyword(c.value);
    if (field == "user") source.SetUserName(c.value);
    if (field == "password") source.SetPassword(c.value);
    if (field == "keywordId") source.SetKeywordId(c.value, 1);
    if (field == "campaign") source.SetAccountId(c.value);
    auto item = MakeItem(20, source);
    item->SetNewBid(0.5);
    // The keyword id and campaign appear only in a bid change document, so those cases build
    // OpSetBid; the others build a rank check.
    const int op = field == "keywordId" || field == "campaign" ? OpSetBid : OpCheckRank;
    const std::string document = item->RequestDocument(op);
    EXPECT_NE(document.find("\"" + c.escaped + "\""), std::string::npos) << document;
    EXPECT_EQ(fakes::TagAttribute(fakes::FirstTag(document, "Account"), "country"), "de");
    // A bid change must hold exactly one Keyword element and a rank check none, so an escaped
    // value can never add one.
    const size_t keywords = document.find("<Keyword") == std::string::npos ? 0 : 1;
    EXPECT_EQ(keywords, op == OpSetBid ? 1u : 0u);
    EXPECT_EQ(document.find("<Keyword", document.find("<Keyword") + 1), std::string::npos);
  }
  // The form body carries the keyword percent-encoded: a+b c as a%2Bb%20c.
  auto item = MakeItem(20, Source("a+b c"));
  item->Execute(OpCheckRank);
  ASSERT_EQ(Server().Requests().size(), 1u);
  // In the form body, `phrase="a+b c"` must become phrase%3D%22a%2Bb%20c%22: "+" is encoded as %2B
  // so it is not read back as a space, and the space becomes %20.
  EXPECT_NE(Server().Requests()[0].body.find("phrase%3D%22a%2Bb%20c%22"), std::string::npos);
}

}  // namespace
}  // namespace halvory::mirago_testing

// What each engine receives: the carriage and the decoded request documents.

#include <gtest/gtest.h>

#include "adapters/partner/partner_documents.h"
#include "adapters/partner/tests/partner_test_support.h"
#include "engine/xml_reply.h"

namespace halvory::partner {
namespace {

using testing::EngineHost;
using testing::MakeAdapter;
using testing::MakeSource;

struct Golden {
  const PartnerDialect* dialect;
  const char* method;
  const char* path;
  const char* version;
  // The next three are the documents expected from OpCheckRank, OpSetBid and OpGetKeywords, in
  // that order, matching the order in which host.Documents() lists them.
  const char* position;
  const char* setKeyword;
  const char* firstPage;
  // When set, the test also runs OpFindListing and expects this document fourth, after the first
  // page.
  const char* wholeList;  // null: the engine has no keyword-id step
  const char* searchUrl;
  // When set, the expected rank-check URL is the fake XML server's base URL followed by this path,
  // so it points at the XML host rather than the search page.
  const char* rankCheckPath = nullptr;  // on the XML host; null: the search URL
};

// The search page URL shared by the first two entries; the keyword appears as blue+widgets because
// a blank is encoded as a plus sign.
constexpr const char* kLocalSearch =
    "http://search.test/site_search2.htm?tt=&pp=&CITY=&ST=&get_local_action=search"
    "&page=%2Ffeatures%2Flooking_for%2F&_where=yp&Z.x=0&Z.y=0&keyword=blue+widgets";

// Entries differ in details the adapter must reproduce exactly: toolID or toolid, termId
// percent-encoded (k%201), raw (k 1) or replaced by phrase and url, a GetKeywords start index of 0
// or 1, the page size, and an optional XML declaration or Request envelope.
const Golden kGoldens[] = {
    {&kDialect411web, "GET", "/api/halvory.cgi", "HTTP/1.1",
     R"(<AccountRequest username="ann" password="pw" toolID="411_tz"><PositionRequest phrase="blue widgets" maxCount="40"/></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw" toolID="411_tz"><SetKeyword termID="k%201"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw" toolID="411_tz"><GetKeywords startIndex="1" maxCount="100"/></AccountRequest>)",
     nullptr, kLocalSearch},
    {&kDialectLifetips, "GET", "/halvory.asp", "HTTP/1.1",
     R"(<PositionRequest phrase="blue widgets" maxCount="40"/>)",
     R"(<AccountRequest username="ann" password="pw" toolid="corvesk9172"><SetKeyword termId="k%201"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw" toolid="corvesk9172"><GetKeywords startIndex="1" maxCount="100"/></AccountRequest>)",
     nullptr, kLocalSearch},
    {&kDialectMamma, "GET", "/API/SEO", "HTTP/1.1",
     R"(<AccountRequest username="ann" password="pw"><PositionRequest phrase="blue widgets" maxCount="40" geo="us"/></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><SetKeyword termId="k%201"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords startIndex="1" maxCount="200"/></AccountRequest>)",
     nullptr, "http://search.test/Mamma?qtype=0&query=blue+widgets"},
    {&kDialectXuppa, "GET", "/xml/index.cgi", "HTTP/1.1",
     R"(<?xml version="1.0"?><PositionRequest phrase="blue widgets" maxCount="40"/>)",
     R"(<?xml version="1.0"?><AccountRequest username="ann" password="pw"><SetKeyword phrase="blue widgets" url="shop.halvory.example"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<?xml version="1.0"?><AccountRequest username="ann" password="pw"><GetKeywords startIndex="1" maxCount="40"/></AccountRequest>)",
     nullptr, "http://search.test/cgi-local/search.cgi?keyword=blue+widgets"},
    {&kDialectQuePasa, "GET", "/halvory/", "HTTP/1.0",
     R"(<PositionRequest phrase="blue widgets" maxCount="40"/>)",
     R"(<AccountRequest username="ann" password="pw"><SetKeyword termId="k 1"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords startIndex="0" maxCount="200"/></AccountRequest>)",
     nullptr, "http://search.test/search/search.jsp?f=on&q=blue+widgets"},
    {&kDialectSearchFeed, "POST", "/rd/jsp/Halvory/index.jsp", "HTTP/1.1",
     R"(<PositionRequest phrase="blue widgets" maxCount="40"/>)",
     R"(<AccountRequest username="ann" password="pw"><SetKeyword termId="k 1"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords startIndex="1" maxCount="100"/></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords/></AccountRequest>)",
     "http://search.test/rd/SearchResults.jsp?SearchString=blue+widgets"},
    {&kDialectTurbo10, "POST", "/cgi-bin/halvory.cgi", "HTTP/1.1",
     R"(<PositionRequest phrase="blue widgets" maxCount="40"/>)",
     R"(<AccountRequest username="ann" password="pw"><SetKeyword termId="k 1"><Bid bid="0.50"/></SetKeyword></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords startIndex="1" maxCount="100"/></AccountRequest>)",
     R"(<AccountRequest username="ann" password="pw"><GetKeywords/></AccountRequest>)",
     "http://search.test/x/search.cgi?&fmt=html&c=40263&q=blue+widgets"},
    // Every document in a Request envelope; the account operations carry the passkey.
    {&kDialectKanoodle, "GET", "/cgi-bin/bidmanager.cgi", "HTTP/1.1",
     R"(<Request xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" version="1.0" toolid="mervane583ix206"><Actions><PositionRequest phrase="blue widgets" maxCount="40"/></Actions></Request>)",
     R"(<Request xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" version="1.0" passkey="pk&amp;1" toolid="mervane583ix206"><Actions><SetKeyword phrase="blue widgets" url="shop.halvory.example"><Bid bid="0.50"/></SetKeyword></Actions></Request>)",
     R"(<Request xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" version="1.0" passkey="pk&amp;1" toolid="mervane583ix206"><Actions><GetKeywords startIndex="1" maxCount="100"/></Actions></Request>)",
     nullptr, "http://search.test/return.cool?query=blue+widgets",
     "/cgi-bin/bidmanager.cgi?&query=blue+widgets"},
};

// gtest calls this to print a parameter, so a failing case shows the engine's display name instead
// of the struct's raw bytes.
void PrintTo(const Golden& golden, std::ostream* out) {
  *out << EngineDisplayName(golden.dialect->engineId);
}

class RequestGoldens : public ::testing::TestWithParam<Golden> {};

TEST_P(RequestGoldens, CarriesTheEnginesDocuments) {
  const Golden& golden = GetParam();
  const PartnerDialect& dialect = *golden.dialect;
  // Answer gives every request to the interface path the same reply, since this test checks only
  // what is sent.
  EngineHost host(dialect);
  host.Answer("<nothing/>");
  // Points the search page host at search.test so that the search URLs compared at the end are
  // predictable.
  host.profile()->WriteString("Endpoints", dialect.searchHost.key, "http://search.test");

  testing::Source source = MakeSource();
  // The blank in "k 1" shows whether a dialect percent-encodes the term id, as k%201, or sends it
  // raw.
  source.SetKeywordId("k 1", 1);
  // The ampersand must reach the envelope dialect escaped, as passkey="pk&amp;1".
  source.SetSessionKey("pk&1");
  // A bid of 0.5 is expected in every document with two decimals, as bid="0.50".
  source.newBid = 0.5;
  auto item = MakeAdapter(dialect.engineId, source);
  // Stops the test before a null adapter would be dereferenced below.
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetEngineId(), dialect.engineId);
  EXPECT_EQ(item->GetEngineName(), EngineDisplayName(dialect.engineId));

  std::vector<std::string> expected = {golden.position, golden.setKeyword, golden.firstPage};
  item->Execute(OpCheckRank);
  item->Execute(OpSetBid);
  item->Execute(OpGetKeywords);
  if (golden.wholeList) {
    item->Execute(OpFindListing);
    expected.push_back(golden.wholeList);
  }
  // Documents() reads the xml parameter of each captured request in arrival order, so an extra,
  // missing or reordered request fails here.
  EXPECT_EQ(host.Documents(), expected);

  // Every request, whatever its operation, must use the dialect's single method, path and HTTP
  // version.
  for (const fakes::CapturedRequest& request : host.server().Requests()) {
    EXPECT_EQ(request.method, golden.method);
    EXPECT_EQ(request.path, golden.path);
    EXPECT_EQ(request.version, golden.version);
    // A form post carries the document only in the body, after an xml= prefix, and leaves the
    // query empty; a GET carries it only in the query. rfind(prefix, 0) == 0 checks that the
    // string starts with the prefix.
    if (request.method == "POST") {
      EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(request.body.rfind("xml=", 0), 0u);
      EXPECT_EQ(request.query, "");
    } else {
      EXPECT_EQ(request.query.rfind("xml=", 0), 0u);
      EXPECT_EQ(request.body, "");
    }
  }
  EXPECT_EQ(item->GetSearchUrl(), golden.searchUrl);
  // Without a rank-check path, the rank check falls back to the search page URL.
  EXPECT_EQ(item->GetRankCheckUrl(), golden.rankCheckPath
                                         ? host.server().BaseUrl() + golden.rankCheckPath
                                         : golden.searchUrl);
}

INSTANTIATE_TEST_SUITE_P(Engines, RequestGoldens, ::testing::ValuesIn(kGoldens),
                         [](const auto& info) {
                           // Names each instance after the engine id; an id of 5, for example,
                           // gives Engines/RequestGoldens.Engine5.
                           return "Engine" + std::to_string(info.param.dialect->engineId);
                         });

// A value holding XML markup stays one value: a crafted keyword cannot add a SetKeyword
// to a landscape request, and an ampersand in a password does not break the document.
TEST(RequestDocuments, EscapeEveryValue) {
  EngineHost host(kDialect411web);
  host.Answer("<nothing/>");
  // The keyword closes the phrase attribute and then appends a SetKeyword; the expected document
  // escapes every quote, angle bracket and ampersand, so all of it stays inside phrase.
  testing::Source source =
      MakeSource(R"(x"/><SetKeyword termID="7"><Bid bid="9.99"/></SetKeyword><P a="b&b)");
  // Tab and newline must become &#9; and &#10;, because a raw one inside an attribute would be
  // normalized to a blank by any XML parser.
  source.SetPassword("p&w<'1'>\t\n");
  auto item = MakeAdapter(kDialect411web.engineId, source);
  item->Execute(OpCheckRank);
  // Only OpCheckRank ran, so exactly one document is expected.
  ASSERT_EQ(host.Documents().size(), 1u);
  EXPECT_EQ(
      host.Documents()[0],
      R"(<AccountRequest username="ann" password="p&amp;w&lt;&apos;1&apos;&gt;&#9;&#10;" toolID="411_tz">)"
      R"(<PositionRequest phrase="x&quot;/&gt;&lt;SetKeyword termID=&quot;7&quot;&gt;&lt;Bid bid=&quot;9.99&quot;/&gt;)"
      R"(&lt;/SetKeyword&gt;&lt;P a=&quot;b&amp;b" maxCount="40"/></AccountRequest>)");
}

// Control characters that XML cannot carry are dropped, so a keyword holding one still
// gives a document that parses, with the rest of the keyword in it.
TEST(RequestDocuments, ControlCharactersLeaveAReadableDocument) {
  // Builds documents directly with BuildDocument, with no adapter or server involved.
  RequestValues values;
  values.userName = "ann\x02";
  // The \x1f is dropped and the tab kept, so after parsing the password reads pw followed by a
  // tab.
  values.password = "p\x1fw\t";
  // Dropping \x01 and \x0b leaves "blue widgets\x7f"; \x7f is allowed in XML 1.0, so it stays in
  // the expected phrase.
  values.keyword = "blue\x01 wid\x0bgets\x7f";
  values.domain = "shop.halvory.example";
  values.newBid = 0.5;
  // These two dialects cover both SetKeyword shapes: one with termID and one with phrase and url.
  for (const PartnerDialect* dialect : {&kDialect411web, &kDialectXuppa}) {
    for (int op : {OpCheckRank, OpSetBid}) {
      SCOPED_TRACE(std::to_string(dialect->engineId) + " op " + std::to_string(op));
      XmlReply xml;
      ASSERT_TRUE(xml.Parse(BuildDocument(*dialect, op, values))) << xml.error();
      XmlNode element = xml.FirstElementByTagName(op == OpCheckRank ? "PositionRequest" : "SetKeyword");
      // The phrase is checked only where it exists, because the termID form of SetKeyword has no
      // phrase attribute.
      if (element.HasAttribute("phrase")) {
        EXPECT_EQ(element.Attribute("phrase"), "blue widgets\x7f");
      }
      // One of these dialects sends PositionRequest without an AccountRequest around it, so the
      // account checks run only when that element is found.
      if (XmlNode account = xml.FirstElementByTagName("AccountRequest")) {
        EXPECT_EQ(account.Attribute("username"), "ann");
        EXPECT_EQ(account.Attribute("password"), "pw\t");
      }
    }
  }
}

// In the search page's query a blank is "+", a plus sign "%2B", and nothing of the keyword
// can end the value.
TEST(RequestDocuments, SearchUrlEncodesTheKeyword) {
  // Gives this test its own profile, so the Endpoints entry does not carry over into other tests.
  testing::ScopedProfile profile;
  profile->WriteString("Endpoints", kDialectXuppa.searchHost.key, "http://search.test");
  // Traced: "+" becomes %2B, the blank becomes +, & becomes %26, = becomes %3D, and é is
  // percent-encoded as its UTF-8 bytes, %C3%A9.
  auto item = MakeAdapter(kDialectXuppa.engineId, MakeSource("a+b c&d=é"));
  EXPECT_EQ(item->GetSearchUrl(),
            "http://search.test/cgi-local/search.cgi?keyword=a%2Bb+c%26d%3D%C3%A9");
}

}  // namespace
}  // namespace halvory::partner

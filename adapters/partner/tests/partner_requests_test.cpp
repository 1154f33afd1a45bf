// What each engine receives: the carriage and the decoded request documents.

#include <gtest/gtest.h>

#include "adapters/partner/tests/partner_test_support.h"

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
  const char* position;
  const char* setKeyword;
  const char* firstPage;
  const char* wholeList;  // null: the engine has no keyword-id step
  const char* searchUrl;
};

constexpr const char* kLocalSearch =
    "http://search.test/site_search2.htm?tt=&pp=&CITY=&ST=&get_local_action=search"
    "&page=%2Ffeatures%2Flooking_for%2F&_where=yp&Z.x=0&Z.y=0&keyword=blue+widgets";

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
};

void PrintTo(const Golden& golden, std::ostream* out) {
  *out << EngineDisplayName(golden.dialect->engineId);
}

class RequestGoldens : public ::testing::TestWithParam<Golden> {};

TEST_P(RequestGoldens, CarriesTheEnginesDocuments) {
  const Golden& golden = GetParam();
  const PartnerDialect& dialect = *golden.dialect;
  EngineHost host(dialect);
  host.Answer("<nothing/>");
  host.profile()->WriteString("Endpoints", dialect.searchHost.key, "http://search.test");

  testing::Source source = MakeSource();
  source.SetKeywordId("k 1", 1);
  source.newBid = 0.5;
  auto item = MakeAdapter(dialect.engineId, source);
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
  EXPECT_EQ(host.Documents(), expected);

  for (const fakes::CapturedRequest& request : host.server().Requests()) {
    EXPECT_EQ(request.method, golden.method);
    EXPECT_EQ(request.path, golden.path);
    EXPECT_EQ(request.version, golden.version);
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
  EXPECT_EQ(item->GetRankCheckUrl(), golden.searchUrl);
}

INSTANTIATE_TEST_SUITE_P(Engines, RequestGoldens, ::testing::ValuesIn(kGoldens),
                         [](const auto& info) {
                           return "Engine" + std::to_string(info.param.dialect->engineId);
                         });

// A value holding XML markup stays one value: a crafted keyword cannot add a SetKeyword
// to a landscape request, and an ampersand in a password does not break the document.
TEST(RequestDocuments, EscapeEveryValue) {
  EngineHost host(kDialect411web);
  host.Answer("<nothing/>");
  testing::Source source =
      MakeSource(R"(x"/><SetKeyword termID="7"><Bid bid="9.99"/></SetKeyword><P a="b&b)");
  source.SetPassword("p&w<'1'>\t\n");
  auto item = MakeAdapter(kDialect411web.engineId, source);
  item->Execute(OpCheckRank);
  ASSERT_EQ(host.Documents().size(), 1u);
  EXPECT_EQ(
      host.Documents()[0],
      R"(<AccountRequest username="ann" password="p&amp;w&lt;&apos;1&apos;&gt;&#9;&#10;" toolID="411_tz">)"
      R"(<PositionRequest phrase="x&quot;/&gt;&lt;SetKeyword termID=&quot;7&quot;&gt;&lt;Bid bid=&quot;9.99&quot;/&gt;)"
      R"(&lt;/SetKeyword&gt;&lt;P a=&quot;b&amp;b" maxCount="40"/></AccountRequest>)");
}

// In the search page's query a blank is "+", a plus sign "%2B", and nothing of the keyword
// can end the value.
TEST(RequestDocuments, SearchUrlEncodesTheKeyword) {
  testing::ScopedProfile profile;
  profile->WriteString("Endpoints", kDialectXuppa.searchHost.key, "http://search.test");
  auto item = MakeAdapter(kDialectXuppa.engineId, MakeSource("a+b c&d=é"));
  EXPECT_EQ(item->GetSearchUrl(),
            "http://search.test/cgi-local/search.cgi?keyword=a%2Bb+c%26d%3D%C3%A9");
}

}  // namespace
}  // namespace halvory::partner

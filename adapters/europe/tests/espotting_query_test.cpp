// The Espotting query markets: request goldens per country, encoding, the search and
// change readers, and the keyword pages with their markers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/europe/espotting_asp.h"
#include "adapters/europe/tests/espotting_test_support.h"
#include "engine/texts.h"
#include "tests/support/change_cases.h"
#include "tests/support/common.h"

namespace halvory {
namespace {

using fakes::EspottingQueryFake;
using testing::EspottingFixture;

// Adds reply-scripting and request-reading helpers over the shared fixture's query server. Each
// test scripts its replies first, then builds an item with QueryItem and compares what the server
// captured.
class EspottingQueryTest : public EspottingFixture {
 protected:
  // Every route of the query server answers `reply`.
  void Script(const fakes::ScriptedReply& reply) {
    // Three country prefixes times three pages give nine routes, such as "/se/change_bid.asp".
    // Search, change and retrieval all get the same reply, whichever query market the item belongs
    // to.
    for (const char* cc : {"se", "dk", "no"})
      for (const char* page : {"/search/xml/results.asp", "/change_bid.asp", "/keywordRetrieval2.asp"})
        QueryServer().On("GET", std::string("/") + cc + page, reply);
  }
  // Each request of the keyword pages answers the next of `replies`.
  void ScriptPages(std::vector<std::string> replies) {
    // The page index lives in a shared counter outside the handler, so it advances from one call
    // to the next even though the handler is copied into the server.
    auto next = std::make_shared<size_t>(0);
    // Only the SE retrieval page is scripted. The paging test reads its requests back from this
    // same path.
    QueryServer().On("GET", "/se/keywordRetrieval2.asp",
                     [replies, next](const fakes::CapturedRequest&) {
                       fakes::ScriptedReply reply;
                       // Once the list is used up, every further page is an empty "<Response/>".
                       // With two replies, the third call finds index 2 not below size 2 and gets
                       // that empty page.
                       reply.body = *next < replies.size() ? replies[*next] : "<Response/>";
                       ++*next;
                       return reply;
                     });
  }
  // Sets the status, the text/xml content type and the body, and leaves the last field empty.
  static fakes::ScriptedReply Xml(const std::string& body, int status = 200) {
    return {status, "text/xml", body, {}};
  }
  // Each captured request becomes "path?query" in arrival order, so the goldens compare the exact
  // encoded query strings. Callers clear the captured requests first.
  std::vector<std::string> Queries() {
    std::vector<std::string> out;
    for (const auto& request : QueryServer().Requests()) out.push_back(request.path + "?" + request.query);
    return out;
  }
};

// A rank check on each query market sends exactly one search request. The keyword is
// percent-encoded (a blank becomes %20), the partner id is fixed, and the request asks for 40 hits
// on page 1.
TEST_F(EspottingQueryTest, RequestGoldensPerCountry) {
  struct Case {
    int engineId;
    const char* cc;
  };
  // Engine ids 23, 24 and 25 map to the path prefixes se, dk and no.
  for (const Case& c : {Case{23, "se"}, Case{24, "dk"}, Case{25, "no"}}) {
    SCOPED_TRACE(c.cc);
    QueryServer().ClearRequests();
    Bump source = QuerySource();
    source.SetKeyword("garden tools");
    std::unique_ptr<Bump> item = CreateBumpForEngine(c.engineId, source);
    // The cast confirms that the factory built the ASP adapter class for each of the three ids.
    ASSERT_NE(dynamic_cast<espotting::BumpEspottingAsp*>(item.get()), nullptr);
    EXPECT_TRUE(item->Execute(OpCheckRank)) << item->GetStatus();
    const std::string cc = c.cc;
    std::vector<std::string> expected = {
        "/" + cc + "/search/xml/results.asp?noadult=0&keyword=garden%20tools&PartnerId=9846"
                   "&hits=40&page=1"};
    EXPECT_EQ(Queries(), expected);
  }
  // The change and the retrieval, with every value encoded.
  QueryServer().ClearRequests();
  // The NO sample account has "&", "+", "#" and blanks in its values. These come out as %26, %2B,
  // %23 and %20 in the goldens below.
  auto item = QueryItem(espotting::kAspNo);
  item->SetNewBid(2.0);
  EXPECT_TRUE(item->Execute(OpSetBid)) << item->GetStatus();
  item->SetXmlJob(OpGetKeywords);
  // The keyword job pages through the retrieval, so at least two retrieval requests follow the
  // change.
  item->RunXmlJob();
  std::vector<std::string> queries = Queries();
  ASSERT_GE(queries.size(), 3u);
  // The bid is written with two decimals (2.0 gives "2.00"), and the target URL is encoded down to
  // its ":" and "/".
  EXPECT_EQ(queries[0],
            "/no/change_bid.asp?PartnerId=9846&AdvertiserId=annonsor%207%26co"
            "&Password=hemligt%2B%231&URL=http%3A%2F%2Fwww.tradgard-example.se%2F%3Fsrc%3Dmiva%26c%3D1"
            "&Bid=2.00&keyword=garden%20tools");
  // The first retrieval page asks with Direction=0 and carries no marker.
  EXPECT_EQ(queries[1],
            "/no/keywordRetrieval2.asp?PartnerId=9846&AdvertiserId=annonsor%207%26co"
            "&Password=hemligt%2B%231&Direction=0");
  // The next page asks with Direction=1 and passes on the marker of the previous page, "rec 3",
  // encoded as "rec%203".
  EXPECT_EQ(queries[2],
            "/no/keywordRetrieval2.asp?PartnerId=9846&AdvertiserId=annonsor%207%26co"
            "&Password=hemligt%2B%231&Direction=1&MileStoneRecord=rec%203");
}

// Each value is used as the user, password, keyword and keyword id at once. Reading the parsed
// parameters back must return it unchanged. Without encoding, "a&Bid=99" would add a second Bid
// field.
TEST_F(EspottingQueryTest, EveryValueIsEncoded) {
  // A value with & + # or blanks neither breaks the query nor adds a field to it.
  const std::vector<std::string> values = {"a&Bid=99", "c++", "#top", "two words", "x=y%20"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    QueryServer().ClearRequests();
    Query().AddAccount(value, value);
    Bump source = QuerySource();
    source.SetUserName(value);
    source.SetPassword(value);
    source.SetKeyword(value);
    // The change sends the keyword id as its URL field, as the URL check below relies on.
    source.SetKeywordId(value, 1);
    auto item = QueryItem(source);
    item->SetNewBid(3.0);
    item->Execute(OpCheckRank);
    // The rank check is request 0 and the change is request 1. The test reads the search from the
    // first and the change fields from the second.
    item->Execute(OpSetBid);
    auto sent = QueryServer().Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Param("keyword"), value);
    EXPECT_EQ(sent[1].Param("AdvertiserId"), value);
    EXPECT_EQ(sent[1].Param("Password"), value);
    EXPECT_EQ(sent[1].Param("URL"), value);
    EXPECT_EQ(sent[1].Param("keyword"), value);
    // A single Bid field shows that "a&Bid=99" stayed inside its own field.
    EXPECT_EQ(sent[1].params.count("Bid"), 1u);
    EXPECT_EQ(sent[1].Param("Bid"), "3.00");
  }
}

TEST_F(EspottingQueryTest, SearchReplies) {
  // An empty argument leaves out the POS attribute, URL or COST, so cases can build incomplete
  // results.
  auto result = [](const std::string& pos, const std::string& url, const std::string& cost) {
    std::string out = "<RESULT" + (pos.empty() ? std::string() : " POS=\"" + pos + "\"") + ">";
    if (!url.empty()) out += "<URL>" + url + "</URL>";
    if (!cost.empty()) out += "<COST>" + cost + "</COST>";
    return out + "</RESULT>";
  };
  std::string forty;
  for (int i = 1; i <= 40; ++i)
    forty += result(std::to_string(i), "s" + std::to_string(i) + ".example", "3.00");
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    bool ok;
    std::string status;  // "": left alone
    int count;           // -1: the seeded landscape of 2 stays
  };
  // A RESULT needs a POS, URL and COST to take a place. POS 0 and 101 are dropped while 1 to 40
  // are kept. Replies without any RESULT, or that fail to parse, return false, set a status and
  // leave the seeded landscape as it is.
  const std::vector<Case> cases = {
      {"good", Xml("<RESULTS>" + result("1", "a.example", "6.00") + result("2", "b.example", "4.00") + "</RESULTS>"),
       true, "", 2},
      {"forty results", Xml("<RESULTS>" + forty + "</RESULTS>"), true, "", 40},
      {"incomplete results take no place",
       Xml("<RESULTS>" + result("1", "a.example", "") + result("", "b.example", "5.00") +
           result("3", "c.example", "4.00") + "</RESULTS>"),
       true, "", 1},
      {"POS out of range is skipped",
       Xml("<RESULTS>" + result("0", "a.example", "6.00") + result("101", "b.example", "5.00") +
           result("2", "c.example", "4.00") + "</RESULTS>"),
       true, "", 1},
      {"none usable", Xml("<RESULTS>" + result("1", "", "") + "</RESULTS>"), true, "", 0},
      {"no RESULT", Xml("<RESULTS><ERROR>Unknown partner.</ERROR></RESULTS>"), false,
       texts::kIncompleteResponse, -1},
      {"corrupt", Xml("<RESULTS><RESULT POS=\"1\">"), false, texts::kCorruptData, -1},
      {"empty", Xml(""), false, texts::kCorruptData, -1},
      {"HTML 500", {500, "text/html", "<html><body>Server Error<br></body></html>", {}}, false,
       texts::kCorruptData, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.reply);
    auto item = QueryItem(espotting::kAspDk);
    // Seeding two listings and the status "before" shows whether a reply replaced the landscape
    // and whether it touched the status. Successful reads leave "before" in place.
    item->SeedLandscape(2);
    item->SetStatusText("before");
    EXPECT_EQ(item->Execute(OpCheckRank), c.ok);
    EXPECT_EQ(item->GetStatus(), c.status.empty() ? "before" : c.status);
    EXPECT_EQ(item->ListingCount(), c.count < 0 ? 2 : c.count);
  }
  // Positions come from POS. Here the second stored listing has position 2, bid 4.50 read from
  // COST, and the fixed detail "not used".
  Script(Xml("<RESULTS>" + result("1", "a.example", "6.00") + result("2", "b.example", "4.50") +
             "</RESULTS>"));
  auto item = QueryItem();
  ASSERT_TRUE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->Listing(1).position, 2);
  EXPECT_EQ(item->Listing(1).domain, "b.example");
  EXPECT_DOUBLE_EQ(item->Listing(1).bid, 4.50);
  EXPECT_EQ(item->Listing(1).detail, "not used");
}

// A change succeeds when the plain-text body begins with "1" ("1" or "1 OK") and the HTTP status
// is not an error. A "0 ..." body, an empty body or a 500 all fail.
TEST_F(EspottingQueryTest, ChangeReplies) {
  struct Case {
    const char* name;
    fakes::ScriptedReply reply;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1", {200, "text/plain", "1", {}}, true},
      {"1 and more", {200, "text/plain", "1 OK", {}}, true},
      {"0 and a reason", {200, "text/plain", "0 Bid below the minimum bid", {}}, false},
      {"empty", {200, "text/plain", "", {}}, false},
      {"error status", {500, "text/plain", "1", {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.reply);
    auto item = QueryItem();
    item->SetNewBid(5.0);
    item->SetStatusText("before");
    EXPECT_EQ(item->Execute(OpSetBid), c.ok);
    EXPECT_EQ(item->GetStatus(), "before");  // a refusal carries no reason
  }
}

TEST_F(EspottingQueryTest, OnlyTheEnginesOwnAnswerIsAChange) {
  // The shared change helper drives this SE change route, where "1" is the engine's answer and the
  // "0 ..." text is its refusal.
  test_support::ChangeRoute route;
  route.server = &QueryServer();
  route.method = "GET";
  route.path = "/se/change_bid.asp";
  route.contentType = "text/plain";
  route.answer = "1";
  route.refusal = "0 Bid below the minimum bid";
  // A refusal carries no reason: the status is not looked at, but for the redirect.
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [&] {
        // The helper calls this for every case it runs, so each case gets a fresh SE item with a
        // new bid of 5.0.
        auto item = QueryItem(espotting::kAspSe);
        item->SetNewBid(5.0);
        return item;
      },
      {nullptr, nullptr, nullptr});
}

// The fake's sample data spans two retrieval pages and yields five keywords.
TEST_F(EspottingQueryTest, KeywordPagesFromTheFake) {
  auto item = QueryItem(espotting::kAspSe);
  item->SetXmlJob(OpGetKeywords);
  EXPECT_TRUE(item->RunXmlJob());  // the last page ends it normally
  const KeywordList& keywords = item->GetKeywordList();
  ASSERT_EQ(keywords.size(), 5u);
  EXPECT_EQ(RequestsTo(QueryServer(), "/se/keywordRetrieval2.asp").size(), 2u);
  EXPECT_EQ(keywords[0]->text, "garden tools");
  // The keyword id is the target URL. The domain comes from DisplayURL, and without one
  // (keywords[3]) it is the target URL itself.
  EXPECT_EQ(keywords[0]->keywordId, "http://www.tradgard-example.se/?src=miva&c=1");
  EXPECT_EQ(keywords[0]->domain, "www.tradgard-example.se");
  EXPECT_DOUBLE_EQ(keywords[0]->bidMax, 3.00);
  EXPECT_EQ(keywords[0]->engineId, 23);
  EXPECT_EQ(keywords[0]->userName, EspottingQueryFake::kSampleAdvertiser);
  EXPECT_EQ(keywords[0]->password, EspottingQueryFake::kSamplePassword);
  EXPECT_EQ(keywords[0]->mileStoneRecord, "rec 3");
  EXPECT_DOUBLE_EQ(keywords[2]->bidMax, 10.0);  // no bid attribute: the item's max
  EXPECT_EQ(keywords[3]->domain, "http://seeds.tradgard-example.se/");  // no DisplayURL
  EXPECT_EQ(keywords[4]->text, "bulbs");

  // The accounts job succeeds and the creatives job fails, and neither reaches the query server.
  item->SetXmlJob(OpGetAccounts);
  QueryServer().ClearRequests();
  EXPECT_TRUE(item->RunXmlJob());
  item->SetXmlJob(OpGetCreatives);
  EXPECT_FALSE(item->RunXmlJob());
  EXPECT_TRUE(QueryServer().Requests().empty());
}

TEST_F(EspottingQueryTest, KeywordPaging) {
  const std::string campaign =
      "<Campaign><DisplayURL>d.example</DisplayURL><TargetURL>http://t/</TargetURL>"
      "<Keyword bid=\"2.50\"><Term>k%1</Term></Keyword></Campaign>";
  // Builds a Response with the given attributes and one campaign whose single keyword is "k<n>".
  // For example, n = 2 gives the term "k2" with bid 2.50.
  auto page = [&](const std::string& attributes, int n) {
    std::string body = "<Response " + attributes + ">";
    std::string c = campaign;
    c.replace(c.find("%1"), 2, std::to_string(n));
    return body + c + "</Response>";
  };
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    size_t keywords;
    std::vector<std::string> markers;  // MileStoneRecord of the requests after the first
    bool result = true;                // three failures end it failed
  };
  // LastRecord wins over MileStoneRecord, and an empty marker or a repeated one ends paging. A
  // page without a Campaign counts as a failure and its marker is not taken: every retry still
  // sends "a", and the third failure makes the job fail. A campaign that yields no keyword also
  // ends paging, but with success.
  const std::vector<Case> cases = {
      {"LastRecord preferred, marker with a blank",
       {page("MileStoneRecord=\"m1\" LastRecord=\"A B\"", 1), page("LastRecord=\"\"", 2)},
       2,
       {"A%20B"}},
      {"MileStoneRecord alone",
       {page("MileStoneRecord=\"m1\"", 1), page("MileStoneRecord=\"m2\"", 2), page("", 3)},
       3,
       {"m1", "m2"}},
      {"a still marker ends it",
       {page("LastRecord=\"x\"", 1), page("LastRecord=\"x\"", 2), page("LastRecord=\"y\"", 3)},
       2,
       {"x"}},
      {"pages without Campaign count as failures, three end it",
       {page("LastRecord=\"a\"", 1), "<Response/>", "<Response LastRecord=\"b\"/>", "<Other/>"},
       1,
       {"a", "a", "a"},
       false},
      {"a page that adds nothing ends it",
       {page("LastRecord=\"a\"", 1),
        "<Response LastRecord=\"b\"><Campaign><Keyword><Term>t</Term></Keyword></Campaign></Response>"},
       1,
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryServer().ClearRequests();
    ScriptPages(c.replies);
    auto item = QueryItem();
    item->SetXmlJob(OpGetKeywords);
    EXPECT_EQ(item->RunXmlJob(), c.result);
    EXPECT_EQ(item->GetKeywordList().size(), c.keywords);
    auto sent = RequestsTo(QueryServer(), "/se/keywordRetrieval2.asp");
    // There is one first request plus one request per expected marker. For "a still marker ends
    // it", that is two requests, and the third reply is never asked for.
    ASSERT_EQ(sent.size(), c.markers.size() + 1);
    EXPECT_NE(sent[0].query.find("&Direction=0"), std::string::npos);
    for (size_t i = 0; i < c.markers.size(); ++i) {
      const std::string& query = sent[i + 1].query;
      // Comparing from "&Direction" to the end shows that the marker is the last parameter and
      // that it is encoded, with "A B" sent as "A%20B".
      EXPECT_EQ(query.substr(query.find("&Direction")),
                "&Direction=1&MileStoneRecord=" + c.markers[i]);
    }
  }
}

// A stop from inside the engine's answer ends the download at once: the item gives up its
// transfer without waiting for the reply, which the engine sends only after that, and
// asks for no further page. The handler runs on after the round has let go of the item,
// so it holds what it uses itself. Several rounds, each with its own item.
TEST_F(EspottingQueryTest, AStopDuringAPageEndsTheDownloadAtOnce) {
  // The page carries a LastRecord marker, so without the stop the job would go on to ask for
  // another page.
  const std::string page =
      "<Response LastRecord=\"a\"><Campaign><DisplayURL>d.example</DisplayURL>"
      "<TargetURL>http://t/</TargetURL><Keyword bid=\"2.50\"><Term>k1</Term></Keyword>"
      "</Campaign></Response>";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    QueryServer().ClearRequests();
    std::shared_ptr<QueryProbe> item = QueryItem();
    item->SetXmlJob(OpGetKeywords);
    // The handler stops the item and then arrives at the gate. The test opens the gate only after
    // RunXmlJob has returned.
    auto late = std::make_shared<test_support::Gate>();
    QueryServer().On("GET", "/se/keywordRetrieval2.asp",
                     [item, late, page](const fakes::CapturedRequest&) {
                       item->SetStopped(1);
                       late->Arrive();
                       return Xml(page);
                     });
    EXPECT_FALSE(item->RunXmlJob());
    late->Open();
    EXPECT_TRUE(item->GetKeywordList().empty());
    // Exactly one request shows that no second page was asked for after the stop.
    EXPECT_EQ(QueryServer().Requests().size(), 1u);
  }
}

TEST_F(EspottingQueryTest, SessionOpsSucceedWithoutARequest) {
  auto item = QueryItem();
  // On a query market, sign-in, the bid page, sign-out and the codes 7 and 10 succeed without a
  // request. Finding a listing, creatives, accounts and the codes 3 and 12 fail. Through Execute,
  // accounts fail here even though the accounts job succeeds.
  for (int op : {int{OpSignIn}, 7, int{OpOpenBidPage}, 10, int{OpSignOut}}) EXPECT_TRUE(item->Execute(op)) << op;
  for (int op : {int{OpFindListing}, int{OpGetCreatives}, int{OpGetAccounts}, 3, 12})
    EXPECT_FALSE(item->Execute(op)) << op;
  EXPECT_TRUE(QueryServer().Requests().empty());
}

}  // namespace
}  // namespace halvory

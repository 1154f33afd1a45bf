// The DTC replies: the envelope every reply passes, and what each reader takes from it.

#include <gtest/gtest.h>

#include <string>

#include "adapters/yahoo_markets/tests/yahoo_test_support.h"

namespace halvory::yahoo_testing {
namespace {

const std::string kTwoListings =
    "<Listing rank=\"1\" siteHost=\"a.example\" bid=\"1.00\"/>"
    "<Listing rank=\"2\" siteHost=\"halvory-demo.example\" bid=\"0.50\"/>";

class DtcReplies : public MarketsFixture {
 protected:
  void Reply(const std::string& body) {
    Server().On("POST", "/index.jhtml", ScriptedReply{200, "text/xml", body, {}});
  }
};

// Each case scripts one reply for one op on a fresh item that already holds a one-listing
// landscape. A success must leave the status text alone. A failure must set exactly the expected
// status text. A failed rank check must also leave the earlier landscape in place.
TEST_F(DtcReplies, TheEnvelopeAcceptsOnlySuccessTrueOnBothElements) {
  struct Case {
    const char* name;
    int op;
    std::string body;
    bool ok;
    // Refusals read "(<op tag>)SE:" plus the reason, or nothing after the colon when there is no
    // reason. The tags are gms for the market state, gl for listings, sl for a bid, gai for
    // account ids and gac for categories.
    std::string status;  // the status text after a failure
  };
  // The market-state element name, also used for the setup reply in the loop.
  const std::string gms = "GetMarketStateResponse";
  // A success attribute counts only when it is exactly "true", so "True" and "no" both refuse. A
  // missing success attribute gives "Missing data". A missing or mismatched element gives
  // "Incomplete Response". A body that does not parse, including one cut by a NUL at byte 20,
  // gives "Corrupt data". A reply with zero listings is a failure of its own.
  const Case cases[] = {
      {"true on both", OpCheckRank, Accepted(gms, kTwoListings), true, ""},
      {"refused by the envelope", OpCheckRank,
       "<DTCResponse success=\"false\" reason=\"Bad key\"><GetMarketStateResponse "
       "success=\"true\">" +
           kTwoListings + "</GetMarketStateResponse></DTCResponse>",
       false, "(gms)SE:Bad key"},
      {"refused by the response element", OpCheckRank,
       "<DTCResponse success=\"true\"><GetMarketStateResponse success=\"false\" reason=\"Over "
       "quota\">" +
           kTwoListings + "</GetMarketStateResponse></DTCResponse>",
       false, "(gms)SE:Over quota"},
      {"false without a reason on the envelope", OpCheckRank,
       "<DTCResponse success=\"false\"><GetMarketStateResponse success=\"true\">" + kTwoListings +
           "</GetMarketStateResponse></DTCResponse>",
       false, "(gms)SE:"},
      {"false without a reason on the response element", OpCheckRank,
       "<DTCResponse success=\"true\"><GetMarketStateResponse success=\"false\">" + kTwoListings +
           "</GetMarketStateResponse></DTCResponse>",
       false, "(gms)SE:"},
      {"True is not true", OpCheckRank,
       "<DTCResponse success=\"True\" reason=\"Case\"><GetMarketStateResponse success=\"true\"/>"
       "</DTCResponse>",
       false, "(gms)SE:Case"},
      {"the envelope refuses before the response element is looked for", OpCheckRank,
       "<DTCResponse success=\"false\" reason=\"Maintenance\"/>", false, "(gms)SE:Maintenance"},
      {"success missing on the envelope", OpCheckRank,
       "<DTCResponse><GetMarketStateResponse success=\"true\">" + kTwoListings +
           "</GetMarketStateResponse></DTCResponse>",
       false, "Error: Missing data from SE."},
      {"success missing on the response element", OpCheckRank,
       "<DTCResponse success=\"true\"><GetMarketStateResponse>" + kTwoListings +
           "</GetMarketStateResponse></DTCResponse>",
       false, "Error: Missing data from SE."},
      {"no envelope", OpCheckRank,
       "<GetMarketStateResponse success=\"true\">" + kTwoListings + "</GetMarketStateResponse>",
       false, "Error: Incomplete Response from SE."},
      {"no response element", OpCheckRank,
       "<DTCResponse success=\"true\">" + kTwoListings + "</DTCResponse>", false,
       "Error: Incomplete Response from SE."},
      {"the response element of another request", OpCheckRank,
       Accepted("GetContentMatchMarketStateResponse", kTwoListings), false,
       "Error: Incomplete Response from SE."},
      {"an HTML page", OpCheckRank, "<html><body><p>Service unavailable<br></body></html>", false,
       "Error: Corrupt data from SE."},
      {"an empty body", OpCheckRank, "", false, "Error: Corrupt data from SE."},
      {"a NUL byte", OpCheckRank, Accepted(gms, kTwoListings).insert(20, std::string(1, '\0')),
       false, "Error: Corrupt data from SE."},
      {"no listing", OpCheckRank, Accepted(gms, ""), false,
       "Error: No Listings for this keyword phrase."},
      {"listing lookup refused", OpFindListing,
       "<DTCResponse success=\"true\"><GetListingsResponse success=\"false\" reason=\"No such "
       "account\"/></DTCResponse>",
       false, "(gl)SE:No such account"},
      {"bid refused", OpSetBid,
       "<DTCResponse success=\"true\"><SetListingBidResponse success=\"false\" reason=\"Bid below "
       "minimum\"/></DTCResponse>",
       false, "(sl)SE:Bid below minimum"},
      {"bid refused without a reason", OpSetBid,
       "<DTCResponse success=\"true\"><SetListingBidResponse success=\"no\"/></DTCResponse>", false,
       "(sl)SE:"},
      {"bid taken", OpSetBid, Accepted("SetListingBidResponse", ""), true, ""},
      {"account ids refused", OpGetAccounts, "<DTCResponse success=\"false\" reason=\"Locked\"/>",
       false, "(gai)SE:Locked"},
      {"categories refused", OpGetCategories, "<DTCResponse success=\"false\" reason=\"Locked\"/>",
       false, "(gac)SE:Locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new item per case, so no landscape or status from one case reaches the next.
    auto item = MakeItem(502);
    // A landscape from an earlier check.
    Reply(Accepted(gms, "<Listing rank=\"1\" siteHost=\"old.example\" bid=\"3.00\"/>"));
    // Establishes the one listing (rank 1, old.example, bid 3.00) that a failed rank check must
    // not overwrite.
    ASSERT_TRUE(item->Execute(OpCheckRank));
    // A marker that only a failure may replace, so a success that writes any status shows up.
    item->SetStatusText("untouched");

    Reply(c.body);
    // The case's reply replaces the setup reply for this request.
    EXPECT_EQ(item->Execute(c.op), c.ok);
    EXPECT_EQ(item->GetStatus(), c.ok ? "untouched" : c.status);
    // The reply is only committed to the landscape on success, so after a failed rank check the
    // count is still 1 and listing 0 is still the old one.
    if (c.op == OpCheckRank && !c.ok) {
      EXPECT_EQ(item->Snapshot().listingCount, 1);
      EXPECT_EQ(item->Listing(0).domain, "old.example");
    }
  }
}

// Shows which listings of a market-state reply the landscape keeps, the cap on their number, and
// how the offer type picks the element read.
TEST_F(DtcReplies, TheMarketStateBecomesTheLandscape) {
  auto item = MakeItem(505);
  std::string many;
  // Builds 150 listings with ranks 1 to 150 and bids from 199.5 down to 50.5, to check the cap
  // below.
  for (int rank = 1; rank <= 150; ++rank)
    many += "<Listing rank=\"" + std::to_string(rank) + "\" siteHost=\"s" + std::to_string(rank) +
            ".example\" bid=\"" + std::to_string(200 - rank) + ".5\"/>";
  // Three of seven survive. A, with a domain taken from url rather than siteHost, and its bid "
  // 1.25abc" read as 1.25. D, the first rank-2 listing with both a siteHost and a bid. E, whose
  // bid "free" reads as 0.0. The listing without a siteHost, the one without a bid, the one
  // without a rank and the one with rank 0 are all dropped.
  Reply(Accepted("GetMarketStateResponse",
                 "<Listing rank=\"1\" siteHost=\"a.example\" url=\"http://a.example/x\" "
                 "bid=\" 1.25abc\"/>"
                 "<Listing rank=\"2\" url=\"http://no-host.example\" bid=\"1.10\"/>"
                 "<Listing rank=\"2\" siteHost=\"b.example\"/>"
                 "<Listing siteHost=\"c.example\" bid=\"1.05\"/>"
                 "<Listing rank=\"2\" siteHost=\"d.example\" bid=\"1.00\"/>"
                 "<Listing rank=\"0\" siteHost=\"zero.example\" bid=\"9.00\"/>"
                 "<Listing rank=\"3\" siteHost=\"e.example\" bid=\"free\"/>"));
  ASSERT_TRUE(item->Execute(OpCheckRank));
  ASSERT_EQ(item->Snapshot().listingCount, 3);
  // The fourth field is "not used" in every record here.
  EXPECT_EQ(item->Listing(0), (CListingRecord{1, 1.25, "http://a.example/x", "not used"}));
  EXPECT_EQ(item->Listing(1), (CListingRecord{2, 1.00, "d.example", "not used"}));
  EXPECT_EQ(item->Listing(2), (CListingRecord{3, 0.0, "e.example", "not used"}));

  Reply(Accepted("GetMarketStateResponse", many));
  ASSERT_TRUE(item->Execute(OpCheckRank));
  // Of 150 listings only the first 100 are kept, so the last one kept is rank 100.
  EXPECT_EQ(item->Snapshot().listingCount, 100);
  EXPECT_EQ(item->Listing(99).domain, "s100.example");

  // The content-match reply is read when the item is a content-match item.
  item->SetOfferType(1);
  // With offer type 1 the reader takes GetContentMatchMarketStateResponse. In the first test that
  // element counts as missing for a standard item.
  Reply(Accepted("GetContentMatchMarketStateResponse", kTwoListings));
  ASSERT_TRUE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->Snapshot().listingCount, 2);
}

// Account and category downloads run as XML jobs: SetXmlJob picks the op and RunXmlJob performs
// it.
TEST_F(DtcReplies, AccountsAndCategoriesFillTheirLists) {
  auto item = MakeItem(513);
  item->SetXmlJob(OpGetAccounts);
  // Four Account elements are sent and three records are expected. The one with market DE but no
  // id attribute is dropped, while id="" is kept as an empty id. The Account after the response
  // element's end tag is read as well.
  Reply(
      "<DTCResponse success=\"true\"><GetAccountIdsResponse success=\"true\">"
      "<Account id=\"1000001\" market=\"CH\"/><Account market=\"DE\"/><Account id=\"\"/>"
      "</GetAccountIdsResponse><Account id=\"1000003\" market=\"AT\"/></DTCResponse>");
  ASSERT_TRUE(item->RunXmlJob());
  {
    const AccountList& accounts = item->GetAccountList();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0]->accountId, "1000001");
    EXPECT_EQ(accounts[0]->market, "CH");
    // An element without "market" has none, whatever came before.
    EXPECT_EQ(accounts[1]->accountId, "");
    EXPECT_EQ(accounts[1]->market, "");
    // Accounts outside the response element count too.
    EXPECT_EQ(accounts[2]->accountId, "1000003");
    EXPECT_EQ(accounts[2]->market, "AT");
  }

  item->SetXmlJob(OpGetCategories);
  // Of three Category elements, the one without categoryId is dropped and the one without
  // categoryName gets an empty name.
  Reply(Accepted("GetAccountCategoriesResponse",
                 "<Category categoryId=\"-1\" categoryName=\"All\"/><Category "
                 "categoryId=\"101\"/><Category categoryName=\"No id\"/>"));
  ASSERT_TRUE(item->RunXmlJob());
  {
    const CategoryList& categories = item->GetCategoryList();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0]->id, "-1");
    EXPECT_EQ(categories[0]->name, "All");
    EXPECT_EQ(categories[1]->id, "101");
    EXPECT_EQ(categories[1]->name, "");
  }

  // A refused download leaves the list as it was; a new one replaces it.
  Reply("<DTCResponse success=\"false\" reason=\"Locked\"/>");
  // The refusal returns false and the list keeps its two entries.
  EXPECT_FALSE(item->RunXmlJob());
  EXPECT_EQ(item->GetCategoryList().size(), 2u);
  // An accepted reply with no Category elements empties the list, so each successful download
  // replaces it whole.
  Reply(Accepted("GetAccountCategoriesResponse", ""));
  EXPECT_TRUE(item->RunXmlJob());
  EXPECT_TRUE(item->GetCategoryList().empty());

  // Jobs of the other download steps are not served.
  item->SetXmlJob(OpGetCampaigns);
  // Requests are cleared first, so an empty log proves the job sent nothing rather than failing on
  // a reply.
  Server().ClearRequests();
  EXPECT_FALSE(item->RunXmlJob());
  EXPECT_TRUE(Server().Requests().empty());
}

}  // namespace
}  // namespace halvory::yahoo_testing

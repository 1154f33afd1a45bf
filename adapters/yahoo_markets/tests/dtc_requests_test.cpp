// The DTC requests as the market's XML interface receives them, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "adapters/yahoo_markets/tests/yahoo_test_support.h"

namespace halvory::yahoo_testing {
namespace {

// Fixture whose Head builds the exact bytes every request must begin with, for comparison against
// what the fake server captured.
class DtcRequests : public MarketsFixture {
 protected:
  // The document's start up to and including the DTCRequest start tag.
  std::string Head(const std::string& user = "ann", const std::string& password = "pw") {
    // The schema location carries the fake server's port, and the user and password are inserted
    // raw so callers can pass already-escaped text. Spacing, including the double space before
    // xmlns, must match byte for byte.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DTCRequest "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xs:schemaLocation=\"urn:/ows/aws/1.2 https://127.0.0.1:" +
           std::to_string(Server().Port()) +
           "/schema/dtc/1.2/dtc_request.xsd\"  xmlns=\"urn:/ows/aws/1.2\" username=\"" + user +
           "\" password=\"" + password + "\" key=\"7C2E94B1D05AF368\">";
  }
};

// Each case sets the market, op, offer type, advanced-match flag and bid, then compares the single
// request against one exact Actions element.
TEST_F(DtcRequests, EachOpAndVariantSendsItsDocument) {
  struct Case {
    const char* name;
    int market;
    int op;
    int offerType = 0;
    int advancedMatch = 0;
    double newBid = 0.0;
    const char* actions;
  };
  // Offer type 2 sends the same GetMarketState as 0, and offer type 1 switches to the
  // content-match action. Market 507 adds matchType="standard" to GetListings, or offerType="cm"
  // for a content-match item. The market state asks for 40 entries and listings for 200. Bids go
  // out with two decimals (1.234 becomes 1.23). In both bid cases a SetListingStatus follows,
  // offline when advanced match is 0 and online when it is 2. Only the account-id request has no
  // accountId.
  const Case cases[] = {
      {"market state", 501, OpCheckRank, 0, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetMarketState searchTerm=\"blue widgets\" mode=\"terse\" "
       "market=\"UK\" maxCount=\"40\"/></Actions>"},
      {"market state, offer type 2 is standard", 506, OpCheckRank, 2, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetMarketState searchTerm=\"blue widgets\" mode=\"terse\" "
       "market=\"AU\" maxCount=\"40\"/></Actions>"},
      {"content-match market state", 508, OpCheckRank, 1, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetContentMatchMarketState searchTerm=\"blue widgets\" "
       "mode=\"terse\" market=\"DK\" maxCount=\"40\"/></Actions>"},
      {"listings", 502, OpFindListing, 0, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetListings searchTerm=\"blue widgets\" "
       "maxCount=\"200\"/></Actions>"},
      {"listings in At name the standard match type", 507, OpFindListing, 0, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetListings searchTerm=\"blue widgets\" maxCount=\"200\" "
       "matchType=\"standard\"/></Actions>"},
      {"content-match listings, At too", 507, OpFindListing, 1, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetListings searchTerm=\"blue widgets\" maxCount=\"200\" "
       "offerType=\"cm\"/></Actions>"},
      {"bid 0.5, advanced match off", 505, OpSetBid, 0, 0, 0.5,
       "<Actions accountId=\"1000001\"><SetListingBid listingId=\"L-77\"><Bid "
       "matchType=\"standard\" bid=\"0.50\"/></SetListingBid><SetListingStatus "
       "listingId=\"L-77\" matchType=\"advanced\"><ListingStatus>offline</ListingStatus>"
       "</SetListingStatus></Actions>"},
      {"content-match bid, advanced match on", 509, OpSetBid, 1, 2, 1.234,
       "<Actions accountId=\"1000001\"><SetListingBid listingId=\"L-77\"><Bid "
       "matchType=\"content\" bid=\"1.23\"/></SetListingBid><SetListingStatus "
       "listingId=\"L-77\" matchType=\"advanced\"><ListingStatus>online</ListingStatus>"
       "</SetListingStatus></Actions>"},
      {"account ids, no account", 510, OpGetAccounts, 0, 0, 0.0,
       "<Actions><GetAccountIds/></Actions>"},
      {"categories of the account", 511, OpGetCategories, 0, 0, 0.0,
       "<Actions accountId=\"1000001\"><GetAccountCategories/></Actions>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the size check shows that each op sends exactly one request.
    Server().ClearRequests();
    auto item = MakeItem(c.market);
    item->SetOfferType(c.offerType);
    item->SetAdvancedMatch(c.advancedMatch);
    // The keyword id set here is the listingId in both bid documents.
    item->SetKeywordId("L-77", 1);
    item->SetNewBid(c.newBid);
    // The return value is ignored, since the fake's default reply does not matter to what was
    // sent.
    item->Execute(c.op);

    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    const fakes::CapturedRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/index.jhtml");
    EXPECT_EQ(request.query, "_DARGS=/index.jhtml");
    EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
    // The document has no whitespace between elements and ends right after the closing tag.
    const std::string document = Head() + c.actions + "</DTCRequest>";
    EXPECT_EQ(request.Param("xml"), document);
    // The form body has three fields in this order: the URL-encoded document, then two submit
    // fields whose value is an encoded space.
    EXPECT_EQ(request.body, "xml=" + Bump::UrlEncode(document) +
                                "&_D:/go2/xml/XMLRequestHandler.submit=+"
                                "&/go2/xml/XMLRequestHandler.submit=+");
  }
}

// Every user-supplied value is XML-escaped inside its attribute: quote, less-than, greater-than
// and ampersand, plus the apostrophe in the password. Text that looks like markup stays inside its
// attribute, and the UTF-8 bytes of é pass through unchanged.
TEST_F(DtcRequests, ValuesAreEscapedAndTheDocumentIsUtf8) {
  auto item = MakeItem(501);
  item->SetUserName("ann\" key=\"x");
  item->SetPassword("p<w>&'");
  item->SetKeyword("caf\xC3\xA9 \"deals\" & <more>");
  item->SetAccountId("1\"/><SetListingBid listingId=\"9");
  item->Execute(OpCheckRank);

  const auto requests = Server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().Param("xml"),
            Head("ann&quot; key=&quot;x", "p&lt;w&gt;&amp;&apos;") +
                "<Actions accountId=\"1&quot;/&gt;&lt;SetListingBid listingId=&quot;9\">"
                "<GetMarketState searchTerm=\"caf\xC3\xA9 &quot;deals&quot; &amp; &lt;more&gt;\" "
                "mode=\"terse\" market=\"UK\" maxCount=\"40\"/></Actions></DTCRequest>");
  // Each byte of the UTF-8 text is percent-encoded once.
  EXPECT_NE(requests.front().body.find("caf%C3%A9%20%26quot%3Bdeals"), std::string::npos);
}

// Both ops return true without any request and without touching the status text.
TEST_F(DtcRequests, AStoppedItemSendsNothingAndSucceeds) {
  auto item = MakeItem(504);
  item->SetStopped(1);
  item->SetStatusText("as before");
  EXPECT_TRUE(item->Execute(OpCheckRank));
  EXPECT_TRUE(item->Execute(OpSetBid));
  EXPECT_TRUE(Server().Requests().empty());
  EXPECT_EQ(item->GetStatus(), "as before");
}

TEST_F(DtcRequests, AnUnreachableOrMissingHostCannotConnect) {
  auto item = MakeItem(503);
  // An empty host entry fails before any connection attempt, with the same text as a refused
  // connection.
  profile_->WriteString("Endpoints", kDtcXmlHost.key, "");
  EXPECT_FALSE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.");

  // The host is set back and the fake refuses connections, so this failure comes from the
  // connection itself.
  Server().SetFault(fakes::Fault::Refuse);
  profile_->WriteString("Endpoints", kDtcXmlHost.key, Server().BaseUrl());
  // The status is cleared, so the expected text must come from this second call.
  item->SetStatusText("");
  EXPECT_FALSE(item->Execute(OpGetAccounts));
  EXPECT_EQ(item->GetStatus(), "Error: Could not connect to SE.");
}

}  // namespace
}  // namespace halvory::yahoo_testing

// The DTC XML requests of the Yahoo market adapters: the DTCRequest document of each op,
// the form that carries it, and the post to the market's XML interface.

#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory {
namespace {

// Joined after the XML host's https address to form the second half of xs:schemaLocation, whose
// first half is kDtcNamespace.
constexpr const char* kSchemaPath = "/schema/dtc/1.2/dtc_request.xsd";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// What a listing page asks of each listing, after its session and page number.
constexpr const char* kListingPageFields =
    " recordsPerPage=\"200\" lastUpdated=\"true\" searchTerm=\"true\" url=\"true\" "
    "online=\"true\" title=\"false\" description=\"false\" categoryId=\"true\" "
    "clickIndex=\"true\" minBid=\"true\" advancedOptIn=\"true\" advancedClickIndex=\"true\" "
    "contentBid=\"true\" contentOnline=\"true\" contentOptIn=\"true\" bid=\"true\" "
    "market=\"true\"";

// name="value" with the value escaped, after one blank.
std::string Attr(const char* name, const std::string& value) {
  // Every attribute value goes through XmlEscape before it sits between the double quotes, the
  // user's keyword and password included; the leading blank lets calls be chained straight after a
  // tag name, as in "<GetListings" + Attr(...).
  return std::string(" ") + name + "=\"" + platform::XmlEscape(value) + "\"";
}


}  // namespace

// Copies the item's fields once, builds the one action element that op asks for, and wraps it in a
// DTCRequest that carries the credentials and, for every op but OpGetAccounts, the item's account
// id on Actions; an op outside the switch yields an empty string.
std::string BumpYahooMarket::DtcRequestDocument(int op) const {
  std::string user, password, key, account, keyword, listingId;
  int offerType = 0;
  int advanced = 0;
  double bid = 0.0;
  // Everything below reads only these copies, taken in one WithResults call, so the document is
  // built from a single snapshot of the item's fields.
  WithResults([&] {
    user = userName;
    password = this->password;
    key = toolId;
    account = accountId;
    keyword = this->keyword;
    listingId = keywordId;
    offerType = this->offerType;
    advanced = advancedMatch;
    bid = newBid;
  });
  // An offerType of 1 switches three places: the market-state element name, the offerType="cm" on
  // GetListings and the matchType of the bid.
  const bool contentMatch = offerType == 1;

  std::string action;
  switch (op) {
    case OpCheckRank:
      // For keyword "shoes" on a standard listing this gives <GetMarketState searchTerm="shoes"
      // mode="terse" market="..." maxCount="40"/>, with the market code taken from the market
      // table.
      action = std::string("<") + (contentMatch ? "GetContentMatchMarketState" : "GetMarketState") +
               Attr("searchTerm", keyword) + Attr("mode", "terse") + Attr("market", market_.code) +
               Attr("maxCount", "40") + "/>";
      break;
    case OpFindListing:
      action = "<GetListings" + Attr("searchTerm", keyword) + Attr("maxCount", "200");
      // Content match wins over the market's standardMatchType flag; a standard listing on a
      // market without that flag sends neither attribute.
      if (contentMatch) {
        action += Attr("offerType", "cm");
      } else if (market_.standardMatchType) {
        action += Attr("matchType", "standard");
      }
      action += "/>";
      break;
    case OpSetBid:
      // One request carries two actions on the same listing: the bid, formatted by
      // platform::Money, and then the advanced-match status, online when advancedMatch is nonzero
      // and offline when it is 0.
      action = "<SetListingBid" + Attr("listingId", listingId) + "><Bid" +
               Attr("matchType", contentMatch ? "content" : "standard") +
               Attr("bid", platform::Money(bid)) + "/></SetListingBid><SetListingStatus" +
               Attr("listingId", listingId) + Attr("matchType", "advanced") + "><ListingStatus>" +
               (advanced ? "online" : "offline") + "</ListingStatus></SetListingStatus>";
      break;
    case OpGetAccounts:
      action = "<GetAccountIds/>";
      break;
    case OpGetCategories:
      action = "<GetAccountCategories/>";
      break;
    case OpGetKeywords:
      // The keyword download opens its listing session, then asks for its pages.
      action = listing_.open ? "<GetListingsBySession" + Attr("sessionId", listing_.id) +
                                   Attr("pageCurrent", std::to_string(listing_.NextPage())) +
                                   kListingPageFields + "/>"
                             : "<CreateSessionGetListings/>";
      break;
    default:
      // No envelope is built for an unknown op; SendDtcRequest's reader returns 0 for it.
      return {};
  }

  // Two blanks stand between the schema location and xmlns.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DTCRequest") +
         Attr("xmlns:xs", kSchemaInstance) +
         Attr("xs:schemaLocation", std::string(kDtcNamespace) + " " + EndpointName(kDtcXmlHost, "https", kSchemaPath)) + " " +
         Attr("xmlns", kDtcNamespace) + Attr("username", user) + Attr("password", password) +
         Attr("key", key) + ">" +
         (op == OpGetAccounts ? std::string("<Actions>")
                              : "<Actions" + Attr("accountId", account) + ">") +
         action + "</Actions></DTCRequest>";
}

std::string BumpYahooMarket::DtcFormBody(const std::string& document) {
  // The whole XML document becomes the URL-encoded value of the single form field xml, with
  // kDtcSubmitFields appended unencoded.
  return "xml=" + UrlEncode(document) + kDtcSubmitFields;
}

bool BumpYahooMarket::SendDtcRequest(int op) {
  HttpRequest request;
  request.kind = RequestKind::kFormPost;
  request.url = EndpointUrl(kDtcXmlHost, kDtcXmlPath);
  // The document is built at send time, so for OpGetKeywords it follows listing_.open and
  // NextPage() as they stand at this call.
  request.body = DtcFormBody(DtcRequestDocument(op));
  // A stopped item sends nothing and reports success; its caller's next stop test ends.
  request.resultWhenStopped = 1;
  // Only the bid change is flagged as changing the engine; every other op only reads.
  request.changesEngine = op == OpSetBid;
  // Opening the keyword download's listing session.
  request.createsAtEngine = op == OpGetKeywords && !listing_.open;

  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
    switch (op) {
      case OpCheckRank:
        // The expected element follows GetOfferType() when the reply is read, matching the
        // offerType == 1 test used to build the request.
        return ReadDtcReply(
            reply,
            GetOfferType() == 1 ? "GetContentMatchMarketStateResponse" : "GetMarketStateResponse",
            "(gms)SE:", &BumpYahooMarket::ReadMarketState);
      case OpFindListing:
        return ReadDtcReply(reply, "GetListingsResponse",
                            "(gl)SE:", &BumpYahooMarket::ReadListings);
      case OpSetBid:
        return ReadDtcReply(reply, "SetListingBidResponse",
                            "(sl)SE:", &BumpYahooMarket::ReadBidTaken);
      case OpGetAccounts:
        return ReadDtcReply(reply, "GetAccountIdsResponse",
                            "(gai)SE:", &BumpYahooMarket::ReadAccountIds);
      case OpGetCategories:
        return ReadDtcReply(reply, "GetAccountCategoriesResponse",
                            "(gac)SE:", &BumpYahooMarket::ReadCategories);
      case OpGetKeywords:
        // A session not yet open was asked for with CreateSessionGetListings, and
        // ReadListingSession sets listing_.open once it accepts the reply; an open session is read
        // one page per call by ReadListingPage.
        return listing_.open
                   ? ReadDtcReply(reply, "GetListingsBySessionResponse", "(gl)SE:",
                                  &BumpYahooMarket::ReadListingPage)
                   : ReadDtcReply(reply, "CreateSessionGetListingsResponse", "(csgl)SE:",
                                  &BumpYahooMarket::ReadListingSession);
      default:
        return 0;
    }
  });
}

}  // namespace halvory

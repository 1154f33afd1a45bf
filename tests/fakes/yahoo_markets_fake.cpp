/*
 * Fakes the Yahoo markets' DTC XML interface, rank-check page and public search pages on one
 * server. A POST's xml parameter is scanned by plain string search for the DTCRequest and Actions
 * tags, and the first tag after Actions names the action. Listing-session actions are passed on to
 * the shared YahooListingsFake. DtcInterface answers the rest from its own per-account,
 * per-keyword listings under its mutex, so a bid set by SetListingBid shows in the next market
 * state. Each install builds a new DtcInterface, so own listings and their bids start afresh with
 * every server start.
 */
#include "tests/fakes/yahoo_markets_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/yahoo_markets/yahoo_market_table.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// One start tag of the request: its name and attributes.
struct Tag {
  std::string name;
  std::string text;  // the whole start tag

  // Looks for the first ` name="` in the tag and unescapes the text up to the next quote. An
  // absent attribute yields an empty string, which callers treat as missing.
  std::string Attribute(const std::string& attribute) const {
    const std::string key = " " + attribute + "=\"";
    size_t at = text.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return XmlUnescape(text.substr(at, text.find('"', at) - at));
  }
};

// The first start tag at or after `from`.
Tag NextTag(const std::string& xml, size_t from) {
  size_t open = xml.find('<', from);
  if (open == std::string::npos) return {};
  size_t close = xml.find('>', open);
  if (close == std::string::npos) return {};
  Tag tag;
  tag.text = xml.substr(open, close - open + 1);
  // The name ends at the first blank, slash or '>', so <Actions>, <Actions ...> and <X/> all give
  // their bare name.
  size_t end = tag.text.find_first_of(" />", 1);
  tag.name = tag.text.substr(1, end - 1);
  return tag;
}

Tag ActionTag(const std::string& xml) {
  const size_t actions = xml.find("<Actions");
  // Skipping past the '>' of the Actions start tag makes the next tag, the first child of Actions,
  // the action.
  const size_t end = actions == std::string::npos ? actions : xml.find('>', actions);
  if (end == std::string::npos) return {};
  return NextTag(xml, end + 1);
}

// Formats with two decimals, e.g. 0.8 becomes 0.80.
std::string Money(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", amount);
  return text;
}

ScriptedReply Xml(const std::string& body) {
  return {200, "text/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, {}};
}

ScriptedReply Refused(const std::string& reason) {
  return Xml("<DTCResponse success=\"false\" reason=\"" + platform::XmlEscape(reason) + "\"/>");
}

ScriptedReply Accepted(const std::string& element, const std::string& content) {
  return Xml("<DTCResponse success=\"true\"><" + element + " success=\"true\">" + content + "</" +
             element + "></DTCResponse>");
}

class DtcInterface {
 public:
  explicit DtcInterface(std::shared_ptr<YahooListingsFake> listings)
      : sessions_(std::move(listings)) {}

  ScriptedReply Answer(const CapturedRequest& request) {
    const std::string xml = request.Param("xml");
    const size_t root = xml.find("<DTCRequest");
    const size_t actions = xml.find("<Actions");
    if (root == std::string::npos || actions == std::string::npos)
      return Refused("Malformed request.");
    // Only the presence of a user name is checked; any name and any password pass.
    if (NextTag(xml, root).Attribute("username").empty())
      return Refused("Invalid user name or password.");
    // The account id is read from an attribute of the Actions tag itself, not from the action.
    const std::string account = NextTag(xml, actions).Attribute("accountId");
    const Tag action = ActionTag(xml);
    // These actions are answered before mutex_ is taken, because the listings fake locks its own
    // state.
    if (action.name == "CreateSessionGetListings" || action.name == "GetListingsBySession")
      return sessions_->Answer(action.name, action.text, account);

    std::lock_guard lock(mutex_);
    if (action.name == "GetMarketState" || action.name == "GetContentMatchMarketState")
      return MarketState(action, account);
    if (action.name == "GetListings") {
      const std::string term = action.Attribute("searchTerm");
      // Looking a keyword up creates its own listing if needed. The reply adds a second listing
      // whose id is the own id with a 9 appended and whose term has " accessories" after it, e.g.
      // 700001 and 7000019.
      const Own& own = OwnListing(account, term);
      return Accepted("GetListingsResponse",
                      "<Listing listingId=\"" + own.id + "\" searchTerm=\"" +
                          platform::XmlEscape(term) + "\"/><Listing listingId=\"" + own.id +
                          "9\" searchTerm=\"" + platform::XmlEscape(term) + " accessories\"/>");
    }
    if (action.name == "SetListingBid") {
      const std::string id = action.Attribute("listingId");
      // The bid is an attribute of the first tag after the SetListingBid start tag, not of the
      // action tag.
      const Tag bid = NextTag(xml, xml.find('>', xml.find("<SetListingBid")) + 1);
      for (auto& [key, own] : listings_) {
        if (own.id != id) continue;
        own.bid = std::strtod(bid.Attribute("bid").c_str(), nullptr);
        return Accepted("SetListingBidResponse", "");
      }
      // An unknown id is refused inside a response that is itself marked successful.
      return Xml(
          "<DTCResponse success=\"true\"><SetListingBidResponse success=\"false\" "
          "reason=\"Unknown listing id.\"/></DTCResponse>");
    }
    // These are the same account ids the listings fake holds.
    if (action.name == "GetAccountIds")
      return Accepted("GetAccountIdsResponse",
                      "<Account id=\"1000001\" market=\"UK\"/><Account id=\"1000002\" "
                      "market=\"DE\"/>");
    if (action.name == "GetAccountCategories")
      return Accepted("GetAccountCategoriesResponse",
                      "<Category categoryId=\"-1\" categoryName=\"All categories\"/>"
                      "<Category categoryId=\"101\" categoryName=\"Garden\"/>"
                      "<Category categoryId=\"202\" categoryName=\"Kitchen\"/>");
    return Refused("Unknown action.");
  }

 private:
  struct Own {
    std::string id;
    double bid = kYahooOwnStartBid;
  };

  // The key joins account and keyword with a control byte so that different pairs cannot run
  // together. The id is 700000 plus the map size after insertion: the first keyword seen gets
  // 700001 and the next new one 700002. Nothing is erased, so ids do not repeat.
  Own& OwnListing(const std::string& account, const std::string& keyword) {
    Own& own = listings_[account + '\x1f' + keyword];
    if (own.id.empty()) own.id = std::to_string(700000 + listings_.size());
    return own;
  }

  ScriptedReply MarketState(const Tag& action, const std::string& account) {
    struct Entry {
      double bid;
      std::string attributes;
    };
    const Own& own = OwnListing(account, action.Attribute("searchTerm"));
    std::vector<Entry> entries = {
        {kYahooFirstCompetitorBid, std::string("siteHost=\"") + kYahooFirstCompetitor + "\""},
        {kYahooSecondCompetitorBid, std::string("siteHost=\"www.bravo-store.example\" url=\"") +
                                        kYahooSecondCompetitorUrl + "\""},
        {own.bid, std::string("siteHost=\"") + kYahooOwnDomain + "\""},
    };
    // Sorts highest bid first. The stable sort keeps the listed order on ties, so an own bid of
    // 1.00 still ranks behind the first competitor. With the start bid of 0.50 the ranks are first
    // competitor 1, second competitor 2, own 3; after a bid of 0.90 they are first competitor 1,
    // own 2, second competitor 3.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.bid > b.bid; });
    std::string content;
    int rank = 0;
    for (const Entry& entry : entries)
      content += "<Listing rank=\"" + std::to_string(++rank) + "\" " + entry.attributes +
                 " bid=\"" + Money(entry.bid) + "\"/>";
    // The response element is named after the action, so both market-state actions get their own
    // response element.
    return Accepted(action.name + "Response", content);
  }

  std::shared_ptr<YahooListingsFake> sessions_;
  std::mutex mutex_;
  std::map<std::string, Own> listings_;
};

ScriptedReply Page(const std::string& title) {
  return {
      200, "text/html", "<html><head><title>" + title + "</title></head><body></body></html>", {}};
}

}  // namespace

// Uses the same search as the interface, so it names the action the fake would dispatch on.
std::string DtcActionName(const std::string& document) {
  return ActionTag(document).name;
}

EngineFake YahooMarketsFake(std::shared_ptr<YahooListingsFake> listings) {
  EngineFake fake;
  fake.name = "Yahoo markets";
  // The DTC XML interface is https; the rank-check and search pages are plain http.
  fake.hosts = {{std::string(kDtcXmlHost.key), true}, {std::string(kRankCheckHost.key), false}};
  // Each market's search host is added as plain http.
  for (const YahooMarket& market : kYahooMarkets)
    fake.hosts.push_back({std::string(market.searchHost.key), false});
  fake.install = [listings](FakeServer& server) {
    // Without a given listings fake, each install makes a fresh one, so listing sessions do not
    // outlive a server start.
    auto dtc = std::make_shared<DtcInterface>(listings ? listings
                                                       : std::make_shared<YahooListingsFake>());
    server.On("POST", "/index.jhtml",
              [dtc](const CapturedRequest& request) { return dtc->Answer(request); });
    server.On("GET", "/d/search/p/halvory/", Page("Rank check"));
    server.On("GET", "/search", Page("Search results"));
  };
  return fake;
}

}  // namespace halvory::fakes

/*
 * Fakes four pay-per-click engines whose bid-management protocols are their own, each behind HTTP
 * routes on a FakeServer. Every Install function registers handlers that capture one shared
 * OwnListingAccount and take its mutex. Each handler checks the credentials the request carries
 * against the account, then either ranks a keyword or lists or moves the account's own listings.
 * Ranking goes through Landscape, which merges the account's competitors with its listings on that
 * keyword, so a bid moved by one request changes the ranks that later requests see. The Default
 * account factories seed the data, and the EngineFake factories bundle an engine name, its host
 * keys and an installer.
 */
#include "tests/fakes/own_protocol_fakes.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// Prepends the XML declaration to the body and leaves every other reply field at its default; the
// Enhance handlers pass a declaration naming utf-8, the rest take the bare one.
ScriptedReply Xml(std::string body, std::string declaration = "<?xml version=\"1.0\"?>") {
  ScriptedReply reply;
  reply.body = std::move(declaration) + body;
  return reply;
}

// Non-XML answers, such as refused logins and unknown keywords, go out through this with an
// explicit status and a text/plain content type.
ScriptedReply Plain(int status, const std::string& text) {
  ScriptedReply reply;
  reply.status = status;
  reply.contentType = "text/plain";
  reply.body = text;
  return reply;
}

// Only the value is escaped; every caller passes a literal element name, which goes in as given.
std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

// Every listing on a keyword, the account's and the competitors', highest bid first.
std::vector<OwnListing> Landscape(const OwnListingAccount& account, const std::string& keyword) {
  std::vector<OwnListing> landscape;
  // Competitors get the ids "c1", "c2" and so on in their listed order, numbered afresh on each
  // call. They take the queried keyword so that they sit on it beside the account's own listings.
  int competitor = 0;
  for (const Competitor& c : account.competitors)
    landscape.push_back({"c" + std::to_string(++competitor), keyword, c.url, c.bid});
  for (const OwnListing& listing : account.listings)
    if (listing.keyword == keyword) landscape.push_back(listing);
  // Sorts by descending bid. The sort is stable, so on equal bids competitors stay ahead of own
  // listings because they were pushed first. With competitors at 0.75 and 0.40 and an own listing
  // on "red shoes" at 0.90, the order is 0.90, 0.75, 0.40, ranked 1 to 3.
  std::stable_sort(landscape.begin(), landscape.end(),
                   [](const OwnListing& a, const OwnListing& b) { return a.bid > b.bid; });
  return landscape;
}

// The values of every element `name` in a document, unescaped, in document order.
std::vector<std::string> Values(const std::string& document, const std::string& name) {
  std::vector<std::string> values;
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  // Each search resumes just past the previous opening tag. The open string ends in ">", so a
  // search for "<Bid>" does not also match "<BidId>". An element without a closing tag ends the
  // scan and is dropped, along with any later ones.
  for (size_t at = document.find(open); at != std::string::npos; at = document.find(open, at)) {
    at += open.size();
    const size_t end = document.find(close, at);
    if (end == std::string::npos) break;
    values.push_back(XmlUnescape(document.substr(at, end - at)));
  }
  return values;
}

// --- 7Search ---------------------------------------------------------------------------

ScriptedReply SevenSearchReply(const std::string& inner, int code = 0, const char* msg = nullptr) {
  // The code element always comes first, then msg when one is given, then the action's own
  // elements, all inside one response element.
  std::string body = "<response>" + Element("code", std::to_string(code));
  if (msg) body += Element("msg", msg);
  return Xml(body + inner + "</response>");
}

ScriptedReply SevenSearchAnswer(OwnListingAccount& account, const CapturedRequest& request) {
  // The lock is held for the whole answer because action 3 writes a bid that the test or another
  // server thread may be reading.
  std::lock_guard lock(account.mutex);
  // The checks run in order: an unknown robot id is reported before the account and digest are
  // looked at, so a wrong robot id with a wrong password still answers "Unknown robot.".
  if (request.Param("robotid") != account.toolId)
    return SevenSearchReply("", 1, "Unknown robot.");
  // The digest is recomputed from the account's current robot id and password, so a test that
  // changes the password changes the accepted ph too.
  if (request.Param("accountid") != account.user ||
      request.Param("ph") != SevenSearchDigest(account.toolId, account.password))
    return SevenSearchReply("", 1, "Authentication failed.");
  const std::string action = request.Param("actionid");
  if (action == "1") {
    std::string results;
    int rank = 0;
    // Action 1 ranks a term. The rank is the 1-based place in Landscape, and competitors appear
    // with their "c" ids as urlID.
    for (const OwnListing& listing : Landscape(account, request.Param("term")))
      results += "<result>" + Element("rank", std::to_string(++rank)) +
                 Element("url", listing.url) + Element("urlID", listing.id) +
                 Element("bid", platform::Money(listing.bid)) + "</result>";
    return SevenSearchReply(results);
  }
  if (action == "2") {
    // A missing or negative offset or maxcount clamps to 0. A request without maxcount therefore
    // returns no terms, only a nextOffset equal to the offset while listings remain past it.
    const size_t from = static_cast<size_t>(std::max(platform::ParseInt(request.Param("offset")), 0));
    const size_t count = static_cast<size_t>(std::max(platform::ParseInt(request.Param("maxcount")), 0));
    std::string terms;
    size_t i = from;
    // Pages over all listings in account order. With the default 452 listings, offset 0 and
    // maxcount 200 stop at i = 200; offset 400 and maxcount 200 stop at i = 452.
    for (; i < account.listings.size() && i < from + count; ++i) {
      const OwnListing& listing = account.listings[i];
      terms += "<term>" + Element("url", listing.url) + Element("value", listing.keyword) +
               Element("urlID", listing.id) + Element("bid", platform::Money(listing.bid)) +
               "</term>";
    }
    // nextOffset appears only while listings remain. The first case above carries nextOffset 200
    // and the second carries none, so a reader pages until it is absent.
    if (i < account.listings.size()) terms += Element("nextOffset", std::to_string(i));
    return SevenSearchReply(terms);
  }
  if (action == "3") {
    // Action 3 needs the urlid and the term to name the same listing; the right id with another
    // keyword is refused.
    OwnListing* listing = account.Find(request.Param("urlid"));
    if (!listing || listing->keyword != request.Param("term"))
      return SevenSearchReply("", 1, "No such listing.");
    // The new bid is stored in place, so the next action 1 on that term reranks with it.
    listing->bid = platform::ParseDouble(request.Param("bid"));
    return SevenSearchReply("");
  }
  // Any action other than 1, 2 or 3 gets code 1 with no msg element.
  return SevenSearchReply("", 1);
}

// --- BrainFox --------------------------------------------------------------------------

bool BrainFoxSignedIn(const OwnListingAccount& account, const CapturedRequest& request) {
  // Compares only the account and password parameters; BrainFoxChangeBid checks the partner id on
  // its own.
  return request.Param("account") == account.user && request.Param("password") == account.password;
}

ScriptedReply BrainFoxSearch(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  std::string links;
  int place = 0;
  // Answers without any login. Places are 1-based in Landscape order, and bids go through Money3
  // rather than Money.
  for (const OwnListing& listing : Landscape(account, request.Param("q")))
    links += "<link>" + Element("url", listing.url) + Element("place", std::to_string(++place)) +
             Element("bid", platform::Money3(listing.bid)) + "</link>";
  return Xml("<results>" + links + "</results>");
}

ScriptedReply BrainFoxKeywords(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  // A refused login still answers XML carrying an error element rather than an HTTP error status.
  if (!BrainFoxSignedIn(account, request)) return Xml("<results><error>login</error></results>");
  std::string links;
  for (const OwnListing& listing : account.listings)
    links += "<link>" + Element("url", listing.url) + Element("keyword", listing.keyword) + "</link>";
  return Xml("<results>" + links + "</results>");
}

ScriptedReply BrainFoxChangeBid(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  // A wrong action or partner is answered 400 before the credentials are looked at, so a bad
  // password shows as 403 only on an otherwise well-formed request.
  if (request.Param("action") != "changebid" || request.Param("partner") != account.toolId)
    return Plain(400, "bad request");
  if (!BrainFoxSignedIn(account, request)) return Plain(403, "login failed");
  bool moved = false;
  // The default listings here have empty ids, so the bid moves on every listing with that keyword,
  // not just the first.
  for (OwnListing& listing : account.listings) {
    if (listing.keyword != request.Param("keyword")) continue;
    listing.bid = platform::ParseDouble(request.Param("newbid"));
    moved = true;
  }
  // Answers 404 only when no listing had the keyword; one match or several answer OK.
  return moved ? Plain(200, "OK") : Plain(404, "no such keyword");
}

// --- Sprinks ---------------------------------------------------------------------------

ScriptedReply SprinksLookup(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  // A query that begins with "g=" is a group lookup. rfind at position 0 is a prefix test, so
  // "k=x&g=y" still counts as a keyword lookup.
  const bool group = request.query.rfind("g=", 0) == 0;
  // Group lookups map onto the keyword with a "cuni " prefix, so g set to "red shoes" reaches the
  // default listing b-73 on "cuni red shoes".
  const std::string keyword = group ? "cuni " + request.Param("g") : request.Param("k");
  std::string items;
  for (const OwnListing& listing : Landscape(account, keyword))
    items += "<Item>" + Element("Title", "Ad") + Element("DisplayUrl", listing.url) +
             Element("Bid", "$" + platform::Money(listing.bid)) + "</Item>";
  return Xml("<Results>" + items + "</Results>");
}

ScriptedReply SprinksTransactions(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  const std::string document = request.Param("xml");
  // The request document arrives in the xml parameter. Its elements are gathered by name across
  // the whole document, so their nesting does not matter.
  const std::vector<std::string> ops = Values(document, "Op");
  const std::vector<std::string> users = Values(document, "Username");
  const std::vector<std::string> passwords = Values(document, "Password");
  const std::vector<std::string> tools = Values(document, "Tool");
  // The first Op must be login, and only the first Username, Password and Tool are checked; any
  // later ones are ignored.
  if (ops.empty() || ops[0] != "login" || users.empty() || passwords.empty() || tools.empty())
    return Xml("<Response><Error>No login</Error></Response>");
  if (users[0] != account.user || passwords[0] != account.password)
    return Xml("<Response><Error>Login failed</Error></Response>");
  if (tools[0] != account.toolId) return Xml("<Response><Error>Unknown tool</Error></Response>");
  std::string answer;
  const std::vector<std::string> bidIds = Values(document, "BidId");
  // BidId and Bid values pair up by position: the n-th "update listing" op uses the n-th of each.
  const std::vector<std::string> bids = Values(document, "Bid");
  size_t update = 0;
  // Ops after the login run in document order, and their answers are concatenated. An "update
  // listing" with no pair left and any unknown op add nothing.
  for (size_t i = 1; i < ops.size(); ++i) {
    if (ops[i] == "get listings") {
      for (const OwnListing& listing : account.listings)
        answer += "<Item>" + Element("Url", listing.url) + Element("Keyword", listing.keyword) +
                  Element("BidId", listing.id) + Element("Bid", platform::Money(listing.bid)) +
                  "</Item>";
    } else if (ops[i] == "update listing" && update < bidIds.size() && update < bids.size()) {
      // An unknown BidId still uses up its pair and answers an Error element in place of Updated,
      // so the later updates stay aligned.
      OwnListing* listing = account.Find(bidIds[update]);
      if (listing) listing->bid = platform::ParseDouble(bids[update]);
      answer += listing ? "<Updated/>" : "<Error>No such listing</Error>";
      ++update;
    }
  }
  return Xml("<Response>" + answer + "</Response>");
}

// --- Enhance ---------------------------------------------------------------------------

ScriptedReply EnhanceFeed(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  std::string links;
  // The feed needs no login; competitors and own listings on Q appear together, highest bid first.
  for (const OwnListing& listing : Landscape(account, request.Param("Q")))
    links += "<LINK>" + Element("TITLE", "Ad") + Element("SITE_URL", listing.url) +
             Element("BID", platform::Money(listing.bid)) + "</LINK>";
  return Xml("<RESULTS>" + links + "</RESULTS>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

bool EnhanceSignedIn(const OwnListingAccount& account, const CapturedRequest& request) {
  // The partner password is the account's toolId; all four parameters must match.
  return request.Param("partnerUsername") == account.partnerUser &&
         request.Param("partnerPassword") == account.toolId &&
         request.Param("companyUsername") == account.user &&
         request.Param("companyPassword") == account.password;
}

// Used by the keyword service and the SOAP account service alike, so both list the same elements,
// with the listing id as numberkeyword.
std::string EnhanceKeywordList(const OwnListingAccount& account) {
  std::string list;
  for (const OwnListing& listing : account.listings)
    list += "<KEYWORD_LIST>" + Element("url", listing.url) + Element("keyword", listing.keyword) +
            Element("numberkeyword", listing.id) + "</KEYWORD_LIST>";
  return list;
}

ScriptedReply EnhanceKeywordService(OwnListingAccount& account, const CapturedRequest& request,
                                    bool update) {
  std::lock_guard lock(account.mutex);
  // Both keyword endpoints refuse with 403 before anything else; the update flag only chooses the
  // answer once the login has passed.
  if (!EnhanceSignedIn(account, request)) return Plain(403, "Invalid partner or company login.");
  if (!update)
    return Xml("<ArrayOfKEYWORD_LIST>" + EnhanceKeywordList(account) + "</ArrayOfKEYWORD_LIST>",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  // Looks up by id, not by keyword, so the default listings 9001 and 9003, whose keywords differ
  // only in letter case, are moved separately.
  OwnListing* listing = account.Find(request.Param("numberKeyword"));
  if (!listing) return Plain(404, "No such keyword.");
  listing->bid = platform::ParseDouble(request.Param("bid"));
  return Xml("<boolean>true</boolean>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

ScriptedReply EnhanceAccountService(OwnListingAccount& account, const CapturedRequest& request) {
  std::lock_guard lock(account.mutex);
  const std::string envelope =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>";
  // The credentials element is read from the raw POST body, and its username and password are
  // attributes of that element.
  const std::string credentials = FirstTag(request.body, "credentials");
  // A missing SOAPAction header, a body without listAccounts, and wrong credentials all give the
  // same fault.
  if (request.headers.count("soapaction") == 0 || FirstTag(request.body, "listAccounts").empty() ||
      TagAttribute(credentials, "username") != account.user ||
      TagAttribute(credentials, "password") != account.password) {
    ScriptedReply fault = Xml(envelope + "<soapenv:Fault><faultcode>soapenv:Client</faultcode>"
                                         "<faultstring>Invalid credentials</faultstring>"
                                         "</soapenv:Fault></soapenv:Body></soapenv:Envelope>",
                              "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    // The fault is built as an ordinary XML reply and only then given status 500.
    fault.status = 500;
    return fault;
  }
  return Xml(envelope + "<listAccountsResponse>" + EnhanceKeywordList(account) +
                 "</listAccountsResponse></soapenv:Body></soapenv:Envelope>",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

// Builds ids prefix+1 to prefix+count with keywords "keyword 1" upward, all on one url at bid
// 0.10; a count of 0 or less gives none.
std::vector<OwnListing> NumberedListings(const std::string& prefix, int count, const std::string& url) {
  std::vector<OwnListing> listings;
  for (int i = 1; i <= count; ++i)
    listings.push_back({prefix + std::to_string(i), "keyword " + std::to_string(i), url, 0.10});
  return listings;
}

}  // namespace

// Returns the first listing with that id, or nullptr. The pointer points into listings, so it is
// valid only while listings is not resized.
OwnListing* OwnListingAccount::Find(const std::string& id) {
  for (OwnListing& listing : listings)
    if (listing.id == id) return &listing;
  return nullptr;
}

std::string SevenSearchDigest(const std::string& robotId, const std::string& password) {
  // Robot id and password are joined without a separator and ASCII-lower-cased before hashing, so
  // passwords that differ only in letter case give the same digest.
  const std::string text = platform::AsciiLower(robotId + password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-1 through OpenSSL's one-shot EVP_Digest, which writes a 20-byte digest and its length.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  // Each byte becomes two lower-case hex digits, giving 40 characters.
  for (unsigned int i = 0; i < length; ++i) hex += platform::Format("%02x", digest[i]);
  return hex;
}

// The two named listings come first, then the 450 numbered ones (u-1 to u-450): 452 in all, enough
// for several action 2 pages.
std::shared_ptr<OwnListingAccount> DefaultSevenSearchAccount() {
  auto account = std::make_shared<OwnListingAccount>();
  account->user = "ann7";
  account->password = "Seven&Pass";
  account->toolId = "ID51927";
  account->listings = {{"u-501", "blue widgets", "shop.halvory.example", 0.25},
                       {"u-502", "red shoes", "shop.halvory.example", 0.90}};
  for (OwnListing& listing : NumberedListings("u-", 450, "shop.halvory.example"))
    account->listings.push_back(std::move(listing));
  return account;
}

std::shared_ptr<OwnListingAccount> DefaultBrainFoxAccount() {
  auto account = std::make_shared<OwnListingAccount>();
  account->user = "annfox";
  account->password = "fox&pw";
  account->toolId = "tallrope";
  account->listings = {{"", "blue widgets", "shop.halvory.example", 0.250},
                       {"", "red shoes", "shop.halvory.example", 0.900}};
  // Replaces the header's default competitors with bids that carry three decimals.
  account->competitors = {{"alpha.example", 0.752}, {"beta.example", 0.401}};
  return account;
}

std::shared_ptr<OwnListingAccount> DefaultSprinksAccount() {
  auto account = std::make_shared<OwnListingAccount>();
  account->user = "annsp";
  account->password = "sprinks<pw>";
  account->toolId = "corvesk9172";
  // Two listings share "blue widgets" on different urls, and the third carries the "cuni " prefix
  // that a group lookup adds.
  account->listings = {{"b-71", "blue widgets", "shop.halvory.example", 0.25},
                       {"b-72", "blue widgets", "other.example", 0.30},
                       {"b-73", "cuni red shoes", "shop.halvory.example", 0.90}};
  return account;
}

std::shared_ptr<OwnListingAccount> DefaultEnhanceAccount() {
  auto account = std::make_shared<OwnListingAccount>();
  account->user = "annen";
  account->password = "en&pw 1";
  account->partnerUser = "tuvessa";
  account->toolId = "enhance-partner-7731";
  account->listings = {{"9001", "blue widgets", "shop.halvory.example", 0.25},
                       {"9002", "red shoes", "shop.halvory.example", 0.90},
                       {"9003", "Blue Widgets", "other.example", 0.30}};
  return account;
}

void InstallSevenSearchFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account) {
  server.On("GET", "/scripts/search.asp", [](const CapturedRequest& request) {
    return SearchResultsPage("7Search", request.Param("qu"));
  });
  server.On("GET", "/halvory/manage.aspx", [account](const CapturedRequest& request) {
    return SevenSearchAnswer(*account, request);
  });
}

void InstallBrainFoxFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account) {
  server.On("GET", "/cgi-bin/search.cgi", [](const CapturedRequest& request) {
    return SearchResultsPage("BrainFox", request.Param("q"));
  });
  server.On("GET", "/search/xml/" + account->toolId + "/1/",
            [account](const CapturedRequest& request) { return BrainFoxSearch(*account, request); });
  server.On("GET", "/search/xml/" + account->toolId + "/",
            [account](const CapturedRequest& request) { return BrainFoxKeywords(*account, request); });
  server.On("GET", "/cgi-bin/manage.cgi", [account](const CapturedRequest& request) {
    return BrainFoxChangeBid(*account, request);
  });
}

void InstallSprinksFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account) {
  server.On("GET", "/search.htm", [](const CapturedRequest& request) {
    return SearchResultsPage("Sprinks", request.Param("terms"));
  });
  server.On("GET", "/xml.xml",
            [account](const CapturedRequest& request) { return SprinksLookup(*account, request); });
  server.On("POST", "/xml.xml", [account](const CapturedRequest& request) {
    return SprinksTransactions(*account, request);
  });
}

void InstallEnhanceFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account) {
  server.On("GET", "/1000.aspx", [](const CapturedRequest& request) {
    return SearchResultsPage("Enhance", request.Param("Q"));
  });
  server.On("GET", "/xmlv4.aspx",
            [account](const CapturedRequest& request) { return EnhanceFeed(*account, request); });
  server.On("GET", "/accountmanagement/keyword.asmx/KeywordList",
            [account](const CapturedRequest& request) {
              return EnhanceKeywordService(*account, request, false);
            });
  server.On("GET", "/accountmanagement/keyword.asmx/UpdateBidByNumberKeyword",
            [account](const CapturedRequest& request) {
              return EnhanceKeywordService(*account, request, true);
            });
  server.On("POST", "/services/AccountWebService", [account](const CapturedRequest& request) {
    return EnhanceAccountService(*account, request);
  });
}

EngineFake SevenSearchEngineFake() {
  // The installer builds a fresh default account on each call, so every server that installs this
  // fake serves an account of its own.
  return {"7Search", {{"7searchXml", false}, {"7searchSearch", false}}, [](FakeServer& server) {
            InstallSevenSearchFake(server, DefaultSevenSearchAccount());
          }};
}

// The http and the https server of an engine install the fake each: both serve one
// account, made when the fake is.
EngineFake BrainFoxEngineFake() {
  // Made once and captured, so every server that installs the fake shares this account and its
  // mutex.
  auto account = DefaultBrainFoxAccount();
  return {"BrainFox",
          {{"brainFoxFeed", false}, {"brainFoxSearch", false}, {"brainFoxAccount", true}},
          [account](FakeServer& server) { InstallBrainFoxFake(server, account); }};
}

EngineFake SprinksEngineFake() {
  auto account = DefaultSprinksAccount();
  return {"Sprinks",
          {{"sprinksLookup", false}, {"sprinksSearch", false}, {"sprinksXml", true}},
          [account](FakeServer& server) { InstallSprinksFake(server, account); }};
}

EngineFake EnhanceEngineFake() {
  // Shared the same way. The settings entries give the code under test the partnerUser and toolId
  // that EnhanceSignedIn expects.
  auto account = DefaultEnhanceAccount();
  return {"Enhance",
          {{"enhanceFeed", false},
           {"enhanceSearch", false},
           {"enhanceAccount", true},
           {"enhanceService", true}},
          [account](FakeServer& server) { InstallEnhanceFake(server, account); },
          {{"EngineTools", "BumpAhha.partnerUsername", account->partnerUser},
           {"EngineTools", "BumpAhha.partnerPassword", account->toolId}}};
}

}  // namespace halvory::fakes

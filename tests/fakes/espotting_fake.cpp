/*
 * Scripts two Espotting interfaces over mutex-guarded account state. The SOAP fake routes four
 * operations by SOAPAction to Handle. Handle checks content type, namespace, partner and
 * advertiser credentials and any queued failure, then dispatches to a handler that reads or
 * changes keywords, ads and rivals. The query fake serves search, bid change and paged keyword
 * retrieval as GET pages answered with XML or plain text. Tests fill the state through the Add
 * methods or AddSampleAccount and read it back with FindKeyword or BidCents.
 */
#include "tests/fakes/espotting_fake.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>

#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// --- Reading a request: plain text search ---

// The raw text between the first <name...> at or after `from` and its </name>.
std::optional<std::string> Inner(const std::string& body, const std::string& name,
                                 size_t from = 0, size_t* end = nullptr) {
  // The opening tag must be exactly <name>, without attributes. When `end` is given it receives
  // the position just past </name>, which lets a caller walk repeated elements.
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  size_t start = body.find(open, from);
  if (start == std::string::npos) return std::nullopt;
  start += open.size();
  size_t stop = body.find(close, start);
  if (stop == std::string::npos) return std::nullopt;
  if (end) *end = stop + close.size();
  return body.substr(start, stop - start);
}

// The raw text of the element <name attributes>...</name>.
std::optional<std::string> Block(const std::string& body, const std::string& name,
                                 const std::string& attributes) {
  // Finds the element only when its start tag carries exactly `attributes` after one space; other
  // spacing or attribute order is not matched. The content stops at the first </name>, so a nested
  // element of the same name cuts it short.
  const std::string open = "<" + name + " " + attributes + ">";
  size_t start = body.find(open);
  if (start == std::string::npos) return std::nullopt;
  start += open.size();
  size_t stop = body.find("</" + name + ">", start);
  if (stop == std::string::npos) return std::nullopt;
  return body.substr(start, stop - start);
}


// 1234 gives "12.34" and 5 gives "0.05".
std::string Cents(int cents) {
  return platform::Format("%d.%02d", cents / 100, cents % 100);
}

// A money text of the engine: digits, a point and two decimals.
std::optional<int> ParseCents(const std::string& text) {
  // One to six digits, a point and exactly two decimals: "0.40" gives 40, while "12.5", "-1.00"
  // and "1234567.00" give nothing. Six digits keep the result within int.
  static const std::regex money("([0-9]{1,6})\\.([0-9]{2})");
  std::smatch m;
  if (!std::regex_match(text, m, money)) return std::nullopt;
  return std::stoi(m[1]) * 100 + std::stoi(m[2]);
}

// Only the value is escaped; `name` goes in as written.
std::string El(const std::string& name, const std::string& value) {
  return "<" + name + ">" + platform::XmlEscape(value) + "</" + name + ">";
}

// --- SOAP replies ---

ScriptedReply Soap(const std::string& body, int status = 200) {
  // Wraps `body` in a SOAP 1.1 envelope; the status is 200 unless another is given.
  ScriptedReply reply;
  reply.status = status;
  reply.contentType = "text/xml; charset=utf-8";
  reply.body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
      body + "</soap:Body></soap:Envelope>";
  return reply;
}

ScriptedReply SoapFault(const std::string& text, const char* code = "soap:Client") {
  // Faults go out with status 500. The code defaults to soap:Client; faults queued by FailNext use
  // soap:Server.
  return Soap(std::string("<soap:Fault><faultcode>") + code + "</faultcode>" +
                  El("faultstring", text) + "<detail /></soap:Fault>",
              500);
}

ScriptedReply Result(const std::string& ns, const std::string& operation,
                     const std::string& content) {
  return Soap("<" + operation + "Response xmlns=\"" + ns + "\"><" + operation + "Result>" +
              content + "</" + operation + "Result></" + operation + "Response>");
}

// Each row pairs a service path with an operation on it: three keyword operations and one click-ad
// operation.
constexpr const char* kSoapOperations[][2] = {
    {EspottingSoapFake::kKeywordService, "GetBidLandscape"},
    {EspottingSoapFake::kKeywordService, "UpdateKeywordBids"},
    {EspottingSoapFake::kKeywordService, "GetKeywords"},
    {EspottingSoapFake::kClickAdService, "GetClickAdsPaged"},
};

// --- Query replies ---

ScriptedReply Xml(const std::string& body) {
  ScriptedReply reply;
  reply.contentType = "text/xml";
  reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body;
  return reply;
}

ScriptedReply Plain(const std::string& body) {
  ScriptedReply reply;
  reply.contentType = "text/plain";
  reply.body = body;
  return reply;
}

}  // namespace

// --- EspottingSoapFake ---------------------------------------------------------------

void EspottingSoapFake::Install(const std::shared_ptr<EspottingSoapFake>& fake,
                                FakeServer& server) {
  // The public site is this server, so the namespace names its host and port.
  const std::string ns = "http://127.0.0.1:" + std::to_string(server.Port()) + "/api/1.1";
  for (const auto& [path, operation] : kSoapOperations) {
    server.OnSoap(path, ns + "/" + operation,
                  [fake, ns, operation = std::string(operation)](const CapturedRequest& request) {
                    return fake->Handle(ns, operation, request);
                  });
  }
  for (const char* path : {kKeywordService, kClickAdService}) {
    // Each service path also has a plain POST route whose reply is a fault quoting the request's
    // SOAPAction header.
    server.On("POST", path, [](const CapturedRequest& request) {
      return SoapFault("Server did not recognize the value of HTTP Header SOAPAction: " +
                   request.Header("soapaction") + ".");
    });
  }
  // The public site's market pages the list opens (the UK page for the five SOAP markets;
  // the query markets' pages), served by this fake's plain server.
  for (const char* page : {"/uk/", "/se/", "/fr/", "/no"})
    server.On("GET", page, Plain(std::string("The engine's page ") + page));
}

ScriptedReply EspottingSoapFake::Handle(const std::string& ns, const std::string& operation,
                                        const CapturedRequest& request) {
  // The content type must start with text/xml; parameters such as "; charset=utf-8" may follow.
  if (request.Header("content-type").rfind("text/xml", 0) != 0)
    return SoapFault("The request's content type must be text/xml.");
  const std::string& body = request.body;
  // The operation element in the API's namespace.
  if (body.find("<" + operation + " xmlns=\"" + ns + "\"") == std::string::npos)
    return SoapFault("The request does not hold " + operation + " of " + ns + ".");

  const std::string inNamespace = "xmlns=\"" + ns + "\"";
  // Both credential blocks must carry the API's namespace as xmlns="ns" directly after the element
  // name.
  std::optional<std::string> advertiser = Block(body, "AdvertiserCredential", inNamespace);
  std::optional<std::string> partner = Block(body, "PartnerCredential", inNamespace);
  if (!advertiser || !partner) return SoapFault("Missing credentials.");
  // A missing Username or Password compares unequal and is refused like a wrong one.
  if (RequestElementText(*partner, "Username") != kPartnerUser || RequestElementText(*partner, "Password") != kPartnerPassword)
    return SoapFault("Invalid partner credentials.");
  // A missing advertiser name becomes empty, which matches only a login added for an empty name.
  const std::string user = RequestElementText(*advertiser, "Username").value_or("");
  {
    std::lock_guard lock(mutex_);
    auto login = passwords_.find(user);
    if (login == passwords_.end() || RequestElementText(*advertiser, "Password") != login->second)
      return SoapFault("Invalid advertiser credentials.");
    // Queued failures are taken first in, first out, one per call, and only after the credentials
    // pass, so a refused login does not use one up.
    auto failure = failures_.find(operation);
    if (failure != failures_.end() && !failure->second.empty()) {
      std::string text = failure->second.front();
      failure->second.erase(failure->second.begin());
      return SoapFault(text, "soap:Server");
    }
  }
  // The lock is released before dispatch because each handler takes mutex_ again. Only the four
  // routed operations reach here, so the last case is GetKeywords.
  if (operation == "GetBidLandscape") return Landscape(ns, body);
  if (operation == "UpdateKeywordBids") return Update(ns, user, body);
  if (operation == "GetClickAdsPaged") return ClickAds(ns, user);
  return Keywords(ns, user);
}

ScriptedReply EspottingSoapFake::Landscape(const std::string& ns, const std::string& body) const {
  // The first term element anywhere in the body, at any depth.
  std::optional<std::string> term = RequestElementText(body, "term");
  if (!term) return SoapFault("The term is missing.");
  struct Entry {
    int cents;
    std::string url;
    std::string id;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    // Rivals enter with KeywordId 0. Own keywords must be Active and enter once per ad of the same
    // user with their ad id. The ad's own status is not checked, and a keyword whose ad is missing
    // adds nothing.
    for (const Competitor& c : competitors_)
      if (c.term == *term) entries.push_back({c.bidCents, c.displayUrl, ""});
    for (const Keyword& k : keywords_) {
      if (k.term != *term || k.status != "Active") continue;
      for (const ClickAd& ad : ads_)
        if (ad.user == k.user && ad.id == k.clickAdId) entries.push_back({k.bidCents, ad.displayUrl, k.id});
    }
  }
  // Highest bid first: bids 90, 40, 55 come out 90, 55, 40. The stable sort keeps rivals ahead of
  // own keywords on equal bids, since rivals were added first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.cents > b.cents; });
  std::string details;
  for (const Entry& e : entries)
    details += "<BidLandscapeDetail>" + El("KeywordId", e.id.empty() ? "0" : e.id) +
               El("BidAmount", Cents(e.cents)) + El("DisplayUrl", e.url) +
               El("TargetUrl", "http://" + e.url + "/") + "</BidLandscapeDetail>";
  return Result(ns, "GetBidLandscape", details);
}

ScriptedReply EspottingSoapFake::Update(const std::string& ns, const std::string& user,
                                        const std::string& body) {
  // Takes the first <updates> element, which must have no attributes. Its KeywordBid children are
  // read in order, each search starting past the previous one's close tag.
  std::optional<std::string> updates = Inner(body, "updates");
  if (!updates) return SoapFault("No updates.");
  // Every KeywordBid is checked before any is made.
  std::vector<std::pair<std::string, int>> changes;
  size_t at = 0;
  while (true) {
    size_t end = 0;
    std::optional<std::string> bid = Inner(*updates, "KeywordBid", at, &end);
    if (!bid) break;
    at = end;
    std::optional<std::string> id = RequestElementText(*bid, "KeywordId");
    std::optional<int> cents = ParseCents(RequestElementText(*bid, "BidAmount").value_or(""));
    // A KeywordBid without KeywordId, or with a BidAmount that is not a money text such as "0.4",
    // faults the request.
    if (!id || !cents) return SoapFault("Invalid KeywordBid.");
    changes.emplace_back(*id, *cents);
  }
  if (changes.empty()) return SoapFault("No updates.");
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the writes below, so no other call can change a keyword between
  // check and write. A bid of 9 cents against a minimum of 10 faults, leaving every bid of the
  // request as it was.
  for (const auto& [id, cents] : changes) {
    auto it = std::find_if(keywords_.begin(), keywords_.end(),
                           [&](const Keyword& k) { return k.user == user && k.id == id; });
    if (it == keywords_.end()) return SoapFault("Keyword " + id + " does not exist.");
    if (cents < it->minimumBidCents)
      return SoapFault("The bid for keyword " + id + " is below its minimum bid.");
  }
  // Each change sets every keyword of this user with that id; when an id appears twice, the later
  // bid wins.
  for (const auto& [id, cents] : changes)
    for (Keyword& k : keywords_)
      if (k.user == user && k.id == id) k.bidCents = cents;
  return Result(ns, "UpdateKeywordBids", El("UpdatedCount", std::to_string(changes.size())));
}

ScriptedReply EspottingSoapFake::ClickAds(const std::string& ns, const std::string& user) const {
  std::string details;
  std::lock_guard lock(mutex_);
  for (const ClickAd& ad : ads_) {
    if (ad.user != user) continue;
    // Every ad of the user, paused ones too, in the order added.
    details += "<ClickAdDetail>" + El("Status", ad.status) + "<ClickAdInformation>" +
               El("ClickAdId", ad.id) + El("Title", ad.title) +
               El("Description", ad.description) + El("DisplayUrl", ad.displayUrl) +
               El("TargetUrl", ad.targetUrl) + "</ClickAdInformation></ClickAdDetail>";
  }
  return Result(ns, "GetClickAdsPaged", El("TotalCount", "0") + "<ClickAds>" + details + "</ClickAds>");
}

ScriptedReply EspottingSoapFake::Keywords(const std::string& ns, const std::string& user) const {
  std::string list;
  std::lock_guard lock(mutex_);
  for (const Keyword& k : keywords_) {
    if (k.user != user) continue;
    // Every keyword of the user, whatever its status, with bids written as money texts.
    list += "<Keyword>" + El("KeywordId", k.id) + El("ClickAdId", k.clickAdId) +
            El("Term", k.term) + El("Status", k.status) + El("CurrentBid", Cents(k.bidCents)) +
            El("MinimumBid", Cents(k.minimumBidCents)) + "</Keyword>";
  }
  return Result(ns, "GetKeywords", list);
}

void EspottingSoapFake::AddLogin(const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[user] = password;
}

void EspottingSoapFake::AddClickAd(ClickAd ad) {
  std::lock_guard lock(mutex_);
  ads_.push_back(std::move(ad));
}

void EspottingSoapFake::AddKeyword(Keyword keyword) {
  std::lock_guard lock(mutex_);
  keywords_.push_back(std::move(keyword));
}

void EspottingSoapFake::AddCompetitor(Competitor competitor) {
  std::lock_guard lock(mutex_);
  competitors_.push_back(std::move(competitor));
}

std::optional<EspottingSoapFake::Keyword> EspottingSoapFake::FindKeyword(
    const std::string& id) const {
  // Matches the id alone, across users, and returns a copy of the first match, so later changes do
  // not show in it.
  std::lock_guard lock(mutex_);
  for (const Keyword& k : keywords_)
    if (k.id == id) return k;
  return std::nullopt;
}

void EspottingSoapFake::FailNext(const std::string& operation, const std::string& faultString) {
  std::lock_guard lock(mutex_);
  // Faults queue per operation name, and Handle takes them in the order given.
  failures_[operation].push_back(faultString);
}

void EspottingSoapFake::AddSampleAccount() {
  const std::string user = kSampleUser;
  // The sample covers each case the handlers treat apart: a paused ad (503), a paused keyword
  // (1003), an active keyword on the paused ad (1004) and a keyword whose ad 509 does not exist
  // (1005).
  AddLogin(user, kSamplePassword);
  AddClickAd({user, "501", "Normal", "Garden tools", "Spades & rakes", "www.garden-example.co.uk",
              "http://www.garden-example.co.uk/tools"});
  AddClickAd({user, "502", "Normal", "Garden seeds", "Seeds for spring", "seeds.garden-example.co.uk",
              "http://seeds.garden-example.co.uk/"});
  AddClickAd({user, "503", "Paused", "Old offer", "Gone", "old.garden-example.co.uk",
              "http://old.garden-example.co.uk/"});
  AddKeyword({user, "1001", "501", "garden tools", "Active", 40, 10});
  AddKeyword({user, "1002", "502", "flower seeds", "Active", 25, 10});
  AddKeyword({user, "1003", "501", "garden spade", "Paused", 30, 10});
  AddKeyword({user, "1004", "503", "old offer", "Active", 20, 10});
  AddKeyword({user, "1005", "509", "lost ad", "Active", 20, 10});
  AddCompetitor({"garden tools", "www.rival-one.example", 90});
  AddCompetitor({"garden tools", "www.rival-two.example", 55});
  AddCompetitor({"garden tools", "www.rival-three.example", 30});
  // An advertiser in each of the other markets, one keyword below two rivals.
  struct Market {
    const char* user;
    const char* password;
    const char* adId;
    const char* site;
    const char* keywordId;
    const char* term;
  };
  const Market markets[] = {
      {"kaeufer@garten-beispiel.de", "geheim-de", "511", "www.garten-beispiel.de", "1101",
       "gartenwerkzeug"},
      {"comprador@jardin-ejemplo.es", "secreto-es", "512", "www.jardin-ejemplo.es", "1102",
       "herramientas de jardin"},
      {"acheteur@jardin-exemple.fr", "secret-fr", "513", "www.jardin-exemple.fr", "1103",
       "outils de jardin"},
      {"acquirente@giardino-esempio.it", "segreto-it", "514", "www.giardino-esempio.it", "1104",
       "attrezzi da giardino"},
  };
  // Each market's advertiser gets its own login, one ad, one keyword and two rivals on that
  // keyword's term.
  for (const Market& market : markets) {
    AddLogin(market.user, market.password);
    AddClickAd({market.user, market.adId, "Normal", "Garden tools", "Tools for the garden",
                market.site, std::string("http://") + market.site + "/"});
    AddKeyword({market.user, market.keywordId, market.adId, market.term, "Active", 40, 10});
    AddCompetitor({market.term, "www.rival-one.example", 90});
    AddCompetitor({market.term, "www.rival-two.example", 55});
  }
}

std::vector<std::string> EspottingSoapHostKeys() {
  return {"espottingApiUk", "espottingApiDe", "espottingApiEs", "espottingApiFr",
          "espottingApiIt", "espottingSite"};
}

EngineFake EspottingSoapEngineFake(std::shared_ptr<EspottingSoapFake> fake) {
  EngineFake engine;
  engine.name = "Espotting SOAP";
  // The API hosts are https. The public site is only named (the namespace): it points at
  // this server too. Its pages, which the list opens over plain http, are on a plain
  // server of their own.
  for (const std::string& key : EspottingSoapHostKeys()) engine.hosts.push_back({key, true});
  // The search host is the only plain host, so StartEngineFakes gives it a second server, on which
  // Install scripts the same routes again.
  engine.hosts.push_back({kEspottingSearchHostKey, false});
  // The install shares `fake`, so both servers answer from the same state.
  engine.install = [fake](FakeServer& server) { EspottingSoapFake::Install(fake, server); };
  // The partner password is written to EngineTools; Handle checks requests against
  // kPartnerPassword.
  engine.settings = {
      {"EngineTools", EspottingSoapFake::kPartnerPasswordKey, EspottingSoapFake::kPartnerPassword}};
  return engine;
}

EngineFake EspottingSoapEngineFake() {
  // Each call makes a fresh fake with the sample account; tests that need other data pass their
  // own fake to the overload above.
  auto fake = std::make_shared<EspottingSoapFake>();
  fake->AddSampleAccount();
  return EspottingSoapEngineFake(std::move(fake));
}

// --- EspottingQueryFake --------------------------------------------------------------

void EspottingQueryFake::Install(const std::shared_ptr<EspottingQueryFake>& fake,
                                 FakeServer& server) {
  // Each country's three pages go to the same handlers, which do not tell countries apart, so an
  // advertiser's listings are reachable under se, dk and no alike.
  for (const char* country : {"se", "dk", "no"}) {
    const std::string base = std::string("/") + country;
    server.On("GET", base + "/search/xml/results.asp",
              [fake](const CapturedRequest& request) { return fake->Search(request); });
    server.On("GET", base + "/change_bid.asp",
              [fake](const CapturedRequest& request) { return fake->ChangeBid(request); });
    server.On("GET", base + "/keywordRetrieval2.asp",
              [fake](const CapturedRequest& request) { return fake->Retrieve(request); });
  }
}

bool EspottingQueryFake::LoggedIn(const CapturedRequest& request) const {
  // Reads passwords_ without locking; ChangeBid and Retrieve call it with mutex_ held. The partner
  // id, advertiser id and password must all match.
  auto login = passwords_.find(request.Param("AdvertiserId"));
  return request.Param("PartnerId") == kPartnerId && login != passwords_.end() &&
         login->second == request.Param("Password");
}

ScriptedReply EspottingQueryFake::Search(const CapturedRequest& request) const {
  // Search needs only the partner id, not an advertiser login.
  if (request.Param("PartnerId") != kPartnerId)
    return Xml("<RESULTS><ERROR>Unknown partner.</ERROR></RESULTS>");
  const std::string term = request.Param("keyword");
  int hits = platform::ParseInt(request.Param("hits"));
  struct Entry {
    int cents;
    std::string url;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    for (const Competitor& c : competitors_)
      if (c.term == term) entries.push_back({c.bidCents, c.url});
    // A listing shows its campaign's display URL, or the target URL when the campaign has none.
    for (const Campaign& campaign : campaigns_)
      for (const Listing& listing : campaign.listings)
        if (listing.term == term)
          entries.push_back({listing.bidCents, campaign.displayUrl.empty() ? campaign.targetUrl
                                                                           : campaign.displayUrl});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.cents > b.cents; });
  std::string results;
  // Returns at most `hits` results, numbered from 1, while TOTAL counts every entry. Bids 600, 400
  // and 300 with hits 2 give two RESULT elements and TOTAL="3".
  for (size_t i = 0; i < entries.size() && static_cast<int>(i) < hits; ++i)
    results += "<RESULT POS=\"" + std::to_string(i + 1) + "\">" + El("TITLE", term) +
               El("DESCRIPTION", "Listing " + std::to_string(i + 1)) + El("URL", entries[i].url) +
               El("COST", Cents(entries[i].cents)) + "</RESULT>";
  return Xml("<RESULTS TOTAL=\"" + std::to_string(entries.size()) + "\">" + results + "</RESULTS>");
}

ScriptedReply EspottingQueryFake::ChangeBid(const CapturedRequest& request) {
  std::lock_guard lock(mutex_);
  // Checks run in order: login, money text, minimum, then the listing. Each refusal is a plain "0"
  // followed by its reason; success is a bare "1".
  if (!LoggedIn(request)) return Plain("0 Invalid login");
  std::optional<int> cents = ParseCents(request.Param("Bid"));
  if (!cents) return Plain("0 Invalid bid");
  if (*cents < kMinimumBidCents) return Plain("0 Bid below the minimum bid");
  const std::string advertiser = request.Param("AdvertiserId");
  for (Campaign& campaign : campaigns_) {
    // The URL parameter must equal the campaign's target URL exactly; the first listing with the
    // term in the first such campaign is changed.
    if (campaign.advertiser != advertiser || campaign.targetUrl != request.Param("URL")) continue;
    for (Listing& listing : campaign.listings) {
      if (listing.term != request.Param("keyword")) continue;
      listing.bidCents = *cents;
      return Plain("1");
    }
  }
  return Plain("0 Listing not found");
}

ScriptedReply EspottingQueryFake::Retrieve(const CapturedRequest& request) const {
  std::lock_guard lock(mutex_);
  if (!LoggedIn(request)) return Xml("<Response Error=\"Invalid login\" />");
  struct Entry {
    const Campaign* campaign;
    const Listing* listing;
  };
  const std::string advertiser = request.Param("AdvertiserId");
  // All of the advertiser's listings in one list, campaign after campaign; each listing's index
  // gives its marker.
  std::vector<Entry> all;
  for (const Campaign& campaign : campaigns_)
    if (campaign.advertiser == advertiser)
      for (const Listing& listing : campaign.listings) all.push_back({&campaign, &listing});

  size_t first = 0;
  // Direction 0 starts at the first record, Direction 1 resumes after the record whose marker is
  // given, and any other value is refused.
  if (request.Param("Direction") == "1") {
    const std::string marker = request.Param("MileStoneRecord");
    size_t i = 0;
    while (i < all.size() && Marker(i) != marker) ++i;
    if (i == all.size()) return Xml("<Response Error=\"Unknown MileStoneRecord\" />");
    first = i + 1;
  } else if (request.Param("Direction") != "0") {
    return Xml("<Response Error=\"Unknown Direction\" />");
  }
  // With five listings and pages of two, Direction 0 gives records 0 and 1, with MileStoneRecord
  // "rec 1" and LastRecord "rec 2". Resuming after "rec 2" gives records 2 and 3. Resuming after
  // "rec 4" gives record 4 with an empty LastRecord.
  const size_t last = std::min(all.size(), first + static_cast<size_t>(pageSize_));
  // An advertiser with no listings, or a resume after the final record, gets an empty LastRecord
  // and no MileStoneRecord.
  if (first >= last) return Xml("<Response LastRecord=\"\" />");

  std::string body;
  const Campaign* open = nullptr;
  for (size_t i = first; i < last; ++i) {
    // A Campaign element opens each time the campaign changes, so a page that begins inside a
    // campaign repeats its URLs. DisplayURL is left out when the campaign has none.
    if (all[i].campaign != open) {
      if (open) body += "</Campaign>";
      open = all[i].campaign;
      body += "<Campaign>";
      if (!open->displayUrl.empty()) body += El("DisplayURL", open->displayUrl);
      body += El("TargetURL", open->targetUrl);
    }
    const Listing& listing = *all[i].listing;
    body += "<Keyword";
    // The bid attribute appears only for listings that send it.
    if (listing.sendBid) body += " bid=\"" + Cents(listing.bidCents) + "\"";
    body += ">" + El("Term", listing.term) + "</Keyword>";
  }
  // Closes the last campaign; first < last guarantees that one is open.
  body += "</Campaign>";
  // The last page names no further record.
  const std::string lastRecord = last == all.size() ? "" : Marker(last - 1);
  // MileStoneRecord names the page's first record, and LastRecord its last when more records
  // follow.
  return Xml("<Response MileStoneRecord=\"" + platform::XmlEscape(Marker(first)) +
             "\" LastRecord=\"" + platform::XmlEscape(lastRecord) + "\">" + body + "</Response>");
}

void EspottingQueryFake::AddAccount(const std::string& advertiser, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[advertiser] = password;
}

void EspottingQueryFake::AddCampaign(Campaign campaign) {
  std::lock_guard lock(mutex_);
  campaigns_.push_back(std::move(campaign));
}

void EspottingQueryFake::AddCompetitor(Competitor competitor) {
  std::lock_guard lock(mutex_);
  competitors_.push_back(std::move(competitor));
}

void EspottingQueryFake::SetPageSize(int size) {
  std::lock_guard lock(mutex_);
  pageSize_ = size;
}

std::optional<int> EspottingQueryFake::BidCents(const std::string& advertiser,
                                                const std::string& targetUrl,
                                                const std::string& term) const {
  // The bid of the first listing with this term in the first campaign matching advertiser and
  // target URL, found the way ChangeBid finds it; nothing when there is none.
  std::lock_guard lock(mutex_);
  for (const Campaign& campaign : campaigns_)
    if (campaign.advertiser == advertiser && campaign.targetUrl == targetUrl)
      for (const Listing& listing : campaign.listings)
        if (listing.term == term) return listing.bidCents;
  return std::nullopt;
}

std::string EspottingQueryFake::Marker(size_t index) {
  return "rec " + std::to_string(index + 1);
}

void EspottingQueryFake::AddSampleAccount() {
  const std::string advertiser = kSampleAdvertiser;
  AddAccount(advertiser, kSamplePassword);
  // The seeds campaign has no display URL and "rake" is listed with false, so Retrieve's output
  // shows both of its optional parts left out.
  AddCampaign({advertiser,
               "www.tradgard-example.se",
               "http://www.tradgard-example.se/?src=miva&c=1",
               {{"garden tools", 300}, {"garden spade", 250}, {"rake", 220, false}}});
  AddCampaign({advertiser, "", "http://seeds.tradgard-example.se/", {{"seeds", 200}, {"bulbs", 210}}});
  AddCompetitor({"garden tools", "www.konkurrent-ett.example", 600});
  AddCompetitor({"garden tools", "www.konkurrent-tva.example", 400});
  // An advertiser in Denmark and one in Norway, each one keyword between the same rivals.
  AddAccount("annoncoer dk", "hemmeligt-dk");
  AddCampaign({"annoncoer dk", "www.have-eksempel.dk", "http://www.have-eksempel.dk/?src=miva",
               {{"havevaerktoej", 300}}});
  AddAccount("annonsor no", "hemmelig-no");
  AddCampaign({"annonsor no", "www.hage-eksempel.no", "http://www.hage-eksempel.no/?src=miva",
               {{"hageverktoy", 300}}});
  // The same two rivals also bid on the Danish and Norwegian terms.
  for (const char* term : {"havevaerktoej", "hageverktoy"}) {
    AddCompetitor({term, "www.konkurrent-ett.example", 600});
    AddCompetitor({term, "www.konkurrent-tva.example", 400});
  }
}

std::vector<std::string> EspottingQueryHostKeys() {
  return {"espottingQuery"};
}

EngineFake EspottingQueryEngineFake(std::shared_ptr<EspottingQueryFake> fake) {
  EngineFake engine;
  engine.name = "Espotting query";
  for (const std::string& key : EspottingQueryHostKeys()) engine.hosts.push_back({key, true});
  engine.install = [fake](FakeServer& server) { EspottingQueryFake::Install(fake, server); };
  return engine;
}

EngineFake EspottingQueryEngineFake() {
  auto fake = std::make_shared<EspottingQueryFake>();
  fake->AddSampleAccount();
  return EspottingQueryEngineFake(std::move(fake));
}

}  // namespace halvory::fakes

/*
 * Fakes a family of partner engines that share one XML bid-management dialect but spell it
 * differently. Each engine's entry in kSpellings gives its method, path, reply templates, element
 * and attribute names, index base, and optional passkey and search hosts. Answer reads the request
 * document from the xml parameter and, under the account mutex, dispatches to Positions, Keywords
 * or SetKeyword, which fill the engine's template. Engines with a key path first need a passkey
 * that AnswerKey handed out. Own bids live in a per-id list with a 0.25 default, so a SetKeyword
 * changes later rankings.
 */
#include "tests/fakes/partner_fake.h"

#include <algorithm>
#include <stdexcept>

#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// How one engine spells the dialect. "{}" in a reply template stands for the elements
// of the reply.
struct Spelling {
  // The name FindSpelling matches and the search page shows.
  const char* engine;
  // Host key of the XML interface, always the first host in the EngineFake.
  const char* hostKey;
  bool https;  // the engine's XML interface is reached over https
  const char* method;
  const char* path;
  // Wraps the ranked elements and must contain "{}".
  const char* positionReply;
  const char* positionElement;
  const char* keywordReply;
  const char* keywordIdAttribute;     // null: keywords go out without their id
  const char* setKeywordIdAttribute;  // null: SetKeyword names phrase and url
  const char* setKeywordReply;        // "{}" is the success attribute and reason
  // The startIndex that names the first keyword: 1 on all engines but one, which uses 0.
  int firstIndex;
  // Engines with passkeys: the key host and the key request's path. Their account
  // requests (keyword pages, bid changes) carry a passkey that the key host handed out.
  const char* keyHostKey = nullptr;
  const char* keyPath = nullptr;
  // The public search page: its host, its path and the query field of the keyword.
  const char* searchHostKey = nullptr;
  const char* searchPath = nullptr;
  const char* searchField = nullptr;
};

// PartnerFakeEngines returns the engines in this order. The trailing fields are positional after
// firstIndex; only the last entry has a key host.
const Spelling kSpellings[] = {
    {"411web", "411webXml", false, "GET", "/api/halvory.cgi",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\">{}"
     "</PositionRequestResponse></AccountResponse>",
     "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termID", "termID",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "411webSearch", "/site_search2.htm", "keyword"},
    {"Lifetips", "lifetipsXml", true, "GET", "/halvory.asp",
     "<PositionRequestResponse success=\"true\">{}</PositionRequestResponse>", "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordsResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "lifetipsSearch", "/site_search2.htm", "keyword"},
    {"Mamma", "mammaXml", true, "GET", "/API/SEO",
     "<AccountResponse success=\"true\"><PositionRequestResponse>{}</PositionRequestResponse>"
     "</AccountResponse>",
     "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "mammaSearch", "/Mamma", "query"},
    {"Xuppa", "xuppaXml", false, "GET", "/xml/index.cgi",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeyWordsResponse success=\"true\">{}</GetKeyWordsResponse>", nullptr, nullptr,
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "xuppaSearch", "/cgi-local/search.cgi", "keyword"},
    {"QuePasa", "quePasaXml", true, "GET", "/halvory/",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeywordsResponse success=\"true\">{}</GetKeywordsResponse>", "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 0, nullptr,
     nullptr, "quePasaSearch", "/search/search.jsp", "q"},
    {"SearchFeed", "searchFeedXml", false, "POST", "/rd/jsp/Halvory/index.jsp",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeywordsResponse success=\"true\">{}</GetKeywordsResponse>", "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "searchFeedSearch", "/rd/SearchResults.jsp", "SearchString"},
    {"Turbo10", "turbo10Xml", true, "POST", "/cgi-bin/halvory.cgi",
     "<AccountResponse>{}</AccountResponse>", "PositionResponse",
     "<AccountResponse success=\"true\">{}</AccountResponse>", "searchtermid", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1, nullptr,
     nullptr, "turbo10Search", "/x/search.cgi", "q"},
    {"Kanoodle", "kanoodleXml", false, "GET", "/cgi-bin/bidmanager.cgi",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeywordsResponse success=\"true\">{}</GetKeywordsResponse>", nullptr, nullptr,
     "<SetKeywordResponse {}/>", 1, "kanoodleKey", "/client_services/acctshare/bidman_key.cool",
     "kanoodleSearch", "/return.cool", "query"},
};

const Spelling& FindSpelling(const std::string& engine) {
  for (const Spelling& spelling : kSpellings)
    if (engine == spelling.engine) return spelling;
  // An unknown engine throws, whether the fake is being installed or its EngineFake built.
  throw std::invalid_argument("no partner fake for " + engine);
}

std::string Fill(const char* replyTemplate, const std::string& elements) {
  std::string out = replyTemplate;
  // Replaces only the first "{}".
  out.replace(out.find("{}"), 2, elements);
  return out;
}

// The value is escaped, so a phrase such as "b&b hotels" still goes out as well-formed XML.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + platform::XmlEscape(value) + "\"";
}

ScriptedReply Xml(std::string body) {
  ScriptedReply reply;
  reply.body = "<?xml version=\"1.0\"?>" + body;
  return reply;
}

ScriptedReply Positions(const Spelling& spelling, PartnerFakeAccount& account,
                        const std::string& phrase) {
  // Works on a copy of the competitors, so ranking never reorders the account's own list. Each own
  // keyword on the phrase adds its url with the bid from OwnBid.
  std::vector<PartnerFakeListing> listings = account.competitors;
  for (const PartnerFakeKeyword& keyword : account.keywords)
    if (keyword.phrase == phrase) listings.push_back({keyword.url, account.OwnBid(keyword.id)});
  // The sort is stable, so competitors stay ahead of own keywords on equal bids. Ranks count from
  // 1 whatever firstIndex says.
  std::stable_sort(listings.begin(), listings.end(),
                   [](const auto& a, const auto& b) { return a.bid > b.bid; });
  std::string elements;
  int rank = 0;
  for (const PartnerFakeListing& listing : listings)
    elements += std::string("<") + spelling.positionElement + Attr("rank", std::to_string(++rank)) +
                Attr("url", listing.url) + Attr("bid", platform::Money(listing.bid)) + "/>";
  return Xml(Fill(spelling.positionReply, elements));
}

// Whether a keyword is seen by `login` ("" on engines without passkeys: every keyword).
bool Visible(const PartnerFakeKeyword& keyword, const std::string& login) {
  // A keyword without an owner is seen by every login; an owned one only by its owner.
  return login.empty() || keyword.owner.empty() || keyword.owner == login;
}

ScriptedReply Keywords(const Spelling& spelling, PartnerFakeAccount& account,
                       const std::string& tag, const std::string& login) {
  size_t from = 0;
  size_t count = account.keywords.size();
  // Without startIndex the whole visible list is returned. With firstIndex 1, startIndex 101 and
  // maxCount 100, the page covers 0-based visible positions 100 to 199, plus pageOverflow more.
  if (TagHasAttribute(tag, "startIndex")) {
    int start = platform::ParseInt(TagAttribute(tag, "startIndex")) - spelling.firstIndex;
    from = static_cast<size_t>(std::max(start, 0));
    // pageOverflow widens every page beyond maxCount, and a missing or negative maxCount gives a
    // page of just pageOverflow keywords.
    count = static_cast<size_t>(std::max(platform::ParseInt(TagAttribute(tag, "maxCount")), 0)) +
            account.pageOverflow;
  }
  // Paging counts only the keywords this login sees, so a keyword hidden from it leaves no gap in
  // its pages.
  std::vector<const PartnerFakeKeyword*> visible;
  for (const PartnerFakeKeyword& keyword : account.keywords)
    if (Visible(keyword, login)) visible.push_back(&keyword);
  std::string elements;
  for (size_t i = from; i < visible.size() && i < from + count; ++i) {
    const PartnerFakeKeyword& keyword = *visible[i];
    elements += "<Keyword" + Attr("phrase", keyword.phrase);
    // The url and geo attributes are left out when empty, as with the numbered default keywords,
    // which have no geo.
    if (spelling.keywordIdAttribute) elements += Attr(spelling.keywordIdAttribute, keyword.id);
    if (!keyword.url.empty()) elements += Attr("url", keyword.url);
    if (!keyword.geo.empty()) elements += Attr("geo", keyword.geo);
    elements += "/>";
  }
  return Xml(Fill(spelling.keywordReply, elements));
}

ScriptedReply SetKeyword(const Spelling& spelling, PartnerFakeAccount& account,
                         const std::string& document, const std::string& login) {
  const std::string tag = FirstTag(document, "SetKeyword");
  // The bid comes from the bid attribute of the first Bid element anywhere in the document.
  const double bid = platform::ParseDouble(TagAttribute(FirstTag(document, "Bid"), "bid"));
  for (const PartnerFakeKeyword& keyword : account.keywords) {
    if (!Visible(keyword, login)) continue;
    // Engines with a set-id attribute match on the id. The rest need phrase and url both equal, so
    // the same phrase on another url is not moved.
    bool named =
        spelling.setKeywordIdAttribute
            ? TagAttribute(tag, spelling.setKeywordIdAttribute) == keyword.id
            : TagAttribute(tag, "phrase") == keyword.phrase && TagAttribute(tag, "url") == keyword.url;
    if (!named) continue;
    // Only the first matching visible keyword is moved before success is answered.
    account.SetOwnBid(keyword.id, bid);
    return Xml(Fill(spelling.setKeywordReply, "success=\"true\""));
  }
  // No match, or only a match hidden from this login, answers success="false" with a reason rather
  // than an HTTP error.
  return Xml(Fill(spelling.setKeywordReply, "success=\"false\" reason=\"No such keyword\""));
}

ScriptedReply BadRequest() {
  ScriptedReply reply;
  reply.status = 400;
  reply.contentType = "text/plain";
  reply.body = "no request document";
  return reply;
}

// The login a passkey was handed out to; "" for a passkey the key host never gave.
std::string PasskeyLogin(const PartnerFakeAccount& account, const std::string& passkey) {
  // A passkey stays valid for as long as the account lives.
  for (const auto& [key, login] : account.passkeys)
    if (key == passkey) return login;
  return {};
}

ScriptedReply Answer(const Spelling& spelling, PartnerFakeAccount& account,
                     const CapturedRequest& request) {
  const std::string document = request.Param("xml");
  std::lock_guard lock(account.mutex);
  // A PositionRequest needs no passkey and is checked first, so a document that also holds other
  // requests answers positions only.
  if (std::string tag = FirstTag(document, "PositionRequest"); !tag.empty())
    return Positions(spelling, account, TagAttribute(tag, "phrase"));
  const std::string keywords = FirstTag(document, "GetKeywords");
  const bool setKeyword = !FirstTag(document, "SetKeyword").empty();
  // A document with none of the three requests is refused with 400 before any passkey check.
  if (keywords.empty() && !setKeyword) return BadRequest();
  std::string login;
  if (spelling.keyPath) {
    // An account request without a passkey of this account is refused.
    login = PasskeyLogin(account, TagAttribute(FirstTag(document, "Request"), "passkey"));
    // The refusal names the response element of the request made, without the engine's template
    // wrapper.
    if (login.empty())
      return Xml(std::string("<") + (setKeyword ? "SetKeywordResponse" : "GetKeywordsResponse") +
                 " success=\"false\" reason=\"Invalid passkey\"/>");
  }
  // GetKeywords wins when a document holds both requests.
  if (!keywords.empty()) return Keywords(spelling, account, keywords, login);
  return SetKeyword(spelling, account, document, login);
}

// The key host: a new passkey for every request of a known login and password.
ScriptedReply AnswerKey(PartnerFakeAccount& account, const CapturedRequest& request) {
  const std::string tag = FirstTag(request.Param("xml"), "KeyRequest");
  if (tag.empty()) return BadRequest();
  const std::string user = TagAttribute(tag, "sn");
  std::lock_guard lock(account.mutex);
  for (const PartnerFakeLogin& login : account.logins) {
    if (login.user != user || login.password != TagAttribute(tag, "password")) continue;
    // Keys are numbered by the count handed out so far, so the first key ever issued, to user u,
    // is "pk1-u". Every request yields a new key, and older keys stay valid.
    std::string passkey = "pk" + std::to_string(account.passkeys.size() + 1) + "-" + user;
    account.passkeys.emplace_back(passkey, user);
    // The engine's declaration names no encoding.
    return Xml("<KeyResponse>" + std::string("<Key") + Attr("value", passkey) + "/></KeyResponse>");
  }
  return Xml("<KeyResponse><Error>Invalid login</Error></KeyResponse>");
}

}  // namespace

double PartnerFakeAccount::OwnBid(const std::string& id) const {
  for (const auto& [keywordId, bid] : ownBids)
    if (keywordId == id) return bid;
  // A keyword never bid on falls back to 0.25.
  return 0.25;
}

void PartnerFakeAccount::SetOwnBid(const std::string& id, double bid) {
  // Updates the id's entry in place or appends one, so this function never gives an id a second
  // entry.
  for (auto& [keywordId, own] : ownBids) {
    if (keywordId == id) {
      own = bid;
      return;
    }
  }
  ownBids.emplace_back(id, bid);
}

std::shared_ptr<PartnerFakeAccount> DefaultPartnerAccount() {
  auto account = std::make_shared<PartnerFakeAccount>();
  // 230 keywords: three named ones, one of them with "&" in its phrase, then ids 1004 to 1230
  // without geo, enough for several pages.
  account->keywords = {{"1001", "blue widgets", "shop.halvory.example", "us"},
                       {"1002", "red shoes", "shop.halvory.example", "us"},
                       {"1003", "b&b hotels", "rooms.halvory.example", "uk"}};
  for (int i = 4; i <= 230; ++i)
    account->keywords.push_back(
        {std::to_string(1000 + i), "keyword " + std::to_string(i), "shop.halvory.example", ""});
  return account;
}

std::vector<std::string> PartnerFakeEngines() {
  std::vector<std::string> engines;
  for (const Spelling& spelling : kSpellings) engines.push_back(spelling.engine);
  return engines;
}

void InstallPartnerFake(FakeServer& server, const std::string& engine,
                        std::shared_ptr<PartnerFakeAccount> account) {
  const Spelling& spelling = FindSpelling(engine);
  // spelling is captured by reference into the static kSpellings table, which outlives any server.
  server.On(spelling.method, spelling.path, [&spelling, account](const CapturedRequest& request) {
    return Answer(spelling, *account, request);
  });
  if (spelling.keyPath)
    server.On("GET", spelling.keyPath,
              [account](const CapturedRequest& request) { return AnswerKey(*account, request); });
  if (spelling.searchPath)
    server.On("GET", spelling.searchPath, [&spelling](const CapturedRequest& request) {
      // The search page shows the engine name with the keyword read from that engine's own query
      // field.
      return SearchResultsPage(spelling.engine, request.Param(spelling.searchField));
    });
}

EngineFake PartnerEngineFake(const std::string& engine) {
  const Spelling& spelling = FindSpelling(engine);
  // The XML host follows the spelling's https flag; the key host always uses https and the search
  // host never does.
  std::vector<FakeHost> hosts = {{spelling.hostKey, spelling.https}};
  if (spelling.keyHostKey) hosts.push_back({spelling.keyHostKey, true});
  if (spelling.searchHostKey) hosts.push_back({spelling.searchHostKey, false});
  // Without passkeys, each server that installs the fake gets a fresh default account of its own.
  if (!spelling.keyPath) {
    return {spelling.engine, std::move(hosts), [engine](FakeServer& server) {
              InstallPartnerFake(server, engine, DefaultPartnerAccount());
            }};
  }
  // The key host and the XML interface share one account: its passkeys.
  auto account = DefaultPartnerAccount();
  // An extra keyword owned by one login, which other logins can neither list nor move.
  account->keywords.push_back({"2001", "green tea", "tea.halvory.example", "", "ben"});
  return {spelling.engine, std::move(hosts), [engine, account](FakeServer& server) {
            InstallPartnerFake(server, engine, account);
          }};
}

}  // namespace halvory::fakes

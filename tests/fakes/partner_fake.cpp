#include "tests/fakes/partner_fake.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

// How one engine spells the dialect. "{}" in a reply template stands for the elements
// of the reply.
struct Spelling {
  const char* engine;
  const char* hostKey;
  bool https;  // the engine's XML interface is reached over https
  const char* method;
  const char* path;
  const char* positionReply;
  const char* positionElement;
  const char* keywordReply;
  const char* keywordIdAttribute;     // null: keywords go out without their id
  const char* setKeywordIdAttribute;  // null: SetKeyword names phrase and url
  const char* setKeywordReply;        // "{}" is the success attribute and reason
  int firstIndex;
};

const Spelling kSpellings[] = {
    {"411web", "411webXml", false, "GET", "/api/halvory.cgi",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\">{}"
     "</PositionRequestResponse></AccountResponse>",
     "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termID", "termID",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1},
    {"Lifetips", "lifetipsXml", true, "GET", "/halvory.asp",
     "<PositionRequestResponse success=\"true\">{}</PositionRequestResponse>", "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordsResponse {}/></AccountResponse>", 1},
    {"Mamma", "mammaXml", true, "GET", "/API/SEO",
     "<AccountResponse success=\"true\"><PositionRequestResponse>{}</PositionRequestResponse>"
     "</AccountResponse>",
     "Position",
     "<AccountResponse success=\"true\"><GetKeywordsResponse success=\"true\">{}"
     "</GetKeywordsResponse></AccountResponse>",
     "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1},
    {"Xuppa", "xuppaXml", false, "GET", "/xml/index.cgi",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeyWordsResponse success=\"true\">{}</GetKeyWordsResponse>", nullptr, nullptr,
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1},
    {"QuePasa", "quePasaXml", true, "GET", "/halvory/",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeywordsResponse success=\"true\">{}</GetKeywordsResponse>", "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 0},
    {"SearchFeed", "searchFeedXml", false, "POST", "/rd/jsp/Halvory/index.jsp",
     "<PositionRequestResponse>{}</PositionRequestResponse>", "Position",
     "<GetKeywordsResponse success=\"true\">{}</GetKeywordsResponse>", "termId", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1},
    {"Turbo10", "turbo10Xml", true, "POST", "/cgi-bin/halvory.cgi",
     "<AccountResponse>{}</AccountResponse>", "PositionResponse",
     "<AccountResponse success=\"true\">{}</AccountResponse>", "searchtermid", "termId",
     "<AccountResponse success=\"true\"><SetKeywordResponse {}/></AccountResponse>", 1},
};

const Spelling& FindSpelling(const std::string& engine) {
  for (const Spelling& spelling : kSpellings)
    if (engine == spelling.engine) return spelling;
  throw std::invalid_argument("no partner fake for " + engine);
}

std::string Fill(const char* replyTemplate, const std::string& elements) {
  std::string out = replyTemplate;
  out.replace(out.find("{}"), 2, elements);
  return out;
}

// The opening tag of the first element `name` in the document; empty when there is none.
std::string Tag(const std::string& document, const std::string& name) {
  std::regex start("<" + name + "[\\s/>]");
  std::smatch match;
  if (!std::regex_search(document, match, start)) return {};
  size_t from = static_cast<size_t>(match.position(0));
  size_t end = document.find('>', from);
  return document.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
}

bool HasAttribute(const std::string& tag, const std::string& name) {
  return std::regex_search(tag, std::regex("\\s" + name + "=\""));
}

std::string Attribute(const std::string& tag, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(tag, match, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
  return XmlUnescape(match[1]);
}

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
  std::vector<PartnerFakeListing> listings = account.competitors;
  for (const PartnerFakeKeyword& keyword : account.keywords)
    if (keyword.phrase == phrase) listings.push_back({keyword.url, account.OwnBid(keyword.id)});
  std::stable_sort(listings.begin(), listings.end(),
                   [](const auto& a, const auto& b) { return a.bid > b.bid; });
  std::string elements;
  int rank = 0;
  for (const PartnerFakeListing& listing : listings)
    elements += std::string("<") + spelling.positionElement + Attr("rank", std::to_string(++rank)) +
                Attr("url", listing.url) + Attr("bid", platform::Money(listing.bid)) + "/>";
  return Xml(Fill(spelling.positionReply, elements));
}

ScriptedReply Keywords(const Spelling& spelling, PartnerFakeAccount& account,
                       const std::string& tag) {
  size_t from = 0;
  size_t count = account.keywords.size();
  if (HasAttribute(tag, "startIndex")) {
    int start = platform::ParseInt(Attribute(tag, "startIndex")) - spelling.firstIndex;
    from = static_cast<size_t>(std::max(start, 0));
    count = static_cast<size_t>(std::max(platform::ParseInt(Attribute(tag, "maxCount")), 0));
  }
  std::string elements;
  for (size_t i = from; i < account.keywords.size() && i < from + count; ++i) {
    const PartnerFakeKeyword& keyword = account.keywords[i];
    elements += "<Keyword" + Attr("phrase", keyword.phrase);
    if (spelling.keywordIdAttribute) elements += Attr(spelling.keywordIdAttribute, keyword.id);
    if (!keyword.url.empty()) elements += Attr("url", keyword.url);
    if (!keyword.geo.empty()) elements += Attr("geo", keyword.geo);
    elements += "/>";
  }
  return Xml(Fill(spelling.keywordReply, elements));
}

ScriptedReply SetKeyword(const Spelling& spelling, PartnerFakeAccount& account,
                         const std::string& document) {
  const std::string tag = Tag(document, "SetKeyword");
  const double bid = platform::ParseDouble(Attribute(Tag(document, "Bid"), "bid"));
  for (const PartnerFakeKeyword& keyword : account.keywords) {
    bool named =
        spelling.setKeywordIdAttribute
            ? Attribute(tag, spelling.setKeywordIdAttribute) == keyword.id
            : Attribute(tag, "phrase") == keyword.phrase && Attribute(tag, "url") == keyword.url;
    if (!named) continue;
    account.SetOwnBid(keyword.id, bid);
    return Xml(Fill(spelling.setKeywordReply, "success=\"true\""));
  }
  return Xml(Fill(spelling.setKeywordReply, "success=\"false\" reason=\"No such keyword\""));
}

ScriptedReply Answer(const Spelling& spelling, PartnerFakeAccount& account,
                     const CapturedRequest& request) {
  const std::string document = request.Param("xml");
  std::lock_guard lock(account.mutex);
  if (std::string tag = Tag(document, "PositionRequest"); !tag.empty())
    return Positions(spelling, account, Attribute(tag, "phrase"));
  if (std::string tag = Tag(document, "GetKeywords"); !tag.empty())
    return Keywords(spelling, account, tag);
  if (!Tag(document, "SetKeyword").empty()) return SetKeyword(spelling, account, document);
  ScriptedReply reply;
  reply.status = 400;
  reply.contentType = "text/plain";
  reply.body = "no request document";
  return reply;
}

}  // namespace

double PartnerFakeAccount::OwnBid(const std::string& id) const {
  for (const auto& [keywordId, bid] : ownBids)
    if (keywordId == id) return bid;
  return 0.25;
}

void PartnerFakeAccount::SetOwnBid(const std::string& id, double bid) {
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
  server.On(spelling.method, spelling.path, [&spelling, account](const CapturedRequest& request) {
    return Answer(spelling, *account, request);
  });
}

EngineFake PartnerEngineFake(const std::string& engine) {
  const Spelling& spelling = FindSpelling(engine);
  return {spelling.engine, {{spelling.hostKey, spelling.https}}, [engine](FakeServer& server) {
            InstallPartnerFake(server, engine, DefaultPartnerAccount());
          }};
}

}  // namespace halvory::fakes

/*
 * Serves the engine's per-country account XML interface and its public search page from a map of
 * country to shared account. Each POST carries an XML document in the "xml" parameter. Answer
 * picks the account by the Account tag's country, locks it, takes any fault queued for the
 * operation and checks the login. It then answers top bids or a keyword page, or changes a bid.
 * Top bids merge the account's competitors with its own keywords for the phrase, sorted by bid, so
 * a changed bid moves the keyword's rank on the next call.
 */
#include "tests/fakes/mirago_fake.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "adapters/europe/mirago_market_table.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory::fakes {
namespace {

constexpr const char* kManagePath = "/m3/xml.aspx";
constexpr const char* kSearchPath = "/scripts/qhandler.aspx";

std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + platform::XmlEscape(value) + "\"";
}

ScriptedReply Xml(const std::string& body) {
  // Every well-formed reply goes out with status 200 as text/xml, with the XML declaration in
  // front.
  return {200, "text/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, {}};
}

// success="true", or a refusal with or without a reason.
std::string Success(bool refused, bool withReason, const std::string& reason) {
  if (!refused) return " success=\"true\"";
  // The reason attribute is added only when withReason is set.
  return " success=\"false\"" + (withReason ? Attr("reason", reason) : std::string());
}

// The reply of an operation: the account envelope around the operation's response
// element (none for a bid change) holding `content`, broken as `fault` says.
ScriptedReply Reply(const char* response, const std::string& content,
                    const MiragoFakeAccount::PendingFault* fault) {
  // Corrupt, HTML and HTTP 500 faults return at once. Of the rest, the two operation kinds refuse
  // the inner element, and any remaining kind refuses the account envelope. Only kAccountRefused
  // and kOperationRefused carry a reason.
  const std::optional<MiragoFault> kind =
      fault ? std::optional<MiragoFault>(fault->fault) : std::nullopt;
  if (kind == MiragoFault::kCorrupt) return Xml("<AccountResponse success=\"true\"><GetTop");
  if (kind == MiragoFault::kHtml)
    return {200, "text/html", "<html><body><p>Down for maintenance</p></body></html>", {}};
  if (kind == MiragoFault::kHttp500)
    return {500, "text/html", "<html><body>Internal server error<br></body></html>", {}};
  const bool withReason =
      kind == MiragoFault::kAccountRefused || kind == MiragoFault::kOperationRefused;
  bool operationRefused =
      kind == MiragoFault::kOperationRefused || kind == MiragoFault::kOperationRefusedSilently;
  bool accountRefused = kind.has_value() && !operationRefused;
  // A bid change has no response element of its own: the account envelope refuses it.
  if (!response && operationRefused) std::swap(accountRefused, operationRefused);
  const std::string reason = fault ? fault->reason : std::string();
  std::string body = "<AccountResponse" + Success(accountRefused, withReason, reason) + ">";
  if (response)
    body += std::string("<") + response + Success(operationRefused, withReason, reason) + ">" +
            content + "</" + response + ">";
  return Xml(body + "</AccountResponse>");
}

ScriptedReply Refused(const std::string& reason) {
  return Xml("<AccountResponse success=\"false\"" + Attr("reason", reason) + "/>");
}

std::vector<MiragoFakeListing> TopBids(const MiragoFakeAccount& account,
                                       const std::string& phrase) {
  // Competitors are copied first and own keywords appended after them, keeping only keys equal to
  // the phrase. The stable sort therefore keeps a competitor ahead of an own keyword at the same
  // bid.
  std::vector<MiragoFakeListing> listings = account.competitors;
  for (const MiragoFakeKeyword& keyword : account.keywords)
    if (keyword.key == phrase) listings.push_back({keyword.ListingUrl(), keyword.bid});
  std::stable_sort(listings.begin(), listings.end(),
                   [](const auto& a, const auto& b) { return a.bid > b.bid; });
  return listings;
}

std::string Positions(const MiragoFakeAccount& account, const std::string& phrase) {
  std::string content;
  int rank = 0;
  for (const MiragoFakeListing& listing : TopBids(account, phrase))
    content += "<Position" + Attr("rank", std::to_string(++rank)) + Attr("url", listing.url) +
               Attr("bid", platform::Money(listing.bid)) + "/>";
  return content;
}

std::string Keywords(const MiragoFakeAccount& account, const std::string& tag) {
  // startIndex is 1-based; a zero or negative value reads as 1, and a negative maxCount reads as
  // 0. With startIndex 3 and maxCount 2, keywords[2] and keywords[3] are listed.
  const int start = std::max(platform::ParseInt(TagAttribute(tag, "startIndex")), 1);
  const int count = std::max(platform::ParseInt(TagAttribute(tag, "maxCount")), 0);
  std::string content;
  for (size_t i = static_cast<size_t>(start - 1);
       i < account.keywords.size() && i < static_cast<size_t>(start - 1 + count); ++i) {
    const MiragoFakeKeyword& keyword = account.keywords[i];
    content += "<Keyword" + Attr("key", keyword.key) + Attr("id", keyword.id);
    if (!keyword.campaignId.empty()) content += Attr("campaignid", keyword.campaignId);
    if (keyword.clickUrl) content += Attr("clickurl", *keyword.clickUrl);
    if (keyword.displayUrl) content += Attr("displayurl", *keyword.displayUrl);
    content += "/>";
  }
  return content;
}

// Takes the fault waiting for `operation`, if any.
std::optional<MiragoFakeAccount::PendingFault> TakeFault(MiragoFakeAccount& account,
                                                         const std::string& operation) {
  for (auto it = account.faults.begin(); it != account.faults.end(); ++it) {
    // A fault with an empty operation matches any request. The first matching fault in queue order
    // is used.
    if (!it->operation.empty() && it->operation != operation) continue;
    MiragoFakeAccount::PendingFault fault = *it;
    // The count is decremented in place and the fault is removed once it reaches zero, so a fault
    // queued with times 0 or less still fires once.
    if (--it->times <= 0) account.faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

ScriptedReply Answer(const MiragoFakeMarkets& markets, const CapturedRequest& request) {
  const std::string document = request.Param("xml");
  const std::string accountTag = FirstTag(document, "Account");
  if (accountTag.empty()) return Refused("Malformed request.");
  auto market = markets.find(TagAttribute(accountTag, "country"));
  if (market == markets.end()) return Refused("Unknown country.");
  MiragoFakeAccount& account = *market->second;

  std::lock_guard lock(account.mutex);
  std::string operation;
  std::string tag;
  // The first of these names found in the document wins. An unrecognised request keeps an empty
  // operation, which still takes a fault queued for any operation.
  for (const char* name : {"GetTopBids", "GetKeywords", "Keyword"}) {
    tag = FirstTag(document, name);
    if (!tag.empty()) {
      operation = name;
      break;
    }
  }
  const std::optional<MiragoFakeAccount::PendingFault> fault = TakeFault(account, operation);
  const MiragoFakeAccount::PendingFault* broken = fault ? &*fault : nullptr;
  const std::pair<std::string, std::string> login = {TagAttribute(accountTag, "username"),
                                                     TagAttribute(accountTag, "password")};
  // A faulted request skips the login check, so a scripted fault shows even with wrong
  // credentials.
  if (!broken &&
      std::find(account.logins.begin(), account.logins.end(), login) == account.logins.end())
    return Refused("Invalid username or password.");

  if (operation == "GetTopBids")
    return Reply("GetTopBidsResponse", Positions(account, TagAttribute(tag, "phrase")), broken);
  if (operation == "GetKeywords")
    return Reply("GetKeywordsResponse", Keywords(account, tag), broken);
  if (operation == "Keyword" && TagAttribute(tag, "action") == "modify") {
    // A faulted bid change is answered without touching the stored bid.
    if (broken) return Reply(nullptr, {}, broken);
    const std::string campaign = TagAttribute(FirstTag(document, "Campaign"), "id");
    MiragoFakeKeyword* keyword = account.Find(TagAttribute(tag, "id"));
    // The keyword must exist and belong to the campaign named in the Campaign tag.
    if (!keyword || keyword->campaignId != campaign) return Refused("Unknown keyword.");
    // The bid arrives in cents: "35" becomes 0.35. strtol stops at the first non-digit, and a
    // missing bid gives 0.
    keyword->bid =
        std::strtol(RequestElementText(document, "bid").value_or("").c_str(), nullptr, 10) / 100.0;
    return Reply(nullptr, {}, nullptr);
  }
  return Refused("Unknown request.");
}

// The public search page of a phrase: every market's top bids, as links.
ScriptedReply SearchPage(const MiragoFakeMarkets& markets, const CapturedRequest& request) {
  const std::string phrase = request.Param("qry");
  std::string body = "<html><body><h1>" + platform::XmlEscape(phrase) + "</h1><ol>";
  // Only the "uk" market's listings appear; without that market the list is empty.
  auto uk = markets.find("uk");
  if (uk != markets.end()) {
    std::lock_guard lock(uk->second->mutex);
    for (const MiragoFakeListing& listing : TopBids(*uk->second, phrase))
      body += "<li><a href=\"http://" + platform::XmlEscape(listing.url) + "/\">" +
              platform::XmlEscape(listing.url) + "</a></li>";
  }
  return {200, "text/html", body + "</ol></body></html>", {}};
}

}  // namespace

std::string MiragoFakeKeyword::ListingUrl() const {
  // A non-empty display URL is preferred, then the click URL, then an empty string.
  if (displayUrl && !displayUrl->empty()) return *displayUrl;
  return clickUrl.value_or(std::string());
}

void MiragoFakeAccount::FailNext(const std::string& operation, MiragoFault fault, int times,
                                 const std::string& reason) {
  // Faults are queued in call order; times counts how many matching replies each one breaks.
  faults.push_back({operation, fault, times, reason});
}

MiragoFakeKeyword* MiragoFakeAccount::Find(const std::string& id) {
  for (MiragoFakeKeyword& keyword : keywords)
    if (keyword.id == id) return &keyword;
  return nullptr;
}

std::shared_ptr<MiragoFakeAccount> DefaultMiragoAccount(int numbered) {
  auto account = std::make_shared<MiragoFakeAccount>();
  const std::string click = "http://www.widgets.example/go";
  const std::string display = "www.widgets.example";
  // Three keywords in campaign c1; "b&b hotels" makes every reply escape an ampersand.
  account->keywords = {{"501", "c1", "blue widgets", click, display, 0.25},
                       {"502", "c1", "red shoes", click, display, 0.30},
                       {"503", "c1", "b&b hotels", click, display, 0.25}};
  // Extra keywords go to campaign c2. With numbered 2 they get ids "504" and "505", keys "keyword
  // 4" and "keyword 5", and bid 0.10.
  for (int i = 4; i < 4 + numbered; ++i)
    account->keywords.push_back(
        {std::to_string(500 + i), "c2", "keyword " + std::to_string(i), click, display, 0.10});
  return account;
}

MiragoFakeMarkets DefaultMiragoMarkets() {
  MiragoFakeMarkets markets;
  // Each country gets its own account, so a change or fault in one market does not show in
  // another.
  for (const char* country : kMiragoFakeCountries) markets[country] = DefaultMiragoAccount();
  return markets;
}

void InstallMiragoFake(FakeServer& server, MiragoFakeMarkets markets) {
  // The map is const, but its values are pointers, so handlers still change accounts, each under
  // its own mutex.
  auto shared = std::make_shared<const MiragoFakeMarkets>(std::move(markets));
  server.On("POST", kManagePath,
            [shared](const CapturedRequest& request) { return Answer(*shared, request); });
  server.On("GET", kSearchPath,
            [shared](const CapturedRequest& request) { return SearchPage(*shared, request); });
}

EngineFake MiragoEngineFake(MiragoFakeMarkets markets) {
  EngineFake fake;
  fake.name = "Mirago";
  // Every manage host is flagged true. A search host is added only when no host with its key
  // exists yet, and is flagged false.
  for (const MiragoMarket& market : kMiragoMarkets)
    fake.hosts.push_back({std::string(market.manageHost.key), true});
  for (const MiragoMarket& market : kMiragoMarkets) {
    const std::string key(market.searchHost.key);
    if (std::none_of(fake.hosts.begin(), fake.hosts.end(),
                     [&](const FakeHost& host) { return host.key == key; }))
      fake.hosts.push_back({key, false});
  }
  // Each install passes its own copy of the map, but the copies point to the same accounts and so
  // share their state.
  fake.install = [markets = std::move(markets)](FakeServer& server) {
    InstallMiragoFake(server, markets);
  };
  return fake;
}

}  // namespace halvory::fakes

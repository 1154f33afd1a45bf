/*
 * The Sprinks adapter. A rank check GETs the public lookup feed and turns its `Item` elements into
 * at most one landscape of bids and display URLs. Account work POSTs XML transaction documents to
 * the transaction host. Each document starts with a login transaction that carries the user name,
 * password and tool id, so the adapter has no separate sign-in or sign-out step. FindListing
 * downloads every listing, picks a bid id by keyword and domain and stores it as the item's
 * keyword id. SetBid sends that id with newBid, and FetchKeywords copies the whole listing reply
 * into keywordList in one page.
 */
#include "adapters/partner/bump_sprinks.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/xml_escape.h"

namespace halvory {
namespace sprinks {
namespace {

// A keyword that starts with this prefix names a group: LookupQuery sends the rest of it as g=
// instead of k=, so "cuni shoes" becomes "g=shoes".
constexpr std::string_view kGroupPrefix = "cuni ";

// Opens `<Request>` without closing it; each caller appends its second transaction and the closing
// `</Request>`. Every value is XML-escaped.
std::string LoginTransaction(const LoginValues& login) {
  return "<Request><Transaction><Op>login</Op><Username>" + platform::XmlEscape(login.userName) +
         "</Username><Password>" + platform::XmlEscape(login.password) + "</Password><Tool>" +
         platform::XmlEscape(login.toolId) + "</Tool></Transaction>";
}

bool UrlMatches(const std::string& url, const std::string& domain) {
  if (url.empty() || domain.empty()) return false;
  return url.find(domain) != std::string::npos || domain.find(url) != std::string::npos;
}

}  // namespace

// compare clamps to the keyword's length, so a shorter keyword such as "cuni" (4 characters
// against the 5-character prefix) goes out as k=cuni.
std::string LookupQuery(const std::string& keyword) {
  if (keyword.compare(0, kGroupPrefix.size(), kGroupPrefix) == 0)
    return "g=" + Bump::UrlEncode(keyword.substr(kGroupPrefix.size()));
  return "k=" + Bump::UrlEncode(keyword);
}

std::string GetListingsDocument(const LoginValues& login) {
  return LoginTransaction(login) + "<Transaction><Op>get listings</Op></Transaction></Request> ";
}

std::string UpdateListingDocument(const LoginValues& login, const std::string& bidId,
                                  double bid) {
  // The bid is written with two decimals, so 1.5 becomes "1.50".
  return LoginTransaction(login) + "<Transaction><Op>update listing</Op><BidId>" +
         platform::XmlEscape(bidId) + "</BidId><Bid>" + platform::Format("%0.2f", bid) +
         "</Bid></Transaction></Request> ";
}

int ReadLookup(RequestOwner& item, std::string_view body, std::vector<LookupListing>& listings) {
  // The reply's XML declaration is rewritten to name utf-16 before parsing.
  return ParseXmlReply(item, RewriteXmlDeclaration(body, "utf-16"), [&](const XmlReply& reply) {
    XmlNodeList items = reply.ElementsByTagName("Item");
    if (items.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    listings.clear();
    for (const XmlNode& element : items) {
      // Only complete items count toward the landscape limit; an item without DisplayUrl or Bid is
      // skipped and takes no slot.
      if (listings.size() >= kLandscapeSize) break;
      ChildValues values(element, {"DisplayUrl", "Bid"});
      if (!values.Complete()) continue;
      const ReplyText& bid = values[1];
      // Leading dollar signs are dropped before conversion, so "$0.25" becomes 0.25. For a bid of
      // only "$", find_first_not_of gives npos, and the min with the size yields an empty
      // substring instead of an out-of-range start.
      listings.push_back({bid.substr(std::min(bid.find_first_not_of("$"), bid.size())).AsDouble(),
                          values[0].Compared()});
    }
    return 1;
  });
}

int ReadListings(RequestOwner& item, std::string_view body,
                 std::vector<AccountListing>& listings) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    XmlNodeList items = reply.ElementsByTagName("Item");
    if (items.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    listings.clear();
    for (const XmlNode& element : items) {
      // An item missing any of the three children is skipped, so a reply whose items are all
      // incomplete still succeeds with an empty list.
      ChildValues values(element, {"Url", "Keyword", "BidId"});
      if (values.Complete()) listings.push_back({values[0], values[1], values[2]});
    }
    return 1;
  });
}

// Among listings with exactly the item's keyword, the first whose URL matches the domain wins;
// otherwise the first with the keyword. The result is null only when no listing has the keyword.
// The pointer is into `listings` and lives as long as that vector.
const AccountListing* FindListing(const std::vector<AccountListing>& listings,
                                  const std::string& keyword, const std::string& domain) {
  const AccountListing* first = nullptr;
  for (const AccountListing& listing : listings) {
    if (listing.keyword != keyword) continue;
    if (UrlMatches(listing.url.Compared(), domain)) return &listing;
    if (!first) first = &listing;
  }
  return first;
}

}  // namespace sprinks

using namespace sprinks;

BumpSprinks::BumpSprinks(const Bump& source) : TableBump(source, *FindEngine(12)) {}

const EnginePolicy& BumpSprinks::Policy() const {
  return kSprinksPolicy;
}

ChangePolicy BumpSprinks::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(12);
  policy.resetQueuedOnEntry = true;
  policy.lookup = KeywordLookup::WhenIdMissing;
  policy.failedChangeText = texts::kBidChangeFailed;
  policy.changeAnswer = ChangeAnswer::kAnyBody;  // the change reply is not read
  policy.keywordPaging = KeywordPaging::SinglePage;
  return policy;
}

bool BumpSprinks::Execute(int op) {
  static constexpr OpRow<BumpSprinks> kOps[] = {
      {OpCheckRank, &BumpSprinks::CheckRank},
      {OpFindListing, &BumpSprinks::FindListing},
      {OpSetBid, &BumpSprinks::SetBid},
      {OpGetKeywords, &BumpSprinks::FetchKeywords},
  };
  return RunOp(*this, op, {kOps, kNoSignIn<BumpSprinks>}, OpOutcome::kFails);
}

LoginValues BumpSprinks::Login() const {
  return WithResults([&] { return LoginValues{userName, password, toolId}; });
}

bool BumpSprinks::CheckRank() {
  HttpRequest request;
  request.url = EndpointUrl(kLookupHost, "/xml.xml?" + LookupQuery(GetKeyword()));
  // A stopped item sends nothing and counts as a success; `read` then stays false, so the
  // landscape of the last check is kept.
  request.resultWhenStopped = 1;
  std::vector<LookupListing> listings;
  bool read = false;
  const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
    read = true;
    return ReadLookup(*this, reply.body, listings);
  });
  // Only a reply that reached the parser and parsed refills the landscape.
  if (ok && read) {
    FillLandscape([&](LandscapeWriter& writer) {
      for (LookupListing& listing : listings)
        writer.Append(listing.bid, listing.displayUrl, "not used");
    });
  }
  return ok != 0;
}

bool BumpSprinks::Post(const std::string& document, const ReplyParser& parser, bool* read,
                       bool changesEngine) {
  HttpRequest request;
  request.kind = RequestKind::kFormPost;
  request.url = EndpointUrl(kTransactionHost, "/xml.xml");
  // The whole document travels as a single percent-encoded form field.
  request.body = "xml=" + UrlEncode(document);
  request.resultWhenStopped = 1;
  // Only SetBid passes true, marking the request as an engine change so the pipeline judges its
  // answer by the policy's change answer (any 2xx body).
  if (changesEngine) ChangePipeline::MarkChange(request, ChangeRules().changeAnswer);
  return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
           if (read) *read = true;
           return parser(reply);
         }) != 0;
}

bool BumpSprinks::FindListing() {
  // The account's listings go to a list of this lookup alone: the item's keywordList
  // belongs to the wizard.
  std::vector<AccountListing> listings;
  bool read = false;
  const bool ok = Post(
      GetListingsDocument(Login()),
      [&](const HttpReply& reply) { return ReadListings(*this, reply.body, listings); }, &read);
  // A failed request, or a stopped item's request with no reply, leaves the stored keyword id
  // untouched.
  if (!ok || !read) return ok;
  // Keyword and domain are read together in one WithResults call, so they come from the same
  // moment.
  const auto [itemKeyword, itemDomain] =
      WithResults([&] { return std::pair(keyword, domain); });
  const AccountListing* listing = sprinks::FindListing(listings, itemKeyword, itemDomain);
  if (!listing) {
    SetStatusText(texts::kKeywordNotFound);
    return false;
  }
  // The bid id is kept and sent back with every change: one it cannot keep stores nothing.
  std::optional<std::string> bidId = listing->bidId.ValueFor(*this);
  if (!bidId) return false;
  SetKeywordId(*bidId, 1);
  return true;
}

bool BumpSprinks::SetBid() {
  // The bid id is the keywordId that FindListing stored; it is read together with newBid.
  const auto [bidId, bid] = WithResults([&] { return std::pair(keywordId, newBid); });
  return Post(UpdateListingDocument(Login(), bidId, bid),
              ChangePipeline::ChangeReplyReader(ChangeRules().changeAnswer), nullptr,
              /*changesEngine=*/true);
}

bool BumpSprinks::FetchKeywords() {
  const std::string document = GetListingsDocument(Login());
  PostKeywordProgress();
  std::vector<AccountListing> listings;
  bool read = false;
  const bool ok = Post(
      document, [&](const HttpReply& reply) { return ReadListings(*this, reply.body, listings); },
      &read);
  if (!ok || !read) return ok;
  // The entire account comes in one reply, matching SinglePage paging; records are appended to
  // keywordList and never cleared here.
  WithResults([&] {
    for (AccountListing& listing : listings)
      keywordList.push_back(NewKeywordRecord(listing.keyword, listing.url, listing.bidId));
  });
  return true;
}

// The URL shown for a rank check is the public search page, not the lookup feed that CheckRank
// queries.
std::string BumpSprinks::GetRankCheckUrl() const {
  return GetSearchUrl();
}

std::string BumpSprinks::GetSearchUrl() const {
  return EndpointUrl(kSearchHost, "/search.htm?terms=" + QueryEncode(GetKeyword()));
}

}  // namespace halvory

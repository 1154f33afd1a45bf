// The keyword download of the Yahoo markets: job 22 opens a listing session on the
// item's account (or takes today's from the cache) and reads its listings page by page
// into keyword records for the wizard, keeping those of the chosen category and offer
// type.

#include "adapters/yahoo_markets/listing_session.h"

#include <optional>
#include <utility>

#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/change_pipeline.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

constexpr const char* kCacheSection = "sessionIdCache";
constexpr const char* kCacheKey = "listingSession";
// The engine id of a listing whose market is none of the Yahoo markets (Yahoo itself).
constexpr int kOtherMarketEngineId = 500;

// The cache value up to the session id: whose session it is and the day it was opened.
// Each name is percent-encoded, so no name can run into the next.
std::string CachePrefix(const ListingSessionOwner& owner) {
  const std::tm today = platform::LocalTime(platform::Now());
  return "host=" + Bump::UrlEncode(owner.host) + "&user=" + Bump::UrlEncode(owner.user) +
         "&account=" + Bump::UrlEncode(owner.account) +
         platform::Format("&day=%04d-%02d-%02d&session=", today.tm_year + 1900, today.tm_mon + 1,
                          today.tm_mday);
}

}  // namespace

std::string CachedListingSession(const ListingSessionOwner& owner) {
  const std::string value = platform::AppProfile().GetString(kCacheSection, kCacheKey, "");
  const std::string prefix = CachePrefix(owner);
  if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
  return value.substr(prefix.size());
}

void CacheListingSession(const ListingSessionOwner& owner, const std::string& id) {
  if (id.empty()) return;
  platform::AppProfile().WriteString(kCacheSection, kCacheKey, CachePrefix(owner) + id);
}

void ForgetListingSession(const ListingSessionOwner& owner, const std::string& id) {
  platform::Profile& profile = platform::AppProfile();
  if (profile.GetString(kCacheSection, kCacheKey, "") == CachePrefix(owner) + id)
    profile.DeleteKey(kCacheSection, kCacheKey);
}

int ListingEngineId(const ReplyText& market) {
  for (const YahooMarket& row : kYahooMarkets)
    if (market.EqualsAsciiNoCase(row.code)) return row.engineId;
  return kOtherMarketEngineId;
}

bool BumpYahooMarket::DownloadListings() {
  WithResults([&] { keywordList.clear(); });
  listing_ = ListingSession{};
  // The engine answers the page after the last one with a page without listings or a
  // refusal: the download ends at its third failed call. It also ends on a stop, at a
  // page that leaves the next page number where it was (it would be asked for again and
  // again), after kMaxKeywordPages calls and at the record cap.
  int failures = 0;
  for (int calls = 0; !IsStopped(); ++calls) {
    if (calls == kMaxKeywordPages) {
      // The limit cut the download: the status says so, whatever the last call left.
      SetStatusText(platform::Format(texts::kPageCapReached, kMaxKeywordPages));
      break;
    }
    const int pagesBefore = listing_.pagesRead;
    const bool ok = Execute(OpGetKeywords);
    if (KeywordCapReached()) break;
    if (!ok) {
      if (++failures >= 3) break;
      continue;
    }
    if (listing_.pagesRead != pagesBefore && listing_.NextPage() <= listing_.lastPageAsked) break;
  }
  return false;
}

bool BumpYahooMarket::FetchListings() {
  if (!listing_.open && !listing_.reopened) {
    listing_.id = CachedListingSession(ListingOwner());
    listing_.open = listing_.fromCache = !listing_.id.empty();
  }
  if (!listing_.open) return OpenListingSession();

  const bool firstOfCached = std::exchange(listing_.fromCache, false);
  const int result = RequestListingPage();
  if (result || !firstOfCached || IsStopped()) return result;
  // The engine no longer serves the cached session: it is forgotten and a new one opened,
  // once in a download, so the account's downloads do not fail for the rest of the day.
  ForgetListingSession(ListingOwner(), listing_.id);
  listing_.open = false;
  listing_.reopened = true;
  return OpenListingSession();
}

int BumpYahooMarket::OpenListingSession() {
  PostKeywordProgress();
  const int result = SendDtcRequest(OpGetKeywords);
  // The reader opened the session; a stopped request read nothing.
  if (listing_.open) CacheListingSession(ListingOwner(), listing_.id);
  return result;
}

int BumpYahooMarket::RequestListingPage() {
  listing_.lastPageAsked = listing_.NextPage();
  PostKeywordProgress();
  return SendDtcRequest(OpGetKeywords);
}

ListingSessionOwner BumpYahooMarket::ListingOwner() const {
  return {EndpointUrl(kDtcXmlHost, ""), GetUserName(), GetAccountId()};
}

int BumpYahooMarket::ReadListingSession(const XmlReply& xml) {
  const XmlNode response = xml.FirstElementByTagName("CreateSessionGetListingsResponse");
  if (!HasAllAttributes(response, {"sessionId", "recordCount"})) {
    SetStatusText(texts::kMissingData);
    return 0;
  }
  // The session's id is sent back for every page.
  std::optional<std::string> id = response.Attribute("sessionId").ValueFor(*this);
  if (!id) return 0;
  listing_.id = std::move(*id);
  listing_.open = true;
  return 1;
}

int BumpYahooMarket::ReadListingPage(const XmlReply& xml) {
  const XmlNode response = xml.FirstElementByTagName("GetListingsBySessionResponse");
  if (!HasAllAttributes(response, {"pageCurrent", "recordsPerPage"})) {
    SetStatusText(texts::kMissingData);
    return 0;
  }
  listing_.received = static_cast<long long>(response.Attribute("pageCurrent").AsInt()) *
                      response.Attribute("recordsPerPage").AsInt();
  const XmlNodeList listings = xml.ElementsByTagName("Listing");
  if (listings.empty()) {
    SetStatusText(texts::kMissingData);
    return 0;
  }
  if (listings.size() > static_cast<size_t>(kListingPageSize)) {  // more than it asked for
    SetStatusText(texts::kCorruptData);
    return 0;
  }
  WithResults([&] {
    for (const XmlNode& listing : listings)
      if (std::unique_ptr<Keyword> record = ListingRecord(listing))
        keywordList.push_back(std::move(record));
  });
  ++listing_.pagesRead;
  return 1;
}

std::unique_ptr<Keyword> BumpYahooMarket::ListingRecord(const XmlNode& listing) const {
  if (!HasAllAttributes(listing, {"listingId", "searchTerm", "market"})) return nullptr;
  std::unique_ptr<Keyword> record = NewKeywordRecord(ListingEngineId(listing.Attribute("market")));
  record->keywordId = listing.Attribute("listingId").RecordValue(record->refusedValue);
  record->text = listing.Attribute("searchTerm").RecordValue(record->refusedValue);
  record->accountId = accountId;
  record->domain = listing.Attribute("url").RecordValue(record->refusedValue);

  // The category chosen in the wizard: "-1" takes every category the account has, and
  // with "0" the listings without a category; any other id, that category alone.
  bool matched = false;
  if (listing.HasAttribute("categoryId")) {
    const ReplyText category = listing.Attribute("categoryId");
    if (categoryId == "-1" || category == categoryId) {
      for (const std::unique_ptr<Category>& known : categoryList) {
        if (category != known->id) continue;
        record->categoryId = known->id;
        record->categoryName = known->name;
        matched = true;
      }
    }
  } else {
    matched = categoryId == "-1" || categoryId == "0";
  }
  if (!matched) return nullptr;

  const bool contentMatchJob = offerType == 1;
  if (listing.HasAttribute("bid")) record->bidMax = listing.Attribute("bid").AsDouble();
  if (contentMatchJob && listing.HasAttribute("contentBid"))
    record->bidMax = listing.Attribute("contentBid").AsDouble();
  record->contentMatch = contentMatchJob && listing.Attribute("contentOptIn") == "true" ? 1 : 0;
  if (contentMatchJob && !record->contentMatch) return nullptr;
  return record;
}

}  // namespace halvory

#pragma once
// The listing session of the Yahoo markets' keyword download. The DTC interface opens a
// session on an account's listings (CreateSessionGetListings) and then hands them out 200
// a page (GetListingsBySession). A session serves its account for the rest of the day, so
// the last one opened is kept in the profile and taken again by the next download of the
// same account, user and XML host on the same local day.

#include <string>
#include <string_view>

#include "engine/reply_text.h"

namespace halvory {

// Listings asked for per page.
inline constexpr int kListingPageSize = 200;

// Where a download stands. Belongs to the job thread of the download.
struct ListingSession {
  bool open = false;       // `id` names a session whose pages may be asked for
  std::string id;          // the listing session's id; never the web centre's
  long long received = 0;  // pageCurrent × recordsPerPage of the last page read
  bool fromCache = false;  // `id` came from the cache and no page of it was asked yet
  bool reopened = false;   // a cached session was refused and a new one asked for
  int pagesRead = 0;       // pages accepted in this download
  long long lastPageAsked = 0;

  // The page the next request asks for.
  long long NextPage() const { return received / kListingPageSize + 1; }
};

// Who a cached session belongs to.
struct ListingSessionOwner {
  std::string host;  // the XML interface's configured base
  std::string user;
  std::string account;
};

// The session cached for `owner` today (local date); "" when the cache holds none for
// that owner and day.
std::string CachedListingSession(const ListingSessionOwner& owner);
// Makes `id` the cached session: one value in one profile write, so a running copy never
// reads one account's session under another's name.
void CacheListingSession(const ListingSessionOwner& owner, const std::string& id);
// Forgets the cached session when it is still `id` of `owner` (another copy may have
// cached a newer one meanwhile).
void ForgetListingSession(const ListingSessionOwner& owner, const std::string& id);

// The engine id of a listing's market code, in any letter case: a Yahoo market's id by its
// code in the market table, 500 for "US" and for any other code.
int ListingEngineId(const ReplyText& market);

}  // namespace halvory

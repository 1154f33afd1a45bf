#pragma once
// The listing sessions of the Yahoo markets' DTC interface, as its fake serves them.
//
// <CreateSessionGetListings/> in an account's Actions opens a session on the account's
// listings: CreateSessionGetListingsResponse with a new sessionId and the recordCount.
// <GetListingsBySession sessionId=".." pageCurrent="p" recordsPerPage="n" .../> answers
// page p of at most 200 listings: GetListingsBySessionResponse with pageCurrent and
// recordsPerPage and one Listing element per listing; a page past the end holds no
// Listing. A session the fake does not know (one of an earlier day: ExpireSessions) or
// one of another account is refused.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

// The account whose 400 listings the fake holds: listing i (1 to 400) has the id 900000 + i,
// the term "listing i", the url "http://www.halvory-demo.example/p<i>", market "UK";
// category 101 (odd i up to 200), none (even i up to 200) or 202 (i above 200); a bid of
// 0.10 + (i % 10) × 0.05, a content bid of 0.05 + (i % 10) × 0.01, and contentOptIn "true"
// for every fourth.
inline constexpr char kYahooListingsAccount[] = "1000001";
inline constexpr int kYahooListingsCount = 400;
// An account with three listings of the DE market.
inline constexpr char kYahooSmallAccount[] = "1000002";

// How the fake bends its listing pages.
enum class ListingPageFault {
  kNone,
  kStuck,       // every page states pageCurrent="0"
  kShortPages,  // every page holds at most 100 listings and states recordsPerPage="100"
};

class YahooListingsFake {
 public:
  using Listing = std::vector<std::pair<std::string, std::string>>;  // attributes in order

  YahooListingsFake();

  // The answer to a listing-session action of `account`; `action` is its start tag.
  ScriptedReply Answer(const std::string& name, const std::string& action,
                       const std::string& account);

  // The engine's new day: every session opened so far is refused from now on.
  void ExpireSessions();
  void SetPageFault(ListingPageFault fault);
  // Sessions opened so far.
  int SessionsOpened() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Listing>> accounts_;
  std::map<std::string, std::string> sessions_;  // id -> account
  int opened_ = 0;
  ListingPageFault fault_ = ListingPageFault::kNone;
};

}  // namespace halvory::fakes

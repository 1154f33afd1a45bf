/*
 * Serves the listing-session actions of the DTC interface from in-memory listings of two accounts,
 * which the constructor builds once. Answer either opens a session, a counted id mapped to its
 * account, or pages through that account's listings. Before paging it checks that the session id
 * is known and belongs to the requesting account. ExpireSessions, SetPageFault and SessionsOpened
 * let a test drop sessions, bend the page replies and count openings. Every public method takes
 * the one mutex, so calls from several threads do not interleave.
 */
#include "tests/fakes/yahoo_listings_fake.h"

#include <algorithm>
#include <cstdlib>

#include "platform/numbers.h"
#include "platform/xml_escape.h"
#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {
namespace {

constexpr int kMostPerPage = 200;

ScriptedReply Xml(const std::string& body) {
  return {200,
          "text/xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DTCResponse success=\"true\">" + body +
              "</DTCResponse>",
          {}};
}

ScriptedReply Refused(const std::string& element, const std::string& reason) {
  return Xml("<" + element + " success=\"false\" reason=\"" + reason + "\"/>");
}

// Builds listing i's attributes in the order the fake writes them. For example, i = 7 gives
// category 101, bid 0.45, content bid 0.12 and contentOptIn false; i = 8 gives no category, 0.50,
// 0.13 and true.
YahooListingsFake::Listing MainAccountListing(int i) {
  YahooListingsFake::Listing listing = {
      {"listingId", std::to_string(900000 + i)},
      {"searchTerm", "listing " + std::to_string(i)},
      {"url", "http://www.halvory-demo.example/p" + std::to_string(i)},
      {"online", "true"},
      {"market", "UK"},
  };
  if (i > 200)
    listing.push_back({"categoryId", "202"});
  else if (i % 2)
    listing.push_back({"categoryId", "101"});
  listing.push_back({"bid", platform::Money(0.10 + (i % 10) * 0.05)});
  listing.push_back({"contentBid", platform::Money(0.05 + (i % 10) * 0.01)});
  listing.push_back({"contentOptIn", i % 4 == 0 ? "true" : "false"});
  return listing;
}

}  // namespace

YahooListingsFake::YahooListingsFake() {
  std::vector<Listing>& main = accounts_[kYahooListingsAccount];
  for (int i = 1; i <= kYahooListingsCount; ++i) main.push_back(MainAccountListing(i));
  std::vector<Listing>& small = accounts_[kYahooSmallAccount];
  for (const char* term : {"garten", "gartenschere", "rasenmaeher"})
    small.push_back({{"listingId", std::string("8") + term},
                     {"searchTerm", term},
                     {"url", "http://www.halvory-demo.example/de"},
                     {"market", "DE"},
                     {"bid", "0.30"}});
}

ScriptedReply YahooListingsFake::Answer(const std::string& name, const std::string& action,
                                        const std::string& account) {
  std::lock_guard lock(mutex_);
  // An account the fake does not hold gets an empty list here, so its session opens with
  // recordCount 0 and every page it asks for is empty.
  const std::vector<Listing>& listings = accounts_[account];
  if (name == "CreateSessionGetListings") {
    // Ids run LS1-<account>, LS2-<account> and so on from one counter shared by all accounts, so
    // each opening gives a new id and is counted by SessionsOpened.
    const std::string id = "LS" + std::to_string(++opened_) + "-" + account;
    sessions_[id] = account;
    return Xml("<CreateSessionGetListingsResponse success=\"true\" sessionId=\"" +
               platform::XmlEscape(id) + "\" recordCount=\"" + std::to_string(listings.size()) +
               "\"/>");
  }

  const std::string element = "GetListingsBySessionResponse";
  auto session = sessions_.find(TagAttribute(action, "sessionId"));
  if (session == sessions_.end()) return Refused(element, "Invalid or expired session id.");
  if (session->second != account) return Refused(element, "Session of another account.");
  // A missing or non-numeric attribute reads as 0. Page 0 is refused below, and a per-page of 0 is
  // raised to 1 by the clamp, while 500 drops to 200.
  const int page = std::atoi(TagAttribute(action, "pageCurrent").c_str());
  int perPage =
      std::clamp(std::atoi(TagAttribute(action, "recordsPerPage").c_str()), 1, kMostPerPage);
  if (fault_ == ListingPageFault::kShortPages) perPage = std::min(perPage, 100);
  if (page < 1) return Refused(element, "Invalid page.");

  std::string content;
  // Page 2 at 150 per page covers indices 150 to 299, that is listings 151 to 300. Page 3 at 200
  // starts at index 400 and yields an empty page that still succeeds.
  const size_t first = static_cast<size_t>(page - 1) * perPage;
  for (size_t i = first; i < listings.size() && i < first + perPage; ++i) {
    content += "<Listing";
    for (const auto& [attribute, value] : listings[i])
      content += " " + attribute + "=\"" + platform::XmlEscape(value) + "\"";
    content += "/>";
  }
  // Under kStuck the listings are still those of the page asked for; only the stated page number
  // is 0.
  const int statedPage = fault_ == ListingPageFault::kStuck ? 0 : page;
  return Xml("<" + element + " success=\"true\" pageCurrent=\"" + std::to_string(statedPage) +
             "\" recordsPerPage=\"" + std::to_string(perPage) + "\">" + content + "</" + element +
             ">");
}

void YahooListingsFake::ExpireSessions() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

void YahooListingsFake::SetPageFault(ListingPageFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

int YahooListingsFake::SessionsOpened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace halvory::fakes

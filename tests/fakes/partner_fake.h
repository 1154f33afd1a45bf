#pragma once
// The fake of the partner XML dialect (411web, Lifetips, Mamma, Xuppa, QuePasa, SearchFeed,
// Turbo10, Kanoodle): one table of the engines' spellings and one account that answers
// landscape requests, keyword pages, whole keyword lists and bid changes. Kanoodle's key
// host hands out a passkey per login, and its account requests must carry one. The fake
// states the engines' wire format on its own, apart from the adapters' rows.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

struct PartnerFakeKeyword {
  std::string id;
  std::string phrase;
  std::string url;  // the advertiser's listing; empty: the element goes out without url
  std::string geo;  // Mamma's geo; empty: no geo attribute
  // Engines with passkeys: the login whose keyword it is; empty: every login's.
  std::string owner{};
};

struct PartnerFakeLogin {
  std::string user;
  std::string password;
};

struct PartnerFakeListing {
  std::string url;
  double bid = 0.0;
};

// One advertiser account and the landscapes of its keywords. Shared by the server's
// threads and the test; take `mutex` to read or change it while the server runs.
struct PartnerFakeAccount {
  std::mutex mutex;
  std::vector<PartnerFakeKeyword> keywords;
  // Competitors on every phrase, besides the account's own listing of the phrase.
  std::vector<PartnerFakeListing> competitors = {{"alpha.example", 0.75}, {"beta.example", 0.40}};
  // Own bids by keyword id; a keyword without one bids 0.25.
  std::vector<std::pair<std::string, double>> ownBids;
  // Engines with passkeys: the logins the key host knows, and every passkey it handed
  // out with its login, in order.
  std::vector<PartnerFakeLogin> logins = {{"ann", "pw"}, {"ben", "kan&oodle"}};
  std::vector<std::pair<std::string, std::string>> passkeys;
  // A fault: each keyword page answers this many keywords more than it was asked for.
  size_t pageOverflow = 0;

  double OwnBid(const std::string& id) const;
  void SetOwnBid(const std::string& id, double bid);
};

// An account of a few named keywords and enough numbered ones for three pages.
std::shared_ptr<PartnerFakeAccount> DefaultPartnerAccount();

// The engine names the fake knows: "411web", "Lifetips", "Mamma", "Xuppa", "QuePasa",
// "SearchFeed", "Turbo10", "Kanoodle".
std::vector<std::string> PartnerFakeEngines();

// Scripts `server` as the XML interface of `engine` serving `account`, and as its key
// host and search page where it has them. Throws std::invalid_argument for an engine the
// fake does not know.
void InstallPartnerFake(FakeServer& server, const std::string& engine,
                        std::shared_ptr<PartnerFakeAccount> account);

// The engine's entry for the list of fakes: its host keys and a default account (for
// Kanoodle with a keyword of the second login, "ben", besides the shared ones).
EngineFake PartnerEngineFake(const std::string& engine);

}  // namespace halvory::fakes

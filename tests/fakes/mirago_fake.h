#pragma once
// The fake of the Mirago XML manage interface: one server for the manage hosts of the six
// markets. Every request is a form post of the field "xml" to /m3/xml.aspx holding one
// Account document:
//   <Account username=".." password=".." country="uk">
//     <GetTopBids phrase=".."/>                                      the phrase's top bids
//     <Campaign action="locate" id="all">
//       <GetKeywords startIndex="1" maxCount="200"/></Campaign>      a page of keywords
//     <Campaign action="locate" id="C"><Keyword action="modify" id="K">
//       <bid>29</bid><max>29</max></Keyword></Campaign>              a new bid in cents
//   </Account>
// The country picks the market's account. Replies are AccountResponse documents; the
// account envelope and the operation's response element each carry success="true", or
// success="false" and a reason. Top bids place the account's own listing of the phrase
// among the competitors by its bid, so a check after a change sees the new bid. The fake
// states the wire format on its own, apart from the adapters.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

// The login every market's default account takes.
inline constexpr char kMiragoFakeUser[] = "demo";
inline constexpr char kMiragoFakePassword[] = "demo-pass";
// The six countries the fake serves.
inline constexpr const char* kMiragoFakeCountries[] = {"uk", "de", "fr", "us", "global", "es"};

struct MiragoFakeKeyword {
  std::string id;
  std::string campaignId;  // empty: the element goes out without campaignid
  std::string key;
  std::optional<std::string> clickUrl;    // nullopt: no clickurl attribute
  std::optional<std::string> displayUrl;  // nullopt: no displayurl attribute
  double bid = 0.25;

  // The URL of the keyword's listing among the top bids.
  std::string ListingUrl() const;
};

struct MiragoFakeListing {
  std::string url;
  double bid = 0.0;
};

// How the fake breaks a reply.
enum class MiragoFault {
  kAccountRefused,            // AccountResponse success="false" with the reason
  kAccountRefusedSilently,    // AccountResponse success="false" without a reason
  kOperationRefused,          // the operation's response element refuses, with the reason
  kOperationRefusedSilently,  // ... without a reason
  kCorrupt,                   // 200 with a document cut short
  kHtml,                      // 200 with an HTML page that parses as XML
  kHttp500,                   // 500 with an HTML page that does not
};

// One market's account. Shared by the server's threads and the test; take `mutex` to
// read or change it while the server runs.
struct MiragoFakeAccount {
  std::mutex mutex;
  // User names and their passwords.
  std::vector<std::pair<std::string, std::string>> logins = {
      {kMiragoFakeUser, kMiragoFakePassword}};
  std::vector<MiragoFakeKeyword> keywords;
  // Competitors on every phrase, besides the account's own listings of the phrase.
  std::vector<MiragoFakeListing> competitors = {{"www.alpha-shop.example", 0.75},
                                                {"www.bravo-store.example", 0.40}};
  // The next `times` requests of `operation` ("GetTopBids", "GetKeywords", "Keyword";
  // "" for any) answer with the fault.
  void FailNext(const std::string& operation, MiragoFault fault, int times = 1,
                const std::string& reason = "Request refused.");

  MiragoFakeKeyword* Find(const std::string& id);

  struct PendingFault {
    std::string operation;
    MiragoFault fault;
    int times;
    std::string reason;
  };
  std::vector<PendingFault> faults;
};

// An account of a few named keywords on campaign "c1" ("blue widgets", "red shoes",
// "b&b hotels") and `numbered` more ("keyword 4", ...) on campaign "c2".
std::shared_ptr<MiragoFakeAccount> DefaultMiragoAccount(int numbered = 20);

// The accounts of the six markets, by country.
using MiragoFakeMarkets = std::map<std::string, std::shared_ptr<MiragoFakeAccount>>;
MiragoFakeMarkets DefaultMiragoMarkets();

// Scripts `server` as the manage interface of every market in `markets`.
void InstallMiragoFake(FakeServer& server, MiragoFakeMarkets markets);

// The fake's entry for the list of fakes: the six manage hosts (https) and the four
// search sites (plain http), serving `markets`.
EngineFake MiragoEngineFake(MiragoFakeMarkets markets = DefaultMiragoMarkets());

}  // namespace halvory::fakes

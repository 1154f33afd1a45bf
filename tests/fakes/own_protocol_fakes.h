#pragma once
// Fakes of the three partner engines with protocols of their own:
//  - 7Search: GET "/halvory/manage.aspx" with robotid, accountid, actionid and ph (the
//    SHA-1 of the robot id and the password in lower case, which the fake works out on
//    its own); action 1 ranks a term, 2 pages through the account (200 a page, continued
//    at nextOffset), 3 moves a listing's bid. Replies carry code 0, or code 1 with a msg
//    (and without one for an action it does not know).
//  - BrainFox: the XML search feed "/search/xml/<partner>/1/?q=" (http) answers link
//    elements with a bare 1.0 declaration; the account feed "/search/xml/<partner>/"
//    with account and password, and "/cgi-bin/manage.cgi?action=changebid" (both https)
//    list the account's keywords and move a keyword's bid.
//  - Sprinks: the lookup GET "/xml.xml?k=" (or "g=") answers Items with "$" bids; the
//    transaction POST "/xml.xml" (https) checks the login and the tool id, answers "get
//    listings" with Url, Keyword and BidId, and "update listing" moves that bid.
//  - Enhance: the feed GET "/xmlv4.aspx?Q=" answers LINK elements with SITE_URL and BID;
//    the keyword service (https) "/accountmanagement/keyword.asmx/KeywordList" and
//    ".../UpdateBidByNumberKeyword" check the partner credentials (partnerUsername,
//    partnerPassword) and the company's (companyUsername, companyPassword): the first
//    answers KEYWORD_LIST elements (url, keyword, numberkeyword), the second moves the
//    listing of numberKeyword to bid and answers 200 (403 on a refused login, 404 on an
//    unknown number); the account service (https) POST "/services/AccountWebService"
//    with a SOAPAction header answers a listAccounts document's credentials with the
//    account's KEYWORD_LIST elements, or a SOAP fault (500).
// The fakes state the engines' wire formats on their own, apart from the adapters.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"

namespace halvory::fakes {

struct OwnListing {
  std::string id;  // 7Search's urlID, Sprinks' BidId
  std::string keyword;
  std::string url;
  double bid = 0.25;
};

struct Competitor {
  std::string url;
  double bid = 0.0;
};

// One advertiser account and the competitors on every keyword. Shared by the server's
// threads and the test; take `mutex` to read or change it while a server runs.
struct OwnListingAccount {
  std::mutex mutex;
  std::string user;
  std::string password;
  std::string toolId;  // the robot id, partner id or tool id the engine expects
  std::string partnerUser;  // Enhance: the partner user name beside the partner password (toolId)
  std::vector<OwnListing> listings;
  std::vector<Competitor> competitors = {{"alpha.example", 0.75}, {"beta.example", 0.40}};

  OwnListing* Find(const std::string& id);
};

// The accounts the fakes serve by default, with the credentials of the sample document.
std::shared_ptr<OwnListingAccount> DefaultSevenSearchAccount();
std::shared_ptr<OwnListingAccount> DefaultBrainFoxAccount();
std::shared_ptr<OwnListingAccount> DefaultSprinksAccount();
std::shared_ptr<OwnListingAccount> DefaultEnhanceAccount();

// The fakes' own digest for 7Search: SHA-1 (by the system's crypto library) of the
// robot id and password, ASCII letters lower-cased, in lower-case hexadecimal.
std::string SevenSearchDigest(const std::string& robotId, const std::string& password);

void InstallSevenSearchFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account);
// BrainFox's search feed, account feed and management script.
void InstallBrainFoxFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account);
// Sprinks' keyword lookup and transaction interface.
void InstallSprinksFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account);
// Enhance's feed, keyword service and account service.
void InstallEnhanceFake(FakeServer& server, std::shared_ptr<OwnListingAccount> account);

// The entries for the list of fakes, each serving its default account on all its hosts
// (BrainFox's account host and Sprinks' transaction host over https).
EngineFake SevenSearchEngineFake();
EngineFake BrainFoxEngineFake();
EngineFake SprinksEngineFake();
// Enhance writes its partner credentials to "EngineTools" beside its endpoints.
EngineFake EnhanceEngineFake();

}  // namespace halvory::fakes

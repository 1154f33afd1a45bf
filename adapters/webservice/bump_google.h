#pragma once
// BumpGoogle: the adapter of engine 29, "Google". Its requests go to the Google
// advertising API as SOAP, each after a ClientLogin sign-in whose token the process
// keeps for later objects of the same login.
//
// Sign-in. An object signs in once, before its first API request: from the process's
// token cache when it holds a token of the same user name and password, else by posting
// the ClientLogin form. One sign-in of the process runs at a time, so two items of one
// login checked at once sign in once. When the API refuses a token, the token leaves
// the cache, the object signs in again and sends the request once more.

#include <functional>
#include <memory>
#include <string>

#include "adapters/webservice/statistics_bump.h"

namespace halvory {

class XmlReply;
struct HttpReply;

class BumpGoogle : public StatisticsBump {
 public:
  // The engine's id, name and constants from its row of the engine table; bid pad and
  // bid minimum switched on.
  explicit BumpGoogle(const Bump& source);
  ~BumpGoogle() override;

  // OpLogin (25) signs in. The API operations (OpCheckRank, OpGetAdGroup, OpSetBid,
  // OpGetCampaigns, OpGetAdGroups, OpGetCreatives, OpGetKeywords, and OpFindListing,
  // which has no request here and fails) sign in first. OpSignIn and OpSignOut fail
  // with "Error: Could not connect to SE."; every other op fails without a text.
  bool Execute(int op) override;
  // Account by account; an item without a keyword id fails "Keyword(s) not found in this
  // account."; a failed change shows "Bid change failed." and ends the run.
  ChangePolicy ChangeRules() const override;
  // The engine's public search page for the keyword.
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

  int IsLoggedIn() const { return loggedIn_; }
  const std::string& GetAuthToken() const { return authToken_; }

 protected:
  int OwnBidOp() const override { return OpGetAdGroup; }

 private:
  using Reader = std::function<int(const XmlReply&, const HttpReply&)>;

  bool SignIn();
  // Signs in unless the item is signed in already (OpLogin).
  bool SignInOnce();
  // Sends one operation element to an API service, signing in first, and once more
  // after a fresh sign-in when the token was refused. `changesEngine`: see HttpRequest.
  bool CallApi(const char* service, const std::string& operation, const Reader& reader,
               bool changesEngine = false);
  int SendSoap(const char* service, const std::string& operation, const Reader& reader,
               bool changesEngine, bool& tokenRefused);
  // Forgets the token in force, here and in the process's cache.
  void DropToken();

  bool CheckRank();
  bool GetAdGroupBid();
  bool SetBid();
  bool GetCampaigns();
  bool GetAdGroups();
  bool GetCreatives();
  bool GetKeywords();
  // Fetches the records that belong to the first selected record of `selection` (whose
  // flag it clears) and appends them to `into`.
  template <typename Selection, typename Records, typename Convert>
  bool FetchForSelected(Selection& selection, Records& into, const char* service,
                        std::string (*operation)(const std::string&), Convert convert);

  std::string authToken_;
  int loggedIn_ = 0;
};

}  // namespace halvory

#pragma once
// FindWhat: a public XML search feed (GET "/bin/findwhat.dll?getresults...") gives the
// landscape of a keyword as `record` elements; an account-management interface over
// https works in sessions: a form POST signs in with the advertiser's user name and
// password and the program's manager credentials and answers a session id, which every
// later GET carries as `session_var` (keyword list, listings, single keyword change)
// until the logout.
//
// A change names the keyword by the engine's term id and web site id: an item without
// them refreshes them from the account's keyword list before its change is queued
// (OpFindListing: sign in, listings, keyword list, sign out). At most seven refreshes run
// at once across the threads and running copies of the program. A change run signs in
// once per account and hands the session to every item of that account.

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/request_owner.h"
#include "platform/named.h"

namespace halvory {

namespace findwhat {

// The search feed, the account-management interface, the public search page.
inline constexpr Endpoint kFeedHost{"findWhatFeed", Scheme::kHttp};
inline constexpr Endpoint kAccountHost{"findWhatAccount", Scheme::kHttps};
inline constexpr Endpoint kSearchHost{"findWhatSearch", Scheme::kHttp};

// "EngineTools" settings of the class: identifiers with built-in values, and the secrets
// the program does not carry (the manager credentials as a form-encoded text).
inline constexpr const char* kAffiliateId = "affiliateId";
inline constexpr const char* kDefaultAffiliateId = "61847";
inline constexpr const char* kClientAddress = "clientAddress";
inline constexpr const char* kDefaultClientAddress = "192.0.2.10";
inline constexpr const char* kAccessToken = "accessToken";
inline constexpr const char* kManagerCredentials = "managerCredentials";

// The named semaphore of the keyword-id refreshes and its slots.
inline constexpr const char* kIdRefresher = "FindWhatIdRefresher";
inline constexpr int kIdRefresherSlots = 7;

// The feed's query for a phrase, every value percent-encoded.
std::string FeedQuery(const std::string& keyword, const std::string& affiliateId,
                      const std::string& clientAddress, const std::string& accessToken);
// The sign-in form: user name and password percent-encoded, then the manager credentials
// as they are (already form-encoded).
std::string SignInForm(const std::string& userName, const std::string& password,
                       const std::string& managerCredentials);

struct SignInReply {
  bool accepted = false;
  std::string message;     // authorization_message, as shown; empty when none came
  std::string sessionKey;  // session_var; empty when none came
};

// The sign-in reply: a `login` element with success_code ("1": accepted),
// authorization_message and session_var. Without `login` it fails with "Error: Incomplete
// Response from SE.", with an empty one with "Error: Missing data from SE.", with a
// session_var that is not a value the program keeps (see ReplyText::ValueFor) with
// "Error: Corrupt data from SE." and nothing in `reply`. The result is 1 only when the
// sign-in was accepted.
int ReadSignIn(RequestOwner& item, std::string_view body, SignInReply& reply);

struct Record {
  double bid = 0.0;
  std::string url;  // as a landscape compares it (see ReplyText::Compared)
};

// The feed reply: the first `result` must have status "OK" ("Error: No status.", "Error:
// Status not OK."); then the `record` elements with url and bidprice, in reply order, at
// most one landscape's worth ("Error: No Listings for this keyword phrase." without any).
int ReadFeed(RequestOwner& item, std::string_view body, std::vector<Record>& records);

struct TermIds {
  bool listed = false;  // the reply listed keywords
  bool found = false;   // one of them is the item's
  std::string websiteUrl;
  std::string websiteId;
  std::string termId;
};

// The keyword list of a refresh: the first `keyword` whose term_singular is the item's
// keyword exactly, whose web site's URL contains the item's domain and that has a
// term_id. Fails with "Error: Missing data from SE." without any `website`, "Error: No
// Listings for this keyword phrase." without any `keyword`, "Error: Corrupt data from
// SE." when the keyword's URL, web site id or term id is not a value the program keeps
// (`ids` then empty); and, without a status text, when no keyword is the item's.
int ReadTermIds(RequestOwner& item, std::string_view body, const std::string& keyword,
                const std::string& domain, TermIds& ids);

// The values of one keyword for its record, each as ReplyText::RecordValue gives it.
struct ImportedTerm {
  std::string keyword;
  std::string domain;  // the web site's URL, the replacement text in place of its marker
  std::string websiteId;
  std::string termId;
  bool refusedValue = false;  // one of them is not a value the program keeps
};

// The keyword list of an import: every `keyword` with a known web site, a text and a term
// id. A web site URL without a scheme gets "http://" in front; a "$(idreplace)$" in it
// becomes the keyword's url_replace. Fails with "Error: Missing data from SE." without
// any `website` or `keyword`.
int ReadImport(RequestOwner& item, std::string_view body, std::vector<ImportedTerm>& terms);

}  // namespace findwhat

class BumpFindWhat : public TableBump {
 public:
  explicit BumpFindWhat(const Bump& source);

  ChangePolicy ChangeRules() const override;
  // OpCheckRank: the feed. OpSignIn: a session into sessionKey; a refusal shows the
  // engine's message. OpFindListing: the refresh of the item's term id, web site id and
  // domain, in a session of its own; "Keyword(s) not found in this account." when the list
  // came without the item's keyword, else the failed step's own text. OpSetBid: the change
  // in the session of sessionKey, made once the engine took it with a 2xx status.
  // OpSignOut: ends that session. OpGetKeywords: the account's keywords into keywordList,
  // in a session of its own. Other ops fail.
  bool Execute(int op) override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool CheckRank();
  bool SignIn();
  bool SignOut();
  bool RefreshIds();
  bool SetBid();
  bool FetchKeywords();
  // "session_var=" and the item's session key, percent-encoded.
  std::string Session() const;
  // A GET of the account interface: the page under the interface's folder, with its query.
  bool SendInSession(const std::string& pageAndQuery, const ReplyParser& parser,
                     bool changesEngine = false);
  // Signs out and keeps the status text of what went before when that fails.
  void EndSession();

  platform::NamedSemaphore idRefresher_{findwhat::kIdRefresher, findwhat::kIdRefresherSlots};
};

}  // namespace halvory

#pragma once
// Enhance: a public XML search feed (GET "/xmlv4.aspx?Q=") gives the landscape of a
// keyword as LINK elements; a keyword web service on the account-management site (https)
// lists the account's keywords with the engine's number of each ("KeywordList") and sets
// a bid by that number ("UpdateBidByNumberKeyword"); a SOAP account service (https)
// answers "listAccounts" with the account's keywords for the import. Requests to the
// keyword service carry the program's partner credentials in front of the advertiser's.
//
// A change is addressed by the keyword's number: an item without one looks it up in the
// account's keyword list before its change is queued (OpFindListing).

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/reply_text.h"
#include "engine/request_owner.h"

namespace halvory {

namespace enhance {

// The search feed, the keyword service, the account service, the public search page.
inline constexpr Endpoint kFeedHost{"enhanceFeed", Scheme::kHttp};
inline constexpr Endpoint kAccountHost{"enhanceAccount", Scheme::kHttps};
inline constexpr Endpoint kServiceHost{"enhanceService", Scheme::kHttps};
inline constexpr Endpoint kSearchHost{"enhanceSearch", Scheme::kHttp};

// "EngineTools" settings of the class: the partner's user name (an identifier with a
// built-in value) and its password (a secret the program does not carry).
inline constexpr const char* kPartnerUsername = "partnerUsername";
inline constexpr const char* kDefaultPartnerUsername = "tuvessa";
inline constexpr const char* kPartnerPassword = "partnerPassword";

inline constexpr const char* kKeywordService = "/accountmanagement/keyword.asmx/";
inline constexpr const char* kAccountServicePath = "/services/AccountWebService";

struct Credentials {
  std::string partnerUser;
  std::string partnerPassword;
  std::string userName;
  std::string password;
};

// The keyword service's query head: partner and company credentials, each value
// percent-encoded, so that no value can add a field of its own.
std::string CredentialsQuery(const Credentials& credentials);

// The account service's "listAccounts" document for the account, with the values
// XML-escaped; `accountNamespace` is the service's namespace URI.
std::string ListAccountsDocument(const std::string& accountNamespace, const std::string& userName,
                                 const std::string& password);

struct Link {
  double bid = 0.0;
  std::string url;  // as a landscape compares it (see ReplyText::Compared)
};

// The feed reply: the LINK elements with SITE_URL and BID, in reply order, at most one
// landscape's worth. An escaped ampersand left in a SITE_URL ("&amp;") becomes a plain one.
// Fails with "Error: Incomplete Response from SE." without any LINK.
int ReadLinks(RequestOwner& item, std::string_view body, std::vector<Link>& links);

struct AccountKeyword {
  ReplyText url;
  ReplyText keyword;
  ReplyText number;  // the engine's numberkeyword
};

// A keyword list (the keyword service's and the account service's): the KEYWORD_LIST
// elements with url, keyword and numberkeyword, in reply order. Without any KEYWORD_LIST
// it fails with `noneText`.
int ReadKeywordList(RequestOwner& item, std::string_view body, const char* noneText,
                    std::vector<AccountKeyword>& keywords);

// The entry that stands for a keyword: the last whose keyword equals it exactly; null
// when none does.
const AccountKeyword* FindKeywordNumber(const std::vector<AccountKeyword>& keywords,
                                        const std::string& keyword);

}  // namespace enhance

class BumpAhha : public TableBump {
 public:
  explicit BumpAhha(const Bump& source);

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  // OpCheckRank: the feed. OpFindListing: the item's keyword number from the account's
  // keyword list; succeeds only when this call found it ("Keyword(s) not found in this
  // account." otherwise). OpSetBid: the update, made once the engine took it with a 2xx
  // status. OpGetKeywords: the account service's keywords into keywordList. The account
  // steps (OpSignIn, OpSignOut and the like) have nothing to do; other ops fail.
  bool Execute(int op) override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool CheckRank();
  bool FindKeywordNumber();
  bool SetBid();
  bool FetchKeywords();
  // False with "Error: Missing setting ..." when the partner password is not set.
  bool TakeCredentials(enhance::Credentials& credentials);
  // The account's keyword list from the keyword service; `read` tells whether a reply
  // reached the reader.
  bool KeywordList(const enhance::Credentials& credentials,
                   std::vector<enhance::AccountKeyword>& keywords, bool& read);
};

}  // namespace halvory

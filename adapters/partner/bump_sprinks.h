#pragma once
// Sprinks: a public keyword lookup (GET "/xml.xml?k=<keyword>", or "g=" for a keyword that
// begins with "cuni ") gives the landscape; an account transaction interface over https
// takes one XML document per request, posted as the form field "xml": a Request of a
// login transaction (user name, password, the program's tool id) followed by "get
// listings" or "update listing". There is no session: every document logs in anew.
//
// A change needs the listing's bid id: an item without one looks it up in the account's
// listings before its change is queued (OpFindListing).

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/reply_text.h"
#include "engine/request_owner.h"

namespace halvory {

namespace sprinks {

// The keyword lookup, the transaction interface, the public search page.
inline constexpr Endpoint kLookupHost{"sprinksLookup", Scheme::kHttp};
inline constexpr Endpoint kTransactionHost{"sprinksXml", Scheme::kHttps};
inline constexpr Endpoint kSearchHost{"sprinksSearch", Scheme::kHttp};

// The lookup's query for a keyword: "g=" and the rest after a leading "cuni ", else "k="
// and the whole keyword, percent-encoded.
std::string LookupQuery(const std::string& keyword);

struct LoginValues {
  std::string userName;
  std::string password;
  std::string toolId;
};

// The transaction documents, every value XML-escaped, each ending in one blank.
std::string GetListingsDocument(const LoginValues& login);
std::string UpdateListingDocument(const LoginValues& login, const std::string& bidId,
                                  double bid);

struct LookupListing {
  double bid = 0.0;
  std::string displayUrl;  // as a landscape compares it (see ReplyText::Compared)
};

// The lookup reply: the Items with DisplayUrl and Bid (a later child of a name replaces an
// earlier one; leading "$" signs are not part of the bid), in reply order. The reply's
// bare XML declaration is taken as naming UTF-16. Fails with "Error: Missing data from
// SE." without any Item.
int ReadLookup(RequestOwner& item, std::string_view body, std::vector<LookupListing>& listings);

struct AccountListing {
  ReplyText url;
  ReplyText keyword;
  ReplyText bidId;
};

// The "get listings" reply: the Items with Url, Keyword and BidId. Fails with "Error:
// Missing data from SE." without any Item.
int ReadListings(RequestOwner& item, std::string_view body, std::vector<AccountListing>& listings);

// The listing of the account that stands for a keyword: the first whose Keyword equals
// it, one whose Url matches the domain (see the decision's own-listing test) before any
// other; null when none does.
const AccountListing* FindListing(const std::vector<AccountListing>& listings,
                                  const std::string& keyword, const std::string& domain);

}  // namespace sprinks

class BumpSprinks : public TableBump {
 public:
  explicit BumpSprinks(const Bump& source);

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  // OpCheckRank: the lookup. OpFindListing: the item's bid id from the account's
  // listings. OpSetBid: the update, made once the engine took it with a 2xx status.
  // OpGetKeywords: every listing of the account into keywordList. OpSignIn and OpSignOut
  // fail with "Error: Could not connect to SE." and send nothing; every other op fails
  // and leaves the status text alone.
  bool Execute(int op) override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool CheckRank();
  bool FindListing();
  bool SetBid();
  bool FetchKeywords();
  // Posts a transaction document; `read` tells whether a reply reached the reader.
  // `changesEngine`: see HttpRequest.
  bool Post(const std::string& document, const ReplyParser& parser, bool* read = nullptr,
            bool changesEngine = false);
  sprinks::LoginValues Login() const;
};

}  // namespace halvory

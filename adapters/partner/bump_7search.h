#pragma once
// 7Search: one account-management script, "manage.aspx", asked by GET with every value in
// the query. Its action 1 gives the landscape of a keyword, 2 a page of the account's
// keywords (continued at the reply's nextOffset), 3 changes the bid of one listing. The
// account password never travels: each request carries `ph`, the SHA-1 of the robot id and
// the password in lower case. Every reply is a small document with a `code` (0: success)
// and, on a refusal, a `msg`.
//
// The own listing is the one whose listing id (urlID) is the item's keywordId, which the
// keyword import stores with each keyword.

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/reply_text.h"
#include "engine/request_owner.h"

namespace halvory {

namespace sevensearch {

// The script's host and the public search page.
inline constexpr Endpoint kManageHost{"7searchXml", Scheme::kHttp};
inline constexpr Endpoint kSearchHost{"7searchSearch", Scheme::kHttp};
inline constexpr const char* kManagePath = "/halvory/manage.aspx";
inline constexpr int kPageSize = 200;

// The request digest: SHA-1 of the robot id followed by the password, lower-cased, as 40
// lower-case hexadecimal digits. The text is lower-cased and digested as Windows-1252
// bytes when every character has one, else as UTF-8 with ASCII letters lower-cased.
std::string RequestDigest(const std::string& robotId, const std::string& password);

struct Listing {  // texts as a landscape compares them (see ReplyText::Compared)
  double bid = 0.0;
  std::string url;
  std::string urlId;
};

// The rankings reply (action 1): the `result` elements that carry rank, url, urlID and bid,
// in reply order, at most one landscape's worth. Fails on a refusal, without `result`,
// and when the reply is corrupt.
int ReadRankings(RequestOwner& item, std::string_view body, std::vector<Listing>& listings);

// The change reply (action 3): accepted when its code is 0.
int ReadChangeResult(RequestOwner& item, std::string_view body);

struct Term {
  ReplyText url;
  ReplyText value;  // the keyword
  ReplyText urlId;
  double bid = 0.0;
};

struct TermPage {
  std::vector<Term> terms;  // the complete `term` elements, in reply order
  std::string nextOffset;   // empty on the last page
};

// A keyword page (action 2). Its code is not read; a page without `term` elements fails
// with "Error: No Listings for this keyword phrase.", one whose offset of the next page
// is not a value the program keeps with "Error: Corrupt data from SE.".
int ReadTerms(RequestOwner& item, std::string_view body, TermPage& page);

}  // namespace sevensearch

class Bump7Search : public TableBump {
 public:
  explicit Bump7Search(const Bump& source);

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  // OpCheckRank, OpSetBid and OpGetKeywords are requests; the account steps (OpSignIn, 7,
  // OpOpenBidPage, 10, OpSignOut) have nothing to do and succeed; other ops fail.
  // A keyword download asks for the first page while keywordList is empty, then for the
  // page at nextOffset; after the last page the next call sends nothing and fails.
  bool Execute(int op) override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool Send(int op);

  // Continuation of the running keyword download; used by the download's thread only.
  std::string nextOffset_;
};

}  // namespace halvory

#pragma once
// BrainFox: an XML search feed, asked by GET with the program's partner id in its path,
// gives the landscape of a keyword; the same feed over https, asked with the account's
// user name and password, gives the account's keywords; the management script
// "manage.cgi" (action changebid, https) sets the bid of a keyword. Bids run in steps of
// 0.001: money texts have three decimals and the decision compares thousandths.

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/reply_list.h"
#include "engine/request_owner.h"

namespace halvory {

namespace brainfox {

// The search feed, the account feed with the management script, the public search page.
inline constexpr Endpoint kFeedHost{"brainFoxFeed", Scheme::kHttp};
inline constexpr Endpoint kAccountHost{"brainFoxAccount", Scheme::kHttps};
inline constexpr Endpoint kSearchHost{"brainFoxSearch", Scheme::kHttp};

struct Link {
  int place = 0;
  double bid = 0.0;
  ReplyTextView url;  // among the list's texts
};

// The search reply: the `link` elements with url, place and bid (a later child of a name
// replaces an earlier one), in reply order. The reply's bare XML declaration is taken as
// naming UTF-16. Fails with "Error: Missing data from SE." without any `link`.
int ReadLinks(RequestOwner& item, std::string_view body, ReplyList<Link>& links);

struct AccountKeyword {
  ReplyText keyword;
  ReplyText url;
};

// The keyword reply: the `link` elements with url and keyword. Fails with "Error:
// Incomplete Response from SE." without any `link`.
int ReadAccountKeywords(RequestOwner& item, std::string_view body,
                        std::vector<AccountKeyword>& keywords);

}  // namespace brainfox

class BumpBrainFox : public TableBump {
 public:
  explicit BumpBrainFox(const Bump& source);

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  // OpCheckRank, OpSetBid and OpGetKeywords are requests; the account steps (OpSignIn, 7,
  // OpOpenBidPage, 10, OpSignOut) have nothing to do and succeed; other ops fail.
  // A bid change is made once the engine took the request with a 2xx status.
  bool Execute(int op) override;
  // The engine's own line: the time of day only, two decimals, ending with the status,
  // in the layout of Settings/logBidsType; no header.
  void LogBid() override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool Send(int op);
};

}  // namespace halvory

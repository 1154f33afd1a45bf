#pragma once
// The Espotting query interface as the SE, DK and NO markets speak it: HTTPS GETs under
// "/<cc>/" on the one query host whose query strings carry everything, answered by a
// small XML document, or for a bid change by a text whose first character tells success.
// Nothing here sends a request or touches a bid item. Every query value is
// percent-encoded.

#include <string>
#include <string_view>
#include <vector>

#include "engine/reply_list.h"
#include "engine/xml_reply.h"

namespace halvory::espotting {

// Endpoint key of the query host, shared by the three markets; reached over https.
inline constexpr char kQueryHostKey[] = "espottingQuery";

inline constexpr char kNoCampaigns[] = "Error: No campaigns for this account.";

struct QueryValues {
  std::string country;  // the market's path segment: "dk", "no", "se"
  std::string partnerId;
  std::string advertiserId;  // the item's user name
  std::string password;
  std::string keyword;
  std::string keywordId;  // the listing's target URL
  int bidCents = 0;
};

// Paths and queries after the host.
std::string SearchPath(const QueryValues& v);
std::string ChangeBidPath(const QueryValues& v);
// The first page without a marker ("&Direction=0"), a later one from the marker of the
// last keyword received ("&Direction=1&MileStoneRecord=...").
std::string KeywordPagePath(const QueryValues& v, bool firstPage, const std::string& marker);

struct SearchResult {
  int position = 0;  // the engine's POS
  double cost = 0.0;
  ReplyTextView url;  // among the list's texts
};
// The RESULT elements that carry a POS, a URL and a COST, in reply order, in place of
// what `results` held.
void ReadSearchResults(const XmlReply& reply, ReplyList<SearchResult>& results);
bool HasSearchResults(const XmlReply& reply);

// A change went through: the reply begins with "1".
bool IsChangeAccepted(std::string_view body);

struct PageKeyword {
  ReplyText term;
  ReplyText targetUrl;  // becomes the keyword id
  ReplyText domain;     // the campaign's display URL, else its target URL
  bool hasBid = false;
  double bid = 0.0;
};
struct KeywordPage {
  bool hasResponse = false;
  bool hasCampaigns = false;
  ReplyText marker;  // LastRecord, else MileStoneRecord of the Response
  std::vector<PageKeyword> keywords;
};
KeywordPage ReadKeywordPage(const XmlReply& reply);

}  // namespace halvory::espotting

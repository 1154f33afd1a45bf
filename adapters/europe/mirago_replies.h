#pragma once
// Readers of the Mirago manage interface's replies. Every reply is an AccountResponse
// document; the account envelope and then the op's response element below it must say
// success="true". Each reader returns 1 when the reply is read, or 0 with the item's
// status text saying why not:
//   "Error: Corrupt data from SE."         the reply is not one well-formed document
//   "Error: Incomplete Response from SE."  an envelope element is missing
//   "Error: Missing data from SE."         its success attribute is missing, or the reply
//                                          holds no Position (no Keyword) element
//   prefix + reason                        the engine refused: a success other than
//                                          "true"; the prefix alone without a reason
// What a reply carries is returned; the adapter stores it.

#include <string>
#include <string_view>
#include <vector>

#include "adapters/europe/mirago_market_table.h"
#include "engine/reply_list.h"
#include "engine/request_owner.h"

namespace halvory::mirago {

inline constexpr const char* kTopBidsAccountPrefix = "(gk)SE:";
inline constexpr const char* kTopBidsPrefix = "(gtb)SE:";
inline constexpr const char* kKeywordsPrefix = "(gk)SE:";
inline constexpr const char* kBidChangePrefix = "(sl)SE:";

struct TopBid {
  int rank = 0;
  double bid = 0.0;
  ReplyTextView url;  // among the list's texts
};

// The GetTopBids reply: the Position elements that carry rank, url and bid, in reply
// order; elements lacking one of them are left out.
int ReadTopBids(RequestOwner& item, std::string_view body, ReplyList<TopBid>& bids);

struct KeywordEntry {
  ReplyText key;
  ReplyText id;
  ReplyText campaignId;
  ReplyText domain;  // the market's URL rule (MiragoMarket::requiredUrl)
};

struct KeywordPage {
  std::vector<KeywordEntry> keywords;  // the complete Keyword elements, in reply order
  int elements = 0;                    // every Keyword element of the reply
  // The engine took the request and the page held no Keyword element: the account's
  // keywords have run out (the reader's result is 0 with "Error: Missing data from SE.").
  bool ended = false;
};

// One GetKeywords page. A Keyword element needs key, id, campaignid and the market's
// required URL attribute; one without them is counted in `elements` but gives no entry.
int ReadKeywordPage(RequestOwner& item, std::string_view body, const MiragoMarket& market,
                    KeywordPage& page);

// The reply to a Keyword modify request: the account envelope alone.
int ReadBidChange(RequestOwner& item, std::string_view body);

}  // namespace halvory::mirago

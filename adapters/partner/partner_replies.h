#pragma once
// Readers of the partner XML dialect's replies. Each returns 1 when the reply is read, or
// 0 with the item's status text saying why not:
//   "Error: Corrupt data from SE."         the reply is not one well-formed document
//   "Error: Incomplete Response from SE."  a response element the engine must send is missing
//   "Error: Missing data from SE."         its success attribute, or every listing, is missing
//   prefix + reason                        the engine refused: a success other than "true";
//                                          the prefix alone when the engine gave no reason
// The item itself is not touched otherwise: what a reply carries is returned, and the
// adapter stores it.

#include <string>
#include <string_view>
#include <vector>

#include "adapters/partner/partner_dialect.h"
#include "engine/reply_list.h"
#include "engine/request_owner.h"

namespace halvory::partner {

struct PositionEntry {
  int rank = 0;
  double bid = 0.0;
  std::string_view url;  // among the list's texts
};

// The landscape reply: the Position elements that carry rank, url and bid, in reply
// order; elements lacking one of them are left out.
int ReadPositions(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                  ReplyList<PositionEntry>& positions);

struct KeywordEntry {
  std::string phrase;
  std::string id;  // the engine's keyword id; empty where the engine sends none
  std::string url;
  std::string geo;  // Mamma's geo; empty when absent
};

struct KeywordPage {
  std::vector<KeywordEntry> keywords;  // the complete Keyword elements, in reply order
  int elements = 0;                    // every Keyword element of the reply
  bool ended = false;                  // the engine's reply without Keyword elements
};

// A keyword reply (a page, or the whole list). A Keyword element needs phrase, url and the
// engine's id attribute; one without them is counted in `elements` but gives no entry.
int ReadKeywords(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                 KeywordPage& page);

// The reply to a key request: the value of its first Key element. A reply whose
// declaration names no encoding is read as UTF-8.
int ReadKey(RequestOwner& item, std::string_view body, std::string& key);

// The reply to a bid change. `refused`, when given, tells whether the engine refused the
// change (a success other than "true").
int ReadSetKeyword(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                   bool* refused = nullptr);
// Whether the reply to a bid change is a refusal the family's documents state, read in
// the bytes that arrived, whether they are a whole document the parser accepts or not (cut
// off, with a document type, in an encoding the parser refuses): the first start tag of
// an element of the setKeywordReply rules carries a success attribute, arrived whole, whose
// value is not a true one ("true" in any case, or "1"). Then the item's status text is the
// refusal prefix and the engine's reason (as the parser reads it when it accepts the
// body); otherwise the item is not touched.
bool ReadChangeRefusal(RequestOwner& item, const PartnerDialect& dialect, std::string_view body);

}  // namespace halvory::partner

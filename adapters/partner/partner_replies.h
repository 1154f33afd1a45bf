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
  ReplyTextView url;  // among the list's texts
};

// The landscape reply: the Position elements that carry rank, url and bid, in reply
// order; elements lacking one of them are left out.
int ReadPositions(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                  ReplyList<PositionEntry>& positions);

struct KeywordEntry {
  ReplyText phrase;
  ReplyText id;  // the engine's keyword id; empty where the engine sends none
  ReplyText url;
  ReplyText geo;  // Mamma's geo; empty when absent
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

// The reply to a key request: the value of its first Key element, which the item keeps
// and sends back ("Error: Corrupt data from SE." when it is not a value the program keeps,
// see ReplyText::ValueFor). A reply whose declaration names no encoding is read as UTF-8.
int ReadKey(RequestOwner& item, std::string_view body, std::string& key);

// The reply to a bid change. `refused`, when given, tells whether the engine refused the
// change (a success other than "true").
int ReadSetKeyword(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                   bool* refused = nullptr);
// Whether the reply to a bid change is a refusal the family's documents state. A body the
// parser accepts (which it read whole, see XmlReply::Parse) is read as the parsed document
// says: the first element of the setKeywordReply rules (in their order) that carries a
// success attribute whose value is not a true one ("true" in any case, or "1"). One it
// refuses (cut off, with a document type, in an encoding it is not given, not
// well-formed) is not read as markup at all (see ScanAttribute): it is a refusal unless it
// is read whole in the one encoding it is read in and every place that names success, in
// any reading of its bytes, is followed by '=' and a true value, or by what may still
// become one where the body ends; one read whole that names success nowhere is no
// refusal. Then the item's status text is the refusal prefix and the engine's reason (in
// a refused body, a reason whose closing quote arrived, written in the same tag as a
// success that is not true or in the document type's attribute list that gives that
// success as a default, or given as a default in another attribute list of that element;
// read as the encoding the body declares writes it), or "Error: Corrupt data from SE."
// where the body cannot be read whole and gives no reason; otherwise the item is not
// touched. (The status, as every status, is one line of a few hundred characters at most:
// see Bump::SetStatusText.)
bool ReadChangeRefusal(RequestOwner& item, const PartnerDialect& dialect, std::string_view body);

}  // namespace halvory::partner

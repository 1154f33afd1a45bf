/*
 * Builds each 7Search account request as a GET query, sends it, and reads the small XML reply into
 * the item. Send copies the item's fields once, builds the query with the RequestDigest `ph` value
 * in place of the password, and hands the reply body to one of three readers. ReadRankings and
 * ReadChangeResult first check the reply's `code` through Accepted; ReadTerms does not. A rank
 * check fills the landscape only when its reader ran and succeeded. A keyword page appends records
 * to keywordList and keeps the next page's offset in nextOffset_ for the following call.
 */
#include "adapters/partner/bump_7search.h"

#include <optional>
#include <utility>

#include "adapters/partner/sha1.h"
#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {
namespace sevensearch {
namespace {

constexpr const char* kRefusalPrefix = "(sr)SE: ";

// Lower case by the Windows-1252 rules: A-Z, the accented capitals 0xC0-0xDE (but the
// multiplication sign 0xD7), and S, OE and Z with caron and Y with diaeresis.
std::string Cp1252Lower(std::string bytes) {
  // Example: 'A' (0x41) becomes 0x61, 0xC9 becomes 0xE9, 0x8A becomes 0x9A and 0x9F becomes 0xFF;
  // 0xD7 and every byte outside these ranges stay as they are.
  for (char& c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
      c = static_cast<char>(byte + 0x20);
    else if (byte == 0x8A || byte == 0x8C || byte == 0x8E)
      c = static_cast<char>(byte + 0x10);
    else if (byte == 0x9F)
      c = static_cast<char>(0xFF);
  }
  return bytes;
}

// The reply's result code: only a code of exactly 0 accepts it. A refusal shows the
// engine's msg (the first sibling after the code that has one).
bool Accepted(RequestOwner& item, const XmlReply& reply) {
  // A `code` element without content, such as `<code/>`, counts as an incomplete reply and not as
  // a refusal.
  XmlNode code = reply.FirstElementByTagName("code");
  if (!code || !code.FirstChild()) {
    item.SetStatusText(texts::kIncompleteResponse);
    return false;
  }
  // The text is trimmed, so " 0 " accepts, while "00" or "-0" refuse.
  if (code.Text().Trimmed() == "0") return true;
  // The generic refusal is written first, so it remains when no sibling `msg` with content follows
  // `code`; a `msg` placed before `code` is never seen.
  item.SetStatusText(std::string(kRefusalPrefix) + "Error - reason unknown");
  for (XmlNode sibling = code.NextSibling(); sibling; sibling = sibling.NextSibling()) {
    if (sibling.Name() == "msg" && sibling.FirstChild()) {
      item.SetStatusText(kRefusalPrefix + sibling.Text().Shown());
      break;
    }
  }
  return false;
}

}  // namespace

std::string RequestDigest(const std::string& robotId, const std::string& password) {
  const std::string text = robotId + password;
  std::optional<std::string> cp1252 = platform::Utf8ToCp1252(text);
  // Both paths digest lower-case text. When the text cannot be converted to Windows-1252, the
  // UTF-8 bytes are digested with only their ASCII letters lowered.
  return Sha1Hex(cp1252 ? Cp1252Lower(std::move(*cp1252)) : platform::AsciiLower(text));
}

int ReadRankings(RequestOwner& item, std::string_view body, std::vector<Listing>& listings) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    if (!Accepted(item, reply)) return 0;
    XmlNodeList results = reply.ElementsByTagName("result");
    // An accepted reply without any `result` fails here and leaves `listings` as it was, because
    // the list is cleared only after this check.
    if (results.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    listings.clear();
    for (const XmlNode& result : results) {
      // Entries keep reply order, with no sorting by rank. `rank` must be present for an entry to
      // count, but its value is not stored.
      if (listings.size() >= kLandscapeSize) break;
      ChildValues values(result, {"rank", "url", "urlID", "bid"}, ChildScan::kUntilComplete);
      // A `result` that lacks any of the four children is skipped without failing the reply.
      if (!values.Complete()) continue;
      listings.push_back({values[3].AsDouble(), values[1].Compared(), values[2].Compared()});
    }
    return 1;
  });
}

int ReadChangeResult(RequestOwner& item, std::string_view body) {
  return ParseXmlReply(item, body,
                       [&](const XmlReply& reply) { return Accepted(item, reply) ? 1 : 0; });
}

int ReadTerms(RequestOwner& item, std::string_view body, TermPage& page) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // No `code` is checked here, so a refused request that lists no `term` shows as "no listings".
    XmlNodeList terms = reply.ElementsByTagName("term");
    if (terms.empty()) {
      item.SetStatusText(texts::kNoListings);
      return 0;
    }
    // The page is reset only after terms were found, so a failing reply leaves the caller's page
    // untouched.
    page = {};
    for (const XmlNode& term : terms) {
      ChildValues values(term, {"url", "value", "urlID", "bid"}, ChildScan::kUntilComplete);
      if (!values.Complete()) continue;
      page.terms.push_back({values[0], values[1], values[2], values[3].AsDouble()});
    }
    // The offset is sent back for the next page: one the program cannot keep ends here.
    XmlNode next = reply.FirstElementByTagName("nextOffset");
    // A reply without offset text is the last page, and nextOffset stays empty.
    if (!next.FirstChild()) return 1;
    std::optional<std::string> offset = next.Text().ValueFor(item);
    // The page fails, but its terms are already filled; Send discards them, because it returns as
    // soon as the reader fails.
    if (!offset) return 0;
    page.nextOffset = std::move(*offset);
    return 1;
  });
}

}  // namespace sevensearch

using namespace sevensearch;

Bump7Search::Bump7Search(const Bump& source) : TableBump(source, *FindEngine(28)) {}

const EnginePolicy& Bump7Search::Policy() const {
  return kSevenSearchPolicy;
}

ChangePolicy Bump7Search::ChangeRules() const {
  ChangePolicy policy = DefaultChangePolicy(28);
  policy.accountsWithoutRequest = true;
  policy.keywordPaging = KeywordPaging::UntilFirstFailure;
  return policy;
}

bool Bump7Search::Execute(int op) {
  static constexpr OpRow<Bump7Search> kOps[] = {
      {OpCheckRank, &Bump7Search::Send},
      {OpSetBid, &Bump7Search::Send},
      {OpGetKeywords, &Bump7Search::Send},
  };
  return RunOp(*this, op, {kOps, kSessionFreeSteps<Bump7Search>}, OpOutcome::kFails);
}

bool Bump7Search::Send(int op) {
  struct Values {
    std::string robotId, account, password, keyword, keywordId;
    double newBid = 0.0;
    bool firstPage = true;
  };
  // All fields are copied in one WithResults call. firstPage is true while keywordList is still
  // empty, that is, before any page has been stored.
  Values v = WithResults([&] {
    return Values{toolId, userName, password, keyword, keywordId, newBid, keywordList.empty()};
  });
  if (op == OpGetKeywords) PostKeywordProgress();
  // Every value is percent-encoded, so none can add a field of its own.
  const std::string head = "robotid=" + UrlEncode(v.robotId) +
                           "&accountid=" + UrlEncode(v.account);
  // Only the digest travels, never the password itself.
  const std::string digest = "&ph=" + RequestDigest(v.robotId, v.password);
  std::string query;
  std::string offsetSent;
  switch (op) {
    case OpCheckRank:
      query = head + "&actionid=1&term=" + UrlEncode(v.keyword) + digest;
      break;
    case OpSetBid:
      query = head + "&actionid=3&urlid=" + UrlEncode(v.keywordId) +
              "&term=" + UrlEncode(v.keyword) + platform::Format("&bid=%0.2f", v.newBid) + digest;
      break;
    default:  // OpGetKeywords
      // The first page resets the continuation. On a later call, an empty nextOffset_ means the
      // previous page was the last one, so nothing is sent and the download is marked as ended.
      if (v.firstPage) {
        nextOffset_.clear();
      } else if (nextOffset_.empty()) {
        // The last page has been read: nothing more to ask for.
        SetStatusText(texts::kCouldNotConnect);
        MarkKeywordsEnded();
        return false;
      }
      offsetSent = nextOffset_;
      query = head + platform::Format("&actionid=2&maxcount=%d", kPageSize) +
              (offsetSent.empty() ? "" : "&offset=" + UrlEncode(offsetSent)) + digest;
      break;
  }

  HttpRequest request;
  request.url = EndpointUrl(kManageHost, std::string(kManagePath) + "?" + query);
  request.resultWhenStopped = 1;
  request.changesEngine = op == OpSetBid;
  switch (op) {
    case OpCheckRank: {
      std::vector<Listing> listings;
      // A nonzero `ok` does not by itself show that the reader ran, so the landscape is written
      // only when both hold.
      bool read = false;
      const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
        read = true;
        return ReadRankings(*this, reply.body, listings);
      });
      if (ok && read) {
        FillLandscape([&](LandscapeWriter& writer) {
          for (Listing& listing : listings)
            writer.Append(listing.bid, listing.url, listing.urlId);
        });
      }
      return ok != 0;
    }
    case OpSetBid:
      return SendEngineRequest(*this, request, [&](const HttpReply& reply) {
               return ReadChangeResult(*this, reply.body);
             }) != 0;
    default: {
      TermPage page;
      bool read = false;
      // The offset is cleared before sending. A failed or unread page therefore leaves it empty,
      // and the next call ends the download instead of asking for the same offset again.
      nextOffset_.clear();
      const int ok = SendEngineRequest(*this, request, [&](const HttpReply& reply) {
        read = true;
        return ReadTerms(*this, reply.body, page);
      });
      if (!ok || !read) return ok != 0;
      // A page longer than the 200 entries requested is rejected whole, and nothing is appended.
      if (page.terms.size() > static_cast<size_t>(kPageSize)) {  // more than it asked for
        SetStatusText(texts::kCorruptData);
        return false;
      }
      // An offset that repeats the one just sent would ask for the same page for ever.
      if (page.nextOffset != offsetSent) nextOffset_ = std::move(page.nextOffset);
      WithResults([&] {
        for (Term& term : page.terms) {
          keywordList.push_back(NewKeywordRecord(term.value, term.url, term.urlId));
          keywordList.back()->bidMax = term.bid;  // the listing's bid as it stands
        }
      });
      return true;
    }
  }
}

std::string Bump7Search::GetRankCheckUrl() const {
  // The rank check points at the public search page for the item's keyword.
  return GetSearchUrl();
}

std::string Bump7Search::GetSearchUrl() const {
  return EndpointUrl(kSearchHost, "/scripts/search.asp?qu=" + QueryEncode(GetKeyword()));
}

}  // namespace halvory

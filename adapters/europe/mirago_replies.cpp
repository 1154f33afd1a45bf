/*
 * Reads the Mirago manage interface's replies. Each reader hands the body to ParseXmlReply, whose
 * callback checks the AccountResponse envelope and then the op's response element before it reads
 * any data. Results go into outputs the caller owns: ReadTopBids fills a ReplyList,
 * ReadKeywordPage fills a KeywordPage it resets first, and ReadBidChange checks the account
 * envelope alone.
 */
#include "adapters/europe/mirago_replies.h"

#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"

namespace halvory::mirago {
namespace {

constexpr const char* kAccountResponse = "AccountResponse";

// The account envelope, then the op's response element, each with its refusal prefix.
bool Accepted(RequestOwner& item, const XmlReply& reply, const char* accountPrefix,
              const char* response, const char* responsePrefix) {
  // Through && a refused account is reported with the account prefix, and the response element is
  // then never checked.
  return EnvelopeAccepts(item, reply.FirstElementByTagName(kAccountResponse), accountPrefix) &&
         EnvelopeAccepts(item, reply.FirstElementByTagName(response), responsePrefix);
}

}  // namespace

int ReadTopBids(RequestOwner& item, std::string_view body, ReplyList<TopBid>& bids) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // For GetTopBids the account envelope reports with the "(gk)SE:" prefix, while the response
    // element uses "(gtb)SE:".
    if (!Accepted(item, reply, kTopBidsAccountPrefix, "GetTopBidsResponse", kTopBidsPrefix))
      return 0;
    const XmlNodeList positions = reply.ElementsByTagName("Position");
    // bids is cleared only after this test, so a reply without positions leaves the previous list
    // untouched.
    if (positions.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    bids.clear();
    for (const XmlNode& position : positions) {
      if (!HasAllAttributes(position, {"rank", "url", "bid"})) continue;
      // The url text is stored through bids.Keep, so the entry's view stays valid as long as the
      // list.
      bids.push_back({position.Attribute("rank").AsInt(), position.Attribute("bid").AsDouble(),
                      bids.Keep(position.Attribute("url"))});
    }
    return 1;
  });
}

int ReadKeywordPage(RequestOwner& item, std::string_view body, const MiragoMarket& market,
                    KeywordPage& page) {
  // The reset means an early failure leaves elements at 0 and ended false.
  page = {};
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    if (!Accepted(item, reply, kKeywordsPrefix, "GetKeywordsResponse", kKeywordsPrefix)) return 0;
    const XmlNodeList elements = reply.ElementsByTagName("Keyword");
    // ended is set only after both envelopes accepted the request, so a refusal is never taken for
    // the end of the keywords.
    if (elements.empty()) {
      page.ended = true;
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    // elements counts every Keyword element before incomplete ones are filtered out.
    page.elements = static_cast<int>(elements.size());
    for (const XmlNode& element : elements) {
      if (!HasAllAttributes(element, {"key", "id", "campaignid", market.requiredUrl})) continue;
      ReplyText domain = element.Attribute(market.requiredUrl);
      // For the uk row, an empty displayurl takes the clickurl value as the domain.
      if (domain.empty()) domain = element.Attribute(market.fallbackUrl);
      page.keywords.push_back({element.Attribute("key"), element.Attribute("id"),
                               element.Attribute("campaignid"), std::move(domain)});
    }
    return 1;
  });
}

int ReadBidChange(RequestOwner& item, std::string_view body) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // Reading the envelope is the whole reply: 1 when it accepts, else 0 with the status text it
    // set.
    return EnvelopeAccepts(item, reply.FirstElementByTagName(kAccountResponse), kBidChangePrefix)
               ? 1
               : 0;
  });
}

}  // namespace halvory::mirago

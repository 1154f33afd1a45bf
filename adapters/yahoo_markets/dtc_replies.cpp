// The DTC replies of the Yahoo market adapters. Every reply is a DTCResponse document:
// the envelope and then the op's response element must each say success="true"; any
// other value is a refusal, shown as the op's prefix and the engine's reason.

#include <optional>

#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/http/request.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"

namespace halvory {
namespace {

constexpr const char* kNotUsed = "not used";

// One record per element that has the required attribute, in document order, wherever
// the elements stand: the required one is the record's id, the optional one (empty when
// missing) a name only shown.
template <typename Record>
std::vector<std::unique_ptr<Record>> Records(const XmlReply& xml, const char* element,
                                             const char* required, const char* optional,
                                             std::string Record::*id, std::string Record::*name) {
  std::vector<std::unique_ptr<Record>> records;
  for (const XmlNode& node : xml.ElementsByTagName(element)) {
    if (!node.HasAttribute(required)) continue;
    auto record = std::make_unique<Record>();
    (*record).*id = node.Attribute(required).RecordValue(record->refusedValue);
    (*record).*name = node.Attribute(optional).Shown();
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

int BumpYahooMarket::ReadDtcReply(const HttpReply& reply, const char* responseElement,
                                  const char* prefix,
                                  int (BumpYahooMarket::*payload)(const XmlReply&)) {
  return ParseXmlReply(*this, reply.body, [&](const XmlReply& xml) {
    if (!EnvelopeAccepts(*this, xml.FirstElementByTagName("DTCResponse"), prefix)) return 0;
    if (!EnvelopeAccepts(*this, xml.FirstElementByTagName(responseElement), prefix)) return 0;
    return (this->*payload)(xml);
  });
}

int BumpYahooMarket::ReadMarketState(const XmlReply& xml) {
  const XmlNodeList listings = xml.ElementsByTagName("Listing");
  if (listings.empty()) {
    SetStatusText(texts::kNoListings);
    return 0;
  }
  FillLandscape([&](LandscapeWriter& writer) {
    for (const XmlNode& listing : listings) {
      if (writer.Count() >= kLandscapeSize) break;
      if (!listing.HasAttribute("rank") || !listing.HasAttribute("siteHost") ||
          !listing.HasAttribute("bid"))
        continue;
      const ReplyText domain =
          listing.HasAttribute("url") ? listing.Attribute("url") : listing.Attribute("siteHost");
      writer.Place(listing.Attribute("rank").AsInt(), listing.Attribute("bid").AsDouble(),
                   domain.Compared(), kNotUsed);
    }
  });
  return 1;
}

int BumpYahooMarket::ReadListings(const XmlReply& xml) {
  WithResults([&] { keywordIdValid = 0; });
  const XmlNodeList listings = xml.ElementsByTagName("Listing");
  if (listings.empty()) {
    SetStatusText(texts::kNoListings);
    return 0;
  }
  // Every listing is looked at: the last one of the keyword gives the id.
  const std::string phrase = GetKeyword();
  std::optional<ReplyText> found;
  for (const XmlNode& listing : listings) {
    if (!listing.HasAttribute("listingId") || !listing.HasAttribute("searchTerm")) continue;
    if (listing.Attribute("searchTerm") != phrase) continue;
    found = listing.Attribute("listingId");
  }
  if (!found) {
    SetStatusText(texts::kKeywordNotFound);
    return 0;
  }
  // The id is kept and sent back with every change: one it cannot keep stores nothing.
  std::optional<std::string> id = found->ValueFor(*this);
  if (!id) return 0;
  WithResults([&] {
    keywordId = std::move(*id);
    keywordIdValid = 1;
  });
  return 1;
}

int BumpYahooMarket::ReadBidTaken(const XmlReply&) {
  return 1;
}

int BumpYahooMarket::ReadAccountIds(const XmlReply& xml) {
  AccountList accounts =
      Records(xml, "Account", "id", "market", &Account::accountId, &Account::market);
  WithResults([&] { accountList = std::move(accounts); });
  return 1;
}

int BumpYahooMarket::ReadCategories(const XmlReply& xml) {
  CategoryList categories =
      Records(xml, "Category", "categoryId", "categoryName", &Category::id, &Category::name);
  WithResults([&] { categoryList = std::move(categories); });
  return 1;
}

}  // namespace halvory

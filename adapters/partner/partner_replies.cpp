#include "adapters/partner/partner_replies.h"

#include <optional>
#include <utility>

#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"

namespace halvory::partner {
namespace {

bool Accepts(RequestOwner& item, const XmlReply& reply, const ResponseRule& rule,
             const char* refusalPrefix, bool* refused) {
  XmlNode element = reply.FirstElementByTagName(rule.element);
  if (element && rule.check == ResponseCheck::kPresence) return true;
  if (element && rule.check == ResponseCheck::kSuccessOptional &&
      !element.HasAttribute("success"))
    return true;
  if (EnvelopeAccepts(item, element, refusalPrefix)) return true;
  if (refused && element && element.HasAttribute("success")) *refused = true;
  return false;
}

bool AcceptsAll(RequestOwner& item, const XmlReply& reply, const ReplyRules& rules,
                bool* refused = nullptr) {
  for (const ResponseRule& rule : rules.elements)
    if (rule.element && !Accepts(item, reply, rule, rules.refusalPrefix, refused)) return false;
  return true;
}

}  // namespace

int ReadPositions(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                  std::vector<PositionEntry>& positions) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    if (!AcceptsAll(item, reply, dialect.positionReply)) return 0;
    XmlNodeList elements = reply.ElementsByTagName(dialect.positionElement);
    if (elements.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    positions.clear();
    for (const XmlNode& element : elements) {
      if (!HasAllAttributes(element, {"rank", "url", "bid"})) continue;
      positions.push_back({platform::ParseInt(element.Attribute("rank")),
                           platform::ParseDouble(element.Attribute("bid")),
                           element.Attribute("url")});
    }
    return 1;
  });
}

int ReadKeywords(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                 KeywordPage& page) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    if (!AcceptsAll(item, reply, dialect.keywordReply)) return 0;
    XmlNodeList elements = reply.ElementsByTagName("Keyword");
    if (elements.empty()) {
      item.SetStatusText(dialect.noKeywordsText);
      page.ended = true;
      return 0;
    }
    page = {};
    page.elements = static_cast<int>(elements.size());
    for (const XmlNode& element : elements) {
      if (!HasAllAttributes(element, {"phrase", "url", dialect.keywordIdAttribute})) continue;
      KeywordEntry entry{element.Attribute("phrase"), {}, element.Attribute("url"), {}};
      if (dialect.keywordIdAttribute) entry.id = element.Attribute(dialect.keywordIdAttribute);
      if (dialect.keywordGeoAttribute) entry.geo = element.Attribute(dialect.keywordGeoAttribute);
      page.keywords.push_back(std::move(entry));
    }
    return 1;
  });
}

int ReadKey(RequestOwner& item, std::string_view body, std::string& key) {
  return ParseXmlReply(item, RewriteXmlDeclaration(body, "UTF-8"), [&](const XmlReply& reply) {
    XmlNode element = reply.FirstElementByTagName("Key");
    if (!element.HasAttribute("value")) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    key = element.Attribute("value");
    return 1;
  });
}

int ReadSetKeyword(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                   bool* refused) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    return AcceptsAll(item, reply, dialect.setKeywordReply, refused) ? 1 : 0;
  });
}

bool ReadChangeRefusal(RequestOwner& item, const PartnerDialect& dialect, std::string_view body) {
  // A reply that is not a document is no refusal: it is read without a word to the item.
  struct Quiet : RequestOwner {
    bool IsStopped() const override { return false; }
    void SetStatusText(const std::string&) override {}
  } quiet;
  std::optional<std::string> refusal;
  ParseXmlReply(quiet, body, [&](const XmlReply& reply) {
    for (const ResponseRule& rule : dialect.setKeywordReply.elements) {
      if (!rule.element) continue;
      XmlNode element = reply.FirstElementByTagName(rule.element);
      if (element && element.HasAttribute("success") && element.Attribute("success") != "true") {
        refusal = std::string(dialect.setKeywordReply.refusalPrefix) + element.Attribute("reason");
        break;
      }
    }
    return 1;
  });
  if (!refusal) return false;
  item.SetStatusText(*refusal);
  return true;
}

}  // namespace halvory::partner

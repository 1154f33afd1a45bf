/*
 * Reads the partner dialect's XML replies into plain results: each reader hands the body to
 * ParseXmlReply with a callback that returns 1 when the reply is read or 0 after setting the
 * item's status. The listing readers first run AcceptsAll over the dialect's rules for that reply,
 * so an envelope refusal stops them before any element is read. ReadChangeRefusal is the one
 * reader that does not report parse failures to the item: it parses with a silent owner and, when
 * the parser refuses the body, scans the raw bytes with ScanAttribute and kChangeTaken instead.
 */
#include "adapters/partner/partner_replies.h"

#include <array>
#include <optional>
#include <utility>

#include "engine/attribute_scan.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory::partner {
namespace {

// One response rule. A found element passes a presence rule outright, and passes a
// success-optional rule when it has no success attribute. Every other case, a missing element
// included, is left to EnvelopeAccepts. `refused` is raised only when that check fails and the
// element carries a success attribute.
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

// Rules whose element is null are skipped. The first failing rule ends the walk, so `refused`
// tells only about that rule.
bool AcceptsAll(RequestOwner& item, const XmlReply& reply, const ReplyRules& rules,
                bool* refused = nullptr) {
  for (const ResponseRule& rule : rules.elements)
    if (rule.element && !Accepts(item, reply, rule, rules.refusalPrefix, refused)) return false;
  return true;
}

// A success value that states the change was taken: "true" in any case, or "1".
bool IsTrueValue(std::string_view value) {
  return platform::AsciiEqualNoCase(value, "true") || value == "1";
}
bool IsTrueValue(const ReplyText& value) {
  return value.EqualsAsciiNoCase("true") || value == "1";
}

// The first part of a success value, cut off: whether the rest may still make a true value.
bool MayBeginTrueValue(std::string_view part) {
  // An empty part may begin either value. For example, "tR" (size 2) matches "tr" without case and
  // may still become true; "truly" is longer than 4 and is not "1", so it may not.
  return (part.size() <= 4 &&
          platform::AsciiEqualNoCase(part, std::string_view("true").substr(0, part.size()))) ||
         part == std::string_view("1").substr(0, part.size());
}

// What a change answer the parser refuses must hold for no refusal to stand in it: each
// success attribute, wherever it is named, a true value.
constexpr AttributeRule kChangeTaken{"success", IsTrueValue, MayBeginTrueValue, "reason"};

}  // namespace

int ReadPositions(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                  ReplyList<PositionEntry>& positions) {
  return ParseXmlReply(item, body, [&](const XmlReply& reply) {
    // The old positions are cleared only after the envelope and the presence of listings are
    // confirmed, so a reply that fails either leaves the list as it was.
    if (!AcceptsAll(item, reply, dialect.positionReply)) return 0;
    XmlNodeList elements = reply.ElementsByTagName(dialect.positionElement);
    if (elements.empty()) {
      item.SetStatusText(texts::kMissingData);
      return 0;
    }
    positions.clear();
    for (const XmlNode& element : elements) {
      // An incomplete element is skipped without a status, so a reply whose every element is
      // incomplete still returns 1 with an empty list.
      if (!HasAllAttributes(element, {"rank", "url", "bid"})) continue;
      // The url is stored through the list's Keep, so the entry's view points into text the list
      // holds.
      positions.push_back({element.Attribute("rank").AsInt(), element.Attribute("bid").AsDouble(),
                           positions.Keep(element.Attribute("url"))});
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
      // Only `ended` is set here; the rest of the page keeps what it held before.
      page.ended = true;
      return 0;
    }
    // Resetting the page also clears an `ended` left over from an earlier empty reply.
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
  // The declaration is rewritten to UTF-8 before parsing, so the key's bytes are decoded that way.
  return ParseXmlReply(item, RewriteXmlDeclaration(body, "UTF-8"), [&](const XmlReply& reply) {
    XmlNode element = reply.FirstElementByTagName("Key");
    if (!element.HasAttribute("value")) {
      item.SetStatusText(texts::kIncompleteResponse);
      return 0;
    }
    std::optional<std::string> value = element.Attribute("value").ValueFor(item);
    // ValueFor is given the item; an empty result returns 0 without a status being set here.
    if (!value) return 0;
    key = std::move(*value);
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
  const ReplyRules& rules = dialect.setKeywordReply;
  // The first two rules' element names, in rule order; a rule without an element leaves its slot
  // empty, and the loop below skips it.
  std::array<std::string_view, 2> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (rules.elements[i].element) names[i] = rules.elements[i].element;

  // A body the parser accepts (which it read whole) is read as the parsed document says,
  // success and reason alike; one it refuses is looked through for a refusal, not read as
  // markup.
  std::optional<std::string> status;
  bool parsed = false;
  // An owner that is never stopped and drops every status, so a body the parser refuses writes
  // nothing to the real item.
  struct Quiet : RequestOwner {
    bool IsStopped() const override { return false; }
    void SetStatusText(const std::string&) override {}
  } quiet;
  ParseXmlReply(quiet, body, [&](const XmlReply& reply) {
    parsed = true;
    for (std::string_view name : names) {
      if (name.empty()) continue;
      const XmlNode element = reply.FirstElementByTagName(name);
      if (element.HasAttribute("success") && !IsTrueValue(element.Attribute("success"))) {
        status = rules.refusalPrefix + element.Attribute("reason").Shown();
        break;
      }
    }
    // The callback always reports success; only `parsed` and `status` carry the outcome out.
    return 1;
  });
  if (!parsed) {
    const AttributeScan scan = ScanAttribute(body, kChangeTaken);
    // An unreadable body with no reason is corrupt data; an unreadable body with a reason, or a
    // refused one, gets the prefix and that reason.
    if (scan.unreadable && scan.companion.empty())
      status = texts::kCorruptData;
    else if (scan.refused || scan.unreadable)
      status = rules.refusalPrefix + scan.companion.Shown();
  }
  if (!status) return false;
  item.SetStatusText(*status);
  return true;
}

}  // namespace halvory::partner

#include "adapters/partner/partner_replies.h"

#include <array>
#include <optional>
#include <utility>

#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/numbers.h"
#include "platform/text.h"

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

// --- What the bytes of a reply show, whole or cut off ---------------------------------
//
// A small scanner over the bytes that arrived, for the refusal of a change: it reads the
// markup as the parser would (comments, CDATA sections, processing instructions and
// declarations are passed over, a start tag's attributes are read up to its end) without
// asking the body to be one accepted document. An attribute counts only once its closing
// quote has arrived. Code units are one byte, or two or four in the byte order the first
// bytes show; every unit outside ASCII is a character of the text, never markup.

class CodeUnits {
 public:
  explicit CodeUnits(std::string_view bytes) : bytes_(bytes) {
    const auto at = [&](std::size_t i) {
      return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
    };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
      start_ = 3;
    } else if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
      width_ = 4, start_ = 4;
    } else if (at(0) == 0 && at(1) == 0 && (at(2) == 0xFE || at(2) == 0) && at(3) != 0) {
      width_ = 4, bigEndian_ = true, start_ = at(2) == 0xFE ? 4 : 0;
    } else if (at(1) == 0 && at(2) == 0 && at(3) == 0 && at(0) != 0) {
      width_ = 4;
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
      width_ = 2, bigEndian_ = true, start_ = 2;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
      width_ = 2, start_ = 2;
    } else if (at(0) == 0 && at(1) < 0x80) {
      width_ = 2, bigEndian_ = true;
    } else if (at(1) == 0 && at(0) < 0x80) {
      width_ = 2;
    }
  }

  std::size_t size() const { return (bytes_.size() - start_) / width_; }
  // The unit at `i`; an ASCII unit as its character.
  char32_t operator[](std::size_t i) const {
    char32_t unit = 0;
    for (int b = 0; b < width_; ++b) {
      const int byte = bigEndian_ ? b : width_ - 1 - b;
      unit = (unit << 8) | static_cast<unsigned char>(bytes_[start_ + i * width_ + byte]);
    }
    return unit;
  }
  // The units [from, to) as UTF-8: single bytes as legacy 8-bit text, wider units as UTF-16
  // or code points; the five predefined entity references read as their characters.
  std::string Text(std::size_t from, std::size_t to) const {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string bytes;
    std::u16string units;
    for (std::size_t i = from; i < to; ++i) {
      char32_t unit = (*this)[i];
      if (unit == '&') {
        for (const auto& [name, character] : kEntities) {
          std::size_t n = 0;
          while (n < name.size() && i + n < to && (*this)[i + n] == char32_t(name[n])) ++n;
          if (n == name.size()) {
            unit = static_cast<unsigned char>(character);
            i += n - 1;
            break;
          }
        }
      }
      if (width_ == 1) {
        bytes.push_back(static_cast<char>(unit));
      } else if (unit > 0xFFFF && unit <= 0x10FFFF) {
        units.push_back(static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF)));
      } else {
        units.push_back(unit > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(unit));
      }
    }
    return width_ == 1 ? platform::LegacyToUtf8(bytes) : platform::Utf16ToUtf8(units);
  }

 private:
  std::string_view bytes_;
  std::size_t start_ = 0;
  int width_ = 1;
  bool bigEndian_ = false;
};

// The first start tag of a name among the bytes, and its success and reason attributes as
// far as they arrived whole.
struct SeenElement {
  bool found = false;
  std::optional<std::string> success;
  std::optional<std::string> reason;
};

bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <std::size_t N>
std::array<SeenElement, N> ScanStartTags(std::string_view bytes,
                                         const std::array<std::string_view, N>& names) {
  std::array<SeenElement, N> seen{};
  const CodeUnits units(bytes);
  const std::size_t end = units.size();
  const auto startsWith = [&](std::size_t at, std::string_view text) {
    for (std::size_t n = 0; n < text.size(); ++n)
      if (at + n >= end || units[at + n] != char32_t(text[n])) return false;
    return true;
  };
  // Where `text` next ends from `at` on; `end` when it never does in what arrived.
  const auto after = [&](std::size_t at, std::string_view text) {
    for (; at < end; ++at)
      if (startsWith(at, text)) return at + text.size();
    return end;
  };
  const auto nameEnds = [](char32_t c) { return IsBlank(c) || c == '/' || c == '>' || c == '='; };

  std::size_t i = 0;
  const auto allFound = [&] {
    for (std::size_t n = 0; n < N; ++n)
      if (!names[n].empty() && !seen[n].found) return false;
    return true;
  };
  while (i < end && !allFound()) {
    if (units[i] != '<') {
      ++i;
      continue;
    }
    if (startsWith(i, "<!--")) {
      i = after(i + 4, "-->");
    } else if (startsWith(i, "<![CDATA[")) {
      i = after(i + 9, "]]>");
    } else if (startsWith(i, "<?")) {
      i = after(i + 2, "?>");
    } else if (startsWith(i, "<!")) {
      // A declaration (a document type), its internal subset and quoted literals included.
      int depth = 0;
      char32_t quote = 0;
      for (i += 2; i < end; ++i) {
        const char32_t c = units[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          ++i;
          break;
        }
      }
    } else if (startsWith(i, "</")) {
      i = after(i + 2, ">");
    } else {
      // A start tag: its name, then name="value" pairs up to its end.
      std::size_t from = ++i;
      while (i < end && !nameEnds(units[i])) ++i;
      SeenElement* element = nullptr;
      for (std::size_t n = 0; n < N; ++n)
        if (!names[n].empty() && !seen[n].found && i < end && i - from == names[n].size() &&
            startsWith(from, names[n])) {
          element = &seen[n];
          element->found = true;
        }
      while (i < end && units[i] != '>') {
        if (IsBlank(units[i]) || units[i] == '/') {
          ++i;
          continue;
        }
        const std::size_t attribute = i;
        while (i < end && !nameEnds(units[i])) ++i;
        const std::size_t attributeEnd = i;
        while (i < end && IsBlank(units[i])) ++i;
        if (i >= end || units[i] != '=') break;  // not an attribute: the tag is left
        ++i;
        while (i < end && IsBlank(units[i])) ++i;
        if (i >= end || (units[i] != '"' && units[i] != '\'')) break;
        const char32_t quote = units[i];
        const std::size_t value = ++i;
        while (i < end && units[i] != quote) ++i;
        if (i >= end) break;  // the value did not arrive whole
        if (element) {
          const auto is = [&](std::string_view name) {
            return attributeEnd - attribute == name.size() && startsWith(attribute, name);
          };
          if (is("success") && !element->success) element->success = units.Text(value, i);
          if (is("reason") && !element->reason) element->reason = units.Text(value, i);
        }
        ++i;
      }
    }
  }
  return seen;
}

// A success value that states the change was taken: "true" in any case, or "1".
bool IsTrueValue(std::string_view value) {
  return platform::AsciiEqualNoCase(value, "true") || value == "1";
}

}  // namespace

int ReadPositions(RequestOwner& item, const PartnerDialect& dialect, std::string_view body,
                  ReplyList<PositionEntry>& positions) {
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
  const ReplyRules& rules = dialect.setKeywordReply;
  std::array<std::string_view, 2> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (rules.elements[i].element) names[i] = rules.elements[i].element;
  const std::array<SeenElement, 2> seen = ScanStartTags(body, names);
  std::size_t refusing = names.size();
  for (std::size_t i = 0; i < names.size() && refusing == names.size(); ++i)
    if (seen[i].success && !IsTrueValue(*seen[i].success)) refusing = i;
  if (refusing == names.size()) return false;

  // The reason as the parser reads it when the whole body is a document it accepts (its
  // references and encoding resolved); otherwise as far as the bytes show it whole.
  std::string reason = seen[refusing].reason.value_or("");
  struct Quiet : RequestOwner {
    bool IsStopped() const override { return false; }
    void SetStatusText(const std::string&) override {}
  } quiet;
  ParseXmlReply(quiet, body, [&](const XmlReply& reply) {
    reason = reply.FirstElementByTagName(names[refusing]).Attribute("reason");
    return 1;
  });
  item.SetStatusText(std::string(rules.refusalPrefix) + reason);
  return true;
}

}  // namespace halvory::partner

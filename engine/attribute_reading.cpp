#include "engine/attribute_reading.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/text.h"

namespace halvory::readings {
namespace {

bool IsBlank(std::uint32_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsQuote(std::uint32_t c) {
  return c == '"' || c == '\'';
}

// The value of a digit of a character reference; 16 for a unit that is none.
std::uint32_t DigitValue(std::uint32_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 16;
}

// A character of a name or a value: a unit as it stands, or a character reference.
struct Character {
  enum class Kind : std::uint8_t {
    kWhole,
    kEnd,  // the text ends here
    kCut,  // the text ends inside a character reference (or right after its '&')
  };
  Kind kind = Kind::kEnd;
  std::uint32_t code = 0;
  bool literal = true;   // the unit as it stands, not a reference
  std::size_t next = 0;  // the byte after it
  bool hex = false;      // kCut: the reference's digits so far, at [digits, next)
  std::size_t digits = 0;
};

Character ReadCharacter(const Reading& text, std::size_t at) {
  using Kind = Character::Kind;
  const std::size_t w = text.width();
  const std::uint32_t unit = text(at);
  if (unit == kNoUnit) return {};
  const Character asItStands{Kind::kWhole, unit, true, at + w};
  if (unit != '&') return asItStands;
  std::size_t i = at + w;
  std::uint32_t c = text(i);
  if (c == kNoUnit) return {Kind::kCut, 0, false, i, false, i};
  if (c != '#') return asItStands;  // another kind of reference: its '&' stands as it is
  i += w;
  const bool hex = text(i) == 'x';
  if (hex) i += w;
  const std::size_t digits = i;
  std::uint32_t code = 0;
  std::uint32_t digit = 0;
  for (; (c = text(i)) != kNoUnit && (digit = DigitValue(c, hex)) < 16; i += w)
    code = std::min(code * (hex ? 16 : 10) + digit, kPastUnicode);
  if (c == kNoUnit) return {Kind::kCut, 0, false, i, hex, digits};
  if (c != ';' || i == digits) return asItStands;  // no reference
  return {Kind::kWhole, code, false, i + w};
}

// A character that XML lets stand in a name (NameChar): a letter, a digit, '.', '-', '_',
// ':', and the characters past ASCII of the ranges XML gives.
bool IsXmlNameCharacter(std::uint32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':';
  return c == 0xB7 || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         c == 0x203F || c == 0x2040 || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// Whether a neighbour of a name makes it part of a longer one: only a character the reading
// tells, that is a name character of XML.
bool HidesName(std::optional<std::uint32_t> neighbour) {
  return neighbour && IsXmlNameCharacter(*neighbour);
}

std::size_t SkipBlanks(const Reading& text, std::size_t at) {
  while (IsBlank(text(at))) at += text.width();
  return at;
}

// Where the quoted value after a name at `at` begins, past '=', its blanks and its opening
// quote; the quote in `quote`. npos where something else stands, kTextEnds where the text
// ends first.
constexpr std::size_t kTextEnds = std::string_view::npos - 1;
std::size_t ValueAt(const Reading& text, std::size_t at, std::uint32_t& quote) {
  at = SkipBlanks(text, at);
  std::uint32_t c = text(at);
  if (c == kNoUnit) return kTextEnds;
  if (c != '=') return std::string_view::npos;
  at = SkipBlanks(text, at + text.width());
  c = text(at);
  if (c == kNoUnit) return kTextEnds;
  if (!IsQuote(c)) return std::string_view::npos;
  quote = c;
  return at + text.width();
}

// Whether a value that the text cuts inside a character reference, after `value`, may
// still become one the rule takes: some ASCII character whose number begins with the
// digits that arrived may follow `value` in one.
bool CutReferenceMayBecome(const Reading& text, const Character& cut, std::string value,
                           const AttributeRule& rule) {
  // The digits past the leading zeros: an ASCII character's number has three at most.
  std::string digits;
  for (std::size_t i = cut.digits; i < cut.next; i += text.width()) {
    if (digits.empty() && text(i) == '0') continue;
    if (digits.size() == 3) return false;
    digits += static_cast<char>(text(i));
  }
  value += ' ';
  for (int code = 1; code < 0x80; ++code) {
    char spelled[8];
    const int length = std::snprintf(spelled, sizeof spelled, cut.hex ? "%x" : "%d", code);
    if (!platform::AsciiEqualNoCase(std::string_view(spelled, length).substr(0, digits.size()),
                                    digits))
      continue;
    value.back() = static_cast<char>(code);
    if (rule.mayBecome(value)) return true;
  }
  return false;
}

// Whether the units at `at` spell `word` (ASCII).
bool Spells(const Reading& text, std::size_t at, std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k)
    if (text(at + k * text.width()) != static_cast<unsigned char>(word[k])) return false;
  return true;
}

// Where the quoted default value begins of an attribute that a document type's attribute
// list declares, after its name that ends at `at`: blanks, its type (CDATA, ID, IDREF,
// IDREFS, ENTITY, ENTITIES, NMTOKEN, NMTOKENS, NOTATION and a list, or a list in
// parentheses), blanks, #FIXED and blanks or nothing, then the opening quote; the quote in
// `quote`. npos where something else stands or the text ends first.
std::size_t DefaultValueAt(const Reading& text, std::size_t at, std::uint32_t& quote) {
  static constexpr std::string_view kTypes[] = {
      "CDATA", "IDREFS", "IDREF", "ID", "ENTITY", "ENTITIES", "NMTOKENS", "NMTOKEN", "NOTATION"};
  constexpr std::size_t kNone = std::string_view::npos;
  const std::size_t w = text.width();
  const auto blanks = [&](std::size_t from) {
    const std::size_t past = SkipBlanks(text, from);
    return past == from ? kNone : past;
  };
  // Past a list in parentheses: names, '|' and blanks (so that a '(' ends the look, and a
  // run of such lists costs one look at each unit).
  const auto list = [&](std::size_t from) {
    if (text(from) != '(') return kNone;
    for (std::size_t i = from + w;; i += w) {
      const std::uint32_t c = text(i);
      if (c == ')') return i + w;
      if (c == kNoUnit || !(IsBlank(c) || c == '|' || c >= 0x80 || IsXmlNameCharacter(c)))
        return kNone;
    }
  };
  std::size_t i = blanks(at);
  if (i == kNone) return kNone;
  if (text(i) == '(') {
    i = list(i);
  } else {
    const auto* type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](std::string_view t) { return Spells(text, i, t); });
    if (type == std::end(kTypes)) return kNone;
    i += type->size() * w;
    if (*type == "NOTATION" && (i = blanks(i)) != kNone) i = list(i);
  }
  if (i != kNone) i = blanks(i);
  if (i != kNone && Spells(text, i, "#FIXED")) i = blanks(i + 6 * w);
  if (i == kNone || !IsQuote(text(i))) return kNone;
  quote = text(i);
  return i + w;
}

// Text of the characters of one reading, as UTF-8: single bytes as UTF-8 where they are
// valid UTF-8, else as Windows-1252; a converter's reading as it stands, with U+FFFD for
// each place it could not read; wider units as UTF-16 or code points.
class TextOf {
 public:
  explicit TextOf(Reading::Form form) : form_(form) {}
  void Unit(std::uint32_t unit) {
    if (form_ == Reading::Form::kBytes || form_ == Reading::Form::kConverted) {
      FlushUnits();
      bytes_ += static_cast<char>(unit);
    } else if (unit <= 0xFFFF) {
      units_ += static_cast<char16_t>(unit);  // a 2-byte unit may be half of a pair
    } else {
      Code(unit);
    }
  }
  void Code(std::uint32_t code) {
    FlushBytes();
    if (code == 0 || code >= kPastUnicode) code = 0xFFFD;
    if (code > 0xFFFF) {
      units_ += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units_ += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units_ += static_cast<char16_t>(code);
    }
  }
  std::string Take() {
    FlushBytes();
    FlushUnits();
    return std::move(text_);
  }

 private:
  void FlushBytes() {
    if (form_ != Reading::Form::kConverted) {
      if (!bytes_.empty()) text_ += platform::LegacyToUtf8(bytes_);
    } else {
      for (std::size_t at = 0; at < bytes_.size();) {
        char32_t code = 0;
        const std::size_t length = platform::Utf8CharacterAt(bytes_, at, code);
        text_ += length > 0 ? bytes_.substr(at, length) : "\xEF\xBF\xBD";
        at += std::max<std::size_t>(length, 1);
      }
    }
    bytes_.clear();
  }
  void FlushUnits() {
    if (!units_.empty()) platform::AppendUtf16AsUtf8(text_, units_);
    units_.clear();
  }
  Reading::Form form_;
  std::string text_;
  std::string bytes_;
  std::u16string units_;
};

constexpr std::pair<std::string_view, char> kPredefinedEntities[] = {
    {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};

// The name that begins at `at`: its units, a name character of ASCII or any past it.
Span NameSpan(const Reading& text, std::size_t at) {
  std::size_t end = at;
  for (std::uint32_t c = 0; (c = text(end)) != kNoUnit && (c >= 0x80 || IsXmlNameCharacter(c));)
    end += text.width();
  return {at, end};
}

// Whether two spans of one reading hold the same units.
bool SameUnits(const Reading& text, Span a, Span b) {
  if (a.to - a.from != b.to - b.from) return false;
  for (std::size_t k = 0; a.from + k < a.to; k += text.width())
    if (text(a.from + k) != text(b.from + k)) return false;
  return true;
}

// Where the name of an attribute list's element begins, when the '<' at `open` opens one
// ("<!ATTLIST", blanks); kNowhere otherwise.
std::size_t AttributeListElementAt(const Reading& text, std::size_t open) {
  const std::size_t keyword = open + text.width();
  if (!Spells(text, keyword, "!ATTLIST")) return kNowhere;
  const std::size_t past = keyword + 8 * text.width();
  const std::size_t name = SkipBlanks(text, past);
  return name == past ? kNowhere : name;
}

}  // namespace

unsigned char Cp037Byte(char c) {
  const auto* at = std::find(std::begin(kCp037), std::end(kCp037), static_cast<unsigned char>(c));
  return static_cast<unsigned char>(at - std::begin(kCp037));
}

std::size_t NameAt(const Reading& text, std::size_t at, std::string_view name) {
  if (HidesName(text.CharacterBefore(at))) return std::string_view::npos;
  for (char wanted : name) {
    const Character c = ReadCharacter(text, at);
    if (c.kind != Character::Kind::kWhole || c.code != static_cast<unsigned char>(wanted))
      return std::string_view::npos;
    at = c.next;
  }
  const Character after = ReadCharacter(text, at);
  if (after.kind == Character::Kind::kWhole &&
      HidesName(after.literal ? text.CharacterAt(at) : std::optional<std::uint32_t>(after.code)))
    return std::string_view::npos;
  return at;
}

bool HoldsWhatTheRuleTakes(const Reading& text, std::size_t at, const AttributeRule& rule) {
  std::uint32_t quote = 0;
  at = ValueAt(text, at, quote);
  if (at == kTextEnds) return true;
  if (at == std::string_view::npos) return false;
  // The value so far: no longer than a value the rule may take.
  std::string value;
  for (;;) {
    const Character c = ReadCharacter(text, at);
    switch (c.kind) {
      case Character::Kind::kEnd:
        return rule.mayBecome(value);
      case Character::Kind::kCut:
        return CutReferenceMayBecome(text, c, value, rule);
      case Character::Kind::kWhole:
        break;
    }
    if (c.literal && c.code == quote) return rule.takes(value);
    if (c.code >= 0x80) return false;
    value += static_cast<char>(c.code);
    if (!rule.mayBecome(value)) return false;
    at = c.next;
  }
}

bool WholeValueAt(const Reading& text, std::size_t at, Span& span) {
  std::uint32_t quote = 0;
  const std::size_t name = at;
  at = ValueAt(text, at, quote);
  if (at == std::string_view::npos) at = DefaultValueAt(text, name, quote);
  if (at == kTextEnds || at == std::string_view::npos) return false;
  for (std::size_t i = at;; i += text.width()) {
    const std::uint32_t c = text(i);
    if (c == kNoUnit) return false;
    if (c == quote) {
      span = {at, i};
      return true;
    }
  }
}

std::string ValueText(const Reading& text, Span span) {
  const std::size_t w = text.width();
  TextOf value(text.form());
  for (std::size_t i = span.from; i < span.to;) {
    const std::uint32_t unit = text(i);
    if (unit == '&') {
      const Character c = ReadCharacter(text, i);
      if (!c.literal) {
        value.Code(c.code);
        i = c.next;
        continue;
      }
      const auto* entity = std::find_if(
          std::begin(kPredefinedEntities), std::end(kPredefinedEntities), [&](const auto& e) {
            for (std::size_t k = 0; k < e.first.size(); ++k)
              if (text(i + (k + 1) * w) != static_cast<unsigned char>(e.first[k])) return false;
            return true;
          });
      if (entity != std::end(kPredefinedEntities)) {
        value.Code(static_cast<unsigned char>(entity->second));
        i += (entity->first.size() + 1) * w;
        continue;
      }
    }
    i += w;
    if (unit == '\r' && i < span.to && text(i) == '\n') continue;
    value.Unit(IsBlank(unit) ? ' ' : unit);
  }
  return value.Take();
}

Span ElementOf(const Reading& text, std::size_t open) {
  const std::size_t list = AttributeListElementAt(text, open);
  return NameSpan(text, list != kNowhere ? list : open + text.width());
}

bool CompanionByDefault(const Reading& text, std::size_t first, Span element,
                        const AttributeRule& rule, Span& value) {
  const std::size_t w = text.width();
  for (std::size_t open = first; text(open) != kNoUnit; open += w) {
    if (text(open) != '<') continue;
    const std::size_t at = AttributeListElementAt(text, open);
    if (at == kNowhere) continue;
    const Span name = NameSpan(text, at);
    if (!SameUnits(text, name, element)) continue;
    for (std::size_t i = name.to; text(i) != kNoUnit && text(i) != '<'; i += w) {
      if (text(i) != static_cast<unsigned char>(rule.companion[0]) && text(i) != '&') continue;
      const std::size_t end = NameAt(text, i, rule.companion);
      if (end != std::string_view::npos && WholeValueAt(text, end, value)) return true;
    }
  }
  return false;
}

}  // namespace halvory::readings

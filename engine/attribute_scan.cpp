#include "engine/attribute_scan.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "engine/reply_shape.h"
#include "platform/heap.h"
#include "platform/text.h"

namespace halvory {
namespace {

// Code page 037: the character of each byte, eight bytes a row.
// clang-format off
constexpr char16_t kCp037[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x009C, 0x0009, 0x0086, 0x007F,
    0x0097, 0x008D, 0x008E, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x009D, 0x0085, 0x0008, 0x0087,
    0x0018, 0x0019, 0x0092, 0x008F, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x000A, 0x0017, 0x001B,
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x0005, 0x0006, 0x0007,
    0x0090, 0x0091, 0x0016, 0x0093, 0x0094, 0x0095, 0x0096, 0x0004,
    0x0098, 0x0099, 0x009A, 0x009B, 0x0014, 0x0015, 0x009E, 0x001A,
    0x0020, 0x00A0, 0x00E2, 0x00E4, 0x00E0, 0x00E1, 0x00E3, 0x00E5,
    0x00E7, 0x00F1, 0x00A2, 0x002E, 0x003C, 0x0028, 0x002B, 0x007C,
    0x0026, 0x00E9, 0x00EA, 0x00EB, 0x00E8, 0x00ED, 0x00EE, 0x00EF,
    0x00EC, 0x00DF, 0x0021, 0x0024, 0x002A, 0x0029, 0x003B, 0x00AC,
    0x002D, 0x002F, 0x00C2, 0x00C4, 0x00C0, 0x00C1, 0x00C3, 0x00C5,
    0x00C7, 0x00D1, 0x00A6, 0x002C, 0x0025, 0x005F, 0x003E, 0x003F,
    0x00F8, 0x00C9, 0x00CA, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF,
    0x00CC, 0x0060, 0x003A, 0x0023, 0x0040, 0x0027, 0x003D, 0x0022,
    0x00D8, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x00AB, 0x00BB, 0x00F0, 0x00FD, 0x00FE, 0x00B1,
    0x00B0, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070,
    0x0071, 0x0072, 0x00AA, 0x00BA, 0x00E6, 0x00B8, 0x00C6, 0x00A4,
    0x00B5, 0x007E, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x00A1, 0x00BF, 0x00D0, 0x00DD, 0x00DE, 0x00AE,
    0x005E, 0x00A3, 0x00A5, 0x00B7, 0x00A9, 0x00A7, 0x00B6, 0x00BC,
    0x00BD, 0x00BE, 0x005B, 0x005D, 0x00AF, 0x00A8, 0x00B4, 0x00D7,
    0x007B, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x00AD, 0x00F4, 0x00F6, 0x00F2, 0x00F3, 0x00F5,
    0x007D, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050,
    0x0051, 0x0052, 0x00B9, 0x00FB, 0x00FC, 0x00F9, 0x00FA, 0x00FF,
    0x005C, 0x00F7, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058,
    0x0059, 0x005A, 0x00B2, 0x00D4, 0x00D6, 0x00D2, 0x00D3, 0x00D5,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x00B3, 0x00DB, 0x00DC, 0x00D9, 0x00DA, 0x009F,
};
// clang-format on

// The byte of code page 037 that stands for an ASCII character.
unsigned char Cp037Byte(char c) {
  const auto* at = std::find(std::begin(kCp037), std::end(kCp037), static_cast<unsigned char>(c));
  return static_cast<unsigned char>(at - std::begin(kCp037));
}

constexpr std::uint32_t kNoUnit = 0xFFFFFFFF;
// One past the last character a reference may name.
constexpr std::uint32_t kPastUnicode = 0x110000;

// The bytes read one way: each unit, at the byte it begins at, as a character.
class Reading {
 public:
  // kConverted: what the system's converter made of the body, UTF-8 with kUnreadByte where
  // it could not read; read as kBytes is.
  enum class Form : std::uint8_t { kBytes, kEbcdic, kWide, kConverted };

  Reading(std::string_view bytes, Form form, std::size_t width, bool little)
      : bytes_(bytes),
        data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        form_(form),
        width_(width),
        little_(little) {}

  std::size_t width() const { return width_; }
  Form form() const { return form_; }

  // The character of the unit at byte `at`; kNoUnit where no whole unit stands.
  std::uint32_t operator()(std::size_t at) const {
    if (at > size_ || size_ - at < width_) return kNoUnit;
    const unsigned char* unit = data_ + at;
    switch (form_) {
      case Form::kBytes:
      case Form::kConverted:
        return unit[0];
      case Form::kEbcdic:
        return kCp037[unit[0]];
      case Form::kWide:
        break;
    }
    std::uint32_t character = 0;
    for (std::size_t k = 0; k < width_; ++k)
      character = (character << 8) | unit[little_ ? width_ - 1 - k : k];
    return character;
  }

  // The character that begins at byte `at`, as it stands, and the one that ends right
  // before it: nothing where there is none, or where the reading cannot tell which it is
  // (bytes that are no valid UTF-8, kUnreadByte among them, half of a surrogate pair, a
  // unit past Unicode). The bytes are read as UTF-8 where they are valid.
  std::optional<std::uint32_t> CharacterAt(std::size_t at) const {
    const std::uint32_t unit = (*this)(at);
    if (unit == kNoUnit) return std::nullopt;
    switch (form_) {
      case Form::kEbcdic:
        return unit;
      case Form::kBytes:
      case Form::kConverted: {
        char32_t code = 0;
        if (unit < 0x80) return unit;
        if (platform::Utf8CharacterAt(bytes_, at, code) == 0) return std::nullopt;
        return code;
      }
      case Form::kWide:
        break;
    }
    if (width_ == 2 && IsHighSurrogate(unit)) return Pair(unit, (*this)(at + 2));
    return Told(unit);
  }
  std::optional<std::uint32_t> CharacterBefore(std::size_t at) const {
    if (at < width_ || at > size_) return std::nullopt;
    const std::uint32_t unit = (*this)(at - width_);
    switch (form_) {
      case Form::kEbcdic:
        return unit;
      case Form::kBytes:
      case Form::kConverted:
        if (unit < 0x80) return unit;
        for (std::size_t length = 2; length <= 4 && length <= at; ++length) {
          char32_t code = 0;
          if (platform::Utf8CharacterAt(bytes_, at - length, code) == length) return code;
        }
        return std::nullopt;
      case Form::kWide:
        break;
    }
    if (width_ == 2 && IsLowSurrogate(unit))
      return at >= 4 ? Pair((*this)(at - 4), unit) : std::nullopt;
    return Told(unit);
  }

 private:
  static bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
  static bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
  // A unit that is a character of its own: not half of a pair, not past Unicode.
  static std::optional<std::uint32_t> Told(std::uint32_t unit) {
    if (unit >= 0xD800 && (unit <= 0xDFFF || unit >= kPastUnicode)) return std::nullopt;
    return unit;
  }
  static std::optional<std::uint32_t> Pair(std::uint32_t high, std::uint32_t low) {
    if (!IsHighSurrogate(high) || !IsLowSurrogate(low)) return std::nullopt;
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  }

  std::string_view bytes_;
  const unsigned char* data_;
  std::size_t size_;
  Form form_;
  std::size_t width_;
  bool little_;
};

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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_' || c == ':';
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

// The byte after `name` when it stands at `at` as a name of its own (no character of a
// name right before or after it), its characters as they are or as references; npos
// otherwise.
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

// Whether the place that names the attribute, whose name ends at `at`, holds what the
// rule takes (see AttributeScan::refused).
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

// A value's bytes [from, to), as far as its closing quote.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
};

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
  static constexpr std::string_view kTypes[] = {"CDATA",  "IDREFS",   "IDREF",    "ID",
                                                "ENTITY", "ENTITIES", "NMTOKENS", "NMTOKEN",
                                                "NOTATION"};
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

// The value after a companion's name that ends at `at`, when its closing quote arrived: the
// value given to it with '=', or the default a document type's attribute list declares.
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

// A value's characters as the parser reads them: character references and the five
// predefined entity references resolved, a tab, line end or carriage return made a space
// (a carriage return and line feed one space).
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

// Whether an encoding name is one of code page 037, in any spelling the parser's
// converters take (letters and digits compared without case).
bool NamesCp037(std::string_view name) {
  std::string stripped;
  for (const char c : name)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      stripped += static_cast<char>(c | 0x20);
  for (const std::string_view known : {"ibm037", "cp037", "037", "csibm037", "ebcdiccpus",
                                       "ebcdiccpca", "ebcdiccpwt", "ebcdiccpnl"})
    if (stripped == known) return true;
  return false;
}

// The encoding a body's declaration names, when the body is read through it as well: any
// but UTF-8 and those the readings above read as the parser does (UTF-16 and UCS-4, in
// the wide readings; code page 037 in a body that shows EBCDIC), single-byte ones
// included, in the name the system's converter knows it by. Empty where there is no
// declaration, it cannot be read, or it names no encoding or one of those. Read as the
// parser reads it: where the first bytes show EBCDIC, in code page 037 (each EBCDIC page
// writes a declaration's letters, digits and marks alike, but the Turkish ones, which
// write the double quote at 0xFC); otherwise as the shape pass reads it, in the width and
// byte order the first bytes show.
std::string DeclaredElsewhere(std::string_view bytes) {
  using namespace std::string_view_literals;
  std::string name;
  if (bytes.starts_with("\x4C\x6F\xA7\x94"sv)) {  // "<?xm" in EBCDIC
    std::string head;
    for (const char b : bytes.substr(0, 512)) {
      const auto byte = static_cast<unsigned char>(b);
      const char16_t c = byte == 0xFC ? u'"' : kCp037[byte];
      head += c < 0x80 ? static_cast<char>(c) : '\xFF';
    }
    name = ReadXmlDeclaration(head).encoding;
    if (NamesCp037(name)) return {};
  } else if (const ReplyShapeCounter counter(bytes); counter.Shape().encodingRefused) {
    name = counter.Shape().encoding;
  } else if (const XmlDeclaration declaration = ReadXmlDeclaration(bytes); declaration.readable) {
    name = declaration.encoding;  // one of single bytes the pass reads as they stand
  }
  if (name.empty() || NamesUtf8(name) || NamesWideUnits(name)) return {};
  return ConverterName(name);
}

// Readings: the bytes, EBCDIC, then each of the four wide ones at each byte a unit may
// begin at.
constexpr std::size_t kBytesReading = 0;
constexpr std::size_t kEbcdicReading = 1;
constexpr std::size_t kUtf16Be = 2;
constexpr std::size_t kUtf16Le = 4;
constexpr std::size_t kUcs4Be = 6;
constexpr std::size_t kUcs4Le = 10;
constexpr std::size_t kReadings = 14;

constexpr std::size_t kNowhere = std::string_view::npos;

// What a reading keeps of the text between the last '<' and here. A '<' inside the value
// of the companion it holds does not end it: the value belongs to the tag it stands in.
struct Stretch {
  std::size_t open = kNowhere;  // the '<' it begins at; kNowhere before the first
  bool refused = false;         // a place here does not hold what the rule takes
  bool companion = false;
  Span value;  // the first whole value of the companion here
};

// What a reading keeps: its stretch, and the '<' of the stretch of its first refusal that
// gave no companion.
struct ReadingState {
  Stretch stretch;
  bool refused = false;
  std::size_t refusalOpen = kNowhere;
};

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

// The element that the markup opened by the '<' at `open` is of: a start tag's, or an
// attribute list's. Empty for any other markup.
Span ElementOf(const Reading& text, std::size_t open) {
  const std::size_t list = AttributeListElementAt(text, open);
  return NameSpan(text, list != kNowhere ? list : open + text.width());
}

// The default of the companion that an attribute list of `element` declares, in the first
// such list that declares one, from the unit at `first` on: as far as the next '<', the
// companion as a name of its own and its default value after it.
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

}  // namespace

ConvertedReading ReadThroughConverter(std::string_view bytes, const std::string& encoding,
                                      std::size_t room) {
  ConvertedReading text;
  const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return text;
  // Closed however the conversion ends, a failed allocation included.
  const std::unique_ptr<void, int (*)(iconv_t)> closing(converter, &iconv_close);
  text.known = true;
  // Room never written costs nothing. (The converter takes no buffer of none at all.)
  text.bytes.Reset(std::max<std::size_t>(room, 1));
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  for (;;) {
    char* out = text.bytes.get() + text.size;
    std::size_t outLeft = room - text.size;
    // Once the input is read, one more call ends the converter's shift state.
    const bool ending = inLeft == 0;
    const std::size_t done = ending ? iconv(converter, nullptr, nullptr, &out, &outLeft)
                                    : iconv(converter, &in, &inLeft, &out, &outLeft);
    text.size = room - outLeft;
    if (done != static_cast<std::size_t>(-1)) {
      if (ending) return text;
      continue;
    }
    // A byte it cannot read (EILSEQ), or one of a character cut off where the body ends
    // (EINVAL): marked, where the room holds the mark.
    if (ending || (errno != EILSEQ && errno != EINVAL) || text.size == room) break;
    text.bytes.get()[text.size++] = kUnreadByte;
    ++in;
    --inLeft;
  }
  // The room ended (E2BIG, or no room for a mark), or the converter failed.
  text.cut = true;
  return text;
}

AttributeScan ScanAttribute(std::string_view bytes, const AttributeRule& rule) {
  AttributeScan scan;
  if (rule.name.empty()) return scan;
  using Form = Reading::Form;

  // The bytes a name or a '<' may begin at: as ASCII (in a wide unit its one byte that
  // is not 0) and in EBCDIC.
  std::array<bool, 256> asciiStart{};
  std::array<bool, 256> ebcdicStart{};
  for (const char c : {'<', '&', rule.name[0], rule.companion.empty() ? '<' : rule.companion[0]}) {
    asciiStart[static_cast<unsigned char>(c)] = true;
    ebcdicStart[Cp037Byte(c)] = true;
  }

  // Looks at the unit at `at` in one reading; true once the scan has what it looks for.
  const auto look = [&](const Reading& text, ReadingState& state, std::size_t at) {
    Stretch& stretch = state.stretch;
    const std::uint32_t first = text(at);
    if (first == '<') {
      if (!stretch.companion || at >= stretch.value.to) stretch = Stretch{at, false, false, {}};
      return false;
    }
    const auto mayBegin = [&](std::string_view name) {
      return first == '&' || first == static_cast<unsigned char>(name[0]);
    };
    if (const std::size_t end =
            mayBegin(rule.name) ? NameAt(text, at, rule.name) : std::string_view::npos;
        end != std::string_view::npos) {
      if (HoldsWhatTheRuleTakes(text, end, rule)) return false;
      scan.refused = true;
      state.refused = true;
      if (stretch.companion) {
        scan.companion = ValueText(text, stretch.value);
        return true;
      }
      stretch.refused = true;
      if (state.refusalOpen == kNowhere) state.refusalOpen = stretch.open;
      return false;
    }
    if (rule.companion.empty() || stretch.companion || !mayBegin(rule.companion)) return false;
    const std::size_t end = NameAt(text, at, rule.companion);
    if (end == std::string_view::npos || !WholeValueAt(text, end, stretch.value)) return false;
    if (stretch.refused) {
      scan.companion = ValueText(text, stretch.value);
      return true;
    }
    stretch.companion = true;
    return false;
  };
  // Once a reading, read from the unit at `first` on, found a refusal whose tag or
  // declaration gave no companion: the companion's default in an attribute list of that
  // place's element. True when it gives one.
  const auto byDefault = [&](const Reading& text, const ReadingState& state, std::size_t first) {
    if (rule.companion.empty() || state.refusalOpen == kNowhere) return false;
    const Span element = ElementOf(text, state.refusalOpen);
    Span value;
    if (element.from == element.to || !CompanionByDefault(text, first, element, rule, value))
      return false;
    scan.companion = ValueText(text, value);
    return true;
  };

  // The reading of an encoding the body declares, first: where it finds a refusal, the
  // companion is read as that encoding writes it. Where it was cut, what it could not
  // read may hold a refusal.
  if (const std::string declared = DeclaredElsewhere(bytes); !declared.empty()) {
    const ConvertedReading converted = ReadThroughConverter(
        bytes, declared, kConvertedBytesPerByte * bytes.size() + kConvertedBytesSlack);
    const std::string_view text = converted.View();
    const Reading throughIt(text, Form::kConverted, 1, false);
    ReadingState state;
    for (std::size_t p = 0; p < text.size(); ++p)
      if (asciiStart[static_cast<unsigned char>(text[p])] && look(throughIt, state, p)) return scan;
    if (state.refused) {
      byDefault(throughIt, state, 0);
      return scan;
    }
    if (converted.cut) scan.refused = true;
  }

  const Reading asBytes(bytes, Form::kBytes, 1, false);
  const Reading ebcdic(bytes, Form::kEbcdic, 1, false);
  const Reading utf16Be(bytes, Form::kWide, 2, false);
  const Reading utf16Le(bytes, Form::kWide, 2, true);
  const Reading ucs4Be(bytes, Form::kWide, 4, false);
  const Reading ucs4Le(bytes, Form::kWide, 4, true);
  std::array<ReadingState, kReadings> states{};

  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const auto zeros = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
      if (data[from + k] != 0) return false;
    return true;
  };
  for (std::size_t p = 0; p < size; ++p) {
    const unsigned char b = data[p];
    if (asciiStart[b]) {
      // The unit whose one byte that is not 0 stands at p, in each reading that has one.
      if (look(asBytes, states[kBytesReading], p)) return scan;
      if (p + 1 < size && zeros(p + 1, 1) && look(utf16Le, states[kUtf16Le + p % 2], p))
        return scan;
      if (p >= 1 && zeros(p - 1, 1) && look(utf16Be, states[kUtf16Be + (p - 1) % 2], p - 1))
        return scan;
      if (p + 3 < size && zeros(p + 1, 3) && look(ucs4Le, states[kUcs4Le + p % 4], p)) return scan;
      if (p >= 3 && zeros(p - 3, 3) && look(ucs4Be, states[kUcs4Be + (p - 3) % 4], p - 3))
        return scan;
    }
    if (ebcdicStart[b] && look(ebcdic, states[kEbcdicReading], p)) return scan;
  }

  // Each reading with a refusal that gave no companion, at the alignment its units had.
  for (std::size_t k = 0; k < kReadings; ++k) {
    const auto [reading, first] = k == kBytesReading    ? std::pair(&asBytes, std::size_t{0})
                                  : k == kEbcdicReading ? std::pair(&ebcdic, std::size_t{0})
                                  : k < kUtf16Le        ? std::pair(&utf16Be, k - kUtf16Be)
                                  : k < kUcs4Be         ? std::pair(&utf16Le, k - kUtf16Le)
                                  : k < kUcs4Le         ? std::pair(&ucs4Be, k - kUcs4Be)
                                                        : std::pair(&ucs4Le, k - kUcs4Le);
    if (byDefault(*reading, states[k], first)) break;
  }
  return scan;
}

}  // namespace halvory

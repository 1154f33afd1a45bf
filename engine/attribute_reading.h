#pragma once
// The readings the change-answer scan judges (see ScanAttribute), and what stands at a
// place of one: a character, a name of its own, a value, the element a markup is of.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/attribute_scan.h"
#include "platform/text.h"

namespace halvory::readings {

// Code page 037: the character of each byte, eight bytes a row.
// clang-format off
inline constexpr char16_t kCp037[256] = {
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
unsigned char Cp037Byte(char c);

constexpr std::uint32_t kNoUnit = 0xFFFFFFFF;
// No place: before the first '<', or where a markup opens none.
constexpr std::size_t kNowhere = std::string_view::npos;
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

// A value's bytes [from, to), as far as its closing quote.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
};

// The byte after `name` when it stands at `at` as a name of its own (no character of a
// name right before or after it), its characters as they are or as references; npos
// otherwise.
std::size_t NameAt(const Reading& text, std::size_t at, std::string_view name);

// Whether the place that names the attribute, whose name ends at `at`, holds what the
// rule takes (see AttributeScan::refused).
bool HoldsWhatTheRuleTakes(const Reading& text, std::size_t at, const AttributeRule& rule);

// The value after a companion's name that ends at `at`, when its closing quote arrived: the
// value given to it with '=', or the default a document type's attribute list declares.
bool WholeValueAt(const Reading& text, std::size_t at, Span& span);

// A value's characters as the parser reads them: character references and the five
// predefined entity references resolved, a tab, line end or carriage return made a space
// (a carriage return and line feed one space).
std::string ValueText(const Reading& text, Span span);

// The element that the markup opened by the '<' at `open` is of: a start tag's, or an
// attribute list's. Empty for any other markup.
Span ElementOf(const Reading& text, std::size_t open);

// The default of the companion that an attribute list of `element` declares, in the first
// such list that declares one, from the unit at `first` on: as far as the next '<', the
// companion as a name of its own and its default value after it.
bool CompanionByDefault(const Reading& text, std::size_t first, Span element,
                        const AttributeRule& rule, Span& value);

}  // namespace halvory::readings

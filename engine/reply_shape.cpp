#include "engine/reply_shape.h"

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace halvory {
namespace {

// The reply as a run of code units of `Width` bytes in one byte order. Most replies are
// of single bytes, which the pass reads as they stand, skipping to the next '<' or to the
// end of a comment with the library's searches.
template <std::size_t Width>
class Units {
 public:
  Units(std::string_view bytes, bool little)
      : bytes_(bytes), size_(bytes.size() / Width), little_(little) {}

  std::size_t size() const { return size_; }

  std::uint32_t operator[](std::size_t index) const {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes_.data()) + index * Width;
    if constexpr (Width == 1) return at[0];
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < Width; ++k) unit = (unit << 8) | at[little_ ? Width - 1 - k : k];
    return unit;
  }

  // Whether the ASCII text stands at `index`.
  bool At(std::size_t index, std::string_view text) const {
    if (index + text.size() > size_) return false;
    if constexpr (Width == 1) return bytes_.compare(index, text.size(), text) == 0;
    for (std::size_t k = 0; k < text.size(); ++k)
      if ((*this)[index + k] != static_cast<unsigned char>(text[k])) return false;
    return true;
  }

  // The index of the next '<' at or after `from`; size() when there is none.
  std::size_t NextOpen(std::size_t from) const {
    if constexpr (Width == 1) return std::min(bytes_.find('<', from), size_);
    while (from < size_ && (*this)[from] != '<') ++from;
    return from;
  }

  // The index right after the next `text` at or after `from`; size() when there is none.
  std::size_t After(std::size_t from, std::string_view text) const {
    if constexpr (Width == 1) {
      const std::size_t at = bytes_.find(text, from);
      return at == std::string_view::npos ? size_ : at + text.size();
    }
    for (std::size_t i = from; i < size_; ++i)
      if (At(i, text)) return i + text.size();
    return size_;
  }

 private:
  std::string_view bytes_;
  std::size_t size_;
  bool little_;
};

bool IsQuote(std::uint32_t unit) {
  return unit == '"' || unit == '\'';
}

template <std::size_t Width>
ReplyShape Scan(std::string_view bytes, bool little) {
  ReplyShape shape;
  const Units<Width> units(bytes, little);
  const std::size_t size = units.size();
  int depth = 0;
  std::size_t i = units.NextOpen(0);
  while (i < size) {
    // units[i] is a '<'; the unit after it tells what stands there.
    const std::uint32_t next = i + 1 < size ? units[i + 1] : 0;
    if (next == '!' && units.At(i, "<!--")) {
      i = units.After(i + 4, "-->");
    } else if (next == '!' && units.At(i, "<![CDATA[")) {
      i = units.After(i + 9, "]]>");
    } else if (next == '?') {
      i = units.After(i + 2, "?>");
    } else if (next == '!') {
      // A declaration, with any internal subset in brackets and quoted texts.
      int brackets = 0;
      std::uint32_t quote = 0;
      for (++i; i < size; ++i) {
        const std::uint32_t unit = units[i];
        if (quote) {
          if (unit == quote) quote = 0;
        } else if (IsQuote(unit)) {
          quote = unit;
        } else if (unit == '[') {
          ++brackets;
        } else if (unit == ']') {
          --brackets;
        } else if (unit == '>' && brackets <= 0) {
          ++i;
          break;
        }
      }
    } else if (next == '/') {
      if (depth > 0) --depth;
      i = units.After(i + 2, ">");
    } else {
      // A start tag: one '=' outside the quoted values for each attribute.
      int attributes = 0;
      std::uint32_t quote = 0;
      std::uint32_t last = 0;
      for (++i; i < size; ++i) {
        const std::uint32_t unit = units[i];
        if (quote) {
          if (unit == quote) quote = 0;
        } else if (IsQuote(unit)) {
          quote = unit;
        } else if (unit == '=') {
          if (++attributes > kMaxReplyAttributes) {
            shape.refusal = "too many attributes on one element";
            shape.bytesRead = (i + 1) * Width;
            return shape;
          }
        } else if (unit == '>') {
          ++i;
          break;
        }
        last = unit;
      }
      if (last != '/' && ++depth > kMaxReplyNesting) {
        shape.refusal = "elements nested too deep";
        shape.bytesRead = i * Width;
        return shape;
      }
    }
    i = units.NextOpen(i);
  }
  shape.bytesRead = bytes.size();
  return shape;
}

bool IsSpace(std::uint32_t unit) {
  return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

bool IsNameUnit(std::uint32_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
}

// The declaration, when the reply's first markup is one: "<?xml" and a space,
// then name="value" pairs up to "?>" (version, encoding, standalone; the encoding once).
// Its values are short: one past kLongestName, a unit past ASCII, another name or
// anything but a pair stops the reading as unreadable.
template <std::size_t Width>
XmlDeclaration ReadDeclaration(const Units<Width>& units) {
  static constexpr std::size_t kLongestName = 40;
  XmlDeclaration declaration;
  std::size_t i = units.NextOpen(0);
  const auto unreadable = [&] {
    declaration.unitsRead = std::min(i + 1, units.size());
    return declaration;
  };
  if (!units.At(i, "<?xml") || i + 5 >= units.size() || !IsSpace(units[i + 5])) return declaration;
  declaration.present = true;
  declaration.readable = false;
  const std::size_t size = units.size();
  auto skipSpaces = [&] {
    while (i < size && IsSpace(units[i])) ++i;
  };
  bool encodingSeen = false;
  for (i += 5;;) {
    skipSpaces();
    if (units.At(i, "?>")) break;
    const std::size_t nameAt = i;
    while (i < size && IsNameUnit(units[i])) ++i;
    const bool isEncoding = i - nameAt == 8 && units.At(nameAt, "encoding");
    // The three names a declaration has, the encoding once.
    const bool known = isEncoding || (i - nameAt == 7 && units.At(nameAt, "version")) ||
                       (i - nameAt == 10 && units.At(nameAt, "standalone"));
    if (!known || (isEncoding && encodingSeen)) return unreadable();
    encodingSeen = encodingSeen || isEncoding;
    skipSpaces();
    if (i >= size || units[i] != '=') return unreadable();
    ++i;
    skipSpaces();
    if (i >= size || !IsQuote(units[i])) return unreadable();
    const std::uint32_t quote = units[i++];
    std::string value;
    for (; i < size && units[i] != quote; ++i) {
      if (units[i] >= 0x80 || units[i] == '<' || value.size() >= kLongestName) return unreadable();
      value += static_cast<char>(units[i]);
    }
    if (i >= size) return unreadable();
    ++i;
    if (isEncoding) declaration.encoding = std::move(value);
  }
  declaration.readable = true;
  declaration.unitsRead = i + 2;
  return declaration;
}

bool NameIs(std::string_view name, std::string_view other) {
  return platform::AsciiEqualNoCase(name, other);
}

// Whether `name`, spelled "<prefix><digits>", has a number from `low` to `high`.
bool NumberedName(std::string_view name, std::string_view prefix, int low, int high) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 ||
      !NameIs(name.substr(0, prefix.size()), prefix))
    return false;
  int number = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= low && number <= high;
}

// The encodings a declaration may name over code units of `width` bytes: those in which
// the scanner reads the markup's characters as the units the pass counts.
bool EncodingKeepsUnits(std::string_view name, std::size_t width) {
  switch (width) {
    case 1:
      return NameIs(name, "UTF-8") || NameIs(name, "US-ASCII") || NameIs(name, "ASCII") ||
             NumberedName(name, "ISO-8859-", 1, 16) || NumberedName(name, "windows-125", 0, 8) ||
             NameIs(name, "UTF-16");
    case 2:
      return NameIs(name, "UTF-16") || NameIs(name, "UTF-16LE") || NameIs(name, "UTF-16BE") ||
             NameIs(name, "ISO-10646-UCS-2");
    default:
      return NameIs(name, "UCS-4") || NameIs(name, "ISO-10646-UCS-4");
  }
}

template <std::size_t Width>
ReplyShape Check(std::string_view bytes, bool little) {
  const XmlDeclaration declaration = ReadDeclaration(Units<Width>(bytes, little));
  ReplyShape shape;
  shape.bytesRead = declaration.unitsRead * Width;
  if (!declaration.readable) {
    shape.refusal = "XML declaration not readable";
    return shape;
  }
  if (!declaration.encoding.empty() && !EncodingKeepsUnits(declaration.encoding, Width)) {
    shape.refusal = "encoding refused";
    return shape;
  }
  return Scan<Width>(bytes, little);
}

}  // namespace

XmlDeclaration ReadXmlDeclaration(std::string_view bytes) {
  return ReadDeclaration(Units<1>(bytes, false));
}

ReplyShape CheckReplyShape(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  using namespace std::string_view_literals;
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) return Check<4>(bytes, false);
  if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) return Check<4>(bytes, true);
  if (starts("\xFE\xFF"sv) || starts("\x00\x3C"sv)) return Check<2>(bytes, false);
  if (starts("\xFF\xFE"sv) || starts("\x3C\x00"sv)) return Check<2>(bytes, true);
  if (starts("\x4C\x6F\xA7\x94"sv)) {  // "<?xm" in EBCDIC
    ReplyShape shape;
    shape.refusal = "encoding refused";
    return shape;
  }
  return Check<1>(bytes, false);
}

}  // namespace halvory

#include "engine/reply_shape.h"

#include <algorithm>
#include <cstdint>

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

}  // namespace

ReplyShape CheckReplyShape(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  using namespace std::string_view_literals;
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) return Scan<4>(bytes, false);
  if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) return Scan<4>(bytes, true);
  if (starts("\xFE\xFF"sv) || starts("\x00\x3C"sv)) return Scan<2>(bytes, false);
  if (starts("\xFF\xFE"sv) || starts("\x3C\x00"sv)) return Scan<2>(bytes, true);
  if (starts("\x4C\x6F\xA7\x94"sv)) {  // "<?xm" in EBCDIC
    ReplyShape shape;
    shape.refusal = "encoding refused";
    return shape;
  }
  return Scan<1>(bytes, false);
}

}  // namespace halvory

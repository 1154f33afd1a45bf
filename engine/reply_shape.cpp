#include "engine/reply_shape.h"

#include <cstdint>

namespace halvory {
namespace {

// The reply as a run of code units of one width and byte order.
class Units {
 public:
  explicit Units(std::string_view bytes) : bytes_(bytes) {}

  // False for an encoding the pass cannot read.
  bool Detect() {
    auto starts = [&](std::string_view prefix) { return bytes_.starts_with(prefix); };
    using namespace std::string_view_literals;
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) {
      width_ = 4;
    } else if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) {
      width_ = 4;
      little_ = true;
    } else if (starts("\xFE\xFF"sv) || starts("\x00\x3C"sv)) {
      width_ = 2;
    } else if (starts("\xFF\xFE"sv) || starts("\x3C\x00"sv)) {
      width_ = 2;
      little_ = true;
    } else if (starts("\x4C\x6F\xA7\x94"sv)) {
      return false;  // "<?xm" in EBCDIC
    }
    size_ = bytes_.size() / width_;
    return true;
  }

  std::size_t size() const { return size_; }
  std::size_t width() const { return width_; }

  std::uint32_t operator[](std::size_t index) const {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes_.data()) + index * width_;
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < width_; ++k)
      unit = (unit << 8) | at[little_ ? width_ - 1 - k : k];
    return unit;
  }

  // Whether the ASCII text stands at `index`.
  bool At(std::size_t index, std::string_view text) const {
    if (index + text.size() > size_) return false;
    for (std::size_t k = 0; k < text.size(); ++k)
      if ((*this)[index + k] != static_cast<unsigned char>(text[k])) return false;
    return true;
  }

  // The index right after the next `text` at or after `from`; size() when there is none.
  std::size_t After(std::size_t from, std::string_view text) const {
    for (std::size_t i = from; i < size_; ++i)
      if (At(i, text)) return i + text.size();
    return size_;
  }

 private:
  std::string_view bytes_;
  std::size_t size_ = 0;
  std::size_t width_ = 1;
  bool little_ = false;
};

bool IsQuote(std::uint32_t unit) {
  return unit == '"' || unit == '\'';
}

}  // namespace

ReplyShape CheckReplyShape(std::string_view bytes) {
  ReplyShape shape;
  Units units(bytes);
  if (!units.Detect()) {
    shape.refusal = "encoding refused";
    return shape;
  }
  const std::size_t size = units.size();
  int depth = 0;
  std::size_t i = 0;
  while (i < size) {
    if (units[i] != '<') {
      ++i;
      continue;
    }
    if (units.At(i, "<!--")) {
      i = units.After(i + 4, "-->");
    } else if (units.At(i, "<![CDATA[")) {
      i = units.After(i + 9, "]]>");
    } else if (units.At(i, "<?")) {
      i = units.After(i + 2, "?>");
    } else if (units.At(i, "<!")) {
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
    } else if (units.At(i, "</")) {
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
            shape.bytesRead = (i + 1) * units.width();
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
        shape.bytesRead = i * units.width();
        return shape;
      }
    }
  }
  shape.bytesRead = bytes.size();
  return shape;
}

}  // namespace halvory

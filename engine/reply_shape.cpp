#include "engine/reply_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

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
  std::size_t NextOpen(std::size_t from) const { return FindUnit(from, size_, '<'); }

  // The index of the first `unit` in [from, to); `to` when there is none. In bytes, the
  // first few are looked at one by one: markup stands close together (no text between two
  // tags, an end tag's short name), where a call of the library's search costs more than
  // the look. A longer run goes to the search.
  std::size_t FindUnit(std::size_t from, std::size_t to, char unit) const {
    if constexpr (Width == 1) {
      for (const std::size_t near = std::min(to, from + kNearBytes); from < near; ++from)
        if (bytes_[from] == unit) return from;
      if (from >= to) return to;
      const void* at = std::memchr(bytes_.data() + from, unit, to - from);
      return at ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes_.data()) : to;
    }
    while (from < to && (*this)[from] != static_cast<unsigned char>(unit)) ++from;
    return from;
  }

  // The index of the next quote, '=' or '>' at or after `from`; size() when there is none.
  // Bytes only.
  std::size_t NextInTag(std::size_t from) const {
    static constexpr auto kEnds = [] {
      std::array<bool, 256> ends{};
      ends['"'] = ends['\''] = ends['='] = ends['>'] = true;
      return ends;
    }();
    const auto* at = reinterpret_cast<const unsigned char*>(bytes_.data());
    while (from < size_ && !kEnds[at[from]]) ++from;
    return from;
  }

  // The index of the next `text` at or after `from`; size() when there is none.
  std::size_t Find(std::size_t from, std::string_view text) const {
    if constexpr (Width == 1) {
      if (text.size() == 1) return FindUnit(from, size_, text[0]);
      return std::min(bytes_.find(text, from), size_);
    }
    for (std::size_t i = from; i + text.size() <= size_; ++i)
      if (At(i, text)) return i;
    return size_;
  }

 private:
  static constexpr std::size_t kNearBytes = 16;

  std::string_view bytes_;
  std::size_t size_;
  bool little_;
};

bool IsQuote(std::uint32_t unit) {
  return unit == '"' || unit == '\'';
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

bool NameIsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return NameIs(name, n); });
}

// The number of `name` spelled "<prefix><one or two digits>"; -1 for another name.
int NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 ||
      !NameIs(name.substr(0, prefix.size()), prefix))
    return -1;
  int number = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Whether `name`, spelled "<prefix><digits>", has a number from `low` to `high`.
bool NumberedName(std::string_view name, std::string_view prefix, int low, int high) {
  const int number = NumberAfter(name, prefix);
  return number >= low && number <= high;
}

// The parser's own names of UTF-16 and of UCS-4 without a byte order: over code units of
// that width it goes on in the order it sensed, over others it passes the name over.
bool NamesUtf16(std::string_view name) {
  return NameIsOneOf(name, {"UTF-16", "UTF16", "UCS-2", "UCS2", "ISO-10646-UCS-2", "IBM1200",
                            "IBM-1200"});
}

bool NamesUcs4(std::string_view name) {
  return NameIsOneOf(name, {"UCS-4", "UCS4", "UCS_4", "UTF-32", "ISO-10646-UCS-4"});
}

// The byte order a name of code units of `width` bytes gives: little or big; none for a
// name without one or of another width.
std::optional<bool> NamedByteOrder(std::string_view name, std::size_t width) {
  if (width == 2 && NameIs(name, "UTF-16LE")) return true;
  if (width == 2 && NameIs(name, "UTF-16BE")) return false;
  if (width == 4 && NameIsOneOf(name, {"UCS-4LE", "UTF-32LE"})) return true;
  if (width == 4 && NameIsOneOf(name, {"UCS-4BE", "UTF-32BE"})) return false;
  return std::nullopt;
}

// Whether a name is one of code units of 2 or 4 bytes as they stand: UTF-16 or UCS-4,
// with or without a byte order.
bool NamesWideUnits(std::string_view name) {
  return NamesUtf16(name) || NamesUcs4(name) || NamedByteOrder(name, 2) || NamedByteOrder(name, 4);
}

// The parser's own names of US-ASCII and of ISO-8859-1.
bool NamesAscii(std::string_view name) {
  return NameIsOneOf(name, {"US-ASCII", "USASCII", "ASCII", "US_ASCII"});
}
bool NamesLatin1(std::string_view name) {
  return NameIsOneOf(name, {"IBM-819", "IBM819", "LATIN1", "LATIN-1", "LATIN_1", "CP819",
                            "CSISOLATIN1", "ISO-IR-100", "L1"});
}
// The number of an ISO-8859 part in one of the parser's spellings of it; 0 for another name.
int Iso8859Part(std::string_view name) {
  for (const std::string_view prefix : {"ISO-8859-", "ISO_8859-", "ISO8859-"})
    if (const int part = NumberAfter(name, prefix); part >= 1 && part <= 16) return part;
  return 0;
}

// The parser's names of encodings that keep ASCII as it is (its own for UTF-8, US-ASCII
// and ISO-8859-1, the others as its converters take them).
bool NamesAsciiSuperset(std::string_view name) {
  return NamesUtf8(name) || NamesAscii(name) || NamesLatin1(name) || Iso8859Part(name) > 0 ||
         NumberedName(name, "windows-125", 0, 8);
}

// The encodings a declaration may name over code units of `width` bytes in the order
// `little`: those in which the scanner reads the markup's characters as the units the
// pass counts. A name with a byte order switches the scanner to that order, whatever the
// first bytes showed, so only the order they showed passes.
bool EncodingKeepsUnits(std::string_view name, std::size_t width, bool little) {
  switch (width) {
    case 1:
      return NamesAsciiSuperset(name) || NamesUtf16(name);
    case 2:
      return NamesUtf16(name) || NameIs(name, little ? "UTF-16LE" : "UTF-16BE");
    default:
      return NamesUcs4(name) || NameIs(name, little ? "UCS-4LE" : "UCS-4BE");
  }
}

// A name as the parser's converters compare names: its letters and digits, in lower case.
std::string Stripped(std::string_view name) {
  std::string stripped;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      stripped += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      stripped += c;
  }
  return stripped;
}

// The further encodings of a report over single bytes, each as Stripped spells it: sets
// whose markup is ASCII bytes. In `kAsBytes` every byte of a multi-byte character is
// 0x80 or more, so the bytes count as they stand; in the others the second byte of a pair
// may be ASCII, and its first byte is one of theirs.
enum class ReportSet { kNone, kAsBytes, kShiftJisPairs, kDoubleBytePairs };
ReportSet ReportEncoding(std::string_view name) {
  static constexpr std::string_view kAsBytes[] = {
      "eucjp",       "xeucjp",      "cseucpkdfmtjapanese",
      "gb2312",      "euccn",       "csgb2312",
      "euckr",       "cseuckr",     "koi8r",
      "cskoi8r",     "koi8u",       "cp1250",
      "cp1251",      "cp1252",      "cp1253",
      "cp1254",      "cp1255",      "cp1256",
      "cp1257",      "cp1258",      "windows1250",
      "windows1251", "windows1252", "windows1253",
      "windows1254", "windows1255", "windows1256",
      "windows1257", "windows1258", "ibm437",
      "cp437",       "ibm850",      "cp850",
      "ibm852",      "cp852",       "ibm866",
      "cp866",       "windows874",  "tis620",
      "macintosh",   "cesu8",       "utf8",
      "usascii",     "ascii"};
  static constexpr std::string_view kShiftJis[] = {"shiftjis",   "sjis",  "mskanji", "csshiftjis",
                                                   "windows31j", "cp932", "xsjis"};
  // Not Big5-HKSCS: its converter takes a first byte alone when the next one cannot
  // follow it, and that next byte then begins a pair of its own.
  static constexpr std::string_view kDoubleByte[] = {
      "big5",  "csbig5", "xbig5",      "cp950",   "windows950", "gbk",
      "cp936", "ms936",  "windows936", "gb18030", "windows949", "ksc56011987"};
  const std::string stripped = Stripped(name);
  const auto in = [&](const auto& names) {
    return std::find(std::begin(names), std::end(names), stripped) != std::end(names);
  };
  if (in(kAsBytes)) return ReportSet::kAsBytes;
  if (in(kShiftJis)) return ReportSet::kShiftJisPairs;
  if (in(kDoubleByte)) return ReportSet::kDoubleBytePairs;
  return ReportSet::kNone;
}

// The most units that tell what markup a '<' opens ("<![CDATA[").
constexpr std::size_t kLongestOpening = 9;
// The most bytes of a piece that are joined to those held from the piece before.
constexpr std::size_t kJoinedBytes = 64;

constexpr char kTooManyAttributes[] = "too many attributes on one element";
constexpr char kNestedTooDeep[] = "elements nested too deep";
constexpr char kEncodingRefused[] = "encoding refused";
constexpr char kTokenTooLong[] = "a value, name or comment too long";

}  // namespace

bool NamesUtf8(std::string_view encoding) {
  return NameIs(encoding, "UTF-8") || NameIs(encoding, "UTF8");
}

std::string ConverterName(std::string_view encoding) {
  if (NamesUtf8(encoding)) return "UTF-8";
  if (NamesAscii(encoding)) return "US-ASCII";
  if (NamesLatin1(encoding)) return "ISO-8859-1";
  if (const int part = Iso8859Part(encoding)) return "ISO-8859-" + std::to_string(part);
  return std::string(encoding);
}

XmlDeclaration ReadXmlDeclaration(std::string_view bytes) {
  return ReadDeclaration(Units<1>(bytes, false));
}

TextForm SenseTextForm(std::string_view head) {
  auto starts = [&](std::string_view prefix) { return head.starts_with(prefix); };
  using namespace std::string_view_literals;
  TextForm form;
  if (starts("\x4C\x6F\xA7\x94"sv)) {  // "<?xm" in EBCDIC
    form.ebcdic = true;
    return form;
  }
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00\x3C"sv)) {
    form.width = 4;
  } else if (starts("\xFF\xFE\x00\x00"sv) || starts("\x3C\x00\x00\x00"sv)) {
    form.width = 4;
    form.little = true;
  } else if (starts("\xFE\xFF"sv) || starts("\x00\x3C"sv)) {
    form.width = 2;
  } else if (starts("\xFF\xFE"sv) || starts("\x3C\x00"sv)) {
    form.width = 2;
    form.little = true;
  }
  if (starts("\xEF\xBB\xBF"sv))
    form.mark = 3;
  else if (starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) || starts("\x00\x00\xFE\xFF"sv))
    form.mark = form.width;
  form.declaration = form.width == 1   ? ReadDeclaration(Units<1>(head, false))
                     : form.width == 2 ? ReadDeclaration(Units<2>(head, form.little))
                                       : ReadDeclaration(Units<4>(head, form.little));
  return form;
}

std::string UnitsEncoding(const TextForm& form) {
  const std::string declared = form.declaration.readable ? form.declaration.encoding : "";
  if (form.width == 1)
    return declared.empty() || NamesWideUnits(declared) ? "UTF-8" : ConverterName(declared);
  const std::optional<bool> named = NamedByteOrder(declared, form.width);
  const bool little = named.value_or(form.little);
  if (form.width == 2) return little ? "UTF-16LE" : "UTF-16BE";
  return little ? "UTF-32LE" : "UTF-32BE";
}

bool ReplyShapeCounter::Quoted(std::uint32_t unit) {
  if (quote_) {
    if (unit == quote_) quote_ = 0;
    return true;
  }
  if (!IsQuote(unit)) return false;
  quote_ = unit;
  return true;
}

ReplyShapeCounter::ReplyShapeCounter(std::string_view head, ShapeRules rules) {
  Sense(head, rules);
}

void ReplyShapeCounter::Sense(std::string_view head, ShapeRules rules) {
  const TextForm form = SenseTextForm(head);
  if (form.ebcdic) {
    RefuseEncoding("EBCDIC", 0);
    return;
  }
  width_ = form.width;
  little_ = form.little;
  const XmlDeclaration& declaration = form.declaration;
  if (rules == ShapeRules::kReport) maxToken_ = kMaxReportTokenBytes / width_;
  if (!declaration.readable) {
    Refuse("XML declaration not readable", declaration.unitsRead);
  } else if (!declaration.encoding.empty() &&
             !EncodingKeepsUnits(declaration.encoding, width_, little_)) {
    const ReportSet set = rules == ShapeRules::kReport && width_ == 1
                              ? ReportEncoding(declaration.encoding)
                              : ReportSet::kNone;
    if (set == ReportSet::kNone) RefuseEncoding(declaration.encoding, declaration.unitsRead);
    if (set == ReportSet::kShiftJisPairs) pairs_ = Pairs::kShiftJis;
    if (set == ReportSet::kDoubleBytePairs) pairs_ = Pairs::kDoubleByte;
  }
}

void ReplyShapeCounter::Refuse(const char* why, std::size_t unitsRead, bool overLimit) {
  shape_.refusal = why;
  shape_.overLimit = overLimit;
  shape_.bytesRead = (unitsDone_ + unitsRead) * width_;
}

void ReplyShapeCounter::RefuseEncoding(std::string name, std::size_t unitsRead) {
  Refuse(kEncodingRefused, unitsRead);
  shape_.encodingRefused = true;
  shape_.encoding = std::move(name);
}

bool ReplyShapeCounter::Token(std::size_t units, std::size_t unitsRead) {
  if (maxToken_ == 0) return true;
  token_ += units;
  if (token_ <= maxToken_) return true;
  Refuse(kTokenTooLong, unitsRead, true);
  return false;
}

bool ReplyShapeCounter::Lead(std::uint32_t unit) const {
  switch (pairs_) {
    case Pairs::kShiftJis:
      return (unit >= 0x81 && unit <= 0x9F) || (unit >= 0xE0 && unit <= 0xFC);
    case Pairs::kDoubleByte:
      return unit >= 0x81 && unit <= 0xFE;
    case Pairs::kNone:
      break;
  }
  return false;
}

std::size_t ReplyShapeCounter::RunPairedCData(std::string_view bytes, std::size_t from, bool last) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = from;
  // Whole characters only: a pair's first byte takes the byte after it, whatever it is.
  while (i + 3 <= bytes.size() && !(at[i] == ']' && at[i + 1] == ']' && at[i + 2] == '>'))
    i += Lead(at[i]) ? 2 : 1;
  const bool ended = i + 3 <= bytes.size();
  if (!ended && last) i = bytes.size();
  if (!Token(i - from, i)) return bytes.size();
  if (!ended) return i;
  in_ = In::kText;
  return i + 3;
}

bool ReplyShapeCounter::Feed(std::string_view piece) {
  while (!piece.empty() && !shape_.refusal && !finished_) {
    if (pending_.empty()) {
      pending_.assign(piece.substr(Run(piece, false) * width_));
      break;
    }
    // A few units held from the piece before: read them with the start of this one.
    const std::size_t taken = std::min(piece.size(), kJoinedBytes);
    pending_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    pending_.erase(0, Run(pending_, false) * width_);
    if (!piece.empty() && pending_.size() <= taken) {
      // What is still held is the end of the bytes just taken: read on from there.
      piece = std::string_view(piece.data() - pending_.size(), piece.size() + pending_.size());
      pending_.clear();
    }
  }
  return !shape_.refusal;
}

const ReplyShape& ReplyShapeCounter::Finish() {
  if (finished_ || shape_.refusal) return shape_;
  finished_ = true;
  pending_.erase(0, Run(pending_, true) * width_);
  if (!shape_.refusal) shape_.bytesRead = unitsDone_ * width_ + pending_.size();
  return shape_;
}

std::size_t ReplyShapeCounter::Run(std::string_view bytes, bool last) {
  const std::size_t done = width_ == 1   ? RunUnits<1>(bytes, last)
                           : width_ == 2 ? RunUnits<2>(bytes, last)
                                         : RunUnits<4>(bytes, last);
  unitsDone_ += done;
  return done;
}

template <std::size_t Width>
std::size_t ReplyShapeCounter::RunUnits(std::string_view bytes, bool last) {
  const Units<Width> units(bytes, little_);
  const std::size_t size = units.size();
  std::size_t i = 0;
  while (i < size) {
    switch (in_) {
      case In::kText: {
        const std::size_t open = units.NextOpen(i);
        if (maxToken_ > 0) {
          // A reference's name is built whole as well.
          const std::size_t reference = units.FindUnit(i, open, '&');
          if (reference < open) {
            in_ = In::kReference;
            token_ = 0;
            i = reference + 1;
            break;
          }
        }
        i = open;
        if (i == size) return size;
        if (!last && size - i < kLongestOpening) return i;
        // units[i] is a '<'; the unit after it tells what stands there.
        token_ = 0;
        const std::uint32_t next = i + 1 < size ? units[i + 1] : 0;
        if (next == '!' && units.At(i, "<!--")) {
          in_ = In::kComment;
          i += 4;
        } else if (next == '!' && units.At(i, "<![CDATA[")) {
          in_ = In::kCData;
          i += 9;
        } else if (next == '?') {
          in_ = In::kInstruction;
          i += 2;
        } else if (next == '!') {
          in_ = In::kDeclaration;
          brackets_ = 0;
          quote_ = 0;
          i += 2;
        } else if (next == '/') {
          if (depth_ > 0) --depth_;
          in_ = In::kEndTag;
          i += 2;
        } else {
          in_ = In::kStartTag;
          attributes_ = 0;
          quote_ = 0;
          last_ = 0;
          i += 1;
        }
        break;
      }
      case In::kReference: {
        const std::size_t from = i;
        for (; i < size; ++i) {
          const std::uint32_t unit = units[i];
          if (unit == ';' || unit == '<' || unit == '&' || IsSpace(unit) || IsQuote(unit)) break;
        }
        if (!Token(i - from, i)) return size;
        if (i < size) in_ = In::kText;  // the unit that ends it is read as text
        break;
      }
      case In::kComment:
      case In::kCData:
      case In::kInstruction: {
        if constexpr (Width == 1) {
          if (in_ == In::kCData && pairs_ != Pairs::kNone) {
            const std::size_t done = RunPairedCData(bytes, i, last);
            if (shape_.refusal) return size;
            if (in_ == In::kCData) return done;
            i = done;
            break;
          }
        }
        const std::string_view end = in_ == In::kComment ? "-->" : in_ == In::kCData ? "]]>" : "?>";
        const std::size_t at = units.Find(i, end);
        if (at == size) {
          // The end's first units may stand at the end of this piece.
          const std::size_t done = last ? size : std::max(i, size - std::min(size, end.size() - 1));
          if (!Token(done - i, done)) return size;
          return done;
        }
        if (!Token(at - i, at)) return size;
        i = at + end.size();
        in_ = inSubset_ ? In::kDeclaration : In::kText;
        inSubset_ = false;
        break;
      }
      case In::kEndTag: {
        const std::size_t at = units.Find(i, ">");
        if (!Token(at - i, at)) return size;
        if (at == size) return size;
        i = at + 1;
        in_ = In::kText;
        break;
      }
      case In::kDeclaration:
        // A declaration, with any internal subset in brackets and quoted texts. A comment or
        // a processing instruction in the subset is passed over whole, as at the top level:
        // a quote or a bracket inside it is text.
        while (i < size && in_ == In::kDeclaration) {
          const std::uint32_t unit = units[i];
          if (unit == '<' && brackets_ > 0 && !quote_) {
            if (!last && size - i < 4) return i;
            const bool comment = units.At(i, "<!--");
            if (comment || units.At(i, "<?")) {
              in_ = comment ? In::kComment : In::kInstruction;
              inSubset_ = true;
              i += comment ? 4 : 2;
              break;
            }
          }
          ++i;
          if (!Token(1, i)) return size;
          if (Quoted(unit)) continue;
          if (unit == '[') {
            ++brackets_;
          } else if (unit == ']') {
            --brackets_;
          } else if (unit == '>' && brackets_ <= 0) {
            in_ = In::kText;
          }
        }
        break;
      case In::kStartTag: {
        // A start tag: one '=' outside the quoted values for each attribute. The tag's state
        // stays in locals while it is read.
        std::uint32_t quote = quote_;
        std::uint32_t lastUnit = last_;
        int attributes = attributes_;
        const auto keep = [&] {
          quote_ = quote;
          last_ = lastUnit;
          attributes_ = attributes;
        };
        for (; i < size; ++i) {
          if constexpr (Width == 1) {
            // Where tokens are not counted, only a quote, a '=' and a '>' change what is
            // read: the bytes between them (names, spaces, a quoted value's text) are passed
            // over at once, and the last of them kept.
            if (maxToken_ == 0) {
              const std::size_t from = i;
              i = quote != 0 ? units.FindUnit(i, size, static_cast<char>(quote))
                             : units.NextInTag(i);
              if (i > from) lastUnit = units[i - 1];
              if (i == size) break;
            }
          }
          const std::uint32_t unit = units[i];
          const bool quoted = quote != 0;
          if (quoted) {
            if (unit == quote) quote = 0;
          } else if (IsQuote(unit)) {
            quote = unit;
          } else if (unit == '=' && ++attributes > kMaxReplyAttributes) {
            keep();
            Refuse(kTooManyAttributes, i + 1, true);
            return size;
          } else if (unit == '>') {
            ++i;
            in_ = In::kText;
            break;
          }
          // A token is one quoted value, or the names and spaces between two.
          if (maxToken_ > 0) {
            if (quoted != (quote != 0)) {
              token_ = 0;
            } else if (!Token(1, i + 1)) {
              keep();
              return size;
            }
          }
          lastUnit = unit;
        }
        keep();
        if (in_ == In::kText && last_ != '/' && ++depth_ > kMaxReplyNesting) {
          Refuse(kNestedTooDeep, i, true);
          return size;
        }
        break;
      }
    }
  }
  // A start tag the text ends in counts as the scanner would open it.
  if (last && in_ == In::kStartTag && last_ != '/' && ++depth_ > kMaxReplyNesting)
    Refuse(kNestedTooDeep, size, true);
  return size;
}

ReplyShape CheckReplyShape(std::string_view bytes, ShapeRules rules) {
  ReplyShapeCounter counter(bytes, rules);
  counter.Feed(bytes);
  return counter.Finish();
}

}  // namespace halvory

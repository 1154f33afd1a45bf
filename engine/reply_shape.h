#pragma once
// A look at a reply's markup before it is parsed. No engine sends an element with more
// than a handful of attributes or nests elements more than a few dozen deep; a reply that
// does costs the scanner far more than its size (its duplicate-attribute check grows with
// the square of an element's attributes, its element stack with the depth), so it is
// refused here, in one pass over the bytes that stops at the first excess.
//
// The pass reads start tags, end tags, comments, CDATA sections, processing instructions
// and declarations only as far as it needs to count; whether the reply is well-formed is
// left to the scanner.
//
// The counts hold only for the code units the scanner reads. Its encoding comes from the
// first bytes and then from the XML declaration, so a declaration is read here as well:
// one that names an encoding in which the markup's characters are not the bytes counted
// (EBCDIC, UTF-7, the other byte order), or that cannot be read, refuses the reply.
//
// A report file is read by the same pass under rules of its own (ShapeRules::kReport): it
// may be in any encoding the parser reads whose markup is ASCII bytes, multi-byte sets
// among them, and no one token the scanner builds whole (an attribute value, a name, a
// comment, a processing instruction, a CDATA section, a reference) may be longer than
// kMaxReportTokenBytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvory {

inline constexpr int kMaxReplyAttributes = 256;  // on one element
inline constexpr int kMaxReplyNesting = 256;     // elements open at once
// The longest token of a report: a name or a figure is a few hundred bytes.
inline constexpr std::size_t kMaxReportTokenBytes = 64 * 1024;

// What a text is read as: an engine's reply, or a report file (see above).
enum class ShapeRules : std::uint8_t { kReply, kReport };

struct ReplyShape {
  const char* refusal = nullptr;  // why the reply is refused; null when it may be parsed
  bool overLimit = false;         // refused for too many attributes, too deep a nesting or
                                  // (a report) too long a token
  bool encodingRefused = false;   // refused for an encoding the pass cannot count in
  std::string encoding;           // that encoding: as declared (the name a converter is
                                  // opened by, control characters and all), or as the
                                  // first bytes show it
  std::size_t bytesRead = 0;      // how far the pass went before it ended
};

// Reads replies in UTF-8 or any encoding that keeps ASCII as it is, and in UTF-16 and
// UCS-4 of either byte order as the first bytes show them; EBCDIC is refused. A
// declaration over single bytes may name UTF-8, US-ASCII, ISO-8859-n or windows-125n
// (in any spelling the parser knows them by), or UTF-16 (which the scanner passes over
// there: the adapters put it over replies of single bytes). One over UTF-16 or UCS-4 may
// name that encoding without a byte order, or with the byte order the first bytes show:
// the scanner reads the rest in the order a declaration names.
//
// A report over single bytes may also name (in any spelling the parser takes, which
// ignores case and punctuation) Shift_JIS, EUC-JP, GB2312, GBK, GB18030, Big5, EUC-KR,
// KOI8-R and the other code pages listed in the source whose markup is ASCII bytes; in the
// sets whose second bytes may be ASCII, the pass follows their pairs inside a CDATA
// section, where the one such byte it looks for (']') stands.
ReplyShape CheckReplyShape(std::string_view bytes, ShapeRules rules = ShapeRules::kReply);

// The same pass over a text that comes in pieces, such as a file as it is read: it holds
// a few bytes between pieces, never the text.
class ReplyShapeCounter {
 public:
  // `head` is the text's first bytes, enough to hold its XML declaration (the whole text,
  // or its first kilobytes): they tell how the scanner will read the rest.
  explicit ReplyShapeCounter(std::string_view head, ShapeRules rules = ShapeRules::kReply);
  // The next piece of the text, from its first byte on. False once the text is refused.
  bool Feed(std::string_view piece);
  // The text has ended: what the pass found.
  const ReplyShape& Finish();
  const ReplyShape& Shape() const { return shape_; }

 private:
  void Sense(std::string_view head, ShapeRules rules);

  enum class In : std::uint8_t {
    kText,
    kReference,
    kStartTag,
    kEndTag,
    kComment,
    kCData,
    kInstruction,
    kDeclaration
  };
  // Which bytes of a multi-byte set begin a pair whose second byte may be ASCII.
  enum class Pairs : std::uint8_t { kNone, kShiftJis, kDoubleByte };

  void Refuse(const char* why, std::size_t unitsRead, bool overLimit = false);
  void RefuseEncoding(std::string name, std::size_t unitsRead);
  // Adds `units` to the token being read; false (the text refused) past the longest.
  bool Token(std::size_t units, std::size_t unitsRead);
  bool Lead(std::uint32_t unit) const;
  // A CDATA section over a set of pairs: the end of `bytes` it is done with.
  std::size_t RunPairedCData(std::string_view bytes, std::size_t from, bool last);
  // Reads the whole code units of `bytes`; returns how many it is done with. The rest
  // (a few units that may begin a markup it cannot tell yet) comes again with the next
  // piece, unless `last`.
  std::size_t Run(std::string_view bytes, bool last);
  template <std::size_t Width>
  std::size_t RunUnits(std::string_view bytes, bool last);
  // Follows quoted texts inside a markup: true when `unit` opens, closes or lies inside
  // one.
  bool Quoted(std::uint32_t unit);

  std::size_t width_ = 1;
  bool little_ = false;
  Pairs pairs_ = Pairs::kNone;
  std::size_t maxToken_ = 0;  // in code units; 0: tokens are not bounded
  std::size_t token_ = 0;     // units of the token being read
  In in_ = In::kText;
  int depth_ = 0;
  int attributes_ = 0;
  int brackets_ = 0;
  std::uint32_t quote_ = 0;
  std::uint32_t last_ = 0;
  std::size_t unitsDone_ = 0;  // code units read before those in `pending_`
  std::string pending_;        // bytes read but not yet done with
  bool finished_ = false;
  bool inSubset_ = false;  // the comment or instruction being read is in an internal subset
  ReplyShape shape_;
};

// The XML declaration of a reply of single bytes, when it is the first markup.
struct XmlDeclaration {
  bool present = false;   // the reply's first markup is an XML declaration
  bool readable = true;   // its pseudo-attributes could all be read, in ASCII
  std::string encoding;   // what it names as the encoding; empty when none
  std::size_t unitsRead = 0;  // how far the reading went, in code units
};
XmlDeclaration ReadXmlDeclaration(std::string_view bytes);

// How the first bytes of a text show its code units, as the parser senses them, and its
// XML declaration read in those units.
struct TextForm {
  bool ebcdic = false;         // they show EBCDIC ("<?xm"): nothing more is read here
  std::size_t width = 1;       // bytes of a code unit: 1, 2 or 4
  bool little = false;         // the order of a wider unit's bytes
  std::size_t mark = 0;        // bytes of a byte order mark before the text
  XmlDeclaration declaration;  // read in those units
};
TextForm SenseTextForm(std::string_view head);

// The encoding the parser reads a text of this form in (not EBCDIC), in the name the
// system's converter (iconv) knows it by. Over single bytes, the one a readable
// declaration names, but UTF-16 and UCS-4, which the parser passes over there: UTF-8
// otherwise. Over code units of 2 or 4 bytes, UTF-16 or UTF-32 in the byte order a
// declared name of their width gives, or else the order the first bytes show.
std::string UnitsEncoding(const TextForm& form);

// Whether an encoding name is one the parser reads as UTF-8.
bool NamesUtf8(std::string_view encoding);
// The name the system's converter (iconv) knows an encoding by: UTF-8, US-ASCII, ISO-8859-1
// and the other parts of ISO-8859 in any spelling the parser knows them by, in one the
// converter knows too; any other name as it stands.
std::string ConverterName(std::string_view encoding);

}  // namespace halvory

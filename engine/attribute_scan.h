#pragma once
// Where an attribute is named in a text that is not read as markup. A reply the parser
// refuses (cut off, with a document type, in an encoding it is not given, not
// well-formed) may still state what a rule must see; such a text is read here without
// following any of its structure, in three steps.
//
// Find the encoding: the one the body is read in, as the parser finds it (see
// FindReplyEncoding).
//
// Read: the body in that encoding, UTF-8 as its bytes stand and any other through the
// system's converter, in at most kConvertedBytesPerByte bytes for each byte of the body.
// A body that reading cannot read whole (a byte the encoding does not define, a character
// cut off where the body ends, more than that room, an encoding the converter does not
// know) is unreadable.
//
// Judge: every place where the attribute's name stands as a name of its own is found, in
// that reading first and then in every way the bytes may be read as characters, and what
// follows each place is judged on its own: a comment, a CDATA section, a document type or
// a stray '<' hides nothing, and no place is passed over because of what stands before it.
// A refusal in any reading counts; a place found in the reading of the body's encoding
// gives the companion as that encoding writes it. The other ways: the bytes as single
// bytes (a character past ASCII read as UTF-8 where the bytes are valid UTF-8); code units
// of 2 bytes and of 4 bytes, in either byte order, beginning at each byte of a unit; and
// EBCDIC (code page 037), the reading made to find an EBCDIC body's declaration, save
// where the page the body declares reads it whole.
//
// A name stands as a name of its own unless a character right before or after it is one
// that XML lets stand in a name (a letter, a digit, '.', '-', '_', ':', and past ASCII
// the letters, marks and joiners of XML's ranges) in the reading at hand. Where the
// reading cannot tell the neighbour (bytes that are no valid UTF-8, half of a surrogate
// pair, a unit past Unicode, a place the system's converter could not read) the name
// counts. In each reading, a character reference (&#115; or &#x73;) stands for its
// character in a name or in a value, never for the '=', the quotes or the blanks around a
// value.
//
// The work is one look at each byte and, at those that may begin a name or a '<', the
// characters after it that decide: a name, and after the attribute's name its value as
// far as the rule can judge it; after the companion's, its value as far as its closing
// quote, once in each tag; where a refusal's tag or declaration gives no companion, one
// more look through the reading it was found in for the companion's default in an
// attribute list of its element. What the reading keeps is a few positions for each
// reading, the start of one value and the one companion it gives, whatever the text
// holds; the reading through the converter keeps that reading of the body as well.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/reply_text.h"

namespace halvory {

// What a place that names the attribute must hold.
struct AttributeRule {
  std::string_view name;  // the attribute looked for ("success")
  // Whether a value read whole (its closing quote arrived) is one the rule takes. The
  // values it takes are ASCII.
  bool (*takes)(std::string_view value) = nullptr;
  // Whether the start of a value, cut off where the text ends, may still become one it
  // takes: true for "", and for every start of a value that `takes` takes.
  bool (*mayBecome)(std::string_view start) = nullptr;
  // The attribute whose value says why, where a place does not hold what the rule takes
  // ("reason").
  std::string_view companion;
};

struct AttributeScan {
  // Some place names the attribute without '=' and a quoted value the rule takes after it
  // (blanks around the '=' allowed), or, where the text ends there, without what may
  // still become one. A text that does not name it at all passes.
  bool refused = false;
  // The body cannot be read whole in the encoding it is read in: whatever its places
  // hold, it is not what the rule takes.
  bool unreadable = false;
  // The first value of the companion, in the reading of such a place, that is written
  // between the '<' before that place and the '<' after it (a '<' inside the companion's
  // own value ends nothing), and whose closing quote arrived: given with '=', or as the
  // default of a document type's attribute list (the companion's name, its type, #FIXED
  // or nothing, the quoted value). Where none is, the companion's default in another
  // attribute list of the element that place is of (the element of its start tag or of
  // its attribute list). With its references resolved and its blanks made spaces (a
  // carriage return and line feed one space), as UTF-8; a place the converter could not
  // read as U+FFFD. Empty when no such place has one. The reading through the body's
  // encoding is looked at first: where it finds a refusal, its companion is the one
  // given, so a reason is read as the encoding the body declares writes it.
  ReplyText companion;
};

AttributeScan ScanAttribute(std::string_view bytes, const AttributeRule& rule);

// The most bytes the reading through the body's encoding holds for each byte of the body
// (and kConvertedBytesSlack more): four, what every encoding but a rare one makes of a
// byte (a character of one byte is three bytes of UTF-8 at most).
inline constexpr std::size_t kConvertedBytesPerByte = 4;
inline constexpr std::size_t kConvertedBytesSlack = 16;

}  // namespace halvory

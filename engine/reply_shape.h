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
// (EBCDIC, UTF-7, a byte order of its own), or that cannot be read, refuses the reply.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvory {

inline constexpr int kMaxReplyAttributes = 256;  // on one element
inline constexpr int kMaxReplyNesting = 256;     // elements open at once

struct ReplyShape {
  const char* refusal = nullptr;  // why the reply is refused; null when it may be parsed
  std::size_t bytesRead = 0;      // how far the pass went before it ended
};

// Reads replies in UTF-8 or any encoding that keeps ASCII as it is, and in UTF-16 and
// UCS-4 of either byte order as the first bytes show them; EBCDIC is refused. A
// declaration over single bytes may name UTF-8, US-ASCII, ISO-8859-n or windows-125n, or
// "utf-16" (which the scanner passes over there: the adapters put it over replies of
// single bytes); one over UTF-16 or UCS-4 only its own encoding.
ReplyShape CheckReplyShape(std::string_view bytes);

// The XML declaration of a reply of single bytes, when it is the first markup.
struct XmlDeclaration {
  bool present = false;   // the reply's first markup is an XML declaration
  bool readable = true;   // its pseudo-attributes could all be read, in ASCII
  std::string encoding;   // what it names as the encoding; empty when none
  std::size_t unitsRead = 0;  // how far the reading went, in code units
};
XmlDeclaration ReadXmlDeclaration(std::string_view bytes);

}  // namespace halvory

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

#include <cstddef>
#include <string_view>

namespace halvory {

inline constexpr int kMaxReplyAttributes = 256;  // on one element
inline constexpr int kMaxReplyNesting = 256;     // elements open at once

struct ReplyShape {
  const char* refusal = nullptr;  // why the reply is refused; null when it may be parsed
  std::size_t bytesRead = 0;      // how far the pass went before it ended
};

// Reads replies in UTF-8 or any encoding that keeps ASCII as it is, and in UTF-16 and
// UCS-4 of either byte order as the first bytes show them; EBCDIC is refused.
ReplyShape CheckReplyShape(std::string_view bytes);

}  // namespace halvory

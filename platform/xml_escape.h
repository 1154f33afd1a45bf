#pragma once
// Text placed into XML request documents.

#include <string>
#include <string_view>

namespace halvory::platform {

// The text as XML character data or as a double- or single-quoted attribute value:
// & < > " ' become entity references, and tab, line feed and carriage return become
// character references, so that a parser reads back exactly the text given (attribute
// values are not normalised to blanks). The other control characters (0x00 to 0x1F),
// which no XML 1.0 document can carry, are dropped. Every other byte is kept.
std::string XmlEscape(std::string_view text);

}  // namespace halvory::platform

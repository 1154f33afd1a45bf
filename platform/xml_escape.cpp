#include "platform/xml_escape.h"

#include "platform/text.h"

namespace halvory::platform {

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // XML 1.0 has no way to carry the other control characters, not even as
        // references: one would make the whole document unreadable, so they are dropped.
        if (!IsStrayControl(static_cast<unsigned char>(c))) out += c;
    }
  }
  return out;
}

}  // namespace halvory::platform

/*
 * Keeps only http and https addresses and percent-encodes each byte that a browser address may not
 * hold.
 */
#include "ui/common/browser_url.h"

#include <cctype>

#include "engine/hex.h"

namespace halvory::ui {

std::string BrowserUrl(const std::string& url) {
  const auto startsWith = [&](const char* scheme) {
    const std::string s(scheme);
    if (url.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) return false;
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return {};
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // A '%' counts as an escape only when two hex digits follow it: "%2F" is kept, while "%G1", or
    // a '%' in either of the last two places, becomes "%25".
    const bool escape = c == '%' && i + 2 < url.size() &&
                        std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(url[i + 2]));
    const bool plain = c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' &&
                       c != '^' && c != '`' && c != '{' && c != '|' && c != '}' &&
                       (c != '%' || escape);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += ToHexDigit(c >> 4);
      out += ToHexDigit(c & 0x0F);
    }
  }
  return out;
}

}  // namespace halvory::ui

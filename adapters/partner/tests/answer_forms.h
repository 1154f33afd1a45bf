#pragma once
// An answer of the partner tests in the forms its bytes may come in.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "tests/support/common.h"

namespace halvory::partner::testing {

// The forms an answer's bytes may come in: UTF-16 and UCS-4 of either byte order, EBCDIC
// (code page 037).
enum class Form { kAsWritten, kUtf16Le, kUtf16Be, kUcs4Le, kUcs4Be, kEbcdic };

// `text` (UTF-8; ASCII for EBCDIC) in `form`, without a byte order mark.
inline std::string InForm(std::string_view text, Form form) {
  // Code page 037 of the printable ASCII characters, from ' ' on.
  static constexpr std::string_view kEbcdic =
      "\x40\x5A\x7F\x7B\x5B\x6C\x50\x7D\x4D\x5D\x5C\x4E\x6B\x60\x4B\x61\xF0\xF1\xF2\xF3\xF4\xF5"
      "\xF6\xF7\xF8\xF9\x7A\x5E\x4C\x7E\x6E\x6F\x7C\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2"
      "\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xBA\xE0\xBB\xB0\x6D\x79\x81"
      "\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96\x97\x98\x99\xA2\xA3\xA4\xA5\xA6"
      "\xA7\xA8\xA9\xC0\x4F\xD0\xA1";
  std::string out;
  if (form == Form::kAsWritten) return std::string(text);
  if (form == Form::kEbcdic) {
    for (char c : text)
      out += c == '\n' ? '\x25' : kEbcdic.at(static_cast<unsigned char>(c) - 0x20);
    return out;
  }
  const std::size_t width = form == Form::kUtf16Le || form == Form::kUtf16Be ? 2 : 4;
  const bool little = form == Form::kUtf16Le || form == Form::kUcs4Le;
  for (char16_t unit : platform::Utf8ToUtf16(text)) {
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t shift = 8 * (little ? k : width - 1 - k);
      out += static_cast<char>(shift < 16 ? (unit >> shift) & 0xFF : 0);
    }
  }
  return out;
}

using test_support::InEncoding;

// `before`, one stray byte, then `after`, the two written in `encoding`.
inline std::string WithStrayByte(const char* encoding, std::string_view before, char stray,
                                 std::string_view after) {
  return InEncoding(before, encoding) + stray + InEncoding(after, encoding);
}

}  // namespace halvory::partner::testing

/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, checks and cuts UTF-8, flattens text to
 * one line, and folds letter case. DecodeUtf8 is the single UTF-8 reader underneath validation,
 * the conversions, OneLine and Utf8CharacterAt, so all of them reject the same overlong forms,
 * surrogates and out-of-range values. The UTF-16 to UTF-8 path is split in two: Utf8Length counts
 * the exact size, then WriteUtf16AsUtf8 fills memory sized by that count, so the two must agree
 * byte for byte. FoldedCase alone reads a UTF-8 locale, built once and shared by every caller.
 */
#include "platform/text.h"

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvory::platform {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, kept as C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t Cp1252ToCodePoint(unsigned char b) {
  // Bytes below 0x80, from 0xA0 up, and the table's zero entries pass through as the code point of
  // the same value.
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The thresholds pick the shortest form; the lead byte carries the length and each continuation
  // byte carries six bits.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  // Caller must keep i below text.size(); only the continuation bytes are bounds-checked.
  auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it yields 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::size_t Utf8Length(std::u16string_view text) {
  // Starts at one byte per unit and adds the extra bytes of each wider unit.
  std::size_t bytes = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) continue;
    // Units 0x80..0x7FF take two bytes, so one is added.
    if (unit < 0x800) {
      bytes += 1;
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      bytes += 2;  // the pair's two units make four bytes
      ++i;
    } else {
      bytes += 2;  // three bytes, also the U+FFFD of a lone surrogate
    }
  }
  return bytes;
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    // ASCII, the bulk of stored texts, eight bytes at a time.
    if (bytes.size() - i >= 8) {
      // memcpy reads eight bytes with no alignment need; the mask tests the top bit of each byte.
      std::uint64_t block;
      std::memcpy(&block, bytes.data() + i, sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // A block that mixed ASCII with other bytes is walked one byte or one sequence at a time until
    // eight plain bytes line up again.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = DecodeUtf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Only a guess: each byte from 0x80 up becomes two or three UTF-8 bytes, so the string may still
  // grow.
  out.reserve(bytes.size());
  for (unsigned char b : bytes) AppendUtf8(out, Cp1252ToCodePoint(b));
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
    // Code points 0xA0..0xFF keep their own byte value in Windows-1252.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32 && !found; ++k) {
      // An unassigned table slot stands for its own C1 control, so U+0081 goes back to byte 0x81,
      // undoing Cp1252ToUtf8.
      char16_t mapped = kCp1252High[k] != 0 ? kCp1252High[k] : char16_t(0x80 + k);
      if (mapped == cp) {
        out += static_cast<char>(0x80 + k);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string WithoutStrayControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!IsStrayControl(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string LegacyToUtf8(std::string_view bytes) {
  // A single invalid sequence makes the whole input be read as Windows-1252, not just that part.
  return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(out, text);
  return out;
}

char* WriteUtf16AsUtf8(char* out, std::u16string_view text) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  while (in < end) {
    // ASCII, the bulk of engine replies, a block at a time, then unit by unit.
#if defined(__SSE2__)
    while (end - in >= 16) {
      // Sixteen units are tested at once: the OR of both halves, masked with 0xFF80, is all zero
      // only when every unit is below 0x80.
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
      const __m128i beyond = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(-0x80));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF) break;
      // Packing with saturation narrows each unit to its byte, which is exact because every unit
      // was shown to be below 0x80.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
      in += 16;
      out += 16;
    }
#endif
    while (end - in >= 8) {
      char16_t any = 0;
      // The fallback eight-unit test, used without SSE2 or after a block of sixteen held a wider
      // unit.
      for (int k = 0; k < 8; ++k) any |= in[k];
      if (any >= 0x80) break;
      for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(in[k]);
      in += 8;
      out += 8;
    }
    while (in < end && *in < 0x80) *out++ = static_cast<char>(*in++);
    if (in == end) break;
    char32_t cp = *in++;
    if (cp >= 0xD800 && cp <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
      // Combines a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*in++ - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A lone surrogate of either half becomes U+FFFD, three bytes, matching Utf8Length.
      cp = 0xFFFD;
    }
    // Each branch writes the lead byte and any middle bytes; the last continuation byte is written
    // below for all three lengths.
    if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

char16_t* WriteUtf8AsUtf16(char16_t* out, std::string_view text) {
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
#if defined(__SSE2__)
    while (end - in >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      // movemask gathers the top bit of each byte, so any nonzero result means a byte from 0x80
      // up.
      if (_mm_movemask_epi8(bytes) != 0) break;  // a byte past ASCII
      // Interleaving with zeros widens each byte to a 16-bit unit, low half then high half.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                       _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
      in += 16;
      out += 16;
    }
#endif
    while (in < end && static_cast<unsigned char>(*in) < 0x80)
      *out++ = static_cast<char16_t>(*in++);
    if (in == end) break;
    char32_t cp;
    const std::size_t length =
        DecodeUtf8(std::string_view(in, static_cast<std::size_t>(end - in)), 0, cp);
    if (length == 0) return nullptr;
    in += length;
    // Each UTF-8 byte yields at most one unit (four bytes give a pair), which is why text.size()
    // units of room is enough.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
  }
  return out;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
  // Sized exactly: a short text stays within the string itself.
  const std::size_t size = out.size();
  // Utf8Length is exact, so the resize leaves no unused tail to trim after writing.
  out.resize(size + Utf8Length(text));
  WriteUtf16AsUtf8(out.data() + size, text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      // An invalid byte becomes one U+FFFD and decoding resumes at the next byte, so this function
      // never fails.
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  // A text made only of blanks, or an empty one, yields an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view Utf8Prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& code) {
  return at < text.size() ? DecodeUtf8(text, at, code) : 0;
}

namespace {

// What a line turns into a blank: the line breaks, every other control character, and the
// controls that turn the direction of what follows them (U+061C, U+200E, U+200F, U+202A
// to U+202E, U+2066 to U+2069).
bool BecomesABlank(char32_t code) {
  // U+0085 falls in the 0x7F..0x9F range, so the C1 line break needs no case of its own.
  return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029 ||
         code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// What ends a line that OneLine cuts.
constexpr std::string_view kDots = "...";

}  // namespace

void AssignOneLine(std::string& line, std::string_view text, std::size_t limit) {
  // At least four, so limit minus three leaves room for one character before the dots.
  limit = std::max(limit, kDots.size() + 1);
  line.clear();
  std::size_t characters = 0;
  std::size_t keptBytes = 0;  // of `line`: what stays before the dots, should they come
  for (std::size_t i = 0; i < text.size();) {
    // Stops only when a character beyond the limit exists, so a text of exactly `limit` characters
    // gets no dots.
    if (characters == limit) {
      line.resize(keptBytes);
      line.append(kDots);
      return;
    }
    // Records where the dots would go: with limit 4, after the first character, so a cut line is
    // that character plus "...", four in all.
    if (characters == limit - kDots.size()) keptBytes = line.size();
    ++characters;
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t code = c;
    std::size_t length = c < 0x80 ? 1 : DecodeUtf8(text, i, code);
    if (length == 0) {
      length = 1;  // no part of a valid character: a character of its own, kept
      code = 0xFFFD;
    }
    if (BecomesABlank(code))
      line += ' ';
    else
      line.append(text.substr(i, length));
    // CR LF advances two bytes but counts once and yields one blank.
    i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : length;
  }
}

std::string OneLine(std::string_view text, std::size_t limit) {
  std::string line;
  AssignOneLine(line, text, limit);
  return line;
}

bool IsOneLine(std::string_view text, std::size_t limit) {
  limit = std::max(limit, kDots.size() + 1);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    char32_t code;
    const std::size_t length = DecodeUtf8(text, i, code);
    // Returns false on the first character past the limit, so a text of exactly `limit` characters
    // passes.
    if (length == 0 || BecomesABlank(code) || characters == limit) return false;
    i += length;
  }
  return true;
}

namespace {

// The system's tables of the UTF-8 characters, apart from the process's locale (which may
// be "C", whose tables know ASCII alone); null where none is installed.
locale_t Utf8Characters() {
  // A function-local static: built once, thread-safe, and kept for the life of the process; names
  // are tried in order and the first one installed wins.
  static const locale_t characters = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (const locale_t made = ::newlocale(LC_CTYPE_MASK, name, locale_t{})) return made;
    return locale_t{};
  }();
  return characters;
}

}  // namespace

char32_t FoldedCase(char32_t code) {
  // ASCII is folded directly, so it works even where no UTF-8 locale exists.
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
  const locale_t characters = Utf8Characters();
  // Values past U+10FFFF are returned unchanged.
  if (!characters || code > 0x10FFFF) return code;
  // The lower case of the upper case: every case of a letter ends on one character.
  const auto wide = static_cast<wint_t>(code);
  // Upper then lower brings final sigma, sigma and capital sigma to the same lower-case sigma.
  return static_cast<char32_t>(::towlower_l(::towupper_l(wide, characters), characters));
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Only ASCII letters are folded; all other bytes, including those of UTF-8 sequences, must match
// exactly.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace halvory::platform

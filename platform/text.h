#pragma once
// Text is UTF-8 inside the program. Legacy files carry Windows-1252 bytes or UTF-16;
// these are the conversions. Case folding is ASCII only, never the locale's, but for what
// a user typed (FoldedCase).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvory::platform {

bool IsValidUtf8(std::string_view bytes);

// Windows-1252 bytes to UTF-8 (the five unassigned bytes map to U+0081 etc.).
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252; nothing when a character has no Windows-1252 byte
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view text);
// Bytes from a legacy 8-bit source: UTF-8 when they are valid UTF-8, else Windows-1252.
std::string LegacyToUtf8(std::string_view bytes);

// UTF-16 (host order code units) to and from UTF-8; bad surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Utf16ToUtf8, appended to `out`.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);
// The most UTF-8 bytes `units` UTF-16 units become: three each (a surrogate pair, two
// units, becomes four bytes).
constexpr std::size_t MaxUtf8Bytes(std::size_t units) {
  return 3 * units;
}
// The UTF-8 bytes WriteUtf16AsUtf8 makes of `text`, counted exactly.
std::size_t Utf8Length(std::u16string_view text);
// Utf16ToUtf8 written at `out`, which has room for the text's UTF-8 (at most
// MaxUtf8Bytes(text.size()) bytes); returns the end of what was written.
char* WriteUtf16AsUtf8(char* out, std::u16string_view text);
// UTF-8 to UTF-16 written at `out`, which has room for text.size() units; returns the end
// of what was written, or null when `text` is not valid UTF-8 (what was written up to the
// fault stays behind).
char16_t* WriteUtf8AsUtf16(char16_t* out, std::string_view text);

// The control characters no text of an item may hold: 0x00 to 0x1F but tab, line feed and
// carriage return. No XML request document can carry them, so they are dropped from what
// comes in (imported files) as from what goes out.
constexpr bool IsStrayControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}
// `text` without its stray control characters.
std::string WithoutStrayControls(std::string_view text);

// `text` without the `blanks` at its two ends.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");
// The longest start of UTF-8 `text` of at most `limit` bytes that splits no character.
std::string_view Utf8Prefix(std::string_view text, std::size_t limit);
// `text` as one line of at most `limit` characters (4 or more): each line break (CR LF
// counting as one, CR, LF, U+0085, U+2028, U+2029), every other control character and
// every control of the direction of the text (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) becomes a blank; a longer text keeps its first `limit` - 3
// characters, cut between whole characters, and "...". Reads no further into `text` than
// the line it makes. A byte that is no part of a valid UTF-8 character counts as a
// character of its own.
std::string OneLine(std::string_view text, std::size_t limit);
// OneLine written into `line` in place of what it held, in the memory it holds where that
// is enough. `text` must not lie in `line`.
void AssignOneLine(std::string& line, std::string_view text, std::size_t limit);
// Whether OneLine(text, limit) is `text` as it stands and `text` is valid UTF-8: a text of
// at most `limit` characters with no character that OneLine makes a blank.
bool IsOneLine(std::string_view text, std::size_t limit);
// The valid UTF-8 character that begins at byte `at` of `text`: its length in bytes, with
// the character in `code`; 0 where none begins there (not valid, or past the end).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& code);

// A character's simple case folding, one character for one, for comparing what a user typed
// with a text in any language: the cases of a letter of any script fold alike ("E", "e";
// "É", "é"; "Я", "я"; "Σ", "σ", "ς"), the same whatever the process's locale.
// ASCII letters alone fold where the system has no tables of the UTF-8 characters.
char32_t FoldedCase(char32_t code);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool AsciiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace halvory::platform

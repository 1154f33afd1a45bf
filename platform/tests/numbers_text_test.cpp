#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <optional>
#include <random>
#include <vector>
#include <cstdio>
#include <string>

#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory::platform {
namespace {

TEST(Numbers, FormatAndParseIgnoreTheProcessLocale) {
  // A German desktop must still send "0.50" and read "0.29" as 0.29.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(Money(0.5), "0.50");
  EXPECT_EQ(Money3(1.2345), "1.234");
  EXPECT_EQ(Format("%d|%02d", 7, 3), "7|03");
  EXPECT_DOUBLE_EQ(ParseDouble("0.29"), 0.29);
  EXPECT_DOUBLE_EQ(ParseDouble("  1.5abc"), 1.5);
  EXPECT_EQ(ParseDouble("abc"), 0.0);
  EXPECT_EQ(ParseInt(" 42x"), 42);
  EXPECT_EQ(ParseInt("-7"), -7);
  EXPECT_EQ(ParseInt(""), 0);
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

TEST(Numbers, MoneyPrintsWhatPrintfPrints) {
  // Binary values next to a half cent, negatives and zero, large amounts, and values that
  // are not numbers: the same text as "%0.2f" / "%0.3f" of the C library.
  std::vector<double> values = {0.0,   -0.0,    0.005,  0.015,   1.005,      2.675,
                                0.125, -0.125,  0.0625, 1e15,    123456.785, -4.99,
                                1e300, -1e-300, 1.0 / 0.0, -1.0 / 0.0, std::nan(""), -std::nan("")};
  for (int cents = -2000; cents <= 2000; ++cents) values.push_back(cents / 1000.0 + 0.0005);
  char expected[512];
  for (double v : values) {
    std::snprintf(expected, sizeof expected, "%0.2f", v);
    EXPECT_EQ(Money(v), expected) << v;
    std::snprintf(expected, sizeof expected, "%0.3f", v);
    EXPECT_EQ(Money3(v), expected) << v;
  }
}

TEST(Numbers, ParseDoubleReadsOnlyTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0.50", 0.5},      {" \t12.25 USD", 12.25}, {"+3", 3.0},     {"-5.00", -5.0},
      {"7.", 7.0},        {"1e999", 1.0},          {"2E5", 2.0},    {"0x1p-1", 0.0},
      {"nan", 0.0},       {"NAN(1)", 0.0},         {"inf", 0.0},    {"-infinity", 0.0},
      {"", 0.0},          {".5", 0.5},             {"-.25", -0.25}, {".", 0.0},
      {"-", 0.0},         {"- 1", 0.0},
      {"1.2.3", 1.2},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDouble(c.text), c.value) << c.text;
  // A number too large for a double is no number.
  EXPECT_EQ(ParseDouble(std::string(400, '9')), 0.0);
  EXPECT_EQ(ParseDouble("1" + std::string(300, '0')), 1e300);
}

TEST(Numbers, FileNumbersKeepTheirExponentAndRefuseWhatIsNoNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5e1", 15.0},   {"1.00E-01", 0.1},  {"5E-2", 0.05},     {" 2e+3 USD", 2000.0},
      {"7.", 7.0},       {"7.e2", 700.0},    {"-.25E1", -2.5},   {"0.50", 0.5},
      {"3e", 3.0},       {"3e+", 3.0},       {"1.2.3", 1.2},     {"", 0.0},
      {"nan", 0.0},      {"inf", 0.0},       {"-infinity", 0.0}, {"0x1p4", 0.0},
      {".e5", 0.0},      {"1e-999", 0.0},    {"1e999", std::nullopt},
      {"-1E400", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFileNumber(c.text), c.value) << c.text;
  EXPECT_EQ(ParseFileNumber(std::string(400, '9')), std::nullopt);
  // A reply's number keeps stopping before the exponent.
  EXPECT_EQ(ParseDouble("1.5e1"), 1.5);
  EXPECT_EQ(ParseDouble("7.e2"), 7.0);
}

// The numbers read as the C library reads the same characters, over many of every form:
// signs, long and short digit runs, points, exponents near and past a double's range, and
// what follows a number.
TEST(Numbers, ParsersReadWhatTheCLibraryReads) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c, static_cast<locale_t>(0));
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto digits = [&](int most) {
    std::string out;
    for (int n = pick(most + 1); n > 0; --n) out += static_cast<char>('0' + pick(10));
    return out;
  };
  const char* signs[] = {"", "", "-", "+"};
  const char* tails[] = {"", "", " USD", "x", ",5", ";"};
  for (int i = 0; i < 20000; ++i) {
    std::string number = std::string(pick(3) == 0 ? " " : "") + signs[pick(4)] +
                         digits(pick(8) == 0 ? 400 : 20);
    if (pick(2)) number += "." + digits(pick(8) == 0 ? 400 : 20);
    std::string exponent;
    if (pick(2)) exponent = std::string(pick(2) ? "e" : "E") + signs[pick(4)] + digits(4);
    const std::string tail = tails[pick(6)];

    // A reply's number: no exponent is read.
    const std::string plain = number + tail;
    const double read = strtod_l(plain.c_str(), nullptr, c);
    EXPECT_EQ(ParseDouble(plain), std::isfinite(read) ? read : 0.0) << plain;
    // A file's number: its exponent too.
    const std::string file = number + exponent + tail;
    const double fileRead = strtod_l(file.c_str(), nullptr, c);
    const std::optional<double> fromFile = ParseFileNumber(file);
    if (std::isfinite(fileRead))
      EXPECT_EQ(fromFile, fileRead) << file;
    else
      EXPECT_EQ(fromFile, std::nullopt) << file;

    const std::string whole = number.substr(0, number.find('.')) + tail;
    const long integer = strtol_l(whole.c_str(), nullptr, 10, c);
    EXPECT_EQ(ParseInt(whole), std::clamp<long>(integer, INT_MIN, INT_MAX)) << whole;
  }
  freelocale(c);
}

TEST(Numbers, CentsRoundsHalfACentUpAndTruncates) {
  struct Case { double amount; int cents; } cases[] = {
      {0.0, 0}, {0.10, 10}, {2.01, 201}, {0.994, 99}, {0.995, 100}, {1.999, 200}, {-0.004, 0},
      {1e300, 2147483647},
  };
  for (auto c : cases) EXPECT_EQ(Cents(c.amount), c.cents) << c.amount;
}

TEST(Text, Windows1252AndUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCp1252("caf\xC3\xA9 \xE2\x82\xAC").value(), "caf\xE9 \x80");
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD").has_value());  // a CJK character
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                   // overlong '/'
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));               // a surrogate
  EXPECT_FALSE(IsValidUtf8("garden spade \xE9 offers"));    // Windows-1252 after ASCII
  EXPECT_FALSE(IsValidUtf8("0123456789abcdef\xC3"));        // cut after a long ASCII run
  EXPECT_TRUE(IsValidUtf8("garden spade M\xC3\xBCnchen offers and more"));
  EXPECT_EQ(LegacyToUtf8("Stra\xDF" "e in M\xFCnchen, 12345678"),
            "Stra\xC3\x9F" "e in M\xC3\xBCnchen, 12345678");
  EXPECT_EQ(LegacyToUtf8("M\xFCnchen"), "M\xC3\xBCnchen");
  EXPECT_EQ(LegacyToUtf8("M\xC3\xBCnchen"), "M\xC3\xBCnchen");
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00e9\U0001F600");
  // Appending: ASCII runs longer and shorter than a block, characters of every length
  // between them, and surrogates without their partner.
  const struct {
    std::u16string in;
    std::string out;
  } appends[] = {
      {u"", "x"},
      {u"garden spade offers", "xgarden spade offers"},
      {u"M\u00fcnchen Stra\u00dfe 12345678 \u20ac", "xM\xC3\xBCnchen Stra\xC3\x9F" "e 12345678 \xE2\x82\xAC"},
      {u"0123456789abcdef\U0001F600", "x0123456789abcdef\xF0\x9F\x98\x80"},
      {u"\xD800", "x\xEF\xBF\xBD"},
      {u"ab\xDC00" u"cdefghijkl\xD83D", "xab\xEF\xBF\xBD" "cdefghijkl\xEF\xBF\xBD"},
      {u"\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587", "x\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const auto& c : appends) {
    std::string out = "x";
    AppendUtf16AsUtf8(out, c.in);
    EXPECT_EQ(out, c.out);
  }
  // Writing UTF-8 as UTF-16: ASCII runs longer and shorter than a block, characters of
  // every length, and a null for bytes that are not valid UTF-8.
  const struct {
    std::string in;
    std::optional<std::u16string> out;
  } writes[] = {
      {"", u""},
      {"garden spade offers, 0123456789", u"garden spade offers, 0123456789"},
      {"M\xC3\xBCnchen 0123456789abcdef \xE2\x82\xAC\xF0\x9F\x98\x80",
       u"M\u00fcnchen 0123456789abcdef \u20ac\U0001F600"},
      {"0123456789abcdef\xC3", std::nullopt},  // cut short after a block
      {"\xED\xA0\x80", std::nullopt},         // a surrogate
      {"\xC0\xAF", std::nullopt},             // overlong
      {"garden \xE9", std::nullopt},           // Windows-1252
  };
  for (const auto& c : writes) {
    std::u16string out(c.in.size() + 1, u'#');
    const char16_t* end = WriteUtf8AsUtf16(out.data(), c.in);
    if (!c.out) {
      EXPECT_EQ(end, nullptr) << c.in;
      continue;
    }
    ASSERT_NE(end, nullptr) << c.in;
    EXPECT_EQ(std::u16string_view(out.data(), static_cast<std::size_t>(end - out.data())), *c.out);
    EXPECT_EQ(out.back(), u'#');  // nothing past the room the text needs
  }
  EXPECT_EQ(AsciiLower("ÄbC"), "Äbc");
  EXPECT_TRUE(AsciiEqualNoCase("WWW.Example.COM", "www.example.com"));
}

TEST(Text, TrimAndUtf8PrefixKeepWholeCharacters) {
  EXPECT_EQ(Trim(" \tkey = v \t"), "key = v");
  EXPECT_EQ(Trim("\r\n value\r\n", " \t\r\n"), "value");
  EXPECT_EQ(Trim("\r\n value\r\n"), "\r\n value\r\n");
  EXPECT_EQ(Trim(" \t "), "");
  // "€" is three bytes: a cut inside it drops the whole character.
  const std::string text = "ab\xE2\x82\xAC" "c";
  EXPECT_EQ(Utf8Prefix(text, 2), "ab");
  EXPECT_EQ(Utf8Prefix(text, 3), "ab");
  EXPECT_EQ(Utf8Prefix(text, 4), "ab");
  EXPECT_EQ(Utf8Prefix(text, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(Utf8Prefix(text, 99), text);
}

// One line: every line break (CR LF as one) and control character a blank; a longer text
// keeps whole characters and "..." within the limit; a byte of no valid character is one
// of its own and stays.
TEST(Text, OneLineIsHeldToItsLimitInWholeCharacters) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string line;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly 10", 10, "exactly 10"},
      {"eleven long", 10, "eleven ..."},
      {"a\r\nb\rc\nd\te\x01" "f\x7F", 20, "a b c d e f "},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", 20, "a b c d"},
      // The controls of the text's direction go as the other controls go; their
      // neighbours (U+200D, U+202F, U+2065) stay.
      {"a\xD8\x9C" "b\xE2\x80\x8E" "c\xE2\x80\x8F" "d\xE2\x80\xAA" "e\xE2\x80\xAB" "f"
       "\xE2\x80\xAC" "g\xE2\x80\xAD" "h\xE2\x80\xAE" "i\xE2\x81\xA6" "j\xE2\x81\xA7" "k"
       "\xE2\x81\xA8" "l\xE2\x81\xA9" "m",
       40, "a b c d e f g h i j k l m"},
      {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5", 10, "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC..."},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4,
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"\xA0\xA0\xA0\xA0\xA0", 4, "\xA0..."},
      {"\xE2\x82" "abc", 10, "\xE2\x82" "abc"},
      {"\r\n\r\n\r\n", 2, "   "},
      {std::string(1 << 20, 'x') + "\n", 256, std::string(253, 'x') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(OneLine(c.text, c.limit), c.line);
    // A text is one line when the line made of it is the text, and it is valid UTF-8.
    EXPECT_EQ(IsOneLine(c.text, c.limit), c.line == c.text && IsValidUtf8(c.text));
    std::string written = "what the string held before";
    AssignOneLine(written, c.text, c.limit);
    EXPECT_EQ(written, c.line);
  }
  EXPECT_TRUE(IsOneLine("", 4));
  EXPECT_FALSE(IsOneLine("a\xFF" "b", 10));
  EXPECT_FALSE(IsOneLine("abcde", 4));
}

// The characters at each edge of what a line makes a blank: the controls (U+0000 to U+001F
// and U+007F to U+009F), the line and paragraph separators and the controls of the text's
// direction become blanks; their neighbours, the no-break space among them, stay as they
// are, and a text of them is one line.
TEST(Text, EachEdgeOfTheControlsKeepsItsNeighbours) {
  const struct {
    char32_t code;
    bool blank;
  } cases[] = {
      {0x0000, true},  {0x0009, true},  {0x000A, true},  {0x000D, true},  {0x001F, true},
      {0x0020, false}, {0x007E, false}, {0x007F, true},  {0x0080, true},  {0x0085, true},
      {0x009F, true},  {0x00A0, false}, {0x00A1, false}, {0x061B, false}, {0x061C, true},
      {0x061D, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},  {0x2010, false},
      {0x2027, false}, {0x2028, true},  {0x2029, true},  {0x202A, true},  {0x202E, true},
      {0x202F, false}, {0x2065, false}, {0x2066, true},  {0x2069, true},  {0x206A, false},
  };
  for (const auto& c : cases) {
    const std::string character = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c.code)));
    const std::string text = "a" + character + "b";
    SCOPED_TRACE(static_cast<unsigned>(c.code));
    EXPECT_EQ(OneLine(text, 10), c.blank ? "a b" : text);
    EXPECT_EQ(IsOneLine(text, 10), !c.blank);
    EXPECT_EQ(IsOneLine(character, 4), !c.blank);
  }
}

// A line written over an earlier one takes the memory that held it.
TEST(Text, AOneLineWrittenInPlaceTakesTheMemoryItHas) {
  std::string line(64, 'x');
  const char* held = line.data();
  AssignOneLine(line, "evil.example\r\nforged", 256);
  EXPECT_EQ(line, "evil.example forged");
  EXPECT_EQ(line.data(), held);
}

}  // namespace
}  // namespace halvory::platform

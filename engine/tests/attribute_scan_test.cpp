// Where an attribute is named in a text that is not read as markup: the names beside
// characters past ASCII, the encodings a body declares and what their converter cannot
// read, where the reason of a refusal is taken from and how it is read, values cut off
// where the text ends, and each reading of the bytes.

#include "engine/attribute_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reply_encoding.h"
#include "platform/text.h"
#include "tests/support/common.h"

namespace halvory {
namespace {

using namespace std::string_literals;
using test_support::InEncoding;

bool IsTrue(std::string_view value) {
  return platform::AsciiEqualNoCase(value, "true") || value == "1";
}
bool MayBecomeTrue(std::string_view start) {
  return (start.size() <= 4 &&
          platform::AsciiEqualNoCase(start, std::string_view("true").substr(0, start.size()))) ||
         start == std::string_view("1").substr(0, start.size());
}
constexpr AttributeRule kRule{"success", IsTrue, MayBecomeTrue, "reason"};

// The forms of code units a body may come in, without a byte order mark.
enum class Units { kUtf16Le, kUtf16Be, kUcs4Le, kUcs4Be };
constexpr const char* kUnitEncodings[] = {"UTF-16LE", "UTF-16BE", "UCS-4LE", "UCS-4BE"};
std::string InUnits(std::string_view text, Units form) {
  return InEncoding(text, kUnitEncodings[static_cast<int>(form)]);
}

struct Case {
  const char* what;
  std::string body;
  bool refused;
  std::string reason;  // what the scan gives as the companion
  bool unreadable = false;
};

void ExpectScans(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AttributeScan scan = ScanAttribute(c.body, kRule);
    EXPECT_EQ(scan.refused, c.refused);
    EXPECT_EQ(scan.companion, c.reason);
    EXPECT_EQ(scan.unreadable, c.unreadable);
  }
}

#define REFUSAL_AFTER(neighbour) "<SetKeywordResponse" neighbour "success=\"false\" reason=\"r\"/>"

// A neighbour hides a name only where the reading tells a character that XML lets stand
// in a name: blanks, marks and separators past ASCII do not, nor does a byte that is no
// valid UTF-8 (which the bytes reading cannot tell); letters past ASCII, a middle dot, a
// combining mark and the joiners do.
TEST(AttributeScan, ANameIsHiddenOnlyByANameCharacterOfXml) {
  ExpectScans({
      {"no-break space in UTF-8", REFUSAL_AFTER("\xC2\xA0"), true, "r"},
      {"no-break space in Latin-1", REFUSAL_AFTER("\xA0"), true, "r", true},
      {"ideographic space", REFUSAL_AFTER("\xE3\x80\x80"), true, "r"},
      {"em space", REFUSAL_AFTER("\xE2\x80\x83"), true, "r"},
      {"zero width space", REFUSAL_AFTER("\xE2\x80\x8B"), true, "r"},
      {"next line", REFUSAL_AFTER("\xC2\x85"), true, "r"},
      {"line separator", REFUSAL_AFTER("\xE2\x80\xA8"), true, "r"},
      {"multiplication sign", REFUSAL_AFTER("\xC3\x97"), true, "r"},
      {"soft hyphen", REFUSAL_AFTER("\xC2\xAD"), true, "r"},
      {"a stray continuation byte", REFUSAL_AFTER("\x80"), true, "r", true},
      {"a character cut short", REFUSAL_AFTER("\xE3\x80"), true, "r", true},
      {"no-break space after the name",
       "<SetKeywordResponse success\xC2\xA0=\"true\" reason=\"r\"/>", true, "r"},
      {"e acute before", "<SetKeywordResponse \xC3\xA9success=\"false\"/>", false, ""},
      {"ideographic comma before", "<SetKeywordResponse \xE3\x80\x81success=\"false\"/>", false,
       ""},
      {"zero width joiner before", "<SetKeywordResponse \xE2\x80\x8Dsuccess=\"false\"/>", false,
       ""},
      {"a character past the first plane before",
       "<SetKeywordResponse \xF0\x90\x80\x80success=\"false\"/>", false, ""},
      {"middle dot after", "<SetKeywordResponse success\xC2\xB7=\"false\"/>", false, ""},
      {"combining grave after", "<SetKeywordResponse success\xCC\x80=\"false\"/>", false, ""},
      {"an ASCII letter after a stray byte", "<SetKeywordResponse \x81xsuccess=\"false\"/>", false,
       "", true},
      {"UTF-16, no-break space",
       InUnits("<SetKeywordResponse\u00A0success=\"false\" reason=\"r\"/>", Units::kUtf16Be), true,
       "r"},
      {"UTF-16, a lone low surrogate before",
       "\x00\xDC"s + InUnits("success=\"false\" reason=\"r\"/>", Units::kUtf16Le), true, "r", true},
      {"UTF-16, a pair of the second plane before",
       InUnits("<S \U00010000success=\"false\"/>", Units::kUtf16Le), false, ""},
      {"UCS-4, ideographic space",
       InUnits("<SetKeywordResponse\u3000success=\"false\" reason=\"r\"/>", Units::kUcs4Le), true,
       "r"},
      {"UCS-4, a unit past Unicode before",
       "\x00\x11\x00\x00"s + InUnits("success=\"false\" reason=\"r\"/>", Units::kUcs4Be), true,
       "r"},
      {"UCS-4, e acute before", InUnits("<S \u00E9success=\"false\"/>", Units::kUcs4Be), false, ""},
      // Code page 037 writes the no-break space as 0x41.
      {"EBCDIC, no-break space", InEncoding(REFUSAL_AFTER("\u00A0"), "IBM037"), true, "r", true},
      {"EBCDIC, e acute before", InEncoding("<S \u00E9success=\"false\"/>", "IBM037"), false, "",
       true},
  });
}

#undef REFUSAL_AFTER

// A body is read in the one encoding it declares, first: the name in a double-byte set
// after a character whose second byte is a letter, which the bytes alone cannot tell from
// a name character; the name spelt in UTF-7; the quotes of the Turkish EBCDIC pages,
// elsewhere than code page 037 writes them, which that reading (made only to find the
// declaration) does not judge where the page reads the body whole. A body in an encoding
// the system's converter does not know cannot be read.
TEST(AttributeScan, ABodyIsReadInTheEncodingItDeclares) {
  const std::string utf7 =
      "<?xml version=\"1.0\" encoding=\"UTF-7\"?><AccountResponse success=\"true\">"
      "<SetKeywordResponse +AHMAdQBjAGMAZQBzAHM-=\"false\" reason=\"over budget\"/>"
      "</AccountResponse>";
  std::string unknown = utf7;
  unknown.replace(unknown.find("UTF-7"), 5, "X-NONE-7");
  ExpectScans({
      {"Shift_JIS",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><SetKeywordResponse "
       "\x81\x61success=\"false\" "
       "reason=\"r\"/>",
       true, "r"},
      {"GB18030",
       "<?xml version=\"1.0\" encoding=\"GB18030\"?><SetKeywordResponse \xA8\x45success=\"false\" "
       "reason=\"r\"/>",
       true, "r"},
      {"Shift_JIS, a name character before",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><SetKeywordResponse "
       "\x82\x61success=\"false\" "
       "reason=\"r\"/>",
       false, ""},
      {"UTF-7", utf7, true, "over budget"},
      {"UTF-7, taken",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?><AccountResponse "
       "+AHMAdQBjAGMAZQBzAHM-=\"true\"/>",
       false, ""},
      {"IBM1026",
       InEncoding(
           "<?xml version='1.0' encoding='IBM1026'?><AccountResponse success=\"true\">"
           "<SetKeywordResponse success=\"false\" reason=\"over budget\"/></AccountResponse>",
           "IBM1026"),
       true, "over budget"},
      {"IBM1026 declared in double quotes",
       InEncoding("<?xml version=\"1.0\" encoding=\"IBM1026\"?><SetKeywordResponse success=\"no\" "
                  "reason=\"over budget\"/>",
                  "IBM1026"),
       true, "over budget"},
      {"IBM1026, taken",
       InEncoding("<?xml version=\"1.0\" encoding=\"IBM1026\"?><AccountResponse success=\"true\">"
                  "<SetKeywordResponse success=\"true\"/></AccountResponse>",
                  "IBM1026"),
       false, ""},
      {"IBM905 declared in apostrophes, taken",
       InEncoding("<?xml version='1.0' encoding='IBM905'?><SetKeywordResponse success=\"1\"/>",
                  "IBM905"),
       false, ""},
      // A stray byte among wider units: the units after it cannot be read where they stand
      // (UTF-32, whose reading then finds the name again), or the last of them is cut
      // (UTF-16, whose every other reading takes the byte into a name character before the
      // name).
      {"UTF-32BE, a stray byte before the name",
       InEncoding("<?xml version=\"1.0\" encoding=\"UTF-32BE\"?><SetKeywordResponse ", "UTF-32BE") +
           "\xC1" + InEncoding("success=\"false\" reason=\"r\"/>", "UTF-32BE"),
       true, "r", true},
      {"UTF-16BE, a stray byte before the name",
       InEncoding("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><SetKeywordResponse ", "UTF-16BE") +
           "\xC1" + InEncoding("success=\"false\" reason=\"r\"/>", "UTF-16BE"),
       false, "", true},
      {"an encoding the converter does not know", unknown, false, "", true},
      // Every byte past ASCII is one US-ASCII cannot read, in any spelling the parser
      // knows it by: no character, so the bytes of a letter of UTF-8 hide no name.
      {"US-ASCII",
       "<?xml version=\"1.0\" encoding=\"US_ASCII\"?><SetKeywordResponse \xC3\xA9success=\"false\" "
       "reason=\"r\"/>",
       true, "r", true},
  });
}

// What the system's converter cannot read stands in its reading as a mark, byte by byte,
// never left out: a byte that begins no character of the encoding, and each byte of a
// character cut off where the body ends. The mark is no character: a name it stands in is
// not that name, and a reason shows it as U+FFFD. The body is not read whole.
TEST(AttributeScan, WhatTheConverterCannotReadIsMarkedWhereItStands) {
  // 0x80 (\200) begins no character of Shift_JIS; 0x83 (\203) begins one of two bytes.
  // The mark is 0xFF (\377).
  const ConvertedReading reading = ReadThroughConverter("suc\200cess=\203", "Shift_JIS", 64);
  EXPECT_TRUE(reading.known);
  EXPECT_FALSE(reading.cut);
  EXPECT_EQ(reading.View(), "suc\377cess=\377");
  const std::string declared = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><SetKeywordResponse ";
  ExpectScans({
      {"in the name", declared + "suc\200cess=\"false\" reason=\"r\"/>", false, "", true},
      {"in the reason", declared + "success=\"false\" reason=\"a\x80z\"/>", true, "a\xEF\xBF\xBDz",
       true},
  });
}

// The converter's reading holds no more than its room: what does not fit ends it there,
// cut, a character of several bytes and a mark alike, and nothing is written past it.
TEST(AttributeScan, TheConvertersReadingNeverPassesItsRoom) {
  // "a", a character that is 3 bytes of UTF-8, a byte Shift_JIS cannot read, "!".
  const std::string body = "a\x83\x65\x80!";
  const std::string whole = "a\xE3\x83\x86\xFF!";
  const std::size_t ends[] = {0, 1, 1, 1, 4, 5, 6, 6};  // what a room of 0, 1, ... 7 holds
  for (std::size_t room = 0; room < std::size(ends); ++room) {
    SCOPED_TRACE(room);
    const ConvertedReading reading = ReadThroughConverter(body, "Shift_JIS", room);
    EXPECT_EQ(reading.View(), whole.substr(0, ends[room]));
    EXPECT_EQ(reading.cut, room < whole.size());
  }
}

// The reading through the body's encoding holds a few bytes for each byte of the body; a
// body whose reading needs more (TSCII makes four characters of 0x82) has it cut, and is
// not read whole. A refusal's reason is then one another reading gives.
TEST(AttributeScan, AReadingThatNeedsMoreRoomIsCutAndCannotBeRead) {
  const auto body = [](std::size_t notes, std::string_view end) {
    return "<?xml version=\"1.0\" encoding=\"TSCII\"?><AccountResponse success=\"true\"><Note>" +
           std::string(notes, '\x82') + "</Note>" + std::string(end);
  };
  ExpectScans({
      {"the reading cut", body(512, "<SetKeywordResponse success=\"true\"/>"), false, "", true},
      {"the reason of another reading",
       body(512, "<SetKeywordResponse success=\"false\" reason=\"r\"/>"), true, "r", true},
      {"the reading whole", body(8, "<SetKeywordResponse success=\"true\"/>"), false, ""},
  });
}

// The reason is taken from where the refusal was found: the tag that holds it, whatever
// '<' its value holds, or the document type's attribute list that gives the refusal as a
// default, with the reason's default beside it.
TEST(AttributeScan, TheReasonIsTakenFromWhereTheRefusalIsFound) {
  const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE AccountResponse [";
  const std::string rest = "]><AccountResponse success=\"true\"><SetKeywordResponse/>";
  ExpectScans({
      {"defaults in the attribute list",
       doctype +
           "<!ATTLIST SetKeywordResponse success CDATA \"false\" reason CDATA \"over budget\">" +
           rest,
       true, "over budget"},
      {"the reason's default first, fixed",
       doctype +
           "<!ATTLIST SetKeywordResponse reason CDATA #FIXED 'over budget' success CDATA 'no'>" +
           rest,
       true, "over budget"},
      {"the reason's default among a list",
       doctype +
           "<!ATTLIST SetKeywordResponse success (true|false) \"false\"\n"
           "  reason (over|under) \"over\">" +
           rest,
       true, "over"},
      {"the reason's default of a notation",
       doctype +
           "<!ATTLIST SetKeywordResponse success CDATA \"false\" reason NOTATION (a) \"a\">" + rest,
       true, "a"},
      {"a reason required, no default",
       doctype + "<!ATTLIST SetKeywordResponse success CDATA \"false\" reason CDATA #REQUIRED>" +
           rest,
       true, ""},
      {"the reason's default in a list of the element before",
       doctype +
           "<!ATTLIST SetKeywordResponse reason CDATA \"over budget\">"
           "<!ATTLIST AccountResponse reason CDATA \"elsewhere\">"
           "<!ATTLIST SetKeywordResponse success CDATA \"false\">" +
           rest,
       true, "over budget"},
      {"the reason's default in a list of the element after",
       doctype +
           "<!ATTLIST SetKeywordResponse success CDATA \"false\">"
           "<!ATTLIST SetKeywordResponseX reason CDATA \"elsewhere\">"
           "<!ATTLIST SetKeywordResponse reason CDATA 'over budget'>" +
           rest,
       true, "over budget"},
      {"a refusal in a tag, the reason's default in its element's list",
       doctype + "<!ATTLIST SetKeywordResponse reason CDATA \"over budget\">]>"
                 "<AccountResponse success=\"true\"><SetKeywordResponse success=\"false\"/>",
       true, "over budget"},
      {"the reason's default of another element",
       doctype + "<!ATTLIST AccountResponse reason CDATA \"elsewhere\">]>"
                 "<AccountResponse success=\"true\"><SetKeywordResponse success=\"false\"/>",
       true, ""},
      {"a reason holding < before the refusal",
       "<AccountResponse success=\"true\"><SetKeywordResponse reason=\"min < 0.10\" success=\"false\"",
       true, "min < 0.10"},
      {"a reason holding < in another tag",
       "<AccountResponse reason=\"a<b\" success=\"true\"><SetKeywordResponse success=\"no\"", true,
       ""},
  });
}

// A reason is read as the parser reads a value: up to the quote that opened it, its
// blanks made spaces (a carriage return and line feed one space), its references
// resolved; a carriage return is a blank around '=' as well.
TEST(AttributeScan, AReasonIsReadAsTheParserReadsIt) {
  const auto refusal = [](std::string reason) {
    return "<SetKeywordResponse success=\"false\" reason=" + reason + "/>";
  };
  ExpectScans({
      {"an apostrophe in double quotes", refusal("\"it's over\""), true, "it's over"},
      {"double quotes in an apostrophe's", refusal("'say \"no\"'"), true, "say \"no\""},
      {"blanks", refusal("\"a\tb\nc  d\""), true, "a b c  d"},
      {"line ends", refusal("\"a\r\nb\rc\n\nd\""), true, "a b c  d"},
      {"entities", refusal("\"&quot;x&quot; &apos;y&apos; &lt;&gt;&amp;\""), true,
       "\"x\" 'y' <>&"},
      {"character references", refusal("\"&#x41;&#66;&#x20AC;\""), true, "AB\xE2\x82\xAC"},
      {"carriage returns around =",
       "<SetKeywordResponse success\r=\r'false' reason\r=\r\"over budget\"/>", true,
       "over budget"},
      {"a true value after carriage returns", "<SetKeywordResponse success\r=\r\"true\"/>", false,
       ""},
  });
}

// A value cut off where the text ends passes only where what arrived may still become a
// true value: nothing yet, a start of "true" or of "1", or a reference cut before its
// end (right after its '&' too) that may still name the next letter. Anything else, and a reference of four digits
// (past ASCII whatever follows), is a refusal.
TEST(AttributeScan, AValueCutOffPassesOnlyWhereItMayStillBecomeTrue) {
  struct Cut {
    const char* value;
    bool refused;
  };
  const Cut cuts[] = {
      {"", false},         {"\"", false},       {"\"t", false},       {"\"TrU", false},
      {"\"true", false},   {"\"1", false},      {"\"tru&#x6", false}, {"\"t&#01", false},
      {"\"t&#0114", false}, {"\"t&#11", false}, {"\"t&#x0007", false}, {"\"t&#", false},
      {"\"f", true},       {"\"fal", true},     {"\"truex", true},    {"\"10", true},
      {"\"t&#9", true},    {"\"t&#1141", true}, {"\"t&#x720", true},  {"\"tr&#x6", true},
      {"\"tru&#357", true}, {"\"&", false},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.value);
    const AttributeScan scan =
        ScanAttribute("<SetKeywordResponse success=" + std::string(cut.value), kRule);
    EXPECT_EQ(scan.refused, cut.refused);
  }
}

// Each reading, in each byte order and at each byte a unit may begin at, is read on its
// own: a refusal whose name opens the body is found in each, and the reason of one
// alignment never comes with the refusal of another.
TEST(AttributeScan, EachReadingAndAlignmentIsReadOnItsOwn) {
  const std::string refusal = "success=\"false\" reason=\"own\"/>";
  for (const Units form : {Units::kUtf16Le, Units::kUtf16Be, Units::kUcs4Le, Units::kUcs4Be}) {
    SCOPED_TRACE(kUnitEncodings[static_cast<int>(form)]);
    const AttributeScan opening = ScanAttribute(InUnits(refusal, form), kRule);
    EXPECT_TRUE(opening.refused);
    EXPECT_EQ(opening.companion, "own");
    const std::size_t width = form == Units::kUtf16Le || form == Units::kUtf16Be ? 2 : 4;
    for (std::size_t reasonAt = 0; reasonAt < width; ++reasonAt) {
      for (std::size_t refusalAt = 0; refusalAt < width; ++refusalAt) {
        if (reasonAt == refusalAt) continue;
        SCOPED_TRACE(std::to_string(reasonAt) + " then " + std::to_string(refusalAt));
        // A reason at one alignment, then a refusal without one at another.
        std::string body(reasonAt, '\n');
        body += InUnits("<A reason=\"elsewhere\" ", form);
        body += std::string((refusalAt + width - body.size() % width) % width, '\n');
        body += InUnits("<B success=\"false\"/>", form);
        const AttributeScan scan = ScanAttribute(body, kRule);
        EXPECT_TRUE(scan.refused);
        EXPECT_EQ(scan.companion, "");
      }
    }
  }
}

}  // namespace
}  // namespace halvory

// What a change run counts, for the engines whose change answer is not read (FindWhat,
// Enhance, BrainFox, Sprinks) or read only for a refusal the family's documents state
// (Xuppa, SearchFeed, Turbo10): a received 2xx status is the change, whatever the body
// after it; a status outside 2xx, a redirect to another host or no status at all fails
// it; a stated refusal fails it with the engine's reason, read in whatever bytes arrived
// (cut off, with a document type, in an encoding the reply parser refuses), and so does an
// answer that cannot be read whole in the one encoding it is read in. Every case reaches
// the engine exactly once (none when the connection is refused); a change caught
// in a redirect loop on its own host reaches it twice. Each item goes from its check
// through the queue and the changer thread against its engine's fake, whose change
// request is told by the protocol.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "adapters/partner/bump_brainfox.h"
#include "adapters/partner/bump_enhance.h"
#include "adapters/partner/bump_findwhat.h"
#include "adapters/partner/bump_sprinks.h"
#include "adapters/partner/partner_dialect.h"
#include "adapters/partner/tests/answer_forms.h"
#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/engine_factory.h"
#include "engine/engine_names.h"
#include "engine/program_statics.h"
#include "engine/xml_reply.h"
#include "platform/text.h"
#include "tests/fakes/findwhat_fake.h"
#include "tests/fakes/partner_fake.h"

namespace halvory {
namespace {

using fakes::CapturedRequest;
using fakes::FakeServer;
using fakes::Fault;
using fakes::ScriptedReply;
using partner::testing::Form;
using partner::testing::Hosts;
using partner::testing::InEncoding;
using partner::testing::InForm;
using partner::testing::WithStrayByte;

struct EngineRow {
  const char* name;
  int engineId;
};

const EngineRow kUnread[] = {{"FindWhat", 2}, {"Enhance", 9}, {"BrainFox", 10}, {"Sprinks", 12}};
const EngineRow kStatedRefusals[] = {{"Xuppa", 13}, {"SearchFeed", 11}, {"Turbo10", 16}};

enum class Answer {
  kWhole,            // the engine's own 2xx answer
  kCut,              // the engine's own 2xx answer, the connection closed mid-body
  kWebPage,          // 200 with an HTML page
  kOtherXml,         // 200 with XML that is no answer the family knows
  kServerError,      // 500 with an HTML page
  kForeignRedirect,  // 302 to another host, where an answer waits
  kNoStatus,         // the request taken, the connection reset before any answer
  kRefused,          // the connection refused
  kStatedRefusal,    // 200, SetKeywordResponse success="false" with a reason
  kAccountRefusal,   // 200, AccountResponse success="false" with a reason
  kAccepted,         // 200, AccountResponse and SetKeywordResponse success="true"
  kBytes,            // 200 with the case's body (see BytesCase)
};

// How the body of Answer::kBytes travels.
enum class Carried {
  kWhole,
  kCut,      // Content-Length of the whole body, the case's bytes sent, then the close
  kUtf16,    // as UTF-16 little-endian with a byte order mark
  kUtf16Be,  // as UTF-16 big-endian without a byte order mark
  kUcs4Le,   // as UCS-4 little-endian without a byte order mark
  kEbcdic,   // in code page 037
};

struct AnswerCase {
  const char* name;
  Answer answer;
  bool change;                 // counted as a change
  const char* text;            // the item's status after a failed change; null: not looked at
  std::string_view body = {};  // Answer::kBytes
  Carried carried = Carried::kWhole;
};

const AnswerCase kEveryEngine[] = {
    {"Whole", Answer::kWhole, true, nullptr},
    {"CutMidBody", Answer::kCut, true, nullptr},
    {"WebPage", Answer::kWebPage, true, nullptr},
    {"OtherXml", Answer::kOtherXml, true, nullptr},
    {"ServerError", Answer::kServerError, false, "Bid change failed."},
    {"ForeignRedirect", Answer::kForeignRedirect, false, "Bid change failed."},
    {"NoStatus", Answer::kNoStatus, false, "Bid change failed."},
    {"Refused", Answer::kRefused, false, nullptr},
};

const AnswerCase kFamilyDocuments[] = {
    {"StatedRefusal", Answer::kStatedRefusal, false, "(sk)SE:Bid below the minimum"},
    {"AccountRefusal", Answer::kAccountRefusal, false, "(sk)SE:Account on hold"},
    {"Accepted", Answer::kAccepted, true, nullptr},
};

#define DECLARATION "<?xml version=\"1.0\"?>"
#define ACCOUNT_TAKEN "<AccountResponse success=\"true\">"
#define REFUSAL "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"
#define DECLARED(encoding) "<?xml version=\"1.0\" encoding=\"" encoding "\"?>"

using namespace std::string_view_literals;

// A change answer just under the reply limit: the response element with as many empty
// attributes as fit before its refusal, which the reply parser refuses for their number.
std::string_view ManyAttributesRefusal() {
  static const std::string body = [] {
    std::string made =
        "<?xml version=\"1.0\"?><AccountResponse success=\"true\"><SetKeywordResponse";
    const std::string_view end = " success=\"false\"/></AccountResponse>";
    while (made.size() + end.size() + 5 <= kDefaultMaxXmlReplyBytes) made += " a=\"\"";
    return made.append(end);
  }();
  return body;
}

// A refusal whose reason is a megabyte long, as the parser reads it and cut off: the
// status shows the start of the reason, one line of a few hundred characters.
const std::string& MegabyteReason() {
  static const std::string reason(1 << 20, 'x');
  return reason;
}
std::string_view LongReasonRefusal(bool cut) {
  static const std::string whole = "<?xml version=\"1.0\"?><AccountResponse success=\"true\">"
                                   "<SetKeywordResponse success=\"false\" reason=\"" +
                                   MegabyteReason() + "\"/></AccountResponse>";
  static const std::string cutOff = whole.substr(0, whole.find("/></AccountResponse>"));
  return cut ? cutOff : whole;
}
const char* LongReasonStatus() {
  static const std::string status = "(sk)SE:" + MegabyteReason().substr(0, 246) + "...";
  return status.c_str();
}

// Answers made at run time, kept for the whole run.
std::string_view Kept(std::string body) {
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(body));
}

// A refusal is a response element whose success value is not a true one ("true" in any
// case, or "1"). A body the reply parser takes is read as the parsed document says; any
// other is not read as markup: it is a refusal unless every success in it, in any reading
// of its bytes (a comment, a CDATA section or a document type's subset hiding none of
// them), is followed by a true value, or is cut off where what arrived may still become
// one; the reason is one whose closing quote arrived in the refusal's own tag.
const AnswerCase kReadInTheBytes[] = {
    {"CutInReason", Answer::kBytes, false, "(sk)SE:",
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"false\" rea", Carried::kCut},
    {"CutAfterReason", Answer::kBytes, false, "(sk)SE:Bid below the minimum",
     DECLARATION ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"Bid below the minimum\"",
     Carried::kCut},
    {"CutReasonFirst", Answer::kBytes, false, "(sk)SE:min < 0.10 & more",
     DECLARATION ACCOUNT_TAKEN
     "<SetKeywordResponse reason=\"min &lt; 0.10 &amp; more\" success='no'",
     Carried::kCut},
    {"CutAccountRefusal", Answer::kBytes, false, "(sk)SE:Account on hold",
     DECLARATION "<AccountResponse success=\"false\" reason=\"Account on hold\"><SetKe",
     Carried::kCut},
    {"CutInSuccess", Answer::kBytes, false,
     "(sk)SE:", DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"fal", Carried::kCut},
    {"CutInSuccessAtOneLetter", Answer::kBytes, false,
     "(sk)SE:", DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success='n", Carried::kCut},
    {"CutInTrueSuccess", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"tR", Carried::kCut},
    {"CutInOneSuccess", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"1", Carried::kCut},
    {"CutInSuccessReference", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"&#116;r&#x7", Carried::kCut},
    {"CutPastAReference", Answer::kBytes, false,
     "(sk)SE:", DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"&ab", Carried::kCut},
    {"CutPastTrueSuccess", Answer::kBytes, false,
     "(sk)SE:", DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"truly", Carried::kCut},
    {"CutBeforeResponse", Answer::kBytes, true, nullptr, DECLARATION ACCOUNT_TAKEN "<SetKey",
     Carried::kCut},
    {"DocumentTypeRefusal", Answer::kBytes, false, "(sk)SE:Bid below the minimum",
     DECLARATION "<!DOCTYPE AccountResponse [<!ELEMENT AccountResponse ANY> "
                 "<!ATTLIST AccountResponse success CDATA \"x>y\">]>" ACCOUNT_TAKEN
                 "<SetKeywordResponse success=\"false\" reason=\"Bid below the minimum\"/>"
                 "</AccountResponse>"},
    {"ShiftJisRefusal", Answer::kBytes, false, "(sk)SE:Bid below the minimum",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"Bid below the minimum\"/>"
     "</AccountResponse>"},
    {"Utf16Refusal", Answer::kBytes, false, "(sk)SE:Bid below the minimum",
     "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"Bid below the minimum\"/>"
     "</AccountResponse>",
     Carried::kUtf16},
    {"SuccessUpperCase", Answer::kBytes, true, nullptr,
     DECLARATION "<AccountResponse success=\"TRUE\"><SetKeywordResponse success=\"TRUE\" "
                 "reason=\"ok\"/></AccountResponse>"},
    {"SuccessOne", Answer::kBytes, true, nullptr,
     DECLARATION "<AccountResponse success=\"1\"><SetKeywordResponse success=\"1\"/>"
                 "</AccountResponse>"},
    {"SuccessMixedCase", Answer::kBytes, true, nullptr,
     DECLARATION "<AccountResponse success='True'><SetKeywordResponse success=\"tRuE\"/>"
                 "</AccountResponse>"},
    {"NoSuccessVisible", Answer::kBytes, true, nullptr,
     DECLARATION "<AccountResponse><SetKeywordResponse reason=\"Saved\"/></AccountResponse>"},
    {"QuoteInSubsetComment", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION "<!DOCTYPE SetKeywordResponse [<!-- it's -->]>"
                 "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"},
    {"BracketInSubsetComment", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION "<!DOCTYPE SetKeywordResponse [<!-- [ -->]>"
                 "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"},
    {"QuoteInSubsetInstruction", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION "<!DOCTYPE SetKeywordResponse [<?pi it's?>]>"
                 "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"},
    {"EndOfSubsetInComment", Answer::kBytes, false, "(sk)SE:",
     DECLARATION "<!DOCTYPE AccountResponse [<!-- ]> <SetKeywordResponse success='false'/> "
                 "-->]>" ACCOUNT_TAKEN "<SetKeywordResponse success=\"true\"/></AccountResponse>"},
    {"TrueAsDecimalReference", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"&#116;rue\" reason=\"Saved\"/>"
                               "</AccountResponse>"},
    {"TrueAsHexReference", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"tru&#x65;\" reason=\"Saved\"/>"
                               "</AccountResponse>"},
    {"TrueAsReferenceUnderDocumentType", Answer::kBytes, true, nullptr,
     DECLARATION "<!DOCTYPE AccountResponse>" ACCOUNT_TAKEN
                 "<SetKeywordResponse success=\"&#x54;ru&#101;\" reason=\"Saved\"/>"
                 "</AccountResponse>"},
    {"RefusalInReferencesCut", Answer::kBytes, false, "(sk)SE:min < 0.10",
     DECLARATION ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"&#102;alse\" reason=\"min &#60; 0.10\"",
     Carried::kCut},
    // The parser reads the reason in the declared encoding: two bytes that would be one
    // UTF-8 character are two Latin-1 ones.
    {"ReasonAsTheParserDecodesIt", Answer::kBytes, false, "(sk)SE:caf\xC3\x83\xC2\xA9",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"caf\xC3\xA9\"/></AccountResponse>"},
    {"BareAttributeFirst", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN
     "<SetKeywordResponse checked success=\"false\" reason=\"over budget\"/>"
     "</AccountResponse>"},
    {"UnquotedValueFirst", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse a=1 success=\"false\" reason=\"over budget\"/>"
                               "</AccountResponse>"},
    {"NulAfterName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse\0 success=\"false\" reason=\"over budget\"/>"
                               "</AccountResponse>"sv},
    {"RefusalOnlyInComment", Answer::kBytes, true, nullptr,
     DECLARATION "<!-- <SetKeywordResponse success=\"false\" reason=\"old\"/> -->" ACCOUNT_TAKEN
                 "<SetKeywordResponse success=\"true\"/></AccountResponse>"},
    {"CutTrueOfFourLetters", Answer::kBytes, true, nullptr,
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"true", Carried::kCut},
    {"ReasonCutBeforeItsQuote", Answer::kBytes, false, "(sk)SE:",
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse success=\"false\" reason=\"Bid below the",
     Carried::kCut},
    {"LessThanInTextBeforeRefusal", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN "bid < min " REFUSAL "</AccountResponse>"},
    {"DeclarationOpeningInTextBeforeRefusal", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN "<!x " REFUSAL "</AccountResponse>"},
    {"Utf16FromABlankWithoutMark", Answer::kBytes, false, "(sk)SE:over budget",
     " " DECLARATION ACCOUNT_TAKEN REFUSAL "</AccountResponse>", Carried::kUtf16Be},
    {"Ucs4FromALineEndWithoutMark", Answer::kBytes, false, "(sk)SE:over budget",
     "\n" DECLARATION ACCOUNT_TAKEN REFUSAL "</AccountResponse>", Carried::kUcs4Le},
    {"ShiftJisBracketInSubset", Answer::kBytes, false, "(sk)SE:over budget",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!DOCTYPE x [<!ELEMENT a\x83[ "
     "ANY>]>" ACCOUNT_TAKEN REFUSAL "</AccountResponse>"},
    {"GbkCDataEndingInAPair", Answer::kBytes, false, "(sk)SE:over budget",
     "<?xml version=\"1.0\" encoding=\"GBK\"?>" ACCOUNT_TAKEN
     "<![CDATA[\x81]]><SetKeywordResponse success=\"true\"/>]]>" REFUSAL "</AccountResponse>"},
    {"FalseByDefaultInSubset", Answer::kBytes, false, "(sk)SE:",
     DECLARATION "<!DOCTYPE AccountResponse [<!ATTLIST SetKeywordResponse success CDATA "
                 "\"false\">]>" ACCOUNT_TAKEN "<SetKeywordResponse/></AccountResponse>"},
    {"RefusalAsAnEntity", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION "<!DOCTYPE AccountResponse [<!ENTITY resp \"<SetKeywordResponse "
                 "success='false' reason='over budget'/>\">]>" ACCOUNT_TAKEN
                 "&resp;</AccountResponse>"},
    {"Ebcdic", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN REFUSAL "</AccountResponse>", Carried::kEbcdic},
    {"ManyAttributesBeforeRefusal", Answer::kBytes, false, "(sk)SE:", ManyAttributesRefusal()},
    // A reference to the quote that opened the value, and one to a character past ASCII
    // whose low byte is a letter, are characters of the value: neither makes it true.
    {"QuoteAsAReferenceInTrueValue", Answer::kBytes, false, "(sk)SE:Saved",
     DECLARATION "<!DOCTYPE AccountResponse>" ACCOUNT_TAKEN
                 "<SetKeywordResponse success=\"true&#34;\" reason=\"Saved\"/></AccountResponse>"},
    {"PastAsciiReferenceInTrueValue", Answer::kBytes, false, "(sk)SE:Saved",
     DECLARATION "<!DOCTYPE AccountResponse>" ACCOUNT_TAKEN
                 "<SetKeywordResponse success=\"tru&#357;\" reason=\"Saved\"/></AccountResponse>"},
    // A name beside a character past ASCII that no name may hold.
    {"NoBreakSpaceBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION ACCOUNT_TAKEN
     "<SetKeywordResponse\xC2\xA0success=\"false\" reason=\"over budget\"/></AccountResponse>"},
    {"ShiftJisSymbolBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" ACCOUNT_TAKEN
     "<SetKeywordResponse \x81\x61success=\"false\" reason=\"over budget\"/></AccountResponse>"},
    // An encoding the built-in readings do not cover.
    {"Utf7", Answer::kBytes, false, "(sk)SE:over budget",
     "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" ACCOUNT_TAKEN
     "<SetKeywordResponse +AHMAdQBjAGMAZQBzAHM-=\"false\" reason=\"over budget\"/>"
     "</AccountResponse>"},
    // A place the converter of the declared encoding cannot read is no character, so a
    // name beside it stands as a name of its own, whatever the bytes read as UTF-8 hold:
    // a letter of UTF-8 (U+0100) that EUC-KR and Shift_JIS cannot read whole, a pair
    // ISO-2022-JP does not assign, and the joiners of UTF-8 (name characters) that
    // Shift_JIS and UTF-7 cannot read.
    {"EucKrUnreadableAfterName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("EUC-KR") ACCOUNT_TAKEN
     "<SetKeywordResponse success\xC4\x80=\"false\" reason=\"over budget\"/></AccountResponse>"},
    {"ShiftJisUnreadableBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("Shift_JIS") ACCOUNT_TAKEN
     "<SetKeywordResponse \xC4\x80success=\"false\" reason=\"over budget\"/></AccountResponse>"},
    {"Iso2022JpUnassignedPairBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("ISO-2022-JP") ACCOUNT_TAKEN
     "<SetKeywordResponse \x1B$B\x22\x2F\x1B(Bsuccess=\"false\" reason=\"over budget\"/>"
     "</AccountResponse>"},
    {"ShiftJisDeclaredJoinerBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("Shift_JIS") ACCOUNT_TAKEN
     "<SetKeywordResponse \xE2\x80\x8D&#115;uccess=\"false\" reason=\"over budget\"/>"
     "</AccountResponse>"},
    {"Utf7DeclaredNonJoinerBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("UTF-7") ACCOUNT_TAKEN
     "<SetKeywordResponse \xE2\x80\x8Csuccess=\"false\" reason=\"over budget\"/>"
     "</AccountResponse>"},
    // A body that declares a single-byte encoding is read in it as well: the bytes of a
    // letter of UTF-8 are a letter and a sign there (U+00C3 U+00A9, U+00C5 U+00A1), or a
    // sign and a control (U+00D7 U+0090), and the sign is no name character.
    {"Latin1SignBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("ISO-8859-1") ACCOUNT_TAKEN
     "<SetKeywordResponse \xC3\xA9success=\"false\" reason=\"over budget\"/></AccountResponse>"},
    {"Windows1252SignBeforeName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("windows-1252") ACCOUNT_TAKEN
     "<SetKeywordResponse \xC5\xA1success=\"false\" reason=\"over budget\"/></AccountResponse>"},
    {"Latin1OfAnotherSpellingSignAfterName", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARED("Latin-1") ACCOUNT_TAKEN
     "<SetKeywordResponse success\xD7\x90=\"false\" reason=\"over budget\"/></AccountResponse>"},
    // A reason is read as the encoding the body declares writes it.
    {"ShiftJisReason", Answer::kBytes, false, "(sk)SE:\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
     DECLARED("Shift_JIS") ACCOUNT_TAKEN "<SetKeywordResponse success=\"false\" "
                                         "reason=\"\x83\x65\x83\x58\x83\x67\"/></AccountResponse>"},
    {"EucKrReason", Answer::kBytes, false, "(sk)SE:\xED\x95\x9C\xEA\xB8\x80",
     DECLARED("EUC-KR") ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"\xC7\xD1\xB1\xDB\"/></AccountResponse>"},
    {"Koi8RReason", Answer::kBytes, false, "(sk)SE:\xD0\xBD\xD0\xB5\xD1\x82",
     DECLARED("KOI8-R") ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"\xCE\xC5\xD4\"/></AccountResponse>"},
    {"Utf7Reason", Answer::kBytes, false, "(sk)SE:\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
     DECLARED("UTF-7") ACCOUNT_TAKEN
     "<SetKeywordResponse success=\"false\" reason=\"+MMYwuTDI-\"/></AccountResponse>"},
    // The reason from where the refusal was found.
    {"ReasonByDefaultInSubset", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION "<!DOCTYPE AccountResponse [<!ATTLIST SetKeywordResponse success CDATA "
                 "\"false\" reason CDATA \"over budget\">]>" ACCOUNT_TAKEN
                 "<SetKeywordResponse/></AccountResponse>"},
    {"ReasonByDefaultInASecondList", Answer::kBytes, false, "(sk)SE:over budget",
     DECLARATION
     "<!DOCTYPE AccountResponse [<!ATTLIST SetKeywordResponse success CDATA "
     "\"false\"><!ATTLIST SetKeywordResponse reason CDATA \"over budget\">]>" ACCOUNT_TAKEN
     "<SetKeywordResponse/></AccountResponse>"},
    {"ReasonHoldingLessThanFirst", Answer::kBytes, false, "(sk)SE:min < 0.10",
     DECLARATION ACCOUNT_TAKEN "<SetKeywordResponse reason=\"min < 0.10\" success=\"false\"",
     Carried::kCut},
    // A reason of any length.
    {"MegabyteReason", Answer::kBytes, false, LongReasonStatus(), LongReasonRefusal(false)},
    {"MegabyteReasonCut", Answer::kBytes, false, LongReasonStatus(), LongReasonRefusal(true),
     Carried::kCut},
    // An answer is read in one encoding, and one that cannot be read whole in it is no
    // change: a byte its declared encoding does not define (which the parser's own decoder
    // made a name character), a stray byte among units of 2 or 4 bytes, a reading that needs
    // more room than the answer's size allows (TSCII makes four characters of 0x82).
    {"Iso88596ByteItLacksAfterName", Answer::kBytes, false, "Error: Corrupt data from SE.",
     DECLARED("ISO-8859-6") ACCOUNT_TAKEN
     "<SetKeywordResponse success\xF3=\"false\"/></AccountResponse>"},
    {"Windows1255ByteItLacksInATakenAnswer", Answer::kBytes, false, "Error: Corrupt data from SE.",
     DECLARED("windows-1255") ACCOUNT_TAKEN
     "<Note>\xCA</Note><SetKeywordResponse success=\"true\"/></AccountResponse>"},
    {"Utf16BeStrayByteBeforeRefusal", Answer::kBytes, false, "Error: Corrupt data from SE.",
     Kept(WithStrayByte("UTF-16BE", DECLARED("UTF-16BE") ACCOUNT_TAKEN "<SetKeywordResponse ",
                        '\xC1', "success=\"false\"/></AccountResponse>"))},
    {"Utf32BeStrayByteBeforeRefusal", Answer::kBytes, false, "(sk)SE:over budget",
     Kept(WithStrayByte("UTF-32BE", DECLARED("UTF-32BE") ACCOUNT_TAKEN "<SetKeywordResponse ",
                        '\xC1', "success=\"false\" reason=\"over budget\"/></AccountResponse>"))},
    {"Ucs4StrayByteBeforeRefusal", Answer::kBytes, false, "Error: Corrupt data from SE.",
     Kept(WithStrayByte("UCS-4", DECLARED("UCS-4") ACCOUNT_TAKEN "<SetKeywordResponse ", '\xC1',
                        "success=\"false\"/></AccountResponse>"))},
    {"TsciiReadingCut", Answer::kBytes, false, "Error: Corrupt data from SE.",
     Kept(DECLARED("TSCII") ACCOUNT_TAKEN "<Note>" + std::string(512, '\x82') +
          "</Note><SetKeywordResponse success=\"true\"/></AccountResponse>")},
    // The Turkish EBCDIC pages write the double quote at 0xFC: an answer that declares one
    // is read in its page, not as code page 037 reads its declaration.
    {"Ibm1026Taken", Answer::kBytes, true, nullptr,
     Kept(InEncoding(DECLARED("IBM1026") ACCOUNT_TAKEN
                     "<SetKeywordResponse success=\"true\"/></AccountResponse>",
                     "IBM1026"))},
    {"Ibm905Taken", Answer::kBytes, true, nullptr,
     Kept(InEncoding(DECLARED("EBCDIC-CP-TR") ACCOUNT_TAKEN
                     "<SetKeywordResponse success=\"true\"/></AccountResponse>",
                     "IBM905"))},
    {"Ibm1155Refusal", Answer::kBytes, false, "(sk)SE:over budget",
     Kept(InEncoding(DECLARED("IBM1155") ACCOUNT_TAKEN REFUSAL "</AccountResponse>", "IBM1155"))},
};

#undef DECLARATION
#undef ACCOUNT_TAKEN
#undef REFUSAL
#undef DECLARED

void PrintTo(const EngineRow& row, std::ostream* out) {
  *out << row.name;
}
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

ScriptedReply Reply(int status, std::string body, std::string type = "text/xml") {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(type);
  return reply;
}

// One engine on its fakes, with an item of its account whose bid must change.
class EngineOnFakes {
 public:
  explicit EngineOnFakes(int engineId) : engineId_(engineId) {
    partner::RegisterPartnerAdapters();
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    source_.SetKeyword("blue widgets");
    source_.SetDomain("shop.halvory.example");
    source_.SetTargetRank(1);
    source_.SetBidMax(1.00);
    source_.SetState(ItemState::Active);
    switch (engineId) {
      case 2: {
        auto engine = fakes::DefaultFindWhatEngine();
        fakes::InstallFindWhatFake(hosts_.Serve(findwhat::kFeedHost), engine);
        change_ = &hosts_.Serve(findwhat::kAccountHost);
        fakes::InstallFindWhatFake(*change_, engine);
        hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.managerCredentials",
                                      engine->ManagerCredentials());
        hosts_.profile()->WriteString("EngineTools", "BumpFindWhat.accessToken",
                                      engine->accessToken);
        source_.SetUserName("annfw");
        source_.SetPassword("fw&pw 1");
        source_.SetKeywordId("501", 1);
        source_.SetAccountId("11");
        picks_ = [](const CapturedRequest& r) {
          return r.path.ends_with("/submit_single_keyword_change.asp");
        };
        break;
      }
      case 9: {
        own_ = fakes::DefaultEnhanceAccount();
        fakes::InstallEnhanceFake(hosts_.Serve(enhance::kFeedHost), own_);
        change_ = &hosts_.Serve(enhance::kAccountHost);
        fakes::InstallEnhanceFake(*change_, own_);
        hosts_.profile()->WriteString("EngineTools", "BumpAhha.partnerPassword", own_->toolId);
        picks_ = [](const CapturedRequest& r) {
          return r.path.ends_with("/UpdateBidByNumberKeyword");
        };
        break;
      }
      case 10: {
        own_ = fakes::DefaultBrainFoxAccount();
        fakes::InstallBrainFoxFake(hosts_.Serve(brainfox::kFeedHost), own_);
        change_ = &hosts_.Serve(brainfox::kAccountHost);
        fakes::InstallBrainFoxFake(*change_, own_);
        picks_ = [](const CapturedRequest& r) { return r.Param("action") == "changebid"; };
        break;
      }
      case 12: {
        own_ = fakes::DefaultSprinksAccount();
        fakes::InstallSprinksFake(hosts_.Serve(sprinks::kLookupHost), own_);
        change_ = &hosts_.Serve(sprinks::kTransactionHost);
        fakes::InstallSprinksFake(*change_, own_);
        picks_ = [](const CapturedRequest& r) {
          return r.Param("xml").find("<Op>update listing</Op>") != std::string::npos;
        };
        break;
      }
      default: {
        const partner::PartnerDialect& dialect = *partner::FindPartnerDialect(engineId);
        change_ = &hosts_.Serve(dialect.host);
        std::shared_ptr<fakes::PartnerFakeAccount> account = fakes::DefaultPartnerAccount();
        fakes::InstallPartnerFake(*change_, EngineDisplayName(engineId), account);
        if (dialect.sessions == partner::SessionOps::kKeyRequest)
          fakes::InstallPartnerFake(hosts_.Serve(dialect.keyHost), EngineDisplayName(engineId),
                                    account);
        source_.SetUserName("ann");
        source_.SetPassword("pw");
        source_.SetAccountId("us");
        if (dialect.keywordLookup == KeywordLookup::None) source_.SetKeywordId("1001", 1);
        picks_ = [](const CapturedRequest& r) {
          return r.Param("xml").find("<SetKeyword ") != std::string::npos;
        };
        break;
      }
    }
    if (own_) {
      source_.SetUserName(own_->user);
      source_.SetPassword(own_->password);
    }
  }

  // The item, checked and queued for its change.
  std::shared_ptr<Bump> QueuedItem() {
    std::shared_ptr<Bump> item = CreateBumpForEngine(engineId_, source_);
    item->SetAutomatedRun(1);  // an automated run counts its changes
    item->QueueChange();
    return item;
  }

  // The change request's answer, from now on.
  void Script(Answer answer) {
    const std::string refusal =
        "<?xml version=\"1.0\"?><AccountResponse success=\"true\">"
        "<SetKeywordResponse success=\"false\" reason=\"Bid below the "
        "minimum\"/></AccountResponse>";
    switch (answer) {
      case Answer::kWhole:
        break;
      case Answer::kCut:
        change_->SetFaultFor(picks_, Fault::TruncatedBody);
        break;
      case Answer::kWebPage:
        change_->AnswerFor(
            picks_,
            Reply(200, "<!DOCTYPE html><html><body><p>Done</p></body></html>", "text/html"));
        break;
      case Answer::kOtherXml:
        change_->AnswerFor(picks_, Reply(200, "<?xml version=\"1.0\"?><Acknowledged/>"));
        break;
      case Answer::kServerError:
        change_->AnswerFor(picks_,
                           Reply(500, "<html><body>Internal error</body></html>", "text/html"));
        break;
      case Answer::kForeignRedirect: {
        elsewhere_.On("GET", "/taken", Reply(200, "<ok/>"));
        elsewhere_.On("POST", "/taken", Reply(200, "<ok/>"));
        ScriptedReply moved = Reply(302, "", "text/html");
        moved.headers.emplace_back("Location", elsewhere_.BaseUrl() + "/taken");
        change_->AnswerFor(picks_, moved);
        break;
      }
      case Answer::kNoStatus:
        change_->SetFaultFor(picks_, Fault::NoAnswer);
        break;
      case Answer::kRefused:
        change_->SetFault(Fault::Refuse);
        break;
      case Answer::kStatedRefusal:
        change_->AnswerFor(picks_, Reply(200, refusal));
        break;
      case Answer::kAccountRefusal:
        change_->AnswerFor(picks_, Reply(200,
                                         "<?xml version=\"1.0\"?><AccountResponse "
                                         "success=\"false\" reason=\"Account on hold\"/>"));
        break;
      case Answer::kBytes:
        break;  // see ScriptBytes
      case Answer::kAccepted:
        change_->AnswerFor(picks_, Reply(200,
                                         "<?xml version=\"1.0\"?><AccountResponse "
                                         "success=\"true\"><SetKeywordResponse "
                                         "success=\"true\"/></AccountResponse>"));
        break;
    }
  }

  // The change request's answer, from now on: 200 with these bytes, carried as the case
  // says.
  void ScriptBytes(const AnswerCase& c) {
    std::string body(c.body);
    if (c.carried == Carried::kUtf16Be) body = InForm(body, Form::kUtf16Be);
    if (c.carried == Carried::kUcs4Le) body = InForm(body, Form::kUcs4Le);
    if (c.carried == Carried::kEbcdic) body = InForm(body, Form::kEbcdic);
    if (c.carried == Carried::kUtf16) {
      const std::u16string units = platform::Utf8ToUtf16(body);
      body = "\xFF\xFE";
      for (char16_t unit : units) {
        body.push_back(static_cast<char>(unit & 0xFF));
        body.push_back(static_cast<char>(unit >> 8));
      }
    }
    // The fake sends the first half of a cut body: the case's bytes, then as many that
    // never arrive.
    if (c.carried == Carried::kCut) {
      change_->SetFaultFor(picks_, Fault::TruncatedBody);
      body += std::string(body.size(), ' ');
    }
    change_->AnswerFor(picks_, Reply(200, body));
  }

  // Every change request is sent back to the engine's own host, to a place that sends it
  // back again, from now on.
  void ScriptRedirectLoop() {
    ScriptedReply loop = Reply(302, "", "text/html");
    loop.headers.emplace_back("Location", change_->BaseUrl() + "/again");
    change_->AnswerFor(picks_, loop);
    change_->On("GET", "/again", loop);
    change_->On("POST", "/again", loop);
  }

  // Every request that reached the engine's change host for the change: the change
  // itself and the redirects it followed.
  int ChangeHostArrivals() const {
    int arrivals = 0;
    for (const CapturedRequest& request : change_->Requests())
      arrivals += picks_(request) || request.path == "/again";
    return arrivals;
  }

  // The change requests that reached the engine.
  int ChangeArrivals() const {
    int arrivals = 0;
    for (const CapturedRequest& request : change_->Requests()) arrivals += picks_(request);
    return arrivals;
  }
  const FakeServer& Elsewhere() const { return elsewhere_; }

 private:
  int engineId_;
  ProgramStatics statics_;
  Hosts hosts_;
  FakeServer elsewhere_;
  FakeServer* change_ = nullptr;
  std::function<bool(const CapturedRequest&)> picks_;
  std::shared_ptr<fakes::OwnListingAccount> own_;
  Bump source_;
};

class ChangeAnswers : public ::testing::TestWithParam<std::tuple<EngineRow, AnswerCase>> {};

TEST_P(ChangeAnswers, AReceived2xxIsTheChangeAndNothingElseIs) {
  const auto& [engine, c] = GetParam();
  EngineOnFakes fakes(engine.engineId);
  std::shared_ptr<Bump> item = fakes.QueuedItem();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  fakes.Script(c.answer);
  if (c.answer == Answer::kBytes) fakes.ScriptBytes(c);
  halvory::testing::RunChanger();

  EXPECT_EQ(fakes.ChangeArrivals(), c.answer == Answer::kRefused ? 0 : 1);
  EXPECT_TRUE(fakes.Elsewhere().Requests().empty());
  EXPECT_EQ(item->GetChangeQueued(), 0);
  if (c.change) {
    EXPECT_EQ(item->GetChangesToday(), 1);
    EXPECT_NE(item->GetStatusCode(), StatusCode::Failed) << item->GetStatus();
  } else {
    EXPECT_EQ(item->GetChangesToday(), 0);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
    if (c.text) {
      EXPECT_EQ(item->GetStatus(), c.text);
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<ChangeAnswers::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, ChangeAnswers,
                         ::testing::Combine(::testing::Values(kUnread[0], kUnread[1], kUnread[2],
                                                              kUnread[3], kStatedRefusals[0],
                                                              kStatedRefusals[1],
                                                              kStatedRefusals[2]),
                                            ::testing::ValuesIn(kEveryEngine)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(FamilyDocuments, ChangeAnswers,
                         ::testing::Combine(::testing::ValuesIn(kStatedRefusals),
                                            ::testing::ValuesIn(kFamilyDocuments)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ReadInTheBytes, ChangeAnswers,
                         ::testing::Combine(::testing::ValuesIn(kStatedRefusals),
                                            ::testing::ValuesIn(kReadInTheBytes)),
                         CaseName);

// The engines whose change is a GET: a change sent round a redirect loop on its own host
// follows one redirect and fails, so it reaches the host twice.
const EngineRow kGetChanges[] = {
    {"FindWhat", 2}, {"Kanoodle", 3}, {"Enhance", 9}, {"BrainFox", 10}, {"Xuppa", 13}};

class RedirectLoop : public ::testing::TestWithParam<EngineRow> {};

TEST_P(RedirectLoop, AChangeReachesItsHostAtMostTwice) {
  EngineOnFakes fakes(GetParam().engineId);
  std::shared_ptr<Bump> item = fakes.QueuedItem();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  fakes.ScriptRedirectLoop();
  halvory::testing::RunChanger();

  EXPECT_EQ(fakes.ChangeArrivals(), 1);
  EXPECT_EQ(fakes.ChangeHostArrivals(), 2);
  EXPECT_EQ(item->GetChangesToday(), 0);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
}

INSTANTIATE_TEST_SUITE_P(GetChanges, RedirectLoop, ::testing::ValuesIn(kGetChanges),
                         [](const ::testing::TestParamInfo<EngineRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace halvory

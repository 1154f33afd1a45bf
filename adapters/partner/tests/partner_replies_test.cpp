// How each engine's replies are read: accepted, refused, incomplete or corrupt.

#include "adapters/partner/partner_replies.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "adapters/partner/tests/answer_forms.h"
#include "engine/engine_names.h"
#include "engine/tests/test_support.h"
#include "engine/texts.h"

namespace halvory::partner {
namespace {

using halvory::testing::FakeItem;
using partner::testing::Form;
using partner::testing::InEncoding;
using partner::testing::InForm;
using partner::testing::WithStrayByte;

// Status that a successful read must leave unchanged. Every accepted row expects it, so a reader
// may write the item's status only when it refuses or fails. The change-refusal suite compares its
// rows with this very pointer, so those rows must name kUntouched and not an equal literal.
constexpr const char* kUntouched = "untouched";
// These are the exact status texts the readers write. They are compared as text, so any change to
// the reader's wording has to be matched here.
constexpr const char* kCorrupt = "Error: Corrupt data from SE.";
// Expected when the element a dialect reads its answer from is absent or spelt otherwise. ReadKey
// also expects it when the first Key element has no value.
constexpr const char* kIncomplete = "Error: Incomplete Response from SE.";
// Expected when a required success attribute is absent, or when the answer element holds no
// positions or keywords for the dialects whose rows use it.
constexpr const char* kMissing = "Error: Missing data from SE.";
// Only the 411web and Mamma rows expect this for an empty keyword answer. The Lifetips, QuePasa
// and Kanoodle rows expect kMissing for the same case.
constexpr const char* kNoListings = "Error: No Listings for this keyword phrase.";

// One row type serves the position, keyword and set-keyword suites. Fields that a suite does not
// check are left at 0.
struct ReplyCase {
  // Must not be null, because PrintTo, Name and every test dereference it.
  const PartnerDialect* dialect;
  // Label used in the test's name. It need not be unique, because Name adds the engine and the row
  // index.
  const char* what;
  // The reply exactly as the reader receives it. The corrupt rows are cut short on purpose.
  const char* body;
  // Expected return of the reader: 1 when the reply is accepted, and 0 when it is refused,
  // incomplete, missing or corrupt.
  int result;
  // A refusal is written as a prefix naming the operation, then "SE:", then the reply's reason,
  // which is empty when the reply gives none. An example is "(pr)SE:Bad login".
  const char* status;  // the item's status text afterwards
  // Checked only when result is 1. A refusal must leave the position list empty even if the body
  // holds positions.
  int count;           // positions or keywords read
  // In these rows, a Keyword element that lacks a phrase, a url or the dialect's id attribute is
  // counted here but not in count. For example, the 411web good row has two elements and one kept
  // entry, because the second element has no url.
  int elements = 0;    // Keyword elements of a keyword reply
};

// Lets GoogleTest show a row in failure messages as its engine name and label, instead of dumping
// the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << EngineDisplayName(c.dialect->engineId) << ": " << c.what;
}

// Builds each test name from the engine name and the label, because GoogleTest accepts only
// letters, digits and underscores. For the label "no keywords" at index 5, the name ends in
// "no_keywords_5".
std::string Name(const ::testing::TestParamInfo<ReplyCase>& info) {
  std::string name = EngineDisplayName(info.param.dialect->engineId) + "_" + info.param.what;
  // The cast stops bytes above 0x7F from reaching isalnum as negative values, which isalnum does
  // not accept.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  // The row index keeps names distinct when two rows share an engine and a label, or have labels
  // that differ only in punctuation.
  return name + "_" + std::to_string(info.index);
}

// Three Position elements, the middle one without a bid.
#define POSITIONS(E)                                      \
  "<" E " rank=\"1\" url=\"a.example\" bid=\"0.75\"/><" E \
  " rank=\"2\" url=\"b.example\"/>"                       \
  "<" E " rank=\"2\" url=\"c.example\" bid=\"0.40\"/>"

// Each accepted row expects two positions, because the middle element of POSITIONS has no bid and
// is dropped. 411web needs both the account and the operation to say true. Lifetips accepts a
// missing success but refuses "TRUE". Mamma checks only the account. QuePasa accepts even
// success="false". Turbo10 alone reads PositionResponse elements under AccountResponse, so the
// other spelling reads as missing positions.
const ReplyCase kPositionCases[] = {
    {&kDialect411web, "good",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\">" POSITIONS(
         "Position") "</PositionRequestResponse></AccountResponse>",
     1, kUntouched, 2},
    {&kDialect411web, "account refused with reason",
     "<AccountResponse success=\"false\" reason=\"Bad login\"/>", 0, "(pr)SE:Bad login", 0},
    {&kDialect411web, "operation refused without reason",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"false\">" POSITIONS(
         "Position") "</PositionRequestResponse></AccountResponse>",
     0, "(pr)SE:", 0},
    {&kDialect411web, "success missing",
     "<AccountResponse success=\"true\"><PositionRequestResponse>" POSITIONS(
         "Position") "</PositionRequestResponse></AccountResponse>",
     0, kMissing, 0},
    {&kDialect411web, "operation element missing",
     "<AccountResponse success=\"true\">" POSITIONS("Position") "</AccountResponse>", 0,
     kIncomplete, 0},
    {&kDialect411web, "no positions",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"true\"/>"
     "</AccountResponse>",
     0, kMissing, 0},
    {&kDialect411web, "corrupt", "<AccountResponse success=\"true\">", 0, kCorrupt, 0},
    {&kDialectLifetips, "good without success",
     "<PositionRequestResponse>" POSITIONS("Position") "</PositionRequestResponse>", 1, kUntouched,
     2},
    {&kDialectLifetips, "refused with reason",
     "<PositionRequestResponse success=\"false\" reason=\"Busy\"/>", 0, "(pr)SE:Busy", 0},
    {&kDialectLifetips, "refused without reason",
     "<PositionRequestResponse success=\"TRUE\">" POSITIONS(
         "Position") "</PositionRequestResponse>",
     0, "(pr)SE:", 0},
    {&kDialectLifetips, "operation element missing",
     "<AccountResponse success=\"true\">" POSITIONS("Position") "</AccountResponse>", 0,
     kIncomplete, 0},
    {&kDialectLifetips, "corrupt", "<PositionRequestResponse><Position", 0, kCorrupt, 0},
    {&kDialectMamma, "good; the operation's success is not read",
     "<AccountResponse success=\"true\"><PositionRequestResponse success=\"false\">" POSITIONS(
         "Position") "</PositionRequestResponse></AccountResponse>",
     1, kUntouched, 2},
    {&kDialectMamma, "account refused with reason",
     "<AccountResponse success=\"false\" reason=\"No geo\"/>", 0, "(pr)SE:No geo", 0},
    {&kDialectMamma, "account refused without reason", "<AccountResponse success=\"false\"/>", 0,
     "(pr)SE:", 0},
    {&kDialectMamma, "operation element missing",
     "<AccountResponse success=\"true\">" POSITIONS("Position") "</AccountResponse>", 0,
     kIncomplete, 0},
    {&kDialectMamma, "corrupt", "not xml", 0, kCorrupt, 0},
    {&kDialectXuppa, "good",
     "<PositionRequestResponse>" POSITIONS("Position") "</PositionRequestResponse>", 1, kUntouched,
     2},
    {&kDialectXuppa, "operation element missing", "<Reply>" POSITIONS("Position") "</Reply>", 0,
     kIncomplete, 0},
    {&kDialectXuppa, "no positions", "<PositionRequestResponse/>", 0, kMissing, 0},
    {&kDialectXuppa, "corrupt", "<PositionRequestResponse>", 0, kCorrupt, 0},
    {&kDialectQuePasa, "good",
     "<PositionRequestResponse success=\"false\">" POSITIONS(
         "Position") "</PositionRequestResponse>",
     1, kUntouched, 2},
    {&kDialectQuePasa, "no positions", "<PositionRequestResponse/>", 0, kMissing, 0},
    {&kDialectQuePasa, "corrupt", "<html><body>Bad gateway</body>", 0, kCorrupt, 0},
    {&kDialectSearchFeed, "good",
     "<PositionRequestResponse>" POSITIONS("Position") "</PositionRequestResponse>", 1, kUntouched,
     2},
    {&kDialectSearchFeed, "operation element missing", "<PositionResponse/>", 0, kIncomplete, 0},
    {&kDialectSearchFeed, "corrupt", "", 0, kCorrupt, 0},
    {&kDialectTurbo10, "good",
     "<AccountResponse>" POSITIONS("PositionResponse") "</AccountResponse>", 1, kUntouched, 2},
    {&kDialectTurbo10, "other engines' spelling",
     "<PositionRequestResponse>" POSITIONS("Position") "</PositionRequestResponse>", 0, kIncomplete,
     0},
    {&kDialectTurbo10, "positions under the other name",
     "<AccountResponse>" POSITIONS("Position") "</AccountResponse>", 0, kMissing, 0},
    {&kDialectTurbo10, "corrupt", "<AccountResponse><PositionResponse/>", 0, kCorrupt, 0},
    {&kDialectKanoodle, "good",
     "<PositionRequestResponse>" POSITIONS("Position") "</PositionRequestResponse>", 1, kUntouched,
     2},
    {&kDialectKanoodle, "response element missing", "<Response>" POSITIONS("Position") "</Response>",
     0, kIncomplete, 0},
    {&kDialectKanoodle, "no positions", "<PositionRequestResponse/>", 0, kMissing, 0},
    {&kDialectKanoodle, "corrupt", "<PositionRequestResponse><Position rank=\"1\">", 0, kCorrupt, 0},
};

// Empty fixture; each test gets its row from GetParam.
class PositionReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PositionReplies, AreRead) {
  const ReplyCase& c = GetParam();
  FakeItem item;
  ReplyList<PositionEntry> positions;
  // ReadPositions returns 1 or 0 and fills positions only when it accepts the reply. The item
  // receives any refusal or error text.
  EXPECT_EQ(ReadPositions(item, *c.dialect, c.body, positions), c.result);
  EXPECT_EQ(item.status, c.status);
  // ASSERT rather than EXPECT, so the indexing below is never reached when the list is short.
  // After a failed read, the list must be empty.
  ASSERT_EQ(static_cast<int>(positions.size()), c.result ? c.count : 0);
  if (c.result) {
    // The first and third elements of POSITIONS land at indexes 0 and 1. This shows that the
    // element without a bid is skipped and that order is kept. The second entry's bid is not
    // checked.
    EXPECT_EQ(positions[0].rank, 1);
    EXPECT_EQ(positions[0].url, "a.example");
    EXPECT_DOUBLE_EQ(positions[0].bid, 0.75);
    EXPECT_EQ(positions[1].rank, 2);
    EXPECT_EQ(positions[1].url, "c.example");
  }
}

// Creates one test per row, named by Name, so a row shows up as Engines/PositionReplies.AreRead/
// followed by that name.
INSTANTIATE_TEST_SUITE_P(Engines, PositionReplies, ::testing::ValuesIn(kPositionCases), Name);

// Keyword refusals are prefixed "(gkw)" for Xuppa and QuePasa, and "(gk)" for SearchFeed, Turbo10
// and Kanoodle. Each dialect has its own id spelling: termID for 411web, termId for Lifetips,
// Mamma, QuePasa and SearchFeed, and searchtermid for Turbo10. An element that spells the id
// otherwise is counted but not kept, so those rows expect result 1 with count 0. Xuppa needs the
// exact spelling GetKeyWordsResponse, and 411web reads keywords whatever success the account
// states.
const ReplyCase kKeywordCases[] = {
    {&kDialect411web, "good; no response element is tested",
     "<AccountResponse success=\"false\"><Keyword phrase=\"a b\" termID=\"1\" url=\"u.example\"/>"
     "<Keyword phrase=\"c\" termID=\"2\"/></AccountResponse>",
     1, kUntouched, 1, 2},
    {&kDialect411web, "no keywords", "<AccountResponse success=\"true\"/>", 0, kNoListings, 0},
    {&kDialect411web, "corrupt", "<Keyword phrase=\"a\"", 0, kCorrupt, 0},
    {&kDialectLifetips, "good",
     "<Keywords><Keyword phrase=\"a b\" termId=\"1\" url=\"u.example\"/></Keywords>", 1, kUntouched,
     1, 1},
    {&kDialectLifetips, "411web's id spelling",
     "<Keywords><Keyword phrase=\"a b\" termID=\"1\" url=\"u.example\"/></Keywords>", 1, kUntouched,
     0, 1},
    {&kDialectLifetips, "no keywords", "<Keywords/>", 0, kMissing, 0},
    {&kDialectMamma, "good",
     "<Keywords><Keyword phrase=\"a b\" termId=\"1\" url=\"u.example\" geo=\"us\"/></Keywords>", 1,
     kUntouched, 1, 1},
    {&kDialectMamma, "no keywords", "<Keywords/>", 0, kNoListings, 0},
    {&kDialectXuppa, "good without ids",
     "<GetKeyWordsResponse success=\"true\"><Keyword phrase=\"a b\" url=\"u.example\"/>"
     "<Keyword phrase=\"c\"/></GetKeyWordsResponse>",
     1, kUntouched, 1, 2},
    {&kDialectXuppa, "refused with reason",
     "<GetKeyWordsResponse success=\"false\" reason=\"Locked\"/>", 0, "(gkw)SE:Locked", 0},
    {&kDialectXuppa, "refused without reason",
     "<GetKeyWordsResponse success=\"false\"><Keyword phrase=\"a\" url=\"u\"/>"
     "</GetKeyWordsResponse>",
     0, "(gkw)SE:", 0},
    {&kDialectXuppa, "success missing",
     "<GetKeyWordsResponse><Keyword phrase=\"a\" url=\"u\"/></GetKeyWordsResponse>", 0, kMissing,
     0},
    {&kDialectXuppa, "response element spelt otherwise",
     "<GetKeywordsResponse success=\"true\"><Keyword phrase=\"a\" url=\"u\"/>"
     "</GetKeywordsResponse>",
     0, kIncomplete, 0},
    {&kDialectQuePasa, "good",
     "<GetKeywordsResponse success=\"true\"><Keyword phrase=\"a b\" termId=\"1\" "
     "url=\"u.example\"/></GetKeywordsResponse>",
     1, kUntouched, 1, 1},
    {&kDialectQuePasa, "TRUE is not true",
     "<GetKeywordsResponse success=\"TRUE\"><Keyword phrase=\"a\" termId=\"1\" url=\"u\"/>"
     "</GetKeywordsResponse>",
     0, "(gkw)SE:", 0},
    {&kDialectQuePasa, "no keywords", "<GetKeywordsResponse success=\"true\"/>", 0, kMissing, 0},
    {&kDialectSearchFeed, "good",
     "<GetKeywordsResponse success=\"true\"><Keyword phrase=\"a b\" termId=\"1\" "
     "url=\"u.example\"/><Keyword termId=\"2\" url=\"u\"/></GetKeywordsResponse>",
     1, kUntouched, 1, 2},
    {&kDialectSearchFeed, "refused with reason",
     "<GetKeywordsResponse success=\"false\" reason=\"Wrong password\"/>", 0,
     "(gk)SE:Wrong password", 0},
    {&kDialectSearchFeed, "response element missing", "<AccountResponse success=\"true\"/>", 0,
     kIncomplete, 0},
    {&kDialectSearchFeed, "corrupt", "<GetKeywordsResponse success=\"true\"><Keyword>", 0, kCorrupt,
     0},
    {&kDialectTurbo10, "good",
     "<AccountResponse success=\"true\"><Keyword phrase=\"a b\" searchtermid=\"1\" "
     "url=\"u.example\"/></AccountResponse>",
     1, kUntouched, 1, 1},
    {&kDialectTurbo10, "the other engines' id spelling",
     "<AccountResponse success=\"true\"><Keyword phrase=\"a b\" termId=\"1\" url=\"u\"/>"
     "</AccountResponse>",
     1, kUntouched, 0, 1},
    {&kDialectTurbo10, "refused without reason",
     "<AccountResponse success=\"false\"><Keyword phrase=\"a b\" searchtermid=\"1\" url=\"u\"/>"
     "</AccountResponse>",
     0, "(gk)SE:", 0},
    {&kDialectKanoodle, "good",
     "<GetKeywordsResponse success=\"true\"><Keyword phrase=\"a b\" url=\"u.example\"/>"
     "<Keyword phrase=\"c\"/></GetKeywordsResponse>",
     1, kUntouched, 1, 2},
    {&kDialectKanoodle, "refused with reason",
     "<GetKeywordsResponse success=\"false\" reason=\"Invalid passkey\"/>", 0,
     "(gk)SE:Invalid passkey", 0},
    // A refusal without a reason is a refusal all the same: nothing of the page is read.
    {&kDialectKanoodle, "refused without reason",
     "<GetKeywordsResponse success=\"false\"><Keyword phrase=\"a b\" url=\"u\"/>"
     "</GetKeywordsResponse>",
     0, "(gk)SE:", 0},
    {&kDialectKanoodle, "TRUE is not true",
     "<GetKeywordsResponse success=\"TRUE\"><Keyword phrase=\"a b\" url=\"u\"/>"
     "</GetKeywordsResponse>",
     0, "(gk)SE:", 0},
    {&kDialectKanoodle, "success missing",
     "<GetKeywordsResponse><Keyword phrase=\"a b\" url=\"u\"/></GetKeywordsResponse>", 0,
     kMissing, 0},
    {&kDialectKanoodle, "response element missing", "<Keyword phrase=\"a b\" url=\"u\"/>", 0,
     kIncomplete, 0},
    {&kDialectKanoodle, "no keywords", "<GetKeywordsResponse success=\"true\"/>", 0, kMissing, 0},
    {&kDialectKanoodle, "corrupt", "<GetKeywordsResponse success=\"true\"", 0, kCorrupt, 0},
};

// Empty fixture for the keyword rows.
class KeywordReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(KeywordReplies, AreRead) {
  const ReplyCase& c = GetParam();
  FakeItem item;
  KeywordPage page;
  // ReadKeywords fills the page with the kept entries and with the number of Keyword elements it
  // saw.
  EXPECT_EQ(ReadKeywords(item, *c.dialect, c.body, page), c.result);
  EXPECT_EQ(item.status, c.status);
  // After a failed read, nothing in the page is checked.
  if (!c.result) return;
  // elements counts every Keyword element, whether or not its entry was kept.
  EXPECT_EQ(page.elements, c.elements);
  // ASSERT guards the index used below.
  ASSERT_EQ(static_cast<int>(page.keywords.size()), c.count);
  if (c.count) {
    const KeywordEntry& first = page.keywords[0];
    EXPECT_EQ(first.phrase, "a b");
    EXPECT_EQ(first.url, "u.example");
    // An id is expected only when the dialect names an id attribute. Rows whose id spelling the
    // dialect rejects have count 0 and never reach this check.
    EXPECT_EQ(first.id, c.dialect->keywordIdAttribute ? "1" : "");
    // Only the Mamma row carries a geo attribute, so every other dialect expects geo to be empty.
    EXPECT_EQ(first.geo, c.dialect == &kDialectMamma ? "us" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeywordReplies, ::testing::ValuesIn(kKeywordCases), Name);

// Set-keyword refusals read "(sk)SE:" plus the reason. For 411web and Mamma, a refusing account
// wins over an operation that says true. Lifetips alone reads SetKeywordsResponse. Mamma takes
// "no" and Kanoodle takes "TRUE" as refusals. QuePasa needs both the AccountResponse wrapper and
// its success attribute, while Kanoodle reads a bare SetKeywordResponse. The count field is unused
// in this table.
const ReplyCase kSetKeywordCases[] = {
    {&kDialect411web, "good",
     "<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/></AccountResponse>",
     1, kUntouched, 0},
    {&kDialect411web, "account refused with reason",
     "<AccountResponse success=\"false\" reason=\"Bad login\"><SetKeywordResponse "
     "success=\"true\"/></AccountResponse>",
     0, "(sk)SE:Bad login", 0},
    {&kDialect411web, "operation refused without reason",
     "<AccountResponse success=\"true\"><SetKeywordResponse success=\"false\"/></AccountResponse>",
     0, "(sk)SE:", 0},
    {&kDialect411web, "operation element missing", "<AccountResponse success=\"true\"/>", 0,
     kIncomplete, 0},
    {&kDialect411web, "success missing",
     "<AccountResponse success=\"true\"><SetKeywordResponse/></AccountResponse>", 0, kMissing, 0},
    {&kDialect411web, "corrupt", "<AccountResponse", 0, kCorrupt, 0},
    {&kDialectLifetips, "good",
     "<AccountResponse success=\"true\"><SetKeywordsResponse success=\"true\"/></AccountResponse>",
     1, kUntouched, 0},
    {&kDialectLifetips, "the other engines' spelling",
     "<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/></AccountResponse>",
     0, kIncomplete, 0},
    {&kDialectLifetips, "refused with reason",
     "<AccountResponse success=\"true\"><SetKeywordsResponse success=\"false\" reason=\"Bid too "
     "low\"/></AccountResponse>",
     0, "(sk)SE:Bid too low", 0},
    {&kDialectMamma, "good",
     "<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/></AccountResponse>",
     1, kUntouched, 0},
    {&kDialectMamma, "account refused without reason",
     "<AccountResponse success=\"no\"><SetKeywordResponse success=\"true\"/></AccountResponse>", 0,
     "(sk)SE:", 0},
    {&kDialectQuePasa, "good",
     "<AccountResponse success=\"true\"><SetKeywordResponse success=\"true\"/></AccountResponse>",
     1, kUntouched, 0},
    {&kDialectQuePasa, "account element missing", "<SetKeywordResponse success=\"true\"/>", 0,
     kIncomplete, 0},
    {&kDialectQuePasa, "account success missing",
     "<AccountResponse><SetKeywordResponse success=\"true\"/></AccountResponse>", 0, kMissing, 0},
    {&kDialectQuePasa, "corrupt", "<AccountResponse success=\"true\"><SetKeywordResponse/>", 0,
     kCorrupt, 0},
    {&kDialectKanoodle, "good", "<SetKeywordResponse success=\"true\"/>", 1, kUntouched, 0},
    {&kDialectKanoodle, "refused with reason",
     "<SetKeywordResponse success=\"false\" reason=\"Bid too low\"/>", 0, "(sk)SE:Bid too low", 0},
    {&kDialectKanoodle, "refused without reason", "<SetKeywordResponse success=\"false\"/>", 0,
     "(sk)SE:", 0},
    {&kDialectKanoodle, "TRUE is not true", "<SetKeywordResponse success=\"TRUE\"/>", 0, "(sk)SE:",
     0},
    {&kDialectKanoodle, "success missing", "<SetKeywordResponse/>", 0, kMissing, 0},
    {&kDialectKanoodle, "response element missing", "<AccountResponse success=\"true\"/>", 0,
     kIncomplete, 0},
    {&kDialectKanoodle, "corrupt", "<SetKeywordResponse success=\"true\">", 0, kCorrupt, 0},
};

// Empty fixture for the set-keyword rows.
class SetKeywordReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SetKeywordReplies, AreRead) {
  const ReplyCase& c = GetParam();
  FakeItem item;
  // ReadSetKeyword gives back only a verdict and a status; no data is read out of the reply.
  EXPECT_EQ(ReadSetKeyword(item, *c.dialect, c.body), c.result);
  EXPECT_EQ(item.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Engines, SetKeywordReplies, ::testing::ValuesIn(kSetKeywordCases), Name);

// A key reply whose declaration names no encoding is read as UTF-8.
TEST(KeyReplies, AreRead) {
  // Local row type for the key replies. key is the value expected back, and it is empty for every
  // failure.
  struct Case {
    const char* what;
    std::string body;
    int result;
    const char* status;
    const char* key;
  };
  // ReadKey takes the value of the first Key element, wherever that element stands. The bytes
  // after the UTF-8 byte-order mark come back unchanged. The third row has no KeyResponse wrapper
  // and is still read. A first Key with no value fails even when a later Key has one.
  const Case cases[] = {
      {"good", "<KeyResponse><Key value=\"pk-1\"/><Key value=\"pk-2\"/></KeyResponse>", 1,
       kUntouched, "pk-1"},
      {"declaration without encoding, UTF-8 text",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><KeyResponse><Key value=\"k\xC3\xA9y\"/></KeyResponse>", 1,
       kUntouched, "k\xC3\xA9y"},
      {"declaration with encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Key value=\"k\"/>",
       1, kUntouched, "k"},
      {"no key", "<?xml version=\"1.0\"?><KeyResponse><Error>Invalid login</Error></KeyResponse>", 0,
       kIncomplete, ""},
      {"first key without value", "<KeyResponse><Key/><Key value=\"k\"/></KeyResponse>", 0,
       kIncomplete, ""},
      {"corrupt", "<?xml version=\"1.0\"?><KeyResponse><Key value=\"k\">", 0, kCorrupt, ""},
  };
  // Each row runs with a fresh item and an empty key, and SCOPED_TRACE puts the label on any
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeItem item;
    std::string key;
    // ReadKey is given no dialect, so every engine's key reply goes through the same reading.
    EXPECT_EQ(ReadKey(item, c.body, key), c.result);
    EXPECT_EQ(item.status, c.status);
    EXPECT_EQ(key, c.key);
  }
}

using namespace std::string_literals;

// Rows for ReadChangeRefusal. The expected return is not stored in the row; the test derives it
// from status.
struct ChangeAnswerCase {
  const char* what;
  // A std::string, so that bodies built at run time keep their full length, including those
  // holding NUL bytes such as the cut UCS-4 row ending in "\0\0"s.
  std::string body;
  // The test compares this with kUntouched as a pointer, so an accepting row must name that
  // constant itself.
  const char* status;  // the item's status text afterwards: kUntouched when no refusal
};

// Prints only the label, because many of the bodies are not readable text.
void PrintTo(const ChangeAnswerCase& c, std::ostream* out) {
  *out << c.what;
}

// A declaration with no encoding attribute.
#define DECLARATION "<?xml version=\"1.0\"?>"
// An opening account element that accepts. Rows using it either close it or are cut short on
// purpose.
#define TAKEN "<AccountResponse success=\"true\">"
// An operation refusal whose reason, "over budget", is what kOverBudget expects.
#define REFUSAL "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"
// A complete answer in which the account accepts and the operation refuses.
#define REFUSED TAKEN REFUSAL "</AccountResponse>"

constexpr const char* kOverBudget = "(sk)SE:over budget";
constexpr const char* kNoReason = "(sk)SE:";

// A refusal in `form` behind `before` (blanks or stray bytes in that form's units).
std::string Refused(Form form, std::string_view before = "") {
  // before is joined to the text before conversion, so a blank or line end there becomes a full
  // unit of the form. For example, Refused(Form::kUtf16Be, " ") starts with the blank as two
  // bytes. The stray-byte rows instead put a raw byte ahead of the converted text, as in "\n" +
  // Refused(...).
  return InForm(std::string(before) + DECLARATION REFUSED, form);
}

// Bodies the parser reads whole keep its verdict: the first response element of each rule
// name decides, whatever else the body holds.
const ChangeAnswerCase kParsedAnswers[] = {
    {"taken, success named in a reason",
     TAKEN "<SetKeywordResponse success=\"true\" reason=\"success\"/></AccountResponse>",
     kUntouched},
    {"taken, another element refuses",
     TAKEN "<Note success=\"false\"/><SetKeywordResponse success=\"true\"/></AccountResponse>",
     kUntouched},
    {"taken, a refusal in a comment",
     DECLARATION "<!-- " REFUSAL " -->" TAKEN "<SetKeywordResponse success=\"true\"/>"
                 "</AccountResponse>",
     kUntouched},
    {"taken in capitals and as 1",
     "<AccountResponse success=\"TRUE\"><SetKeywordResponse success=\"1\"/></AccountResponse>",
     kUntouched},
    {"refused", DECLARATION REFUSED, kOverBudget},
    {"refused by the account", "<AccountResponse success=\"no\" reason=\"on hold\"/>",
     "(sk)SE:on hold"},
};

// Bodies the parser refuses: a refusal unless every success, wherever it stands, is
// followed by a true value (or, where the body ends, what may still become one).
const ChangeAnswerCase kRefusedBodies[] = {
    // Cut off.
    {"cut after a true value of four letters",
     DECLARATION TAKEN "<SetKeywordResponse success=\"true", kUntouched},
    {"cut in a false value", DECLARATION TAKEN "<SetKeywordResponse success=\"fal", kNoReason},
    {"cut before the reason's closing quote",
     DECLARATION TAKEN "<SetKeywordResponse success=\"false\" reason=\"over bud", kNoReason},
    {"cut after the reason",
     DECLARATION TAKEN "<SetKeywordResponse success=\"false\" reason=\"over budget\"", kOverBudget},
    {"cut after the name", DECLARATION TAKEN "<SetKeywordResponse success", kUntouched},
    {"cut after the equals sign", DECLARATION TAKEN "<SetKeywordResponse success = ", kUntouched},
    {"cut in a reference that may be u", DECLARATION TAKEN "<SetKeywordResponse success=\"tr&#x7",
     kUntouched},
    {"cut in a reference that cannot be u",
     DECLARATION TAKEN "<SetKeywordResponse success=\"tr&#x6", kNoReason},
    {"cut in a decimal reference that may be r",
     DECLARATION TAKEN "<SetKeywordResponse success=\"t&#01", kUntouched},
    {"cut in a decimal reference that cannot be r",
     DECLARATION TAKEN "<SetKeywordResponse success=\"t&#9", kNoReason},
    {"cut in the account's refusal",
     DECLARATION "<AccountResponse success=\"false\" reason=\"on hold\"><SetKe", "(sk)SE:on hold"},
    {"the reason of another tag is not taken",
     DECLARATION
     "<AccountResponse success=\"true\" reason=\"fine\"><SetKeywordResponse success='no'",
     kNoReason},
    {"the reason before the refusal, with references",
     DECLARATION TAKEN "<SetKeywordResponse reason=\"min &lt; 0.10 &amp;&#x20;more\" success='no'",
     "(sk)SE:min < 0.10 & more"},
    {"no success before the cut", DECLARATION TAKEN "<SetKeyw", kUntouched},
    // A document type.
    {"a default of false in the subset",
     DECLARATION "<!DOCTYPE AccountResponse [<!ATTLIST SetKeywordResponse success CDATA "
                 "\"false\">]>" TAKEN "<SetKeywordResponse/></AccountResponse>",
     kNoReason},
    {"the refusal as an entity",
     DECLARATION "<!DOCTYPE AccountResponse [<!ENTITY resp \"<SetKeywordResponse "
                 "success='false' reason='over budget'/>\">]>" TAKEN "&resp;</AccountResponse>",
     kOverBudget},
    {"the refusal as an entity spelt in references",
     DECLARATION "<!DOCTYPE AccountResponse [<!ENTITY resp \"&#60;SetKeywordResponse "
                 "&#115;ucc&#x65;ss='false'/>\">]>" TAKEN "&resp;</AccountResponse>",
     kNoReason},
    {"a quote and a bracket in a subset comment",
     DECLARATION "<!DOCTYPE AccountResponse [<!-- ' [ -->]>" REFUSED, kOverBudget},
    {"a refusal in a subset comment",
     DECLARATION "<!DOCTYPE AccountResponse [<!-- <SetKeywordResponse success='false'/> -->]>" TAKEN
                 "<SetKeywordResponse success=\"true\"/></AccountResponse>",
     kNoReason},
    {"a true value in a subset comment before the refusal",
     DECLARATION "<!DOCTYPE AccountResponse [<!-- ]> " TAKEN
                 "<SetKeywordResponse success='true'/> -->]>" REFUSED,
     kOverBudget},
    {"taken under a document type",
     DECLARATION "<!DOCTYPE AccountResponse>" TAKEN
                 "<SetKeywordResponse success=\"&#x54;ru&#101;\"/></AccountResponse>",
     kUntouched},
    // Not well-formed.
    {"a true value in a CDATA section before the refusal",
     TAKEN "<![CDATA[<SetKeywordResponse success=\"true\"/>]]><" REFUSAL "</AccountResponse>",
     kOverBudget},
    {"text bid < min", DECLARATION TAKEN "bid < min " REFUSAL "</AccountResponse>", kOverBudget},
    {"text a<b", DECLARATION TAKEN "a<b " REFUSAL "</AccountResponse>", kOverBudget},
    {"text 1 < 2", DECLARATION TAKEN "1 < 2 " REFUSAL "</AccountResponse>", kOverBudget},
    {"text <3", DECLARATION TAKEN "<3 " REFUSAL "</AccountResponse>", kOverBudget},
    {"text <<", DECLARATION TAKEN "<< " REFUSAL "</AccountResponse>", kOverBudget},
    {"text <!x", DECLARATION TAKEN "<!x " REFUSAL "</AccountResponse>", kOverBudget},
    {"text <?x", DECLARATION TAKEN "<?x " REFUSAL "</AccountResponse>", kOverBudget},
    {"text <--", DECLARATION TAKEN "<-- " REFUSAL "</AccountResponse>", kOverBudget},
    {"success not followed by its value",
     DECLARATION TAKEN "<SetKeywordResponse success reason=\"over budget\"/></AccountResponse>",
     kOverBudget},
    {"a web page", "<!DOCTYPE html><html><body><p>Saved successfully</p></body></html>",
     kUntouched},
    {"success within longer names",
     DECLARATION "<!DOCTYPE AccountResponse>" TAKEN
                 "<SetKeywordResponse nosuccess='no' successful='no' ns:success='no' "
                 "success='true'/></AccountResponse>",
     kUntouched},
    {"success as a word of the text",
     DECLARATION "<!DOCTYPE AccountResponse>" TAKEN
                 "success <SetKeywordResponse success='true'/></AccountResponse>",
     kNoReason},
    // Double-byte sets whose second bytes may be '[' or ']'.
    {"Shift_JIS, a bracket as a second byte in the subset",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!DOCTYPE x [<!ELEMENT a\x83[ ANY>]>" REFUSED,
     kOverBudget},
    {"GBK, a CDATA section ending in a pair before ]>",
     "<?xml version=\"1.0\" encoding=\"GBK\"?>" TAKEN
     "<![CDATA[\x81]]><SetKeywordResponse success=\"true\"/>]]>" REFUSAL "</AccountResponse>",
     kOverBudget},
    // Each form the bytes may be read in.
    {"UTF-16 big-endian from a blank", Refused(Form::kUtf16Be, " "), kOverBudget},
    {"UTF-16 little-endian from a line end", Refused(Form::kUtf16Le, "\n"), kOverBudget},
    {"UTF-16 after a stray byte", "\n" + Refused(Form::kUtf16Be), kOverBudget},
    {"UCS-4 little-endian from a line end", Refused(Form::kUcs4Le, "\n"), kOverBudget},
    {"UCS-4 big-endian from a blank", Refused(Form::kUcs4Be, " "), kOverBudget},
    {"UCS-4 after two stray bytes", "\n\n" + Refused(Form::kUcs4Le), kOverBudget},
    {"EBCDIC", Refused(Form::kEbcdic), kOverBudget},
    {"EBCDIC from a line end", Refused(Form::kEbcdic, "\n"), kOverBudget},
    {"a reason past ASCII in UTF-16",
     InForm(DECLARATION TAKEN "<SetKeywordResponse success=\"no\" reason=\"caf\xC3\xA9\"/>",
            Form::kUtf16Be),
     "(sk)SE:caf\xC3\xA9"},
    {"taken in UTF-16 from a blank",
     InForm(" " DECLARATION TAKEN "<SetKeywordResponse success=\"true\"/></AccountResponse>",
            Form::kUtf16Le),
     kUntouched},
    // Its last unit cut: what arrived cannot be read whole, so it is no success.
    {"taken in UCS-4 cut in a unit",
     InForm(DECLARATION TAKEN "<SetKeywordResponse success=\"true\"/></Acc", Form::kUcs4Be) +
         "\0\0"s,
     texts::kCorruptData},
    {"taken in EBCDIC",
     InForm(DECLARATION TAKEN "<SetKeywordResponse success=\"true\"/></AccountResponse>",
            Form::kEbcdic),
     kUntouched},
};

// A declaration that names an encoding, so the body is read in that one encoding.
#define DECLARED(encoding) "<?xml version=\"1.0\" encoding=\"" encoding "\"?>"
// With an empty neighbour, this is a refusal without a reason. Each row puts one byte between the
// name success and its equals sign, so whether that byte counts as part of the name decides
// whether the refusal is found.
#define REFUSAL_AFTER(neighbour) \
  TAKEN "<SetKeywordResponse success" neighbour "=\"false\"/></AccountResponse>"

// A body is read in one encoding, and one that cannot be read whole in it is no success,
// whatever any reading of it says (a reason given where it has one, else "could not be
// read"). A byte its declared encoding does not define is no character, so a name beside it
// stands as a name of its own: a byte each of these encodings lacks, which the parser's own
// decoder made a name character.
const ChangeAnswerCase kReadInOneEncoding[] = {
    {"ISO-8859-3, a byte it lacks", DECLARED("ISO-8859-3") REFUSAL_AFTER("\xA5"),
     texts::kCorruptData},
    {"ISO-8859-6, a byte it lacks", DECLARED("ISO-8859-6") REFUSAL_AFTER("\xF3"),
     texts::kCorruptData},
    {"ISO-8859-7, a byte it lacks", DECLARED("ISO-8859-7") REFUSAL_AFTER("\xAE"),
     texts::kCorruptData},
    {"ISO-8859-8, a byte it lacks", DECLARED("ISO-8859-8") REFUSAL_AFTER("\xA1"),
     texts::kCorruptData},
    {"ISO-8859-11, a byte it lacks", DECLARED("ISO-8859-11") REFUSAL_AFTER("\xDB"),
     texts::kCorruptData},
    {"windows-1253, a byte it lacks", DECLARED("windows-1253") REFUSAL_AFTER("\xD2"),
     texts::kCorruptData},
    {"windows-1255, a byte it lacks", DECLARED("windows-1255") REFUSAL_AFTER("\xCA"),
     texts::kCorruptData},
    {"windows-1257, a byte it lacks", DECLARED("windows-1257") REFUSAL_AFTER("\xA1"),
     texts::kCorruptData},
    {"ISO-8859-6, a byte it lacks, with a reason",
     DECLARED("ISO-8859-6") TAKEN
     "<SetKeywordResponse success\xF3=\"false\" reason=\"over budget\"/></AccountResponse>",
     kOverBudget},
    {"ISO-8859-6, a byte it lacks in a note of a success",
     DECLARED("ISO-8859-6") TAKEN "<Note>\xF3</Note><SetKeywordResponse success=\"true\"/>"
                                  "</AccountResponse>",
     texts::kCorruptData},
    {"ISO-8859-6, its letters",
     DECLARED("ISO-8859-6") TAKEN
     "<Note>\xC7\xE4</Note><SetKeywordResponse success=\"true\"/></AccountResponse>",
     kUntouched},
    // A stray byte before the refusal in a body of wider units: the units after it cannot
    // be read where they stand (UTF-32), or the last of them is cut (UTF-16).
    {"UTF-16BE, a stray byte before the refusal",
     WithStrayByte("UTF-16BE", DECLARED("UTF-16BE") TAKEN "<SetKeywordResponse ", '\xC1',
                   "success=\"false\" reason=\"over budget\"/></AccountResponse>"),
     texts::kCorruptData},
    {"UTF-32BE, a stray byte before the refusal",
     WithStrayByte("UTF-32BE", DECLARED("UTF-32BE") TAKEN "<SetKeywordResponse ", '\xC1',
                   "success=\"false\" reason=\"over budget\"/></AccountResponse>"),
     kOverBudget},
    {"UCS-4, a stray byte before the refusal",
     WithStrayByte("UCS-4", DECLARED("UCS-4") TAKEN "<SetKeywordResponse ", '\xC1',
                   "success=\"false\"/></AccountResponse>"),
     texts::kCorruptData},
    {"UTF-16BE, taken",
     InEncoding(DECLARED("UTF-16BE") TAKEN
                "<SetKeywordResponse success=\"true\"/></AccountResponse>",
                "UTF-16BE"),
     kUntouched},
    // A reading that needs more room than the body's size allows (TSCII makes four
    // characters of 0x82) cannot read it whole.
    {"TSCII, the reading cut",
     DECLARED("TSCII") TAKEN "<Note>" + std::string(512, '\x82') +
         "</Note><SetKeywordResponse success=\"true\"/></AccountResponse>",
     texts::kCorruptData},
};

#undef DECLARED
#undef REFUSAL_AFTER
#undef DECLARATION
#undef TAKEN
#undef REFUSAL
#undef REFUSED

// One fixture serves all three ChangeAnswerCase tables, which are instantiated below.
class ChangeRefusals : public ::testing::TestWithParam<ChangeAnswerCase> {};

// Every row is read by the three dialects listed, each time with a fresh item, and every dialect
// must give the same verdict.
TEST_P(ChangeRefusals, StandWhereAnySuccessIsNotTrue) {
  const ChangeAnswerCase& c = GetParam();
  for (const PartnerDialect* dialect : {&kDialectXuppa, &kDialectSearchFeed, &kDialectTurbo10}) {
    // Names the engine in any failure, so it is clear which dialect disagreed.
    SCOPED_TRACE(EngineDisplayName(dialect->engineId));
    FakeItem item;
    // A true return means a refusal was found. Any status other than kUntouched expects a refusal
    // and exactly that text.
    EXPECT_EQ(ReadChangeRefusal(item, *dialect, c.body), c.status != kUntouched);
    EXPECT_EQ(item.status, c.status);
  }
}

// Uses the label alone, because every row runs under the same three dialects. The index is needed
// because "text <!x" and "text <?x" both become "text__x".
std::string AnswerName(const ::testing::TestParamInfo<ChangeAnswerCase>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name + "_" + std::to_string(info.index);
}

// Well-formed bodies. A refusal inside a comment, another element saying false, or the word
// success inside a reason changes nothing. "TRUE" and "1" are taken as true here, unlike the
// Kanoodle set-keyword rows.
INSTANTIATE_TEST_SUITE_P(Parsed, ChangeRefusals, ::testing::ValuesIn(kParsedAnswers), AnswerName);
// Bodies that do not parse are judged by every success attribute they contain. A cut at
// success="tr&#x7 may still complete as &#x75;, which is a u, so it is no refusal, while &#x6
// cannot become 0x75 and is a refusal. Likewise, t&#01 may grow into &#0114;, an r, but t&#9
// cannot. Only a whole name counts: nosuccess, successful and ns:success are passed over, and a
// bare success with no value is a refusal.
INSTANTIATE_TEST_SUITE_P(RefusedByTheParser, ChangeRefusals, ::testing::ValuesIn(kRefusedBodies),
                         AnswerName);
// Bodies that declare one encoding. In the TSCII row, 512 bytes of 0x82 would become 2048
// characters, more than the reading has room for.
INSTANTIATE_TEST_SUITE_P(ReadInOneEncoding, ChangeRefusals, ::testing::ValuesIn(kReadInOneEncoding),
                         AnswerName);

// The Turkish EBCDIC pages write the double quote at 0xFC, where code page 037 writes a
// letter: a body that declares one of them in any of the converter's names for it is read
// in its page, so an ordinary answer is a change and a refusal a refusal.
const char* const kTurkishEbcdicNames[] = {"IBM1026", "CP1026", "1026",     "CSIBM1026",
                                           "IBM905",  "CP905",  "CSIBM905", "EBCDIC-CP-TR",
                                           "IBM1155", "CP1155", "IBM-1155", "CSIBM1155"};

// One test for each converter name listed above.
class TurkishEbcdicAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(TurkishEbcdicAnswers, AreReadInTheirOwnPage) {
  // The declaration is built in ASCII, and InEncoding then converts each whole body into the named
  // page, declaration included.
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + std::string(GetParam()) +
                                  "\"?><AccountResponse success=\"true\">";
  const std::string taken = InEncoding(
      declaration + "<SetKeywordResponse success=\"true\"/></AccountResponse>", GetParam());
  const std::string refused =
      InEncoding(declaration +
                     "<SetKeywordResponse success=\"false\" reason=\"over budget\"/>"
                     "</AccountResponse>",
                 GetParam());
  // The same three dialects as in ChangeRefusals.
  for (const PartnerDialect* dialect : {&kDialectXuppa, &kDialectSearchFeed, &kDialectTurbo10}) {
    SCOPED_TRACE(EngineDisplayName(dialect->engineId));
    // One item serves both reads. The accepted body is read first, so the status is still
    // untouched when it is checked, and the refusal then writes kOverBudget. Reading them in the
    // other order would leave the refusal's text in place for the accepted check.
    FakeItem item;
    EXPECT_FALSE(ReadChangeRefusal(item, *dialect, taken));
    EXPECT_EQ(item.status, kUntouched);
    EXPECT_TRUE(ReadChangeRefusal(item, *dialect, refused));
    EXPECT_EQ(item.status, kOverBudget);
  }
}

// No index is appended, so the names listed above must stay distinct after mapping. For example,
// "IBM-1155" becomes "IBM_1155", which differs from "IBM1155".
INSTANTIATE_TEST_SUITE_P(EveryName, TurkishEbcdicAnswers, ::testing::ValuesIn(kTurkishEbcdicNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace halvory::partner

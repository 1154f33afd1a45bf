// The readers of the manage interface's replies, and the landscape a check fills.

#include "adapters/europe/mirago_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/europe/tests/mirago_test_support.h"
#include "engine/texts.h"
#include "tests/support/change_cases.h"

namespace halvory::mirago_testing {
namespace {

using mirago::KeywordPage;
using mirago::TopBid;

// A reply body and what its reader must make of it: the result (1 accepted, 0 failed), the status
// text left on the item, and how many entries reach the output list.
struct ReplyCase {
  const char* name;
  std::string body;
  int result;
  std::string status;  // "untouched" when the reader writes none
  int entries = 0;     // positions or keywords read
};

// Wraps the content in AccountResponse with the operation's element inside. Both success
// attributes default to "true", so overriding only `account` leaves the operation accepted.
// Example: Envelope("X", "") gives `<?xml version="1.0"?><AccountResponse success="true"><X
// success="true"></X></AccountResponse>`.
std::string Envelope(const std::string& response, const std::string& content,
                     const std::string& account = "success=\"true\"",
                     const std::string& operation = "success=\"true\"") {
  return "<?xml version=\"1.0\"?><AccountResponse " + account + "><" + response + " " + operation +
         ">" + content + "</" + response + "></AccountResponse>";
}

// A fresh FakeItem's status, so a case expecting it asserts that the reader wrote no status.
const std::string kUntouched = "untouched";

// The cases every reader of an operation shares, with its response element and its two
// refusal prefixes, around a payload of two complete entries and one incomplete one.
std::vector<ReplyCase> EnvelopeCases(const std::string& response, const std::string& payload,
                                     const std::string& accountPrefix,
                                     const std::string& operationPrefix,
                                     const std::string& nothing) {
  // The account's success is judged before the operation's, and only the exact "true" accepts
  // ("True" and "no" refuse). A refusal with an empty or missing reason gives the bare prefix. A
  // missing success attribute is missing data, not a refusal. A missing element is an incomplete
  // response, and truncated or non-XML text is corrupt. Only "good" yields entries: two, because
  // the incomplete one is skipped.
  return {
      {"good", Envelope(response, payload), 1, kUntouched, 2},
      {"account refused", Envelope(response, payload, "success=\"false\" reason=\"Bad login\""), 0,
       accountPrefix + "Bad login"},
      {"account refused without reason", Envelope(response, payload, "success=\"false\""), 0,
       accountPrefix},
      {"operation refused",
       Envelope(response, payload, "success=\"true\"", "success=\"false\" reason=\"Locked\""), 0,
       operationPrefix + "Locked"},
      {"operation refused without reason",
       Envelope(response, payload, "success=\"true\"", "success=\"no\""), 0, operationPrefix},
      {"True is not true", Envelope(response, payload, "success=\"True\" reason=\"x\""), 0,
       accountPrefix + "x"},
      {"empty reason", Envelope(response, payload, "success=\"false\" reason=\"\""), 0,
       accountPrefix},
      {"no success", Envelope(response, payload, "reason=\"x\""), 0, texts::kMissingData},
      {"no operation success", Envelope(response, payload, "success=\"true\"", "reason=\"x\""), 0,
       texts::kMissingData},
      {"no account element",
       "<" + response + " success=\"true\">" + payload + "</" + response + ">", 0,
       texts::kIncompleteResponse},
      {"no operation element",
       "<AccountResponse success=\"true\"><Other success=\"true\">" + payload +
           "</Other></AccountResponse>",
       0, texts::kIncompleteResponse},
      {"nothing listed", Envelope(response, nothing), 0, texts::kMissingData},
      {"corrupt", "<AccountResponse success=\"true\"><" + response, 0, texts::kCorruptData},
      {"html page", "<html><body>Error<br></body></html>", 0, texts::kCorruptData},
  };
}

TEST(MiragoReplies, TopBids) {
  const std::string payload =
      "<Position rank=\"1\" url=\"alpha.example\" bid=\"0.75\"/>"
      "<Position rank=\"2\" bid=\"0.60\"/>"
      "<Position rank=\"3\" url=\"own.example\" bid=\"0.25\"/>";
  for (const ReplyCase& c :
       EnvelopeCases("GetTopBidsResponse", payload, "(gk)SE:", "(gtb)SE:", "<Other rank=\"1\"/>")) {
    SCOPED_TRACE(c.name);
    testing::FakeItem item;
    ReplyList<TopBid> bids;
    EXPECT_EQ(mirago::ReadTopBids(item, c.body, bids), c.result);
    EXPECT_EQ(item.status, c.status);
    ASSERT_EQ(bids.size(), static_cast<size_t>(c.entries));
    // Index 1 must be the rank 3 entry, which proves that the url-less rank 2 entry was dropped
    // and not kept empty.
    if (c.entries) {
      EXPECT_EQ(bids[1].rank, 3);
      EXPECT_EQ(bids[1].url, "own.example");
      EXPECT_DOUBLE_EQ(bids[1].bid, 0.25);
    }
  }
}

TEST(MiragoReplies, KeywordPage) {
  const std::string payload =
      "<Keyword key=\"blue widgets\" id=\"501\" campaignid=\"c1\" clickurl=\"\" "
      "displayurl=\"www.widgets.example\"/>"
      "<Keyword key=\"red shoes\" id=\"502\" clickurl=\"www.shoes.example\"/>"
      "<Keyword key=\"b&amp;b\" id=\"503\" campaignid=\"c2\" clickurl=\"www.bb.example\"/>";
  const MiragoMarket& de = *FindMiragoMarket(20);
  for (const ReplyCase& c :
       EnvelopeCases("GetKeywordsResponse", payload, "(gk)SE:", "(gk)SE:", "<Other key=\"x\"/>")) {
    SCOPED_TRACE(c.name);
    testing::FakeItem item;
    KeywordPage page;
    EXPECT_EQ(mirago::ReadKeywordPage(item, c.body, de, page), c.result);
    EXPECT_EQ(item.status, c.status);
    ASSERT_EQ(page.keywords.size(), static_cast<size_t>(c.entries));
    // Only "nothing listed" sets `ended`: an operation with no Keyword entries marks the end of
    // the list while still failing with missing data.
    EXPECT_EQ(page.ended, std::string(c.name) == "nothing listed");
    if (c.entries) {
      EXPECT_EQ(page.elements, 3);  // the incomplete one counts towards the next page
      EXPECT_EQ(page.keywords[0].domain, "www.widgets.example");
      EXPECT_EQ(page.keywords[0].campaignId, "c1");
      // Index 1 is the third element, because the second was skipped.
      EXPECT_EQ(page.keywords[1].key, "b&b");
      EXPECT_EQ(page.keywords[1].id, "503");
    }
  }
}

TEST(MiragoReplies, BidChange) {
  // A bid change reply has no operation element; its success attribute sits on AccountResponse
  // itself.
  const std::vector<ReplyCase> cases = {
      {"taken", "<AccountResponse success=\"true\"/>", 1, kUntouched},
      {"refused", "<AccountResponse success=\"false\" reason=\"Bid too low\"/>", 0,
       "(sl)SE:Bid too low"},
      // Counted as a change as written; a refusal here.
      {"refused without reason", "<AccountResponse success=\"false\"/>", 0, "(sl)SE:"},
      {"True is not true", "<AccountResponse success=\"True\"/>", 0, "(sl)SE:"},
      {"no success", "<AccountResponse/>", 0, texts::kMissingData},
      {"no account element", "<Other success=\"true\"/>", 0, texts::kIncompleteResponse},
      {"corrupt", "<AccountResponse success=", 0, texts::kCorruptData},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeItem item;
    EXPECT_EQ(mirago::ReadBidChange(item, c.body), c.result);
    EXPECT_EQ(item.status, c.status);
  }
}

// Through the request: only the engine's own answer to the change is a change.
TEST_F(MiragoFixture, OnlyTheEnginesAnswerIsAChange) {
  test_support::ChangeRoute route;
  route.server = &Server();
  route.path = kMiragoManagePath;
  route.answer = "<AccountResponse success=\"true\"/>";
  route.refusal = "<AccountResponse success=\"false\" reason=\"Bid too low\"/>";
  test_support::ExpectOnlyTheAnswerIsAChange(
      route,
      [] {
        auto item = MakeItem(17);
        item->SetNewBid(0.5);
        return item;
      },
      {texts::kIncompleteResponse, texts::kIncompleteResponse, "(sl)SE:Bid too low"});
}

// The landscape goes through the bounded writer: ranks outside 1..100 take no place, at
// most 100 entries, and a failed check keeps the last landscape.
TEST_F(MiragoFixture, LandscapeIsBounded) {
  auto item = MakeItem(26);
  // Three out-of-range ranks come first, then ranks 150 down to 1 with bid 200 - rank. The check
  // must place entries by rank and not in reply order, keeping ranks 1 to 100 and dropping 0, -3
  // and 101 to 150.
  std::string positions =
      "<Position rank=\"0\" url=\"zero.example\" bid=\"9\"/>"
      "<Position rank=\"101\" url=\"far.example\" bid=\"9\"/>"
      "<Position rank=\"-3\" url=\"minus.example\" bid=\"9\"/>";
  for (int rank = 150; rank >= 1; --rank)
    positions += "<Position rank=\"" + std::to_string(rank) + "\" url=\"r" + std::to_string(rank) +
                 ".example\" bid=\"" + std::to_string(200 - rank) + "\"/>";
  Answer(Envelope("GetTopBidsResponse", positions));
  ASSERT_TRUE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->ListingCount(), 100);
  for (int index : {0, 49, 99}) {
    // Example: index 49 holds position 50 with domain r50.example.
    EXPECT_EQ(item->Listing(index).GetPosition(), index + 1);
    EXPECT_EQ(item->Listing(index).GetDomain(), "r" + std::to_string(index + 1) + ".example");
    EXPECT_EQ(item->Listing(index).GetDetail(), "not used");
  }

  // An account-level refusal with no content at all.
  Answer(Envelope("GetTopBidsResponse", "", "success=\"false\" reason=\"Busy\""));
  EXPECT_FALSE(item->Execute(OpCheckRank));
  EXPECT_EQ(item->GetStatus(), "(gk)SE:Busy");
  // The count stays at 100 because the failed check left the earlier listings in place.
  EXPECT_EQ(item->ListingCount(), 100);

  // The check shows the failed request's own text, re-posted, and fails the item.
  testing::StatusWindow window(*item);
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  EXPECT_EQ(window.texts, (std::vector<std::string>{"Checking status...", "(gk)SE:Busy"}));
}

}  // namespace
}  // namespace halvory::mirago_testing

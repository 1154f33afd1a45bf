// The thirteen markets: one design bound to a row each.

#include "adapters/yahoo_markets/yahoo_market.h"

#include <gtest/gtest.h>

#include <string>

#include "adapters/yahoo_markets/tests/yahoo_test_support.h"

namespace halvory::yahoo_testing {
namespace {

// The markets as the table gives them, written out independently of the code.
struct ExpectedMarket {
  int id;
  const char* name;
  double minIncrement;
  const char* code;  // DTC market code
  const char* mkt;   // rank-check market
  // True only for 507; its GetListings document must name matchType="standard".
  bool standardMatchType;
  const char* dailyLimitText;
};

// These rows are written out by hand so they check kYahooMarkets rather than copy it. UK alone has
// a different daily-limit text.
const ExpectedMarket kExpected[] = {
    {501, "Yahoo Uk", 0.10, "UK", "uk", false, "Daily automation exceeded."},
    {502, "Yahoo De", 0.10, "DE", "de", false, "Daily limit has been exceeded."},
    {503, "Yahoo Fr", 0.10, "FR", "fr", false, "Daily limit has been exceeded."},
    {504, "Yahoo It", 0.15, "IT", "it", false, "Daily limit has been exceeded."},
    {505, "Yahoo Nl", 0.10, "NL", "nl", false, "Daily limit has been exceeded."},
    {506, "Yahoo Au", 0.15, "AU", "au", false, "Daily limit has been exceeded."},
    {507, "Yahoo At", 0.15, "AT", "at", true, "Daily limit has been exceeded."},
    {508, "Yahoo Dk", 0.15, "DK", "dk", false, "Daily limit has been exceeded."},
    {509, "Yahoo Fi", 0.15, "FI", "fi", false, "Daily limit has been exceeded."},
    {510, "Yahoo No", 0.15, "NO", "no", false, "Daily limit has been exceeded."},
    {511, "Yahoo Es", 0.15, "ES", "es", false, "Daily limit has been exceeded."},
    {512, "Yahoo Se", 0.15, "SE", "se", false, "Daily limit has been exceeded."},
    {513, "Yahoo Ch", 0.15, "CH", "ch", false, "Daily limit has been exceeded."},
};

// Each row gets a fresh fixture, so the adapters are registered and the fake is started again for
// every market.
class MarketRow : public MarketsFixture, public ::testing::WithParamInterface<ExpectedMarket> {};

TEST_P(MarketRow, BuildsTheItemOfItsMarket) {
  const ExpectedMarket& expected = GetParam();
  Bump source;
  // The source's engine id is 29, so the check below proves the item takes the market's id, not
  // the source's.
  source.SetEngineId(29);
  // The '+' and the space must be encoded differently: '+' becomes "%2B" and the space becomes
  // "+".
  source.SetKeyword("a+b c");
  source.SetAccountId("1000001");
  source.SetUserName("ann");
  source.SetTargetRank(3);
  source.SetBidMax(1.25);
  // 240 is overridden by the market's constant 9, which the check at 69 expects.
  source.SetMinimumInterval(240);
  std::unique_ptr<Bump> built = CreateBumpForEngine(expected.id, source);
  // The cast is null if the registered factory handed back a plain table item.
  auto* item = dynamic_cast<BumpYahooMarket*>(built.get());
  ASSERT_NE(item, nullptr);

  // The source's settings stay; the market's constants are set.
  EXPECT_EQ(item->GetKeyword(), "a+b c");
  EXPECT_EQ(item->GetUserName(), "ann");
  EXPECT_EQ(item->GetTargetRank(), 3);
  EXPECT_DOUBLE_EQ(item->GetBidMax(), 1.25);
  EXPECT_EQ(item->GetEngineId(), expected.id);
  EXPECT_EQ(item->GetEngineName(), expected.name);
  EXPECT_STREQ(item->Market().dailyLimitText, expected.dailyLimitText);
  EXPECT_DOUBLE_EQ(item->GetMinIncrement(), expected.minIncrement);
  EXPECT_EQ(item->GetDailyChangeLimit(), 24);
  EXPECT_EQ(item->GetToolId(), "7C2E94B1D05AF368");
  EXPECT_EQ(item->GetMinimumInterval(), 9);
  // The constant is only a starting value; the interval can still be set afterwards.
  item->SetMinimumInterval(30);
  EXPECT_EQ(item->GetMinimumInterval(), 30);

  // Its links.
  const std::string base = PagesBase();
  // mkt is the lower case of the DTC code, and affilData is the source's account id.
  EXPECT_EQ(item->GetRankCheckUrl(), base + "/d/search/p/halvory/?Keywords=a%2Bb+c&mkt=" +
                                         expected.mkt + "&affilData=1000001&key=7C2E94B1D05AF368");
  // The expected URL uses PagesBase, so the fake serves the market's search host on the same plain
  // server as the rank-check page.
  EXPECT_EQ(item->GetSearchUrl(), base + "/search?p=a%2Bb+c");

  // Its market code and its GetListings form.
  const std::string marketState = item->DtcRequestDocument(OpCheckRank);
  // The market-state document carries the row's code as its market attribute, such as market="AT".
  EXPECT_NE(marketState.find(std::string("market=\"") + expected.code + "\""), std::string::npos);
  const std::string listings = item->DtcRequestDocument(OpFindListing);
  // For the twelve rows with the flag false, matchType="standard" must be absent.
  EXPECT_EQ(listings.find("matchType=\"standard\"") != std::string::npos,
            expected.standardMatchType);
}

// name + 6 skips the six characters of "Yahoo ", so each test is named by its market, such as
// "Uk".
INSTANTIATE_TEST_SUITE_P(Markets, MarketRow, ::testing::ValuesIn(kExpected),
                         [](const auto& info) { return std::string(info.param.name + 6); });

TEST(YahooMarkets, TheTableHasExactlyTheThirteenMarkets) {
  // This test has no fixture, so it registers the adapters itself.
  RegisterYahooMarketAdapters();
  ASSERT_EQ(kYahooMarkets.size(), std::size(kExpected));
  for (const ExpectedMarket& expected : kExpected)
    EXPECT_NE(FindYahooMarket(expected.id), nullptr) << expected.id;
  Bump source;
  // Id 500 must still build an item, just not a market item, while 514 gives none at all.
  EXPECT_EQ(dynamic_cast<BumpYahooMarket*>(CreateBumpForEngine(500, source).get()), nullptr);
  EXPECT_EQ(CreateBumpForEngine(514, source), nullptr);
  // The class names are the design bound to a row.
  EXPECT_EQ(BumpYahooUk(source).GetEngineId(), 501);
  EXPECT_EQ(BumpYahooCh(source).GetEngineId(), 513);
}

TEST_F(MarketsFixture, TheToolKeyComesFromTheProfile) {
  // The tool key is read from section "EngineTools", under the market's class name. Here only Se
  // (512) is overridden, and No (510) keeps the default key.
  profile_->WriteString("EngineTools", "BumpYahooSe", "0123456789ABCDEF");
  EXPECT_EQ(MakeItem(512)->GetToolId(), "0123456789ABCDEF");
  EXPECT_EQ(MakeItem(510)->GetToolId(), "7C2E94B1D05AF368");
}

TEST_F(MarketsFixture, OpsWithoutARequestFailAtOnce) {
  auto item = MakeItem(501);
  item->SetStatusText("as before");
  // None of these ops appear in Execute's table.
  for (int op : {-1, 1, 2, 7, 14, 15, 19, 20, 21, 23, 24, 25}) {
    EXPECT_FALSE(item->Execute(op)) << op;
  }
  EXPECT_EQ(item->GetStatus(), "as before");
  // No request was sent, and the status set before the calls is unchanged.
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(MarketsFixture, LinksEncodeTheWholeKeywordAndKeepEmptyValues) {
  auto item = MakeItem(503);
  item->SetKeyword("");
  // Empty values must keep their parameters in the link rather than drop them.
  item->SetAccountId("");
  const std::string base = PagesBase();
  EXPECT_EQ(item->GetSearchUrl(), base + "/search?p=");
  EXPECT_EQ(item->GetRankCheckUrl(),
            base + "/d/search/p/halvory/?Keywords=&mkt=fr&affilData=&key=7C2E94B1D05AF368");
  item->SetKeyword("fish & chips 100%");  // '&' must not split the query
  // '&' and '%' are percent-encoded and spaces become '+', so the query keeps its single p
  // parameter.
  EXPECT_EQ(item->GetSearchUrl(), base + "/search?p=fish+%26+chips+100%25");
}

}  // namespace
}  // namespace halvory::yahoo_testing

// The six Mirago markets: one class bound to six rows.

#include <gtest/gtest.h>

#include <string>

#include "adapters/europe/tests/mirago_test_support.h"
#include "engine/engine_factory.h"
#include "engine/texts.h"

namespace halvory::mirago_testing {
namespace {

// One market's expected binding: the item the factory builds for engineId is checked against every
// other field.
struct Row {
  int engineId;
  const char* displayName;
  const char* country;
  const char* lockWord;
  const char* manageHostKey;
  const char* searchHostKey;
  const char* requiredUrl;  // a Keyword without it is left out; it gives the domain
  // The keyword paging policy the market's change rules must report.
  KeywordPaging paging;
};

// Only the uk row requires displayurl and pages until three failures. The global row reuses the uk
// search host key and the es row reuses the fr one.
const Row kRows[] = {
    {17, "Mirago", "uk", "Mirago", "miragoManageUk", "miragoSearchUk", "displayurl",
     KeywordPaging::UntilThreeFailures},
    {20, "Mirago De", "de", "MiragoDe", "miragoManageDe", "miragoSearchDe", "clickurl",
     KeywordPaging::UntilFirstFailure},
    {19, "Mirago Fr", "fr", "MiragoFr", "miragoManageFr", "miragoSearchFr", "clickurl",
     KeywordPaging::UntilFirstFailure},
    {21, "Mirago US", "us", "MiragoUS", "miragoManageUs", "miragoSearchUs", "clickurl",
     KeywordPaging::UntilFirstFailure},
    {22, "Mirago Global", "global", "MiragoGlobal", "miragoManageGlobal", "miragoSearchUk",
     "clickurl", KeywordPaging::UntilFirstFailure},
    {26, "Mirago Es", "es", "MiragoEs", "miragoManageEs", "miragoSearchFr", "clickurl",
     KeywordPaging::UntilFirstFailure},
};

// Each row runs RowBindsTheOneDesign on a fresh fixture.
class MiragoMarkets : public MiragoFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(MiragoMarkets, RowBindsTheOneDesign) {
  const Row& row = GetParam();
  Bump source = Source("a+b c");
  // An empty and invalid keyword id.
  source.SetKeywordId("", 0);
  std::unique_ptr<Bump> built = CreateBumpForEngine(row.engineId, source);
  // dynamic_cast yields nullptr if the factory built another class, and the ASSERT then ends the
  // test.
  auto* item = dynamic_cast<BumpMiragoMarket*>(built.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Market().country, std::string(row.country));
  EXPECT_EQ(item->Market().manageHost.key, row.manageHostKey);
  EXPECT_EQ(item->Market().manageHost.scheme, Scheme::kHttps);
  EXPECT_EQ(item->Market().searchHost.key, row.searchHostKey);
  EXPECT_EQ(item->Market().searchHost.scheme, Scheme::kHttp);

  // The engine row's constants.
  EXPECT_EQ(item->GetEngineId(), row.engineId);
  EXPECT_EQ(item->GetEngineName(), row.displayName);
  EXPECT_DOUBLE_EQ(item->GetMinIncrement(), 0.1);
  EXPECT_EQ(item->GetDailyChangeLimit(), 1440);
  EXPECT_EQ(item->GetToolId(), "none");
  EXPECT_EQ(item->GetMinimumInterval(), 1);
  // The setter takes effect, replacing the default of 1.
  item->SetMinimumInterval(5);
  EXPECT_EQ(item->GetMinimumInterval(), 5);

  // Its own lock word and its own lists; the pipeline's Mirago rules.
  const ChangePolicy policy = item->ChangeRules();
  EXPECT_EQ(policy.lockWord, row.lockWord);
  EXPECT_EQ(policy.listKey, row.engineId);
  EXPECT_TRUE(policy.resetQueuedOnEntry);
  EXPECT_EQ(policy.lookup, KeywordLookup::WhenIdOrAccountMissing);
  EXPECT_EQ(policy.order, ChangeOrder::ByAccount);
  EXPECT_TRUE(policy.clearSessionKey);
  EXPECT_EQ(policy.failedChangeText, nullptr);
  EXPECT_STREQ(policy.dailyCapText, texts::kDailyAutomationExceeded);
  EXPECT_FALSE(policy.accountsWithoutRequest);
  EXPECT_EQ(policy.keywordPaging, row.paging);

  // The search link on the market's search site; a typed plus stays a plus.
  const std::string link = SearchServer().BaseUrl() + "/scripts/qhandler.aspx?qry=a%2Bb+c";
  EXPECT_EQ(item->GetSearchUrl(), link);
  EXPECT_EQ(item->GetRankCheckUrl(), link);

  // The country goes out in every request to the market's manage host.
  EXPECT_TRUE(item->Execute(OpCheckRank));
  ASSERT_EQ(Server().Requests().size(), 1u);
  EXPECT_EQ(Server().Requests()[0].path, kMiragoManagePath);
  EXPECT_EQ(fakes::TagAttribute(fakes::FirstTag(Documents()[0], "Account"), "country"),
            row.country);

  // The market's URL rule: required and preferred, then the fallback when it is empty.
  {
    std::lock_guard lock(Account(row.country).mutex);
    // The keywords cover every mix of empty and absent URLs; std::nullopt leaves an attribute out
    // entirely.
    Account(row.country).keywords = {
        {"1", "c1", "both", "http://click.example/", "display.example"},
        {"2", "c1", "click empty", "", "display.example"},
        {"3", "c1", "display empty", "http://click.example/", ""},
        {"4", "c1", "no click", std::nullopt, "display.example"},
        {"5", "c1", "no display", "http://click.example/", std::nullopt},
    };
  }
  item->SetXmlJob(OpGetKeywords);
  EXPECT_TRUE(item->RunXmlJob());
  std::vector<std::string> domains;
  for (const auto& keyword : item->GetKeywordList()) {
    EXPECT_EQ(keyword->engineId, row.engineId);
    domains.push_back(keyword->text + "=" + keyword->domain);
  }
  const bool uk = std::string(row.requiredUrl) == "displayurl";
  const std::vector<std::string> expected =
      uk ? std::vector<std::string>{"both=display.example", "click empty=display.example",
                                    "display empty=http://click.example/",
                                    "no click=display.example"}
         : std::vector<std::string>{"both=http://click.example/", "click empty=display.example",
                                    "display empty=http://click.example/",
                                    "no display=http://click.example/"};
  EXPECT_EQ(domains, expected);
}

// Names each instance by country, as in Rows/MiragoMarkets.RowBindsTheOneDesign/de.
INSTANTIATE_TEST_SUITE_P(Rows, MiragoMarkets, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.country); });

// Each named class, built from an empty Bump, must carry its own row's engine id or country.
TEST(MiragoTable, NamedClassesAreTheRows) {
  EXPECT_EQ(BumpMirago(Bump()).GetEngineId(), 17);
  EXPECT_EQ(BumpMiragoDe(Bump()).Market().country, std::string("de"));
  EXPECT_EQ(BumpMiragoFr(Bump()).GetEngineId(), 19);
  EXPECT_EQ(BumpMiragoUS(Bump()).GetEngineId(), 21);
  EXPECT_EQ(BumpMiragoGlobal(Bump()).GetEngineId(), 22);
  EXPECT_EQ(BumpMiragoEs(Bump()).GetEngineId(), 26);
  // The fake serves every host of the table, with the scheme of its row.
  const fakes::EngineFake* fake = fakes::FindEngineFake("Mirago");
  ASSERT_NE(fake, nullptr);
  // Counts hosts with the same key and a matching scheme, where https is true only for kHttps.
  // Exactly one must match, so a duplicate host fails as well.
  auto serves = [&](const Endpoint& endpoint) {
    return std::count_if(fake->hosts.begin(), fake->hosts.end(), [&](const auto& host) {
             return host.key == endpoint.key &&
                    host.https == (endpoint.scheme == Scheme::kHttps);
           }) == 1;
  };
  for (const MiragoMarket& market : kMiragoMarkets) {
    EXPECT_TRUE(serves(market.manageHost)) << market.manageHost.key;
    EXPECT_TRUE(serves(market.searchHost)) << market.searchHost.key;
  }
}

// Ops outside the engine's table: sign-in and sign-out fail at once, others quietly; the
// account job and the report cycle send nothing.
TEST_F(MiragoFixture, OpsWithoutARequest) {
  auto item = MakeItem(17);
  for (int op : {OpSignIn, OpSignOut}) {
    // A non-empty placeholder shows that sign-in and sign-out actually replace the status with
    // kCouldNotConnect.
    item->SetStatusText(" ");
    EXPECT_FALSE(item->Execute(op));
    EXPECT_EQ(item->GetStatus(), texts::kCouldNotConnect);
  }
  // The other ops must leave this text in place.
  item->SetStatusText("kept");
  for (int op : {OpOpenSession, OpGetAccounts, OpGetCategories, OpGetCreatives})
    EXPECT_FALSE(item->Execute(op));
  EXPECT_EQ(item->GetStatus(), "kept");
  item->SetXmlJob(OpGetAccounts);
  EXPECT_FALSE(item->RunXmlJob());
  item->RetrieveActivityReport();
  // Neither the account job nor the report cycle may record any request on the fake.
  EXPECT_TRUE(Server().Requests().empty());
}

// A stopped item sends nothing and succeeds; its landscape stays as it was.
TEST_F(MiragoFixture, StoppedItemSendsNothing) {
  auto item = MakeItem(20);
  item->SetStopped(1);
  // While stopped, every op reports success without sending anything.
  for (int op : {OpCheckRank, OpSetBid, OpGetKeywords, OpFindListing})
    EXPECT_TRUE(item->Execute(op)) << op;
  EXPECT_TRUE(Server().Requests().empty());
  EXPECT_EQ(item->ListingCount(), 0);
  item->SetStopped(0);
  // Once unstopped, a status check fills the landscape from the fake's listings, three here.
  item->CheckStatus(0, 0);
  EXPECT_EQ(item->ListingCount(), 3);
}

}  // namespace
}  // namespace halvory::mirago_testing

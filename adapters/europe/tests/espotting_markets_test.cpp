// The eight Espotting markets: two adapters and their rows. Constants, lock words, own
// change lists, the API host of each SOAP market and the public pages.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <typeinfo>

#include "adapters/europe/tests/espotting_test_support.h"
#include "engine/change_pipeline.h"
#include "engine/texts.h"

namespace halvory {
namespace {

struct Market {
  int engineId;
  const char* className;
  const char* displayName;
  bool soap;
  double minIncrement;
  const char* lockWord;
  const char* apiHostKey;  // SOAP markets
  const char* page;        // path of the public page
};

const Market kMarkets[] = {
    {4, "BumpEspotting", "MIVA UK", true, 0.1, "Espotting", "espottingApiUk", "/uk/"},
    {5, "BumpEspottingDe", "MIVA DE", true, 0.1, "EspottingDe", "espottingApiDe", "/uk/"},
    {6, "BumpEspottingEs", "MIVA ES", true, 0.1, "Espotting", "espottingApiEs", "/uk/"},
    {7, "BumpEspottingFr", "MIVA FR", true, 0.1, "Espotting", "espottingApiFr", "/uk/"},
    {8, "BumpEspottingIt", "MIVA IT", true, 0.1, "Espotting", "espottingApiIt", "/uk/"},
    {23, "BumpEspottingSe", "MIVA SE", false, 2.0, "EspottingSe", "", "/se/"},
    {24, "BumpEspottingDk", "MIVA DK", false, 2.0, "EspottingDk", "", "/fr/"},
    {25, "BumpEspottingNo", "MIVA NO", false, 2.0, "EspottingNo", "", "/no"},
};

void PrintTo(const Market& market, std::ostream* out) {
  *out << market.className;
}

class EspottingMarkets : public testing::EspottingFixture,
                         public ::testing::WithParamInterface<Market> {};

TEST_P(EspottingMarkets, RowOfTheMarket) {
  const Market& m = GetParam();
  Bump source = m.soap ? SoapSource() : QuerySource();
  source.SetKeyword("anything & more");
  std::unique_ptr<Bump> item = CreateBumpForEngine(m.engineId, source);
  ASSERT_NE(item, nullptr);
  auto* table = dynamic_cast<TableBump*>(item.get());
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->ClassName(), m.className);
  EXPECT_NE(std::string(typeid(*item).name()).find(m.className), std::string::npos);
  EXPECT_EQ(item->GetEngineId(), m.engineId);
  EXPECT_EQ(item->GetEngineName(), m.displayName);
  EXPECT_DOUBLE_EQ(table->GetMinIncrement(), m.minIncrement);
  EXPECT_EQ(table->GetDailyChangeLimit(), 24);
  EXPECT_EQ(item->GetMinimumInterval(), 59);
  EXPECT_EQ(table->GetToolId(), m.soap ? "" : "9846");  // no partner secret in the code
  EXPECT_EQ(&item->Policy(), &kPartnerPolicy);

  const ChangePolicy rules = item->ChangeRules();
  EXPECT_EQ(rules.lockWord, m.lockWord);
  EXPECT_EQ(rules.listKey, m.engineId);  // every class its own lists
  EXPECT_EQ(std::string(rules.dailyCapText), texts::kDailyAutomationExceededShort);
  EXPECT_TRUE(rules.accountsWithoutRequest);
  EXPECT_EQ(rules.order, m.soap ? ChangeOrder::ListOrder : ChangeOrder::ByAccount);
  EXPECT_EQ(rules.signInPerGroup, !m.soap);
  EXPECT_EQ(rules.clearSessionKey, !m.soap);
  EXPECT_EQ(rules.failedChangeText == nullptr, m.soap);
  EXPECT_EQ(rules.creativesJob, m.soap);
  EXPECT_EQ(rules.keywordPaging,
            m.soap ? KeywordPaging::SinglePage : KeywordPaging::UntilThreeFailures);

  // The public page over plain http: on the pages' own host where the profile names one,
  // else on the site's host (the API namespace's), else on the engine's own site.
  const std::string page =
      "http://127.0.0.1:" +
      std::to_string(running_[0].ServerOf(fakes::kEspottingSearchHostKey).Port()) + m.page;
  EXPECT_EQ(item->GetSearchUrl(), page);
  EXPECT_EQ(item->GetRankCheckUrl(), page);
  profile_->DeleteKey("Endpoints", fakes::kEspottingSearchHostKey);
  const std::string sitePage =
      "http://127.0.0.1:" + std::to_string(SoapServer().Port()) + m.page;
  EXPECT_EQ(item->GetSearchUrl(), sitePage);
  EXPECT_EQ(item->GetRankCheckUrl(), sitePage);

  if (m.soap) {
    // Each market posts to its own API host.
    profile_->WriteString("Endpoints", m.apiHostKey, SoapServer().BaseUrl() + "/market");
    item->Execute(OpCheckRank);
    auto sent = SoapServer().Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/market/WS/Advertiser/v1.1/KeywordService.asmx");
  }
  profile_->DeleteKey("Endpoints", "espottingSite");
  EXPECT_EQ(item->GetSearchUrl(), std::string("http://www.espotting.com") + m.page);
}

INSTANTIATE_TEST_SUITE_P(All, EspottingMarkets, ::testing::ValuesIn(kMarkets),
                         [](const ::testing::TestParamInfo<Market>& info) {
                           return std::string(info.param.className);
                         });

}  // namespace
}  // namespace halvory

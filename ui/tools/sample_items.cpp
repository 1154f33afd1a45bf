#include "ui/tools/sample_items.h"

#include <vector>

#include "engine/engine_factory.h"
#include "platform/profile.h"

namespace halvory::ui {
namespace {

struct SampleKeyword {
  const char* keyword;
  int targetRank;
  double bidMax;
  ItemState state = ItemState::Active;
  const char* keywordId = "";  // the engine's id of the keyword, as an import brings it
  const char* adGroupId = "";  // engines that name the keyword by group and id
};

// One engine's account as its fake knows it, and the keywords of the sample.
struct EngineSample {
  int engine;
  const char* userName;
  const char* password;
  const char* accountId;
  const char* domain;
  std::vector<SampleKeyword> keywords;
  const char* campaignName = "";
  const char* adGroupName = "";
  const char* campaignId = "";
  const char* developerToken = "";  // the engines that take the account's API token
  const char* masterAccountId = "";
  // The "Endpoints" key whose address is the account's service location (the Yahoo web
  // services keep it in accountName, as their import leaves it).
  const char* locationKey = "";
};

// The fakes' landscapes: on the partner engines and the Mirago markets two rivals bid
// 0.75 and 0.40 above the own 0.25; on Google the spade stands 4th, the rake 1st; every
// Yahoo market answers a rank check with the own listing below two rivals; on LookSmart
// "widget repair" stands 4th, "widget parts" (bidding its campaign's max CPC) 1st; on
// MSN "blue widgets" stands 4th, "navy widgets" (bidding its ad group's) 1st. Every
// Active item either stands on target or gets there with one change; Watch items are
// only checked.
//
// Items whose account lives at an address the fakes chose read it from the profile that
// halvory-fake-engines wrote (halvory-sample-document --profile).
const std::vector<EngineSample>& Samples() {
  static const std::vector<EngineSample> samples = {
      // The partner engines' account: "blue widgets" is keyword 1001, "red shoes" 1002.
      {14, "ann", "pw", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00, ItemState::Active, "1001"},
        {"red shoes", 3, 0.50, ItemState::Watch, "1002"}}},
      {15, "ann", "pw", "", "shop.halvory.example",
       {{"blue widgets", 2, 0.60, ItemState::Active, "1001"}}},
      {27, "ann", "pw", "", "shop.halvory.example",
       {{"red shoes", 1, 0.90, ItemState::Active, "1002"}}},
      {13, "ann", "pw", "", "shop.halvory.example",
       {{"blue widgets", 1, 0.95, ItemState::Active, "1001"}}},
      {18, "ann", "pw", "", "shop.halvory.example",
       {{"red shoes", 2, 0.70, ItemState::Active, "1002"}}},
      {11, "ann", "pw", "", "shop.halvory.example",
       {{"blue widgets", 3, 0.50, ItemState::Watch, "1001"},
        {"red shoes", 1, 0.90, ItemState::Active, "1002"}}},
      {16, "ann", "pw", "", "shop.halvory.example",
       {{"red shoes", 1, 1.10, ItemState::Active, "1002"}}},
      {29,
       "advertiser@example.com",
       "secret",
       "",
       "example.com",
       {{"garden spade", 1, 1.00, ItemState::Active, "4001", "2001"},
        {"leaf rake", 1, 0.80, ItemState::Active, "4002", "2001"}},
       "Spring sale",
       "Garden tools"},
      {30,
       "",
       "",
       "7001",
       "widgets.example",
       {{"widget repair", 2, 1.00, ItemState::Active, "9101"},
        {"widget parts", 1, 0.60, ItemState::Watch, "9102"}},
       "Widgets",
       "",
       "501",
       "ls-token-4417"},
      {31,
       "buyer",
       "",
       "A100",
       "widgets.example",
       {{"blue widgets", 2, 1.50, ItemState::Active, "K1", "G1"},
        {"navy widgets", 1, 0.60, ItemState::Active, "K2", "G1"}},
       "Blue range",
       "Blue widgets",
       "C10"},
      // The Yahoo web services: "garden trowel" is checked against the bids for the best
      // rank (0.50 own, 1.01 to be first); "pruning shears" against its report, which
      // takes a few runs to arrive.
      {500,
       "shopkeeper",
       "shop-pass",
       "A100",
       "garden.example",
       {{"garden trowel", 1, 1.50, ItemState::Active, "K1", "G1"},
        {"pruning shears", 4, 1.00, ItemState::Watch, "K2", "G1"}},
       "Spring tools",
       "Hand tools",
       "C10",
       "",
       "M100",
       "yahooWsLocation"},
      // The Yahoo markets: one account a market, each listing below two rivals.
      {501, "ann", "pw", "1000001", "halvory-demo.example", {{"blue widgets", 1, 2.00}}},
      {502, "ann", "pw", "1000002", "halvory-demo.example", {{"blaue widgets", 1, 2.00}}},
      {503, "ann", "pw", "1000003", "halvory-demo.example", {{"widgets bleus", 2, 2.00}}},
      {504, "ann", "pw", "1000004", "halvory-demo.example", {{"widget blu", 1, 2.00}}},
      {505, "ann", "pw", "1000005", "halvory-demo.example", {{"blauwe widgets", 2, 2.00}}},
      {506, "ann", "pw", "1000006", "halvory-demo.example", {{"blue widgets", 1, 2.00}}},
      {507, "ann", "pw", "1000007", "halvory-demo.example", {{"blaue widgets", 2, 2.00}}},
      {508, "ann", "pw", "1000008", "halvory-demo.example", {{"blaa widgets", 1, 2.00}}},
      {509, "ann", "pw", "1000009", "halvory-demo.example", {{"siniset widgetit", 2, 2.00}}},
      {510, "ann", "pw", "1000010", "halvory-demo.example", {{"blaa widgets", 1, 2.00}}},
      {511, "ann", "pw", "1000011", "halvory-demo.example", {{"widgets azules", 2, 2.00}}},
      {512, "ann", "pw", "1000012", "halvory-demo.example", {{"blaa widgets", 1, 2.00}}},
      {513, "ann", "pw", "1000013", "halvory-demo.example", {{"blaue widgets", 2, 2.00}}},
      // The Mirago accounts, one a market: no ids yet, so the change first finds the
      // keyword's.
      {17, "demo", "demo-pass", "", "www.widgets.example", {{"blue widgets", 1, 1.00}}},
      {19, "demo", "demo-pass", "", "www.widgets.example", {{"red shoes", 1, 1.00}}},
      {20, "demo", "demo-pass", "", "www.widgets.example", {{"blue widgets", 2, 1.00}}},
      {21, "demo", "demo-pass", "", "www.widgets.example", {{"red shoes", 2, 1.00}}},
      {22, "demo", "demo-pass", "", "www.widgets.example", {{"blue widgets", 1, 1.00}}},
      {26, "demo", "demo-pass", "", "www.widgets.example", {{"red shoes", 1, 1.00}}},
      // 7Search knows the own listing by its listing id; Sprinks looks the listing's bid
      // id up before its first change; BrainFox bids in thousandths.
      {28, "ann7", "Seven&Pass", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00, ItemState::Active, "u-501"},
        {"red shoes", 2, 1.00, ItemState::Watch, "u-502"}}},
      {10, "annfox", "fox&pw", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00}, {"red shoes", 2, 1.00, ItemState::Watch}}},
      {12, "annsp", "sprinks<pw>", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00}, {"cuni red shoes", 2, 1.00, ItemState::Watch}}},
      // Kanoodle: no keyword ids; each account's changes sign in once for its passkey.
      {3, "ann", "pw", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00}, {"red shoes", 2, 0.80}}},
      {3, "ben", "kan&oodle", "", "tea.halvory.example", {{"green tea", 1, 1.00}}},
      // Enhance looks the keyword's number up before the first change of "blue widgets".
      {9, "annen", "en&pw 1", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00}, {"red shoes", 2, 1.00, ItemState::Watch, "9002"}}},
      // FindWhat: "blue widgets" was made by hand, so its term and web site ids are looked
      // up before its first change; "red shoes" came with them.
      {2, "annfw", "fw&pw 1", "", "shop.halvory.example",
       {{"blue widgets", 1, 1.00}, {"red shoes", 1, 1.00, ItemState::Watch, "502"}}},
      // Espotting UK (SOAP): three rivals at 0.90, 0.55 and 0.30 around the own 0.40.
      {4, "buyer@garden-example.co.uk", "s3cret&<co>", "", "www.garden-example.co.uk",
       {{"garden tools", 1, 1.50, ItemState::Active, "1001"}}},
      // Espotting DE, ES, FR and IT: an advertiser each, one keyword at 0.40 below two
      // rivals at 0.90 and 0.55.
      {5, "kaeufer@garten-beispiel.de", "geheim-de", "", "www.garten-beispiel.de",
       {{"gartenwerkzeug", 1, 1.50, ItemState::Active, "1101"}}},
      {6, "comprador@jardin-ejemplo.es", "secreto-es", "", "www.jardin-ejemplo.es",
       {{"herramientas de jardin", 2, 1.50, ItemState::Active, "1102"}}},
      {7, "acheteur@jardin-exemple.fr", "secret-fr", "", "www.jardin-exemple.fr",
       {{"outils de jardin", 1, 1.50, ItemState::Active, "1103"}}},
      {8, "acquirente@giardino-esempio.it", "segreto-it", "", "www.giardino-esempio.it",
       {{"attrezzi da giardino", 2, 1.50, ItemState::Active, "1104"}}},
      // Espotting SE (query interface): rivals at 6.00 and 4.00 above the own 3.00; the
      // keyword id is the listing's target URL.
      {23, "annonsor 7&co", "hemligt+#1", "", "www.tradgard-example.se",
       {{"garden tools", 3, 10.00, ItemState::Active,
         "http://www.tradgard-example.se/?src=miva&c=1"}}},
      // Espotting DK and NO: the own 3.00 below rivals at 6.00 and 4.00.
      {24, "annoncoer dk", "hemmeligt-dk", "", "www.have-eksempel.dk",
       {{"havevaerktoej", 1, 10.00, ItemState::Active, "http://www.have-eksempel.dk/?src=miva"}}},
      {25, "annonsor no", "hemmelig-no", "", "www.hage-eksempel.no",
       {{"hageverktoy", 2, 10.00, ItemState::Active, "http://www.hage-eksempel.no/?src=miva"}}},
  };
  return samples;
}

}  // namespace

BumpList SampleItems() {
  BumpList items;
  for (const EngineSample& engine : Samples()) {
    for (const SampleKeyword& k : engine.keywords) {
      Bump source;
      source.SetUserName(engine.userName);
      source.SetPassword(engine.password);
      source.SetAccountId(engine.accountId);
      source.SetDomain(engine.domain);
      source.SetCampaignName(engine.campaignName);
      source.SetAdGroupName(engine.adGroupName);
      source.SetCampaignId(engine.campaignId);
      source.SetDeveloperToken(engine.developerToken);
      source.SetMasterAccountId(engine.masterAccountId);
      if (*engine.locationKey)
        source.SetAccountName(
            platform::AppProfile().GetString("Endpoints", engine.locationKey, ""));
      source.SetKeyword(k.keyword);
      source.SetTargetRank(k.targetRank);
      source.SetBidMax(k.bidMax);
      source.SetState(k.state);
      if (*k.keywordId) source.SetKeywordId(k.keywordId, 1);
      if (*k.adGroupId) {
        source.SetAdGroupId(k.adGroupId);
        source.SetKeywordType("broad");
      }
      items.push_back(CreateBumpForEngine(engine.engine, source));
    }
  }
  return items;
}

}  // namespace halvory::ui

#pragma once
// The Yahoo markets, one row each: what the engine table (engine/engine_names.h) does not
// already say of them. Hosts are configuration: profile section "Endpoints", keys of
// kDtcXmlHost, kCentreHost, kRankCheckHost and each market's searchHost.

#include <array>

#include "engine/http/endpoint.h"
#include "engine/texts.h"

namespace halvory {

// What the advertiser centre's pages and forms say differently per market.
struct CentreForms {
  const char* signInQuery;  // query of the sign-in post (op 4)
  const char* market;       // "?market=" of the entry page (op 3)
  const char* folder;       // locale folder of the account page (op 5)
  const char* logInValue;   // value of the sign-in form's "Log+In" field
};

inline constexpr CentreForms kUkCentre{"?_DARGS=/locale/en_GB/login/ukloginForm.jhtml.9", "uk",
                                       "en_GB", "Login"};
inline constexpr CentreForms kDeCentre{"?_DARGS=/locale/de_DE/login/loginForm.jhtml.6", "uk",
                                       "de_DE", "Anmeldung"};
inline constexpr CentreForms kFrCentre{"?_DARGS=/locale/en_FR/login/frloginForm.jhtml.9", "fr",
                                       "en_FR", "Login"};

// The constants in which the markets differ beyond their engine row.
struct YahooMarket {
  int engineId;
  // The DTC market code of the market-state request ("UK"); its lower case is the "mkt"
  // of the rank-check link.
  const char* code;
  // The standard GetListings request also names matchType="standard".
  bool standardMatchType;
  const char* dailyLimitText;  // shown when an item has made its changes of the day
  Endpoint searchHost;         // the market's public search host
  const CentreForms* centre;   // the advertiser centre's forms of the market
};

// clang-format off
inline constexpr std::array<YahooMarket, 13> kYahooMarkets = {{
    // id  code  matchType daily-limit text                        search host, centre forms
    {501, "UK", false, texts::kDailyAutomationExceededShort, {"yahooSearchUk", Scheme::kHttp}, &kUkCentre},
    {502, "DE", false, texts::kDailyLimitExceeded,           {"yahooSearchDe", Scheme::kHttp}, &kDeCentre},
    {503, "FR", false, texts::kDailyLimitExceeded,           {"yahooSearchFr", Scheme::kHttp}, &kFrCentre},
    {504, "IT", false, texts::kDailyLimitExceeded,           {"yahooSearchIt", Scheme::kHttp}, &kFrCentre},
    {505, "NL", false, texts::kDailyLimitExceeded,           {"yahooSearchNl", Scheme::kHttp}, &kFrCentre},
    {506, "AU", false, texts::kDailyLimitExceeded,           {"yahooSearchAu", Scheme::kHttp}, &kFrCentre},
    {507, "AT", true,  texts::kDailyLimitExceeded,           {"yahooSearchAt", Scheme::kHttp}, &kFrCentre},
    {508, "DK", false, texts::kDailyLimitExceeded,           {"yahooSearchDk", Scheme::kHttp}, &kFrCentre},
    {509, "FI", false, texts::kDailyLimitExceeded,           {"yahooSearchFi", Scheme::kHttp}, &kFrCentre},
    {510, "NO", false, texts::kDailyLimitExceeded,           {"yahooSearchNo", Scheme::kHttp}, &kFrCentre},
    {511, "ES", false, texts::kDailyLimitExceeded,           {"yahooSearchEs", Scheme::kHttp}, &kFrCentre},
    {512, "SE", false, texts::kDailyLimitExceeded,           {"yahooSearchSe", Scheme::kHttp}, &kFrCentre},
    {513, "CH", false, texts::kDailyLimitExceeded,           {"yahooSearchCh", Scheme::kHttp}, &kFrCentre},
}};
// clang-format on

// The DTC XML interface (and its schema), the advertiser centre (one host for every
// market), and the rank-check page.
inline constexpr Endpoint kDtcXmlHost{"yahooDtcXml", Scheme::kHttps};
inline constexpr Endpoint kCentreHost{"yahooCentre", Scheme::kHttps};
inline constexpr Endpoint kRankCheckHost{"yahooRankCheck", Scheme::kHttp};
inline constexpr const char* kDtcNamespace = "urn:/ows/aws/1.2";
// Where every DTC post goes on the XML interface's host, and the two submit fields that
// end every XML post's body.
inline constexpr const char* kDtcXmlPath = "/index.jhtml?_DARGS=/index.jhtml";
inline constexpr const char* kDtcSubmitFields =
    "&_D:/go2/xml/XMLRequestHandler.submit=+&/go2/xml/XMLRequestHandler.submit=+";

constexpr bool IsYahooMarket(int engineId) {
  for (const YahooMarket& market : kYahooMarkets)
    if (market.engineId == engineId) return true;
  return false;
}

// The row of a market's engine id; null for any other id.
constexpr const YahooMarket* FindYahooMarket(int engineId) {
  for (const YahooMarket& market : kYahooMarkets)
    if (market.engineId == engineId) return &market;
  return nullptr;
}

}  // namespace halvory

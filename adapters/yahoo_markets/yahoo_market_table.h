#pragma once
// The Yahoo markets, one row each: what the engine table (engine/engine_names.h) does not
// already say of them. Hosts are configuration: profile section "Endpoints", keys of
// kDtcXmlHost, kRankCheckHost and each market's searchHost.

#include <array>

#include "engine/endpoint.h"
#include "engine/texts.h"

namespace halvory {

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
};

// clang-format off
inline constexpr std::array<YahooMarket, 13> kYahooMarkets = {{
    // id  code  matchType daily-limit text                        search host
    {501, "UK", false, texts::kDailyAutomationExceededShort, {"yahooSearchUk", Scheme::kHttp}},
    {502, "DE", false, texts::kDailyLimitExceeded,           {"yahooSearchDe", Scheme::kHttp}},
    {503, "FR", false, texts::kDailyLimitExceeded,           {"yahooSearchFr", Scheme::kHttp}},
    {504, "IT", false, texts::kDailyLimitExceeded,           {"yahooSearchIt", Scheme::kHttp}},
    {505, "NL", false, texts::kDailyLimitExceeded,           {"yahooSearchNl", Scheme::kHttp}},
    {506, "AU", false, texts::kDailyLimitExceeded,           {"yahooSearchAu", Scheme::kHttp}},
    {507, "AT", true,  texts::kDailyLimitExceeded,           {"yahooSearchAt", Scheme::kHttp}},
    {508, "DK", false, texts::kDailyLimitExceeded,           {"yahooSearchDk", Scheme::kHttp}},
    {509, "FI", false, texts::kDailyLimitExceeded,           {"yahooSearchFi", Scheme::kHttp}},
    {510, "NO", false, texts::kDailyLimitExceeded,           {"yahooSearchNo", Scheme::kHttp}},
    {511, "ES", false, texts::kDailyLimitExceeded,           {"yahooSearchEs", Scheme::kHttp}},
    {512, "SE", false, texts::kDailyLimitExceeded,           {"yahooSearchSe", Scheme::kHttp}},
    {513, "CH", false, texts::kDailyLimitExceeded,           {"yahooSearchCh", Scheme::kHttp}},
}};
// clang-format on

// The DTC XML interface (and its schema), and the rank-check page.
inline constexpr Endpoint kDtcXmlHost{"yahooDtcXml", Scheme::kHttps};
inline constexpr Endpoint kRankCheckHost{"yahooRankCheck", Scheme::kHttp};
inline constexpr const char* kDtcNamespace = "urn:/ows/aws/1.2";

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

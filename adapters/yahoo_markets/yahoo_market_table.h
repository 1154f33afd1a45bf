#pragma once
// The Yahoo markets, one row each: what the engine table (engine/engine_names.h) does not
// already say of them. Hosts are configuration: profile section "Endpoints", keys
// kDtcXmlHostKey, kRankCheckHostKey and each market's searchHostKey.

#include <array>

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
  const char* searchHostKey;   // "Endpoints" key of the market's public search host
};

// clang-format off
inline constexpr std::array<YahooMarket, 13> kYahooMarkets = {{
    // id  code  matchType daily-limit text                        search host
    {501, "UK", false, texts::kDailyAutomationExceededShort, "yahooSearchUk"},
    {502, "DE", false, texts::kDailyLimitExceeded,           "yahooSearchDe"},
    {503, "FR", false, texts::kDailyLimitExceeded,           "yahooSearchFr"},
    {504, "IT", false, texts::kDailyLimitExceeded,           "yahooSearchIt"},
    {505, "NL", false, texts::kDailyLimitExceeded,           "yahooSearchNl"},
    {506, "AU", false, texts::kDailyLimitExceeded,           "yahooSearchAu"},
    {507, "AT", true,  texts::kDailyLimitExceeded,           "yahooSearchAt"},
    {508, "DK", false, texts::kDailyLimitExceeded,           "yahooSearchDk"},
    {509, "FI", false, texts::kDailyLimitExceeded,           "yahooSearchFi"},
    {510, "NO", false, texts::kDailyLimitExceeded,           "yahooSearchNo"},
    {511, "ES", false, texts::kDailyLimitExceeded,           "yahooSearchEs"},
    {512, "SE", false, texts::kDailyLimitExceeded,           "yahooSearchSe"},
    {513, "CH", false, texts::kDailyLimitExceeded,           "yahooSearchCh"},
}};
// clang-format on

inline constexpr const char* kDtcXmlHostKey = "yahooDtcXml";
inline constexpr const char* kRankCheckHostKey = "yahooRankCheck";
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

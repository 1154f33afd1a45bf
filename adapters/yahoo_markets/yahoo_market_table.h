#pragma once
// The Yahoo markets, one row each, and what every market shares. Hosts are configuration:
// profile section "Endpoints", keys kDtcXmlHostKey, kRankCheckHostKey and each market's
// searchHostKey.

#include <array>

namespace halvory {

// The constants in which the markets differ.
struct YahooMarket {
  int engineId;
  const char* className;
  // The DTC market code of the market-state request ("UK"); its lower case is the "mkt"
  // of the rank-check link.
  const char* code;
  double minIncrement;  // the market's minimum bid
  // The standard GetListings request also names matchType="standard".
  bool standardMatchType;
  const char* dailyLimitText;  // shown when an item has made its changes of the day
  const char* searchHostKey;   // "Endpoints" key of the market's public search host
};

inline constexpr const char* kDailyLimitExceeded = "Daily limit has been exceeded.";
inline constexpr const char* kDailyAutomationExceeded = "Daily automation exceeded.";
inline constexpr const char* kPreparingToChangeBid = "Preparing to change bid...";
inline constexpr const char* kChangingBid = "Changing bid...";

// clang-format off
inline constexpr std::array<YahooMarket, 13> kYahooMarkets = {{
    // id  class          code  min   matchType daily-limit text           search host
    {501, "BumpYahooUk", "UK", 0.10, false, kDailyAutomationExceeded, "yahooSearchUk"},
    {502, "BumpYahooDe", "DE", 0.10, false, kDailyLimitExceeded,      "yahooSearchDe"},
    {503, "BumpYahooFr", "FR", 0.10, false, kDailyLimitExceeded,      "yahooSearchFr"},
    {504, "BumpYahooIt", "IT", 0.15, false, kDailyLimitExceeded,      "yahooSearchIt"},
    {505, "BumpYahooNl", "NL", 0.10, false, kDailyLimitExceeded,      "yahooSearchNl"},
    {506, "BumpYahooAu", "AU", 0.15, false, kDailyLimitExceeded,      "yahooSearchAu"},
    {507, "BumpYahooAt", "AT", 0.15, true,  kDailyLimitExceeded,      "yahooSearchAt"},
    {508, "BumpYahooDk", "DK", 0.15, false, kDailyLimitExceeded,      "yahooSearchDk"},
    {509, "BumpYahooFi", "FI", 0.15, false, kDailyLimitExceeded,      "yahooSearchFi"},
    {510, "BumpYahooNo", "NO", 0.15, false, kDailyLimitExceeded,      "yahooSearchNo"},
    {511, "BumpYahooEs", "ES", 0.15, false, kDailyLimitExceeded,      "yahooSearchEs"},
    {512, "BumpYahooSe", "SE", 0.15, false, kDailyLimitExceeded,      "yahooSearchSe"},
    {513, "BumpYahooCh", "CH", 0.15, false, kDailyLimitExceeded,      "yahooSearchCh"},
}};
// clang-format on

// What every market shares.
inline constexpr int kYahooDailyChangeLimit = 24;  // changes per item and local day, any run
inline constexpr int kYahooMinimumInterval = 9;    // minutes
// The built-in tool key; profile "EngineTools"/<class name> replaces it.
inline constexpr const char* kYahooToolId = "7C2E94B1D05AF368";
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

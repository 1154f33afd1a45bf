#pragma once
// The Mirago markets, one row each: what the engine table (engine/engine_names.h) does not
// already say of them. Hosts are configuration: profile section "Endpoints", each market's
// manageHost (its XML manage interface, https) and searchHost (the public search site of
// its links, plain http; markets share sites).

#include <array>

#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"

namespace halvory {

struct MiragoMarket {
  int engineId;
  const char* country;        // the Account element's country in every request
  Endpoint manageHost;  // the market's XML manage interface (https)
  Endpoint searchHost;  // the public search site of its links (plain http)
  // The URL attribute of a downloaded Keyword: an element without `requiredUrl` is left
  // out; the record's domain is its value, or `fallbackUrl`'s when that value is empty.
  const char* requiredUrl;
  const char* fallbackUrl;
  KeywordPaging paging;  // the wizard's keyword download
};

// clang-format off
inline constexpr std::array<MiragoMarket, 6> kMiragoMarkets = {{
    // id  country   manage host                                  search site                             URL required / fallback  paging
    {17, "uk",     {"miragoManageUk", Scheme::kHttps},     {"miragoSearchUk", Scheme::kHttp}, "displayurl", "clickurl",   KeywordPaging::UntilThreeFailures},
    {20, "de",     {"miragoManageDe", Scheme::kHttps},     {"miragoSearchDe", Scheme::kHttp}, "clickurl",   "displayurl", KeywordPaging::UntilFirstFailure},
    {19, "fr",     {"miragoManageFr", Scheme::kHttps},     {"miragoSearchFr", Scheme::kHttp}, "clickurl",   "displayurl", KeywordPaging::UntilFirstFailure},
    {21, "us",     {"miragoManageUs", Scheme::kHttps},     {"miragoSearchUs", Scheme::kHttp}, "clickurl",   "displayurl", KeywordPaging::UntilFirstFailure},
    {22, "global", {"miragoManageGlobal", Scheme::kHttps}, {"miragoSearchUk", Scheme::kHttp}, "clickurl",   "displayurl", KeywordPaging::UntilFirstFailure},
    {26, "es",     {"miragoManageEs", Scheme::kHttps},     {"miragoSearchFr", Scheme::kHttp}, "clickurl",   "displayurl", KeywordPaging::UntilFirstFailure},
}};
// clang-format on

// Every request is a form post of "xml=<Account document>" to this path of the manage host.
inline constexpr const char* kMiragoManagePath = "/m3/xml.aspx";
// The search link: the search site, this path and query, then the keyword.
inline constexpr const char* kMiragoSearchPath = "/scripts/qhandler.aspx?qry=";
// Keywords asked for per page.
inline constexpr int kMiragoPageSize = 200;

constexpr const MiragoMarket* FindMiragoMarket(int engineId) {
  for (const MiragoMarket& market : kMiragoMarkets)
    if (market.engineId == engineId) return &market;
  return nullptr;
}

constexpr bool IsMiragoMarket(int engineId) {
  for (const MiragoMarket& market : kMiragoMarkets)
    if (market.engineId == engineId) return true;
  return false;
}

}  // namespace halvory

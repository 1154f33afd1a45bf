/*
 * Builds the item of one Yahoo market, tied to its row of kYahooMarkets for the rest of its life.
 * Execute looks each op up in a fixed table and hands it to one of three paths: a DTC XML request,
 * the keyword download, or an advertiser centre step. RunXmlJob sends the wizard's jobs down the
 * same paths. QueueChange passes the change straight to ChangePipeline, carrying the market's own
 * daily-limit text. The registration function binds each market's engine id to a factory that
 * builds this class.
 */
#include "adapters/yahoo_markets/yahoo_market.h"

#include "engine/change_pipeline.h"
#include "engine/http/endpoint.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {

// market_ is a reference into kYahooMarkets, a namespace-scope constexpr array, so the row
// outlives any item that refers to it.
BumpYahooMarket::BumpYahooMarket(const Bump& source, const EngineInfo& engine,
                                 const YahooMarket& market)
    : TableBump(source, engine), market_(market) {}

bool BumpYahooMarket::Execute(int op) {
  // The XML interface's requests, the keyword download, and the advertiser centre's steps.
  constexpr auto xmlRequest = &BumpYahooMarket::SendDtcRequest;
  constexpr auto centreStep = &BumpYahooMarket::ExecuteCentreOp;
  // Ops 0, 8, 11, 17 and 18 share SendDtcRequest, which tells them apart by op. An op missing from
  // this table, such as 1 or 7, gets kFails: it returns false without sending a request and
  // without changing the status.
  static constexpr OpRow<BumpYahooMarket> kOps[] = {
      {OpCheckRank, xmlRequest},
      {OpFindListing, xmlRequest},
      {OpSetBid, xmlRequest},
      {OpGetAccounts, xmlRequest},
      {OpGetCategories, xmlRequest},
      {OpGetKeywords, &BumpYahooMarket::FetchListings},
      {OpOpenSession, centreStep},
      {OpSignIn, centreStep},
      {OpOpenAccountPage, centreStep},
      {OpSelectAccount, centreStep},
      {OpOpenBidPage, centreStep},
      {centre::kOpPostSubmitFields, centreStep},
      {OpPostBidPage, centreStep},
      {OpSignOut, centreStep},
      {OpDownloadReport, centreStep},
  };
  return RunOp(*this, op, {kOps}, OpOutcome::kFails);
}

bool BumpYahooMarket::RunXmlJob() {
  // The job is loaded once, so the checks and the call below all see the same value even if xmlJob
  // changes meanwhile.
  const int job = xmlJob.load();
  if (job == OpGetKeywords) return DownloadListings();
  // Any job other than 17, 18 and 22 gives false and sends nothing.
  if (job != OpGetAccounts && job != OpGetCategories) return false;
  return Execute(job);
}

void BumpYahooMarket::QueueChange() {
  // The change is made inside this call. The options name the text shown once the day's changes
  // are used up, and ask for the listing to be looked up and the rank to be checked again.
  ChangePipeline::ChangeAtOnce(*this, {.dailyLimitText = market_.dailyLimitText,
                                       .lookUpListing = true,
                                       .recheck = true});
}

// Both links use this one encoding. For example, "a+b c" becomes "a%2Bb+c", so a literal '+'
// cannot be read as a space.
std::string BumpYahooMarket::EncodedKeyword() const { return QueryEncode(GetKeyword()); }

std::string BumpYahooMarket::GetRankCheckUrl() const {
  // mkt is the lower case of the row's code ("FR" becomes "fr"). The account id and tool key go in
  // unencoded. Empty values stay as empty parameters, such as "Keywords=&".
  const std::string query = platform::Format(
      "/d/search/p/halvory/?Keywords=%s&mkt=%s&affilData=%s&key=%s", EncodedKeyword().c_str(),
      platform::AsciiLower(market_.code).c_str(), GetAccountId().c_str(), Read(toolId).c_str());
  return EndpointUrl(kRankCheckHost, query);
}

std::string BumpYahooMarket::GetSearchUrl() const {
  // Unlike the rank-check link, which uses the shared kRankCheckHost, this uses the market's own
  // search host.
  return EndpointUrl(market_.searchHost, "/search?p=" + EncodedKeyword());
}

std::unique_ptr<Bump> MakeYahooMarketBump(const Bump& source, const EngineInfo& engine) {
  const YahooMarket* market = FindYahooMarket(engine.id);
  // Any id without a market row falls back to the plain table item, so the factory never returns
  // null for a row it is given.
  if (!market) return MakeTableBump(source, engine);
  return std::make_unique<BumpYahooMarket>(source, engine, *market);
}

void RegisterYahooMarketAdapters() {
  // One factory per row, for ids 501 to 513; no other id is registered here.
  for (const YahooMarket& market : kYahooMarkets)
    RegisterAdapterFactory(market.engineId, &MakeYahooMarketBump);
}

}  // namespace halvory

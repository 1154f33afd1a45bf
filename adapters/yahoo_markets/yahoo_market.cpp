#include "adapters/yahoo_markets/yahoo_market.h"

#include "engine/http_session.h"
#include "engine/texts.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace halvory {

BumpYahooMarket::BumpYahooMarket(const Bump& source, const EngineInfo& engine,
                                 const YahooMarket& market)
    : TableBump(source, engine), market_(market) {}

bool BumpYahooMarket::Execute(int op) {
  switch (op) {
    case OpCheckRank:
    case OpFindListing:
    case OpSetBid:
    case OpGetAccounts:
    case OpGetCategories:
      return SendDtcRequest(op) != 0;
    case OpGetKeywords:
      return FetchListings() != 0;
    case OpOpenSession:
    case OpSignIn:
    case OpOpenAccountPage:
    case OpSelectAccount:
    case OpOpenBidPage:
    case centre::kOpPostSubmitFields:
    case OpPostBidPage:
    case OpSignOut:
    case OpDownloadReport:
      return ExecuteCentreOp(op) != 0;
    default:
      return false;
  }
}

bool BumpYahooMarket::RunXmlJob() {
  const int job = xmlJob.load();
  if (job == OpGetKeywords) return DownloadListings();
  if (job != OpGetAccounts && job != OpGetCategories) return false;
  return Execute(job);
}

void BumpYahooMarket::QueueChange() {
  if (IsStopped()) {
    SetStatus(texts::kStopped);
    return;
  }
  CheckStatus(0, 1);
  if (IsStopped()) {
    SetStatus(texts::kStopped);
    return;
  }
  bool needed = false;
  bool capped = false;
  bool lookUp = false;
  WithResults([&] {
    needed = statusCode == StatusCode::ChangeNeeded && newBid != 0.0;
    capped = needed && DailyCapReached(changesToday, changesDay, dailyChangeLimit);
    if (capped) statusCode = StatusCode::Failed;
    lookUp = !keywordIdValid || keywordId.empty();
  });
  if (!needed) return;
  if (capped) {
    SetStatus(market_.dailyLimitText);
    return;
  }

  if (lookUp) {
    SetStatus(texts::kPreparingToChangeBid);
    if (!Execute(OpFindListing)) {
      SetStatusCode(StatusCode::Failed);
      SetStatus(GetStatus());
      return;
    }
    // The item holds a new listing id: its document has changed, also when a stop
    // follows. A stopped lookup that sent nothing stored none.
    if (WithResults([&] { return keywordIdValid && !keywordId.empty(); })) SignalBidChanged();
    if (IsStopped()) {
      SetStatus(texts::kStopped);
      return;
    }
  }

  if (!WithResults([&] { return BidSendable(*this, Policy()); })) {
    // A bid no engine should get is not sent.
    SetStatusCode(StatusCode::Failed);
    SetStatus(texts::kBidChangeFailed);
    return;
  }
  SetStatus(texts::kChangingBid);
  bidTaken_ = false;
  const bool changed = Execute(OpSetBid);
  if (IsStopped()) {
    // A bid the engine took still counts against today's changes and goes to the bid
    // log, though no re-check follows.
    if (bidTaken_) {
      SetStatusCode(StatusCode::OnTarget);
      SetStatus(texts::kBidChanged);
      LogBid();
      CountChangeOfAnyRun();
    }
    SetStatus(texts::kStopped);
    return;
  }
  if (changed) {
    SetStatusCode(StatusCode::OnTarget);
    SetStatus(texts::kBidChanged);
    CheckStatus(1, 0);
    CountChangeOfAnyRun();
  } else {
    SetStatus(GetStatus());
  }
  if (IsStopped()) {
    SetStatus(texts::kStopped);
    return;
  }
  if (!changed) SetStatusCode(StatusCode::Failed);
}

std::string BumpYahooMarket::EncodedKeyword() const { return QueryEncode(GetKeyword()); }

std::string BumpYahooMarket::GetRankCheckUrl() const {
  const std::string query = platform::Format(
      "/d/search/p/halvory/?Keywords=%s&mkt=%s&affilData=%s&key=%s", EncodedKeyword().c_str(),
      platform::AsciiLower(market_.code).c_str(), GetAccountId().c_str(), Read(toolId).c_str());
  return EndpointUrl(kRankCheckHost, query);
}

std::string BumpYahooMarket::GetSearchUrl() const {
  return EndpointUrl(market_.searchHost, "/search?p=" + EncodedKeyword());
}

std::unique_ptr<Bump> MakeYahooMarketBump(const Bump& source, const EngineInfo& engine) {
  const YahooMarket* market = FindYahooMarket(engine.id);
  if (!market) return MakeTableBump(source, engine);
  return std::make_unique<BumpYahooMarket>(source, engine, *market);
}

void RegisterYahooMarketAdapters() {
  for (const YahooMarket& market : kYahooMarkets)
    RegisterAdapterFactory(market.engineId, &MakeYahooMarketBump);
}

}  // namespace halvory

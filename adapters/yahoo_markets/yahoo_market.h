#pragma once
// The Yahoo market adapters: one design for thirteen national markets of the Yahoo
// service, each market a row of kYahooMarkets. An item of a market checks its keyword
// against the market state (a DTC XML request), decides its bid with the shared bid
// decision (the Yahoo market row of it) and, when it is Active and needs a change, makes
// the change at once inside QueueChange: no change lists, no change semaphores.
//
// Every DTC request is one form post of the field "xml" holding a DTCRequest document to
// the market's XML interface; the account's user name and password travel in each
// document. Hosts are configuration: profile section "Endpoints", keys of kDtcXmlHost,
// kRankCheckHost and each market's searchHost.

#include <memory>
#include <string>

#include "adapters/yahoo_markets/advertiser_centre.h"
#include "adapters/yahoo_markets/listing_session.h"
#include "adapters/yahoo_markets/yahoo_market_table.h"
#include "engine/bid_decision.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"

namespace halvory {

struct HttpReply;
class XmlNode;
class XmlReply;

class BumpYahooMarket : public TableBump {
 public:
  // An item of the market of `engine` built from any item: every setting of the source is
  // kept; the engine's constants (engine id, display name, minimum bid, tool key, daily
  // limit, minimum interval) come from its row of the engine table.
  BumpYahooMarket(const Bump& source, const EngineInfo& engine, const YahooMarket& market);

  const YahooMarket& Market() const { return market_; }

  // --- Bump ---
  const EnginePolicy& Policy() const override { return kYahooMarketPolicy; }
  // Check, then, when a change is needed and today's changes allow it, look the listing
  // up (once) and set the bid at once; a change the engine took is checked again,
  // counted and signalled, whoever started the run.
  void QueueChange() override;
  // Wizard jobs 17 (accounts) and 18 (categories): one request each. Job 22: the
  // account's listings into keywordList (listing_session.cpp); always false.
  bool RunXmlJob() override;
  // Ops 0 (market state), 8 (listing lookup), 11 (bid), 17 (account ids), 18
  // (categories) and 22 (the listing session: opened, or one page of it); the advertiser
  // centre's ops 3 to 6, 9, 10, 12, 13 and 16 (advertiser_centre.cpp); any other op fails
  // at once without a request and without a status.
  bool Execute(int op) override;
  // The activity-report cycle on the advertiser centre: entry page, sign-in, account
  // page, the account's choice (with useAccountId), yesterday's report, sign-out.
  void RetrieveActivityReport() override;
  // What the advertiser centre's pages left in the item.
  centre::CentreSession CentreState() const;
  // "Endpoints"/yahooRankCheck + "/d/search/p/halvory/?Keywords=...&mkt=..&affilData=..&key=.."
  std::string GetRankCheckUrl() const override;
  // The market's search host + "/search?p=" + the keyword.
  std::string GetSearchUrl() const override;

  // The DTCRequest document of an XML op (0, 8, 11, 17, 18) from the item's fields, and
  // the form body that carries it.
  std::string DtcRequestDocument(int op) const;
  static std::string DtcFormBody(const std::string& document);

 private:
  bool SendDtcRequest(int op);
  // The reply idiom: parse, test DTCResponse and then the op's response element; a
  // failure leaves its text in the status and gives 0; else `payload` decides.
  int ReadDtcReply(const HttpReply& reply, const char* responseElement, const char* prefix,
                   int (BumpYahooMarket::*payload)(const XmlReply&));
  int ReadMarketState(const XmlReply& xml);
  int ReadListings(const XmlReply& xml);
  int ReadBidTaken(const XmlReply& xml);
  int ReadAccountIds(const XmlReply& xml);
  int ReadCategories(const XmlReply& xml);

  std::string EncodedKeyword() const;

  // The advertiser centre's ops and page readers (advertiser_centre.cpp).
  bool ExecuteCentreOp(int op);
  int ReadEntryPage(const HttpReply& reply);
  int ReadAccountPage(const HttpReply& reply);
  int ReadBidIndexPage(const HttpReply& reply);
  int ReadChangeBidsPage(const HttpReply& reply);
  int SaveActivityReport(centre::ReportStream& report, const HttpReply& reply);

  // The keyword download (listing_session.cpp).
  bool DownloadListings();
  bool FetchListings();
  int OpenListingSession();
  int RequestListingPage();
  ListingSessionOwner ListingOwner() const;
  int ReadListingSession(const XmlReply& xml);
  int ReadListingPage(const XmlReply& xml);
  // The keyword record of one listing, or null when the wizard's category and offer type
  // leave it out. Call it holding the item's mutex.
  std::unique_ptr<Keyword> ListingRecord(const XmlNode& listing) const;

  const YahooMarket& market_;
  // The keyword download's listing session; used by the job's thread alone.
  ListingSession listing_;
  centre::CentreSession centre_;  // under the item's mutex
};

// The thirteen market classes: the design bound to a row.
template <int EngineId>
class BumpYahooMarketOf : public BumpYahooMarket {
 public:
  static_assert(IsYahooMarket(EngineId), "not a Yahoo market");
  explicit BumpYahooMarketOf(const Bump& source)
      : BumpYahooMarket(source, *FindEngine(EngineId), *FindYahooMarket(EngineId)) {}
};

using BumpYahooUk = BumpYahooMarketOf<501>;
using BumpYahooDe = BumpYahooMarketOf<502>;
using BumpYahooFr = BumpYahooMarketOf<503>;
using BumpYahooIt = BumpYahooMarketOf<504>;
using BumpYahooNl = BumpYahooMarketOf<505>;
using BumpYahooAu = BumpYahooMarketOf<506>;
using BumpYahooAt = BumpYahooMarketOf<507>;
using BumpYahooDk = BumpYahooMarketOf<508>;
using BumpYahooFi = BumpYahooMarketOf<509>;
using BumpYahooNo = BumpYahooMarketOf<510>;
using BumpYahooEs = BumpYahooMarketOf<511>;
using BumpYahooSe = BumpYahooMarketOf<512>;
using BumpYahooCh = BumpYahooMarketOf<513>;

// The adapter of a market's engine row as a copy of `source` (the table item for any other
// row).
std::unique_ptr<Bump> MakeYahooMarketBump(const Bump& source, const EngineInfo& engine);

// Makes CreateBumpForEngine build the market adapters for ids 501 to 513. The program
// calls it once at start-up, before any item is built.
void RegisterYahooMarketAdapters();

}  // namespace halvory

#pragma once
// The Mirago market adapters: one design for six markets of the Mirago manage interface,
// each market a row of kMiragoMarkets. An item of a market checks its keyword against
// the market's top bids, decides its bid with the shared bid decision (the model row:
// a failed check shows the request's own text) and queues its change on its class's
// change lists; the changer thread's run sends it (engine/change_pipeline.h).
//
// Execute serves:
//   OpCheckRank    GetTopBids of the item's keyword into the landscape
//   OpFindListing  the keyword step before queueing an item without a keyword id or a
//                  campaign id: the account's keyword pages, from the first, until one
//                  holds the item's keyword; its id and campaign id are stored
//   OpSetBid       Keyword modify: newBid in cents as bid and max
//   OpGetKeywords  the next page of the account's keywords into keywordList (a download
//                  runs from RunXmlJob, which starts at the first page)
//   OpSignIn, OpSignOut  no such step: "Error: Could not connect to SE." at once
// and fails every other op without a status text. Every request is one form post of
// "xml=<Account document>" to the market's manage host; a stopped item sends nothing
// and succeeds, and its caller looks at the stop flag.

#include <memory>
#include <string>

#include "adapters/europe/mirago_market_table.h"
#include "engine/bump.h"
#include "engine/engine_factory.h"
#include "engine/http/endpoint.h"
#include "engine/http/request.h"

namespace halvory {

class BumpMiragoMarket : public TableBump {
 public:
  // An item of the market of `engine` built from any item: every setting of the source is
  // kept; the engine's constants come from its row of the engine table.
  BumpMiragoMarket(const Bump& source, const EngineInfo& engine, const MiragoMarket& market);

  const MiragoMarket& Market() const { return market_; }

  // --- Bump ---
  // The shared pipeline: changeQueued cleared first, the keyword step when the keyword
  // id or the campaign id is missing, accounts in turn with sessionKey cleared, a failed
  // change keeping the request's own text; the market's keyword paging; no account job.
  ChangePolicy ChangeRules() const override;
  bool Execute(int op) override;
  // The pipeline's wizard job, starting the keyword download at the first page.
  bool RunXmlJob() override;
  // The market's search site + "/scripts/qhandler.aspx?qry=" + the encoded keyword.
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

  // The Account document of an op (0, 8 or 22 with the page's startIndex, 11) from the
  // item's fields; every value is XML-escaped.
  std::string RequestDocument(int op, int startIndex = 1) const;

 private:
  // One request: ok is its result; read tells whether a reply reached the reader (a
  // stopped item's request succeeds without one).
  struct Sent {
    bool ok = false;
    bool read = false;
  };
  Sent Send(int op, int startIndex, const ReplyParser& reader);
  bool CheckRank();
  bool SetBid();
  bool FetchKeywordPage();
  bool FindKeyword();

  const MiragoMarket& market_;
  // Keyword elements received in the running download: the next page starts after them
  // (not after the records kept, so an incomplete element never repeats a page).
  int keywordCursor_ = 0;
};

// The six market classes: the design bound to a row.
template <int EngineId>
class BumpMiragoMarketOf final : public BumpMiragoMarket {
 public:
  static_assert(IsMiragoMarket(EngineId), "not a Mirago market");
  explicit BumpMiragoMarketOf(const Bump& source)
      : BumpMiragoMarket(source, *FindEngine(EngineId), *FindMiragoMarket(EngineId)) {}
};

using BumpMirago = BumpMiragoMarketOf<17>;
using BumpMiragoFr = BumpMiragoMarketOf<19>;
using BumpMiragoDe = BumpMiragoMarketOf<20>;
using BumpMiragoUS = BumpMiragoMarketOf<21>;
using BumpMiragoGlobal = BumpMiragoMarketOf<22>;
using BumpMiragoEs = BumpMiragoMarketOf<26>;

// The adapter of a market's engine row as a copy of `source` (the table item for any
// other row).
std::unique_ptr<Bump> MakeMiragoBump(const Bump& source, const EngineInfo& engine);

// Makes CreateBumpForEngine build the market adapters for ids 17, 19, 20, 21, 22 and 26.
// The program calls it once at start-up, before any item is built.
void RegisterMiragoAdapters();

}  // namespace halvory

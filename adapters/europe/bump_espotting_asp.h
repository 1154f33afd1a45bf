#pragma once
// BumpEspottingAsp: the one adapter of the Espotting query markets (SE, DK, NO), bound
// to its market's row. The market classes (espotting_engines.h) are this class with
// their row; display name, bid step 2.0, daily limit, minimum interval, lock word and
// partner id come from the engine table.
//
// Execute serves:
//   OpCheckRank    the search results of the item's keyword (one page of 40)
//   OpSetBid       the item's newBid for its listing (keywordId is the target URL)
//   OpGetKeywords  the next page of the account's keywords into keywordList, from the
//                  marker of the last keyword received (a download runs from RunXmlJob)
//   OpSignIn, 7, OpOpenBidPage, 10, OpSignOut  nothing to do: success
// and fails every other op without a status text. A request of a stopped item sends
// nothing and succeeds.

#include <string>

#include "engine/bump.h"
#include "engine/engine_factory.h"

namespace halvory::espotting {

struct AspMarket {
  int engineId = 0;
  const char* country = "";   // path segment of the requests
  const char* pagePath = "";  // path of the public page
};

// SE, DK, NO: engine ids 23, 24, 25.
extern const AspMarket kAspSe;
extern const AspMarket kAspDk;
extern const AspMarket kAspNo;
const AspMarket* FindAspMarket(int engineId);

class BumpEspottingAsp : public TableBump {
 public:
  BumpEspottingAsp(const Bump& source, const AspMarket& market);

  const AspMarket& Market() const { return market_; }

  const EnginePolicy& Policy() const override;
  ChangePolicy ChangeRules() const override;
  bool Execute(int op) override;
  // The pipeline's wizard job, starting the keyword download at the first page.
  bool RunXmlJob() override;
  // The market's page of the public site, whatever the keyword.
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 private:
  bool CheckRank();
  bool SetBid();
  bool FetchKeywordPage();

  const AspMarket& market_;
  // The download has reached its last page: a page whose marker was empty or the one
  // just sent. The next page request sends nothing and adds nothing, which ends it.
  bool lastPageSeen_ = false;
};

}  // namespace halvory::espotting

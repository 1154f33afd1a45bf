#pragma once
// What the Yahoo market tests share: a profile whose endpoints point at the markets'
// fake, an item of a market with its working fields reachable, and replies scripted by
// action.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/yahoo_markets/yahoo_market.h"
#include "engine/tests/test_support.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/yahoo_markets_fake.h"

namespace halvory::yahoo_testing {

using fakes::CapturedRequest;
using fakes::FakeServer;
using fakes::ScriptedReply;
using testing::StatusWindow;

// A market item whose decision fields a test may set and read.
class MarketItem : public BumpYahooMarket {
 public:
  MarketItem(const Bump& source, int engineId)
      : BumpYahooMarket(source, *FindEngine(engineId), *FindYahooMarket(engineId)) {}

  void SetNewBid(double bid) {
    WithResults([&] { newBid = bid; });
  }
  void SetChanges(int count, std::time_t day) {
    WithResults([&] {
      changesToday = count;
      changesDay = day;
    });
  }
  CListingRecord Listing(int index) const {
    return WithResults([&] { return listings[index]; });
  }
  int KeywordIdValid() const { return Read(keywordIdValid); }
  // Unlike SetKeywordId, keeps the id's text when it is not valid.
  void SetListingId(const std::string& id, int valid) {
    WithResults([&] {
      keywordId = id;
      keywordIdValid = valid;
    });
  }
};

// The settings every test item starts from.
inline std::unique_ptr<MarketItem> MakeItem(int engineId) {
  Bump source;
  source.SetUserName("ann");
  source.SetPassword("pw");
  source.SetAccountId("1000001");
  source.SetKeyword("blue widgets");
  source.SetDomain("halvory-demo.example");
  source.SetTargetRank(1);
  source.SetBidMax(2.00);
  return std::make_unique<MarketItem>(source, engineId);
}

// The markets' fake on a server of its own, with every "Endpoints" key of the markets
// pointing at it, and a runtime folder of the test's own, so that the bid-changed signal
// of other test processes never shows here.
class MarketsFixture : public ::testing::Test {
 protected:
  MarketsFixture() {
    RegisterYahooMarketAdapters();
    fakes_ = fakes::StartEngineFakes({fakes::YahooMarketsFake(listings_)}, *profile_);
  }

  // The DTC XML interface (https) and the plain server of the rank-check and search pages.
  FakeServer& Server() { return *fakes_.front().server; }
  std::string PagesBase() const {
    return fakes_.front().ServerOf(std::string(kRankCheckHost.key)).BaseUrl();
  }

  // The DTC documents the server received, in order.
  std::vector<std::string> Documents() const {
    std::vector<std::string> documents;
    for (const CapturedRequest& request : fakes_.front().server->Requests())
      documents.push_back(request.Param("xml"));
    return documents;
  }
  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const std::string& document : Documents())
      actions.push_back(fakes::DtcActionName(document));
    return actions;
  }

  // Answers each action with the body scripted for it (a refusal for any other); `during`
  // runs before the answer, on the server's thread.
  void Script(std::map<std::string, std::string> bodies,
              std::function<void(const std::string& action)> during = {}) {
    Server().On("POST", "/index.jhtml", [bodies, during](const CapturedRequest& request) {
      const std::string action = fakes::DtcActionName(request.Param("xml"));
      if (during) during(action);
      auto it = bodies.find(action);
      return ScriptedReply{
          200,
          "text/xml",
          it != bodies.end() ? it->second : "<DTCResponse success=\"false\" reason=\"?\"/>",
          {}};
    });
  }

  testing::TempDir runtime_;
  testing::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  testing::ScopedProfile profile_;
  // The fake's listing sessions.
  std::shared_ptr<fakes::YahooListingsFake> listings_ =
      std::make_shared<fakes::YahooListingsFake>();
  std::vector<fakes::RunningEngineFake> fakes_;
};

// A DTC reply whose envelope and response element both succeed.
inline std::string Accepted(const std::string& element, const std::string& content) {
  return "<DTCResponse success=\"true\"><" + element + " success=\"true\">" + content + "</" +
         element + "></DTCResponse>";
}

}  // namespace halvory::yahoo_testing

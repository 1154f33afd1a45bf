#pragma once
// What the Mirago tests share: the markets' fake (its manage hosts over https with the
// test CA), every "Endpoints" key of the markets pointing at it, a runtime folder of
// the test's own (so no other test process's semaphores or signals show here), and items
// whose working fields a test may set.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/europe/mirago_market.h"
#include "engine/program_statics.h"
#include "engine/tests/test_support.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/mirago_fake.h"

namespace halvory::mirago_testing {

using fakes::CapturedRequest;
using fakes::FakeServer;
using fakes::MiragoFakeAccount;
using fakes::MiragoFault;
using fakes::ScriptedReply;

// An item of a market whose working fields a test may set and read.
class MarketItem : public BumpMiragoMarket {
 public:
  MarketItem(const Bump& source, int engineId)
      : BumpMiragoMarket(source, *FindEngine(engineId), *FindMiragoMarket(engineId)) {}

  void SetNewBid(double bid) {
    WithResults([&] { newBid = bid; });
  }
  int KeywordIdValid() const { return Read(keywordIdValid); }
  CListingRecord Listing(int index) const {
    return WithResults([&] { return listings[index]; });
  }
  int ListingCount() const { return Read(listingCount); }
};

// The settings every test item starts from: the fake's login, a keyword of its accounts
// and the domain of its own listings, with the keyword's ids as the wizard stores them.
inline Bump Source(const std::string& keyword = "blue widgets") {
  Bump source;
  source.SetUserName(fakes::kMiragoFakeUser);
  source.SetPassword(fakes::kMiragoFakePassword);
  source.SetKeyword(keyword);
  source.SetDomain("www.widgets.example");
  source.SetAccountId("c1");
  source.SetKeywordId("501", 1);
  source.SetTargetRank(1);
  source.SetBidMax(2.00);
  source.SetState(ItemState::Active);
  return source;
}

inline std::shared_ptr<MarketItem> MakeItem(int engineId, const Bump& source = Source()) {
  return std::make_shared<MarketItem>(source, engineId);
}

class MiragoFixture : public ::testing::Test {
 public:
  MiragoFixture() {
    RegisterMiragoAdapters();
    fakes_ = fakes::StartEngineFakes({fakes::MiragoEngineFake(markets_)}, *profile_);
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(1));
  }

  // The manage hosts' server (https); the search sites have a plain one of their own.
  FakeServer& Server() { return *fakes_.front().server; }
  FakeServer& SearchServer() { return *fakes_.front().otherServer; }
  MiragoFakeAccount& Account(const std::string& country = "uk") { return *markets_.at(country); }

  // The Account documents the server received, in order.
  std::vector<std::string> Documents() const {
    std::vector<std::string> documents;
    for (const CapturedRequest& request : fakes_.front().server->Requests())
      documents.push_back(request.Param("xml"));
    return documents;
  }
  // The startIndex of each GetKeywords request received, in order.
  std::vector<int> StartIndexes() const {
    std::vector<int> indexes;
    for (const std::string& document : Documents()) {
      const std::string tag = fakes::FirstTag(document, "GetKeywords");
      if (!tag.empty()) indexes.push_back(std::stoi(fakes::TagAttribute(tag, "startIndex")));
    }
    return indexes;
  }
  // The fake's bid of a keyword of a market's account.
  double FakeBid(const std::string& id, const std::string& country = "uk") {
    std::lock_guard lock(Account(country).mutex);
    return Account(country).Find(id)->bid;
  }
  // Answers every manage request with `body` instead of the account.
  void Answer(const std::string& body) {
    Server().On("POST", kMiragoManagePath, ScriptedReply{200, "text/xml", body, {}});
  }

  testing::TempDir runtime_;
  testing::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  testing::ScopedProfile profile_;
  ProgramStatics statics_;
  fakes::MiragoFakeMarkets markets_ = fakes::DefaultMiragoMarkets();
  std::vector<fakes::RunningEngineFake> fakes_;
};

}  // namespace halvory::mirago_testing

// 7Search, BrainFox, Sprinks and Enhance items from their check to their change and back, through
// the engine factory, the change pipeline and the changer thread, against their fakes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/partner/bump_7search.h"
#include "adapters/partner/bump_brainfox.h"
#include "adapters/partner/bump_enhance.h"
#include "adapters/partner/bump_sprinks.h"
#include "adapters/partner/tests/own_protocol_hosts.h"
#include "engine/changer_thread.h"
#include "engine/engine_factory.h"
#include "engine/program_statics.h"

namespace halvory {
namespace {

using partner::testing::Hosts;

struct Road {
  const char* engine;
  int engineId;
  std::string keywordId;  // the item's before its first check
  std::vector<std::string> texts;
  std::string listingId;  // the fake's listing the change moves
  double newBid;
  // Where the change goes, and what a change the engine did not take shows.
  Endpoint changeHost;
  const char* changeMethod;
  const char* changePath;
  const char* failedChangeText;
  // The change reply is not read: a 2xx answer is the change, whatever its body.
  bool anyAnswerIsAChange;
};

void PrintTo(const Road& road, std::ostream* out) {
  *out << road.engine;
}

class OwnProtocolsEndToEnd : public ::testing::TestWithParam<Road> {
 protected:
  OwnProtocolsEndToEnd() {
    partner::RegisterPartnerAdapters();
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    const int id = GetParam().engineId;
    if (id == 28) {
      account_ = fakes::DefaultSevenSearchAccount();
      fakes::InstallSevenSearchFake(hosts_.Serve(sevensearch::kManageHost), account_);
    } else if (id == 10) {
      account_ = fakes::DefaultBrainFoxAccount();
      fakes::InstallBrainFoxFake(hosts_.Serve(brainfox::kFeedHost), account_);
      fakes::InstallBrainFoxFake(hosts_.Serve(brainfox::kAccountHost), account_);
    } else if (id == 9) {
      account_ = fakes::DefaultEnhanceAccount();
      for (const Endpoint& host : {enhance::kFeedHost, enhance::kAccountHost})
        fakes::InstallEnhanceFake(hosts_.Serve(host), account_);
      hosts_.profile()->WriteString("EngineTools", "BumpAhha.partnerPassword", account_->toolId);
    } else {
      account_ = fakes::DefaultSprinksAccount();
      fakes::InstallSprinksFake(hosts_.Serve(sprinks::kLookupHost), account_);
      fakes::InstallSprinksFake(hosts_.Serve(sprinks::kTransactionHost), account_);
    }
  }

  ProgramStatics statics_;
  Hosts hosts_;
  std::shared_ptr<fakes::OwnListingAccount> account_;
};

TEST_P(OwnProtocolsEndToEnd, CheckQueueChangeAndCheckAgain) {
  const Road& road = GetParam();
  Bump source = partner::testing::Source(*account_, "blue widgets");
  if (!road.keywordId.empty()) source.SetKeywordId(road.keywordId, 1);
  source.SetState(ItemState::Active);
  std::shared_ptr<Bump> item = CreateBumpForEngine(road.engineId, source);
  halvory::testing::StatusWindow window(*item);

  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  EXPECT_EQ(item->GetChangeQueued(), 1);
  halvory::testing::RunChanger();

  EXPECT_EQ(window.texts, road.texts);
  {
    std::lock_guard lock(account_->mutex);
    const fakes::OwnListing* moved = nullptr;
    for (const fakes::OwnListing& listing : account_->listings)
      if (listing.keyword == "blue widgets" && (road.listingId.empty() || listing.id == road.listingId))
        moved = moved ? moved : &listing;
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->bid, road.newBid);
  }
  EXPECT_EQ(item->GetOwnRank(), 1);
  EXPECT_EQ(item->GetStatusCode(), StatusCode::OnTarget);
  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(item->GetRunning(), 0);
  // The engines that look the listing up before the change keep what they found.
  if (road.keywordId.empty() && !road.listingId.empty()) {
    EXPECT_EQ(item->GetKeywordId(), road.listingId);
  }
}

// A web page answering the change (a proxy's or a login page, status 200, here under a
// type that does not say so): where the change reply is read, it is no answer of the
// engine, and the change fails with the engine's text, is not counted and moves nothing;
// where it is not read, the request went out and came back 2xx, and the change counts.
TEST_P(OwnProtocolsEndToEnd, AWebPageForTheChangeIsAChangeOnlyWhereTheReplyIsNotRead) {
  const Road& road = GetParam();
  Bump source = partner::testing::Source(*account_, "blue widgets");
  if (!road.keywordId.empty()) source.SetKeywordId(road.keywordId, 1);
  source.SetState(ItemState::Active);
  std::shared_ptr<Bump> item = CreateBumpForEngine(road.engineId, source);
  item->SetAutomatedRun(1);  // an automated run counts its changes
  item->QueueChange();
  ASSERT_EQ(item->GetStatus(), "Change pending...");
  auto bids = [&] {
    std::lock_guard lock(account_->mutex);
    std::vector<double> all;
    for (const fakes::OwnListing& listing : account_->listings) all.push_back(listing.bid);
    return all;
  };
  const std::vector<double> before = bids();
  fakes::ScriptedReply page;
  page.contentType = "text/plain";
  page.body = "\r\n<!DOCTYPE html><html><body><h1>Not Authorized</h1></body></html>";
  hosts_[road.changeHost].On(road.changeMethod, road.changePath, page);
  halvory::testing::RunChanger();

  EXPECT_EQ(item->GetChangeQueued(), 0);
  EXPECT_EQ(bids(), before);  // the page stood in for the engine
  if (road.anyAnswerIsAChange) {
    EXPECT_EQ(item->GetChangesToday(), 1);
    EXPECT_NE(item->GetStatus(), road.failedChangeText);
    EXPECT_NE(item->GetStatusCode(), StatusCode::Failed);
  } else {
    EXPECT_EQ(item->GetChangesToday(), 0);
    EXPECT_EQ(item->GetStatus(), road.failedChangeText);
    EXPECT_EQ(item->GetStatusCode(), StatusCode::Failed);
  }
}

const std::vector<std::string> kRoad = {"Checking status...", "Raise the bid.",
                                        "Change pending...",  "Changing bid...",
                                        "Checking status...", "Bid and Rank are on target."};

std::vector<std::string> WithFindStep(std::vector<std::string> texts) {
  texts.insert(texts.begin() + 2, "Preparing to change bid...");
  return texts;
}

INSTANTIATE_TEST_SUITE_P(
    Engines, OwnProtocolsEndToEnd,
    ::testing::Values(Road{"7Search", 28, "u-501", kRoad, "u-501", 0.76, sevensearch::kManageHost,
                           "GET", sevensearch::kManagePath, "Error: Corrupt data from SE.", false},
                      Road{"BrainFox", 10, "", kRoad, "", 0.753, brainfox::kAccountHost, "GET",
                           "/cgi-bin/manage.cgi", "Bid change failed.", true},
                      Road{"Sprinks", 12, "", WithFindStep(kRoad), "b-71", 0.76,
                           sprinks::kTransactionHost, "POST", "/xml.xml", "Bid change failed.",
                           true},
                      Road{"Enhance", 9, "", WithFindStep(kRoad), "9001", 0.76,
                           enhance::kAccountHost, "GET",
                           "/accountmanagement/keyword.asmx/UpdateBidByNumberKeyword",
                           "Bid change failed.", true}),
    [](const ::testing::TestParamInfo<Road>& info) {
      return std::string(info.param.engine == std::string("7Search") ? "SevenSearch"
                                                                      : info.param.engine);
    });

}  // namespace
}  // namespace halvory
